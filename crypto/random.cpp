/*
 * Draws numbers and byte strings from libgcrypt's strong generator, making sure the library is
 * initialised first.
 */
#include "crypto/random.h"

#include <gcrypt.h>

#include "crypto/gcrypt_init.h"

int32_t Random(int32_t range) {
    if (range <= 0) {
        return 0;
    }
    EnsureGcrypt();
    // Reject the top partial bucket so that every value is equally likely.
    const uint64_t span = uint64_t(1) << 32;
    // For range 10 the limit is 4294967290, and the 6 values from there up are drawn again.
    const uint64_t limit = span - span % uint64_t(range);
    for (;;) {
        uint32_t v;
        gcry_randomize(&v, sizeof v, GCRY_STRONG_RANDOM);
        if (v < limit) {
            return int32_t(v % uint32_t(range));
        }
    }
}

void RandomBytes(void* out, size_t len) {
    if (len == 0) {
        return;
    }
    EnsureGcrypt();
    gcry_randomize(out, len, GCRY_STRONG_RANDOM);
}
