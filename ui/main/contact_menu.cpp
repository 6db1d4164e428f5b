/*
 * Decides how the contact menu looks when it opens, supplies the captions of the main window's
 * menus and hints, and fits the window frame to a screen. ContactMenuState works in two passes:
 * the first sets items from the click flags and the contact's capabilities, the second narrows
 * them once a focused row and a contact are known. Results are plain values, so applying them to
 * widgets is left to the caller.
 */
#include "ui/main/contact_menu.h"

#include "lang/ui_texts.h"

namespace {

// Contacts are counted from 1, so index 0 is rejected. Both Count and the vector's size must admit
// the index: with Count 3 and a vector of 3 entries, index 3 gives null because the last element
// is 2. The pointer holds only while the vector is not changed.
const Tklient* ContactAt(const TContactMenuInput& In, int Index) {
    if (!In.Contacts || Index < 1 || Index > In.Count ||
        Index >= static_cast<int>(In.Contacts->size()))
        return nullptr;
    return &(*In.Contacts)[static_cast<size_t>(Index)];
}

// Rows are counted from 0, unlike contacts. The default FocusedRow of -1 gives null, which
// ContactMenuState takes as no focused row.
const TListRow* RowAt(const TContactMenuInput& In, int Row) {
    if (!In.Rows || Row < 0 || Row >= static_cast<int>(In.Rows->size()))
        return nullptr;
    return &(*In.Rows)[static_cast<size_t>(Row)];
}

// Two or more rows, each an online own-network contact with a session id.
bool OnlineNativeMulti(const TContactMenuInput& In) {
    if (In.SelectedRows.size() < 2)
        return false;
    for (int r : In.SelectedRows) {
        const TListRow* row = RowAt(In, r);
        // For a contact row, Index is the position in the contact list. A group header or a bad
        // row number leaves c null, and one such row makes the whole selection fail.
        const Tklient* c = row && row->Kind == rkContact ? ContactAt(In, row->Index) : nullptr;
        if (!c || c->Kind != ckNative || c->Status == psOffline || c->Id <= 0)
            return false;
    }
    return true;
}

QString Text(int language, const char* czech, const char* english) {
    return QString::fromUtf8(language == 1 ? english : czech);
}

}  // namespace

TContactMenuState ContactMenuState(const TContactMenuInput& In) {
    TContactMenuState out;
    if (!In.SignedIn) {
        out.Dismiss = true;
        return out;
    }
    const bool C = In.OnContact, G = In.OnGroup;
    const int selCount = static_cast<int>(In.SelectedRows.size());
    // True for an empty selection as well as for one row.
    const bool S = selCount < 2;
    const bool M = OnlineNativeMulti(In);
    const int sel = SelectedContactOfRows(In.Rows ? *In.Rows : std::vector<TListRow>{},
                                          In.FocusedRow, selCount);
    const Tklient* k = ContactAt(In, sel);
    const bool files = k && k->CanFiles, chat = k && k->CanChat, voice = k && k->CanVoice,
               video = k && k->CanVideo, desktop = k && k->CanDesktop, games = k && k->CanGames;

    // For another language both captions stay unset; Text itself would fall back to Czech.
    if (In.Language == 0 || In.Language == 1) {
        out.RemoveCaption = G ? Text(In.Language, "Odstranit skupinu", "Remove group")
                              : Text(In.Language, "Odstranit kontakt", "Delete contact");
        out.CallCaption = G ? Text(In.Language, "Volat všechny ve skupině", "Call all in group")
                            : Text(In.Language, "Volat", "Make a call");
    }

    auto& it = out.Items;
    for (int hidden : {int(cmPrivateNet), int(cmTablet), int(cmAgentSep), int(cmAgent)})
        it[size_t(hidden)].Visible = false;
    it[cmGroupUp].Visible = it[cmGroupDown].Visible = G && S;

    it[cmSendFile].Enabled = C && S && files;
    it[cmOpenChat].Enabled = C && chat;
    it[cmCall].Enabled = (C && S && voice) || G || M;
    it[cmVideoCall].Enabled = C && S && video;
    it[cmDesktop].Enabled = C && S && desktop;
    it[cmChime].Enabled = C && S;
    it[cmGroupChat].Enabled = (C && S && chat) || M;
    bool anyGame = false;
    // An entry is enabled only while its game is not running: GameRunning {true, false, false}
    // with a single contact gives {false, true, true}. These values stand if the function returns
    // before the second pass.
    for (size_t g = 0; g < 3; ++g) {
        out.GameEntries[g] = ((C && S) || M) && !In.GameRunning[g];
        anyGame = anyGame || out.GameEntries[g];
    }
    it[cmGames].Enabled = (games || M) && anyGame;
    it[cmAddContact].Enabled = true;
    it[cmRemove].Enabled = it[cmRename].Enabled = (C || G) && S;
    for (int i : {int(cmReauth), int(cmEmail), int(cmAssignGroup), int(cmAboutUser),
                  int(cmInvisible), int(cmBlock)})
        it[size_t(i)].Enabled = C && S;

    const TListRow* focused = RowAt(In, In.FocusedRow);
    // Moves a single or empty selection to the focused row: SelectedRows {4} with FocusedRow 6
    // sets SelectOnly to 6. Two or more selected rows are left alone, so a multiple selection
    // survives the click.
    if (focused && selCount == 1) {
        const int only = In.SelectedRows[0];
        if (only != In.FocusedRow)
            out.SelectOnly = In.FocusedRow;
    } else if (focused && selCount == 0) {
        out.SelectOnly = In.FocusedRow;
    }

    if (!focused) {
        it[cmAboutUser].Enabled = false;
        it[cmChime].Enabled = false;
        return out;
    }
    if (!k)
        return out;

    const bool native = k->Kind == ckNative;
    // An own-network contact qualifies only while offline; other kinds qualify in any status.
    it[cmReauth].Enabled = (k->Flags & 0x01) == 0 && C && (!native || k->Status == psOffline);
    it[cmInvisible].Checked = native && (k->Flags & cfInvisible) != 0;
    it[cmBlock].Checked = native && (k->Flags & cfBlocked) != 0;
    it[cmInvisible].Enabled = it[cmBlock].Enabled = native && C && S;

    // From here the chime state doubles as the test for a reachable single contact, as it needs C,
    // S and a positive Id. File, video and desktop follow it, so a contact with CanFiles but Id 0
    // loses the send item. Calls and group chat also accept M, because chime is false when several
    // rows are selected.
    it[cmChime].Enabled = it[cmChime].Enabled && k->Id > 0 && C;
    const bool chime = it[cmChime].Enabled;
    for (int i : {int(cmSendFile), int(cmVideoCall), int(cmDesktop)})
        it[size_t(i)].Enabled = it[size_t(i)].Enabled && chime;
    it[cmCall].Enabled = it[cmCall].Enabled && (chime || M);
    it[cmGroupChat].Enabled = it[cmGroupChat].Enabled && (chime || M);
    anyGame = false;
    for (size_t g = 0; g < 3; ++g) {
        out.GameEntries[g] = (chime || M) && !In.GameRunning[g];
        anyGame = anyGame || out.GameEntries[g];
    }
    it[cmGames].Enabled = it[cmGames].Enabled && chime && anyGame;
    it[cmEmail].Enabled = !k->Email.isEmpty() && C && native;

    if (k->Kind == ckJabber && (k->Flags & cfAgent) != 0 && C) {
        it[cmAgentSep].Visible = it[cmAgent].Visible = true;
        out.AgentCaption = k->Status == psOffline ? sMenuActivateAgent : sMenuDeactivateAgent;
    }
    return out;
}

bool MainMenuTextsFor(int language, TMainMenuTexts& out) {
    // Refused before anything is written, so out keeps its former contents when the result is
    // false.
    if (language != 0 && language != 1)
        return false;
    const auto T = [language](const char* cz, const char* en) { return Text(language, cz, en); };
    // Each text must sit at its TContactMenuItem value; the empty strings hold the separator
    // positions 9, 19, 22 and 25. Leaving one out would shift the captions after it.
    out.Contact = {T("Zaslat soubor", "Send file"),
                   T("Otevřít chat", "Open chat"),
                   T("Volat", "Make a call"),
                   T("Videohovor", "Videocall"),
                   T("Sdílení plochy", "Shared desktop"),
                   T("Zazvonit", "Chime"),
                   T("Diskuzní skupina", "Group chat"),
                   T("Hry", "Games"),
                   T("Privátní síť", "Private network"),
                   QString(),
                   T("Přidat kontakt", "Add contact"),
                   T("Odstranit kontakt", "Delete contact"),
                   T("Znovu vyžádat autorizaci", "Request reauthorization"),
                   T("Poslat Email", "Send Email"),
                   T("Přejmenovat", "Rename contact"),
                   T("Zařadit do skupiny", "Assign to group"),
                   T("O uživateli...", "About user..."),
                   T("Posunout výše", "Move up"),
                   T("Posunout níže", "Move down"),
                   QString(),
                   T("Neviditelný pro uživatele", "Invisible for this user"),
                   T("Blokovat vše příchozí", "Block all incoming"),
                   QString(),
                   T("Skrýt offline uživatele", "Hide offline contacts"),
                   T("Otevřít tablet", "Open tablet"),
                   QString(),
                   T("Aktivovat agenta", "Activate agent")};
    out.NewRoom = T("Nová", "New");
    out.Gomoku = T("Piškvorky", "Connect Five");
    out.Reversi = QStringLiteral("Reversi");
    out.ConnectFour = QStringLiteral("4Connect");
    out.Main = {T("Přidat kontakt", "Add contact"),
                T("Jabber transport", "Jabber transport"),
                T("Diskuzní skupiny", "Discussion groups"),
                T("Nastavit status", "Set my own status"),
                QString(),
                T("Stav \"Přítomen\"", "Set \"I am online\""),
                T("Stav \"Pryč\"", "Set \"I am away\""),
                QString(),
                T("Správa účtu", "Manage my account"),
                T("Nápověda", "Help"),
                T("Info o připojení", "Connection info"),
                T("Aktualizovat", "Update application"),
                T("Důležité události", "Important events"),
                T("Přehrávač hovorů", "Player of calls"),
                T("O aplikaci ...", "About application"),
                T("Ukončit", "Exit")};
    out.HintOptions = T("Nastavení", "Settings");
    out.HintTransfers = T("Stav přenosu souborů", "File transfers");
    out.HintCustomStatus = T("Nastavení vlastní zprávy jako status", "Set my own status message");
    out.HintMainMenu = T("Hlavní menu", "Main menu");
    out.HintSendFile = out.Contact[cmSendFile];
    out.HintOpenChat = out.Contact[cmOpenChat];
    out.HintCall = out.Contact[cmCall];
    out.HintVideo = out.Contact[cmVideoCall];
    return true;
}

// The right and bottom limits come first and the zero limits after them, so a frame larger than
// the screen keeps its top left corner in view. On a 1280 by 720 screen, a 300 by 900 frame at
// (1200, 400) moves to left 980, top -200 and then 0, and its height is cut to 670. The width is
// never changed.
QRect PlaceMainWindow(const QRect& frame, const QSize& screen) {
    int left = frame.x(), top = frame.y(), height = frame.height();
    const int w = screen.width(), h = screen.height();
    if (left + frame.width() > w)
        left = w - frame.width();
    if (top + height + 20 > h)
        top = h - 20 - height;
    if (top < 0)
        top = 0;
    if (left < 0)
        left = 0;
    if (height > h - 50)
        height = h - 50;
    return QRect(left, top, frame.width(), height);
}
