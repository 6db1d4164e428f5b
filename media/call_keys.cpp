/*
 * Draws an unused id pair and then fills key and IV, so random bytes are spent only once a pair is
 * found.
 */
#include "media/call_keys.h"

#include "crypto/random.h"

std::optional<TCallSecrets> MakeCallSecrets(const std::function<bool(uint8_t, uint8_t)>& taken) {
    TCallSecrets s;
    bool found = false;
    // Random pairs first; a full walk from a random start guarantees an end.
    for (int i = 0; i < 64 && !found; ++i) {
        s.Id1 = uint8_t(Random(255));
        s.Id2 = uint8_t(Random(255));
        found = !taken || !taken(s.Id1, s.Id2);
    }
    const int start = Random(255 * 255);
    // Visits all 65025 pairs once; v = 1000 gives ids 3 and 235. An empty taken never gets here
    // unfound.
    for (int k = 0; k < 255 * 255 && !found; ++k) {
        const int v = (start + k) % (255 * 255);
        s.Id1 = uint8_t(v / 255);
        s.Id2 = uint8_t(v % 255);
        found = !taken(s.Id1, s.Id2);
    }
    if (!found)
        return std::nullopt;
    RandomBytes(s.Key.data(), s.Key.size());
    RandomBytes(s.IV.data(), s.IV.size());
    return s;
}
