/*
 * Routes game frames to the users they name and remembers in Links which pairs of session ids may
 * reach each other without asking the contact check again. HandleFrame verifies the sender, then
 * OnGame or OnGomoku tests each recipient with Online and then Reaches, which may add a link.
 * Links has no lock here, so calls that use it must not overlap.
 */
#include "localserver/game_relay.h"

#include <algorithm>

#include "localserver/signin.h"
#include "session/wire/message_codes.h"

namespace {

constexpr size_t GomokuHeader = 7;  // [46][sender][sub][game id 4]
constexpr size_t GameHeader = 8;    // [FE][sender][receiver][sub][game id 4]
constexpr uint8_t GomokuStart = 14;  // [46][sender][0E][game id 4][player ids]

}  // namespace

bool TGameRelay::Handles(uint8_t code) {
    return code == mcGomoku || code == mcGame || code == mcUnknownSender;
}

bool TGameRelay::Online(uint8_t id) const {
    return id != 0 && Users.AccountOf(id).has_value();
}

void TGameRelay::Link(uint8_t a, uint8_t b) {
    // Ordering the ids makes (7, 3) and (3, 7) the same key. The result refers to a and b
    // themselves, which live until the function returns.
    const auto key = std::minmax(a, b);
    if (Links.count(key)) {
        return;
    }
    const auto linksOf = [this](uint8_t id) {
        return std::count_if(Links.begin(), Links.end(),
                             [id](const auto& l) { return l.first == id || l.second == id; });
    };
    // Both sides need room. If either is full the pair is not stored; Reaches still lets the
    // current frame through, but the next one is checked afresh.
    if (size_t(linksOf(a)) < MaxLinksPerSession && size_t(linksOf(b)) < MaxLinksPerSession) {
        Links.insert(key);
    }
}

bool TGameRelay::Reaches(uint8_t a, uint8_t b) {
    // Without a check everyone is reachable and no link is recorded here. An existing link is
    // enough even if the contact lists have changed since.
    if (!Contacts || Links.count(std::minmax(a, b))) {
        return true;
    }
    const auto accountA = Users.AccountOf(a);
    const auto accountB = Users.AccountOf(b);
    if (!accountA || !accountB || !Contacts(*accountA, *accountB)) {
        return false;
    }
    Link(a, b);
    return true;
}

void TGameRelay::EndSession(uint8_t sessionId) {
    for (auto it = Links.begin(); it != Links.end();) {
        // erase returns the next element, so the iterator advances exactly once either way.
        it = it->first == sessionId || it->second == sessionId ? Links.erase(it) : std::next(it);
    }
}

TOutgoingList TGameRelay::HandleFrame(std::span<const uint8_t> payload, uint8_t senderId) {
    if (payload.size() < 2 || !Handles(payload[0]) || senderId == 0 || payload[1] != senderId) {
        return {};
    }
    switch (payload[0]) {
        case mcGame:
            return OnGame(payload, senderId);
        case mcGomoku:
            return OnGomoku(payload, senderId);
        default:
            return {};  // mcUnknownSender: nothing to pass on
    }
}

TOutgoingList TGameRelay::OnGame(std::span<const uint8_t> payload, uint8_t senderId) {
    if (payload.size() < GameHeader || payload.size() > MaxGameFrame) {
        return {};
    }
    const uint8_t receiver = payload[2];
    // Reaches comes last because it can record a link; a frame to oneself or to an absent user
    // leaves none.
    if (receiver == senderId || !Online(receiver) || !Reaches(senderId, receiver)) {
        return {};
    }
    return {{receiver, std::vector<uint8_t>(payload.begin(), payload.end())}};
}

TOutgoingList TGameRelay::OnGomoku(std::span<const uint8_t> payload, uint8_t senderId) {
    if (payload.size() < GomokuHeader + 2) {
        return {};
    }
    const size_t count = payload.back();
    // The last test keeps the header outside the recipient list, so the subtraction below cannot
    // wrap.
    if (count == 0 || count > MaxRecipients || payload.size() < GomokuHeader + count + 1) {
        return {};
    }
    // For 12 bytes ending in count 2, dataEnd is 9: bytes 9 and 10 are the recipients, and each
    // copy holds bytes 0 to 8.
    const size_t dataEnd = payload.size() - 1 - count;
    const auto recipients = payload.subspan(dataEnd, count);
    // One zero, repeated or own id rejects the whole frame, before anything is queued or linked.
    for (size_t i = 0; i < count; ++i) {
        const uint8_t r = recipients[i];
        if (r == 0 || r == senderId ||
            std::find(recipients.begin(), recipients.begin() + long(i), r) !=
                recipients.begin() + long(i)) {
            return {};  // a list the client never writes
        }
    }
    const std::vector<uint8_t> copy(payload.begin(), payload.begin() + long(dataEnd));
    TOutgoingList out;
    std::vector<uint8_t> reached;
    for (uint8_t r : recipients) {
        if (Online(r) && Reaches(senderId, r)) {
            out.push_back({r, copy});
            reached.push_back(r);
        }
    }
    if (payload[2] == GomokuStart) {
        // The players named in the start (in turn order) play together: their moves and
        // leaves go to each other whether or not they know each other.
        std::vector<uint8_t> players;
        // Only ids this frame actually went to count as players. With sender 1, recipients 2 and 3
        // and players 1, 2, 3, the pair (2, 3) is linked; the sender's own pairs were left to
        // Reaches.
        for (size_t i = GomokuHeader; i < dataEnd; ++i) {
            if (std::find(reached.begin(), reached.end(), payload[i]) != reached.end()) {
                players.push_back(payload[i]);
            }
        }
        for (size_t i = 0; i < players.size(); ++i) {
            for (size_t j = i + 1; j < players.size(); ++j) {
                if (players[i] != players[j]) {
                    Link(players[i], players[j]);
                }
            }
        }
    }
    return out;
}
