/*
 * Builds, checksums and reads the datagrams that a direct UDP path exchanges with the rendezvous
 * server and with the peer. The builders lay out the fields with the checksum bytes zero and seal
 * last, since the CRC covers the whole datagram. RecogniseDatagram is the receiving side: the
 * sender's endpoint decides between the server parser and deciphering followed by the peer parser.
 * The remaining functions are stateless rules for gate-opener timing, punch addresses and port
 * prediction.
 */
#include "media/rendezvous.h"

#include <cstring>

#include "crypto/block_chain.h"
#include "crypto/crc32.h"

namespace {

// Works on a copy so that the received bytes stay untouched. The caller must have checked that pos
// + 4 fits in len, as DatagramSealed does.
uint32_t Crc32With(const uint8_t* data, size_t len, size_t pos) {
    TDatagram copy(data, data + len);
    std::memset(&copy[pos], 0, 4);
    return CalcCRC32(copy.data(), static_cast<uint32_t>(copy.size()));
}

uint32_t ReadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool HamachiAddress(const std::string& a) {
    return a.size() >= 2 && a[0] == '5' && a[1] == '.';
}

}  // namespace

void SealDatagram(TDatagram& d, size_t pos) {
    // A datagram too short to hold the field is returned unsealed, with no sign to the caller.
    if (pos + 4 > d.size())
        return;
    std::memset(&d[pos], 0, 4);
    const uint32_t c = CalcCRC32(d.data(), static_cast<uint32_t>(d.size()));
    for (int i = 0; i < 4; ++i)
        d[pos + i] = static_cast<uint8_t>(c >> (8 * i));
}

bool DatagramSealed(const uint8_t* data, size_t len, size_t pos) {
    if (!data || pos + 4 > len)
        return false;
    return Crc32With(data, len, pos) == ReadLe32(data + pos);
}

TDatagram BuildRvRegister(uint8_t ownSessionId, TPathId id) {
    TDatagram d{0, 0, 0, 0, rvRegister, ownSessionId, id.Hi, id.Lo};
    SealDatagram(d);
    return d;
}

TDatagram BuildRvPeerAddress(TPathId id, const std::string& address, uint16_t port, uint8_t mode) {
    // 0xFF ends the address text on the wire, so an address holding one would be cut short by
    // ParseServerDatagram.
    if (address.find('\xFF') != std::string::npos)
        return {};
    TDatagram d(7 + address.size() + 4, 0);
    d[4] = rvPeerAddress;
    d[5] = id.Hi;
    d[6] = id.Lo;
    for (size_t i = 0; i < address.size(); ++i)
        d[7 + i] = static_cast<uint8_t>(address[i]);
    d.resize(7 + address.size());
    d.push_back(0xFF);
    d.push_back(static_cast<uint8_t>(port >> 8));
    d.push_back(static_cast<uint8_t>(port));
    d.push_back(mode);
    SealDatagram(d);
    return d;
}

TDatagram BuildRvRegistered(TPathId id) {
    TDatagram d{0, 0, 0, 0, rvRegistered, id.Hi, id.Lo};
    SealDatagram(d);
    return d;
}

TDatagram BuildRvProbe(bool answer, uint8_t ownSessionId, TPathId id) {
    TDatagram d{0, 0, 0, 0, answer ? rvProbeAnswer : rvProbe, ownSessionId, id.Hi, id.Lo};
    SealDatagram(d);
    return d;
}

TDatagram BuildPhHello(bool answer, TPathId id) {
    TDatagram d{id.Hi, id.Lo, 0, answer ? phHelloAnswer : phHello, 0, 0, 0, 0};
    // The id occupies the front here, so the checksum goes into bytes 4 to 7 instead of the
    // default position.
    SealDatagram(d, 4);
    return d;
}

std::optional<TRvRegister> ParseRvRegister(const uint8_t* data, size_t len) {
    if (len != 8 || data[4] != rvRegister || !DatagramSealed(data, len))
        return std::nullopt;
    return TRvRegister{data[5], {data[6], data[7]}};
}

std::optional<TServerDatagram> ParseServerDatagram(const uint8_t* data, size_t len) {
    // The length test comes first because bytes 4 to 6 are read without a further check.
    if (len < 7 || !DatagramSealed(data, len))
        return std::nullopt;
    TServerDatagram s;
    s.Type = data[4];
    s.Id = {data[5], data[6]};
    if (s.Type == rvRegistered)
        return s;
    if (s.Type != rvPeerAddress)
        return std::nullopt;
    size_t end = 7;
    while (end < len && data[end] != 0xFF)
        ++end;
    // The 0xFF, two port bytes and the mode byte must all lie within the datagram.
    if (end >= len || len - end < 4 || end == 7)
        return std::nullopt;
    s.Address.assign(reinterpret_cast<const char*>(data + 7), end - 7);
    s.Port = static_cast<uint16_t>(data[end + 1] << 8 | data[end + 2]);
    s.Mode = data[end + 3];
    return s;
}

std::optional<TPeerDatagram> ParsePeerDatagram(const uint8_t* data, size_t len) {
    if (len != 8)
        return std::nullopt;
    // The two layouts keep type and checksum in different places, so each is accepted only when
    // its own checksum and its own type byte agree.
    if (DatagramSealed(data, len, 0) && (data[4] == rvProbe || data[4] == rvProbeAnswer)) {
        return TPeerDatagram{data[4] == rvProbe ? TPeerKind::Probe : TPeerKind::ProbeAnswer,
                             data[5],
                             {data[6], data[7]}};
    }
    if (DatagramSealed(data, len, 4) && data[2] == 0 &&
        (data[3] == phHello || data[3] == phHelloAnswer)) {
        return TPeerDatagram{data[3] == phHello ? TPeerKind::Hello : TPeerKind::HelloAnswer, 0,
                             {data[0], data[1]}};
    }
    return std::nullopt;
}

void EncipherDatagram(TChainedCipher& cipher, const uint8_t* iv, TDatagram& d) {
    // Restarting the chain for each datagram lets it be deciphered alone, even when earlier ones
    // were lost or arrived out of order.
    cipher.SetIV(iv);
    cipher.Encrypt(d.data(), d.size());
}

void DecipherDatagram(TChainedCipher& cipher, const uint8_t* iv, TDatagram& d) {
    cipher.SetIV(iv);
    cipher.Decrypt(d.data(), d.size());
}

TGateMode GateModeOf(uint8_t mode) {
    return {mode == 1 || mode == 3, mode == 3};
}

bool SendsGateOpenersOnPeerAddress(uint8_t natType, uint8_t mode) {
    return natType == 2 || natType == 4 || mode == 3;
}

uint8_t CallGateTtl(int tick) {
    if (tick < 1 || tick > CallGateTicks)
        return 0;
    // Ticks 1 and 2 both give 2; from tick 3 on the TTL equals the tick, up to 19.
    return static_cast<uint8_t>(tick <= 2 ? 2 : tick);
}

std::vector<TTimedGateOpener> SessionGateSchedule() {
    // Twelve openers, 900 ms apart: TTL 3 goes out at 2800 ms and TTL 12 at 10900 ms.
    std::vector<TTimedGateOpener> s{{1000, 2}, {1900, 2}};
    for (int ttl = 3; ttl <= 12; ++ttl)
        s.push_back({s.back().AtMs + 900, static_cast<uint8_t>(ttl)});
    return s;
}

TRecognised RecogniseDatagram(const uint8_t* data, size_t len, const std::string& fromAddress,
                              uint16_t fromPort, const std::string& localAddress,
                              const TServerEndpoint& server, TChainedCipher* cipher,
                              const uint8_t* iv, bool skipHamachi) {
    TRecognised r;
    if (!data || len == 0)
        return r;
    if (skipHamachi && (HamachiAddress(fromAddress) || HamachiAddress(localAddress)))
        return r;
    // Returns even when parsing fails, so nothing from the server's endpoint reaches the
    // deciphering below.
    if (fromAddress == server.Address && fromPort == server.Port) {
        r.Server = ParseServerDatagram(data, len);
        if (r.Server)
            r.Source = TDatagramSource::Server;
        return r;
    }
    if (!cipher || !iv)
        return r;
    // Deciphering works in place, so it gets a copy and the caller's buffer keeps the received
    // bytes.
    TDatagram plain(data, data + len);
    DecipherDatagram(*cipher, iv, plain);
    r.Peer = ParsePeerDatagram(plain.data(), plain.size());
    if (r.Peer)
        r.Source = TDatagramSource::Peer;
    return r;
}

std::vector<std::string> PunchLocalAddresses(const std::vector<std::string>& peerLocal,
                                             bool skipHamachi) {
    std::vector<std::string> out;
    for (const std::string& a : peerLocal) {
        if (a.size() <= 6 || (skipHamachi && HamachiAddress(a)))
            continue;
        out.push_back(a);
    }
    return out;
}

bool PredictPorts(const std::string& peerAddress, uint16_t peerPort, const std::string& serverIp) {
    // Address and port must both match to turn prediction off; another port on the server's
    // address is still predicted around.
    return !(peerAddress == serverIp && peerPort == RelayServerPort);
}
