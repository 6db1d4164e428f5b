// Arbitrary key answers through the server's side of the key exchange: the RSA decryption of
// the block, its checks and the derivation of the session keys.
#include <cstdint>
#include <optional>
#include <string>

#include "localserver/rsa_key.h"
#include "session/wire/key_exchange.h"

namespace {

std::optional<RsaPrivateKey> Key;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Key = GenerateRsaKey(512);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!Key || size == 0 || size > 64) {
        return 0;  // the session refuses answers longer than the modulus before decrypting
    }
    const std::optional<std::string> block = RsaDecryptBlock(*Key, data, size);
    // The checks and the derivation also on the raw bytes, as if they had decrypted so.
    for (const std::string& b : {block.value_or(std::string()),
                                 std::string(reinterpret_cast<const char*>(data), size)}) {
        const auto* p = reinterpret_cast<const uint8_t*>(b.data());
        if (CheckKeyBlock(p, b.size(), 512) == TKeyBlockStatus::Ok) {
            auto keys = DeriveSessionKeys(p, b.size(), 512);
            if (keys) {
                keys->Burn();
            }
        }
    }
    return 0;
}
