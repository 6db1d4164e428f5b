/*
 * Builds and parses the byte frames that offer, answer, refuse and end voice and video calls. One
 * table pairs every voice code with its video twin; the code tests and CodeFor search it, so a
 * layout is written once for both kinds of call. Each builder writes the code, two ids and the
 * call id in the first five bytes, where its parser reads them back, and offers and answers end in
 * an address list handled by one shared pair of functions. A parser checks size and code before it
 * touches any field and gives nothing on a mismatch. Nothing is kept between calls.
 */
#include "session/wire/call_frames.h"

#include <algorithm>
#include <cstring>

#include "session/wire/message_codes.h"

namespace callframes {

namespace {

// Address texts must hold neither this byte nor a 0, since ParseAddresses takes both as
// delimiters.
constexpr uint8_t TextEnd = 0xFF;

struct TCodePair {
    uint8_t Voice, Video;
};
// Lookups stop at the first match and use 0 for "not found", so no code may stand in two rows or
// be 0. A call message without a row here is unknown to IsCallCode.
constexpr TCodePair CodePairs[] = {
    {mcCallInvite, mcVideoInvite},   {mcCallAnswer, mcVideoAnswer},
    {mcCallRefused, mcVideoRefused}, {mcCallHangup, mcVideoHangup},
    {mcCallBusy, mcVideoBusy},       {mcCallNotInContacts, mcVideoNotInContacts},
    {mcCallBlocked, mcVideoBlocked},
};

// The voice code of a call or video code, 0 for others.
uint8_t VoiceOf(uint8_t code) {
    for (const TCodePair& p : CodePairs)
        if (p.Voice == code || p.Video == code)
            return p.Voice;
    return 0;
}

}  // namespace

bool IsCallCode(uint8_t code) { return VoiceOf(code) != 0; }

bool IsVideoCode(uint8_t code) {
    return std::any_of(std::begin(CodePairs), std::end(CodePairs),
                       [code](const TCodePair& p) { return p.Video == code; });
}

// Searches the voice column only: a video code passed in gives 0, even when video is true.
uint8_t CodeFor(uint8_t voiceCode, bool video) {
    for (const TCodePair& p : CodePairs)
        if (p.Voice == voiceCode)
            return video ? p.Video : p.Voice;
    return 0;
}

void AppendAddresses(TBytes& out, const TAddressList& list, bool skipHamachi) {
    for (const std::string& a : list.Addresses) {
        if (skipHamachi && a.rfind("5.", 0) == 0)
            continue;
        out.insert(out.end(), a.begin(), a.end());
        out.push_back(TextEnd);
    }
    // Written for an empty list too, which therefore takes three bytes. Port 8080 (0x1F90) ends
    // the list as 00 1F 90.
    out.push_back(0);
    out.push_back(uint8_t(list.Port >> 8));
    out.push_back(uint8_t(list.Port & 0xFF));
}

std::optional<TAddressList> ParseAddresses(std::span<const uint8_t> data) {
    TAddressList list;
    std::string cur;
    size_t pos = 0;
    for (; pos < data.size() && data[pos] != 0; ++pos) {
        if (data[pos] == TextEnd) {
            list.Addresses.push_back(std::move(cur));
            // A moved-from string has unspecified content, so it is emptied before the next text.
            cur.clear();
        } else {
            cur.push_back(char(data[pos]));
        }
    }
    // Text left in cur means that the 0 byte or the end of the data came before its 0xFF.
    // Otherwise pos stands on the 0 and three bytes must remain; if no 0 was found, pos equals the
    // size and the same test fails.
    if (!cur.empty() || pos + 3 > data.size())
        return std::nullopt;
    list.Port = uint16_t((data[pos + 1] << 8) | data[pos + 2]);
    return list;
}

TBytes BuildOffer(const TOffer& offer, bool skipHamachi) {
    TBytes m{CodeFor(mcCallInvite, offer.Video), offer.CallerId, offer.CalleeId, offer.Call.Id1,
             offer.Call.Id2};
    m.insert(m.end(), offer.Key.begin(), offer.Key.end());
    m.insert(m.end(), offer.IV.begin(), offer.IV.end());
    AppendAddresses(m, offer.Local, skipHamachi);
    return m;
}

std::optional<TOffer> ParseOffer(std::span<const uint8_t> f) {
    if (f.size() < 5 + KeySize || (f[0] != mcCallInvite && f[0] != mcVideoInvite))
        return std::nullopt;
    TOffer o;
    o.Video = f[0] == mcVideoInvite;
    o.CallerId = f[1];
    o.CalleeId = f[2];
    o.Call = {f[3], f[4]};
    std::memcpy(o.Key.data(), f.data() + 5, KeySize);
    // Offers of 37 to 53 bytes pass with the key alone. Above 53 a whole address list is required,
    // so 54 and 55 bytes fail and 56 is the shortest offer with an IV.
    if (f.size() > OfferFixed) {
        o.HasIV = true;
        std::memcpy(o.IV.data(), f.data() + 5 + KeySize, IVSize);
        auto list = ParseAddresses(f.subspan(OfferFixed));
        if (!list)
            return std::nullopt;
        o.Local = std::move(*list);
    }
    return o;
}

TBytes BuildAnswer(const TAnswer& a, bool skipHamachi) {
    TBytes m{CodeFor(mcCallAnswer, a.Video), a.AnsweringId, a.PeerId, a.Call.Id1, a.Call.Id2};
    AppendAddresses(m, a.Local, skipHamachi);
    return m;
}

std::optional<TAnswer> ParseAnswer(std::span<const uint8_t> f) {
    // Eight bytes are the five fixed ones and an empty list; the test also keeps subspan(5) within
    // the frame.
    if (f.size() < 5 + 3 || (f[0] != mcCallAnswer && f[0] != mcVideoAnswer))
        return std::nullopt;
    auto list = ParseAddresses(f.subspan(5));
    if (!list)
        return std::nullopt;
    TAnswer a;
    a.Video = f[0] == mcVideoAnswer;
    a.AnsweringId = f[1];
    a.PeerId = f[2];
    a.Call = {f[3], f[4]};
    a.Local = std::move(*list);
    return a;
}

bool IsShortCode(uint8_t code) {
    const uint8_t v = VoiceOf(code);
    return v == mcCallRefused || v == mcCallHangup || v == mcCallBusy ||
           v == mcCallNotInContacts || v == mcCallBlocked;
}

// A set Reason is written whatever the code is, while ParseShort keeps it for some codes only.
TBytes BuildShort(const TShort& m) {
    TBytes b{m.Code, m.SenderId, m.PeerId, m.Call.Id1, m.Call.Id2};
    if (m.Reason)
        b.push_back(*m.Reason);
    return b;
}

std::optional<TShort> ParseShort(std::span<const uint8_t> f) {
    if (f.size() < 5 || !IsShortCode(f[0]))
        return std::nullopt;
    TShort m;
    m.Code = f[0];
    m.SenderId = f[1];
    m.PeerId = f[2];
    m.Call = {f[3], f[4]};
    const bool blocked = f[0] == mcCallBlocked || f[0] == mcVideoBlocked;
    if (blocked && f.size() < 6)
        return std::nullopt;
    // Extra bytes after other codes are ignored: a six-byte mcCallHangup parses with no Reason.
    if (f.size() > 5 && (blocked || f[0] == mcVideoRefused))
        m.Reason = f[5];
    return m;
}

std::array<TBytes, 2> BuildRefusal(bool video, uint8_t ownId, uint8_t callerId, TCallId call,
                                   TRefusalReason reason) {
    // Chosen as a voice code first; CodeFor then turns it into its twin, so a busy video call
    // gives mcVideoRefused followed by mcVideoBusy.
    const uint8_t why = reason == TRefusalReason::Busy ? mcCallBusy : mcCallNotInContacts;
    return {BuildShort({CodeFor(mcCallRefused, video), ownId, callerId, call, std::nullopt}),
            BuildShort({CodeFor(why, video), ownId, callerId, call, std::nullopt})};
}

TBytes BuildUnknownSender(uint8_t ownId, uint8_t senderId) {
    return {mcUnknownSender, ownId, senderId};
}

}  // namespace callframes
