/*
 * Shows messages in one reusable window, either at once and modally or one after another from a
 * queue. ShowMsg notes the text, then calls ShowNow directly or pushes an entry and gets the 50 ms
 * timer running on the main thread. A tick shows the front entry once the window is free, and that
 * entry leaves the queue only when the user closes it, by way of done, OnUserClose and UserClosed.
 * ShowingNow and ShowingQueued tell these steps whether a close finishes a queued message. The
 * last functions create and free this window together with the three other dialogs.
 */
#include "ui/dialogs/dlg_win.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <QTimer>

#include "ui/dialogs/dialog_common.h"
#include "ui/dialogs/msg_layout.h"

TDlgWin DlgWin;
void (*CloseFullScreenVideoHook)() = nullptr;

namespace {

// The order follows Kind, so the icon for a message is at Kind - 1.
constexpr QStyle::StandardPixmap KindIcons[4] = {
    QStyle::SP_MessageBoxQuestion, QStyle::SP_MessageBoxInformation, QStyle::SP_MessageBoxWarning,
    QStyle::SP_MessageBoxCritical};

// False also while there is no application object, which sends an early modal message to the queue
// instead of to a window that cannot exist yet.
bool OnMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace

// ---- The window ----------------------------------------------------------------------------

TDlgWinForm::TDlgWinForm(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    dialogs::UseDialogFont(this);
    for (int i = 0; i < 4; ++i) {
        Images[i] = new QLabel(this);
        Images[i]->setGeometry(16, 16, 41, 41);
        Images[i]->setPixmap(style()->standardIcon(KindIcons[i]).pixmap(41, 41));
        // Information is the icon shown until ShowNow picks another.
        Images[i]->setVisible(i == 1);
    }
    for (int i = 0; i < MaxMsgLines; ++i) {
        Lines[i] = new QLabel(this);
        Lines[i]->move(64, 16 + 16 * i);
        // Plain text keeps a message that looks like HTML from being rendered as markup.
        Lines[i]->setTextFormat(Qt::PlainText);
        Lines[i]->hide();
    }
    labeltest = new QLabel(this);
    labeltest->setTextFormat(Qt::PlainText);
    labeltest->hide();
    sBitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    sBitBtn1->resize(75, 25);
    sBitBtn1->setDefault(true);
    connect(sBitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

// The base call hides the window first, so OnUserClose already finds it off screen.
void TDlgWinForm::done(int r) {
    QDialog::done(r);
    if (OnUserClose) {
        OnUserClose();
    }
}

void TDlgWinForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (CloseFullScreenVideoHook) {
        CloseFullScreenVideoHook();
    }
}

// ---- Showing and the queue -----------------------------------------------------------------

TDlgWin::TDlgWin() : Self(std::make_shared<TDlgWin*>(this)) {}

TDlgWin::~TDlgWin() {
    // Dropped first, so a start request still waiting in the event loop finds its weak pointer
    // expired and does nothing.
    Self.reset();
    // The program's own instance goes after Qt's globals at exit: its window, if still
    // there, is left to the process end (FreeMessageWindows frees it in time).
    if (this != &DlgWin && QCoreApplication::instance()) {
        FreeWindow();
    }
}

TDlgWinForm* TDlgWin::Form() {
    if (!Window) {
        Window = new TDlgWinForm();
        Window->OnUserClose = [this] { UserClosed(); };
        // The timer is a child of the window and dies with it, which is why FreeWindow clears both
        // pointers.
        dlgshower = new QTimer(Window);
        dlgshower->setInterval(50);
        QObject::connect(dlgshower, &QTimer::timeout, Window, [this] { dlgshowerTimer(); });
    }
    return Window;
}

void TDlgWin::FreeWindow() {
    delete Window;
    Window = nullptr;
    dlgshower = nullptr;
    // The entry on screen is not popped here, so it is still at the front of the queue afterwards.
    ShowingQueued = false;
}

bool TDlgWin::IsShowing() const {
    return Window && Window->isVisible();
}

bool TDlgWin::QueueTimerActive() const {
    return dlgshower && dlgshower->isActive();
}

QStringList TDlgWin::Shown() const {
    std::lock_guard<std::mutex> lock(HistoryLock);
    return History;
}

QString TDlgWin::LastText() const {
    std::lock_guard<std::mutex> lock(HistoryLock);
    return History.isEmpty() ? QString() : History.last();
}

void TDlgWin::ShowMsg(uint8_t Kind, bool Modal, const QString& Text) {
    {
        // The lock ends with this block: a modal ShowNow below blocks until the user answers, and
        // other threads calling ShowMsg or LastText would wait as long.
        std::lock_guard<std::mutex> lock(HistoryLock);
        History.append(Text);
        if (History.size() > ShownLimit) {
            History.removeFirst();
        }
    }
    const bool mainThread = OnMainThread();
    if (Modal && mainThread) {
        ShowNow(Kind, true, Text);
        return;
    }
    Queue.Push({Text, Kind});
    if (mainThread) {
        StartQueueTimer();
        return;
    }
    if (QCoreApplication* app = QCoreApplication::instance()) {
        std::weak_ptr<TDlgWin*> self = Self;
        // Widgets and timers belong to the main thread, so a worker only posts the request to the
        // application object's event loop. Without an application the entry just stays in the
        // queue.
        QMetaObject::invokeMethod(
            app,
            [self] {
                if (const auto alive = self.lock()) {
                    (*alive)->StartQueueTimer();
                }
            },
            Qt::QueuedConnection);
    }
}

void TDlgWin::StartQueueTimer() {
    // Form creates the timer along with the window, so it has to come before dlgshower is used.
    Form();
    if (!dlgshower->isActive()) {
        dlgshower->start();
    }
}

void TDlgWin::dlgshowerTimer() {
    if (ShowingNow || IsShowing()) {
        return;
    }
    // The entry is only read here. Popping waits for UserClosed, so a message displaced by a modal
    // one is not lost.
    const std::optional<TQmsgs> next = Queue.Front();
    if (!next) {
        dlgshower->stop();
        return;
    }
    ShowNow(next->Kind, false, next->Text);
    // Set after ShowNow, which clears the flag itself.
    ShowingQueued = true;
}

void TDlgWin::UserClosed() {
    // A queued message the user has closed is done; the next tick shows the next one.
    if (!ShowingNow && ShowingQueued) {
        ShowingQueued = false;
        Queue.PopFront();
    }
}

// Needs the window to exist and index to be within Lines. The widest label so far decides the
// window's width.
void TDlgWin::SetLine(int index, const QString& text) {
    QLabel* label = Window->Lines[index];
    label->setText(text);
    label->adjustSize();
    label->show();
    MaxLineWidth = std::max(MaxLineWidth, label->width());
}

void TDlgWin::ShowNow(uint8_t Kind, bool Modal, const QString& Text) {
    TDlgWinForm* w = Form();
    // A shorter message would otherwise leave lines of the previous one visible.
    for (QLabel* label : w->Lines) {
        label->hide();
    }
    const QString caption = MsgKindCaption(Kind);
    // With an empty caption the title and icon of the previous message stay. Otherwise Kind 3, for
    // example, shows only Images[2], the warning.
    if (!caption.isEmpty()) {
        w->setWindowTitle(caption);
        for (int i = 0; i < 4; ++i) {
            w->Images[i]->setVisible(i == Kind - 1);
        }
    }
    w->labeltest->clear();
    MaxLineWidth = 0;

    // Measured with the labels' own font, so the line breaks match what is drawn.
    const QFontMetrics metrics(w->Lines[0]->font());
    const QStringList lines =
        LayoutMsgLines(Text, false, dialogs::MaxMsgLineWidth(w),
                       [&metrics](const QString& s) { return metrics.horizontalAdvance(s); });
    for (int i = 0; i < lines.size(); ++i) {
        SetLine(i, lines[i]);
    }
    w->labeltest->setText(lines.isEmpty() ? QString() : lines.last());

    // Text starts at x 64, which leaves 36 pixels on its right: a widest line of 200 gives a
    // window of 300, with the 75-pixel button at x 112.
    const int width = MaxLineWidth + 100;
    const int height = MsgWindowHeight(static_cast<int>(lines.size()));
    w->setFixedSize(width, height);
    w->sBitBtn1->move((width - w->sBitBtn1->width()) / 2, height - 55);
    w->sBitBtn1->show();

    dialogs::CentreOnScreen(w);
    // Take down a message still on screen; this close leaves the queue alone.
    ShowingNow = true;
    // Suppose queued message A is on screen when a modal X arrives. Clearing the flag leaves A at
    // the front, closing X pops nothing, and the next tick shows A again.
    ShowingQueued = false;
    w->hide();
    dialogs::CentreOnScreen(w);
    ShowingNow = false;
    if (Modal) {
        // Returns only after the window is closed; the other branch returns at once.
        w->exec();
    } else {
        w->show();
        w->raise();
        w->activateWindow();
    }
}

// ---- The instances -------------------------------------------------------------------------

void CreateMessageWindows() {
    DlgWin.Form();
    if (!DlgYesNo) {
        DlgYesNo = new TDlgYesNo();
    }
    if (!InputWin) {
        InputWin = new TInputWin();
    }
    if (!TwoEditBox) {
        TwoEditBox = new TTwoEditBox();
    }
}

// Each pointer is cleared after its delete, so CreateMessageWindows can build the windows again.
// Deleting a null pointer does nothing.
void FreeMessageWindows() {
    DlgWin.FreeWindow();
    delete DlgYesNo;
    DlgYesNo = nullptr;
    delete InputWin;
    InputWin = nullptr;
    delete TwoEditBox;
    TwoEditBox = nullptr;
}
