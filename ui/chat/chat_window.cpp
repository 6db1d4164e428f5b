/*
 * Runs one chat window: it sends what is typed, shows what arrives and keeps the chat's state
 * record in step with the widgets. Typed text goes from Memo2 to ChatSendAction, which decides the
 * outcome, then into RichView1 and as a frame through SendBytes to ChatFrameSink. ShowIncoming
 * draws received messages, and ApplyAlert with the flash methods handles the unread notice. The
 * content sits in Panel1, which DockPanel moves to a tab page and TakeBackPanel brings home, so
 * this window may be hidden while its chat is in use.
 */
#include "ui/chat/chat_window.h"
#include "ui/chat/chat_services.h"
#include "games/game_links.h"
#include "ui/main/file_transfers_ui.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QCursor>
#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>
#include <QVBoxLayout>

#include <mutex>

#include "ui/chat/chat_desktop_share.h"
#include "ui/chat/chat_video_call.h"
#include "ui/chat/chat_view_input_menu.h"
#include "ui/chat/chat_tab_container.h"
#include "chat/chat_tabs.h"
#include "chat/chat_view_styles.h"
#include "chat/chat_window_layout.h"
#include "ui/chat/chat_windows.h"
#include "app/utils/wire_text.h"
#include "ui/chat/history_viewer.h"
#include "chat/recent_history.h"
#include "ui/chat/smiley_picker.h"
#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "platform/clock.h"
#include "session/contacts/contact_record.h"
#include "session/frame_sender.h"
#include "session/session_state.h"
#include "settings/settings_globals.h"
#include "ui/controls/page_ext_control.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/dialogs/options_window.h"
#include "ui/main/form1.h"

// SendBytes hands its frames to this function, so replacing it redirects them; while it is empty
// they are dropped.
std::function<void(const void* Buf, int Len)> ChatFrameSink = [](const void* Buf, int Len) {
    SendFrame(Buf, Len);
};

namespace {

// A tab does not count as blank, so DeleteWordBefore treats it as part of a word.
bool IsBlank(QChar c) {
    return c == u' ' || c == u'\r' || c == u'\n';
}

bool Connected() {
    return SessionState == 2;
}

QString SessionHost() {
    return Form1 ? Form1->ServerHost : QString();
}

// A box left holding only a line break or a blank after Enter sent its text.
bool IsEnterLeftover(const QString& Text) {
    return Text == u"\r" || Text == u"\n" || Text == u" " || Text == u"\r\n";
}

}  // namespace

// Returns the new text and caret without touching a widget. With "ab cd" and the caret at 5, the
// word goes back to 3 and the blank before it to 2, giving "ab" with the caret at 2.
TInputEdit DeleteWordBefore(const QString& Text, int Caret) {
    // The loops below read Text[from - 1], so a caret outside the text has to be brought into
    // range first.
    Caret = std::clamp(Caret, 0, static_cast<int>(Text.size()));
    int from = Caret;
    if (from > 0 && IsBlank(Text[from - 1])) {
        // Trailing blanks only.
        while (from > 0 && IsBlank(Text[from - 1])) {
            --from;
        }
    } else {
        // The word, then the blank run before it when a non-blank precedes that run.
        while (from > 0 && !IsBlank(Text[from - 1])) {
            --from;
        }
        int blanks = from;
        while (blanks > 0 && IsBlank(Text[blanks - 1])) {
            --blanks;
        }
        // Zero means that the blank run reaches the start of the text (or that there is none);
        // those blanks stay, so " cd" with the caret at 3 becomes " ".
        if (blanks > 0) {
            from = blanks;
        }
    }
    return {Text.left(from) + Text.mid(Caret), from};
}

// Builds the widgets first, then connects them and attaches the extra services, and only at the
// end fills in texts and state, since Retranslate and SyncFromState use nearly every widget made
// here.
TForm2::TForm2(int Number, QWidget* parent)
    : QWidget(parent),
      typing(this, TypingIntervalMs, [this] { typingTimer(); }),
      remtype(this, TypingNoteMs, [this] { remtypeTimer(); }),
      antispam(this, AntiSpamBlockMs, [this] { antispamTimer(); }),
      tabcloser(this, 1, [this] { tabcloserTimer(); }),
      No(Number) {
    // Closing only hides the window; the object and its view live on and can be shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMinimumSize(300, 350);
    // The saved size may be below the minimum, so it is raised to 300 by 350 where needed.
    resize(std::max(300, ChatWinWidth), std::max(350, ChatWinHeight));
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect area = s->availableGeometry();
        move(area.left() + (s->size().width() - width()) / 2,
             area.top() + (area.height() - height()) / 2);
    }

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Everything visible hangs under this one widget, so docking has to move only Panel1.
    Panel1 = new QWidget(this);
    Panel1->setAutoFillBackground(true);  // opaque over a tab page's own colour
    outer->addWidget(Panel1);
    auto* main = new QVBoxLayout(Panel1);
    main->setContentsMargins(2, 2, 2, 2);
    main->setSpacing(2);

    auto* viewRow = new QHBoxLayout();
    viewRow->setContentsMargins(0, 0, 0, 0);
    RichView1 = new TChatView(Panel1);
    RichView1->ApplyChatSettings();
    RichView1->SetLinks(&Links);
    viewRow->addWidget(RichView1, 1);
    membpanel = new QWidget(Panel1);
    membpanel->setObjectName(QStringLiteral("membpanel"));
    membpanel->setFixedWidth(150);
    membpanel->hide();
    viewRow->addWidget(membpanel);
    main->addLayout(viewRow, 1);

    Panel2 = new QWidget(Panel1);
    Panel2->setFixedHeight(std::max(ChatPanelMinHeight, ChatTextPanelHeight));
    main->addWidget(Panel2);
    auto* panel = new QVBoxLayout(Panel2);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(2);

    sPanel2 = new QWidget(Panel2);
    auto* bar = new QHBoxLayout(sPanel2);
    bar->setContentsMargins(2, 0, 2, 0);
    sLabel1 = new QLabel(sPanel2);
    QFont italic = sLabel1->font();
    italic.setItalic(true);
    sLabel1->setFont(italic);
    bar->addWidget(sLabel1, 1);
    sBitBtn3 = new QPushButton(QStringLiteral(":-)"), sPanel2);
    sBitBtn3->setFixedWidth(30);
    hisbut = new QPushButton(QStringLiteral("H"), sPanel2);
    hisbut->setFixedWidth(30);
    // From the right: smileys, history, services, dock back, add contact or room settings,
    // member panel; 32 pixels apart.
    auto toolButton = [this](const char* Name, const char* Text) {
        auto* b = new QPushButton(QString::fromUtf8(Text), sPanel2);
        b->setObjectName(QString::fromLatin1(Name));
        b->setFixedWidth(30);
        return b;
    };
    membpanelshower = toolButton("membpanelshower", "<<");
    gpsetts = toolButton("gpsetts", "*");
    unkuser = toolButton("unkuser", "+");
    // Back into the tabs: a return arrow.
    posemail = toolButton("posemail", "\u21A9");
    chatsoubbut = toolButton("chatsoubbut", "...");
    // These four depend on the kind of chat and on where it is shown, so they start hidden and are
    // shown by the code that knows.
    for (QPushButton* b : {membpanelshower, gpsetts, unkuser, posemail}) {
        b->hide();
    }
    PopupMenu1 = new QMenu(this);
    for (QPushButton* b : {membpanelshower, gpsetts, unkuser, posemail, chatsoubbut, hisbut}) {
        bar->addWidget(b);
    }
    bar->addWidget(sBitBtn3);
    // The tool bar doubles as the splitter between view and input box; eventFilter turns its mouse
    // events into a drag.
    sPanel2->installEventFilter(this);
    sPanel2->setCursor(Qt::SizeVerCursor);
    panel->addWidget(sPanel2);

    auto* inputRow = new QHBoxLayout();
    Memo2 = new QPlainTextEdit(Panel2);
    AttachInputBoxMenu(Memo2);
    Memo2->installEventFilter(this);
    // Mouse presses inside a scroll area arrive at its viewport, so both viewports are watched
    // besides Memo2 itself, which receives the keys.
    ViewArea = RichView1->viewport();
    ViewArea->installEventFilter(this);
    InputArea = Memo2->viewport();
    InputArea->installEventFilter(this);
    inputRow->addWidget(Memo2, 1);
    Image1 = new QLabel(Panel2);
    Image1->setFixedSize(77, 77);
    Image1->hide();
    Image1->installEventFilter(this);
    Panel1->installEventFilter(this);
    inputRow->addWidget(Image1);
    panel->addLayout(inputRow, 1);

    sPanel1 = new QWidget(Panel2);
    auto* buttons = new QHBoxLayout(sPanel1);
    buttons->setContentsMargins(0, 0, 0, 0);
    sBitBtn1 = new QPushButton(sPanel1);
    sBitBtn1->setDefault(true);
    sBitBtn2 = new QPushButton(sPanel1);
    buttons->addStretch(1);
    buttons->addWidget(sBitBtn1);
    buttons->addStretch(8);
    buttons->addWidget(sBitBtn2);
    buttons->addStretch(1);
    panel->addWidget(sPanel1);

    connect(sBitBtn1, &QPushButton::clicked, this, &TForm2::sBitBtn1Click);
    connect(sBitBtn2, &QPushButton::clicked, this, &TForm2::sBitBtn2Click);
    connect(sBitBtn3, &QPushButton::clicked, this, &TForm2::sBitBtn3Click);
    connect(hisbut, &QPushButton::clicked, this, [this] {
        OpenHistoryViewer(FromCp1250(State().ContactLogin), ChatHistoryFile(OwnLogin, SessionHost()));
    });
    connect(posemail, &QPushButton::clicked, this, &TForm2::posemailClick);
    connect(unkuser, &QPushButton::clicked, this, &TForm2::unkuserClick);
    connect(membpanelshower, &QPushButton::clicked, this, &TForm2::membpanelshowerClick);
    SetUpChatServices(*this);
    connect(chatsoubbut, &QPushButton::clicked, this, [this] { ChatServicesClick(*this); });
    // Runs on changes made by code too, so clearing the box after sending also empties the stored
    // draft.
    connect(Memo2, &QPlainTextEdit::textChanged, this,
            [this] { State().Draft = Memo2->toPlainText(); });
    connect(RichView1, &TChatView::Jump, this, [this](int Id) {
        StopFlashing();
        // Web links (Kind 1) are opened here. Any other jump is offered to the game links first,
        // and to the file links only when those do not take it.
        if (const Tlnks* link = Links.At(Id); link && link->Kind == 1) {
            Memo2->setFocus();
            OpenWebLink(link->Command);
        } else if (!FollowGameLink(*this, Id)) {
            FollowFileLink(*this, Id);
        }
    });

    AcceptFileDrops(*this);
    AddVideoCallItem(*this);
    AddShareDesktopItem(*this);
    // The state record gets its number before SyncFromState reads the record below.
    State().Number = No;
    RegisterLanguageWindow(this, [this] { Retranslate(); });
    Retranslate();
    SyncFromState();
}

TForm2::~TForm2() = default;

void TForm2::Retranslate() {
    sBitBtn1->setText(LangText("Ode&slat", "&Send"));
    sBitBtn2->setText(LangText("Zavřít", "Close"));
    hisbut->setToolTip(LangText("Historie", "History"));
    chatsoubbut->setToolTip(LangText("Služby", "Services"));
    posemail->setToolTip(LangText("Vrátit do záložek", "Back into the tabs"));
    unkuser->setToolTip(LangText("Přidat kontakt", "Add contact"));
    gpsetts->setToolTip(LangText("Nastavení místnosti", "Room settings"));
    membpanelshower->setToolTip(LangText("Zobrazit účastníky", "Show members"));
}

// The caption appears in two places: the window title and, when the tab container exists, the tab
// of this chat.
void TForm2::RefreshCaption() {
    setWindowTitle(State().Caption);
    if (Form34) {
        Form34->RefreshTab(No);
    }
}

// Copies the state record into the widgets; call it after changing fields such as SendEnabled or
// ContactLogin directly. ViewEmpty goes the other way, from the view into the record.
void TForm2::SyncFromState() {
    TChatWinState& W = State();
    sBitBtn1->setEnabled(W.SendEnabled);
    unkuser->setVisible(W.AddContactShown && !W.IsRoom);
    ArrangeRoomControls();
    W.ViewEmpty = RichView1->ItemCount() == 0;
    RefreshCaption();
    // The picture is looked up again only when the window has changed to another contact. A new
    // picture of the same contact comes in through RefreshAvatar.
    if (W.ContactLogin != PictureLogin) {
        PictureLogin = W.ContactLogin;
        const int index = PictureContactIndex(W);
        if (index > 0)
            ShowPicture(index);
        else
            Image1->hide();
    }
}

// Skips the login comparison of SyncFromState, so a changed picture of the same contact is
// redrawn. An index of 0 or less means no contact, and the label stays as it is.
void TForm2::RefreshAvatar() {
    const int index = PictureContactIndex(State());
    if (index > 0)
        ShowPicture(index);
}

// ContactIndex must be a valid position in ContactList; both callers pass only values above 0.
void TForm2::ShowPicture(int ContactIndex) {
    QImage picture;
    {
        // The lock covers only the copy of the image, which shares its pixels and is cheap; the
        // slow scaling runs after it is released.
        std::lock_guard<std::mutex> guard(ContactListLock);
        picture = ContactList[size_t(ContactIndex)].Avatar;
    }
    // A contact without a picture hides the label and also empties its pixmap, so the previous
    // contact's picture cannot reappear.
    Image1->setVisible(ofShowAvatars && !picture.isNull());
    Image1->setPixmap(picture.isNull()
                          ? QPixmap()
                          : QPixmap::fromImage(picture.scaled(Image1->size(), Qt::KeepAspectRatio,
                                                              Qt::SmoothTransformation)));
}

void TForm2::SendBytes(const TFrameBytes& Frame) {
    if (!Frame.empty() && ChatFrameSink) {
        ChatFrameSink(Frame.data(), static_cast<int>(Frame.size()));
    }
}

// Ends a batch of additions: lays the items out, repaints and scrolls to the end. Calling it once
// per batch avoids laying out the view for each line.
void TForm2::FinishView() {
    RichView1->FormatView();
    RichView1->RepaintView();
    RichView1->ScrollToEnd();
    State().ViewEmpty = RichView1->ItemCount() == 0;
}

// Neither formats nor scrolls; the caller finishes with FinishView after its last addition.
void TForm2::AddRichText(const QString& Text, int Flag) {
    RichView1->AddRichText(Text, Flag);
    State().ViewEmpty = RichView1->ItemCount() == 0;
}

void TForm2::AddDateLine() {
    RichView1->AddDateLine();
    FinishView();
}

void TForm2::AddNoteLine(const QString& Text) {
    RichView1->AddText(3, Text, true);
    FinishView();
}

// ChatSendAction makes the decision and updates the state; this method carries out the result. A
// discarded text is removed, a blocked one stays in the box, and a sent one is shown, sent and
// then removed.
void TForm2::sBitBtn1Click() {
    StopAllFlashing();
    TChatWinState& W = State();
    const TSendResult R =
        ChatSendAction(W, Memo2->toPlainText(), CurrentSendContext(SessionHost()));
    switch (R.Outcome) {
        case TSendOutcome::Discarded:
            Memo2->clear();
            break;
        case TSendOutcome::SpamBlocked:
            sBitBtn1->setEnabled(W.SendEnabled);
            // The block ends in antispamTimer, which sets the send button again.
            antispam.Restart();
            AddNoteLine(ChatTimeText(CurrentTime()) + u' ' + sSpamBlocked);
            DlgWin.ShowMsg(3, true, sSpamBlocked);
            break;
        case TSendOutcome::Sent: {
            typing.Stop();
            const QString time = ChatTimeText(CurrentTime());
            // A compact room puts header and text on one line, so the text is added with flag 1
            // (continue). Otherwise a spacer line and a header line come first, and the text
            // starts its own line with flag 0.
            if (W.IsRoom && ofCompactRoom) {
                RichView1->AddText(1, time + LangText(" Já: ", " Me: "), true);
                RichView1->AddRichText(R.Shown, 1);
            } else {
                RichView1->AddText(6, QStringLiteral(" "), true);
                RichView1->AddText(1, LangText("Já (", "Me (") + time + QStringLiteral("):"), true);
                RichView1->AddRichText(R.Shown, 0);
            }
            FinishView();
            SendBytes(R.Frame);
            Memo2->clear();
            Memo2->setFocus();
            // The notes come after the message's own FinishView, so they stand below the line they
            // refer to.
            if (R.OfflineNote) {
                AddNoteLine(sOfflineDelivery);
            }
            if (R.JabberInactiveNote) {
                AddNoteLine(sJabberSendInactive);
            }
            break;
        }
    }
    // ChatSendAction may have changed SendEnabled, so the button is set from the state whatever
    // the outcome.
    sBitBtn1->setEnabled(W.SendEnabled);
}

// Hides the window instead of closing it, so closeEvent with its question does not run.
void TForm2::sBitBtn2Click() {
    StopTyping();
    ShowDockButton(false);
    if (State().IsRoom) {
        ChatRoomLeave(No);  // the close button leaves without asking
    }
    if (State().Docked()) {
        // The clicked button lies in Panel1, which can sit on the very page to be removed. The
        // removal therefore waits for the timer, after this click has been handled.
        tabcloser.Start();
    }
    if (isVisible()) {
        StopFlashing();
        hide();
    }
}

// Stops the repeated typing frames and tells the state record that typing has ended; stopping the
// timer alone would leave the record unchanged.
void TForm2::StopTyping() {
    typing.Stop();
    TypingStopped(State());
}

// Moves Panel1 onto Page, giving the page a layout without margins if it has none. Calling it
// again for the same page only shows the panel.
void TForm2::DockPanel(QWidget* Page) {
    if (!Page) {
        return;
    }
    if (!Page->layout()) {
        auto* l = new QVBoxLayout(Page);
        l->setContentsMargins(0, 0, 0, 0);
    }
    if (Panel1->parentWidget() != Page) {
        layout()->removeWidget(Panel1);
        Page->layout()->addWidget(Panel1);
    }
    Panel1->show();
}

// Undoes DockPanel and does nothing when the panel is already home. It has to run before the page
// is destroyed, because a Qt parent deletes its children and Panel1 would go with it.
void TForm2::TakeBackPanel() {
    if (Panel1->parentWidget() == this) {
        return;
    }
    if (QWidget* page = Panel1->parentWidget(); page && page->layout()) {
        page->layout()->removeWidget(Panel1);
    }
    layout()->addWidget(Panel1);
    Panel1->show();
}

bool TForm2::PanelDockedIn(const QWidget* Page) const {
    return Page && Panel1->parentWidget() == Page;
}

void TForm2::ArrangeRoomControls() {
    const TChatWinState& W = State();
    // The hidden state of membpanelshower serves as the flag "members not folded away". isHidden
    // tells whether the button itself was hidden, even while the whole window is off screen, where
    // isVisible would be false in any case.
    membpanel->setVisible(W.IsRoom && !W.RoomMembers.empty() && membpanelshower->isHidden());
    chatsoubbut->setEnabled(!W.IsRoom && !W.Disconnected);
    hisbut->setEnabled(chatsoubbut->isEnabled());
    unkuser->setEnabled(!W.Disconnected);
    gpsetts->setEnabled(!W.Disconnected);
    // Outside a room both room buttons are hidden. For a room this method shows neither of them;
    // it only sets whether gpsetts is enabled.
    if (!W.IsRoom) {
        gpsetts->hide();
        membpanelshower->hide();
    }
}

void TForm2::membpanelshowerClick() {
    // Has to come before ArrangeRoomControls, which would hide the member panel again while this
    // button counts as shown. That call also hides the panel in a room without members.
    membpanelshower->hide();
    if (State().IsRoom) {
        membpanel->show();
    }
    ArrangeRoomControls();
}

// Folds the member panel away. The button that brings it back appears only in a room, and
// ArrangeRoomControls reads it as the folded state.
void TForm2::membpanelhiderClick() {
    membpanel->hide();
    if (State().IsRoom) {
        membpanelshower->show();
    }
}

void TForm2::ShowDockButton(bool Shown) {
    posemail->setVisible(Shown);
}

// Moves the chat from its own window into the tab container and selects its tab. Without a
// container the window is just hidden.
void TForm2::posemailClick() {
    hide();
    ShowDockButton(false);
    if (!Form34) {
        return;
    }
    Form34->AddChatTab(this, No);
    Form34->showNormal();
    Form34->raise();
    Form34->activateWindow();
    Form34->SelectChatTab(No);
    RichView1->ScrollToEnd();
}

void TForm2::unkuserClick() {
    unkuser->hide();
    // Clearing the flag as well keeps SyncFromState from showing the button again.
    State().AddContactShown = false;
    SendBytes(BuildAddContactFrame(OwnSessionId, State().ContactLogin));
}

void TForm2::tabcloserTimer() {
    // Stopped first, so the timer fires once per close click.
    tabcloser.Stop();
    StopTyping();
    // Checked again here, since the chat may have left its tab between the click and the timer.
    if (Form34 && State().Docked() && State().TabIndex < Form34->TabSet1->GetPageCount()) {
        Form34->RemoveChatTab(No);
    }
}

int TForm2::InputPanelHeight() const {
    return Panel2->height();
}

void TForm2::SetInputPanelHeight(int Height) {
    Panel2->setFixedHeight(std::max(ChatPanelMinHeight, Height));
}

// Works from the height at the start of the drag, so steps do not add up errors. With a start
// height of 150, StartY 600 and Y 560 the wanted height is 190: dragging up enlarges the input
// panel. SplitterPanelHeight then settles the height actually used.
void TForm2::SplitterDrag(int StartY, int Y) {
    const int current = InputPanelHeight();
    const int wanted = SplitterStartHeight + (StartY - Y);
    // While docked, this window's own height says nothing about the space available, so the height
    // of Panel1 is used.
    const int windowHeight = Panel1->window() == this ? height() : Panel1->height();
    SetInputPanelHeight(SplitterPanelHeight(current, wanted, windowHeight, RichView1->height(),
                                            Memo2->height()));
    if (QLayout* l = Panel1->layout()) {
        // Lays out at once, so the next mouse move reads the new heights of the view and the input
        // box.
        l->activate();
    }
}

// The height is saved only when the drag ends; -1 marks that no drag is running.
void TForm2::SplitterReleased() {
    ChatTextPanelHeight = InputPanelHeight();
    SplitterStartY = -1;
}

void TForm2::Image1DblClick() {
    SetInputPanelHeight(ChatPanelDefaultHeight);
    ChatTextPanelHeight = ChatPanelDefaultHeight;
}

// Returns whether the window may close. Shutting down, switching the chat mode and ending the
// session are passed on as quiet; when ClosingAsksToLeaveRoom wants no question the answer is
// true, otherwise the user decides.
bool TForm2::CloseQuery() {
    const TChatWinState& W = State();
    const bool quiet = AppClosing || ChatModeSwitch || SessionEnding;
    if (!ClosingAsksToLeaveRoom(W, SessionState == 2, quiet)) {
        return true;
    }
    return ChatRoomQuestion(LeaveRoomQuestion(RoomQuestionName(W)));
}

// A refusal ignores the event, which keeps the window open, and the room is left only after
// consent.
void TForm2::closeEvent(QCloseEvent* Event) {
    if (!CloseQuery()) {
        Event->ignore();
        return;
    }
    if (State().IsRoom) {
        ChatRoomLeave(No);
    }
    QWidget::closeEvent(Event);
}

void TForm2::sBitBtn3Click() {
    StopFlashing();
    if (!Form7) {
        Form7 = new TForm7();  // made when first opened
    }
    // Set only while unset, so a function assigned elsewhere is kept.
    if (!Form7->InputBoxOf) {
        Form7->InputBoxOf = ChatInputBoxOf;
    }
    Form7->OpenFor(No, QCursor::pos());
}

void TForm2::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    // Only sizes of the visible, fully set up window are saved; the sizing in the constructor must
    // not replace the user's choice.
    if (isVisible() && !SettingUp) {
        ChatWinWidth = width();
        ChatWinHeight = height();
    }
}

// Appends at most Count stored messages, each as a spacer, a header in style 7 and the text. The
// view is laid out once after the last one, and not at all when nothing was read.
void TForm2::LoadLastFromHistory(int Count) {
    if (Count <= 0) {
        return;
    }
    TChatWinState& W = State();
    const std::string key = HistoryKeyText(OwnLogin);
    const QString login = FromCp1250(W.ContactLogin);
    const auto lines = LoadLastHistoryRecords(ChatHistoryFile(OwnLogin, SessionHost()), key.data(),
                                              int(key.size()), login, Count);
    for (const TChatMess& M : lines) {
        RichView1->AddText(6, QStringLiteral(" "), true);
        RichView1->AddText(7, HistoryLineHeader(M, login), true);
        RichView1->AddRichText(M.Text, 0);
    }
    if (!lines.empty()) {
        FinishView();
        W.ViewEmpty = RichView1->ItemCount() == 0;
    }
}

// Draws a received message in a fixed order: reset if asked, older history lines, header, text.
// Results other than Shown change nothing.
void TForm2::ShowIncoming(const TIncomingResult& R) {
    if (R.Action != TIncomingAction::Shown) {
        return;
    }
    TChatWinState& W = State();
    // View and links are emptied together, because the links refer to items of the view by number.
    if (R.Pick.Reset) {
        RichView1->ClearView();
        Links.Clear();
        Memo2->clear();
        sLabel1->clear();
    }
    const QString login = QString::fromLatin1(W.ContactLogin);
    for (const TChatMess& M : R.HistoryLines) {
        RichView1->AddText(6, QStringLiteral(" "), true);
        RichView1->AddText(7, HistoryLineHeader(M, login), true);
        RichView1->AddRichText(M.Text, 0);
    }
    // A stamp of 0 means that the message carries no time of its own, so the current time is
    // shown; otherwise the stamp's date and time appear.
    const QString when =
        R.HeaderStamp != 0 ? HistoryDateTimeText(R.HeaderStamp) : ChatTimeText(CurrentTime());
    RichView1->AddText(6, QStringLiteral(" "), true);
    RichView1->AddText(2, R.HeaderName + QStringLiteral(" (") + when + QStringLiteral(") :"), true);
    // The message has arrived, so the typing note is removed now instead of waiting for its timer.
    remtype.Stop();
    TypingNoticeExpired(W);
    sLabel1->clear();
    RichView1->AddRichText(R.Text, 0);
    FinishView();
    W.InUse = true;
    W.SendEnabled = true;
    // Comes last, so the send button and caption reflect the fields set just above.
    SyncFromState();
}

void TForm2::ApplyAlert(const TChatAlertPlan& Plan) {
    if (Plan.Attended) {
        return;
    }
    if (Plan.ShowInactive && !isVisible()) {
        // The attribute lets the window appear without taking the focus from what the user is
        // doing. It is cleared again so that later shows activate normally.
        setAttribute(Qt::WA_ShowWithoutActivating, true);
        if (Plan.Minimized) {
            showMinimized();
        } else {
            show();
        }
        setAttribute(Qt::WA_ShowWithoutActivating, false);
    }
    if (Plan.Flash) {
        FlashUnread();
    }
}

// Sets two marks: HasUnread, which StopFlashing clears, and Pending, which stays until the next
// key typed in this chat.
void TForm2::FlashUnread() {
    TChatWinState& W = State();
    W.HasUnread = true;
    W.Pending = true;
    if (isVisible()) {
        // A duration of 0 keeps the alert on until the window becomes active.
        QApplication::alert(this, 0);
    }
}

void TForm2::StopFlashing() {
    State().HasUnread = false;
}

// Also quiets the tab container, but only while that is visible.
void TForm2::StopAllFlashing() {
    StopFlashing();
    if (Form34 && Form34->isVisible()) {
        Form34->StopFlashing();
    }
}

void TForm2::ShowTypingNote(const QString& Note) {
    sLabel1->setText(Note);
    // Restarting gives each new note its full time, even when an earlier one is still shown.
    remtype.Restart();
}

void TForm2::remtypeTimer() {
    remtype.Stop();
    TypingNoticeExpired(State());
    sLabel1->clear();
}

// Repeats the typing frame for as long as TypingTimerFired agrees, and stops itself at the first
// refusal.
void TForm2::typingTimer() {
    TChatWinState& W = State();
    if (TypingTimerFired(W, Connected())) {
        SendBytes(BuildTypingFrame(OwnSessionId, static_cast<uint8_t>(W.ContactId)));
    } else {
        typing.Stop();
    }
}

// Runs once after a spam block. AntiSpamEnded decides with the connection state whether sending is
// allowed again, so the button is set from the record and not simply enabled.
void TForm2::antispamTimer() {
    antispam.Stop();
    AntiSpamEnded(State(), Connected());
    sBitBtn1->setEnabled(State().SendEnabled);
}

// Called for keys that count as typing. The first one may send a typing frame at once and start
// the timer for the repeats; later keys leave a running timer alone, so steady typing does not
// postpone it.
void TForm2::InputTyped() {
    TChatWinState& W = State();
    // Only the first key after an unread message has to stop the flashing.
    if (W.Pending) {
        W.Pending = false;
        StopAllFlashing();
    }
    const bool running = typing.isActive();
    if (TypingKeyPressed(W, running, Connected())) {
        SendBytes(BuildTypingFrame(OwnSessionId, static_cast<uint8_t>(W.ContactId)));
    }
    if (!running && W.TypingPending) {
        typing.Start();
    }
}

// Returns true when the key has been dealt with and must not reach the input box, false to let the
// box handle it.
bool TForm2::InputKeyPress(QKeyEvent* Key) {
    const bool ctrl = Key->modifiers() & Qt::ControlModifier;
    const int k = Key->key();
    if (Key->text() == QChar(127)) {
        return true;
    }
    if (k == Qt::Key_Return || k == Qt::Key_Enter) {
        // With ofEnterSends on, Ctrl+Enter still makes a new line, and so does plain Enter while
        // the send button is disabled.
        if (ofEnterSends && !ctrl && sBitBtn1->isEnabled()) {
            sBitBtn1Click();
        } else {
            Memo2->insertPlainText(QStringLiteral("\n"));
            if (!ofEnterSends) {
                InputTyped();
            }
        }
        return true;
    }
    if (ctrl && k == Qt::Key_Backspace) {
        QTextCursor c = Memo2->textCursor();
        if (!c.hasSelection()) {
            const TInputEdit E = DeleteWordBefore(Memo2->toPlainText(), c.position());
            Memo2->setPlainText(E.Text);
            // Replacing the whole text puts the caret at the start, so it is moved back to the
            // place of the deletion.
            c = Memo2->textCursor();
            c.setPosition(E.Caret);
            Memo2->setTextCursor(c);
            return true;
        }
        // With a selection the key is left to the box's own handling.
        return false;
    }
    if (ctrl && k == Qt::Key_A) {
        Memo2->selectAll();
        return true;
    }
    InputTyped();
    return false;
}

// Clears the box when releasing Enter leaves nothing but a line break or a blank, so the next
// message does not begin with it.
void TForm2::InputKeyRelease(QKeyEvent* Key) {
    if ((Key->key() == Qt::Key_Return || Key->key() == Qt::Key_Enter) &&
        IsEnterLeftover(Memo2->toPlainText())) {
        Memo2->clear();
    }
}

bool TForm2::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == sPanel2) {
        const QEvent::Type type = Event->type();
        // Only these three types are mouse events here; the cast would be invalid for the others
        // that pass through the filter.
        auto* m = type == QEvent::MouseButtonPress || type == QEvent::MouseMove ||
                          type == QEvent::MouseButtonRelease
                      ? static_cast<QMouseEvent*>(Event)
                      : nullptr;
        if (!m) {
            return QWidget::eventFilter(Watched, Event);
        }
        if (Event->type() == QEvent::MouseButtonPress && m->button() == Qt::LeftButton) {
            // Screen coordinates are used because the bar moves with the drag, which would shift
            // positions measured inside it.
            SplitterStartY = int(m->globalPosition().y());
            SplitterStartHeight = InputPanelHeight();
        } else if (Event->type() == QEvent::MouseMove && SplitterStartY >= 0 &&
                   (m->buttons() & Qt::LeftButton)) {
            SplitterDrag(SplitterStartY, int(m->globalPosition().y()));
        } else if (Event->type() == QEvent::MouseButtonRelease && SplitterStartY >= 0) {
            SplitterReleased();
        }
    } else if (Watched == Image1 && Event->type() == QEvent::MouseButtonDblClick) {
        Image1DblClick();
        return true;
    } else if (Watched == Panel1 && Event->type() == QEvent::Resize && RichView1->isVisible()) {
        // The input panel has a fixed height, so a resize of Panel1 falls on the view.
        // PanelAfterResize gets both heights and returns the one the panel should have.
        const int panel = PanelAfterResize(InputPanelHeight(), RichView1->height());
        if (panel != InputPanelHeight()) {
            SetInputPanelHeight(panel);
        }
    }
    if (Watched == Memo2) {
        if (Event->type() == QEvent::KeyPress) {
            // Of the events of Memo2 only key presses can be held back; the branches below just
            // react and let the event go on.
            return InputKeyPress(static_cast<QKeyEvent*>(Event));
        }
        if (Event->type() == QEvent::KeyRelease) {
            InputKeyRelease(static_cast<QKeyEvent*>(Event));
        } else if (Event->type() == QEvent::MouseButtonPress) {
            StopAllFlashing();
        } else if (Event->type() == QEvent::FocusIn) {
            StopFlashing();
        }
    } else if ((Watched == ViewArea || Watched == InputArea) &&
               Event->type() == QEvent::MouseButtonPress) {
        StopAllFlashing();
    }
    return QWidget::eventFilter(Watched, Event);
}

void TForm2::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    State().Visible = true;
    // From here on resizes are the user's and may be saved by resizeEvent.
    SettingUp = false;
    ArrangeRoomControls();
}

// Active is cleared too, so a hidden chat does not pass for the one in front.
void TForm2::hideEvent(QHideEvent* Event) {
    QWidget::hideEvent(Event);
    State().Visible = false;
    State().Active = false;
}

void TForm2::changeEvent(QEvent* Event) {
    QWidget::changeEvent(Event);
    TChatWinState& W = State();
    if (Event->type() == QEvent::ActivationChange) {
        W.Active = isActiveWindow();
        if (W.Active) {
            SettingUp = false;
            // The button back into the tabs makes sense only in tab mode and while the chat stands
            // in its own window.
            if (ofChatTabs && W.TabIndex == TabOwnWindow) {
                ShowDockButton(true);
            }
        }
        // An active window that is really on screen counts as read, and the input box is ready for
        // typing.
        if (W.Active && isVisible() && !isMinimized()) {
            StopFlashing();
            Memo2->setFocus();
        }
    } else if (Event->type() == QEvent::WindowStateChange) {
        W.Minimized = isMinimized();
    }
}
