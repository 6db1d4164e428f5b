// The message window: questions, information, warnings and errors. Any thread may queue a
// message at any time (before the window exists, too); the main thread may also show one at
// once and modally. Including this header brings in the other three small windows.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "ui/dialogs/dlg_yes_no.h"
#include "ui/dialogs/input_win.h"
#include "ui/dialogs/msg_queue.h"
#include "ui/dialogs/two_edit_box.h"

class QLabel;
class QPushButton;
class QTimer;

// The window itself: a tool window, always on top.
class TDlgWinForm : public QDialog {
    Q_OBJECT
public:
    explicit TDlgWinForm(QWidget* parent = nullptr);

    std::array<QLabel*, 4> Images{};  // Image1..Image4: question, information, warning, error
    std::array<QLabel*, 6> Lines{};   // sLabel1..sLabel6
    QLabel* labeltest = nullptr;
    QPushButton* sBitBtn1 = nullptr;  // OK

    // Called after the user closed the window (OK, Escape or the close box).
    std::function<void()> OnUserClose;

    void done(int r) override;

protected:
    void showEvent(QShowEvent* e) override;
};

class TDlgWin {
public:
    TDlgWin();
    ~TDlgWin();
    TDlgWin(const TDlgWin&) = delete;
    TDlgWin& operator=(const TDlgWin&) = delete;

    // Modal: shows the message at once and modally. Meant for the main thread; from any other
    // thread, or before the application object exists, the message is queued instead.
    // Not modal: queues it and returns at once; any thread may do this. Queued messages show
    // one at a time, oldest first, each until the user closes it.
    // Kind: 1 question, 2 information, 3 warning, 4 error (mkQuestion..mkError).
    void ShowMsg(uint8_t Kind, bool Modal, const QString& Text);

    // Lays out and shows one message, modally when Modal. Main thread only.
    void ShowNow(uint8_t Kind, bool Modal, const QString& Text);

    // The window, created on first use. Main thread only.
    TDlgWinForm* Form();
    // Frees the window (end of the program); queued messages stay queued.
    void FreeWindow();

    // Whether the window is on screen, and whether it shows a queued entry.
    bool IsShowing() const;
    bool ShowsQueued() const { return ShowingQueued; }
    bool QueueTimerActive() const;

    // The last texts given to ShowMsg (at most ShownLimit), oldest first, and the last one;
    // for diagnostics and tests. Any thread.
    QStringList Shown() const;
    QString LastText() const;
    static constexpr int ShownLimit = 100;

    TMsgQueue Queue;
    bool ShowingNow = false;
    int MaxLineWidth = 0;

private:
    void StartQueueTimer();
    void dlgshowerTimer();
    void SetLine(int index, const QString& text);
    void UserClosed();

    TDlgWinForm* Window = nullptr;
    QTimer* dlgshower = nullptr;  // 50 ms, owned by the window
    bool ShowingQueued = false;
    mutable std::mutex HistoryLock;
    QStringList History;
    // Lets a request posted by a worker thread find out that this object is gone.
    std::shared_ptr<TDlgWin*> Self;
};

// The single instance; usable from any thread at any time.
extern TDlgWin DlgWin;

// Creates the windows at start-up (main thread, after the QApplication exists): the message
// window and the yes/no, input and two-field input windows when missing. FreeMessageWindows
// frees them before the application object goes.
void CreateMessageWindows();
void FreeMessageWindows();

// Set by the video window: closes the full-screen video window when it is visible. Called
// when the message or the question window shows.
extern void (*CloseFullScreenVideoHook)();
