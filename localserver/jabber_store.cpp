/*
 * Keeps imported Jabber accounts in an SQLite table, one row per server account, with each
 * password sealed by Twofish in GCM mode. Opening loads or makes the 32-byte key first and opens
 * the database only after that, so an open store has its key. Saving seals the password and
 * replaces the row; loading reads the row and unseals it, and a row still kept in the clear is
 * sealed on the way. One mutex guards the database handle and the key while the store is opened,
 * read or written.
 */
#include "localserver/jabber_store.h"

#include <gcrypt.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "crypto/gcrypt_init.h"
#include "crypto/random.h"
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

// A sealed password: this prefix (FF never occurs in an accepted password), the nonce, the
// text and the tag.
const std::string SealMagic("\xFF\x01vk", 4);
// Sealing adds 4 + 12 + 16 = 32 bytes: a password of 8 bytes is stored as 40.
constexpr size_t NonceLen = 12, TagLen = 16, KeyLen = 32;

// A file of the wrong length is refused and left as it is: replacing it would make the passwords
// sealed under the old key unreadable.
bool LoadOrMakeKey(const std::string& path, std::string& key, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
        key.resize(KeyLen + 1);  // one more tells a longer file; never more is read
        in.read(key.data(), std::streamsize(key.size()));
        key.resize(size_t(in.gcount()));
        if (key.size() == KeyLen)
            return true;
        if (error)
            *error = "the Jabber key file " + path + " is not a key";
        key.clear();
        return false;
    }
    // A file that exists but cannot be opened also leads here; the exclusive mode then makes fopen
    // fail, so an existing key is not overwritten.
    std::string fresh(KeyLen, '\0');
    RandomBytes(fresh.data(), fresh.size());
    // Created exclusively and owner-only.
    FILE* f = std::fopen(path.c_str(), "wbx");
    // The mode is narrowed before the first key byte is written.
    bool ok = f && chmod(path.c_str(), 0600) == 0 &&
              std::fwrite(fresh.data(), 1, fresh.size(), f) == fresh.size();
    // Buffered bytes may reach the disk only at the close, so a full disk can show up here and not
    // at fwrite.
    if (f && std::fclose(f) != 0)
        ok = false;
    if (!ok) {
        if (error)
            *error = "cannot write the Jabber key file " + path;
        return false;
    }
    key = fresh;
    return true;
}

// Works in place on data. Sealing fills tag, unsealing compares with it; after a failed check data
// holds unproven text that the caller must drop. The gcrypt calls return 0 on success, hence the
// negations.
bool Gcm(const std::string& key, const uint8_t* nonce, bool seal, std::string& data,
         uint8_t* tag) {
    EnsureGcrypt();
    gcry_cipher_hd_t h = nullptr;
    if (gcry_cipher_open(&h, GCRY_CIPHER_TWOFISH, GCRY_CIPHER_MODE_GCM, 0))
        return false;
    bool ok = !gcry_cipher_setkey(h, key.data(), key.size()) &&
              !gcry_cipher_setiv(h, nonce, NonceLen);
    if (ok) {
        auto* p = reinterpret_cast<unsigned char*>(data.data());
        ok = seal ? !gcry_cipher_encrypt(h, p, data.size(), nullptr, 0) &&
                        !gcry_cipher_gettag(h, tag, TagLen)
                  : !gcry_cipher_decrypt(h, p, data.size(), nullptr, 0) &&
                        !gcry_cipher_checktag(h, tag, TagLen);
    }
    gcry_cipher_close(h);
    return ok;
}

}  // namespace

bool IsSealedSecret(const std::string& stored) {
    return stored.compare(0, SealMagic.size(), SealMagic) == 0;
}

// The nonce is new for each call, because GCM must not repeat one under the same key. An empty
// result means failure and nothing else, as even an empty password seals to 32 bytes.
std::string SealSecret(const std::string& key, const std::string& plain) {
    uint8_t nonce[NonceLen];
    RandomBytes(nonce, sizeof nonce);
    std::string data = plain;
    uint8_t tag[TagLen];
    if (key.size() != KeyLen || !Gcm(key, nonce, true, data, tag))
        return {};
    return SealMagic + std::string(reinterpret_cast<char*>(nonce), NonceLen) + data +
           std::string(reinterpret_cast<char*>(tag), TagLen);
}

std::optional<std::string> UnsealSecret(const std::string& key, const std::string& sealed) {
    if (key.size() != KeyLen || !IsSealedSecret(sealed) ||
        sealed.size() < SealMagic.size() + NonceLen + TagLen)
        return std::nullopt;
    const auto* nonce = reinterpret_cast<const uint8_t*>(sealed.data() + SealMagic.size());
    // The length test above keeps this subtraction from wrapping: 40 stored bytes give 40 - 4 - 12
    // - 16 = 8 bytes of text from offset 16.
    std::string data = sealed.substr(SealMagic.size() + NonceLen,
                                     sealed.size() - SealMagic.size() - NonceLen - TagLen);
    uint8_t tag[TagLen];
    std::copy(sealed.end() - TagLen, sealed.end(), tag);
    if (!Gcm(key, nonce, false, data, tag))
        return std::nullopt;
    return data;
}

TJabberStore::~TJabberStore() {
    sqlite3_close(Db);
}

bool TJabberStore::Open(const std::string& dataDir, std::string* error,
                        const std::string& keyFile) {
    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);
    const std::filesystem::path dir(dataDir);
    return OpenFile((dir / TAccountStore::FileName).string(),
                    keyFile.empty() ? (dir / KeyFileName).string() : keyFile, error);
}

bool TJabberStore::OpenFile(const std::string& path, const std::string& keyFile,
                            std::string* error) {
    std::lock_guard<std::mutex> guard(Lock);
    if (Db) {
        if (error)
            *error = "the Jabber store is already open";
        return false;
    }
    if (!LoadOrMakeKey(keyFile, Key, error))
        return false;
    Db = OpenDatabase(path, Schema, "the Jabber table", error);
    return Db != nullptr;
}

bool TJabberStore::IsOpen() const {
    std::lock_guard<std::mutex> guard(Lock);
    return Db != nullptr;
}

bool TJabberStore::Save(int64_t account, const TJabberAccount& jabber) {
    std::lock_guard<std::mutex> guard(Lock);
    return SaveLocked(account, jabber);
}

bool TJabberStore::SaveLocked(int64_t account, const TJabberAccount& jabber) {
    if (!Db)
        return false;
    const std::string sealed = SealSecret(Key, jabber.Password);
    if (sealed.empty())
        return false;
    // The account is the primary key, so a second import replaces the first.
    TStatement s(Db,
                 "INSERT OR REPLACE INTO jabber_accounts (account, jid, password, ssl) "
                 "VALUES (?1, ?2, ?3, ?4)");
    s.Int(1, account);
    s.Blob(2, jabber.Jid);
    s.Blob(3, sealed);
    s.Int(4, jabber.UseSsl ? 1 : 0);
    return s.Done();
}

std::optional<TJabberAccount> TJabberStore::Load(int64_t account) const {
    std::lock_guard<std::mutex> guard(Lock);
    TJabberAccount a;
    {
        // The inner scope destroys this statement before SaveLocked writes the same row.
        TStatement s(Db, "SELECT jid, password, ssl FROM jabber_accounts WHERE account = ?1");
        s.Int(1, account);
        if (!s.Row())
            return std::nullopt;
        a = TJabberAccount{s.ColBytes(0), s.ColBytes(1), s.ColInt(2) != 0};
    }
    if (!IsSealedSecret(a.Password)) {
        // A row of an older server, kept in the clear: sealed now.
        const_cast<TJabberStore*>(this)->SaveLocked(account, a);
        // The account is usable even if sealing the row failed; the next load then tries again.
        return a;
    }
    const auto plain = UnsealSecret(Key, a.Password);
    if (!plain)
        return std::nullopt;  // another key or a changed row: the account must be imported again
    a.Password = *plain;
    return a;
}

bool TJabberStore::Remove(int64_t account) {
    std::lock_guard<std::mutex> guard(Lock);
    TStatement s(Db, "DELETE FROM jabber_accounts WHERE account = ?1");
    s.Int(1, account);
    return s.Done();
}
