// What the chat window's send action decides, as plain code: trimming, the anti-spam rule,
// the 65,000-byte cut, the history record of a one-to-one message and the frame for the
// partner (online, offline, Jabber or room), with the pending entry that waits for the
// server's acknowledgement. Frames are returned as bytes; the window sends them.
#pragma once

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_pool.h"

using TFrameBytes = std::vector<uint8_t>;

constexpr int ChatTextCutBytes = 65000;
constexpr uint32_t AntiSpamWindowMs = 3000;
constexpr int AntiSpamBlockMs = 60000;  // the antispam timer
constexpr int TypingIntervalMs = 6000;  // the typing timer
constexpr int TypingNoteMs = 7000;      // the remtype timer

// A fresh message id: the sum of two random numbers 0..2,147,483,646.
uint32_t NewMessageId();

// Frames; texts are sent as given (UTF-8 text, 8-bit logins and Jabber ids).
TFrameBytes BuildChatSendFrame(uint8_t OwnId, uint8_t ContactId, std::string_view Text,
                               uint32_t MsgId);
TFrameBytes BuildOfflineMessageFrame(uint8_t OwnId, std::string_view Login, std::string_view Text,
                                     uint32_t MsgId);
TFrameBytes BuildJabberMessageFrame(uint8_t OwnId, std::string_view Jid, std::string_view Text);
// drMessage; the own login is cut to 255 bytes (its length is one byte).
TFrameBytes BuildRoomMessageFrame(uint8_t OwnId, const std::array<uint8_t, 8>& RoomId,
                                  uint32_t MsgId, std::string_view OwnLogin, std::string_view Text);
// mcTyping with Filler (1..10 bytes) behind the ids; the second form draws the filler.
TFrameBytes BuildTypingFrame(uint8_t OwnId, uint8_t ContactId, std::string_view Filler);
TFrameBytes BuildTypingFrame(uint8_t OwnId, uint8_t ContactId);

// The text without its trailing run of spaces, CR and LF.
QString TrimTrailingBlanks(const QString& Text);
// True for an empty text or one of spaces, CR and LF only.
bool IsBlankText(const QString& Text);
// The leading characters of Text taken one by one while their UTF-8 length is below
// ChatTextCutBytes (so up to three bytes above it); a character is never split.
QString CutChatText(const QString& Text);

// One history record of a one-to-one message: Direction 1 own, 2 received. Keyed with the
// upper-cased OwnLogin. Never throws.
void AppendChatHistory(const QString& Login, uint8_t Direction, const QString& Text,
                       const QString& FileName, TDateTime When);

struct TChatSendContext {
    uint8_t OwnId = 0;
    QString OwnLogin;
    bool JabberAccount = false;
    uint32_t NowTick = 0;  // tick count of the anti-spam rule
    TDateTime Now = 0;     // time of the history record
    QString HistoryFile;
    std::function<uint32_t()> MakeMsgId = NewMessageId;
};
// The context from the session globals, the clock and the server host of the session.
TChatSendContext CurrentSendContext(const QString& ServerHost);

enum class TSendOutcome {
    Discarded,    // blank text: the input box is cleared, nothing else happens
    SpamBlocked,  // send button off, antispam started, note and warning sSpamBlocked; the
                  // text stays in the input box
    Sent,         // the view shows Shown; Frame (if any) goes out; the input box is cleared
};

struct TSendResult {
    TSendOutcome Outcome = TSendOutcome::Discarded;
    QString Shown;       // the kept text for the view and the history
    TFrameBytes Frame;   // empty: nothing to send (Jabber transport off)
    uint32_t MsgId = 0;  // the pending entry's id; 0 for Jabber
    bool HistoryWritten = false;
    bool OfflineNote = false;         // note line sOfflineDelivery
    bool JabberInactiveNote = false;  // note line sJabberSendInactive
};

// The send action on the input box text. Updates the window's anti-spam state, typing
// state, send button and pending list, and writes the history record.
TSendResult ChatSendAction(TChatWinState& W, const QString& Input, const TChatSendContext& Ctx);

// The antispam timer fired: the send button comes back while the session is connected.
inline void AntiSpamEnded(TChatWinState& W, bool Connected) {
    if (Connected) {
        W.SendEnabled = true;
    }
}
