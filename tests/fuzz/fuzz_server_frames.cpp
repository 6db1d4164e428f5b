// Arbitrary frames of the encrypted phase through the local server's parsers: sign-in and
// registration (with and without the server terms), and the contact, presence, search and
// authorization, chat relay and avatar modules as a signed-in user. The first input byte picks
// the sender and the code; the rest is the frame after its code and sender byte.
#include <QCoreApplication>

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "crypto/md5.h"
#include "localserver/accounts.h"
#include "localserver/server_modules.h"
#include "localserver/signin.h"

namespace {

struct TWorld {
    std::string Dir;
    TAccountStore Accounts{1};
    TSignedInUsers Users;
    std::unique_ptr<TServerModules> Modules;
    TSignInConfig Plain, WithTerms;
    std::vector<int64_t> Ids;
    std::vector<uint8_t> Sessions;
};

TWorld* World = nullptr;

// Codes a client sends in the encrypted phase (the modules' and the sign-in's).
std::vector<uint8_t> ClientCodes() {
    std::vector<uint8_t> codes;
    for (int c = 0; c < 256; ++c) {
        if (TServerModules::Handles(uint8_t(c)) || TSignInSession::Handles(uint8_t(c))) {
            codes.push_back(uint8_t(c));
        }
    }
    return codes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static int argc = 1;
    static char name[] = "fuzz_server_frames";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
    World = new TWorld();
    char tmpl[] = "/tmp/vantok-fuzz-server-XXXXXX";
    World->Dir = mkdtemp(tmpl);
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(World->Dir, ec);
    });
    World->Accounts.Open(World->Dir);
    World->Modules = std::make_unique<TServerModules>(World->Accounts, World->Users);
    World->Modules->Open(World->Dir);
    // Frames go nowhere; a hand-over is reported as written every other time.
    World->Modules->SetDeliver([](uint8_t, std::vector<uint8_t>, std::function<void(bool)> done) {
        static bool flip = false;
        if (done) {
            done(flip = !flip);
        }
    });
    World->WithTerms.TermsOn = true;
    World->WithTerms.CodeSource = [] { return std::string("ABCD"); };
    for (const char* login : {"alice", "bobek", "cyril"}) {
        int64_t id = 0;
        World->Accounts.Create(login, Md5Hex(std::string("pw") + login), &id);
        World->Ids.push_back(id);
        uint8_t sid = 0;
        World->Users.Allocate(id, MaxSessionId, sid);
        World->Sessions.push_back(sid);
        World->Modules->SignedIn(id, sid, 0x3F);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> codes = ClientCodes();
    if (size == 0) {
        return 0;
    }
    const size_t who = data[0] % World->Ids.size();
    const uint8_t code = codes[(data[0] / World->Ids.size()) % codes.size()];
    std::vector<uint8_t> frame{code};
    // Byte 1 is mostly the sender's own id, as real clients send it.
    if (size > 1 && (data[1] & 0x80) == 0) {
        frame.push_back(World->Sessions[who]);
        frame.insert(frame.end(), data + 2, data + size);
    } else {
        frame.insert(frame.end(), data + 1, data + size);
    }
    if (TSignInSession::Handles(code)) {
        // A fresh connection for each sign-in attempt; a registration may go on to the terms.
        TSignInSession s(World->Accounts, World->Users, (data[0] & 1) ? World->WithTerms
                                                                      : World->Plain);
        TSignInReply r = s.HandleFrame(frame);
        if (!r.ProtocolFault && !r.Final) {
            s.HandleFrame(frame);
        }
        return 0;
    }
    World->Modules->HandleFrame(frame, World->Sessions[who], World->Ids[who]);
    return 0;
}
