// The local server's account store: one SQLite file in the data folder. Passwords arrive as
// the 32-character MD5 hex that the client sends; the store keeps only a salted PBKDF2-SHA256
// of that hex, never the hex itself. Logins are unique without regard to case.
// Thread-safe: one connection behind a lock; key derivation runs outside the lock.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;

struct TAccount {
    int64_t Id = 0;
    std::string Login;      // 8-bit text as registered
    std::string FirstName;  // UTF-8
    std::string Surname;    // UTF-8
    std::string Address;    // UTF-8
    std::string Email;      // as entered (the e-mail rule allows ASCII only)
    bool EmailVisible = true;
    std::array<uint8_t, 16> AvatarDigest{};  // all zero: no avatar
    uint8_t PrivacyFlags = 0;                // bits 0 to 6
};

// What the store keeps of a password (exposed for tests; never logged).
struct TPasswordRecord {
    std::string Salt;  // 16 bytes
    std::string Hash;  // 32 bytes
    int Iterations = 0;
};

class TAccountStore {
public:
    static constexpr int DefaultIterations = 100000;
    static constexpr const char* FileName = "accounts.sqlite";

    // iterations: PBKDF2 rounds for new password records (tests use few).
    explicit TAccountStore(int iterations = DefaultIterations);
    ~TAccountStore();
    TAccountStore(const TAccountStore&) = delete;
    TAccountStore& operator=(const TAccountStore&) = delete;

    // Opens (creating when missing) dataDir/accounts.sqlite; the folder is created too.
    bool Open(const std::string& dataDir, std::string* error = nullptr);
    // Opens a database file by path; ":memory:" gives a private in-memory store.
    bool OpenFile(const std::string& path, std::string* error = nullptr);
    bool IsOpen() const;

    enum class TCreateResult { Created, Exists, BadLogin, BadPassword, Failed };
    // A new account with empty profile fields. The login must pass CheckLogin and md5Hex must
    // be 32 hex digits (either case; it is taken in lower case).
    TCreateResult Create(std::string_view login, std::string_view md5Hex, int64_t* id = nullptr);

    std::optional<TAccount> FindByLogin(std::string_view login) const;  // any case
    std::optional<TAccount> FindById(int64_t id) const;
    // The account's privacy flags from memory after the first look-up (the chat relay asks
    // for every message); nullopt when there is no such account.
    std::optional<uint8_t> PrivacyFlagsOf(int64_t id) const;
    // True when md5Hex is the account's password hash.
    bool VerifyPassword(int64_t id, std::string_view md5Hex) const;
    bool SetPassword(int64_t id, std::string_view md5Hex);
    // Writes every field of account except Id and Login.
    bool UpdateProfile(const TAccount& account);
    std::optional<TPasswordRecord> PasswordRecordOf(int64_t id) const;
    int64_t Count() const;

    // The account columns of a query on the table under the alias "a", and the account of a
    // row whose columns start at first (for queries that join other tables).
    static const char* const JoinColumns;
    static TAccount AccountOfRow(const class TStatement& st, int first);

private:
    std::optional<TAccount> FindWhere(const char* sql, const std::string& key, int64_t id) const;

    sqlite3* Db = nullptr;
    int Iterations;
    mutable std::mutex Lock;
    mutable std::shared_mutex PrivacyLock;
    mutable std::unordered_map<int64_t, uint8_t> Privacy;  // accounts looked up or written
};

// "0123..." of 32 hex digits in lower case, or nullopt when md5Hex is not 32 hex digits.
std::optional<std::string> NormalizedMd5Hex(std::string_view md5Hex);
