// The client's side of discussion rooms without widgets: what each room notice of the server
// does to the chat pool, the header colours of members, the replies' messages, the requests
// the main window and the room window send, the rejoin after sign-in and the input checks of
// the join window. The windows show what these rules decide.
#pragma once

#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "chat/chat_pool.h"
#include "session/wire/room_frames.h"

struct Tklient;

namespace rooms {

using roomframes::TBytes;
using roomframes::TNotice;
using roomframes::TRoomId;

// ---- Notices of the server -----------------------------------------------------------------

struct TEntered {
    int Number = 0;            // the room window; 0 with Limit
    bool AlreadyOpen = false;  // the window only comes up, nothing changed
    bool Limit = false;        // no window to be had: sChatWindowLimit, the room is not shown
    bool Reset = false;        // the window was taken from another partner: clear its view
    // The window was taken from another room: that room is left (drLeave to send).
    std::optional<TRoomId> LeftRoom;
};
// drJoined: binds a window to the room (name, founder, password, permanence, members).
TEntered RoomEntered(TChatPool& pool, const TNotice& n);

// The window of the room (a room window with that id), 0 when none.
int RoomWindow(const TChatPool& pool, const TRoomId& id);

// drAddMember: the member is appended unless listed; the window number when it was (the
// joined line is written), else 0.
int RoomMemberJoined(TChatPool& pool, const TNotice& n);
struct TMemberLeft {
    int Number = 0;
    std::string Name;   // as it was listed
    bool Self = false;  // the own login: the founder kicked us, the room is closed here
};
// drMemberLeft: the first matching member is removed. When it is the own entry, the window
// stays a room window that can no longer send (as after drDelete).
TMemberLeft RoomMemberLeft(TChatPool& pool, const TNotice& n, const std::string& ownLogin);
// drMemberState: the member's state; the window number when a member changed.
int RoomMemberState(TChatPool& pool, const TNotice& n);
// drSetCreator: the founder; the window number.
int RoomFounderChanged(TChatPool& pool, const TNotice& n);
// drDelete: members emptied, sending off; the window number (the deleted line is written).
int RoomClosed(TChatPool& pool, const TNotice& n);

struct TRoomLine {
    enum class TKind { Drop, Echo, Show } Kind = TKind::Drop;
    int Number = 0;
    QString Login;  // sender, 8-bit decoded
    QString Text;   // UTF-8, or the raw bytes when that gives nothing
    int Style = 2;  // header style of the view
};
// drMessage: the echo of an own message clears its pending entry; a member's message is to
// be shown in the room's window. memberColours is the number of member styles (10 + k).
TRoomLine RoomMessage(TChatPool& pool, const TNotice& n, uint8_t ownId, const std::string& ownLogin,
                      int memberColours);

// Header style of a member's message: 10 + k for the k-th member not counting the own entry,
// k taken modulo the colours; 2 without colours and for a sender not in the list.
int MemberHeaderStyle(const std::vector<TGPmemb>& members, const std::string& ownLogin,
                      const std::string& sender, int memberColours);
// Style of the member panel entry i: 1 for the own entry, else as a message of that member.
int MemberPanelStyle(const std::vector<TGPmemb>& members, const std::string& ownLogin, size_t i,
                     int memberColours);

// Replies (drNameExists ... drDone) of mcRoom and mcPrivateNet.
struct TReplyAction {
    enum class TKind { Nothing, Error, Information, Forget } Kind = TKind::Nothing;
    QString Text;  // Error and Information: in the current language
    TRoomId Id{};  // Forget: the room whose stored password goes
};
TReplyAction RoomReply(const TNotice& n);

// ---- Requests ------------------------------------------------------------------------------

// "Nový": a temporary room with the selected contacts that are online and have a session
// id; empty when none is.
TBytes TemporaryRoomFrame(uint8_t ownId, const QString& name, const QString& password,
                          const std::vector<const Tklient*>& selected);
// The preset name of "Nový": sRoomDefaultName and four random digits.
QString DefaultRoomName();

struct TAddToRoom {
    std::vector<TBytes> Frames;  // drAddMember for each contact to invite
    bool BringUp = false;        // a selected contact is a member already: show the window
};
// A room entry of the group-chat submenu, for the selected contacts.
TAddToRoom AddSelectedToRoom(const TChatWinState& w, uint8_t ownId,
                             const std::vector<const Tklient*>& selected);

// The room window's leave: drLeave, then the window is no longer a room window.
TBytes LeaveRoom(TChatWinState& w, uint8_t ownId);
// Frames of the room window's commands (8-bit texts).
TBytes KickFrame(const TChatWinState& w, uint8_t ownId, const std::string& login);
TBytes SetCreatorFrame(const TChatWinState& w, uint8_t ownId, const std::string& login);
TBytes SetPasswordFrame(const TChatWinState& w, uint8_t ownId, const QString& password);
TBytes DeleteRoomFrame(const TChatWinState& w, uint8_t ownId, const QString& password);
// TForm38: join or create a permanent room.
TBytes JoinFrame(uint8_t ownId, const QString& name, const QString& password);
TBytes CreatePermanentFrame(uint8_t ownId, const QString& name, const QString& password);

// The send button of a room window: off for a deleted room and for a room with one member.
bool RoomCanSend(const TChatWinState& w);
// The founder's entries (password, delete, kick, appoint).
bool IsRoomFounder(const TChatWinState& w, const std::string& ownLogin);

// ---- Room file -----------------------------------------------------------------------------

// drRejoin for every room of steady membership of the account (file order).
std::vector<TBytes> RejoinSavedRooms(uint8_t ownId, const QString& ownLogin,
                                     const QString& serverHost);
// drNoSuchRoom / drWrongPassword answering a rejoin: the room's key goes.
void ForgetRoomPassword(const QString& ownLogin, const QString& serverHost, const TRoomId& id);
// "Stálý člen" ticked or unticked: the room's password is stored (never removed here).
bool SetSteadyMember(const QString& ownLogin, const QString& serverHost, const TChatWinState& w);
// The mark of "Stálý člen": a password other than NoRoomPassword is stored.
bool IsSteadyMember(const QString& ownLogin, const QString& serverHost, const TRoomId& id);

// ---- TForm38 -------------------------------------------------------------------------------

// The warning of the join window's check, empty when name and password pass.
QString CheckRoomInput(const QString& name, const QString& password);
// The name holds characters outside 7-bit ASCII (the first question of Create).
bool HasNonLatinName(const QString& name);

// ---- Member colours ------------------------------------------------------------------------

// MemberColors from GPColorChain (Base64 of decimal lines ended by CR LF): entry 0 defaults
// to inHeadColor, lines that are no numbers keep inHeadColor.
std::vector<int> ParseMemberColors(const QString& chain, int inHeadColor);
QString BuildMemberColorChain(const std::vector<int>& colors);

}  // namespace rooms
