/*
 * Provides the server's RSA key and decrypts with it. LoadOrCreateServerKey loads the file for the
 * wanted size, or generates and saves a key, then fills the public fields and wraps the private
 * key. Decrypt works through that wrapper. A key file that is there but cannot be used is an error
 * and is not replaced.
 */
#include "localserver/server_key.h"

#include <sys/stat.h>

#include <QDir>

#include "localserver/rsa_key.h"

struct TServerKey::Private {
    RsaPrivateKey Key;
};

std::optional<std::string> TServerKey::Decrypt(const uint8_t* data, size_t len) const {
    // A default-built TServerKey has no Key and ends here as well.
    if (!Key || !data || len == 0) {
        return std::nullopt;
    }
    return RsaDecryptBlock(Key->Key, data, len);
}

std::optional<TServerKey> LoadOrCreateServerKey(const std::string& dataDir, int bits,
                                                std::string* error) {
    auto fail = [&](const std::string& text) -> std::optional<TServerKey> {
        if (error) {
            *error = text;
        }
        return std::nullopt;
    };
    if (!QDir().mkpath(QString::fromStdString(dataDir))) {
        return fail("cannot create the data folder " + dataDir);
    }
    ::chmod(dataDir.c_str(), 0700);
    const std::string path = dataDir + "/rsa-" + std::to_string(bits) + ".key";
    std::string why;
    std::optional<RsaPrivateKey> key;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        key = LoadRsaKey(path, &why);
        if (!key) {
            return fail("key file " + path + " cannot be used: " + why);
        }
        // The size in the file name proves nothing; the loaded key itself must have it.
        if (key->Bits() != bits) {
            return fail("key file " + path + " holds a key of " + std::to_string(key->Bits()) +
                        " bits");
        }
    } else {
        key = GenerateRsaKey(bits, &why);
        if (!key) {
            return fail("cannot generate the RSA key: " + why);
        }
        if (!SaveRsaKey(*key, path, &why)) {
            return fail("cannot save the RSA key to " + path + ": " + why);
        }
    }
    TServerKey k;
    // The public fields are read before the key is moved away below.
    k.Bits = static_cast<uint16_t>(key->Bits());
    k.Modulus = key->ModulusBytes();
    k.Exponent = key->PublicExponentBytes();
    k.FilePath = path;
    // For 2048 bits the modulus must be exactly 256 bytes.
    if (k.Bits % 8 != 0 || k.Modulus.size() != k.Bits / 8u || k.Exponent.size() != 4) {
        return fail("the RSA key in " + path + " cannot be announced");
    }
    auto priv = std::make_shared<TServerKey::Private>();
    priv->Key = std::move(*key);
    k.Key = std::move(priv);
    return k;
}
