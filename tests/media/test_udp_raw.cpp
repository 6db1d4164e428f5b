// Gate openers: the checksum, the datagram as a raw sender builds it, and the one-datagram TTL
// of the unprivileged sender.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/udp_endpoint.h"
#include "media/udp_raw.h"

namespace {

using TBytes = std::vector<uint8_t>;

uint16_t Be16(const TBytes& b, size_t at) {
    return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}

// RFC 768 on the receiving side, in network-order arithmetic: the one's-complement sum of
// the pseudo-header and the UDP datagram, checksum included, is 0xFFFF.
bool UdpChecksumVerifies(const TBytes& ip) {
    // Offsets assume a 20-byte IP header without options, so the input needs at least 28 bytes.
    // The pseudo-header is source, destination, a zero byte, protocol 17 and the UDP length, which
    // is read from bytes 24 and 25 of the datagram itself.
    TBytes p(ip.begin() + 12, ip.begin() + 20);  // source, destination
    p.push_back(0);
    p.push_back(17);
    p.push_back(ip[24]);
    p.push_back(ip[25]);
    p.insert(p.end(), ip.begin() + 20, ip.end());
    if (p.size() % 2)
        p.push_back(0);
    uint32_t sum = 0;
    for (size_t i = 0; i < p.size(); i += 2)
        sum += static_cast<uint32_t>(p[i] << 8 | p[i + 1]);
    // One fold can carry again, hence the loop: 0x1FFFF gives 0xFFFF + 1 = 0x10000, and that gives
    // 1.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return sum == 0xFFFF;
}

// Ports are fixed, and so are addresses and TTL unless given, so two payloads of equal length
// yield datagrams that differ only in payload and checksum. The checks are EXPECT because ASSERT
// needs a function that returns void.
TBytes Build(const std::string& payload, uint8_t ttl = 2, const std::string& src = "192.0.2.2",
             const std::string& dst = "198.51.100.18") {
    TBytes out;
    sockaddr_in dest{};
    uint16_t total = 0;
    const auto r =
        BuildRawDatagram(src, 38964, dst, 40000, reinterpret_cast<const uint8_t*>(payload.data()),
                         payload.size(), out, dest, total, ttl);
    EXPECT_EQ(r, TRawBuildResult::Ok);
    EXPECT_EQ(total, out.size());
    EXPECT_EQ(ntohs(dest.sin_port), 40000);
    EXPECT_EQ(dest.sin_family, AF_INET);
    return out;
}

}  // namespace

TEST(InternetChecksum, Rfc1071Cases) {
    struct TCase {
        TBytes Data;
        TBytes Stored;  // the checksum as it lies in memory
    };
    const TCase cases[] = {
        // The example of RFC 1071: sum ddf2, checksum 220d.
        {{0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7}, {0x22, 0x0D}},
        {{}, {0xFF, 0xFF}},
        // Odd length: the last byte is the high byte of a word completed by zero.
        {{0x12}, {0xED, 0xFF}},
        {{0x12, 0x34, 0x56}, {0x97, 0xCB}},
        // Carries folded: FFFF + FFFF + 0002 = 1 0000 + ... stays a one's-complement sum.
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x02}, {0xFF, 0xFD}},
    };
    for (const TCase& c : cases) {
        const uint16_t v = InternetChecksum(c.Data.data(), c.Data.size());
        uint8_t mem[2];
        // The value is compared as bytes in memory, so the expected results hold on either byte
        // order. For 12 34 56 the words 1234 + 5600 give 6834, whose complement is 97CB.
        std::memcpy(mem, &v, 2);
        EXPECT_EQ(TBytes(mem, mem + 2), c.Stored) << c.Data.size() << " bytes";
    }
}

TEST(BuildRawDatagram, PayloadsOfEveryShape) {
    struct TCase {
        std::string Payload;
        uint8_t Ttl;
    };
    for (const TCase& c : {TCase{"GateOpener", 2}, TCase{"", 7}, TCase{"abc", 3},
                           TCase{std::string(RawMaxPayload, 'x'), 64}}) {
        const TBytes d = Build(c.Payload, c.Ttl);
        const size_t n = c.Payload.size();
        // 28 is 20 bytes of IP header plus 8 of UDP header. This check is an ASSERT because the
        // fixed offsets below would read past the end of a shorter datagram.
        ASSERT_EQ(d.size(), 28 + n);
        // Version 4 and a header of 5 words of 4 bytes, 20 in all.
        EXPECT_EQ(d[0], 0x45);
        EXPECT_EQ(d[1], 0);
        EXPECT_EQ(Be16(d, 2), 28 + n);
        EXPECT_EQ(Be16(d, 4), 0);  // identification
        EXPECT_EQ(Be16(d, 6), 0);
        EXPECT_EQ(d[8], c.Ttl);
        EXPECT_EQ(d[9], 17);
        EXPECT_EQ(Be16(d, 10), 0);  // header checksum left to the system
        EXPECT_EQ(TBytes(d.begin() + 12, d.begin() + 16), (TBytes{192, 0, 2, 2}));
        EXPECT_EQ(TBytes(d.begin() + 16, d.begin() + 20), (TBytes{198, 51, 100, 18}));
        EXPECT_EQ(Be16(d, 20), 38964);
        EXPECT_EQ(Be16(d, 22), 40000);
        EXPECT_EQ(Be16(d, 24), 8 + n);
        // In UDP over IPv4 a stored zero means that no checksum was computed, so it must not
        // appear here.
        EXPECT_NE(Be16(d, 26), 0);
        EXPECT_TRUE(UdpChecksumVerifies(d)) << n << " bytes";
        EXPECT_EQ(std::string(d.begin() + 28, d.end()), c.Payload);
    }
    EXPECT_EQ(Build("GateOpener").size(), 38u);
}

TEST(BuildRawDatagram, ComputedZeroGoesOutAsAllOnes) {
    // With two payload bytes equal to the checksum of a zero payload, the sum becomes FFFF
    // and the computed checksum 0, which RFC 768 sends as FFFF.
    const TBytes zero = Build(std::string(2, '\0'));
    // Both payloads are two bytes long, so the length fields stay equal and only one 16-bit word
    // of the sum changes. If the rest sums to 1234, the checksum is EDCB, and 1234 + EDCB = FFFF.
    const std::string payload{static_cast<char>(zero[26]), static_cast<char>(zero[27])};
    const TBytes d = Build(payload);
    EXPECT_EQ(Be16(d, 26), 0xFFFF);
    // A stored FFFF still verifies: FFFF + FFFF = 1FFFE folds back to FFFF.
    EXPECT_TRUE(UdpChecksumVerifies(d));
}

TEST(BuildRawDatagram, RefusesBadInput) {
    struct TCase {
        std::string Src, Dst;
        size_t Size;
        TRawBuildResult Result;
    };
    // The three-part form is one that inet_aton accepts, and the all-ones address equals the error
    // value of inet_addr, so the last case tells a valid address from a failed parse.
    const TCase cases[] = {
        {"192.0.2.300", "198.51.100.1", 10, TRawBuildResult::BadSource},
        {"", "198.51.100.1", 10, TRawBuildResult::BadSource},
        {"192.0.2.1", "host.example", 10, TRawBuildResult::BadDestination},
        {"192.0.2.1", "1.2.3", 10, TRawBuildResult::BadDestination},
        {"192.0.2.1", "198.51.100.1", RawMaxPayload + 1, TRawBuildResult::PayloadTooLong},
        {"192.0.2.1", "255.255.255.255", 10, TRawBuildResult::Ok},  // a real address
    };
    // One byte over the limit, so that each Size in the table stays inside this buffer.
    const std::string payload(RawMaxPayload + 1, 'p');
    for (const TCase& c : cases) {
        TBytes out;
        sockaddr_in dest{};
        uint16_t total = 0;
        EXPECT_EQ(BuildRawDatagram(c.Src, 1, c.Dst, 2,
                                   reinterpret_cast<const uint8_t*>(payload.data()), c.Size, out,
                                   dest, total, 2),
                  c.Result)
            << c.Src << " " << c.Dst << " " << c.Size;
    }
}

TEST(SendRawUDP, TtlHoldsForOneDatagramOnly) {
    TUdpEndpoint receiver, sender;
    ASSERT_TRUE(receiver.Bind("127.0.0.1", 0));
    ASSERT_TRUE(sender.Bind("127.0.0.1", 0));
    const int on = 1;
    ASSERT_EQ(::setsockopt(receiver.Handle(), IPPROTO_IP, IP_RECVTTL, &on, sizeof on), 0);

    // Returns the TTL of the next datagram and puts its bytes in text; -1 means none came within 2
    // seconds, -2 that it carried no TTL. Neither code can pass the checks below, which want 3 or
    // more.
    auto receiveTtl = [&](std::string& text) {
        pollfd p{receiver.Handle(), POLLIN, 0};
        if (::poll(&p, 1, 2000) != 1)
            return -1;
        char buf[64];
        iovec iov{buf, sizeof buf};
        alignas(cmsghdr) uint8_t control[64];
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(receiver.Handle(), &msg, 0);
        text.assign(buf, n > 0 ? static_cast<size_t>(n) : 0);
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) {
                int t;
                std::memcpy(&t, CMSG_DATA(c), sizeof t);
                return t;
            }
        }
        return -2;
    };
    const auto* gate = reinterpret_cast<const uint8_t*>(GateOpenerPayload.data());
    // Both datagrams are queued before either is read; the second, sent the ordinary way, shows
    // whether the TTL of 3 lingered on the socket.
    ASSERT_TRUE(sender.SendWithTtl("127.0.0.1", receiver.LocalPort(), gate, 10, 3));
    ASSERT_TRUE(sender.SendTo("127.0.0.1", receiver.LocalPort(), gate, 10));
    std::string text;
    EXPECT_EQ(receiveTtl(text), 3);
    EXPECT_EQ(text, "GateOpener");
    const int ordinary = receiveTtl(text);
    EXPECT_GT(ordinary, 3);  // the socket's own TTL again

    EXPECT_FALSE(SendRawUDP(sender.Handle(), "no address", 1, gate, 10, 2));
    EXPECT_FALSE(SendRawUDP(-1, "127.0.0.1", receiver.LocalPort(), gate, 10, 2));
}
