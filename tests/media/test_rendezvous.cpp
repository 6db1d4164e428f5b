// Rendezvous and punch datagrams both ways, the mode byte, the gate-opener schedules and the
// rule that tells server datagrams from peer datagrams.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "crypto/block_chain.h"
#include "crypto/crc32.h"
#include "media/rendezvous.h"

namespace {

using TBytes = std::vector<uint8_t>;

// Reads four bytes low byte first, so 78 56 34 12 gives 0x12345678. Each byte is widened before
// its shift, as an int would overflow when a byte of 0x80 or more moves up by 24. The caller must
// have at + 4 bytes.
uint32_t Le32(const TBytes& d, size_t at) {
    return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 |
           uint32_t(d[at + 3]) << 24;
}

// Works out what the checksum field at offset at must hold: the CRC of the whole datagram with
// that field counted as zeros. The datagram comes by value, so the zeroing never reaches the
// caller's bytes.
uint32_t CrcWithZeroField(TBytes d, size_t at) {
    for (size_t i = 0; i < 4; ++i)
        d[at + i] = 0;
    return CalcCRC32(d.data(), static_cast<uint32_t>(d.size()));
}

constexpr TPathId Path{0x12, 0x34};

// A cipher with a fixed key and IV, so every run enciphers alike. Key is declared before Cipher
// because members are initialised in that order and Cipher's initialiser reads Key.
struct TKeyed {
    std::array<uint8_t, 32> Key{};
    std::array<uint8_t, 16> IV{};
    TChainedCipher Cipher;
    TKeyed() : Cipher(BlockCipherKind::Twofish256, Key.data(), Key.size()) {
        for (size_t i = 0; i < Key.size(); ++i)
            Key[i] = static_cast<uint8_t>(i * 7 + 1);
        for (size_t i = 0; i < IV.size(); ++i)
            IV[i] = static_cast<uint8_t>(0xA0 + i);
        // Cipher was constructed before the loop above filled Key, so the finished key has to be
        // given to it here.
        Cipher.SetKey(Key.data(), Key.size());
    }
    // Enciphers its own copy in place and returns it; the plain datagram a test passes in stays as
    // it was.
    TBytes Enciphered(TBytes d) {
        EncipherDatagram(Cipher, IV.data(), d);
        return d;
    }
};

}  // namespace

TEST(RendezvousDatagrams, LayoutsAndChecksums) {
    struct TCase {
        const char* Name;
        TBytes Datagram;
        TBytes Body;     // the bytes outside the checksum field
        size_t CrcAt;
    };
    // The rv forms carry the checksum in bytes 0 to 3. The hello forms begin with the path id, a
    // zero and the type, and carry it in bytes 4 to 7.
    const TCase cases[] = {
        {"rvRegister", BuildRvRegister(7, Path), {rvRegister, 7, 0x12, 0x34}, 0},
        {"rvRegistered", BuildRvRegistered(Path), {rvRegistered, 0x12, 0x34}, 0},
        {"rvProbe", BuildRvProbe(false, 9, Path), {rvProbe, 9, 0x12, 0x34}, 0},
        {"rvProbeAnswer", BuildRvProbe(true, 9, Path), {rvProbeAnswer, 9, 0x12, 0x34}, 0},
        {"phHello", BuildPhHello(false, Path), {0x12, 0x34, 0, phHello}, 4},
        {"phHelloAnswer", BuildPhHello(true, Path), {0x12, 0x34, 0, phHelloAnswer}, 4},
    };
    for (const TCase& c : cases) {
        const TBytes& d = c.Datagram;
        ASSERT_EQ(d.size(), c.Body.size() + 4) << c.Name;
        // With the four checksum bytes cut out, the rest can be compared literally: an 8-byte
        // hello loses bytes 4 to 7 and leaves 12 34 00 and its type.
        TBytes body = d;
        body.erase(body.begin() + static_cast<long>(c.CrcAt),
                   body.begin() + static_cast<long>(c.CrcAt) + 4);
        EXPECT_EQ(body, c.Body) << c.Name;
        // The field is recomputed here from CalcCRC32 alone, so an error shared by the builder and
        // DatagramSealed would still show.
        EXPECT_EQ(Le32(d, c.CrcAt), CrcWithZeroField(d, c.CrcAt)) << c.Name;
        EXPECT_TRUE(DatagramSealed(d.data(), d.size(), c.CrcAt)) << c.Name;
    }
}

TEST(RendezvousDatagrams, PeerAddressExample) {
    // 11 address characters, port 40000, mode 3: 22 bytes.
    const TBytes d = BuildRvPeerAddress(Path, "198.51.100.", 40000, 3);
    ASSERT_EQ(d.size(), 22u);
    // Seven header bytes, 11 characters, the 0xFF, two port bytes and the mode make the 22 bytes.
    TBytes expected{0, 0, 0, 0, rvPeerAddress, 0x12, 0x34};
    for (char ch : std::string("198.51.100."))
        expected.push_back(static_cast<uint8_t>(ch));
    // 0xFF ends the address, then 40000 = 0x9C40 goes high byte first, then the mode.
    for (uint8_t b : {0xFF, 0x9C, 0x40, 0x03})
        expected.push_back(b);
    TBytes zeroed = d;
    zeroed[0] = zeroed[1] = zeroed[2] = zeroed[3] = 0;
    EXPECT_EQ(zeroed, expected);
    // expected still has zeros in the checksum field, so its CRC is the value the field must hold.
    // The checksum is stored low byte first, unlike the port.
    EXPECT_EQ(Le32(d, 0), CalcCRC32(expected.data(), 22));

    const auto s = ParseServerDatagram(d.data(), d.size());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Type, rvPeerAddress);
    EXPECT_EQ(s->Id, Path);
    // The address comes back character for character, trailing dot included; it need not be a
    // complete address to be read.
    EXPECT_EQ(s->Address, "198.51.100.");
    EXPECT_EQ(s->Port, 40000);
    EXPECT_EQ(s->Mode, 3);
    // An 0xFF inside the address would read as its end, so the builder gives back an empty
    // datagram.
    EXPECT_TRUE(BuildRvPeerAddress(Path, "1.2\xFF", 1, 0).empty());
}

TEST(RendezvousDatagrams, ServerReaderChecksEveryField) {
    const TBytes good = BuildRvPeerAddress(Path, "203.0.113.7", 1234, 1);
    // Makes the checksum match the altered bytes again, so that a refusal can only come from the
    // field under test.
    auto resealed = [](TBytes d) {
        SealDatagram(d);
        return d;
    };
    auto cut = [&](size_t n) { return resealed(TBytes(good.begin(), good.begin() + n)); };
    TBytes badCrc = good;
    // Byte 9 is in the address text, which starts at byte 7. There is no resealing here, so the
    // checksum is what fails.
    badCrc[9] ^= 1;
    TBytes noTerminator = good;
    // Drops the 0xFF, the port and the mode, the last four bytes. The loop then replaces any other
    // 0xFF from byte 7 on, so the reader can find no end to the address.
    noTerminator.resize(good.size() - 4);
    for (size_t i = 7; i < noTerminator.size(); ++i)
        if (noTerminator[i] == 0xFF)
            noTerminator[i] = '0';
    struct TCase {
        const char* Name;
        TBytes Datagram;
        bool Taken;
    };
    // The cuts walk back through the 22 bytes: 21 lack the mode, 20 hold half a port and 19 end at
    // the 0xFF. Bytes beyond a whole rvRegistered are accepted.
    const TCase cases[] = {
        {"whole", good, true},
        {"bad checksum", badCrc, false},
        {"mode byte cut", cut(good.size() - 1), false},
        {"port cut", cut(good.size() - 2), false},
        {"only the 0xFF", cut(good.size() - 3), false},
        {"no 0xFF", resealed(noTerminator), false},
        {"empty address", resealed(TBytes{0, 0, 0, 0, rvPeerAddress, 0x12, 0x34, 0xFF, 1, 2, 3}),
         false},
        {"header only", cut(7), false},
        {"rvRegistered", BuildRvRegistered(Path), true},
        {"rvRegistered with more", resealed({0, 0, 0, 0, rvRegistered, 0x12, 0x34, 9, 9}), true},
        {"rvRegistered cut", cut(6), false},
        {"unknown type", resealed({0, 0, 0, 0, 77, 0x12, 0x34, 0}), false},
        {"four bytes", TBytes{1, 2, 3, 4}, false},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(ParseServerDatagram(c.Datagram.data(), c.Datagram.size()).has_value(), c.Taken)
            << c.Name;
    }
}

TEST(RendezvousDatagrams, RegisterAndPeerReaders) {
    const TBytes reg = BuildRvRegister(5, Path);
    TBytes regLong = reg;
    // Nine bytes with a valid checksum: only the length can refuse it. This reader wants exactly 8
    // bytes, where ParseServerDatagram lets rvRegistered run longer.
    regLong.push_back(0);
    SealDatagram(regLong);
    TBytes regBad = reg;
    // Changes the session id from 5 to 6 without resealing, so the old checksum no longer fits.
    regBad[5] = 6;
    ASSERT_TRUE(ParseRvRegister(reg.data(), reg.size()));
    EXPECT_EQ(ParseRvRegister(reg.data(), reg.size())->SessionId, 5);
    EXPECT_FALSE(ParseRvRegister(regLong.data(), regLong.size()));
    EXPECT_FALSE(ParseRvRegister(regBad.data(), regBad.size()));
    EXPECT_FALSE(ParseRvRegister(reg.data(), 7));

    struct TCase {
        const char* Name;
        TBytes Datagram;
        bool Taken;
        // Compared only for datagrams that are taken; in the refused rows the value is a filler.
        TPeerKind Kind;
    };
    TBytes helloBad = BuildPhHello(false, Path);
    // Byte 7 is the last byte of a hello's checksum. The datagram must fail as a hello and also
    // when bytes 0 to 3 are tried as the checksum.
    helloBad[7] ^= 0x40;
    TBytes probeType = BuildRvProbe(false, 3, Path);
    // Resealed with a type that clients send to the server, so the checksum passes and the type
    // alone gets it refused.
    probeType[4] = rvRegister;
    SealDatagram(probeType);
    const TCase cases[] = {
        {"rvProbe", BuildRvProbe(false, 3, Path), true, TPeerKind::Probe},
        {"rvProbeAnswer", BuildRvProbe(true, 3, Path), true, TPeerKind::ProbeAnswer},
        {"phHello", BuildPhHello(false, Path), true, TPeerKind::Hello},
        {"phHelloAnswer", BuildPhHello(true, Path), true, TPeerKind::HelloAnswer},
        {"phHello with a wrong checksum in both forms", helloBad, false, TPeerKind::Hello},
        {"sealed, but no peer type", probeType, false, TPeerKind::Probe},
        {"nine bytes", TBytes(9, 0), false, TPeerKind::Probe},
    };
    for (const TCase& c : cases) {
        const auto p = ParsePeerDatagram(c.Datagram.data(), c.Datagram.size());
        ASSERT_EQ(p.has_value(), c.Taken) << c.Name;
        if (p) {
            EXPECT_EQ(p->Kind, c.Kind) << c.Name;
            EXPECT_EQ(p->Id, Path) << c.Name;
        }
    }
}

TEST(RendezvousDatagrams, ModeAndGateOpenerSchedules) {
    struct TModeCase {
        uint8_t Mode;
        bool Gate, Rising;
    };
    // The mode is matched as a whole value, not as bits: 2 shares a bit with 3 yet turns nothing
    // on, and the values tried above 3 act like 0.
    for (const TModeCase c : {TModeCase{0, false, false}, TModeCase{1, true, false},
                              TModeCase{2, false, false}, TModeCase{3, true, true},
                              TModeCase{4, false, false}, TModeCase{255, false, false}}) {
        EXPECT_EQ(GateModeOf(c.Mode).GatePhase, c.Gate) << int(c.Mode);
        EXPECT_EQ(GateModeOf(c.Mode).RisingTtl, c.Rising) << int(c.Mode);
    }
    // Two TTL-2 openers on the peer's address: NAT classes B and D, or mode 3.
    struct TOpenerCase {
        uint8_t Nat, Mode;
        bool Sends;
    };
    // With mode 0 the NAT value decides, and 2 and 4 send. Mode 3 sends even for NAT values 0 and
    // 1, which would not send by themselves.
    for (const TOpenerCase c :
         {TOpenerCase{1, 0, false}, TOpenerCase{2, 0, true}, TOpenerCase{4, 0, true},
          TOpenerCase{3, 0, false}, TOpenerCase{5, 1, false}, TOpenerCase{0, 3, true},
          TOpenerCase{1, 3, true}}) {
        EXPECT_EQ(SendsGateOpenersOnPeerAddress(c.Nat, c.Mode), c.Sends)
            << int(c.Nat) << "/" << int(c.Mode);
    }

    std::vector<int> ttls;
    // Runs one tick past each end, since tick 0 and tick CallGateTicks + 1 must both give 0,
    // meaning no opener. In between, tick 1 gives TTL 2 and each later tick gives its own number.
    for (int tick = 0; tick <= CallGateTicks + 1; ++tick)
        ttls.push_back(CallGateTtl(tick));
    EXPECT_EQ(ttls, (std::vector<int>{0, 2, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
                                      18, 19, 0}));

    std::vector<std::pair<int, int>> session;
    for (const TTimedGateOpener& g : SessionGateSchedule())
        session.emplace_back(g.AtMs, g.Ttl);
    // Openers are 900 ms apart from 1000 ms on. TTL 2 is used twice and then rises by one each
    // time, so the twelfth falls at 1000 + 11 * 900 = 10900 ms with TTL 12.
    const std::vector<std::pair<int, int>> expected{
        {1000, 2}, {1900, 2}, {2800, 3}, {3700, 4},  {4600, 5},  {5500, 6},
        {6400, 7}, {7300, 8}, {8200, 9}, {9100, 10}, {10000, 11}, {10900, 12}};
    EXPECT_EQ(session, expected);
}

TEST(RendezvousDatagrams, ServerOrPeer) {
    TKeyed k;
    const TServerEndpoint server{"203.0.113.10", DefaultServerPort};
    const TBytes peerAddress = BuildRvPeerAddress(Path, "198.51.100.2", 40000, 0);
    TBytes peerAddressBad = peerAddress;
    // Damages the checksum itself; the sender's address and port still match the server's.
    peerAddressBad[0] ^= 1;
    struct TCase {
        const char* Name;
        TBytes Datagram;
        std::string From;
        uint16_t FromPort;
        std::string Local;
        bool SkipHamachi;
        TDatagramSource Source;
    };
    // Address and port must both match the server for a datagram to be read as plain. From
    // anywhere else it is deciphered first, which is why a plain hello and a copied server
    // datagram are dropped. With SkipHamachi set, a 5.x address on either side drops a datagram
    // that would otherwise count as a peer's.
    const TCase cases[] = {
        {"server datagram", peerAddress, server.Address, DefaultServerPort, "192.0.2.2", false,
         TDatagramSource::Server},
        {"server address, bad checksum", peerAddressBad, server.Address, DefaultServerPort,
         "192.0.2.2", false, TDatagramSource::Dropped},
        {"server's datagram from another port", peerAddress, server.Address, 38000, "192.0.2.2",
         false, TDatagramSource::Dropped},
        {"server's datagram from a peer", peerAddress, "198.51.100.18", 40000, "192.0.2.2", false,
         TDatagramSource::Dropped},
        {"enciphered hello", k.Enciphered(BuildPhHello(false, Path)), "198.51.100.18", 40000,
         "192.0.2.2", false, TDatagramSource::Peer},
        {"enciphered probe", k.Enciphered(BuildRvProbe(false, 4, Path)), "198.51.100.18", 40000,
         "192.0.2.2", false, TDatagramSource::Peer},
        {"plain hello from a peer", BuildPhHello(false, Path), "198.51.100.18", 40000,
         "192.0.2.2", false, TDatagramSource::Dropped},
        {"hamachi peer", k.Enciphered(BuildPhHello(false, Path)), "5.1.2.3", 40000, "192.0.2.2",
         true, TDatagramSource::Dropped},
        {"hamachi local", k.Enciphered(BuildPhHello(false, Path)), "198.51.100.18", 40000,
         "5.6.7.8", true, TDatagramSource::Dropped},
        {"hamachi allowed", k.Enciphered(BuildPhHello(false, Path)), "5.1.2.3", 40000,
         "192.0.2.2", false, TDatagramSource::Peer},
    };
    for (const TCase& c : cases) {
        const TRecognised r =
            RecogniseDatagram(c.Datagram.data(), c.Datagram.size(), c.From, c.FromPort, c.Local,
                              server, &k.Cipher, k.IV.data(), c.SkipHamachi);
        EXPECT_EQ(r.Source, c.Source) << c.Name;
    }
    // A wrong key deciphers to noise.
    TKeyed other;
    other.Key[0] ^= 0xFF;
    // Changing Key does not rekey the cipher by itself. The IV stays the same as in k, so the key
    // is the only difference.
    other.Cipher.SetKey(other.Key.data(), other.Key.size());
    const TBytes foreign = other.Enciphered(BuildPhHello(false, Path));
    EXPECT_EQ(RecogniseDatagram(foreign.data(), foreign.size(), "198.51.100.18", 1, "192.0.2.2",
                                server, &k.Cipher, k.IV.data(), false)
                  .Source,
              TDatagramSource::Dropped);
}

TEST(RendezvousDatagrams, WherePunchesGo) {
    // With the flag set, the 5.x address goes, as do the entries of only three numbers; the rest
    // keep their order. With it clear, the 5.x address stays.
    EXPECT_EQ(PunchLocalAddresses({"192.0.2.5", "1.2.3", "10.0.0", "5.10.20.30", "192.0.2.17"},
                                  true),
              (std::vector<std::string>{"192.0.2.5", "192.0.2.17"}));
    EXPECT_EQ(PunchLocalAddresses({"5.10.20.30", "1.2.3.4"}, false),
              (std::vector<std::string>{"5.10.20.30", "1.2.3.4"}));
    // Prediction is off only when address and port both name the server's relay. The next two
    // lines change one of them at a time, and either change turns it on.
    EXPECT_FALSE(PredictPorts("203.0.113.10", RelayServerPort, "203.0.113.10"));
    EXPECT_TRUE(PredictPorts("203.0.113.10", 40000, "203.0.113.10"));
    EXPECT_TRUE(PredictPorts("198.51.100.2", RelayServerPort, "203.0.113.10"));
}
