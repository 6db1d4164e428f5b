/*
 * Builds and reads the plain bytes of voice datagrams and relay bodies, and turns received
 * sequence numbers into a loss figure and a wanted quality. Outgoing relay bodies pass through
 * WrapRelayFrame, which encrypts them and adds the length; incoming stream bytes go through
 * TRelayFrameReader, then decryption, then ParseRelayBody. Datagrams have no such wrapper, so the
 * cipher is applied to them separately. TSeqTracker supplies the loss percentage that
 * TQualityRule::Step takes, and VoiceSendCount duplicates by the same quality values.
 */
#include "media/voice_packets.h"

#include <cstring>

#include "crypto/block_chain.h"
#include "crypto/crc32.h"
#include "session/wire/call_frames.h"
#include "session/wire/message_codes.h"

// ---- cipher ----

TVoiceCipher::TVoiceCipher(const uint8_t key[32], const uint8_t iv[16])
    : Cipher(new TChainedCipher(BlockCipherKind::Twofish256, key, 32)) {
    std::memcpy(IV.data(), iv, 16);
}

TVoiceCipher::~TVoiceCipher() {
    Cipher->Burn();
    delete Cipher;
}

void TVoiceCipher::Encrypt(uint8_t* data, size_t len) {
    // Starting from the same IV makes each buffer decryptable by itself, so a lost or reordered
    // datagram does not spoil the next one.
    Cipher->SetIV(IV.data());
    Cipher->Encrypt(data, len);
}

void TVoiceCipher::Decrypt(uint8_t* data, size_t len) {
    Cipher->SetIV(IV.data());
    Cipher->Decrypt(data, len);
}

void TVoiceCipher::Burn() {
    Cipher->Burn();
    IV.fill(0);
}

namespace {

void AppendNames(TBytes& out, const std::vector<std::string>& names) {
    for (const std::string& n : names) {
        for (char c : n)
            if (uint8_t(c) != NameEnd)  // a name never carries the separator
                out.push_back(uint8_t(c));
        out.push_back(NameEnd);
    }
}

// The first two bytes are little-endian: the sequence number for voice, or 0 as the place where a
// hello's checksum is stored afterwards.
TBytes Header(uint16_t first, uint8_t type, TCallIds ids) {
    return {uint8_t(first & 0xFF), uint8_t(first >> 8), type, ids.Id1, ids.Id2};
}

}  // namespace

std::vector<std::string> SplitNames(std::span<const uint8_t> bytes) {
    std::vector<std::string> names;
    std::string cur;
    bool open = false;
    for (uint8_t b : bytes) {
        // A separator closes a name even when nothing precedes it, so A, 0xFF, 0xFF, B gives "A",
        // "" and "B".
        if (b == NameEnd) {
            names.push_back(cur);
            cur.clear();
            open = false;
        } else {
            cur.push_back(char(b));
            open = true;
        }
    }
    if (open)
        names.push_back(cur);
    return names;
}

// ---- datagrams ----

TBytes BuildVoice(uint16_t seq, bool spurtEnd, TCallIds ids, std::span<const uint8_t> speex) {
    TBytes d = Header(seq, spurtEnd ? vpSpurtEnd : vpVoice, ids);
    d.insert(d.end(), speex.begin(), speex.end());
    return d;
}

TBytes BuildKeepAlive(uint8_t randomByte, uint8_t wantQuality, TCallIds ids, bool recording) {
    TBytes d{randomByte, wantQuality, vpKeepAlive, ids.Id1, ids.Id2, uint8_t(recording ? 1 : 0)};
    return d;
}

TBytes BuildHello(TCallIds ids, const std::vector<std::string>& names) {
    TBytes d = Header(0, vpHello, ids);
    AppendNames(d, names);
    // This comes last because the checksum covers the names too; bytes added after it would make
    // CheckCrc16Field fail on the receiving side.
    StoreCrc16Field(d.data(), d.size(), 0);
    return d;
}

TBytes BuildHelloAnswer(TCallIds ids) {
    TBytes d = Header(0, vpHelloAnswer, ids);
    StoreCrc16Field(d.data(), d.size(), 0);
    return d;
}

// The ids are compared before the type is looked at, so a datagram of another call gives WrongIds
// even when its type is unknown. The buffer must outlive out, as Speex is a view and not a copy.
TDatagramError ParseVoiceDatagram(std::span<uint8_t> data, TCallIds expected, TVoiceDatagram& out) {
    out = TVoiceDatagram{};
    if (data.size() < VoiceHeaderLen)
        return TDatagramError::TooShort;
    out.Type = data[2];
    out.Ids = {data[3], data[4]};
    if (!(out.Ids == expected))
        return TDatagramError::WrongIds;
    switch (out.Type) {
    case vpVoice:
    case vpSpurtEnd:
        out.Seq = uint16_t(data[0] | (data[1] << 8));
        out.Speex = data.subspan(VoiceHeaderLen);
        return TDatagramError::None;
    case vpKeepAlive:
        out.WantQuality = data[1];
        // A keep-alive of just the five header bytes is accepted and reads as not recording.
        out.Recording = data.size() > VoiceHeaderLen && data[5] == 1;
        return TDatagramError::None;
    case vpHello:
    case vpHelloAnswer:
        if (!CheckCrc16Field(data.data(), data.size(), 0))
            return TDatagramError::BadChecksum;
        if (out.Type == vpHello)
            out.Names = SplitNames(data.subspan(VoiceHeaderLen));
        return TDatagramError::None;
    default:
        return TDatagramError::UnknownType;
    }
}

// ---- relay ----

TBytes BuildRelayVoice(TCallIds ids, std::span<const uint8_t> speex) {
    TBytes b{vrVoice, ids.Id1, ids.Id2};
    b.insert(b.end(), speex.begin(), speex.end());
    return b;
}

TBytes BuildRelayMembers(TCallIds ids, const std::vector<std::string>& names) {
    TBytes b{vrMembers, ids.Id1, ids.Id2};
    AppendNames(b, names);
    return b;
}

TBytes BuildRelayKeepAlive(TCallIds ids, bool fromLeaf, const uint8_t random5[5], bool recording) {
    TBytes b{vrKeepAlive, ids.Id1, ids.Id2};
    // Both branches add five bytes, which puts the recording flag at byte 8, where ParseRelayBody
    // reads it. The leaf uses just the first three of the random bytes.
    if (fromLeaf) {
        b.insert(b.end(), {0, 0, random5[0], random5[1], random5[2]});
    } else {
        b.insert(b.end(), random5, random5 + 5);
    }
    b.push_back(recording ? 1 : 0);
    return b;
}

TBytes WrapRelayFrame(TVoiceCipher& cipher, std::span<const uint8_t> plainBody) {
    // The length field has 16 bits, so a longer body is cut to 65,535 bytes to keep the field and
    // the frame in step.
    const size_t n = plainBody.size() > 0xFFFF ? 0xFFFF : plainBody.size();
    TBytes f(2 + n);
    f[0] = uint8_t(n & 0xFF);
    f[1] = uint8_t(n >> 8);
    std::memcpy(f.data() + 2, plainBody.data(), n);
    // The two length bytes stay plain, since the reader needs them to find the frame's end before
    // anything is decrypted.
    cipher.Encrypt(f.data() + 2, n);
    return f;
}

TRelayError ParseRelayBody(std::span<const uint8_t> body, TCallIds expected, TRelayBody& out) {
    out = TRelayBody{};
    if (body.empty())
        return TRelayError::TooShort;
    out.Type = body[0];
    // Handled ahead of the id comparison, which would otherwise test bytes that are no ids here.
    if (out.Type == vrQuality) {
        if (body.size() < 7)
            return TRelayError::TooShort;
        out.Quality = body[6];
        return TRelayError::None;
    }
    if (body.size() < 3)
        return TRelayError::TooShort;
    out.Ids = {body[1], body[2]};
    if (!(out.Ids == expected))
        return TRelayError::WrongIds;
    switch (out.Type) {
    case vrVoice:
        out.Speex = body.subspan(3);
        return TRelayError::None;
    case vrMembers:
        out.Names = SplitNames(body.subspan(3));
        return TRelayError::None;
    case vrKeepAlive:
        if (body.size() < 9)
            return TRelayError::TooShort;
        out.Recording = body[8] == 1;
        return TRelayError::None;
    default:
        return TRelayError::UnknownType;
    }
}

void TRelayFrameReader::Feed(std::span<const uint8_t> bytes) {
    Buffer.insert(Buffer.end(), bytes.begin(), bytes.end());
}

// One Feed may bring several frames or part of one, so call this until it returns nullopt. With 5,
// 0 and three body bytes buffered it waits for two more. A zero length gives an empty body, which
// is not the same as nullopt.
std::optional<TBytes> TRelayFrameReader::Next() {
    for (;;) {
        if (Buffer.size() < 2)
            return std::nullopt;
        const size_t n = size_t(Buffer[0]) | (size_t(Buffer[1]) << 8);
        if (Buffer.size() < 2 + n)
            return std::nullopt;
        TBytes body(Buffer.begin() + 2, Buffer.begin() + 2 + long(n));
        // The frame leaves the buffer before its size is judged, so that after a dropped one the
        // next two bytes are again a length.
        Buffer.erase(Buffer.begin(), Buffer.begin() + 2 + long(n));
        if (n > MaxBody) {
            ++DroppedCount;
            continue;
        }
        return body;
    }
}

TBytes BuildRelayHello(bool tunnelPrefix, uint8_t ownSessionId, uint8_t peerSessionId, TCallIds ids,
                       std::span<const uint8_t> keySeed) {
    TBytes b;
    if (tunnelPrefix)
        b = {uint8_t(RelayTunnelTag >> 24), uint8_t(RelayTunnelTag >> 16), uint8_t(RelayTunnelTag >> 8),
             uint8_t(RelayTunnelTag)};
    b.insert(b.end(), {ownSessionId, peerSessionId, ids.Id1, ids.Id2});
    const std::vector<uint8_t> digest = Sha256(keySeed.data(), keySeed.size());
    b.insert(b.end(), digest.begin(), digest.end());
    return b;
}

// The reply has to be exactly five bytes: the hello's four id bytes in the same order, then 10.
bool CheckRelayHelloReply(std::span<const uint8_t> reply, uint8_t ownSessionId, uint8_t peerSessionId,
                          TCallIds ids) {
    return reply.size() == 5 && reply[0] == ownSessionId && reply[1] == peerSessionId &&
           reply[2] == ids.Id1 && reply[3] == ids.Id2 && reply[4] == 10;
}

// ---- session messages ----

// The invitation and the hang-up are the session's call messages; the engine writes and reads
// them through the one layout the signalling uses.
TBytes BuildCallInvite(uint8_t ownId, uint8_t peerId, TCallIds ids, const uint8_t key[32],
                       const uint8_t iv[16], const std::vector<std::string>& localAddresses,
                       bool skipHamachi, uint16_t udpPort) {
    callframes::TOffer offer;
    offer.CallerId = ownId;
    offer.CalleeId = peerId;
    offer.Call = {ids.Id1, ids.Id2};
    std::memcpy(offer.Key.data(), key, offer.Key.size());
    offer.HasIV = true;
    std::memcpy(offer.IV.data(), iv, offer.IV.size());
    offer.Local = {localAddresses, udpPort};
    return callframes::BuildOffer(offer, skipHamachi);
}

std::optional<TCallInvite> ParseCallInvite(std::span<const uint8_t> f) {
    const auto offer = callframes::ParseOffer(f);
    // The engine's invitation always carries its IV and addresses, and is never a video one.
    if (!offer || offer->Video || !offer->HasIV)
        return std::nullopt;
    TCallInvite inv;
    // The ids are named from the writer's view: on the receiving side OwnId is the caller who sent
    // the invitation and PeerId the one called.
    inv.OwnId = offer->CallerId;
    inv.PeerId = offer->CalleeId;
    inv.Ids.Id1 = offer->Call.Id1;
    inv.Ids.Id2 = offer->Call.Id2;
    inv.Key = offer->Key;
    inv.IV = offer->IV;
    inv.Addresses = offer->Local.Addresses;
    inv.Port = offer->Local.Port;
    return inv;
}

TBytes BuildCallHangup(uint8_t ownId, uint8_t peerId, TCallIds ids) {
    return callframes::BuildShort({mcCallHangup, ownId, peerId, {ids.Id1, ids.Id2}, std::nullopt});
}

TBytes BuildDirectCallReport(uint8_t ownId, TCallIds ids, uint8_t peerId) {
    return {0xFA, ownId, 10, ids.Id1, ids.Id2, peerId};
}

// ---- rules ----

bool TSeqTracker::Accept(uint16_t seq) {
    // The subtraction is done in int and can go negative. After 700, 650 is refused as late (50
    // back), while 100 is accepted (600 back) as a restarted or wrapped count. An equal number is
    // refused, which discards the second copy of a duplicated datagram.
    if (!(seq > LastSeq) && !(LastSeq - seq > 500))
        return false;  // a duplicate or a late datagram
    // Numbers skipped on the way from LastSeq to seq, also across the wrap (65535 -> 2 skips
    // 0 and 1); a jump backwards that is no wrap (100 after 700) counts nothing.
    const uint16_t step = uint16_t(seq - LastSeq);
    // The 16-bit step handles short gaps, wrapped or not. A longer forward gap is counted by the
    // plain difference: 100 to 1000 adds 899.
    if (step > 0 && step <= 500)
        LostCount += uint32_t(step - 1);
    else if (seq > LastSeq)
        LostCount += uint32_t(seq - LastSeq - 1);
    ++RecvCount;
    LastSeq = seq;
    return true;
}

int TSeqTracker::TakeLossPercent() {
    if (RecvCount == 0 && LostCount == 0)
        return -1;
    // Widened to 64 bits so that the product cannot overflow; the division rounds down, so 1 lost
    // and 2 received give 33. LastSeq is kept, and the next period's gaps are still measured from
    // it.
    const int loss = int(uint64_t(LostCount) * 100 / (uint64_t(RecvCount) + LostCount));
    RecvCount = LostCount = 0;
    return loss;
}

void TQualityRule::Restart() {
    Q = 5;
    H3 = H1 = 255;
}

// H3 and H1 count the steps since Q last became 3 or 1. A loss of 12 takes Q from 5 to 3; with no
// loss after that, the fourth following step returns it to 5. For the next two steps a loss above
// 6 is enough to drop it again, which damps swinging between the two.
uint8_t TQualityRule::Step(int loss) {
    const uint8_t q0 = Q;
    if ((loss > 11 || (loss > 6 && H3 < 7)) && Q == 5)
        Q = 3;
    // Placed after the first test, so a loss of 30 takes Q from 5 straight to 1. Only the final
    // value is compared with q0, so H3 is not reset on the way.
    if (loss > 24)
        Q = 1;
    if (loss < 7 && Q == 3 && H3 > 3)
        Q = 5;
    // Placed after the test for 3, so one step climbs from 1 to 3 at most, even without loss.
    if (loss < 18 && Q == 1 && H1 > 1)
        Q = 3;
    if (Q != q0) {
        if (Q == 1)
            H1 = 0;
        if (Q == 3)
            H3 = 0;
    }
    // The counters stop at 255; wrapping to 0 would look like a change that had just happened.
    if (H3 < 255)
        ++H3;
    if (H1 < 255)
        ++H1;
    return Q;
}

int VoiceSendCount(TVoiceSide side, int quality, uint16_t seq) {
    if (quality == 1)
        return 2;
    // At quality 3 a part of the datagrams is doubled, chosen by number: 8 goes out twice from the
    // leaf and once from the bridge, 9 the other way round.
    if (quality == 3)
        return seq % (side == TVoiceSide::Bridge ? 3 : 4) == 0 ? 2 : 1;
    return 1;
}

int KeepAliveSendCount(int lossPercent) {
    return lossPercent > 11 ? 2 : 1;
}
