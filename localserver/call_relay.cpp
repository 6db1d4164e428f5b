/*
 * Passes call signalling frames unchanged between two signed-in sessions and keeps the table that
 * decides which frames may pass. HandleFrame checks the common head and picks a handler: an
 * invitation adds an entry, while answers and short frames must find a fitting one before they are
 * forwarded. Refusing with a reason takes two frames, the refusal that marks the entry and the
 * reason that removes it; a hang-up removes it at once. The table locks inside each public method,
 * so a Find followed by SetState or Erase is two separate steps.
 */
#include "localserver/call_relay.h"

#include <algorithm>

#include "localserver/signin.h"
#include "session/wire/message_codes.h"

using namespace callframes;

namespace {

constexpr size_t npos = size_t(-1);

TOutgoingList Forward(uint8_t target, std::span<const uint8_t> payload) {
    return {{target, std::vector<uint8_t>(payload.begin(), payload.end())}};
}

}  // namespace

// ---- table ----

size_t TCallTable::IndexOf(uint8_t a, uint8_t b, TCallId call) const {
    // The caller must hold Lock, which is not recursive and is not taken here. The pair matches in
    // either order, so a call from 3 to 7 is also found from 7's side.
    for (size_t i = 0; i < Entries.size(); ++i) {
        const TCallEntry& e = Entries[i];
        if (e.Call == call &&
            ((e.Caller == a && e.Callee == b) || (e.Caller == b && e.Callee == a)))
            return i;
    }
    return npos;
}

void TCallTable::Add(const TCallEntry& entry) {
    std::lock_guard<std::mutex> lock(Lock);
    // Removing the old entry first keeps one entry per pair and call id, whichever side invited,
    // and keeps a repeated invitation from pushing out an unrelated call.
    if (size_t i = IndexOf(entry.Caller, entry.Callee, entry.Call); i != npos)
        Entries.erase(Entries.begin() + long(i));
    size_t held = size_t(std::count_if(Entries.begin(), Entries.end(), [&](const TCallEntry& e) {
        return e.Caller == entry.Caller;
    }));
    // Entries are oldest first, so the scan drops the caller's oldest. With 16 held, one goes,
    // held becomes 15 and the push brings it back to 16; entries of other callers are stepped
    // over.
    for (auto it = Entries.begin(); held >= MaxPerCaller && it != Entries.end();) {
        if (it->Caller == entry.Caller) {
            it = Entries.erase(it);
            --held;
        } else {
            ++it;
        }
    }
    Entries.push_back(entry);
}

std::optional<TCallEntry> TCallTable::Find(uint8_t a, uint8_t b, TCallId call) const {
    std::lock_guard<std::mutex> lock(Lock);
    const size_t i = IndexOf(a, b, call);
    if (i == npos)
        return std::nullopt;
    return Entries[i];
}

bool TCallTable::SetState(uint8_t a, uint8_t b, TCallId call, TCallEntry::TState state) {
    std::lock_guard<std::mutex> lock(Lock);
    const size_t i = IndexOf(a, b, call);
    if (i == npos)
        return false;
    Entries[i].State = state;
    return true;
}

bool TCallTable::Erase(uint8_t a, uint8_t b, TCallId call) {
    std::lock_guard<std::mutex> lock(Lock);
    const size_t i = IndexOf(a, b, call);
    if (i == npos)
        return false;
    Entries.erase(Entries.begin() + long(i));
    return true;
}

void TCallTable::EndSession(uint8_t id) {
    std::lock_guard<std::mutex> lock(Lock);
    // Without this, a later session given the same id would match the old calls.
    std::erase_if(Entries, [id](const TCallEntry& e) { return e.Caller == id || e.Callee == id; });
}

std::vector<std::pair<uint8_t, uint8_t>> TCallTable::PartiesOf(TCallId call) const {
    std::lock_guard<std::mutex> lock(Lock);
    std::vector<std::pair<uint8_t, uint8_t>> out;
    for (const TCallEntry& e : Entries)
        if (e.Call == call)
            out.emplace_back(e.Caller, e.Callee);
    return out;
}

size_t TCallTable::Size() const {
    std::lock_guard<std::mutex> lock(Lock);
    return Entries.size();
}

// ---- relay ----

bool TCallRelay::Handles(uint8_t code) { return IsCallCode(code); }

bool TCallRelay::Online(uint8_t id) const { return id != 0 && Users.AccountOf(id).has_value(); }

TOutgoingList TCallRelay::HandleFrame(std::span<const uint8_t> payload, uint8_t senderId) {
    if (payload.size() < 5 || !Handles(payload[0]) || senderId == 0 || payload[1] != senderId)
        return {};
    const uint8_t target = payload[2];
    if (target == senderId || !Online(target))
        return {};
    switch (payload[0]) {
        case mcCallInvite:
        case mcVideoInvite:
            return OnOffer(payload, senderId);
        case mcCallAnswer:
        case mcVideoAnswer:
            return OnAnswer(payload, senderId);
        case mcCallBlocked:
        case mcVideoBlocked:
            return {};  // the server's own message
        default:
            return OnShort(payload, senderId);
    }
}

TOutgoingList TCallRelay::OnOffer(std::span<const uint8_t> payload, uint8_t senderId) {
    if (payload.size() > MaxOffer)
        return {};
    const auto offer = ParseOffer(payload);
    if (!offer || !offer->HasIV)
        return {};  // the client always sends the IV and its addresses
    // State keeps its default Offered, so repeating an invitation also turns a refused call back
    // into an open one.
    TCallEntry e;
    e.Caller = senderId;
    e.Callee = offer->CalleeId;
    e.Call = offer->Call;
    e.Video = offer->Video;
    e.Key = offer->Key;
    e.IV = offer->IV;
    Calls.Add(e);
    return Forward(e.Callee, payload);
}

TOutgoingList TCallRelay::OnAnswer(std::span<const uint8_t> payload, uint8_t senderId) {
    if (payload.size() > MaxAnswer)
        return {};
    const auto answer = ParseAnswer(payload);
    if (!answer)
        return {};
    // Find matches both directions, so the Callee test below is what keeps the inviting side from
    // answering its own call: with Caller 3 and Callee 7, an answer from 3 finds the entry but is
    // dropped.
    const auto e = Calls.Find(senderId, answer->PeerId, answer->Call);
    // Only the invited side answers, once per offer, in the kind it was offered.
    if (!e || e->Callee != senderId || e->Video != answer->Video ||
        e->State == TCallEntry::TState::Refused)
        return {};
    Calls.SetState(senderId, answer->PeerId, answer->Call, TCallEntry::TState::Answered);
    return Forward(answer->PeerId, payload);
}

TOutgoingList TCallRelay::OnShort(std::span<const uint8_t> payload, uint8_t senderId) {
    const uint8_t code = payload[0];
    // Only a video refusal carries a reason byte.
    if (payload.size() != 5 && !(code == mcVideoRefused && payload.size() == 6))
        return {};
    const uint8_t peer = payload[2];
    const TCallId call{payload[3], payload[4]};
    const auto e = Calls.Find(senderId, peer, call);
    // A voice code cannot touch a video call, or the reverse, even when both ids and the call id
    // match.
    if (!e || e->Video != IsVideoCode(code))
        return {};
    switch (code) {
        case mcCallRefused:
        case mcVideoRefused:
            // The reason follows; the entry stays for it.
            Calls.SetState(senderId, peer, call, TCallEntry::TState::Refused);
            break;
        case mcCallBusy:
        case mcVideoBusy:
        case mcCallNotInContacts:
        case mcVideoNotInContacts:
            // For example, 7 sends a refusal, which sets Refused, then busy, which passes and
            // removes the entry; a second busy finds no entry and is dropped.
            if (e->State != TCallEntry::TState::Refused)
                return {};  // a reason without its refusal
            Calls.Erase(senderId, peer, call);
            break;
        default:  // hang-up
            Calls.Erase(senderId, peer, call);
            break;
    }
    return Forward(peer, payload);
}
