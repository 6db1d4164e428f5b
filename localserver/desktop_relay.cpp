/*
 * Passes shared-desktop frames between two users and tracks each exchange as a small state machine
 * in Entries. HandleFrame checks sender and target, then lets the frame's code and the entry's
 * state decide whether it may pass. A frame that passes goes to the target byte for byte; anything
 * else gives an empty list. Lock guards Entries, and Find and Erase rely on the caller holding it.
 */
#include "localserver/desktop_relay.h"

#include <algorithm>

#include "localserver/signin.h"
#include "session/wire/message_codes.h"

using namespace desktopframes;

bool TDesktopRelay::Handles(uint8_t code) { return IsDesktopCode(code); }

bool TDesktopRelay::Online(uint8_t id) const {
    return id != 0 && Users.AccountOf(id).has_value();
}

// The match ignores direction: an entry with sharer 3 and viewer 5 is found for (5, 3) too, so
// callers must check the role themselves. The pointer goes stale once Entries grows or shrinks.
TDesktopRelay::TEntry* TDesktopRelay::Find(uint8_t a, uint8_t b, TDesktopId id) {
    for (TEntry& e : Entries)
        if (e.Id == id && ((e.Sharer == a && e.Viewer == b) || (e.Sharer == b && e.Viewer == a)))
            return &e;
    return nullptr;
}

// e must point into Entries, since its index comes from pointer subtraction. Erasing in place
// keeps the oldest-first order that eviction needs.
void TDesktopRelay::Erase(const TEntry* e) { Entries.erase(Entries.begin() + (e - Entries.data())); }

TOutgoingList TDesktopRelay::HandleFrame(std::span<const uint8_t> payload, uint8_t senderId) {
    if (payload.size() < NoticeSize || !Handles(payload[0]) || senderId == 0 ||
        payload[1] != senderId)
        return {};
    const uint8_t target = payload[2];
    if (target == senderId || !Online(target))
        return {};
    const TDesktopId id{payload[3], payload[4]};
    bool pass = false;
    std::lock_guard<std::mutex> lock(Lock);
    switch (payload[0]) {
        case mcDesktopOffer:
            if (ParseNotice(payload)) {
                // A repeated offer replaces the pair's entry with this id, whatever its state or
                // direction, so Find never has two candidates.
                if (TEntry* old = Find(senderId, target, id))
                    Erase(old);
                size_t held = size_t(std::count_if(Entries.begin(), Entries.end(),
                                                   [&](const TEntry& e) { return e.Sharer == senderId; }));
                // Makes room before the push: a sharer holding 4 entries loses its oldest, leaving
                // 3, and the new offer brings it back to 4. The state of the evicted entry does
                // not matter.
                for (auto it = Entries.begin(); held >= MaxPerSharer && it != Entries.end();) {
                    if (it->Sharer == senderId) {
                        it = Entries.erase(it);
                        --held;
                    } else {
                        ++it;
                    }
                }
                Entries.push_back({senderId, target, id, TEntry::TState::Offered});
                pass = true;
            }
            break;
        case mcDesktopAccept:
            if (TEntry* e = Find(senderId, target, id);
                e && e->Viewer == senderId && e->State == TEntry::TState::Offered &&
                ParseAccept(payload)) {
                e->State = TEntry::TState::Accepted;
                pass = true;
            }
            break;
        case mcDesktopEndpoints:
            if (TEntry* e = Find(senderId, target, id);
                e && e->Sharer == senderId && e->State == TEntry::TState::Accepted &&
                ParseEndpoints(payload)) {
                e->State = TEntry::TState::Running;
                pass = true;
            }
            break;
        case mcDesktopRefused:
        case mcDesktopEnded: {
            // Either party may close the entry in any state, but the frame's form is checked
            // first, so a malformed notice leaves the entry in place.
            const bool wellFormed =
                payload[0] == mcDesktopRefused ? ParseRefused(payload).has_value()
                                               : ParseNotice(payload).has_value();
            if (TEntry* e = Find(senderId, target, id); e && wellFormed) {
                Erase(e);
                pass = true;
            }
            break;
        }
        default:
            break;
    }
    if (!pass)
        return {};
    return {{target, std::vector<uint8_t>(payload.begin(), payload.end())}};
}

void TDesktopRelay::EndSession(uint8_t id) {
    std::lock_guard<std::mutex> lock(Lock);
    // An entry left behind would match a later user who was given the same session id.
    std::erase_if(Entries, [id](const TEntry& e) { return e.Sharer == id || e.Viewer == id; });
}

size_t TDesktopRelay::Size() const {
    std::lock_guard<std::mutex> lock(Lock);
    return Entries.size();
}

// Gives a copy made under the lock. Different pairs may use the same id, so several can come back,
// including ones merely offered.
std::vector<std::pair<uint8_t, uint8_t>> TDesktopRelay::PartiesOf(TDesktopId id) const {
    std::lock_guard<std::mutex> lock(Lock);
    std::vector<std::pair<uint8_t, uint8_t>> out;
    for (const TEntry& e : Entries)
        if (e.Id == id)
            out.emplace_back(e.Sharer, e.Viewer);
    return out;
}
