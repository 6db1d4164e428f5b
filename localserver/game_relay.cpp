#include "localserver/game_relay.h"

#include <algorithm>

#include "localserver/signin.h"
#include "session/wire/message_codes.h"

namespace {

constexpr size_t GomokuHeader = 7;  // [46][sender][sub][game id 4]
constexpr size_t GameHeader = 8;    // [FE][sender][receiver][sub][game id 4]

}  // namespace

bool TGameRelay::Handles(uint8_t code) {
    return code == mcGomoku || code == mcGame || code == mcUnknownSender;
}

bool TGameRelay::Online(uint8_t id) const {
    return id != 0 && Users.AccountOf(id).has_value();
}

TOutgoingList TGameRelay::HandleFrame(std::span<const uint8_t> payload, uint8_t senderId) const {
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

TOutgoingList TGameRelay::OnGame(std::span<const uint8_t> payload, uint8_t senderId) const {
    if (payload.size() < GameHeader || payload.size() > MaxGameFrame) {
        return {};
    }
    const uint8_t receiver = payload[2];
    if (receiver == senderId || !Online(receiver)) {
        return {};
    }
    return {{receiver, std::vector<uint8_t>(payload.begin(), payload.end())}};
}

TOutgoingList TGameRelay::OnGomoku(std::span<const uint8_t> payload, uint8_t senderId) const {
    if (payload.size() < GomokuHeader + 2) {
        return {};
    }
    const size_t count = payload.back();
    if (count == 0 || count > MaxRecipients || payload.size() < GomokuHeader + count + 1) {
        return {};
    }
    const size_t dataEnd = payload.size() - 1 - count;
    const auto recipients = payload.subspan(dataEnd, count);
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
    for (uint8_t r : recipients) {
        if (Online(r)) {
            out.push_back({r, copy});
        }
    }
    return out;
}
