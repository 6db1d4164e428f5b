// The server's RSA key as the key exchange uses it: loaded from the data folder or generated
// there at first start (file mode 0600), with the offer bytes prepared once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct TServerKey {
    uint16_t Bits = 0;     // announced size = bit length of the modulus
    std::string Modulus;   // Bits / 8 big-endian bytes
    std::string Exponent;  // 4 big-endian bytes
    std::string FilePath;  // where it is kept

    // Inverts the client's RSA framing; nullopt for anything that does not decrypt.
    std::optional<std::string> Decrypt(const uint8_t* data, size_t len) const;

    struct Private;
    std::shared_ptr<const Private> Key;
};

// dataDir/"rsa-<bits>.key": loaded when it is there and valid, else generated and saved.
std::optional<TServerKey> LoadOrCreateServerKey(const std::string& dataDir, int bits,
                                                std::string* error);
