#include "localserver/jabber_store.h"

#include <filesystem>

#include "localserver/accounts.h"
#include "localserver/sqlite_db.h"

namespace {

const char* const Schema = R"sql(
CREATE TABLE IF NOT EXISTS jabber_accounts (
    account INTEGER PRIMARY KEY,
    jid BLOB NOT NULL,
    password BLOB NOT NULL,
    ssl INTEGER NOT NULL
);
)sql";

}  // namespace

TJabberStore::~TJabberStore() {
    sqlite3_close(Db);
}

bool TJabberStore::Open(const std::string& dataDir, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);
    return OpenFile((std::filesystem::path(dataDir) / TAccountStore::FileName).string(), error);
}

bool TJabberStore::OpenFile(const std::string& path, std::string* error) {
    std::lock_guard<std::mutex> guard(Lock);
    if (Db) {
        if (error)
            *error = "the Jabber store is already open";
        return false;
    }
    Db = OpenDatabase(path, Schema, "the Jabber table", error);
    return Db != nullptr;
}

bool TJabberStore::IsOpen() const {
    std::lock_guard<std::mutex> guard(Lock);
    return Db != nullptr;
}

bool TJabberStore::Save(int64_t account, const TJabberAccount& jabber) {
    std::lock_guard<std::mutex> guard(Lock);
    TStatement s(Db,
                 "INSERT OR REPLACE INTO jabber_accounts (account, jid, password, ssl) "
                 "VALUES (?1, ?2, ?3, ?4)");
    s.Int(1, account);
    s.Blob(2, jabber.Jid);
    s.Blob(3, jabber.Password);
    s.Int(4, jabber.UseSsl ? 1 : 0);
    return s.Done();
}

std::optional<TJabberAccount> TJabberStore::Load(int64_t account) const {
    std::lock_guard<std::mutex> guard(Lock);
    TStatement s(Db, "SELECT jid, password, ssl FROM jabber_accounts WHERE account = ?1");
    s.Int(1, account);
    if (!s.Row())
        return std::nullopt;
    return TJabberAccount{s.ColBytes(0), s.ColBytes(1), s.ColInt(2) != 0};
}

bool TJabberStore::Remove(int64_t account) {
    std::lock_guard<std::mutex> guard(Lock);
    TStatement s(Db, "DELETE FROM jabber_accounts WHERE account = ?1");
    s.Int(1, account);
    return s.Done();
}
