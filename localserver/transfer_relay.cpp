#include "localserver/transfer_relay.h"

#include "localserver/signin.h"
#include "session/wire/message_codes.h"

bool TTransferRelay::Handles(uint8_t code) {
    return code == mcFileOffer || code == mcFileAccept || code == mcTransferEndpoints ||
           code == mcFileRefuse || code == mcFileNotAllowed || code == mcTransferCancel;
}

TOutgoingList TTransferRelay::HandleFrame(std::span<const uint8_t> payload,
                                          uint8_t senderId) const {
    if (payload.size() < 5 || !Handles(payload[0]) || senderId == 0 || payload[1] != senderId)
        return {};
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
    return {{receiver, std::vector<uint8_t>(payload.begin(), payload.end())}};
}
