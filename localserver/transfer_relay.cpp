/*
 * Checks a file-transfer frame and returns it unchanged, addressed to the session named in byte 2.
 * HandleFrame does all the checking before Track notes the frame in Entries, where an offer is
 * added, marked as accepted and removed on refusal or cancel. PartiesOf reports accepted entries
 * only, and EndSession clears those of a session. Each access to Entries takes Lock.
 */
#include "localserver/transfer_relay.h"

#include <algorithm>

#include "localserver/signin.h"
#include "session/wire/message_codes.h"

bool TTransferRelay::Handles(uint8_t code) {
    return code == mcFileOffer || code == mcFileAccept || code == mcTransferEndpoints ||
           code == mcFileRefuse || code == mcFileNotAllowed || code == mcTransferCancel;
}

// Reads bytes 0 to 4 without a length check, so HandleFrame must have passed the payload first.
void TTransferRelay::Track(std::span<const uint8_t> payload, uint8_t senderId) {
    const uint8_t peer = payload[2];
    const uint16_t id = uint16_t(payload[3] << 8 | payload[4]);
    std::lock_guard<std::mutex> lock(Lock);
    // Id, sender and receiver together identify an entry, since different pairs may use the same
    // id. Call it with Lock held.
    auto between = [&](uint8_t sender, uint8_t receiver) {
        return std::find_if(Entries.begin(), Entries.end(), [&](const TEntry& e) {
            return e.Id == id && e.Sender == sender && e.Receiver == receiver;
        });
    };
    switch (payload[0]) {
        case mcFileOffer: {
            // A repeated offer starts over: the old entry goes with its acceptance, and the new
            // one counts as the newest.
            if (auto old = between(senderId, peer); old != Entries.end())
                Entries.erase(old);
            size_t held = size_t(std::count_if(Entries.begin(), Entries.end(),
                                               [&](const TEntry& e) { return e.Sender == senderId; }));
            // Makes room before adding: a sender holding 64 loses its oldest entry and is back at
            // 64 after the push. Entries of other senders are passed over.
            for (auto it = Entries.begin(); held >= MaxPerSender && it != Entries.end();) {
                if (it->Sender == senderId) {
                    it = Entries.erase(it);
                    --held;
                } else {
                    ++it;
                }
            }
            Entries.push_back({senderId, peer, id, false});
            break;
        }
        case mcFileAccept:  // the receiver answers the sender's offer
            if (auto e = between(peer, senderId); e != Entries.end())
                e->Accepted = true;
            break;
        case mcFileRefuse:
        case mcTransferCancel:
            // Either side may end a transfer. When both offered each other the same id, the peer's
            // offer is the one removed.
            if (auto e = between(peer, senderId); e != Entries.end())
                Entries.erase(e);
            else if (auto f = between(senderId, peer); f != Entries.end())
                Entries.erase(f);
            break;
        default:
            break;
    }
}

void TTransferRelay::EndSession(uint8_t id) {
    std::lock_guard<std::mutex> lock(Lock);
    std::erase_if(Entries, [&](const TEntry& e) { return e.Sender == id || e.Receiver == id; });
}

std::vector<std::pair<uint8_t, uint8_t>> TTransferRelay::PartiesOf(uint16_t transferId) const {
    std::lock_guard<std::mutex> lock(Lock);
    std::vector<std::pair<uint8_t, uint8_t>> out;
    for (const TEntry& e : Entries)
        if (e.Id == transferId && e.Accepted)
            out.emplace_back(e.Sender, e.Receiver);
    return out;
}

TOutgoingList TTransferRelay::HandleFrame(std::span<const uint8_t> payload, uint8_t senderId) {
    if (payload.size() < 5 || !Handles(payload[0]) || senderId == 0 || payload[1] != senderId)
        return {};
    // Refusal, not-allowed and cancel are exactly 5 bytes. The cases below allow 58 to 1082 for an
    // offer, 13 to 273 for an acceptance and 8 to 265 for endpoints.
    size_t least = 5, most = 5;
    switch (payload[0]) {
        case mcFileOffer:
            least = 58;
            most = 58 + MaxFileName;
            break;
        case mcFileAccept:  // offset, then optionally the list, 0, port and window byte
            least = 13;
            most = 13 + MaxAddressBytes + 4;
            break;
        case mcTransferEndpoints:
            least = 8;
            most = 5 + MaxAddressBytes + 4;
            break;
        default:
            break;
    }
    if (payload.size() < least || payload.size() > most)
        return {};
    const uint8_t receiver = payload[2];
    if (receiver == 0 || receiver == senderId || !Users.AccountOf(receiver).has_value())
        return {};
    // Comes after every check, so a rejected frame leaves no trace in Entries.
    Track(payload, senderId);
    return {{receiver, std::vector<uint8_t>(payload.begin(), payload.end())}};
}
