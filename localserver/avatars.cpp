/*
 * Keeps one JPEG per account, answers requests for it and tells other signed-in users when it
 * changes. Open puts the pictures in a table of the accounts' own SQLite file, through a separate
 * connection with its own lock. A request frame is checked, resolved to an account and answered
 * with a payload addressed to the sender's session. Setting a picture stores the bytes first, then
 * the digest in the account row, and last adds a notice for the other signed-in holders.
 */
#include "localserver/avatars.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "app/utils/wire_text.h"
#include "crypto/md5.h"
#include "localserver/accounts.h"
#include "localserver/presence.h"
#include "localserver/server_modules.h"
#include "localserver/sqlite_db.h"
#include "session/wire/frame_reader.h"
#include "session/wire/message_codes.h"

namespace {

// IF NOT EXISTS lets this text run on every open. The primary key holds an account to one picture
// and makes the REPLACE in Set work.
const char* const Schema = R"sql(
CREATE TABLE IF NOT EXISTS avatars (
    account INTEGER PRIMARY KEY,
    jpeg BLOB NOT NULL
);
)sql";

constexpr uint8_t niNatClassWire = 1;
constexpr uint8_t niPublicAddressWire = 2;

void PutField(std::vector<uint8_t>& out, const std::string& text) {
    for (char c : FieldSafe(text)) {
        out.push_back(static_cast<uint8_t>(c));
    }
    out.push_back(0xFF);
}

std::array<uint8_t, 16> DigestOf(std::string_view bytes) {
    const std::vector<uint8_t> md5 = Md5Bytes(bytes);
    std::array<uint8_t, 16> digest{};
    std::copy(md5.begin(), md5.begin() + std::min(md5.size(), digest.size()), digest.begin());
    return digest;
}

// [code][own] with byte 1 checked.
bool ReadHead(TFrameReader& r, uint8_t senderId) {
    uint8_t code = 0, own = 0;
    // The && order fixes the reading order: code first, then own. On success the reader stands at
    // byte 2, where the fields of the request begin. Session id 0 is refused even when the frame
    // matches it.
    return r.U8(code) && r.U8(own) && own == senderId && senderId != 0;
}

}  // namespace

// ---- TAvatarStore ----

TAvatarStore::~TAvatarStore() {
    sqlite3_close(Db);
}

bool TAvatarStore::Open(const std::string& dataDir, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);
    if (ec) {
        if (error) {
            *error = "cannot create the data folder " + dataDir + ": " + ec.message();
        }
        return false;
    }
    return OpenFile((std::filesystem::path(dataDir) / TAccountStore::FileName).string(), error);
}

bool TAvatarStore::OpenFile(const std::string& path, std::string* error) {
    std::lock_guard<std::mutex> guard(Lock);
    // A second open is refused, because overwriting Db would lose the handle that the destructor
    // has to close.
    if (Db) {
        if (error) {
            *error = "the avatar table is already open";
        }
        return false;
    }
    Db = OpenDatabase(path, Schema, "the avatar table", error);
    return Db != nullptr;
}

bool TAvatarStore::IsOpen() const {
    std::lock_guard<std::mutex> guard(Lock);
    return Db != nullptr;
}

std::optional<std::string> TAvatarStore::Of(int64_t account) const {
    std::lock_guard<std::mutex> guard(Lock);
    // guard is declared before st, so st is destroyed while the lock is still held. Set and Remove
    // keep the same order.
    TStatement st(Db, "SELECT jpeg FROM avatars WHERE account = ?");
    if (!st.Ok()) {
        return std::nullopt;
    }
    st.Int(1, account);
    if (!st.Row()) {
        return std::nullopt;
    }
    std::string jpeg = st.ColBytes(0);
    // A row with an empty blob counts as no avatar, the same as no row.
    if (jpeg.empty()) {
        return std::nullopt;
    }
    return jpeg;
}

bool TAvatarStore::Set(int64_t account, std::string_view jpeg) {
    std::lock_guard<std::mutex> guard(Lock);
    TStatement st(Db, "INSERT OR REPLACE INTO avatars (account, jpeg) VALUES (?, ?)");
    if (!st.Ok()) {
        return false;
    }
    st.Int(1, account);
    st.Blob(2, jpeg);
    return st.Done();
}

bool TAvatarStore::Remove(int64_t account) {
    std::lock_guard<std::mutex> guard(Lock);
    TStatement st(Db, "DELETE FROM avatars WHERE account = ?");
    if (!st.Ok()) {
        return false;
    }
    st.Int(1, account);
    return st.Done();
}

// ---- payloads ----

bool LooksLikeJpeg(std::string_view bytes) {
    return bytes.size() >= 3 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xD8 &&
           uint8_t(bytes[2]) == 0xFF;
}

std::vector<uint8_t> BuildContactAvatar(const std::string& login8bit, std::string_view jpeg) {
    std::vector<uint8_t> out{mcContactAvatar};
    PutField(out, login8bit);
    // The picture has no length or terminator and runs to the end of the frame. JPEG data holds FF
    // bytes too, so a reader has to split at the first FF only.
    out.insert(out.end(), jpeg.begin(), jpeg.end());
    return out;
}

std::vector<uint8_t> BuildOwnAvatar(std::string_view jpeg) {
    std::vector<uint8_t> out{mcOwnAvatar};
    out.insert(out.end(), jpeg.begin(), jpeg.end());
    return out;
}

std::vector<uint8_t> BuildAvatarDigestInfo(const std::string& login8bit,
                                           const std::array<uint8_t, 16>& digest) {
    std::vector<uint8_t> out{mcContactInfo, ciAvatarDigest};
    PutField(out, login8bit);
    out.insert(out.end(), digest.begin(), digest.end());
    return out;
}

std::vector<std::vector<uint8_t>> BuildNatInfo(uint8_t natClass, const std::string& publicAddress) {
    std::vector<uint8_t> address{mcNatInfo, niPublicAddressWire};
    PutField(address, publicAddress);
    return {address, {mcNatInfo, niNatClassWire, natClass}};
}

std::string AddressOfPeer(const std::string& peer) {
    const size_t colon = peer.rfind(':');
    return colon == std::string::npos ? peer : peer.substr(0, colon);
}

// ---- TAvatarService ----

TAvatarService::TAvatarService(TAccountStore& accounts, TAvatarStore& avatars,
                               const TContactStore& contacts, const TPresenceBoard& presence)
    : Accounts(accounts), Avatars(avatars), Contacts(contacts), Presence(presence) {}

bool TAvatarService::Handles(uint8_t code) {
    return code == mcAvatarRequest || code == mcOwnAvatarRequest;
}

TOutgoingList TAvatarService::HandleFrame(std::span<const uint8_t> payload, uint8_t senderId,
                                          int64_t senderAccount) {
    TOutgoingList out;
    TFrameReader r(payload);
    if (payload.empty() || !ReadHead(r, senderId)) {
        return out;
    }
    if (payload[0] == mcOwnAvatarRequest) {
        // At the end here means a frame of exactly two bytes; a longer one gets no reply. An
        // account without a picture still gets an answer, the code alone.
        if (r.AtEnd()) {
            out.push_back({senderId, BuildOwnAvatar(Avatars.Of(senderAccount).value_or(""))});
        }
        return out;
    }
    std::string login;
    if (payload[0] != mcAvatarRequest || !r.TerminatedField(login) || !r.AtEnd() || login.empty()) {
        return out;
    }
    const auto account = Accounts.FindByLogin(login);
    if (!account || !Contacts.Find(senderAccount, account->Id)) {
        return out;  // only the avatars of the sender's own contacts
    }
    // The login in the answer is the registered one, which may differ in case from the one asked
    // for.
    out.push_back(
        {senderId, BuildContactAvatar(account->Login, Avatars.Of(account->Id).value_or(""))});
    return out;
}

TAvatarService::TSetResult TAvatarService::SetAvatar(std::string_view login8bit,
                                                     std::string_view jpeg, TOutgoingList& out) {
    auto account = Accounts.FindByLogin(login8bit);
    if (!account) {
        return TSetResult::NoAccount;
    }
    if (!LooksLikeJpeg(jpeg)) {
        return TSetResult::NotJpeg;
    }
    if (jpeg.size() > MaxAvatarBytes) {
        return TSetResult::TooLarge;
    }
    // Only the digest changes in the record just read. UpdateProfile writes the other profile
    // fields as well, so passing a fresh TAccount with just the digest set would blank the names,
    // address and e-mail.
    account->AvatarDigest = DigestOf(jpeg);
    // Because of the ||, the digest is written only once the bytes are stored. Nothing has been
    // added to out yet, so a failure announces nothing.
    if (!Avatars.Set(account->Id, jpeg) || !Accounts.UpdateProfile(*account)) {
        return TSetResult::Failed;
    }
    const std::vector<uint8_t> info = BuildAvatarDigestInfo(account->Login, account->AvatarDigest);
    for (int64_t holder : Contacts.HoldersOf(account->Id)) {
        const auto seen = Presence.Of(holder);
        // Holders who are not signed in are passed over, and so is the account itself. The notice
        // is addressed by session id, not by account id.
        if (seen && holder != account->Id) {
            out.push_back({seen->SessionId, info});
        }
    }
    return TSetResult::Set;
}

// ---- operator command ----

bool RunAvatarCommand(TServerModules& modules, const std::string& loginUtf8,
                      const std::string& path, std::string& reply) {
    if (loginUtf8.empty() || path.empty()) {
        reply = "usage: avatar <login> <jpeg-file>";
        return false;
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || !std::filesystem::is_regular_file(path, ec)) {
        reply = "cannot read " + path;
        return false;
    }
    if (size > MaxAvatarBytes) {
        reply = "the picture has " + std::to_string(size) + " bytes, at most " +
                std::to_string(MaxAvatarBytes) + " fit a frame";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    const std::string jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened sets failbit without eofbit and stops here; otherwise it would
    // go on as an empty picture and could be reported as not a JPEG.
    if (!in.good() && !in.eof()) {
        reply = "cannot read " + path;
        return false;
    }
    // The login is typed in UTF-8 but stored as 8-bit text, so it is converted for the look-up;
    // the replies keep the typed form.
    switch (modules.SetAvatar(ToCp1250(QString::fromUtf8(loginUtf8)), jpeg)) {
        case TAvatarService::TSetResult::Set:
            reply = "avatar of " + loginUtf8 + " set (" + std::to_string(jpeg.size()) + " bytes)";
            return true;
        case TAvatarService::TSetResult::NoAccount:
            reply = "no account " + loginUtf8;
            return false;
        case TAvatarService::TSetResult::NotJpeg:
            reply = path + " is not a JPEG file";
            return false;
        // Still possible after the size check above, since the file can grow before it is read.
        case TAvatarService::TSetResult::TooLarge:
            reply = "the picture is too large for a frame";
            return false;
        case TAvatarService::TSetResult::Failed:
            break;
    }
    reply = "cannot store the avatar of " + loginUtf8;
    return false;
}
