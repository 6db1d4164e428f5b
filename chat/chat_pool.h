// The pool of 20 chat windows as plain state: what each window is bound to and shows, and
// the rules that pick a window for a partner, bind it, track typing and reset the pool when
// the session ends. The windows (TForm2) mirror their visibility, docking and input box into
// their TChatWinState and render what these rules decide.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chat/history_file.h"  // TDateTime

struct Tklient;

constexpr int ChatPoolSize = 20;

// TChatWinState::Proto
constexpr uint8_t cpNative = 0;    // own-network contact, also rooms
constexpr uint8_t cpJabber = 253;  // Jabber contact (ContactId -1)

constexpr int TabOwnWindow = 255;  // TabIndex: shown as a window of its own
constexpr int TabNotDocked = -1;   // TabIndex: tabbed mode on, the window not docked

// A sent message waiting for the server's acknowledgement.
struct Tmsgtp {
    std::string Text;  // UTF-8 as sent
    uint32_t MsgId = 0;
    // Set when the window was bound to another partner while this message waited: whom it
    // was sent to (empty: the window's partner) and whether that was a room.
    std::string Recipient;
    bool ToRoom = false;
};

struct TGPmemb {
    std::string Name;
    uint8_t State = 2;  // 2 online, 3 away
};

// One pool window's state besides its controls.
struct TChatWinState {
    int Number = 0;  // 1..20, the window's Tag

    // Binding.
    uint8_t Proto = cpNative;
    int ContactId = 0;         // session id; 0 offline or unknown; -1 Jabber
    std::string ContactLogin;  // 8-bit: login, Jabber id or room name
    std::string Preactive;     // login while shown as offline, else empty
    QString Caption;           // the whole caption as shown
    QString CaptionText;       // caption without status suffixes
    TDateTime OfflineTime = 0;
    bool PartnerOnline = false;
    bool InUse = false;
    bool AddContactShown = false;  // the add-contact button unkuser

    // Mirrored from the window.
    bool Visible = false;
    bool Active = false;
    bool Minimized = false;
    int TabIndex = TabOwnWindow;  // 0..254 docked in the tabbed container
    QString Draft;                // the input box text
    bool ViewEmpty = true;        // the chat view holds no item
    bool SendEnabled = true;
    bool Disconnected = false;  // the session ended: the session's buttons are off

    // Indicators.
    bool TypingShown = false;    // the partner's typing note is shown
    bool TypingPending = false;  // a key was typed since the last notice went out
    bool HasUnread = false;
    bool Pending = false;

    // Sending.
    std::vector<Tmsgtp> PendingMsgs;
    uint32_t AntiSpamCount = 0;
    uint32_t AntiSpamTick = 0;  // 0 = not started

    // Room.
    bool IsRoom = false;
    std::array<uint8_t, 8> RoomId{};
    std::vector<TGPmemb> RoomMembers;
    QString RoomName;          // decoded from UTF-8
    std::string RoomFounder;   // 8-bit login
    std::string RoomPassword;  // 8-bit, as the server sent it on entry
    bool RoomPermanent = false;
    bool RoomDeleted = false;  // deleted by its founder: the window stays, sending is off

    bool Docked() const { return TabIndex >= 0 && TabIndex <= 254; }
    // Shown to the user: visible or docked as a tab.
    bool Shown() const { return Visible || Docked(); }
};

// How a window was found.
enum class TPickRule {
    None,   // no window: the caller reports the limit or drops the message
    Bound,  // already bound to the partner
    Fresh,  // a pool window not handed out before
    Free,   // a hidden, undocked window whose partner is offline
    Reuse,  // the last resort: hidden and undocked, or partner offline
};

struct TChatPick {
    int Number = 0;  // 1..20, 0 with TPickRule::None
    TPickRule Rule = TPickRule::None;
    // The window's view and links are to be cleared (Free and Reuse); its state was reset.
    bool Reset = false;
};

// A lost message of the disconnect: a row of the unsent-messages window.
struct TLostMessage {
    int Window = 0;
    std::string ContactLogin;
    std::string Text;  // UTF-8
    uint32_t MsgId = 0;
    bool LeftBehind = false;  // sent to an earlier partner of the window
    bool ToRoom = false;      // with LeftBehind: that partner was a room
};

class TChatPool {
public:
    TChatPool();

    // Window n (1..20).
    TChatWinState& Window(int n) { return Windows[size_t(n - 1)]; }
    const TChatWinState& Window(int n) const { return Windows[size_t(n - 1)]; }
    int Count() const { return ChatWindowCount; }

    // Windows bound to a partner among 1..ChatWindowCount (first match); 0 when none.
    int FindBySessionId(int Id) const;              // Proto 0, Id not 0
    int FindByLogin(std::string_view Login) const;  // Proto 0, case-insensitive
    int FindByJid(std::string_view Jid) const;      // Proto 253, case-insensitive
    int FindRoom(const std::array<uint8_t, 8>& Id) const;

    // Window for an incoming mcChatMessage or mcChime (by session id) or an mcStoredMessage
    // (by login): bound, else fresh, else free, else reusable.
    TChatPick PickForContact(int SenderId);
    TChatPick PickForStored(std::string_view Login);
    // Window for an incoming mcJabberMessage: bound, else fresh, else one with ContactId 0
    // whose partner is offline.
    TChatPick PickForJabber(std::string_view Jid);
    // Window for the user opening a chat (the last bound match wins): bound, else free, else
    // fresh, else reusable. Login is the contact's login (or Jabber id with Jabber true).
    TChatPick PickForOpen(bool Jabber, int SessionId, std::string_view Login);
    // Window for a room: bound by room id, else fresh, else free.
    TChatPick PickForRoom(const std::array<uint8_t, 8>& RoomId);

    // Removes the first pending message with this id, windows in order; false when none.
    bool RemovePending(uint32_t MsgId);

    // The session ended: every pending message leaves its list (returned in window order),
    // the send button is disabled and " (offline)" marks the caption unless Preactive does.
    std::vector<TLostMessage> DisconnectReset();
    // A new connection starts: no partner counts as online.
    void ClearPartnerOnline();

private:
    int TakeFresh();
    // ByInUse: a window that holds a conversation (InUse) stays with it (messages, rooms);
    // else one whose partner is online does (the user opening a chat).
    TChatPick PickFreeOrReuse(bool AllowReuse, bool ByInUse);
    TChatPick Done(int n, TPickRule Rule);

    std::array<TChatWinState, ChatPoolSize> Windows;
    int ChatWindowCount = 0;
};

// The pool of the program; window n of it belongs to chat window n.
extern TChatPool ChatWinStates;

// A window given to another partner: input box and typing state cleared, the view empty.
void ResetChatWindow(TChatWinState& W);

// Binds the window to a partner login. When Login differs from ContactLogin (exact) or the
// picture is stale (the show-pictures option changed), the room state is cleared and true is
// returned: the window then looks up the picture again (PictureContactIndex). Messages still
// waiting for their acknowledgement keep the partner they were sent to.
bool BindContact(TChatWinState& W, const std::string& Login, bool PictureStale = false);
// The contact whose picture the window shows: the first with exactly this login, kind 0 and
// kind equal to Proto; 0 when none (no picture).
int PictureContactIndex(const TChatWinState& W);

// Binds window W for the user opening a chat with contact C (after PickForOpen): partner
// fields, caption (" [jid]", " - status", " (offline)"), Preactive, PartnerOnline, send button.
void BindForOpen(TChatWinState& W, const Tklient& C);

// Incoming typing notice for window W from a contact with this alias: the note text
// ("<name> píše..." / "<name> is typing..."); TypingShown is set. The window restarts remtype.
QString TypingNoticeReceived(TChatWinState& W, const QString& Alias);
// remtype fired, or a message arrived: the note is gone.
void TypingNoticeExpired(TChatWinState& W);

// A key counted as typing in the input box (not char 127, not Enter with ofEnterSends).
// True when mcTyping is to be sent now: typing was not running, the window is bound to an
// online own-network contact and the session is connected. TypingPending is set; the window
// starts typing (a running timer keeps its phase).
bool TypingKeyPressed(TChatWinState& W, bool TypingRunning, bool Connected);
// typing fired: true when mcTyping is to be sent (the timer keeps running); false when the
// timer is to be stopped.
bool TypingTimerFired(TChatWinState& W, bool Connected);
// Sending, the close button and undocking stop typing.
inline void TypingStopped(TChatWinState& W) {
    W.TypingPending = false;
}
