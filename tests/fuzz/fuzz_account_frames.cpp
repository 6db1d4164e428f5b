// Arbitrary bytes as an mcAccount frame of a signed-in user: parsed as the server parses it,
// and every accepted frame must build back to the same bytes.
#include <cstdint>
#include <vector>

#include <QString>

#include "session/wire/account_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> payload{mcAccount};
    payload.insert(payload.end(), data, data + size);
    TAccountRequest r;
    if (!ParseAccountRequest(payload, r)) {
        return 0;
    }
    std::vector<uint8_t> again;
    switch (r.SubCode) {
        case acAvatarRemove:
            again = BuildAvatarRemove(r.Own);
            break;
        case acPrivacy:
            again = {mcAccount, acPrivacy, r.Own, r.Privacy};
            break;
        case acAvatarUpload:
            again = BuildAvatarUpload(r.Own, r.Jpeg);
            break;
        default:
            return 0;  // texts: UTF-8 round trips are not byte-exact for invalid input
    }
    if (again != payload) {
        __builtin_trap();
    }
    return 0;
}
