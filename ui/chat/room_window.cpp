/*
 * Gives a chat window its room side: the member panel with its menus, the member colours, and the
 * showing, alerting and leaving of rooms. The window's state is the source: UpdateRoomPanel
 * rebuilds the widgets from it, and the kick, owner, password and delete actions just send a frame
 * without touching the list. RoomPanelOf finds or makes the panel. Rooms are left through the
 * ChatRoomLeave hook, which UseRoomLeave must install first. Form34 is the tab container and may
 * be absent, so each path first decides between a separate window and a tab.
 */
#include "ui/chat/room_window.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>

#include "app/utils/wire_text.h"
#include "ui/chat/chat_handlers.h"
#include "ui/chat/chat_services.h"
#include "ui/chat/chat_tab_container.h"
#include "ui/chat/chat_view.h"
#include "chat/chat_view_styles.h"
#include "ui/chat/chat_window.h"
#include "chat/chat_window_layout.h"
#include "ui/chat/chat_windows.h"
#include "chat/room_state.h"
#include "lang/ui_texts.h"
#include "session/contacts/contact_record.h"
#include "session/session_state.h"
#include "session/wire/message_codes.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/dlg_yes_no.h"
#include "ui/dialogs/input_win.h"
#include "ui/dialogs/options_window.h"
#include "ui/main/form1.h"
#include "ui/main/room_menu.h"

// Entry k becomes view style 10 + k. An empty list makes ApplyMemberStyles load the colours first.
std::vector<int> MemberColors;

namespace {

QString Lang(const char* czech, const char* english) {
    return QString::fromUtf8(LanguageIndex == 0 ? czech : english);
}

std::string OwnLogin8() {
    return ToCp1250(OwnLogin);
}

// Empty while there is no main window.
QString ServerHostNow() {
    return Form1 ? Form1->ServerHost : QString();
}

// Looks for a native contact by login, ignoring case. The search starts at 1, so 0 is free to mean
// "not found", and the limit by list size keeps an oversized ContactCount from reading past the
// end.
int FindNativeContact(const std::string& login) {
    const int count = std::min<int>(ContactCount, int(ContactList.size()) - 1);
    for (int i = 1; i <= count; ++i) {
        const Tklient& c = ContactList[size_t(i)];
        if (c.Kind == ckNative && SameTextNoCase(c.Login, login)) {
            return i;
        }
    }
    return 0;
}

// Draws a member: its colour square, its state picture's stand-in and its login.
class TMemberDelegate : public QStyledItemDelegate {
public:
    TMemberDelegate(TForm2& w, QObject* parent) : QStyledItemDelegate(parent), Window(w) {}
    // Takes everything from the window's state instead of the list item, so a repaint is enough to
    // show a changed member state. The row serves as the index into RoomMembers; a row beyond its
    // end, possible when the state shrank before the list was rebuilt, gets just the background.
    void paint(QPainter* p, const QStyleOptionViewItem& opt,
               const QModelIndex& index) const override {
        const TChatWinState& W = Window.State();
        const size_t i = size_t(index.row());
        p->save();
        p->fillRect(opt.rect, opt.palette.base());
        if (i < W.RoomMembers.size()) {
            const TGPmemb& m = W.RoomMembers[i];
            // The last argument is the number of member colours in the view, as their styles begin
            // at 10.
            const int style = rooms::MemberPanelStyle(W.RoomMembers, OwnLogin8(), i,
                                                      Window.RichView1->StyleCount() - 10);
            // A style number the view does not have is replaced by 2, the style the member colours
            // are derived from.
            const int valid = style < Window.RichView1->StyleCount() ? style : 2;
            const QRect square(opt.rect.left() + 1, opt.rect.top() + 1, 18, opt.rect.height() - 2);
            p->fillRect(square, Window.RichView1->Style(valid).Color);
            const bool own = style == 1;
            // The own entry is drawn as present whatever state is stored for it. A state other
            // than present or away gets no dot.
            const uint8_t state = own ? psPresent : m.State;
            if (state == psPresent || state == psAway) {
                p->setBrush(state == psPresent ? QColor(0, 170, 0) : QColor(230, 160, 0));
                p->setPen(Qt::NoPen);
                p->drawEllipse(QRect(opt.rect.left() + 5, opt.rect.top() + 5, 10, 10));
            }
            QFont f(QStringLiteral("Tahoma"));
            f.setPointSize(10);
            f.setBold(own);
            p->setFont(f);
            p->setPen(opt.palette.text().color());
            p->drawText(opt.rect.adjusted(22, 1, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                        FromCp1250(m.Name));
        }
        p->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {120, 20};
    }

private:
    TForm2& Window;
};

}  // namespace

void LoadMemberColors() {
    MemberColors = rooms::ParseMemberColors(RoomColorChain, InHeadStyle.Color);
}

// Renews the member styles of one view. Each is a copy of style 2 with another colour, numbered
// from 10; with 8 colours these are 10 to 17. Code that subtracts 10 from StyleCount() relies on
// this numbering.
void ApplyMemberStyles(TChatView& view) {
    if (MemberColors.empty()) {
        LoadMemberColors();
    }
    // The old member styles go first, so none is left over when the new list is shorter.
    view.TruncateStyles();
    const TChatTextStyle base = view.Style(2);
    for (size_t k = 0; k < MemberColors.size(); ++k) {
        TChatTextStyle s = base;
        s.Color = ChatColor(MemberColors[k]);
        view.SetStyle(int(10 + k), s);
    }
}

TRoomPanel::TRoomPanel(TForm2& window) : QWidget(&window), Window(window) {
    // RoomPanelOf finds the panel by this name.
    setObjectName(QStringLiteral("membpanel"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(2, 2, 2, 2);
    Title = new QLabel(this);
    Title->setAlignment(Qt::AlignHCenter);
    membpanelhider = new QPushButton(QStringLiteral(">>"), this);
    membpanelhider->setObjectName(QStringLiteral("membpanelhider"));
    membpanelhider->setFixedWidth(30);
    auto* head = new QHBoxLayout();
    head->setContentsMargins(0, 0, 0, 0);
    head->addWidget(Title, 1);
    head->addWidget(membpanelhider);
    v->addLayout(head);
    MembList = new QListWidget(this);
    MembList->setObjectName(QStringLiteral("MembList"));
    // The delegate belongs to the list and is deleted with it.
    MembList->setItemDelegate(new TMemberDelegate(window, MembList));
    MembList->setContextMenuPolicy(Qt::CustomContextMenu);
    v->addWidget(MembList, 1);
    sLabel2 = new QLabel(this);
    sLabel3 = new QLabel(this);
    sLabel3->setObjectName(QStringLiteral("founder"));
    v->addWidget(sLabel2);
    v->addWidget(sLabel3);
    gpsetts = new QPushButton(this);
    gpsetts->setObjectName(QStringLiteral("gpsetts"));
    v->addWidget(gpsetts);
    setFixedWidth(150);

    gpoptis = new QMenu(this);
    // The actions are created without text; Retranslate fills them in below and can be called
    // again after a change of language.
    ChangePassword = gpoptis->addAction(QString());
    DeleteRoom = gpoptis->addAction(QString());
    SteadyMember = gpoptis->addAction(QString());
    SteadyMember->setCheckable(true);
    membspopup = new QMenu(this);
    Kick = membspopup->addAction(QString());
    Appoint = membspopup->addAction(QString());
    Separator = membspopup->addSeparator();
    AddContact = membspopup->addAction(QString());
    SendFile = membspopup->addAction(QString());
    Call = membspopup->addAction(QString());
    Video = membspopup->addAction(QString());
    ShareDesktop = membspopup->addAction(QString());
    Retranslate();

    connect(membpanelhider, &QPushButton::clicked, this, [this] { Window.membpanelhiderClick(); });
    connect(gpsetts, &QPushButton::clicked, this, [this] { gpoptis->popup(QCursor::pos()); });
    connect(ChangePassword, &QAction::triggered, this, [this] {
        QString value;
        // A cancelled input sends nothing.
        if (InputWin && InputWin->Execute(sRoomPasswordTitle, sRoomPasswordPrompt, value)) {
            SendBytes(rooms::SetPasswordFrame(Window.State(), OwnSessionId, value));
        }
    });
    connect(DeleteRoom, &QAction::triggered, this, [this] {
        QString value;
        if (InputWin && InputWin->Execute(sRoomDeleteTitle, sRoomDeletePrompt, value)) {
            SendBytes(rooms::DeleteRoomFrame(Window.State(), OwnSessionId, value));
        }
    });
    // Either way the item writes the room's password: the entry is not removed from here.
    connect(SteadyMember, &QAction::toggled, this, [this] {
        rooms::SetSteadyMember(OwnLogin, ServerHostNow(), Window.State());
    });
    connect(MembList, &QListWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { OpenMemberMenu(p); });
    // A double click opens the chat with the member's contact.
    connect(MembList, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        const TChatWinState& W = Window.State();
        const int row = MembList->row(item);
        if (row >= 0 && size_t(row) < W.RoomMembers.size()) {
            // A member who is not among the native contacts has no chat to open, so the double
            // click does nothing.
            if (const int c = FindNativeContact(W.RoomMembers[size_t(row)].Name)) {
                OpenChatWithContact(c);
            }
        }
    });
    // The menu actions work with MenuLogin, stored when the menu opened, and not with the current
    // row, because the list may be rebuilt while the menu is open.
    connect(Kick, &QAction::triggered, this, [this] {
        const QString q = sRoomKickQuery + u'"' + FromCp1250(MenuLogin) + QStringLiteral("\"?");
        // The question is asked when the dialog exists; without it the frame is sent straight
        // away.
        if (!DlgYesNo || DlgYesNo->Ask(q)) {
            SendBytes(rooms::KickFrame(Window.State(), OwnSessionId, MenuLogin));
        }
    });
    connect(Appoint, &QAction::triggered, this, [this] {
        const QString q = sRoomNewOwnerQuery + u'"' + FromCp1250(MenuLogin) + QStringLiteral("\"?");
        if (!DlgYesNo || DlgYesNo->Ask(q)) {
            SendBytes(rooms::SetCreatorFrame(Window.State(), OwnSessionId, MenuLogin));
        }
    });
    connect(SendFile, &QAction::triggered, this, [this] { SendFileToMember(Window, MenuLogin); });
    connect(ShareDesktop, &QAction::triggered, this, [this] { ShareDesktopWithMember(MenuLogin); });
    connect(Call, &QAction::triggered, this, [this] { CallMember(MenuLogin); });
    connect(Video, &QAction::triggered, this, [this] { VideoCallMember(MenuLogin); });
    connect(AddContact, &QAction::triggered, this, [this] {
        // Checked again here, as the contact may have been added since the menu opened.
        if (!MenuLogin.empty() && FindNativeContact(MenuLogin) == 0) {
            SendBytes(BuildAddContactFrame(OwnSessionId, MenuLogin));
        }
    });
}

void TRoomPanel::Retranslate() {
    Title->setText(Lang("Účastníci", "Participants"));
    sLabel2->setText(Lang("Místnost založil: ", "Room created by: "));
    gpsetts->setText(Lang("Nastavení", "Settings"));
    ChangePassword->setText(Lang("Změnit heslo", "Change password"));
    DeleteRoom->setText(Lang("Zrušit místnost", "Delete room"));
    SteadyMember->setText(Lang("Stálý člen", "Steady member"));
    membpanelhider->setToolTip(Lang("Skrýt účastníky", "Hide members"));
    Kick->setText(Lang("Vyhodit z místnosti", "Kick from this room"));
    Appoint->setText(Lang("Jmenovat zakladatelem", "Appoint the owner"));
    AddContact->setText(Lang("Přidat do kontaktů", "Add to contacts"));
    SendFile->setText(Lang("Odeslat soubor", "Send file"));
    Call->setText(Lang("Volat", "Call"));
    Video->setText(Lang("Videohovor", "Videocall"));
    ShareDesktop->setText(Lang("Sdílet plochu", "Shared desktop"));
}

// Drops empty frames, so the actions can pass on a builder's result unchecked.
void TRoomPanel::SendBytes(const std::vector<uint8_t>& frame) {
    if (!frame.empty() && ChatFrameSink) {
        ChatFrameSink(frame.data(), int(frame.size()));
    }
}

// Brings panel and send button in line with the window's state. It also writes SendEnabled into
// that state, so it should run before anything that reads the value.
void TRoomPanel::UpdateRoomPanel() {
    TChatWinState& W = Window.State();
    W.SendEnabled = rooms::RoomCanSend(W);
    Window.sBitBtn1->setEnabled(W.SendEnabled);
    MembList->clear();
    // The rows follow the order of RoomMembers. The delegate, the double click and the member menu
    // use the row as an index into it, so the list must not be sorted.
    for (const TGPmemb& m : W.RoomMembers) {
        MembList->addItem(FromCp1250(m.Name));
    }
    sLabel3->setText(FromCp1250(W.RoomFounder));
    const bool founder = rooms::IsRoomFounder(W, OwnLogin8());
    // OpenMemberMenu reads this enabled state as the sign that the user is the founder.
    ChangePassword->setEnabled(founder);
    DeleteRoom->setEnabled(founder);
    SteadyMember->setEnabled(W.IsRoom && W.RoomPermanent);
    gpsetts->setEnabled(W.IsRoom && !W.RoomDeleted);
    MembList->viewport()->update();
}

void TRoomPanel::UpdateSavedPasswordMark() {
    const TChatWinState& W = Window.State();
    // setChecked would otherwise emit toggled, and its handler would store the room's password
    // although the user had not touched the item.
    const QSignalBlocker quiet(SteadyMember);
    SteadyMember->setChecked(W.IsRoom &&
                             rooms::IsSteadyMember(OwnLogin, ServerHostNow(), W.RoomId));
}

// Fits the menu to the member under the mouse and opens it if anything is left in it. A click
// below the last row has no item and ends here.
void TRoomPanel::OpenMemberMenu(const QPoint& at) {
    const TChatWinState& W = Window.State();
    QListWidgetItem* item = MembList->itemAt(at);
    const int row = item ? MembList->row(item) : -1;
    if (row < 0 || size_t(row) >= W.RoomMembers.size()) {
        return;
    }
    // Kept for the actions, which run after this method has returned.
    MenuLogin = W.RoomMembers[size_t(row)].Name;
    if (SameTextNoCase(MenuLogin, OwnLogin8())) {
        return;  // never on the own entry
    }
    const bool founder = ChangePassword->isEnabled();
    Kick->setVisible(founder);
    Appoint->setVisible(founder);
    AddContact->setVisible(FindNativeContact(MenuLogin) == 0);
    // The services only for a member whose contact is online; the captions follow the main
    // window's contact menu.
    const bool online = OnlineMemberContact(MenuLogin) != 0;
    SendFile->setVisible(online);
    Call->setVisible(online);
    Video->setVisible(online);
    ShareDesktop->setVisible(online);
    // The captions are taken over together or not at all; without the main window's items the ones
    // from Retranslate stay.
    if (Form1 && Form1->Zaslatsoubor1 && Form1->Sdlenplochy1 && Form1->Volat1 &&
        Form1->Videohovor1) {
        SendFile->setText(Form1->Zaslatsoubor1->text());
        Call->setText(Form1->Volat1->text());
        Video->setText(Form1->Videohovor1->text());
        ShareDesktop->setText(Form1->Sdlenplochy1->text());
    }
    // QAction::isVisible gives the flag set above, even while the menu is closed. For a founder
    // and an offline member who is not a contact, Kick and AddContact are both visible, so the
    // line between them is shown.
    Separator->setVisible(online || (AddContact->isVisible() && Kick->isVisible()));
    // Three checks cover the whole menu: Appoint follows Kick, and the calls and the shared
    // desktop follow SendFile.
    if (!Kick->isVisible() && !AddContact->isVisible() && !SendFile->isVisible()) {
        return;
    }
    membspopup->popup(MembList->viewport()->mapToGlobal(at));
}

TRoomPanel* RoomPanelOf(TForm2& window, bool create) {
    // The panel sits in Panel1, which lives in a page of the container while docked.
    if (auto* p = window.Panel1->findChild<TRoomPanel*>(QStringLiteral("membpanel"))) {
        return p;
    }
    if (auto* p = window.findChild<TRoomPanel*>(QStringLiteral("membpanel"))) {
        return p;
    }
    // Callers that are just tidying up pass false, so that no panel is made merely to be hidden.
    if (!create) {
        return nullptr;
    }
    auto* panel = new TRoomPanel(window);
    // Stays hidden until a room is entered and the caller shows it.
    panel->hide();
    // Beside the view, where the window keeps its empty membpanel until a room needs one.
    QWidget* empty = window.membpanel;
    if (QLayout* main = window.Panel1->layout(); main && empty) {
        // replaceWidget hands the old layout item to the caller, who has to delete it; the widget
        // itself is not part of it.
        delete main->replaceWidget(empty, panel);
        window.membpanel = panel;
        // deleteLater works once the event loop runs again. Until then the old widget is hidden
        // and nameless, so the name belongs to the new panel alone.
        empty->setObjectName(QString());
        empty->hide();
        empty->deleteLater();
    }
    return panel;
}

namespace {

// False also guarantees that Form34 exists, and the callers use it without a further check.
bool OwnWindow(const TForm2& w) {
    return !Form34 || w.State().TabIndex >= TabOwnWindow;
}

// The attribute is set for this one call and cleared again, so that later shows of the window
// activate it as usual.
void ShowInactive(QWidget& w, bool minimized) {
    w.setAttribute(Qt::WA_ShowWithoutActivating, true);
    if (minimized) {
        w.showMinimized();
    } else {
        w.show();
    }
    w.setAttribute(Qt::WA_ShowWithoutActivating, false);
}

}  // namespace

void ShowRoomWindow(TForm2& w, bool AlreadyOpen) {
    const bool tabbed = Form34 && IsChatWinTabbed(w.Number());
    // An open room goes by where it is now, a new one by where its state says it belongs. Beyond
    // this block Form34 is therefore set in both cases.
    if (AlreadyOpen ? !tabbed : OwnWindow(w)) {
        if (AlreadyOpen && w.isMinimized()) {
            w.showNormal();
        }
        if (!w.isVisible()) {
            ShowInactive(w, ofRoomsMinimized);
        }
        // A new room appears quietly; just one the user asked for again comes to the front.
        if (AlreadyOpen) {
            w.raise();
        }
        return;
    }
    if (AlreadyOpen) {
        if (Form34->isMinimized()) {
            Form34->showNormal();
        }
        if (!Form34->isVisible()) {
            ShowInactive(*Form34, false);
        }
        Form34->raise();
        Form34->SelectChatTab(w.Number());
        return;
    }
    // AddChatTab shows a hidden container, minimized for rooms with ofRoomsMinimized.
    Form34->AddChatTab(&w, w.Number());
}

void AlertRoomWindow(TForm2& w) {
    if (OwnWindow(w)) {
        if (!w.isVisible()) {
            ShowInactive(w, ofRoomsMinimized);
        }
        // A window the user is working in needs no flashing.
        if (w.isMinimized() || !w.isActiveWindow()) {
            w.FlashUnread();
        }
        return;
    }
    Form34->AddChatTab(&w, w.Number());
    if (!Form34->Watching(w.Number())) {
        Form34->FlashChatTab(w.Number());
    }
}

// Leaves the room of a window: the menu entry goes, the leave frame built from the state is sent,
// and the view returns to ordinary chat. The text stays, and a window without a room is not
// touched.
void LeaveRoomWindow(int number) {
    TForm2* w = ChatWindow(number);
    if (!w) {
        return;
    }
    TChatWinState& W = w->State();
    if (!W.IsRoom) {
        return;
    }
    RemoveRoomMenuEntry(number);
    const auto frame = rooms::LeaveRoom(W, OwnSessionId);
    if (!frame.empty() && ChatFrameSink) {
        ChatFrameSink(frame.data(), int(frame.size()));
    }
    w->RichView1->IsRoomView = false;
    if (TRoomPanel* p = RoomPanelOf(*w, false)) {
        p->MembList->clear();
        p->hide();
    }
}

void UseRoomLeave() {
    // A closing window or tab leaves its room through the server.
    ChatRoomLeave = [](int number) {
        LeaveRoomWindow(number);
        // This second step works on the state alone and ignores the returned frame, so it also
        // covers a number for which LeaveRoomWindow found no window. The range is checked before
        // the state is fetched.
        if (number >= 1 && number <= ChatPoolSize) {
            rooms::LeaveRoom(ChatWinStates.Window(number), OwnSessionId);
        }
    };
}

// Removes the menu entries and hides the panels of the windows that exist. No leave frames are
// sent, and the room states are not changed here.
void RoomsSessionEnded() {
    for (int n = 1; n <= ChatPoolSize; ++n) {
        RemoveRoomMenuEntry(n);
        if (TForm2* w = MadeChatWindow(n)) {
            if (TRoomPanel* p = RoomPanelOf(*w, false)) {
                p->hide();
            }
        }
    }
}
