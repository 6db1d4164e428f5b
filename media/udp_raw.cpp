/*
 * Offers two separate ways to a datagram with a chosen TTL. BuildRawDatagram writes the complete
 * IPv4 and UDP bytes into the caller's buffer and sends nothing. SendRawUDP leaves the headers to
 * the system and passes payload and TTL through an ordinary UDP socket.
 */
#include "media/udp_raw.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cstring>

#include "media/udp_msg.h"

const std::string GateOpenerPayload = "GateOpener";

// The words are summed in the machine's own byte order, so the result must be stored with memcpy,
// not Put16. Bytes 01 00 02 00 give 0xFFFC on a little-endian machine and 0xFCFF on a big-endian
// one, and both are stored as FC FF.
uint16_t InternetChecksum(const uint8_t* data, size_t len) {
    uint32_t sum = 0;
    size_t i = 0;
    for (; i + 1 < len; i += 2) {
        uint16_t w;
        std::memcpy(&w, data + i, 2);
        sum += w;
    }
    if (i < len) {
        const uint8_t last[2] = {data[i], 0};
        uint16_t w;
        std::memcpy(&w, last, 2);
        sum += w;
    }
    // The first fold can carry again: 0x1FFFF becomes 0x10000, and the second fold makes it 1.
    sum = (sum >> 16) + (sum & 0xFFFF);
    sum = (sum >> 16) + (sum & 0xFFFF);
    return static_cast<uint16_t>(~sum & 0xFFFF);
}

namespace {

void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

}  // namespace

TRawBuildResult BuildRawDatagram(const std::string& srcIp, uint16_t srcPort,
                                 const std::string& dstIp, uint16_t dstPort,
                                 const uint8_t* payload, size_t size, std::vector<uint8_t>& buffer,
                                 sockaddr_in& dest, uint16_t& totalLength, uint8_t ttl) {
    in_addr src{}, dst{};
    if (inet_pton(AF_INET, srcIp.c_str(), &src) != 1)
        return TRawBuildResult::BadSource;
    if (inet_pton(AF_INET, dstIp.c_str(), &dst) != 1)
        return TRawBuildResult::BadDestination;
    // Bounds every 16-bit length below, the total being at most 4096. Refusals all return before
    // buffer, dest and totalLength are touched.
    if (size > RawMaxPayload || (size > 0 && !payload))
        return TRawBuildResult::PayloadTooLong;
    const uint16_t udpLen = static_cast<uint16_t>(8 + size);

    // Pseudo-header and UDP datagram for the checksum.
    std::vector<uint8_t> pseudo(20 + size, 0);
    // Bytes 0 to 11 are the pseudo-header, 12 to 19 the UDP header and the payload follows. Bytes
    // 18 and 19, the checksum field, must be zero while summing.
    std::memcpy(&pseudo[0], &src, 4);
    std::memcpy(&pseudo[4], &dst, 4);
    pseudo[9] = 17;
    Put16(&pseudo[10], udpLen);
    Put16(&pseudo[12], srcPort);
    Put16(&pseudo[14], dstPort);
    Put16(&pseudo[16], udpLen);
    if (size)
        std::memcpy(&pseudo[20], payload, size);
    uint16_t check = InternetChecksum(pseudo.data(), pseudo.size());
    if (check == 0)
        check = 0xFFFF;  // RFC 768: a zero field means "no checksum"

    buffer.assign(RawHeaderSize + size, 0);
    uint8_t* b = buffer.data();
    // Version 4 and a header of five 32-bit words, 20 bytes. The IP identification, fragment and
    // header checksum fields stay zero from assign.
    b[0] = 0x45;
    Put16(b + 2, static_cast<uint16_t>(RawHeaderSize + size));
    b[8] = ttl;
    b[9] = 17;
    std::memcpy(b + 12, &src, 4);
    std::memcpy(b + 16, &dst, 4);
    Put16(b + 20, srcPort);
    Put16(b + 22, dstPort);
    Put16(b + 24, udpLen);
    std::memcpy(b + 26, &check, 2);  // already in the byte order of the words summed
    if (size)
        std::memcpy(b + 28, payload, size);

    std::memset(&dest, 0, sizeof dest);
    dest.sin_family = AF_INET;
    dest.sin_port = htons(dstPort);
    dest.sin_addr = dst;
    totalLength = static_cast<uint16_t>(RawHeaderSize + size);
    return TRawBuildResult::Ok;
}

bool SendRawUDP(int fd, const std::string& dstIp, uint16_t dstPort, const uint8_t* payload,
                size_t size, uint8_t ttl) {
    if (fd < 0 || size > RawMaxPayload)
        return false;
    TUdpMsg<int> msg(payload, size);
    msg.Peer.sin_family = AF_INET;
    msg.Peer.sin_port = htons(dstPort);
    if (inet_pton(AF_INET, dstIp.c_str(), &msg.Peer.sin_addr) != 1)
        return false;
    msg.Attach(IP_TTL, int(ttl));
    // True means that the system took the whole datagram, not that it arrived.
    return ::sendmsg(fd, msg.Header(), MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}
