// The room mode of a chat window: the member panel beside the view (members in their
// colours and states, the founder, the member menu and the room-settings menu), the member
// styles of the view and the leave when the window closes. The rules are in room_state.
#pragma once

#include <QWidget>

#include <vector>

class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class TForm2;
class TChatView;

// Header colours of room members (0x00BBGGRR), at least one; GPColorChain at the close.
extern std::vector<int> MemberColors;
// MemberColors from GPColorChain and the incoming-header colour (once per run).
void LoadMemberColors();
// Styles 10 and up of the view: copies of style 2 in the member colours.
void ApplyMemberStyles(TChatView& view);

class TRoomPanel : public QWidget {
    Q_OBJECT
public:
    explicit TRoomPanel(TForm2& window);

    // UpdateRoomPanel: members, founder label, the send button and the founder's entries.
    void UpdateRoomPanel();
    // The "Stálý člen" mark from the room file.
    void UpdateSavedPasswordMark();
    void Retranslate();

    QLabel* Title = nullptr;  // "Účastníci"
    QPushButton* membpanelhider = nullptr;  // hides the panel, membpanelshower brings it back
    QListWidget* MembList = nullptr;
    QLabel* sLabel2 = nullptr;  // "Room created by: "
    QLabel* sLabel3 = nullptr;  // the founder
    QPushButton* gpsetts = nullptr;
    QMenu* gpoptis = nullptr;     // room settings
    QMenu* membspopup = nullptr;  // member menu
    QAction* ChangePassword = nullptr;
    QAction* DeleteRoom = nullptr;
    QAction* SteadyMember = nullptr;
    QAction* Kick = nullptr;
    QAction* Appoint = nullptr;
    QAction* AddContact = nullptr;
    QAction* Separator = nullptr;
    QAction* SendFile = nullptr;     // the member's contact gets a file
    QAction* Call = nullptr;          // a voice call to the member's contact
    QAction* Video = nullptr;         // a video call to the member's contact
    QAction* ShareDesktop = nullptr;  // our desktop offered to the member's contact
    std::string MenuLogin;  // the member the member menu acts on

private:
    void OpenMemberMenu(const QPoint& at);
    void SendBytes(const std::vector<uint8_t>& frame);
    TForm2& Window;
};

// The window's panel, made on first use in the place of the window's membpanel.
TRoomPanel* RoomPanelOf(TForm2& window, bool create = true);
// Shows a room window just entered, or brings up one entered again (AlreadyOpen): a window
// of its own is shown without activation; with tabs on it is docked into the container.
void ShowRoomWindow(TForm2& w, bool AlreadyOpen);
// A room message arrived: a window of its own is shown and flashed when not active; a
// docked window's tab is added and flashed unless the container shows it.
void AlertRoomWindow(TForm2& w);
// Leaves the room of window n when it is one (drLeave, submenu entry, panel hidden).
void LeaveRoomWindow(int number);
// Closing a room window or its tab leaves the room (the chat windows' leave hook).
void UseRoomLeave();
// The session ended: the rooms' submenu entries go and the member panels hide (the server
// has dropped the memberships; steady rooms come back at the next sign-in).
void RoomsSessionEnded();
