// The main window's contact menu, main menu and buttons: creation, captions, the states that
// follow the session, and the items that only open another window.
#include <QAction>
#include <QBoxLayout>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>

#include "app/utils/wire_text.h"
#include "chat/chat_pool.h"
#include "games/game_hub.h"
#include "lang/languages.h"
#include "session/session_state.h"
#include "session/signin_state.h"
#include "settings/settings_globals.h"
#include "ui/controls/contact_list_box.h"
#include "ui/dialogs/account_window.h"
#include "ui/dialogs/call_player_window.h"
#include "ui/dialogs/contact_search_window.h"
#include "ui/dialogs/custom_status_window.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/dialogs/important_events.h"
#include "ui/dialogs/info_windows.h"
#include "ui/dialogs/rename_group_window.h"
#include "ui/dialogs/update_window.h"
#include "ui/main/call_handlers.h"
#include "ui/main/contact_actions.h"
#include "ui/main/contact_menu.h"
#include "ui/main/desktop_handlers.h"
#include "ui/main/form1.h"
#include "ui/main/jabber_actions.h"
#include "ui/main/rename_menu.h"
#include "ui/main/room_menu.h"
#include "ui/main/theme_icons.h"

namespace {

// The contact menu items whose feature exists in this client; the others stay disabled.
constexpr std::array<bool, ContactMenuItemCount> ContactItemWired = [] {
    // The array starts all false, so a position left out of the list stays false.
    // EnableAcceptedMenus and PopupMenu2Popup combine their own answer with this table, so a new
    // feature's position must be added here before its item can be enabled by them.
    std::array<bool, ContactMenuItemCount> w{};
    for (int i : {cmSendFile, cmOpenChat, cmChime, cmGroupChat, cmGames, cmAddContact, cmRemove, cmReauth, cmEmail,
                  cmGroupUp, cmGroupDown, cmInvisible, cmBlock, cmHideOffline, cmRename,
                  cmAssignGroup, cmAgent, cmAboutUser, cmDesktop, cmCall, cmVideoCall})
        w[size_t(i)] = true;
    return w;
}();

// These positions share the numbering of the cm constants. CreateMenus places the separators by
// them, and the loops over captions and states skip them, so inserting an item means moving these
// numbers together with the constants.
constexpr bool IsSeparator(int pos) {
    return pos == 9 || pos == 19 || pos == 22 || pos == 25;
}

// Show, the left-button press with a modifier on the custom status button, a click on the
// NAT warning icon.
class TMainWindowEvents : public QObject {
public:
    // The window is the parent, so Qt deletes the filter with it and nobody else has to own it.
    TMainWindowEvents(TForm1* f, QObject* statusButton, QObject* natIcon)
        : QObject(f), Form(f), Self(f), StatusButton(statusButton), NatIcon(natIcon) {}

protected:
    // Only pointers are compared before the event is known to be one of ours: the filter also
    // sees the events of the window's destruction, when its members are gone.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::Show && watched == Self) {
            Form->FormShow();
        } else if (type == QEvent::MouseButtonPress && watched == StatusButton) {
            // The cast holds because Qt delivers a QMouseEvent for this event type, which was
            // tested just above.
            const auto* m = static_cast<QMouseEvent*>(event);
            // A plain left press is left to the button's clicked signal, which opens the custom
            // status window.
            if (m->button() == Qt::LeftButton && m->modifiers() != Qt::NoModifier)
                Form->sBitBtn3MouseDown(m->modifiers());
        } else if (type == QEvent::MouseButtonRelease && watched == NatIcon) {
            Form->Image5Click();
        }
        // Nothing is swallowed. The watched object still handles the event itself, so a press with
        // a modifier shows the diagnostics and the button goes on with its normal press handling.
        return false;
    }

private:
    TForm1* Form;
    // The same window as Form, converted to a QObject pointer while it is still whole, so that the
    // filter can compare it with the watched object without touching the window.
    const QObject* Self;
    const QObject* StatusButton;
    const QObject* NatIcon;
};

QString ChatWindowsDiagnostics(bool readerActive, bool connected) {
    QString text = QStringLiteral("Chatwins:\r");
    // Chat windows are numbered from 1, so the last number is ChatPoolSize itself.
    for (int n = 1; n <= ChatPoolSize; ++n) {
        const TChatWinState& w = ChatWinStates.Window(n);
        // The login and Preactive go in with one arg call, which fills both places in one pass.
        // With separate calls a login containing %3 would have that part replaced by the Preactive
        // text.
        text += QStringLiteral("ID:%1 Name:%2 Preactive:%3 Proto:%4\r")
                    .arg(w.ContactId)
                    .arg(FromCp1250(w.ContactLogin), FromCp1250(w.Preactive))
                    .arg(w.Proto);
    }
    const auto yes = [](bool b) { return b ? QStringLiteral("YES") : QStringLiteral("NO"); };
    return text + QStringLiteral("\r\rNetReader: ") + yes(readerActive) +
           QStringLiteral("\rTCPClient:") + yes(connected);
}

}  // namespace

// Builds both menus and both button rows, connects them, and ends by putting everything into the
// signed-out state. The list box, the status line, the NAT icon and the central widget's layout
// must exist before the call. The closing calls use every item and button pointer, so new ones
// have to be created above them.
void TForm1::CreateMenus() {
    PopupMenu2 = new QMenu(this);
    for (int pos = 0; pos < ContactMenuItemCount; ++pos) {
        QAction* a = nullptr;
        if (IsSeparator(pos)) {
            a = PopupMenu2->addSeparator();
        } else if (pos == cmGroupChat || pos == cmGames) {
            // addMenu returns the action that stands for the submenu, and menu() on it later gives
            // access to the entries. The submenu gets PopupMenu2 as its parent because addMenu
            // does not take ownership.
            a = PopupMenu2->addMenu(new QMenu(PopupMenu2));
        } else {
            a = PopupMenu2->addAction(QString());
        }
        // Separators are stored too, so an index in this array equals the position in the menu and
        // the cm constants can be used directly.
        ContactMenuItems[size_t(pos)] = a;
    }
    auto item = [this](int pos) { return ContactMenuItems[size_t(pos)]; };
    Zaslatsoubor1 = item(cmSendFile);
    Chatovacokno1 = item(cmOpenChat);
    Volat1 = item(cmCall);
    Videohovor1 = item(cmVideoCall);
    Sdlenplochy1 = item(cmDesktop);
    Zazvonit1 = item(cmChime);
    Skuzpinovchat1 = item(cmGroupChat);
    Hry1 = item(cmGames);
    Privtns1 = item(cmPrivateNet);
    Pidatkontakt2 = item(cmAddContact);
    Odstranitkontakt1 = item(cmRemove);
    Znovuvydatautorizaci1 = item(cmReauth);
    PoslatEmail1 = item(cmEmail);
    Pejmenovat1 = item(cmRename);
    Zaaditdoskupiny1 = item(cmAssignGroup);
    Ouivateli1 = item(cmAboutUser);
    Posunoutve1 = item(cmGroupUp);
    Posunoutne1 = item(cmGroupDown);
    Neviditelnprokontakt1 = item(cmInvisible);
    Blokovatvepchoz1 = item(cmBlock);
    Skrtofflineuivatele1 = item(cmHideOffline);
    Otevttablet1 = item(cmTablet);
    Aktivovatagenta1 = item(cmAgent);
    Nov1 = Skuzpinovchat1->menu()->addAction(QString());
    Skuzpinovchat1->menu()->addSeparator();
    Pikvorky1 = Hry1->menu()->addAction(QString());
    Reversi1 = Hry1->menu()->addAction(QString());
    N4Connect1 = Hry1->menu()->addAction(QString());
    // The three game entries get their real state each time the menu pops up.
    for (QAction* a : {Nov1, Pikvorky1, Reversi1, N4Connect1})
        a->setEnabled(false);
    Privtns1->setVisible(false);
    Otevttablet1->setVisible(false);
    ContactMenuItems[cmAgentSep]->setVisible(false);
    Aktivovatagenta1->setVisible(false);
    for (QAction* a : {Neviditelnprokontakt1, Blokovatvepchoz1, Skrtofflineuivatele1})
        a->setCheckable(true);
    // The mark starts from the setting, and PopupMenu2Popup leaves this item's mark alone.
    Skrtofflineuivatele1->setChecked(ofHideOffline);

    connect(Chatovacokno1, &QAction::triggered, this, [this] { sButton2Click(); });
    connect(Sdlenplochy1, &QAction::triggered, this, [this] { OfferDesktopToSelected(*this); });
    connect(Volat1, &QAction::triggered, this, [this] { CallSelectedContact(*this); });
    connect(Videohovor1, &QAction::triggered, this, [this] { VideoCallSelectedContact(*this); });
    ConnectGameEntries();
    connect(Zazvonit1, &QAction::triggered, this, [this] { Zazvonit1Click(); });
    connect(Pidatkontakt2, &QAction::triggered, this, [this] { Pidatkontakt1Click(); });
    connect(Odstranitkontakt1, &QAction::triggered, this, [this] { Odstranitkontakt1Click(); });
    connect(Aktivovatagenta1, &QAction::triggered, this,
            [this] { JabberAgentClick(ListBox1->GetSelectedContact(), ContactActionHost); });
    connect(Znovuvydatautorizaci1, &QAction::triggered, this,
            [this] { Znovuvydatautorizaci1Click(); });
    connect(PoslatEmail1, &QAction::triggered, this, [this] { PoslatEmail1Click(); });
    connect(Posunoutve1, &QAction::triggered, this, [this] { Posunoutve1Click(); });
    connect(Pejmenovat1, &QAction::triggered, this, [this] { OpenRenameWindow(*this); });
    connect(Zaaditdoskupiny1, &QAction::triggered, this, [this] { OpenGroupWindow(*this); });
    connect(Ouivateli1, &QAction::triggered, this, [this] { OpenContactInfo(*this); });
    connect(Posunoutne1, &QAction::triggered, this, [this] { Posunoutne1Click(); });
    // These two act on the check state the menu showed, not on Qt's toggled one.
    connect(Neviditelnprokontakt1, &QAction::triggered, this, [this] {
        // Qt toggles a checkable item before it emits triggered. An item shown unchecked is
        // therefore checked by now, and this puts it back to unchecked for the handler to read.
        // setChecked does not emit triggered, so the handler is not entered twice.
        Neviditelnprokontakt1->setChecked(!Neviditelnprokontakt1->isChecked());
        Neviditelnprokontakt1Click();
    });
    connect(Blokovatvepchoz1, &QAction::triggered, this, [this] {
        Blokovatvepchoz1->setChecked(!Blokovatvepchoz1->isChecked());
        Blokovatvepchoz1Click();
    });
    // Unlike the two items above, this handler runs with the mark already toggled by Qt.
    connect(Skrtofflineuivatele1, &QAction::triggered, this,
            [this] { Skrtofflineuivatele1Click(); });

    PopupMenu3 = new QMenu(this);
    std::array<QAction*, 16> main{};
    // Positions 4 and 7 are separators, so the assignments below skip main[4] and main[7].
    // RetranslateMenus repeats the same sixteen places with null pointers there, and both lists
    // have to change together.
    for (int pos = 0; pos < 16; ++pos)
        main[size_t(pos)] =
            pos == 4 || pos == 7 ? PopupMenu3->addSeparator() : PopupMenu3->addAction(QString());
    Pidatkontakt1 = main[0];
    AktivovatJabber1 = main[1];
    Vstoupitdodiskuze1 = main[2];
    Nastavitstatus1 = main[3];
    StavOnline1 = main[5];
    StavPry1 = main[6];
    Sprvatu1 = main[8];
    Npovda1 = main[9];
    Infoopipojen1 = main[10];
    Aktualizovat1 = main[11];
    Dleitudlosti1 = main[12];
    Pehrvazznam1 = main[13];
    Minimalizovat1 = main[14];
    Ukonit1 = main[15];
    ConnectRoomEntries(*this);
    StavOnline1->setCheckable(true);
    StavPry1->setCheckable(true);
    // Windows that this client does not have yet.
    Aktualizovat1->setEnabled(false);  // until the server announces a newer version
    connect(Aktualizovat1, &QAction::triggered, this, [] { Aktualizovat1Click(); });
    connect(Npovda1, &QAction::triggered, this, [] { ShowHelpTopic(0); });
    connect(Infoopipojen1, &QAction::triggered, this, [] { ShowConnectionInfo(); });
    // Despite its name, the item opens the about window.
    connect(Minimalizovat1, &QAction::triggered, this, [] { ShowAboutWindow(); });
    connect(Pidatkontakt1, &QAction::triggered, this, [this] { Pidatkontakt1Click(); });
    connect(Nastavitstatus1, &QAction::triggered, this, [this] { Nastavitstatus1Click(); });
    // The argument tells the status code that the user made the change, as the tray's entry does.
    connect(StavOnline1, &QAction::triggered, this, [this] { StavOnline1Click(true); });
    connect(StavPry1, &QAction::triggered, this, [this] { StavPry1Click(true); });
    connect(Dleitudlosti1, &QAction::triggered, this, [this] { Dleitudlosti1Click(); });
    connect(Pehrvazznam1, &QAction::triggered, this, [] { ShowCallPlayer(); });
    connect(Ukonit1, &QAction::triggered, this, [this] { Ukonit1Click(); });
    connect(Sprvatu1, &QAction::triggered, this, [] { ShowAccountEditor(); });
    connect(AktivovatJabber1, &QAction::triggered, this, [this] { JabberTransportMenuClick(*this); });

    auto* top = new QWidget(centralWidget());
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(0, 0, 0, 0);
    // The stretch takes up the spare width, which keeps the four buttons at the right edge until
    // the window is at its narrowest.
    topRow->addStretch(1);
    // The theme's icons; a sign of our own where the theme has none.
    const auto small = [top, topRow](QPushButton*& b, QStringList names, const char* glyph) {
        // The button gets either the icon or the glyph as its text, not both. It is written
        // through the reference into the window's member, so the later connects can use that
        // member.
        const QIcon icon = ThemeIcon(names);
        b = new QPushButton(icon.isNull() ? QString::fromUtf8(glyph) : QString(), top);
        if (!icon.isNull()) {
            b->setIcon(icon);
            b->setIconSize(QSize(16, 16));
        }
        // One fixed size for all four buttons lets the minimum width further down be worked out
        // from a single button.
        b->setFixedSize(26, 24);
        topRow->addWidget(b);
    };
    small(sBitBtn1, {QStringLiteral("configure"), QStringLiteral("preferences-system")}, "⚙");
    small(sBitBtn2, {QStringLiteral("download"), QStringLiteral("folder-download")}, "⇅");
    small(sBitBtn3, {QStringLiteral("document-edit"), QStringLiteral("edit-rename")}, "✎");
    small(sBitBtn4, {QStringLiteral("application-menu"), QStringLiteral("open-menu")}, "☰");
    connect(sBitBtn1, &QPushButton::clicked, this, [this] { Nastaven1Click(); });
    sBitBtn2->setEnabled(false);  // the transfers window
    connect(sBitBtn3, &QPushButton::clicked, this, [this] { sBitBtn3Click(); });
    connect(sBitBtn4, &QPushButton::clicked, this, [this] { sBitBtn4Click(); });

    // Call, video call and send file share the row in thirds; the chat button stays hidden.
    auto* bottom = new QWidget(centralWidget());
    auto* bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(0, 0, 0, 0);
    sbutton1 = new QPushButton(bottom);
    sbutton2 = new QPushButton(bottom);
    sbutton3 = new QPushButton(bottom);
    sButton4 = new QPushButton(bottom);
    // The order of this list is the order on screen: call, video call, send file.
    for (QPushButton* b : {sbutton3, sButton4, sbutton1}) {
        // Thirds of the row whatever their captions need: the window's width is the top row's.
        b->setSizePolicy(QSizePolicy::Ignored, b->sizePolicy().verticalPolicy());
        bottomRow->addWidget(b, 1);
    }
    sbutton2->hide();
    connect(sbutton2, &QPushButton::clicked, this, [this] { sButton2Click(); });
    connect(sButton4, &QPushButton::clicked, this, [this] { VideoCallSelectedContact(*this); });
    connect(sbutton3, &QPushButton::clicked, this, [this] { CallSelectedContact(*this); });

    // Inserting by index needs a box layout; with another kind the rows are not placed and no
    // minimum width is set.
    if (auto* layout = qobject_cast<QBoxLayout*>(centralWidget()->layout())) {
        layout->insertWidget(0, top);
        // The status line sits in a row of its own (with the own login).
        int status = layout->indexOf(statusbar);
        for (int i = 0; status < 0 && i < layout->count(); ++i)
            if (QLayout* row = layout->itemAt(i)->layout(); row && row->indexOf(statusbar) >= 0)
                status = i;
        layout->insertWidget(status < 0 ? layout->count() : status, bottom);
        // The narrowest window still shows the whole top row: the main menu button's left at
        // its packed place plus its width, and the margins.
        const QMargins m = layout->contentsMargins();
        // Three buttons stand before the menu button. With margins of 9 and a spacing of 6 this
        // gives 9 + 3 * (26 + 6) = 105, and the minimum width becomes 105 + 26 + 9 = 140.
        const int menuLeft = m.left() + 3 * (sBitBtn4->width() + topRow->spacing());
        setMinimumWidth(menuLeft + sBitBtn4->width() + m.right());
    }

    connect(
        ListBox1, &TsodListBox::ContextMenuRequested, this,
        [this](const QPoint& pos, TListMenuFlags flags) {
            // Both flags are stored before the condition below, because PopupMenu2Popup reads them
            // from the members.
            MenuOnContact = flags.OnContact;
            MenuOnGroup = flags.OnGroup;
            // The item states are prepared last, only when a menu may be shown at all; a false
            // answer keeps the menu closed.
            if (ClientConnected() && (SessionState == 2 || SessionState == 3) && PopupMenu2Popup())
                PopupMenu2->popup(pos);
        });
    connect(ListBox1, &TsodListBox::SelectionClicked, this, [this](int) { ListBox1Click(); });

    // One filter watches all three objects and tells them apart by pointer.
    auto* events = new TMainWindowEvents(this, sBitBtn3, Image5);
    installEventFilter(events);
    sBitBtn3->installEventFilter(events);
    Image5->installEventFilter(events);

    SetContactButtons(false);
    EnableSessionMenus(false);
    RetranslateMenus();
    RegisterLanguageWindow(this, [this] { RetranslateMenus(); });
}

// For a language without texts the present captions stay. Otherwise this also overwrites the call,
// removal and agent captions that a popup may have set; the next popup puts its own back where it
// has one.
void TForm1::RetranslateMenus() {
    TMainMenuTexts t;
    if (!MainMenuTextsFor(LanguageIndex, t))
        return;
    for (int pos = 0; pos < ContactMenuItemCount; ++pos)
        if (!IsSeparator(pos))
            ContactMenuItems[size_t(pos)]->setText(t.Contact[size_t(pos)]);
    Nov1->setText(t.NewRoom);
    Pikvorky1->setText(t.Gomoku);
    Reversi1->setText(t.Reversi);
    N4Connect1->setText(t.ConnectFour);
    // The places must match the order in CreateMenus, since the same index picks the text from
    // t.Main. The null entries are the separators.
    const std::array<QAction*, 16> main = {
        Pidatkontakt1, AktivovatJabber1, Vstoupitdodiskuze1, Nastavitstatus1,
        nullptr,       StavOnline1,      StavPry1,           nullptr,
        Sprvatu1,      Npovda1,          Infoopipojen1,      Aktualizovat1,
        Dleitudlosti1, Pehrvazznam1,     Minimalizovat1,     Ukonit1};
    for (size_t pos = 0; pos < main.size(); ++pos)
        if (main[pos])
            main[pos]->setText(t.Main[pos]);
    sBitBtn1->setToolTip(t.HintOptions);
    sBitBtn2->setToolTip(t.HintTransfers);
    sBitBtn3->setToolTip(t.HintCustomStatus);
    sBitBtn4->setToolTip(t.HintMainMenu);
    const std::array<std::pair<QPushButton*, QString>, 4> under = {{{sbutton1, t.HintSendFile},
                                                                    {sbutton2, t.HintOpenChat},
                                                                    {sbutton3, t.HintCall},
                                                                    {sButton4, t.HintVideo}}};
    // Each button under the list shows the same text as caption and as tooltip, so a caption cut
    // off in a narrow third can still be read.
    for (const auto& [button, text] : under) {
        button->setText(text);
        button->setToolTip(text);
    }
}

// Switches the window between its signed-in and signed-out states. Signing in does not enable the
// contact buttons; they wait for a selected row in ListBox1Click.
void TForm1::EnableSessionMenus(bool signedIn) {
    if (!signedIn) {
        // The casts give the braced list a single element type, and a window that has not been
        // created is skipped.
        for (QWidget* w : {static_cast<QWidget*>(Form22), static_cast<QWidget*>(Form10),
                           static_cast<QWidget*>(Form32), static_cast<QWidget*>(Form33)})
            if (w)
                w->close();
    }
    if (signedIn) {
        EnableAcceptedMenus();
    } else {
        SetContactButtons(false);
        // Adding 0 makes the constants plain ints like the bare positions beside them, because a
        // braced list in a range-based for needs one element type.
        for (int i :
             {0 + cmChime, 0 + cmGroupChat, 0 + cmGames, 10, 11, 12, 13, 14, 15, 16, 20, 21})
            ContactMenuItems[size_t(i)]->setEnabled(false);
        // The custom status window is closed as well, as Nastavitstatus1Click would refuse to open
        // it now.
        if (Form17)
            Form17->close();
    }
    // Rooms do not exist here yet.
    for (QAction* a : {Pidatkontakt1, Nastavitstatus1, StavOnline1, StavPry1, Sprvatu1})
        a->setEnabled(signedIn);
    // A pending Jabber login keeps the entry disabled even in a signed-in session.
    AktivovatJabber1->setEnabled(signedIn && !JabberLoginPending);
    Vstoupitdodiskuze1->setEnabled(signedIn);
}

// Gives the contact menu and the status marks their starting state after sign-in. The item states
// last until a popup works them out again from the selection.
void TForm1::EnableAcceptedMenus() {
    for (int i : {cmChime, cmAddContact, cmRemove, cmAboutUser, cmInvisible, cmBlock})
        ContactMenuItems[size_t(i)]->setEnabled(ContactItemWired[size_t(i)]);
    // Renaming and group assignment start disabled; PopupMenu2Popup enables them when its state
    // allows it.
    Pejmenovat1->setEnabled(false);
    Zaaditdoskupiny1->setEnabled(false);
    // Only the marks are set here: setChecked does not emit triggered, so no status change is
    // started.
    StavOnline1->setChecked(true);
    StavPry1->setChecked(false);
}

// ListBox1Click calls this for the selection, and CreateMenus and the sign-out call it with false.
// The buttons and the matching menu items change together.
void TForm1::SetContactButtons(bool enabled) {
    // The contact menu's call item is set when the menu pops up.
    Volat1->setEnabled(false);
    for (QPushButton* b : {sbutton2, sbutton3, sbutton1, sButton4})  // chat, call, file, video
        b->setEnabled(enabled);
    // Without X11 the desktop offer explains why it cannot run.
    for (QAction* a : {Chatovacokno1, Zaslatsoubor1, Sdlenplochy1, Videohovor1})
        a->setEnabled(enabled);
}

// Collects the window's state into a plain input, lets ContactMenuState decide, and then applies
// the answer to the items. False means that no menu should open. The caller must have stored
// MenuOnContact and MenuOnGroup first.
bool TForm1::PopupMenu2Popup() {
    TContactMenuInput in;
    in.SignedIn = ClientConnected() && SessionState >= 2;
    in.OnContact = MenuOnContact;
    in.OnGroup = MenuOnGroup;
    // The rows, and the contacts below, are passed as pointers to the live lists, so the input is
    // meant for this one call only.
    in.Rows = &ListRows;
    // The selected rows are collected in ascending order.
    for (int r = 0; r < ListBox1->RowCount(); ++r)
        if (ListBox1->Selected(r))
            in.SelectedRows.push_back(r);
    in.FocusedRow = ListBox1->ItemIndex();
    in.Contacts = &ContactList;
    in.Count = ContactCount;
    in.Language = LanguageIndex;
    // The game windows are numbered from 1 and the array from 0, so g = 0 asks for window 1 and
    // the last turn for window 3.
    for (int g = 0; g < 3; ++g)
        in.GameRunning[size_t(g)] = !Games().WindowFree(uint8_t(g + 1));
    const TContactMenuState st = ContactMenuState(in);
    // Leaves before anything is changed, so a dismissed menu keeps the selection and the item
    // states.
    if (st.Dismiss)
        return false;
    // The old selection is cleared first, so the given row ends up as the only one selected.
    if (st.SelectOnly) {
        ListBox1->ClearSelection();
        ListBox1->SetSelected(*st.SelectOnly, true);
    }
    for (int pos = 0; pos < ContactMenuItemCount; ++pos) {
        // The agent separator is the one separator whose visibility follows the state. The others
        // stay as they were created.
        if (IsSeparator(pos) && pos != cmAgentSep)
            continue;
        QAction* a = ContactMenuItems[size_t(pos)];
        const TMenuItemState& s = st.Items[size_t(pos)];
        a->setVisible(s.Visible);
        if (pos == cmHideOffline)
            continue;  // always enabled; it checks itself
        // The state says whether the item fits the selection, the table whether the feature
        // exists; an item needs both.
        a->setEnabled(s.Enabled && ContactItemWired[size_t(pos)]);
        // The mark set here is the one the two click handlers restore and act on, so it has to be
        // right before the menu opens.
        if (pos == cmInvisible || pos == cmBlock)
            a->setChecked(s.Checked);
    }
    Pikvorky1->setEnabled(st.GameEntries[0]);
    Reversi1->setEnabled(st.GameEntries[1]);
    N4Connect1->setEnabled(st.GameEntries[2]);
    // An empty caption leaves the item's present text, and the same holds for the two below.
    if (st.CallCaption)
        Volat1->setText(*st.CallCaption);
    if (st.RemoveCaption)
        Odstranitkontakt1->setText(*st.RemoveCaption);
    if (st.AgentCaption)
        Aktivovatagenta1->setText(*st.AgentCaption);
    return true;
}

// With no row selected neither branch runs, and the buttons keep the state they had.
void TForm1::ListBox1Click() {
    const int selected = ListBox1->SelCount();
    if (selected == 1)
        SetContactButtons(true);
    else if (selected >= 2) {
        // The call button also calls several rows: it keeps its state.
        const bool call = sbutton3->isEnabled();
        SetContactButtons(false);
        sbutton3->setEnabled(call);
    }
}

// Runs at each show and corrects the place and height for the screen. It only moves the window or
// makes it lower, so a window that already fits is left alone.
void TForm1::FormShow() {
    // The primary screen stands in when the window has none; without any screen the window stays
    // where it is.
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    const QRect placed = PlaceMainWindow(frameGeometry(), s->geometry().size());
    if (placed.topLeft() != frameGeometry().topLeft())
        move(placed.topLeft());
    // The placed height includes the frame, while resize sets the inner height, so only the
    // difference is taken off. With a frame height of 830, an inner height of 800 and a placed
    // height of 760, the new inner height is 800 - (830 - 760) = 730.
    if (placed.height() < frameGeometry().height())
        resize(width(), height() - (frameGeometry().height() - placed.height()));
}

// Serves both the contact menu and the main menu. The contact menu also opens in session state 3,
// where this does nothing.
void TForm1::Pidatkontakt1Click() {
    if (!ClientConnected() || SessionState != 2 || !Form16)
        return;
    Form16->show();
    // show() does nothing for a window that is already open, so raising and activating bring it to
    // the front.
    Form16->raise();
    Form16->activateWindow();
}

// Reached from the main menu and, through sBitBtn3Click, from the custom status button, so one
// check covers both.
void TForm1::Nastavitstatus1Click() {
    if (!ClientConnected() || SessionState != 2 || !Form17)
        return;
    Form17->show();
    Form17->raise();
    Form17->activateWindow();
}

void TForm1::sBitBtn3Click() {
    Nastavitstatus1Click();
}

void TForm1::sBitBtn4Click() {
    // The point is the button's lower left corner in screen coordinates: with a height of 24 it is
    // (0, 24) within the button, and the menu opens just below it.
    PopupMenu3->popup(sBitBtn4->mapToGlobal(QPoint(0, sBitBtn4->height())));
}

void TForm1::Dleitudlosti1Click() {
    Form23.ShowWindow();
}

void TForm1::StavOnline1Click(bool byUser) {
    OwnStatus.StavOnline1Click(byUser);
}

void TForm1::StavPry1Click(bool byUser) {
    OwnStatus.StavPry1Click(byUser);
}

void TForm1::Ukonit1Click() {
    // Set before close(), as in the tray's quit entry, because the close event is handled before
    // close() returns.
    QuitRequested = true;
    close();
}

void TForm1::Image5Click() {
    // The icon's tooltip is the only source of the text, so the message repeats what hovering over
    // the icon shows.
    DlgWin.ShowMsg(mkWarning, false, Image5->toolTip());
}

// Control is tested first, then Alt, then Shift, so Control with Shift gives the contact list.
// Another modifier leaves the text empty, and no box appears.
void TForm1::sBitBtn3MouseDown(Qt::KeyboardModifiers modifiers) {
    QString text;
    if (modifiers & Qt::ControlModifier)
        text = ContactListDiagnostics(ContactList, ContactCount);
    else if (modifiers & Qt::AltModifier)
        text = ChatWindowsDiagnostics(ReaderRunning, ClientConnected());
    else if (modifiers & Qt::ShiftModifier)
        text = CallDiagnostics();
    if (!text.isEmpty())
        QMessageBox::information(this, QStringLiteral("Vantok"), text);
}
