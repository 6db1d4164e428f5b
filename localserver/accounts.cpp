/*
 * Keeps the accounts in an SQLite table, with passwords as salted PBKDF2 hashes of their MD5 hex
 * text. A store must be opened before use; until then lookups find nothing and writes fail. Lock
 * guards the database handle, while PrivacyLock guards a cache of privacy flags that is filled on
 * first use and refreshed by UpdateProfile. Where both are held, Lock is taken first. Key
 * derivation runs outside the locks because it is slow by design.
 */
#include "localserver/accounts.h"

#include <gcrypt.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "crypto/gcrypt_init.h"
#include "crypto/random.h"
#include "localserver/login_rules.h"
#include "localserver/sqlite_db.h"

namespace {

constexpr size_t SaltSize = 16;
constexpr size_t HashSize = 32;
constexpr int MaxIterations = 10'000'000;  // a stored count beyond this is taken as corrupt

// IF NOT EXISTS lets the script run on a database that already has the table. Create fills only
// the login and password columns, so every other column needs its default. The UNIQUE login_key is
// what prevents two accounts with the same key.
const char* const Schema = R"sql(
CREATE TABLE IF NOT EXISTS accounts (
    id INTEGER PRIMARY KEY,
    login BLOB NOT NULL,
    login_key TEXT NOT NULL UNIQUE,
    pw_salt BLOB NOT NULL,
    pw_hash BLOB NOT NULL,
    pw_iterations INTEGER NOT NULL,
    first_name TEXT NOT NULL DEFAULT '',
    surname TEXT NOT NULL DEFAULT '',
    address TEXT NOT NULL DEFAULT '',
    email TEXT NOT NULL DEFAULT '',
    email_visible INTEGER NOT NULL DEFAULT 1,
    avatar_digest BLOB NOT NULL DEFAULT x'00000000000000000000000000000000',
    privacy_flags INTEGER NOT NULL DEFAULT 0,
    created INTEGER NOT NULL DEFAULT (strftime('%s','now'))
);
PRAGMA user_version = 1;
)sql";

// AccountOfRow reads these columns by position, so their order must stay the same here, there and
// in JoinColumns.
const char* const SelectColumns =
    "SELECT id, login, first_name, surname, address, email, email_visible, avatar_digest, "
    "privacy_flags FROM accounts ";

// The derivation takes the 32 hex characters as text, not the 16 bytes they stand for. Upper and
// lower case would therefore give different hashes, which is why callers pass the output of
// NormalizedMd5Hex. An empty result means that the derivation failed.
std::string Derive(std::string_view hex, std::string_view salt, int iterations) {
    EnsureGcrypt();
    std::string out(HashSize, '\0');
    if (gcry_kdf_derive(hex.data(), hex.size(), GCRY_KDF_PBKDF2, GCRY_MD_SHA256, salt.data(),
                        salt.size(), static_cast<unsigned long>(iterations), out.size(),
                        out.data()) != 0) {
        return {};
    }
    return out;
}

bool SameBytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    // Differences are collected over the whole length with no early exit, so the time taken does
    // not show where two hashes first differ.
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

// A fresh salt each time gives equal passwords different hashes. The count is kept in the record,
// so older records can still be checked after the store's own count changes. The caller must test
// for an empty Hash.
TPasswordRecord NewRecord(std::string_view hex, int iterations) {
    TPasswordRecord r;
    r.Salt.resize(SaltSize);
    RandomBytes(r.Salt.data(), r.Salt.size());
    r.Iterations = iterations;
    r.Hash = Derive(hex, r.Salt, iterations);
    return r;
}

void Fail(std::string* error, const std::string& text) {
    if (error) {
        *error = text;
    }
}

}  // namespace

std::optional<std::string> NormalizedMd5Hex(std::string_view md5Hex) {
    if (md5Hex.size() != 32) {
        return std::nullopt;
    }
    std::string out(md5Hex);
    for (char& c : out) {
        if (c >= 'A' && c <= 'F') {
            // Shifts the letter to lower case: 'C' is 67, and 67 - 65 + 97 gives 99, which is 'c'.
            c = char(c - 'A' + 'a');
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return std::nullopt;
        }
    }
    return out;
}

// The count is held within 1 to MaxIterations, so 0 becomes 1 and 20,000,000 becomes 10,000,000.
// PasswordRecordOf accepts the same range, so a record written here can be read back.
TAccountStore::TAccountStore(int iterations)
    : Iterations(iterations < 1 ? 1 : (iterations > MaxIterations ? MaxIterations : iterations)) {}

TAccountStore::~TAccountStore() {
    // SQLite ignores a null handle, so a store that was never opened can be destroyed too.
    sqlite3_close(Db);
}

bool TAccountStore::Open(const std::string& dataDir, std::string* error) {
    std::error_code ec;
    // A folder that already exists is not an error here.
    std::filesystem::create_directories(dataDir, ec);
    if (ec) {
        Fail(error, "cannot create the data folder " + dataDir + ": " + ec.message());
        return false;
    }
    return OpenFile((std::filesystem::path(dataDir) / FileName).string(), error);
}

bool TAccountStore::OpenFile(const std::string& path, std::string* error) {
    std::lock_guard<std::mutex> guard(Lock);
    // A second opening is refused and leaves the first database in use; replacing Db would lose
    // the open handle.
    if (Db) {
        Fail(error, "the account store is already open");
        return false;
    }
    Db = OpenDatabase(path, Schema, "the account table", error);
    if (!Db)
        return false;
    if (path != ":memory:") {
        // Salted hashes and personal data: readable by the owner only.
        std::error_code ec;
        std::filesystem::permissions(
            path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
            std::filesystem::perm_options::replace, ec);
    }
    return true;
}

bool TAccountStore::IsOpen() const {
    std::lock_guard<std::mutex> guard(Lock);
    return Db != nullptr;
}

TAccountStore::TCreateResult TAccountStore::Create(std::string_view login, std::string_view md5Hex,
                                                   int64_t* id) {
    if (CheckLogin(login) != TLoginVerdict::Ok) {
        return TCreateResult::BadLogin;
    }
    const auto hex = NormalizedMd5Hex(md5Hex);
    if (!hex) {
        return TCreateResult::BadPassword;
    }
    // Derived before the lock is taken, so that other calls need not wait for the slow hashing.
    const TPasswordRecord rec = NewRecord(*hex, Iterations);
    if (rec.Hash.empty()) {
        return TCreateResult::Failed;
    }
    std::lock_guard<std::mutex> guard(Lock);
    if (!Db) {
        return TCreateResult::Failed;
    }
    TStatement st(Db,
                  "INSERT INTO accounts (login, login_key, pw_salt, pw_hash, pw_iterations) "
                  "VALUES (?, ?, ?, ?, ?)");
    if (!st.Ok()) {
        return TCreateResult::Failed;
    }
    st.Blob(1, login);
    st.Text(2, LoginKey(login));
    st.Blob(3, rec.Salt);
    st.Blob(4, rec.Hash);
    st.Int(5, rec.Iterations);
    const int rc = st.Step();
    // The insert itself finds out whether the login is taken. With no separate lookup beforehand,
    // two simultaneous calls for one login cannot both succeed.
    if (rc == SQLITE_CONSTRAINT) {
        return TCreateResult::Exists;
    }
    if (rc != SQLITE_DONE) {
        return TCreateResult::Failed;
    }
    // Read while the lock is still held, since another insert on this connection would change the
    // value.
    if (id) {
        *id = sqlite3_last_insert_rowid(Db);
    }
    return TCreateResult::Created;
}

// The condition must have exactly one placeholder. A filled key is bound to it as text; an empty
// key means that the id is bound instead.
std::optional<TAccount> TAccountStore::FindWhere(const char* where, const std::string& key,
                                                 int64_t id) const {
    std::lock_guard<std::mutex> guard(Lock);
    if (!Db) {
        return std::nullopt;
    }
    TStatement st(Db, (std::string(SelectColumns) + where).c_str());
    if (!st.Ok()) {
        return std::nullopt;
    }
    if (key.empty()) {
        st.Int(1, id);
    } else {
        st.Text(1, key);
    }
    if (!st.Row()) {
        return std::nullopt;
    }
    return AccountOfRow(st, 0);
}

const char* const TAccountStore::JoinColumns =
    "a.id, a.login, a.first_name, a.surname, a.address, a.email, a.email_visible, "
    "a.avatar_digest, a.privacy_flags";

TAccount TAccountStore::AccountOfRow(const TStatement& st, int first) {
    TAccount a;
    a.Id = st.ColInt(first + 0);
    a.Login = st.ColBytes(first + 1);
    a.FirstName = st.ColBytes(first + 2);
    a.Surname = st.ColBytes(first + 3);
    a.Address = st.ColBytes(first + 4);
    a.Email = st.ColBytes(first + 5);
    a.EmailVisible = st.ColInt(first + 6) != 0;
    const std::string digest = st.ColBytes(first + 7);
    // A stored digest of another length is not copied, which leaves the field at its initial value
    // and the array within its bounds.
    if (digest.size() == a.AvatarDigest.size()) {
        std::copy(digest.begin(), digest.end(), a.AvatarDigest.begin());
    }
    // Only the low seven bits count, so a stored 255 reads as 127. UpdateProfile applies the same
    // mask when writing.
    a.PrivacyFlags = uint8_t(st.ColInt(first + 8) & 0x7F);
    return a;
}

std::optional<TAccount> TAccountStore::FindByLogin(std::string_view login) const {
    const std::string key = LoginKey(login);
    // An empty key would make FindWhere bind the id 0 in place of a login.
    if (key.empty()) {
        return std::nullopt;
    }
    return FindWhere("WHERE login_key = ?", key, 0);
}

std::optional<TAccount> TAccountStore::FindById(int64_t id) const {
    return FindWhere("WHERE id = ?", std::string(), id);
}

std::optional<uint8_t> TAccountStore::PrivacyFlagsOf(int64_t id) const {
    {
        // The shared lock ends with this block, before FindById takes Lock. Holding it longer
        // would reverse the order used by UpdateProfile, and the two could wait for each other
        // forever.
        std::shared_lock<std::shared_mutex> read(PrivacyLock);
        const auto it = Privacy.find(id);
        if (it != Privacy.end()) {
            return it->second;
        }
    }
    const auto a = FindById(id);
    if (!a) {
        return std::nullopt;
    }
    std::unique_lock<std::shared_mutex> write(PrivacyLock);
    // A profile written meanwhile has put its own value in already.
    return Privacy.emplace(id, a->PrivacyFlags).first->second;
}

std::optional<TPasswordRecord> TAccountStore::PasswordRecordOf(int64_t id) const {
    std::lock_guard<std::mutex> guard(Lock);
    if (!Db) {
        return std::nullopt;
    }
    TStatement st(Db, "SELECT pw_salt, pw_hash, pw_iterations FROM accounts WHERE id = ?");
    if (!st.Ok()) {
        return std::nullopt;
    }
    st.Int(1, id);
    if (!st.Row()) {
        return std::nullopt;
    }
    TPasswordRecord r;
    r.Salt = st.ColBytes(0);
    r.Hash = st.ColBytes(1);
    const int64_t n = st.ColInt(2);
    // A count outside the range becomes 0, which VerifyPassword refuses, so a damaged row cannot
    // start an endless derivation.
    r.Iterations = (n >= 1 && n <= MaxIterations) ? int(n) : 0;
    return r;
}

bool TAccountStore::VerifyPassword(int64_t id, std::string_view md5Hex) const {
    const auto hex = NormalizedMd5Hex(md5Hex);
    const auto rec = PasswordRecordOf(id);
    if (!hex || !rec || rec->Iterations == 0 || rec->Hash.size() != HashSize) {
        return false;
    }
    // Uses the salt and count stored with the account, not the store's current count.
    const std::string derived = Derive(*hex, rec->Salt, rec->Iterations);
    return !derived.empty() && SameBytes(derived, rec->Hash);
}

bool TAccountStore::SetPassword(int64_t id, std::string_view md5Hex) {
    const auto hex = NormalizedMd5Hex(md5Hex);
    if (!hex) {
        return false;
    }
    const TPasswordRecord rec = NewRecord(*hex, Iterations);
    if (rec.Hash.empty()) {
        return false;
    }
    std::lock_guard<std::mutex> guard(Lock);
    if (!Db) {
        return false;
    }
    TStatement st(Db,
                  "UPDATE accounts SET pw_salt = ?, pw_hash = ?, pw_iterations = ? WHERE id = ?");
    if (!st.Ok()) {
        return false;
    }
    st.Blob(1, rec.Salt);
    st.Blob(2, rec.Hash);
    st.Int(3, rec.Iterations);
    st.Int(4, id);
    // An UPDATE for an unknown id succeeds in SQLite but changes no row, so the row count is
    // needed to report it as false.
    return st.Done() && sqlite3_changes(Db) == 1;
}

// Writes all the profile columns at once, so the caller should start from an account that was just
// read and change only what it means to. Login and password are not touched.
bool TAccountStore::UpdateProfile(const TAccount& a) {
    std::lock_guard<std::mutex> guard(Lock);
    if (!Db) {
        return false;
    }
    TStatement st(Db,
                  "UPDATE accounts SET first_name = ?, surname = ?, address = ?, email = ?, "
                  "email_visible = ?, avatar_digest = ?, privacy_flags = ? WHERE id = ?");
    if (!st.Ok()) {
        return false;
    }
    st.Blob(1, a.FirstName);
    st.Blob(2, a.Surname);
    st.Blob(3, a.Address);
    st.Blob(4, a.Email);
    st.Int(5, a.EmailVisible ? 1 : 0);
    st.Blob(6, std::string_view(reinterpret_cast<const char*>(a.AvatarDigest.data()),
                                a.AvatarDigest.size()));
    st.Int(7, a.PrivacyFlags & 0x7F);
    st.Int(8, a.Id);
    const bool done = st.Done() && sqlite3_changes(Db) == 1;
    // Taken while Lock is still held, so the cache receives values in the same order as the
    // database. After a failed write the entry is dropped, and PrivacyFlagsOf reads the row again.
    std::unique_lock<std::shared_mutex> write(PrivacyLock);
    if (done) {
        Privacy[a.Id] = uint8_t(a.PrivacyFlags & 0x7F);
    } else {
        Privacy.erase(a.Id);
    }
    return done;
}

// A result of 0 can mean an empty table, a closed store or a failed query.
int64_t TAccountStore::Count() const {
    std::lock_guard<std::mutex> guard(Lock);
    if (!Db) {
        return 0;
    }
    TStatement st(Db, "SELECT COUNT(*) FROM accounts");
    if (!st.Ok() || !st.Row()) {
        return 0;
    }
    return st.ColInt(0);
}
