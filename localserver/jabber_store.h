// The imported Jabber accounts of the server's users: one per Vantok account, with its Jabber
// id, password and SSL choice, in the account database. The password is the server's to keep
// and never leaves this store except towards the XMPP server.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

struct TJabberAccount {
    std::string Jid;       // 8-bit text as the client sent it
    std::string Password;  // 8-bit text
    bool UseSsl = true;
};

class TJabberStore {
public:
    TJabberStore() = default;
    ~TJabberStore();
    TJabberStore(const TJabberStore&) = delete;
    TJabberStore& operator=(const TJabberStore&) = delete;

    bool Open(const std::string& dataDir, std::string* error = nullptr);
    bool OpenFile(const std::string& path, std::string* error = nullptr);
    bool IsOpen() const;

    bool Save(int64_t account, const TJabberAccount& jabber);
    std::optional<TJabberAccount> Load(int64_t account) const;
    bool Remove(int64_t account);

private:
    mutable std::mutex Lock;
    sqlite3* Db = nullptr;
};
