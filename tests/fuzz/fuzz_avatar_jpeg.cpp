// Arbitrary bytes as a contact's avatar (mcContactAvatar): parsed, decoded as JPEG into the
// contact list, and checked the way the local server checks an avatar it is given. Seeded with
// real JPEG files (tests/fuzz/seeds/fuzz_avatar_jpeg).
#include <QGuiApplication>

#include <cstdint>
#include <string_view>
#include <vector>

#include "localserver/avatars.h"
#include "session/wire/message_codes.h"
#include "ui/main/avatar_handlers.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_avatar_jpeg";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // [B5]["pepa" FF][the input as the picture]
    std::vector<uint8_t> payload{mcContactAvatar, 'p', 'e', 'p', 'a', 0xFF};
    payload.insert(payload.end(), data, data + size);
    TContactAvatarMessage m;
    if (!ParseContactAvatar(payload, m)) {
        return 0;
    }
    std::vector<Tklient> list(3);
    list[1].Login = "pepa";
    list[2].Login = "PEPA";
    ApplyContactAvatar(list, 2, m, QString());  // no cache folder: nothing is written
    LooksLikeJpeg(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
