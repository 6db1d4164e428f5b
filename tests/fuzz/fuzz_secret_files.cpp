// Arbitrary bytes as the saved-password secret file and as a saved, protected text (the
// settings' LogPass and room passwords), and as the local server's RSA key file.
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

#include "localserver/rsa_key.h"
#include "settings/saved_password.h"

namespace {

// The first input byte modulo 3 picks the reader and the rest is its content: 0 writes a secret
// file and loads it, 1 gives a text straight to the decoding functions, 2 writes a key file and
// decrypts with the key if it loads. The bytes 07 41 42, for instance, become the text "AB" in
// case 1. LLVMFuzzerInitialize must run before the first input, because Put builds its paths from
// Folder.
QTemporaryDir* Folder = nullptr;

QString Put(const char* name, const uint8_t* data, size_t size) {
    const QString path = Folder->filePath(QString::fromLatin1(name));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so they
    // must outlast this function.
    static int argc = 1;
    static char name[] = "fuzz_secret_files";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
    Folder = new QTemporaryDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const uint8_t* body = data + 1;
    const size_t len = size - 1;
    switch (data[0] % 3) {
        case 0: {
            // The secret file: read, or replaced by a fresh one when unusable.
            const QString path = Put("Vantok.key", body, len);
            QByteArray secret;
            if (LoadOrCreateUserSecret(path, secret)) {
                DeriveSavedPasswordKey(secret, {});
            }
            QFile::remove(path);
            break;
        }
        case 1: {
            const QString text =
                QString::fromLatin1(reinterpret_cast<const char*>(body), qsizetype(len));
            TPasswordKey key{};
            // The key is fixed so that an input gives the same result on every run.
            key.fill(3);
            DecryptLogPass(text, key);
            UnprotectTextWithKey(text, key);
            UnprotectText(text, TOlderForm::Base64);
            IsProtectedText(text);
            ParseLegacyKey(text);
            break;
        }
        default: {
            const QString path = Put("server.key", body, len);
            std::string error;
            if (auto key = LoadRsaKey(path.toStdString(), &error)) {
                // This small block only exercises decryption with whatever key was loaded; its
                // result is dropped.
                const uint8_t block[2] = {1, 2};
                RsaDecryptBlock(*key, block, sizeof block);
            }
            break;
        }
    }
    return 0;
}
