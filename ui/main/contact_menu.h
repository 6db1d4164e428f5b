// What the contact menu (PopupMenu2) shows and enables for what was right-clicked, and the
// captions of the main window's menus and buttons. Plain code over the rows and contacts.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>

#include <array>
#include <optional>
#include <vector>

#include "session/contacts/contact_record.h"
#include "ui/controls/contact_rows.h"

// Positions of the contact menu's items.
enum TContactMenuItem : int {
    cmSendFile = 0,      // Zaslatsoubor1
    cmOpenChat = 1,      // Chatovacokno1
    cmCall = 2,          // Volat1
    cmVideoCall = 3,     // Videohovor1
    cmDesktop = 4,       // Sdlenplochy1
    cmChime = 5,         // Zazvonit1
    cmGroupChat = 6,     // Skuzpinovchat1
    cmGames = 7,         // Hry1
    cmPrivateNet = 8,    // Privtns1
    cmAddContact = 10,   // Pidatkontakt2
    cmRemove = 11,       // Odstranitkontakt1
    cmReauth = 12,       // Znovuvydatautorizaci1
    cmEmail = 13,        // PoslatEmail1
    cmRename = 14,       // Pejmenovat1
    cmAssignGroup = 15,  // Zaaditdoskupiny1
    cmAboutUser = 16,    // Ouivateli1
    cmGroupUp = 17,      // Posunoutve1
    cmGroupDown = 18,    // Posunoutne1
    cmInvisible = 20,    // Neviditelnprokontakt1
    cmBlock = 21,        // Blokovatvepchoz1
    cmHideOffline = 23,  // Skrtofflineuivatele1
    cmTablet = 24,       // Otevttablet1
    cmAgentSep = 25,     // separator before the agent item
    cmAgent = 26,        // Aktivovatagenta1
    ContactMenuItemCount = 27
};

struct TMenuItemState {
    bool Visible = true;
    bool Enabled = true;
    bool Checked = false;
};

// What the menu was opened on and the state it reads.
struct TContactMenuInput {
    bool SignedIn = false;   // connected and SessionState 2 or more
    bool OnContact = false;  // MenuOnContact
    bool OnGroup = false;    // MenuOnGroup
    const std::vector<TListRow>* Rows = nullptr;
    std::vector<int> SelectedRows;  // row numbers
    int FocusedRow = -1;
    const std::vector<Tklient>* Contacts = nullptr;  // entries 1..Count
    int Count = 0;
    std::array<bool, 3> GameRunning{};  // gomoku, reversi, connect-four windows have a game
    int Language = 0;
};

struct TContactMenuState {
    bool Dismiss = false;  // the menu does not open
    std::array<TMenuItemState, ContactMenuItemCount> Items{};
    std::array<bool, 3> GameEntries{};  // the entries of the games submenu
    // The selection after opening: the focused row alone when set.
    std::optional<int> SelectOnly;
    // Captions that change (the call item, the remove item, the agent item).
    std::optional<QString> CallCaption, RemoveCaption, AgentCaption;
};

// The decision of PopupMenu2Popup.
TContactMenuState ContactMenuState(const TContactMenuInput& In);

// Captions of the menus and the buttons of the main window for a language (0 or 1).
struct TMainMenuTexts {
    std::array<QString, ContactMenuItemCount> Contact;  // empty for the separators
    QString NewRoom, Gomoku, Reversi, ConnectFour;
    std::array<QString, 16> Main;  // PopupMenu3 by position; empty for the separators
    QString HintOptions, HintTransfers, HintCustomStatus, HintMainMenu;
    QString HintSendFile, HintOpenChat, HintCall, HintVideo;
};
bool MainMenuTextsFor(int language, TMainMenuTexts& out);

// Where the main window goes when it shows on a screen of that size: its right edge inside,
// its bottom 20 pixels above the screen's, never above or left of the screen's corner, and no
// taller than the screen less 50.
QRect PlaceMainWindow(const QRect& frame, const QSize& screen);
