/*
 * Runs one chat window: builds its widgets, sends typed text, shows incoming messages and drives
 * the typing, spam and unread states. The conversation's state is in the record from State(),
 * while the view, link list and timers belong to the form. Helper functions decide what happens,
 * change that record and return a result; the form then updates view and buttons and passes frames
 * to ChatFrameSink. Keys arrive through an event filter on the input box. After adding rows to the
 * view, methods call FinishView to lay them out and scroll down.
 */
#include "chat/chat_window.h"
#include "games/game_links.h"
#include "ui/main/file_transfers_ui.h"

#include <QApplication>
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

#include "chat/chat_view_input_menu.h"
#include "chat/chat_view_styles.h"
#include "chat/chat_windows.h"
#include "app/utils/wire_text.h"
#include "chat/history_viewer.h"
#include "chat/recent_history.h"
#include "chat/smiley_picker.h"
#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "platform/clock.h"
#include "session/contacts/contact_record.h"
#include "session/frame_sender.h"
#include "session/session_state.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/main/form1.h"

// Frames from SendBytes leave through this replaceable function. The buffer belongs to the caller
// and may be gone after the call, so a replacement that needs the bytes later must copy them.
std::function<void(const void* Buf, int Len)> ChatFrameSink = [](const void* Buf, int Len) {
    SendFrame(Buf, Len);
};

namespace {

bool IsBlank(QChar c) {
    return c == u' ' || c == u'\r' || c == u'\n';
}

bool Connected() {
    return SessionState == 2;
}

// Gives an empty host while there is no main form, so callers need no check of their own.
QString SessionHost() {
    return Form1 ? Form1->ServerHost : QString();
}

// A box left holding only a line break or a blank after Enter sent its text.
bool IsEnterLeftover(const QString& Text) {
    return Text == u"\r" || Text == u"\n" || Text == u" " || Text == u"\r\n";
}

}  // namespace

// Works out the text and caret after Ctrl+Backspace without touching the widget. For "ab cd" with
// the caret at 5 it drops "cd" and the blank before it, giving "ab" and caret 2; for "ab  " with
// the caret at the end it drops just the blanks. A tab is not a blank here and counts as part of a
// word.
TInputEdit DeleteWordBefore(const QString& Text, int Caret) {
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
        // With nothing but blanks before the word, those blanks stay: " cd" becomes " ".
        if (blanks > 0) {
            from = blanks;
        }
    }
    return {Text.left(from) + Text.mid(Caret), from};
}

TForm2::TForm2(int Number, QWidget* parent)
    : QWidget(parent),
      typing(this, TypingIntervalMs, [this] { typingTimer(); }),
      remtype(this, TypingNoteMs, [this] { remtypeTimer(); }),
      antispam(this, AntiSpamBlockMs, [this] { antispamTimer(); }),
      No(Number) {
    // Closing merely hides the window, so its text, links and timers live on until the object is
    // deleted by its owner.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMinimumSize(300, 350);
    // The saved size may be unset or too small, so the minimum size is applied to it as well.
    resize(std::max(300, ChatWinWidth), std::max(350, ChatWinHeight));
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect area = s->availableGeometry();
        move(area.left() + (s->size().width() - width()) / 2,
             area.top() + (area.height() - height()) / 2);
    }

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    Panel1 = new QWidget(this);
    outer->addWidget(Panel1);
    auto* main = new QVBoxLayout(Panel1);
    main->setContentsMargins(2, 2, 2, 2);
    main->setSpacing(2);

    RichView1 = new TChatView(Panel1);
    RichView1->ApplyChatSettings();
    // The view works on the form's own list, whose entries are found by jump number. View and list
    // must therefore be emptied together, as ShowIncoming does.
    RichView1->SetLinks(&Links);
    main->addWidget(RichView1, 1);

    Panel2 = new QWidget(Panel1);
    Panel2->setFixedHeight(std::max(106, ChatTextPanelHeight));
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
    bar->addWidget(hisbut);
    bar->addWidget(sBitBtn3);
    panel->addWidget(sPanel2);

    auto* inputRow = new QHBoxLayout();
    Memo2 = new QPlainTextEdit(Panel2);
    AttachInputBoxMenu(Memo2);
    // The form sees key events before the input box does and can swallow them.
    Memo2->installEventFilter(this);
    inputRow->addWidget(Memo2, 1);
    Image1 = new QLabel(Panel2);
    Image1->setFixedSize(77, 77);
    Image1->hide();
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
    // Clearing or replacing the text in code also fires this signal, so the stored draft follows
    // those changes too.
    connect(Memo2, &QPlainTextEdit::textChanged, this,
            [this] { State().Draft = Memo2->toPlainText(); });
    // A link is offered to the game handler first; the file handler gets it when that one returns
    // false.
    connect(RichView1, &TChatView::Jump, this, [this](int Id) {
        StopFlashing();
        if (!FollowGameLink(*this, Id))
            FollowFileLink(*this, Id);
    });

    AcceptFileDrops(*this);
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
}

void TForm2::RefreshCaption() {
    setWindowTitle(State().Caption);
}

void TForm2::SyncFromState() {
    TChatWinState& W = State();
    sBitBtn1->setEnabled(W.SendEnabled);
    W.ViewEmpty = RichView1->ItemCount() == 0;
    RefreshCaption();
    // The picture is looked up again just when the contact changes, which keeps this method cheap
    // to call after any state change. PictureLogin remembers whose picture was handled last, even
    // if none was found. A new picture for the same contact goes through RefreshAvatar instead.
    if (W.ContactLogin != PictureLogin) {
        PictureLogin = W.ContactLogin;
        const int index = PictureContactIndex(W);
        if (index > 0)
            ShowPicture(index);
        else
            Image1->hide();
    }
}

// Does not compare logins, so it picks up a changed picture of the same contact. With no contact
// index above 0 the present picture is left as it is.
void TForm2::RefreshAvatar() {
    const int index = PictureContactIndex(State());
    if (index > 0)
        ShowPicture(index);
}

void TForm2::ShowPicture(int ContactIndex) {
    QImage picture;
    {
        // The lock covers just the copy of the image, which shares its pixels and is quick.
        // Scaling and widget work follow outside it, so other users of the contact list are not
        // held up.
        std::lock_guard<std::mutex> guard(ContactListLock);
        picture = ContactList[size_t(ContactIndex)].Avatar;
    }
    Image1->setVisible(ofShowAvatars && !picture.isNull());
    Image1->setPixmap(picture.isNull()
                          ? QPixmap()
                          : QPixmap::fromImage(picture.scaled(Image1->size(), Qt::KeepAspectRatio,
                                                              Qt::SmoothTransformation)));
}

// An empty frame or an unset sink sends nothing, so callers can pass a result on unchecked.
void TForm2::SendBytes(const TFrameBytes& Frame) {
    if (!Frame.empty() && ChatFrameSink) {
        ChatFrameSink(Frame.data(), static_cast<int>(Frame.size()));
    }
}

// Meant to run once after a batch of rows, not after each one. It also refreshes ViewEmpty from
// the real item count.
void TForm2::FinishView() {
    RichView1->FormatView();
    RichView1->RepaintView();
    RichView1->ScrollToEnd();
    State().ViewEmpty = RichView1->ItemCount() == 0;
}

// Does not lay out or scroll by itself; FinishView does that for a whole batch.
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

// Also reached from the Enter key. ChatSendAction judges the text and updates the record; the
// switch turns its outcome into view rows, frames and notes. The input box is cleared when the
// text was discarded or sent, but not when it was blocked as spam, so the user keeps what was
// typed.
void TForm2::sBitBtn1Click() {
    TChatWinState& W = State();
    const TSendResult R =
        ChatSendAction(W, Memo2->toPlainText(), CurrentSendContext(SessionHost()));
    switch (R.Outcome) {
        case TSendOutcome::Discarded:
            Memo2->clear();
            break;
        case TSendOutcome::SpamBlocked:
            sBitBtn1->setEnabled(W.SendEnabled);
            // The block lasts AntiSpamBlockMs from the latest blocked attempt; antispamTimer then
            // updates the record and the button.
            antispam.Restart();
            AddNoteLine(ChatTimeText(CurrentTime()) + u' ' + sSpamBlocked);
            DlgWin.ShowMsg(3, true, sSpamBlocked);
            break;
        case TSendOutcome::Sent: {
            // Stopped before the message goes out, so that no typing frame from this timer follows
            // it.
            typing.Stop();
            StopFlashing();
            const QString time = ChatTimeText(CurrentTime());
            // Compact rooms put the message behind a short head such as "9:05:07 Me: " with no
            // spacer row. Otherwise a spacer comes first and the head reads "Me (9:05:07):".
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
            // The notes come after FinishView and the send, so they stand below the message they
            // concern.
            if (R.OfflineNote) {
                AddNoteLine(sOfflineDelivery);
            }
            if (R.JabberInactiveNote) {
                AddNoteLine(sJabberSendInactive);
            }
            break;
        }
    }
    sBitBtn1->setEnabled(W.SendEnabled);
}

void TForm2::sBitBtn2Click() {
    // The timer and the typing state in the record are reset separately; both are needed, or one
    // would still say that the user is typing.
    typing.Stop();
    TypingStopped(State());
    StopFlashing();
    if (isVisible()) {
        close();
    }
}

void TForm2::sBitBtn3Click() {
    StopFlashing();
    if (!Form7) {
        return;
    }
    // The picker finds the input box through this lookup, set on first use; the window number
    // passed to OpenFor tells it which chat asked.
    if (!Form7->InputBoxOf) {
        Form7->InputBoxOf = ChatInputBoxOf;
    }
    Form7->OpenFor(No, QCursor::pos());
}

void TForm2::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    // Sizes set before the window is shown, such as the one from the constructor, do not overwrite
    // the saved size.
    if (isVisible()) {
        ChatWinWidth = width();
        ChatWinHeight = height();
    }
}

void TForm2::LoadLastFromHistory(int Count) {
    if (Count <= 0) {
        return;
    }
    TChatWinState& W = State();
    // The key text must stay alive during the load below, which gets just a pointer and a length.
    const std::string key = HistoryKeyText(OwnLogin);
    const QString login = FromCp1250(W.ContactLogin);
    const auto lines = LoadLastHistoryRecords(ChatHistoryFile(OwnLogin, SessionHost()), key.data(),
                                              int(key.size()), login, Count);
    // Each record takes a spacer row in style 6, a header in style 7 and the message text in style
    // 0. With no records the view is left untouched.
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

// Rows are added in reading order: history first, then the new message's head and text. Results
// with any action other than Shown change nothing here.
void TForm2::ShowIncoming(const TIncomingResult& R) {
    if (R.Action != TIncomingAction::Shown) {
        return;
    }
    TChatWinState& W = State();
    // A reset drops the former content. The links must go with the view, since old entries would
    // otherwise answer the new jump numbers. Clearing the input box empties the stored draft as
    // well.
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
    // A message with its own stamp shows that date and time; stamp 0 means it is shown with the
    // current time alone.
    const QString when =
        R.HeaderStamp != 0 ? HistoryDateTimeText(R.HeaderStamp) : ChatTimeText(CurrentTime());
    RichView1->AddText(6, QStringLiteral(" "), true);
    RichView1->AddText(2, R.HeaderName + QStringLiteral(" (") + when + QStringLiteral(") :"), true);
    // The arriving message ends the partner's typing note. Stopping the timer keeps it from firing
    // later for a note that is already gone.
    remtype.Stop();
    TypingNoticeExpired(W);
    sLabel1->clear();
    RichView1->AddRichText(R.Text, 0);
    FinishView();
    W.InUse = true;
    W.SendEnabled = true;
    // Comes last because it copies the SendEnabled value set just above to the button, along with
    // the caption and picture.
    SyncFromState();
}

void TForm2::ApplyAlert(const TChatAlertPlan& Plan) {
    if (Plan.Attended) {
        return;
    }
    if (Plan.ShowInactive && !isVisible()) {
        // Lets the window appear without taking the focus from what the user is doing. The
        // attribute is removed right after, so that a later normal show activates the window
        // again.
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

// The two marks end differently: StopFlashing clears HasUnread, while Pending stays until the next
// typed key in InputTyped. Both are set for a hidden window too, where there is nothing to flash.
void TForm2::FlashUnread() {
    TChatWinState& W = State();
    W.HasUnread = true;
    W.Pending = true;
    if (isVisible()) {
        // Duration 0 makes the alert last until the window becomes active.
        QApplication::alert(this, 0);
    }
}

void TForm2::StopFlashing() {
    State().HasUnread = false;
}

void TForm2::ShowTypingNote(const QString& Note) {
    sLabel1->setText(Note);
    // A repeated notice restarts the wait, so the note goes away TypingNoteMs after the last one.
    remtype.Restart();
}

void TForm2::remtypeTimer() {
    // Stopping the timer in its own handler makes it act once per start; antispamTimer does the
    // same.
    remtype.Stop();
    TypingNoticeExpired(State());
    sLabel1->clear();
}

// The timer keeps running, with one frame per tick, while TypingTimerFired returns true. The first
// false stops it, and a later key can start it again.
void TForm2::typingTimer() {
    TChatWinState& W = State();
    if (TypingTimerFired(W, Connected())) {
        SendBytes(BuildTypingFrame(OwnSessionId, static_cast<uint8_t>(W.ContactId)));
    } else {
        typing.Stop();
    }
}

void TForm2::antispamTimer() {
    antispam.Stop();
    AntiSpamEnded(State(), Connected());
    // The button follows the record rather than being switched on outright, because AntiSpamEnded
    // also takes the connection into account.
    sBitBtn1->setEnabled(State().SendEnabled);
}

void TForm2::InputTyped() {
    TChatWinState& W = State();
    if (W.Pending) {
        W.Pending = false;
        StopFlashing();
    }
    // Read once so that the frame decision and the start below use the same value. Further keys do
    // not restart a running timer, which would put off its next tick during steady typing.
    const bool running = typing.isActive();
    if (TypingKeyPressed(W, running, Connected())) {
        SendBytes(BuildTypingFrame(OwnSessionId, static_cast<uint8_t>(W.ContactId)));
    }
    if (!running && W.TypingPending) {
        typing.Start();
    }
}

// Returns true when the key was dealt with here and must not reach the input box. Keys handled
// before the end of the method do not count as typing, except for a line break made while
// ofEnterSends is off.
bool TForm2::InputKeyPress(QKeyEvent* Key) {
    const bool ctrl = Key->modifiers() & Qt::ControlModifier;
    const int k = Key->key();
    if (Key->text() == QChar(127)) {
        return true;
    }
    if (k == Qt::Key_Return || k == Qt::Key_Enter) {
        // With ofEnterSends on, Enter sends and Ctrl+Enter breaks the line; with it off, both
        // break the line. While the send button is disabled, plain Enter gives a line break too.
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
            // Replacing the whole text resets the caret and the undo history, so the caret has to
            // be put back from E.Caret.
            Memo2->setPlainText(E.Text);
            c = Memo2->textCursor();
            c.setPosition(E.Caret);
            Memo2->setTextCursor(c);
            return true;
        }
        // With a selection, the box's own handling deletes it.
        return false;
    }
    if (ctrl && k == Qt::Key_A) {
        Memo2->selectAll();
        return true;
    }
    // Any key that gets this far counts as typing, cursor and modifier keys included.
    InputTyped();
    return false;
}

// Runs on release because the box may receive its line break after the text was sent. A single
// line break typed into an empty box is removed in the same way.
void TForm2::InputKeyRelease(QKeyEvent* Key) {
    if ((Key->key() == Qt::Key_Return || Key->key() == Qt::Key_Enter) &&
        IsEnterLeftover(Memo2->toPlainText())) {
        Memo2->clear();
    }
}

bool TForm2::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == Memo2) {
        if (Event->type() == QEvent::KeyPress) {
            return InputKeyPress(static_cast<QKeyEvent*>(Event));
        }
        if (Event->type() == QEvent::KeyRelease) {
            InputKeyRelease(static_cast<QKeyEvent*>(Event));
        } else if (Event->type() == QEvent::MouseButtonPress || Event->type() == QEvent::FocusIn) {
            // Moving to the input box counts as having seen the messages.
            StopFlashing();
        }
    }
    return QWidget::eventFilter(Watched, Event);
}

void TForm2::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    State().Visible = true;
}

void TForm2::hideEvent(QHideEvent* Event) {
    QWidget::hideEvent(Event);
    State().Visible = false;
    // A hidden window cannot have the focus, so Active is cleared here without waiting for an
    // activation event.
    State().Active = false;
}

void TForm2::changeEvent(QEvent* Event) {
    QWidget::changeEvent(Event);
    TChatWinState& W = State();
    if (Event->type() == QEvent::ActivationChange) {
        W.Active = isActiveWindow();
        // Activation counts as reading just when the window can be seen; a minimized one keeps its
        // unread mark.
        if (W.Active && isVisible() && !isMinimized()) {
            StopFlashing();
            Memo2->setFocus();
        }
    } else if (Event->type() == QEvent::WindowStateChange) {
        W.Minimized = isMinimized();
    }
}
