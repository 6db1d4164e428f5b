// Arbitrary bytes as the Jabber transport's key file: the store opens with it or refuses it,
// and with a key it seals and unseals a password.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "localserver/jabber_store.h"

namespace {

std::string Folder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char tmpl[] = "/tmp/fuzz-jabber-key-XXXXXX";
    if (const char* d = mkdtemp(tmpl)) {
        Folder = d;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (Folder.empty()) {
        return 0;
    }
    const std::string key = Folder + "/jabber.key";
    std::remove(key.c_str());
    if (FILE* f = std::fopen(key.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    TJabberStore store;
    if (store.OpenFile(":memory:", key)) {
        TJabberAccount a;
        a.Password = "heslo";
        if (store.Save(1, a)) {
            store.Load(1);
        }
    }
    return 0;
}
