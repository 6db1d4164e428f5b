// Chat relay between signed-in users: live messages with a sequence byte per recipient and
// the delivery acknowledgement back to the sender, offline messages kept in the database and
// handed over once at the recipient's next sign-in, typing notices and chimes. Every relayed
// frame must carry the sender's own session id in byte 1; others are dropped.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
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

    bool Store(int64_t recipient, int64_t sender, int64_t sentMs, const std::string& text);
    // The recipient's messages, oldest first, removed from the table in the same step.
    std::vector<TStoredMessage> Take(int64_t recipient);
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

    // mcChatSend, mcChatAck, mcOfflineMessage, mcTyping, mcChime.
    static bool Handles(uint8_t code);
    // payload byte 0 = code; senderId/senderAccount: the signed-in sender. A frame whose byte 1
    // is not senderId, a truncated frame or one for nobody signed in gives nothing.
    TOutgoingList HandleFrame(std::span<const uint8_t> payload, uint8_t senderId,
                              int64_t senderAccount);
    // At sign-in (after the list): the stored messages, each handed over only this once.
    TOutgoingList StoredMessagesFor(int64_t account, uint8_t sessionId);
    // At the disconnect of a session id: its unacknowledged deliveries and its sequence end.
    void SessionEnded(uint8_t sessionId);

    // Deliveries waiting for an acknowledgement (tests).
    size_t PendingCount() const;

private:
    struct TPending {
        bool Used = false;
        uint8_t Sender = 0;
        int64_t SenderAccount = 0;
        std::array<uint8_t, 4> MsgId{};
    };

    TOutgoingList OnChatSend(std::span<const uint8_t> payload, uint8_t senderId,
                             int64_t senderAccount);
    TOutgoingList OnChatAck(std::span<const uint8_t> payload, uint8_t senderId);
    TOutgoingList OnOffline(std::span<const uint8_t> payload, uint8_t senderId,
                            int64_t senderAccount);
    TOutgoingList OnTypingOrChime(std::span<const uint8_t> payload, uint8_t senderId);
    bool SignedInAs(uint8_t sessionId, int64_t account) const;

    const TAccountStore& Accounts;
    const TSignedInUsers& Users;
    TOfflineStore& Store;
    std::function<int64_t()> Now;

    mutable std::mutex Lock;
    std::array<uint8_t, 256> NextSequence{};                           // per recipient session id
    std::vector<TPending> Pending = std::vector<TPending>(256 * 256);  // recipient * 256 + seq
};
