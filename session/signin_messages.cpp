/*
 * Turns received sign-in payloads into structs and builds the outgoing frames as byte vectors,
 * without touching any session state. Byte 0 is the message code: the parsers step over it and the
 * builders write it. Text fields end with FF, but the last text of a built frame runs to the
 * frame's end. ParseChannelReady always gives a result, while the other two parsers give nothing
 * when a required part is missing.
 */
#include "session/signin_messages.h"

#include <algorithm>

#include "app/utils/wire_text.h"
#include "session/wire/frame_reader.h"
#include "session/wire/message_codes.h"

namespace {

constexpr uint8_t RegisterAltMarker = 42;
constexpr uint8_t JabberImported = 0xD3;
constexpr uint8_t JabberSignedIn = 0xD9;

}  // namespace

TChannelReady ParseChannelReady(const uint8_t* p, size_t len) {
    TChannelReady r;
    TFrameReader in(p, len);
    uint8_t b = 0;
    // Read before the length test, because a registration needs this byte even when no
    // announcement follows.
    if (in.Seek(1) && in.U8(b))
        r.RegisterAlt = b == RegisterAltMarker;
    // The version takes bytes 3 to 7, so eight bytes are enough for the unchecked reads below.
    if (len < 8)
        return r;
    r.HasAnnouncement = true;
    uint8_t major = 0, minor = 0, release = 0;
    uint16_t build = 0;
    in.Seek(3);
    in.U8(major);
    in.U8(minor);
    in.U8(release);
    // High byte first: 01 02 gives build 258.
    in.U16BE(build);
    r.Newest = {major, minor, release, build};
    // Addresses each ended by FF, until a byte 00 or the end.
    std::string url;
    while (!in.AtEnd()) {
        // Only peeked at, because a byte other than 00 is the first character of an address and
        // must stay for Field.
        in.Peek(b);
        if (b == 0x00) {
            in.Skip(1);
            break;
        }
        in.Field(url);
        r.UpdateUrls.append(FromCp1250(url));
    }
    std::string relay;
    const auto end = in.Field(relay);
    r.RelayUrl = FromCp1250(relay);
    // The quality byte can follow only a terminated relay address. Values outside 1 to 5 become 3,
    // so 7 gives 3 and 5 stays 5.
    if (end == TFrameReader::TFieldEnd::Terminator && in.U8(b)) {
        r.HasVoiceQuality = true;
        r.VoiceQuality = b == 0 || b > 5 ? 3 : b;
    }
    return r;
}

std::optional<TLoginAccepted> ParseLoginAccepted(const uint8_t* p, size_t len) {
    TFrameReader in(p, len);
    TLoginAccepted a;
    if (!in.Seek(1) || !in.U8(a.SessionId))
        return std::nullopt;
    std::string field;
    in.Field(field);
    a.FirstName = FromUtf8Field(field);
    in.Field(field);
    a.Surname = FromUtf8Field(field);
    in.Field(field);
    a.Address = FromUtf8Field(field);
    in.Field(a.Email);
    in.Bytes(a.AvatarDigest.data(), a.AvatarDigest.size());
    // A frame that ends before this byte is still an acceptance, with HasFlags left false.
    if (!in.U8(a.JabberByte))
        return a;
    // The Jid is present for these two values only; reading it for others would swallow the flags
    // byte.
    if (a.JabberByte == JabberImported || a.JabberByte == JabberSignedIn) {
        in.Field(field);
        a.Jid = FromCp1250(field);
    }
    a.HasFlags = in.U8(a.Flags);
    return a;
}

std::optional<TServerTermsMsg> ParseServerTerms(const uint8_t* p, size_t len) {
    TFrameReader in(p, len);
    TServerTermsMsg t;
    uint16_t pictureLen = 0;
    if (!in.Seek(1) || !in.Bytes(t.Token.data(), t.Token.size()) || !in.U16LE(pictureLen))
        return std::nullopt;
    // The length has 16 bits, so at most 65535 bytes are allocated before the frame proves that it
    // holds them.
    t.Picture.resize(pictureLen);
    if (!in.Bytes(t.Picture.data(), pictureLen))
        return std::nullopt;
    in.Skip(1);
    std::string field;
    in.Field(field);
    t.Title = FromCp1250(field);
    in.Field(field);
    t.Owner = FromCp1250(field);
    uint8_t lang = 0;
    // Each entry is a language byte and a text; 00 or the end of the frame closes the list.
    while (in.U8(lang) && lang != 0x00) {
        in.Field(field);
        t.Eulas.push_back({lang, FromCp1250(field)});
    }
    if (t.Eulas.empty()) {
        t.Eulas.push_back(
            {1, QString::fromUtf8("Licence serveru pro koncového uživatele není specifikována.")});
        t.Eulas.push_back({2, QStringLiteral("Server End User License is not specified.")});
    }
    return t;
}

std::vector<uint8_t> BuildLoginFrame(uint8_t ownSessionId, bool voiceAvailable, const TVersion& own,
                                     const std::string& login8bit, const std::string& hash) {
    const uint8_t caps = voiceAvailable ? 0x3F : 0x33;  // bits 2, 3: voice and video calls
    // Major, minor and release are cut to their low byte; the build goes high byte first, as
    // ParseChannelReady reads it.
    std::vector<uint8_t> f{mcLogin,
                           ownSessionId,
                           0x02,
                           caps,
                           0x01,
                           ClientProtocolMajor,
                           ClientProtocolMinor,
                           uint8_t(own.Major),
                           uint8_t(own.Minor),
                           uint8_t(own.Release),
                           uint8_t(own.Build >> 8),
                           uint8_t(own.Build & 0xFF)};
    f.insert(f.end(), login8bit.begin(), login8bit.end());
    f.push_back(0xFF);
    f.insert(f.end(), hash.begin(), hash.end());
    return f;
}

std::vector<uint8_t> BuildRegisterFrame(bool alt, const std::string& login8bit,
                                        const std::string& hash) {
    std::vector<uint8_t> f{alt ? mcRegisterAlt : mcRegister, 0x00};
    f.insert(f.end(), login8bit.begin(), login8bit.end());
    f.push_back(0xFF);
    f.insert(f.end(), hash.begin(), hash.end());
    return f;
}

std::vector<uint8_t> BuildServerTermsAnswer(const std::array<uint8_t, 4>& token,
                                            const std::string& code8bit) {
    // Sized in full beforehand, since std::copy writes into existing elements: a code of 6 bytes
    // makes 1 + 4 + 6 = 11.
    std::vector<uint8_t> f(1 + token.size() + code8bit.size());
    f[0] = mcServerTermsAnswer;
    std::copy(token.begin(), token.end(), f.begin() + 1);
    std::copy(code8bit.begin(), code8bit.end(), f.begin() + 1 + long(token.size()));
    return f;
}
