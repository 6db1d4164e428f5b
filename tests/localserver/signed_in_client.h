// An in-process local server on a loopback address of its own with a fresh data folder, and
// raw clients that sign in to it over the wire.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "crypto/md5.h"
#include "localserver/accounts.h"
#include "localserver/contacts.h"
#include "localserver/local_server.h"
#include "raw_client.h"

namespace signed_in {

using TBytes = std::vector<uint8_t>;

// A fresh folder, removed with the object.
struct TDataDir {
    std::string Path;
    TDataDir() {
        char tmpl[] = "/tmp/vantok-avatars-XXXXXX";
        const char* d = mkdtemp(tmpl);
        Path = d ? d : "";
    }
    ~TDataDir() {
        std::error_code ec;
        std::filesystem::remove_all(Path, ec);
    }
};

inline LocalServerOptions Options(const std::string& host, const std::string& dataDir) {
    LocalServerOptions o;
    o.ListenAddress = host;
    o.Port = 0;
    o.DataDir = dataDir;
    o.KeyBits = 1024;
    o.HashRounds = 1;
    o.PingIntervalMs = 0;
    if (!std::getenv("VANTOK_TEST_LOG")) {
        o.Log = [](const std::string&) {};
    }
    return o;
}

// Accounts (password "pw" + login) and mutual, authorized entries, written before the server
// opens the same database.
inline void MakeAccounts(const std::string& dataDir, const std::vector<std::string>& logins,
                         const std::vector<std::pair<int, int>>& friends) {
    TAccountStore accounts(1);
    ASSERT_TRUE(accounts.Open(dataDir));
    TContactStore contacts;
    ASSERT_TRUE(contacts.Open(dataDir));
    std::vector<int64_t> ids;
    for (const std::string& login : logins) {
        int64_t id = 0;
        ASSERT_EQ(accounts.Create(login, Md5Hex("pw" + login), &id),
                  TAccountStore::TCreateResult::Created);
        ids.push_back(id);
    }
    for (const auto& [a, b] : friends) {
        contacts.Add(ids[a], ids[b], true);
        contacts.Add(ids[b], ids[a], true);
    }
}

// mcLogin as the client builds it.
inline TBytes LoginPayload(const std::string& login) {
    TBytes p{mcLogin, 0x00, 0x02, 0x3F, 0x01, 0, 15, 1, 2, 3, 1, 144};
    p.insert(p.end(), login.begin(), login.end());
    p.push_back(0xFF);
    const std::string hex = Md5Hex("pw" + login);
    p.insert(p.end(), hex.begin(), hex.end());
    return p;
}

struct TClient {
    TRawClient Raw;
    uint8_t Id = 0;  // session id of the sign-in
    std::vector<TBytes> Seen;

    // Connects, exchanges keys and signs in; Id is the accepted session id.
    bool SignIn(const std::string& host, uint16_t port, const std::string& login) {
        TBytes p;
        if (!Raw.Connect(host, port) || !Raw.Handshake(p) || !Raw.Send(LoginPayload(login)) ||
            !Raw.Read(p) || p.size() < 2 || p[0] != mcLoginAccepted) {
            return false;
        }
        Id = p[1];
        return true;
    }
    // Reads frames (keeping them in Seen) until one satisfies match; false on time-out.
    bool ReadUntil(const std::function<bool(const TBytes&)>& match, TBytes* found = nullptr,
                   int timeoutMs = WaitMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            TBytes p;
            if (!Raw.Read(p, timeoutMs)) {
                return false;
            }
            Seen.push_back(p);
            if (match(p)) {
                if (found) {
                    *found = p;
                }
                return true;
            }
        }
        return false;
    }
    bool ReadCode(uint8_t code, TBytes* found = nullptr, int timeoutMs = WaitMs) {
        return ReadUntil([code](const TBytes& p) { return !p.empty() && p[0] == code; }, found,
                         timeoutMs);
    }
};

inline std::unique_ptr<LocalServer> Start(LocalServerOptions o) {
    auto s = std::make_unique<LocalServer>(std::move(o));
    std::string err;
    EXPECT_TRUE(s->Start(&err)) << err;
    return s;
}

}  // namespace signed_in
