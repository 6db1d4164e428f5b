// The dispatcher's chat messages as plain code: parsing mcChatMessage, mcStoredMessage,
// mcJabberMessage, mcChime, mcTyping and the delivery acknowledgements, and the decisions on
// them: acknowledgement, blocked and unknown senders, the chat window, its binding and the
// history record. Frames to send are returned as bytes; the dispatcher sends them in order
// and the chat window shows what the result holds.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "chat/chat_pool.h"
#include "chat/chat_send.h"  // TFrameBytes
#include "chat/history_file.h"

struct Tklient;

// Payloads count from 0 (byte 0 = code).
struct TChatMessageIn {
    uint8_t SenderId = 0;
    uint8_t Seq = 0;
    std::string Text;  // UTF-8 as received
};
struct TStoredMessageIn {
    TDateTime SentAt = 0;
    std::string SenderLogin;  // 8-bit
    std::string Text;         // UTF-8 as received
};
struct TJabberMessageIn {
    std::string Jid;   // 8-bit
    std::string Text;  // UTF-8, 0xFF bytes dropped
};

// False for a payload too short for its fixed part, of another code, or (stored and Jabber
// messages) without the 0xFF after the login or Jabber id.
bool ParseChatMessage(std::span<const uint8_t> P, TChatMessageIn& Out);
bool ParseStoredMessage(std::span<const uint8_t> P, TStoredMessageIn& Out);
bool ParseJabberMessage(std::span<const uint8_t> P, TJabberMessageIn& Out);
// mcChime and mcTyping: the sender's session id in byte 1.
bool ParseSenderId(std::span<const uint8_t> P, uint8_t& SenderId);
// mcChatDelivered and mcOfflineMessageAck: the message id in bytes 1..4, little-endian.
bool ParseDeliveryAck(std::span<const uint8_t> P, uint32_t& MsgId);

TFrameBytes BuildChatAckFrame(uint8_t OwnId, uint8_t Seq);
// The received mcChatMessage sent back: code mcBounce, own id, sender id, the text as is.
TFrameBytes BuildBounceFrame(std::span<const uint8_t> Received, uint8_t OwnId);

struct TIncomingContext {
    uint8_t OwnId = 0;
    const std::vector<Tklient>* Contacts = nullptr;  // entries 1..ContactCount
    int ContactCount = 0;
    QString HistoryFile;
    TDateTime Now = 0;  // time of reception
    int TimeLagHours = 0;
    int HistoryLines = 4;  // HistoryLinesShown
};
// From the session and settings globals, the clock and the session's server host.
TIncomingContext CurrentIncomingContext(const QString& ServerHost);

enum class TIncomingAction {
    Malformed,  // dropped
    Ignored,    // chime or typing of no (or a blocked) contact; an unknown acknowledgement
    Blocked,    // a blocked contact's message: BlockedAlert tells what to show
    Bounced,    // sender unknown: Frames holds the acknowledgement and the bounce
    NoWindow,   // Error is to be shown (non-modal, kind 4); the message is dropped
    Shown,      // Window was bound; show HistoryLines, the header and Text
};

struct TIncomingResult {
    TIncomingAction Action = TIncomingAction::Malformed;
    std::vector<TFrameBytes> Frames;  // to send, in order
    int Contact = 0;                  // ContactList index of the sender, 0 none
    // ShowBlockedAlert(AlertLogin, AlertText) (it applies ofBlockedAlerts).
    bool BlockedAlert = false;
    QString AlertLogin;
    QString AlertText;
    QString Error;
    TChatPick Pick;  // the window and whether its view and links are to be cleared
    // The last history lines to show first (the view was empty), oldest first.
    std::vector<TChatMess> HistoryLines;
    QString HeaderName;
    TDateTime HeaderStamp = 0;  // a stored message's time for the header; 0: now
    QString Text;               // decoded text
    bool HistoryWritten = false;
};

// Each takes the payload (byte 0 = code) and works on Pool's window states.
TIncomingResult HandleChatMessage(TChatPool& Pool, std::span<const uint8_t> P,
                                  const TIncomingContext& Ctx);
TIncomingResult HandleStoredMessage(TChatPool& Pool, std::span<const uint8_t> P,
                                    const TIncomingContext& Ctx);
TIncomingResult HandleJabberMessage(TChatPool& Pool, std::span<const uint8_t> P,
                                    const TIncomingContext& Ctx);
// Shown: the window adds the chime line; nothing goes to the history.
TIncomingResult HandleChime(TChatPool& Pool, std::span<const uint8_t> P,
                            const TIncomingContext& Ctx);

// mcTyping: the window number whose note is to be shown (Note, remtype restarted), 0 when
// the notice is ignored.
int HandleTyping(TChatPool& Pool, std::span<const uint8_t> P, const TIncomingContext& Ctx,
                 QString& Note);
// mcChatDelivered, mcOfflineMessageAck: true when a pending entry was removed.
bool HandleDeliveryAck(TChatPool& Pool, std::span<const uint8_t> P);

// The error for a message that finds no chat window.
QString NoChatWindowText();

// How the user is told of new text in window W.
enum class TAlertKind { ChatMessage, StoredMessage, JabberMessage, Chime };
struct TChatAlertPlan {
    bool Attended = false;      // the active, unminimised own window: nothing else happens
    bool Flash = false;         // flash the window's taskbar button (HasUnread set)
    bool ShowInactive = false;  // show the window without activating it
    bool Minimized = false;     // ... minimized (ofChatMinimized)
    bool DockTab = false;       // TForm34.AddChatTab with the window's number
    bool FlashTab = false;      // TForm34.FlashChatTab with the window's number
    bool Sound = false;         // the new-message sound
    bool DesktopAlert = false;  // caption ChatAlertCaption, text ShortAlertText
};
// Sets Pending and HasUnread as the plan needs. TabWatched: once docked, the window's tab is
// the current tab of the active, unminimised container (no flashing, no sound, no alert).
TChatAlertPlan DecideChatAlert(TChatWinState& W, TAlertKind Kind, bool ChatTabs, bool ChatMinimized,
                               bool TabWatched);
// "<login> says:" / "<login> píše:".
QString ChatAlertCaption(const TChatWinState& W);
// The alert text: characters from the start while the part taken is at most 144 pixels wide
// (CR as a blank, LF dropped); once it reaches 136 pixels while the whole text is wider
// than 145, "..." ends it. Width measures a text in pixels (Tahoma 8 pt in the window).
QString ShortAlertText(const QString& Text, const std::function<int(const QString&)>& Width);
