// The imported Jabber accounts of the server's users: one per Vantok account, with its Jabber
// id, password and SSL choice, in the account database. The password is the server's to keep
// and never leaves this store except towards the XMPP server. At rest it is sealed (Twofish
// in GCM mode) under the server's own key, kept in a file of its own ("jabber.key" in the
// data folder unless the server's options name another), so that the database alone does not
// give the passwords away; the server still has them to sign the accounts in.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

// The sealing of one password under a 32-byte key; Unseal gives nothing for a text that was
// not sealed under that key or was changed.
std::string SealSecret(const std::string& key, const std::string& plain);
std::optional<std::string> UnsealSecret(const std::string& key, const std::string& sealed);
bool IsSealedSecret(const std::string& stored);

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

    // keyFile empty: "jabber.key" in dataDir (made, owner-only, at the first open).
    bool Open(const std::string& dataDir, std::string* error = nullptr,
              const std::string& keyFile = {});
    bool OpenFile(const std::string& path, const std::string& keyFile,
                  std::string* error = nullptr);
    bool IsOpen() const;

    bool Save(int64_t account, const TJabberAccount& jabber);
    std::optional<TJabberAccount> Load(int64_t account) const;
    bool Remove(int64_t account);

    static constexpr const char* KeyFileName = "jabber.key";

private:
    bool SaveLocked(int64_t account, const TJabberAccount& jabber);
    mutable std::mutex Lock;
    sqlite3* Db = nullptr;
    std::string Key;  // 32 bytes
};
