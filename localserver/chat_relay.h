// Chat relay between signed-in users: live messages with a sequence byte per recipient and
// the delivery acknowledgement back to the sender, offline messages kept in the database and
// handed over at the recipient's next sign-in, typing notices and chimes. Every relayed frame
// must carry the sender's own session id in byte 1; others are dropped. A stored message
// leaves the table only once it has been written to its recipient in full.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "localserver/contacts.h"
#include "session/wire/message_codes.h"

// One stored offline message.
struct TStoredMessage {
    int64_t Id = 0;
    int64_t Sender = 0;
    int64_t SentMs = 0;  // milliseconds since 1970, UTC
    std::string Text;    // UTF-8 as sent
};

// The offline-message table of the account database (a connection of its own); thread-safe.
class TOfflineStore {
public:
    TOfflineStore() = default;
    ~TOfflineStore();
    TOfflineStore(const TOfflineStore&) = delete;
    TOfflineStore& operator=(const TOfflineStore&) = delete;

    bool Open(const std::string& dataDir, std::string* error = nullptr);
    bool OpenFile(const std::string& path, std::string* error = nullptr);
    bool IsOpen() const;

    // The new row's id in *id; false when it was not stored.
    bool Store(int64_t recipient, int64_t sender, int64_t sentMs, const std::string& text,
               int64_t* id = nullptr);
    // Several messages in one transaction: all stored (true) or none.
    bool StoreAll(const std::vector<TStoredMessage>& messages, int64_t recipient);
    // The recipient's messages, oldest first (they stay in the table).
    std::vector<TStoredMessage> List(int64_t recipient) const;
    bool Remove(int64_t id);
    int64_t CountFor(int64_t recipient) const;

private:
    sqlite3* Db = nullptr;
    mutable std::mutex Lock;
};

// mcStoredMessage: [AC][00][8-byte LE double: days since 30 Dec 1899][login FF][text].
std::vector<uint8_t> BuildStoredMessage(const std::string& senderLogin8bit, int64_t sentMs,
                                        const std::string& textUtf8);

class TChatRelay {
public:
    // now: milliseconds since 1970 (empty: the system clock).
    TChatRelay(const TAccountStore& accounts, const TSignedInUsers& users, TOfflineStore& store,
               std::function<int64_t()> now = {});

    // mcChatSend, mcChatAck, mcOfflineMessage, mcTyping, mcChime, and mcStoredMessage (the
    // client's resend of messages left unsent: [AC][own][login FF][text], kept for the login).
    static bool Handles(uint8_t code);
    // Whether the holder's list has the contact; with it, a recipient whose privacy accepts
    // nothing from outside the list gets nothing relayed from senders missing from it.
    void SetContactCheck(std::function<bool(int64_t holder, int64_t contact)> check) {
        InList = std::move(check);
    }
    // payload byte 0 = code; senderId/senderAccount: the signed-in sender. A frame whose byte 1
    // is not senderId, a truncated frame or one for nobody signed in gives nothing.
    TOutgoingList HandleFrame(std::span<const uint8_t> payload, uint8_t senderId,
                              int64_t senderAccount);
    // At sign-in (after the list): the stored messages not being handed over already. Each
    // is removed from the table once its Written report says it was written in full, and
    // comes again at a later sign-in otherwise.
    TOutgoingList StoredMessagesFor(int64_t account, uint8_t sessionId);
    // At the disconnect of a session id (still signed in as its account): its unacknowledged
    // and held deliveries are stored for its next sign-in and their senders told so
    // (mcOfflineMessageAck); its sequence ends.
    TOutgoingList SessionEnded(uint8_t sessionId);
    // The same in two steps, so that the storing runs outside the caller's lock: EndSession
    // takes what the id had (while it is still signed in), KeepUndelivered stores it.
    struct TPending {
        bool Used = false;
        uint8_t Sender = 0;  // 0 once the sender has left
        int64_t SenderAccount = 0;
        std::array<uint8_t, 4> MsgId{};
        std::string Text;
    };
    struct TUndelivered {
        int64_t Recipient = 0;
        std::vector<TPending> Messages;
    };
    TUndelivered EndSession(uint8_t sessionId);
    TOutgoingList KeepUndelivered(const TUndelivered& u);

    // Deliveries waiting for an acknowledgement, and those held back because all 256
    // sequence values of their recipient are in flight (tests).
    size_t PendingCount() const;
    size_t HeldCount() const;
    // Recipients that let MaxHeld messages or MaxHeldBytes of text pile up behind 256
    // unacknowledged ones, since the last call: they do not keep up and are to be
    // disconnected (their messages are kept).
    static constexpr size_t MaxHeld = 16384;
    static constexpr size_t MaxHeldBytes = size_t(4) << 20;
    std::vector<uint8_t> TakeOverloaded();

private:
    bool Refuses(int64_t recipient, int64_t sender) const;
    std::function<bool(int64_t, int64_t)> InList;

    struct TRecipient {
        std::array<TPending, 256> Slots;
        int InFlight = 0;
        uint8_t NextSequence = 0;
        std::deque<TPending> Held;  // waiting for a free sequence value, in arrival order
        size_t HeldBytes = 0;
        bool Overloaded = false;
    };

    TOutgoingList OnChatSend(std::span<const uint8_t> payload, uint8_t senderId,
                             int64_t senderAccount);
    TOutgoingList OnChatAck(std::span<const uint8_t> payload, uint8_t senderId);
    TOutgoingList OnOffline(std::span<const uint8_t> payload, uint8_t senderId,
                            int64_t senderAccount);
    TOutgoingList OnTypingOrChime(std::span<const uint8_t> payload, uint8_t senderId,
                                  int64_t senderAccount);
    TOutgoingList OnResend(std::span<const uint8_t> payload, int64_t senderAccount);
    bool SignedInAs(uint8_t sessionId, int64_t account) const;
    // Takes a free sequence value of target for p and gives the mcChatMessage (under Lock).
    TOutgoing AssignLocked(uint8_t target, TPending p);
    // Stores text for the recipient and hands it over at once when online.
    bool StoreAndHandOver(int64_t recipient, const std::string& senderLogin, int64_t sender,
                          int64_t sentMs, const std::string& text, TOutgoingList& out);
    TOutgoing HandOver(uint8_t sessionId, const TStoredMessage& m, const std::string& login);

    const TAccountStore& Accounts;
    const TSignedInUsers& Users;
    TOfflineStore& Store;
    std::function<int64_t()> Now;

    mutable std::mutex Lock;
    std::vector<TRecipient> Recipients = std::vector<TRecipient>(256);  // by session id
    std::set<int64_t> HandingOver;  // stored rows written to a connection just now
    std::vector<uint8_t> Overloaded;
};
