/*
 * Relays chat between signed-in sessions and keeps in SQLite what could not be delivered live.
 * HandleFrame checks the sender and picks a handler, which builds TOutgoing frames for the caller
 * to write. A live message occupies one of its recipient's 256 sequence slots until acknowledged,
 * later ones wait in Held, and EndSession with KeepUndelivered moves both to the offline table.
 * Stored rows go out through StoredMessagesFor or StoreAndHandOver and are deleted when the
 * Written callback reports success. The relay's Lock guards slots, queues and HandingOver; where
 * the store's lock is needed too, the relay's is taken first.
 */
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
#include "session/wire/account_frames.h"
#include "session/wire/frame_reader.h"
#include "session/wire/message_codes.h"

namespace {

// Runs at each open, hence IF NOT EXISTS. AUTOINCREMENT keeps SQLite from reusing the id of a
// deleted row, so ordering by id is the order of storing, and a late Written callback that removes
// by id cannot hit a newer message.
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

// [AC][00][8-byte time][login FF][text]
size_t StoredMessageSize(const std::string& login, const std::string& text) {
    // Must count exactly what BuildStoredMessage writes: a 5-byte login with 20 bytes of text
    // gives 10 + 5 + 1 + 20 = 36. Callers compare it with MaxPayloadSize before storing, since a
    // message is handed over in one frame.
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
                          const std::string& text, int64_t* id) {
    std::lock_guard<std::mutex> guard(Lock);
    TStatement st(Db,
                  "INSERT INTO offline_messages (recipient, sender, sent_ms, text) "
                  "VALUES (?, ?, ?, ?)");
    st.Int(1, recipient);
    st.Int(2, sender);
    st.Int(3, sentMs);
    st.Blob(4, text);
    if (!st.Done()) {
        return false;
    }
    // The last rowid belongs to the connection, so it is this message's id only while Lock keeps
    // other threads from inserting through Db.
    if (id) {
        *id = sqlite3_last_insert_rowid(Db);
    }
    return true;
}

bool TOfflineStore::StoreAll(const std::vector<TStoredMessage>& messages, int64_t recipient) {
    std::lock_guard<std::mutex> guard(Lock);
    // IMMEDIATE takes SQLite's write lock at the start, so a conflict with another connection
    // shows up before a row is inserted. An empty list commits an empty transaction and returns
    // true.
    if (!Db || sqlite3_exec(Db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return false;
    }
    bool ok = true;
    for (const TStoredMessage& m : messages) {
        TStatement st(Db,
                      "INSERT INTO offline_messages (recipient, sender, sent_ms, text) "
                      "VALUES (?, ?, ?, ?)");
        st.Int(1, recipient);
        st.Int(2, m.Sender);
        st.Int(3, m.SentMs);
        st.Blob(4, m.Text);
        if (!(ok = st.Done())) {
            break;
        }
    }
    // COMMIT can fail with SQLITE_BUSY and leave the transaction open, so it needs the ROLLBACK as
    // much as a failed insert does; otherwise the next BEGIN on this connection would fail.
    if (!ok || sqlite3_exec(Db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_exec(Db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    return true;
}

std::vector<TStoredMessage> TOfflineStore::List(int64_t recipient) const {
    std::lock_guard<std::mutex> guard(Lock);
    std::vector<TStoredMessage> out;
    if (!Db) {
        return out;
    }
    TStatement st(Db,
                  "SELECT id, sender, sent_ms, text FROM offline_messages "
                  "WHERE recipient = ? ORDER BY id");
    st.Int(1, recipient);
    while (st.Step() == SQLITE_ROW) {
        TStoredMessage m;
        m.Id = st.ColInt(0);
        m.Sender = st.ColInt(1);
        m.SentMs = st.ColInt(2);
        m.Text = st.ColBytes(3);
        out.push_back(std::move(m));
    }
    return out;
}

bool TOfflineStore::Remove(int64_t id) {
    std::lock_guard<std::mutex> guard(Lock);
    TStatement st(Db, "DELETE FROM offline_messages WHERE id = ?");
    st.Int(1, id);
    return st.Done();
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
    // The time of day becomes the fraction: 43200000 ms, noon on 1 Jan 1970, gives 25569 + 0.5 =
    // 25569.5. An integer division would lose it.
    const double days = UnixEpochDays + double(sentMs) / MsPerDay;
    uint64_t bits = 0;
    std::memcpy(&bits, &days, sizeof bits);
    for (int i = 0; i < 8; ++i) {
        out.push_back(uint8_t(bits >> (8 * i)));
    }
    // The FF is the only mark of where the login ends, so an FF inside it would cut it short for
    // the reader. The text needs no such filter because it runs to the end of the frame.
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

// Keep in step with the switch in HandleFrame: a code let through here without a case there is
// treated as typing or chime.
bool TChatRelay::Handles(uint8_t code) {
    return code == mcChatSend || code == mcChatAck || code == mcOfflineMessage ||
           code == mcTyping || code == mcChime || code == mcStoredMessage;
}

// A session id can pass to another user after its holder leaves, so it identifies someone only
// together with the account. Comparing both keeps a former holder's acknowledgement from reaching
// the next one. Id 0 stands for nobody.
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
        case mcStoredMessage:
            return OnResend(payload, senderAccount);
        default:
            return OnTypingOrChime(payload, senderId, senderAccount);
    }
}

TOutgoingList TChatRelay::OnChatSend(std::span<const uint8_t> payload, uint8_t senderId,
                                     int64_t senderAccount) {
    // [07][own][target][text][id 4]
    if (payload.size() < 3 + MsgIdSize) {
        return {};
    }
    const uint8_t target = payload[2];
    const auto targetAccount = Users.AccountOf(target);
    if (target == 0 || target == senderId || !targetAccount) {
        return {};  // nobody to deliver to: no acknowledgement, the sender keeps it pending
    }
    if (Refuses(*targetAccount, senderAccount)) {
        return {};  // refused by the recipient's privacy: not acknowledged either
    }
    // In a 12-byte payload the text is bytes 3 to 7 and the id bytes 8 to 11. The size check above
    // keeps the subtraction from wrapping; the minimum of 7 bytes gives an empty text.
    const auto text = payload.subspan(3, payload.size() - 3 - MsgIdSize);
    TPending p;
    p.Used = true;
    p.Sender = senderId;
    p.SenderAccount = senderAccount;
    std::memcpy(p.MsgId.data(), payload.data() + payload.size() - MsgIdSize, MsgIdSize);
    p.Text.assign(text.begin(), text.end());
    std::lock_guard<std::mutex> guard(Lock);
    TRecipient& r = Recipients[target];
    // Held is tested too, so that a new message cannot overtake older ones still waiting.
    if (r.InFlight == 256 || !r.Held.empty()) {
        // Every sequence value is waiting for an acknowledgement: it goes out after one.
        r.HeldBytes += p.Text.size();
        r.Held.push_back(std::move(p));
        // Either limit is enough, and the flag lists the recipient once however much more arrives.
        // The message that reaches the limit is still held, as are later ones, until EndSession
        // resets the recipient.
        if ((r.Held.size() >= MaxHeld || r.HeldBytes >= MaxHeldBytes) && !r.Overloaded) {
            r.Overloaded = true;
            Overloaded.push_back(target);
        }
        return {};
    }
    return {AssignLocked(target, std::move(p))};
}

// Needs Lock held and InFlight below 256, or the search for a free slot would not end. The search
// wraps in uint8_t: with NextSequence 255 and slot 255 still used, seq becomes 0, and if that is
// free NextSequence becomes 1. The frame copies the text before p moves into the slot, where it
// waits for the acknowledgement or for storing.
TOutgoing TChatRelay::AssignLocked(uint8_t target, TPending p) {
    TRecipient& r = Recipients[target];
    uint8_t seq = r.NextSequence;
    while (r.Slots[seq].Used) {
        ++seq;
    }
    r.NextSequence = uint8_t(seq + 1);
    ++r.InFlight;
    std::vector<uint8_t> out{mcChatMessage, p.Sender, seq};
    out.insert(out.end(), p.Text.begin(), p.Text.end());
    r.Slots[seq] = std::move(p);
    return {target, std::move(out)};
}

// Frees the acknowledged slot, refills it from Held and tells the original sender. Orphans are
// collected under Lock but stored after its release, because StoreAndHandOver takes Lock itself
// and std::mutex is not recursive.
TOutgoingList TChatRelay::OnChatAck(std::span<const uint8_t> payload, uint8_t senderId) {
    // [06][own][sequence]
    if (payload.size() < 3) {
        return {};
    }
    TPending p;
    TOutgoingList out;
    std::vector<TPending> orphans;
    {
        std::lock_guard<std::mutex> guard(Lock);
        TRecipient& r = Recipients[senderId];
        TPending& slot = r.Slots[payload[2]];
        // A repeated or unknown acknowledgement finds the slot unused and must not lower InFlight.
        if (!slot.Used) {
            return {};
        }
        p = std::move(slot);
        slot = TPending();
        --r.InFlight;
        // One acknowledgement takes InFlight from 256 to 255, so one held message is sent and the
        // loop stops. An orphan takes no slot: with two orphans ahead of a live message, all three
        // leave Held.
        while (!r.Held.empty() && r.InFlight < 256) {
            TPending next = std::move(r.Held.front());
            r.Held.pop_front();
            r.HeldBytes -= next.Text.size();
            if (next.Sender == 0 || !SignedInAs(next.Sender, next.SenderAccount)) {
                orphans.push_back(std::move(next));  // its sender's id means nothing now
                continue;
            }
            out.push_back(AssignLocked(senderId, std::move(next)));
        }
    }
    // Held messages of senders that have left go over as stored messages, with their login.
    const auto recipient = Users.AccountOf(senderId);
    for (const TPending& o : orphans) {
        const auto sender = Accounts.FindById(o.SenderAccount);
        if (recipient && sender && StoredMessageSize(sender->Login, o.Text) <= MaxPayloadSize) {
            StoreAndHandOver(*recipient, sender->Login, o.SenderAccount, Now(), o.Text, out);
        }
    }
    if (p.Sender != 0 && SignedInAs(p.Sender, p.SenderAccount)) {
        // (A sender that has gone gets nothing; its id may belong to someone else now.)
        std::vector<uint8_t> ack{mcChatDelivered};
        ack.insert(ack.end(), p.MsgId.begin(), p.MsgId.end());
        out.insert(out.begin(), {p.Sender, std::move(ack)});
    }
    return out;
}

TOutgoingList TChatRelay::OnOffline(std::span<const uint8_t> payload, uint8_t senderId,
                                    int64_t senderAccount) {
    // [AD][own][login][FF][text][id 4]
    TFrameReader r(payload);
    std::string login;
    // Checking Remaining here keeps the subtraction of the id's length below from wrapping.
    // Exactly four bytes left means an empty text, which is accepted.
    if (!r.Skip(2) || !r.TerminatedField(login) || login.empty() || r.Remaining() < MsgIdSize) {
        return {};
    }
    const auto recipient = Accounts.FindByLogin(login);
    const auto sender = Accounts.FindById(senderAccount);
    if (!recipient || !sender || Refuses(recipient->Id, senderAccount)) {
        return {};  // no acknowledgement: the sender keeps it as not delivered
    }
    std::string text;
    r.Bytes(r.Remaining() - MsgIdSize, text);
    std::array<uint8_t, MsgIdSize> id{};
    r.Bytes(id.data(), id.size());
    if (StoredMessageSize(sender->Login, text) > MaxPayloadSize) {
        return {};  // could never be handed over in one frame
    }
    TOutgoingList out;
    // Storing comes first, so the sender is told only of a message that is in the table.
    if (!StoreAndHandOver(recipient->Id, sender->Login, senderAccount, Now(), text, out)) {
        return {};
    }
    std::vector<uint8_t> ack{mcOfflineMessageAck};
    ack.insert(ack.end(), id.begin(), id.end());
    out.push_back({senderId, std::move(ack)});
    return out;
}

TOutgoingList TChatRelay::OnTypingOrChime(std::span<const uint8_t> payload, uint8_t senderId,
                                          int64_t senderAccount) {
    // [32][own][target][1..10 filler] / [09][own][target]
    if (payload.size() < 3) {
        return {};
    }
    const uint8_t target = payload[2];
    const auto targetAccount = Users.AccountOf(target);
    if (target == 0 || target == senderId || !targetAccount ||
        Refuses(*targetAccount, senderAccount)) {
        return {};
    }
    std::vector<uint8_t> out{payload[0], senderId};
    if (payload[0] == mcTyping) {
        // From 1 to 10 filler bytes are passed on: 25 become 10, and none becomes a single zero.
        // For a chime, bytes after the target are dropped.
        const size_t filler = std::min<size_t>(payload.size() - 3, 10);
        out.insert(out.end(), payload.begin() + 3, payload.begin() + 3 + long(filler));
        if (filler == 0) {
            out.push_back(0x00);
        }
    }
    return {{target, std::move(out)}};
}

// Refusal needs a contact check, pfNativeContactsOnly on the recipient and a sender missing from
// the recipient's list. InList takes the holder first, so swapping its arguments would consult the
// sender's list instead. Privacy flags that cannot be found count as no refusal.
bool TChatRelay::Refuses(int64_t recipient, int64_t sender) const {
    if (!InList || recipient == sender) {
        return false;
    }
    const auto privacy = Accounts.PrivacyFlagsOf(recipient);
    return privacy && (*privacy & pfNativeContactsOnly) != 0 &&
           !InList(recipient, sender);
}

TOutgoingList TChatRelay::OnResend(std::span<const uint8_t> payload, int64_t senderAccount) {
    // [AC][own][login][FF][text]: kept for the login like an offline message; no answer.
    TFrameReader r(payload);
    std::string login;
    if (!r.Skip(2) || !r.TerminatedField(login) || login.empty()) {
        return {};
    }
    const auto recipient = Accounts.FindByLogin(login);
    const auto sender = Accounts.FindById(senderAccount);
    if (!recipient || !sender || Refuses(recipient->Id, senderAccount)) {
        return {};
    }
    std::string text;
    r.Bytes(r.Remaining(), text);
    if (StoredMessageSize(sender->Login, text) > MaxPayloadSize) {
        return {};
    }
    TOutgoingList out;
    StoreAndHandOver(recipient->Id, sender->Login, senderAccount, Now(), text, out);
    return out;
}

// The row is written before the frame is built, so the text survives a connection that fails
// during the hand-over. The result says whether it was stored, not whether it was delivered. Call
// it without Lock, which it takes to mark the id.
bool TChatRelay::StoreAndHandOver(int64_t recipient, const std::string& senderLogin,
                                  int64_t sender, int64_t sentMs, const std::string& text,
                                  TOutgoingList& out) {
    TStoredMessage m;
    if (!Store.Store(recipient, sender, sentMs, text, &m.Id)) {
        return false;
    }
    m.Sender = sender;
    m.SentMs = sentMs;
    m.Text = text;
    // Signed in meanwhile: handed over at once; it stays stored until written.
    const auto online = Users.SessionOf(recipient);
    if (online && *online != 0) {
        std::lock_guard<std::mutex> guard(Lock);
        HandingOver.insert(m.Id);
        out.push_back(HandOver(*online, m, senderLogin));
    }
    return true;
}

// The caller must run Written once the write has succeeded or failed; until then the id stays in
// HandingOver and StoredMessagesFor passes over the row. On false only the mark goes, and the row
// waits for a later sign-in. The callback captures this, so the relay must outlive it, and it must
// not run with Lock held.
TOutgoing TChatRelay::HandOver(uint8_t sessionId, const TStoredMessage& m,
                               const std::string& login) {
    TOutgoing o{sessionId, BuildStoredMessage(login, m.SentMs, m.Text)};
    o.Written = [this, id = m.Id](bool written) {
        // Under the lock StoredMessagesFor lists under: a row it listed is gone or still marked.
        std::lock_guard<std::mutex> guard(Lock);
        if (written) {
            Store.Remove(id);
        }
        HandingOver.erase(id);
    };
    return o;
}

TOutgoingList TChatRelay::StoredMessagesFor(int64_t account, uint8_t sessionId) {
    TOutgoingList out;
    if (account <= 0 || sessionId == 0) {
        return out;
    }
    std::vector<TStoredMessage> handed;
    {
        std::lock_guard<std::mutex> guard(Lock);
        for (TStoredMessage& m : Store.List(account)) {
            // The bool of insert tells whether the id was new: of rows 4, 5 and 6 with 5 already
            // marked, 4 and 6 are handed out.
            if (HandingOver.insert(m.Id).second) {  // else on its way through another connection
                handed.push_back(std::move(m));
            }
        }
    }
    for (const TStoredMessage& m : handed) {
        const auto sender = Accounts.FindById(m.Sender);
        // A sender whose account is gone still gets its text through, without a name.
        out.push_back(HandOver(sessionId, m, sender ? sender->Login : std::string()));
    }
    return out;
}

TOutgoingList TChatRelay::SessionEnded(uint8_t sessionId) {
    return KeepUndelivered(EndSession(sessionId));
}

// Call this before the id is signed out, since the account is read from Users at the end; without
// one the collected messages are dropped. Lock is released before that lookup.
TChatRelay::TUndelivered TChatRelay::EndSession(uint8_t sessionId) {
    TUndelivered u;
    std::vector<TPending>& undelivered = u.Messages;
    {
        std::lock_guard<std::mutex> guard(Lock);
        TRecipient& r = Recipients[sessionId];
        for (TPending& p : r.Slots) {
            if (p.Used) {
                undelivered.push_back(std::move(p));
            }
        }
        for (TPending& p : r.Held) {
            undelivered.push_back(std::move(p));
        }
        // Also resets the sequence, the counters and the overload flag for the next holder of this
        // id.
        r = TRecipient();
        // Its own messages still waiting elsewhere: their acknowledgements go nowhere now.
        for (TRecipient& other : Recipients) {
            for (TPending& p : other.Slots) {
                // The message stays on its way and SenderAccount is kept, so the sender's login
                // can still be looked up. Only the notice to the sender ends; a held message with
                // Sender 0 becomes an orphan in OnChatAck.
                if (p.Used && p.Sender == sessionId) {
                    p.Sender = 0;
                }
            }
            for (TPending& p : other.Held) {
                if (p.Sender == sessionId) {
                    p.Sender = 0;
                }
            }
        }
    }
    const auto recipient = Users.AccountOf(sessionId);
    if (!recipient) {
        u.Messages.clear();
    } else {
        u.Recipient = *recipient;
    }
    return u;
}

TOutgoingList TChatRelay::KeepUndelivered(const TUndelivered& u) {
    TOutgoingList out;
    if (u.Recipient <= 0 || u.Messages.empty()) {
        return out;
    }
    const int64_t now = Now();
    std::vector<TStoredMessage> keep;
    std::vector<const TPending*> told;
    for (const TPending& p : u.Messages) {
        // Not acknowledged: kept for the next sign-in, and its sender hears it is stored.
        const auto sender = Accounts.FindById(p.SenderAccount);
        // A text that arrived live may not fit the stored form: mcChatSend adds 7 bytes to it, a
        // stored message 11 plus the login, so 17 for a 6-byte login. Such a message is neither
        // stored nor acknowledged.
        if (StoredMessageSize(sender ? sender->Login : std::string(), p.Text) > MaxPayloadSize) {
            continue;
        }
        TStoredMessage m;
        m.Sender = p.SenderAccount;
        m.SentMs = now;
        m.Text = p.Text;
        keep.push_back(std::move(m));
        told.push_back(&p);
    }
    // One transaction covers all kept messages, so if it fails no sender is told that something
    // was stored.
    if (keep.empty() || !Store.StoreAll(keep, u.Recipient)) {
        return out;
    }
    for (const TPending* p : told) {
        if (p->Sender != 0 && SignedInAs(p->Sender, p->SenderAccount)) {
            std::vector<uint8_t> ack{mcOfflineMessageAck};
            ack.insert(ack.end(), p->MsgId.begin(), p->MsgId.end());
            out.push_back({p->Sender, std::move(ack)});
        }
    }
    return out;
}

size_t TChatRelay::PendingCount() const {
    std::lock_guard<std::mutex> guard(Lock);
    size_t n = 0;
    for (const TRecipient& r : Recipients) {
        n += size_t(r.InFlight);
    }
    return n;
}

std::vector<uint8_t> TChatRelay::TakeOverloaded() {
    std::lock_guard<std::mutex> guard(Lock);
    std::vector<uint8_t> out;
    // Swapping empties the list, so a recipient is reported once; its Overloaded flag stays set
    // until EndSession and prevents a second entry.
    out.swap(Overloaded);
    return out;
}

size_t TChatRelay::HeldCount() const {
    std::lock_guard<std::mutex> guard(Lock);
    size_t n = 0;
    for (const TRecipient& r : Recipients) {
        n += r.Held.size();
    }
    return n;
}
