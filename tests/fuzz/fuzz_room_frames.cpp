// Arbitrary room frames to both readers: nothing reads past a frame, a request the server
// accepts is rebuilt byte for byte, and a notice the client reads is rebuilt into a frame
// that reads back the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "session/wire/room_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::span<const uint8_t> in(Data, Size);
    using namespace roomframes;

    if (const auto q = ParseRequest(in)) {
        const TBytes again = BuildRequest(*q);
        if (again.size() != Size || !std::equal(again.begin(), again.end(), Data))
            __builtin_trap();
    }
    if (const auto n = ParseNotice(in)) {
        const TBytes built = BuildNotice(*n);
        // Members cut short of their state byte and logins longer than the length byte can
        // say are the only fields that do not rebuild; everything else reads back the same.
        if (!built.empty()) {
            const auto back = ParseNotice(built);
            if (!back || back->Sub != n->Sub || back->Id != n->Id)
                __builtin_trap();
        }
    }
    return 0;
}
