/*
 * Sets up libgcrypt once per process; if the version check throws, the flag stays unset and the
 * next call tries again.
 */
#include "crypto/gcrypt_init.h"

#include <gcrypt.h>

#include <mutex>
#include <stdexcept>

void EnsureGcrypt() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!gcry_check_version(GCRYPT_VERSION)) {
            throw std::runtime_error("libgcrypt version mismatch");
        }
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
}
