#include "localserver/chat_relay.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "localserver/accounts.h"
#include "localserver/signin.h"
#include "localserver/sqlite_db.h"
#include "session/wire/frame_reader.h"
#include "session/wire/message_codes.h"

namespace {

const char* const Schema = R"sql(
CREATE TABLE IF NOT EXISTS offline_messages (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    recipient INTEGER NOT NULL,
    sender INTEGER NOT NULL,
    sent_ms INTEGER NOT NULL,
    text BLOB NOT NULL
);
CREATE INDEX IF NOT EXISTS offline_by_recipient ON offline_messages (recipient);
)sql";

constexpr size_t MsgIdSize = 4;
constexpr double UnixEpochDays = 25569.0;  // 1 Jan 1970 counted from 30 Dec 1899
constexpr double MsPerDay = 86400000.0;

int64_t SystemNowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void Fail(std::string* error, const std::string& text) {
    if (error) {
        *error = text;
    }
}

bool Exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// [AC][00][8-byte time][login FF][text]
size_t StoredMessageSize(const std::string& login, const std::string& text) {
    return 10 + FieldSafe(login).size() + 1 + text.size();
}

}  // namespace

// ---- TOfflineStore ----

TOfflineStore::~TOfflineStore() {
    sqlite3_close(Db);
}

bool TOfflineStore::Open(const std::string& dataDir, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);
    return OpenFile((std::filesystem::path(dataDir) / TAccountStore::FileName).string(), error);
}

bool TOfflineStore::OpenFile(const std::string& path, std::string* error) {
    std::lock_guard<std::mutex> guard(Lock);
    if (Db) {
        Fail(error, "the offline-message store is already open");
        return false;
    }
    Db = OpenDatabase(path, Schema, "the offline-message table", error);
    return Db != nullptr;
}

bool TOfflineStore::IsOpen() const {
    std::lock_guard<std::mutex> guard(Lock);
    return Db != nullptr;
}

bool TOfflineStore::Store(int64_t recipient, int64_t sender, int64_t sentMs,
                          const std::string& text) {
    std::lock_guard<std::mutex> guard(Lock);
    TStatement st(Db,
                  "INSERT INTO offline_messages (recipient, sender, sent_ms, text) "
                  "VALUES (?, ?, ?, ?)");
    st.Int(1, recipient);
    st.Int(2, sender);
    st.Int(3, sentMs);
    st.Blob(4, text);
    return st.Done();
}

std::vector<TStoredMessage> TOfflineStore::Take(int64_t recipient) {
    std::lock_guard<std::mutex> guard(Lock);
    std::vector<TStoredMessage> out;
    if (!Db || !Exec(Db, "BEGIN IMMEDIATE")) {
        return out;
    }
    bool ok = false;
    {
        TStatement st(Db,
                      "SELECT id, sender, sent_ms, text FROM offline_messages "
                      "WHERE recipient = ? ORDER BY id");
        st.Int(1, recipient);
        int rc;
        while ((rc = st.Step()) == SQLITE_ROW) {
            TStoredMessage m;
            m.Id = st.ColInt(0);
            m.Sender = st.ColInt(1);
            m.SentMs = st.ColInt(2);
            m.Text = st.ColBytes(3);
            out.push_back(std::move(m));
        }
        ok = rc == SQLITE_DONE;
    }
    if (ok) {
        TStatement st(Db, "DELETE FROM offline_messages WHERE recipient = ?");
        st.Int(1, recipient);
        ok = st.Done();
    }
    if (!ok || !Exec(Db, "COMMIT")) {
        Exec(Db, "ROLLBACK");
        return {};  // nothing handed over: the messages stay for the next sign-in
    }
    return out;
}

int64_t TOfflineStore::CountFor(int64_t recipient) const {
    std::lock_guard<std::mutex> guard(Lock);
    TStatement st(Db, "SELECT COUNT(*) FROM offline_messages WHERE recipient = ?");
    st.Int(1, recipient);
    return st.Row() ? st.ColInt(0) : 0;
}

// ---- payloads ----

std::vector<uint8_t> BuildStoredMessage(const std::string& senderLogin8bit, int64_t sentMs,
                                        const std::string& textUtf8) {
    std::vector<uint8_t> out{mcStoredMessage, 0x00};
    const double days = UnixEpochDays + double(sentMs) / MsPerDay;
    uint64_t bits = 0;
    std::memcpy(&bits, &days, sizeof bits);
    for (int i = 0; i < 8; ++i) {
        out.push_back(uint8_t(bits >> (8 * i)));
    }
    const std::string login = FieldSafe(senderLogin8bit);
    out.insert(out.end(), login.begin(), login.end());
    out.push_back(0xFF);
    out.insert(out.end(), textUtf8.begin(), textUtf8.end());
    return out;
}

// ---- TChatRelay ----

TChatRelay::TChatRelay(const TAccountStore& accounts, const TSignedInUsers& users,
                       TOfflineStore& store, std::function<int64_t()> now)
    : Accounts(accounts), Users(users), Store(store), Now(std::move(now)) {
    if (!Now) {
        Now = SystemNowMs;
    }
}

bool TChatRelay::Handles(uint8_t code) {
    return code == mcChatSend || code == mcChatAck || code == mcOfflineMessage ||
           code == mcTyping || code == mcChime;
}

bool TChatRelay::SignedInAs(uint8_t sessionId, int64_t account) const {
    const auto a = Users.AccountOf(sessionId);
    return sessionId != 0 && a && *a == account;
}

TOutgoingList TChatRelay::HandleFrame(std::span<const uint8_t> payload, uint8_t senderId,
                                      int64_t senderAccount) {
    // Byte 1 is the sender's own id in every frame relayed here.
    if (payload.size() < 2 || !Handles(payload[0]) || payload[1] != senderId ||
        !SignedInAs(senderId, senderAccount)) {
        return {};
    }
    switch (payload[0]) {
        case mcChatSend:
            return OnChatSend(payload, senderId, senderAccount);
        case mcChatAck:
            return OnChatAck(payload, senderId);
        case mcOfflineMessage:
            return OnOffline(payload, senderId, senderAccount);
        default:
            return OnTypingOrChime(payload, senderId);
    }
}

TOutgoingList TChatRelay::OnChatSend(std::span<const uint8_t> payload, uint8_t senderId,
                                     int64_t senderAccount) {
    // [07][own][target][text][id 4]
    if (payload.size() < 3 + MsgIdSize) {
        return {};
    }
    const uint8_t target = payload[2];
    if (target == 0 || target == senderId || !Users.AccountOf(target)) {
        return {};  // nobody to deliver to: no acknowledgement, the sender keeps it pending
    }
    const auto text = payload.subspan(3, payload.size() - 3 - MsgIdSize);
    TPending p;
    p.Used = true;
    p.Sender = senderId;
    p.SenderAccount = senderAccount;
    std::memcpy(p.MsgId.data(), payload.data() + payload.size() - MsgIdSize, MsgIdSize);
    uint8_t seq = 0;
    {
        std::lock_guard<std::mutex> guard(Lock);
        seq = NextSequence[target]++;
        Pending[size_t(target) * 256 + seq] =
            p;  // a 256th unanswered delivery overwrites the oldest
    }
    std::vector<uint8_t> out{mcChatMessage, senderId, seq};
    out.insert(out.end(), text.begin(), text.end());
    return {{target, std::move(out)}};
}

TOutgoingList TChatRelay::OnChatAck(std::span<const uint8_t> payload, uint8_t senderId) {
    // [06][own][sequence]
    if (payload.size() < 3) {
        return {};
    }
    TPending p;
    {
        std::lock_guard<std::mutex> guard(Lock);
        TPending& slot = Pending[size_t(senderId) * 256 + payload[2]];
        if (!slot.Used) {
            return {};
        }
        p = slot;
        slot = TPending();
    }
    if (!SignedInAs(p.Sender, p.SenderAccount)) {
        return {};  // the sender has gone; its id may belong to someone else now
    }
    std::vector<uint8_t> out{mcChatDelivered};
    out.insert(out.end(), p.MsgId.begin(), p.MsgId.end());
    return {{p.Sender, std::move(out)}};
}

TOutgoingList TChatRelay::OnOffline(std::span<const uint8_t> payload, uint8_t senderId,
                                    int64_t senderAccount) {
    // [AD][own][login][FF][text][id 4]
    TFrameReader r(payload);
    std::string login;
    if (!r.Skip(2) || !r.TerminatedField(login) || login.empty() || r.Remaining() < MsgIdSize) {
        return {};
    }
    const auto recipient = Accounts.FindByLogin(login);
    const auto sender = Accounts.FindById(senderAccount);
    if (!recipient || !sender) {
        return {};  // no acknowledgement: the sender keeps it as not delivered
    }
    std::string text;
    r.Bytes(r.Remaining() - MsgIdSize, text);
    std::array<uint8_t, MsgIdSize> id{};
    r.Bytes(id.data(), id.size());
    if (StoredMessageSize(sender->Login, text) > MaxPayloadSize) {
        return {};  // could never be handed over in one frame
    }
    const int64_t now = Now();
    TOutgoingList out;
    const auto online = Users.SessionOf(recipient->Id);
    if (online && *online != 0) {
        // Signed in meanwhile: handed over at once instead of kept.
        out.push_back({*online, BuildStoredMessage(sender->Login, now, text)});
    } else if (!Store.Store(recipient->Id, senderAccount, now, text)) {
        return {};
    }
    std::vector<uint8_t> ack{mcOfflineMessageAck};
    ack.insert(ack.end(), id.begin(), id.end());
    out.push_back({senderId, std::move(ack)});
    return out;
}

TOutgoingList TChatRelay::OnTypingOrChime(std::span<const uint8_t> payload, uint8_t senderId) {
    // [32][own][target][1..10 filler] / [09][own][target]
    if (payload.size() < 3) {
        return {};
    }
    const uint8_t target = payload[2];
    if (target == 0 || target == senderId || !Users.AccountOf(target)) {
        return {};
    }
    std::vector<uint8_t> out{payload[0], senderId};
    if (payload[0] == mcTyping) {
        const size_t filler = std::min<size_t>(payload.size() - 3, 10);
        out.insert(out.end(), payload.begin() + 3, payload.begin() + 3 + long(filler));
        if (filler == 0) {
            out.push_back(0x00);
        }
    }
    return {{target, std::move(out)}};
}

TOutgoingList TChatRelay::StoredMessagesFor(int64_t account, uint8_t sessionId) {
    TOutgoingList out;
    if (account <= 0 || sessionId == 0) {
        return out;
    }
    for (const TStoredMessage& m : Store.Take(account)) {
        const auto sender = Accounts.FindById(m.Sender);
        // A sender whose account is gone still gets its text through, without a name.
        out.push_back({sessionId, BuildStoredMessage(sender ? sender->Login : std::string(),
                                                     m.SentMs, m.Text)});
    }
    return out;
}

void TChatRelay::SessionEnded(uint8_t sessionId) {
    std::lock_guard<std::mutex> guard(Lock);
    NextSequence[sessionId] = 0;
    for (size_t i = 0; i < Pending.size(); ++i) {
        if (i / 256 == sessionId || Pending[i].Sender == sessionId) {
            Pending[i] = TPending();
        }
    }
}

size_t TChatRelay::PendingCount() const {
    std::lock_guard<std::mutex> guard(Lock);
    size_t n = 0;
    for (const TPending& p : Pending) {
        n += p.Used ? 1 : 0;
    }
    return n;
}
