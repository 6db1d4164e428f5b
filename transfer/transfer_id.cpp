/*
 * Draws random two-byte ids until one passes the checks, with a limit on the tries so that a full
 * table cannot loop forever.
 */
#include "transfer/transfer_id.h"

#include "crypto/random.h"

std::optional<TTransferId> DrawTransferId(const TIdInUse& inUse,
                                          std::optional<TTransferId> callId) {
    for (int attempt = 0; attempt < 100000; ++attempt) {
        uint8_t b[2];
        RandomBytes(b, 2);
        if (b[0] == 255 || b[1] == 255)
            continue;
        const TTransferId id{b[0], b[1]};
        // A call id of 7/9 rules out 7/x and x/9 alike.
        if (callId && (id.Hi == callId->Hi || id.Lo == callId->Lo))
            continue;
        if (inUse && inUse(id))
            continue;
        return id;
    }
    return std::nullopt;
}
