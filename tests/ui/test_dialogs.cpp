// The message window with its queue, the yes/no question and the two input boxes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "tests/support/test_app.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/dialogs/msg_layout.h"

namespace {

void EnsureApp() {
    EnsureTestApp();
}

// Pumps the calling thread's event loop until done() holds, so timers and queued events run while
// a test waits. The condition is tested before the clock, so one that already holds returns true
// at once without handling any events. After more than ms milliseconds it gives up and returns
// false; a condition that never holds therefore turns the call into a fixed wait, as in the 70 ms
// pause of DrainQueue.
bool SpinUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) {
            return false;
        }
        // Without this call no timer would fire during the wait and the condition could never
        // change from the main thread's side. The 10 limits one round to about 10 ms, so the clock
        // is looked at regularly.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns at once when nothing is pending; the short sleep keeps the loop
        // from using a full core.
        QThread::msleep(2);
    }
    return true;
}

// Collects the label texts in array order and skips hidden labels. A visible label with empty text
// still adds an empty string.
QStringList VisibleLines(const std::array<QLabel*, 6>& lines) {
    QStringList out;
    for (QLabel* l : lines) {
        // isVisibleTo asks whether the label would show if its window did, so the result does not
        // depend on the window being on screen at that moment.
        if (l->isVisibleTo(l->window())) {
            out << l->text();
        }
    }
    return out;
}

// Joins the lines with a bar, so labels "a" and "b" read as "a|b" and one comparison covers both
// the texts and the number of lines.
QString ShownText(TDlgWin& win) {
    return VisibleLines(win.Form()->Lines).join(u'|');
}

// LanguageIndex is a global that selects the captions. The fixture sets it to 1, English, for each
// test and puts the earlier value back afterwards, so a test may change it freely, as the yes/no
// test does.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApp();
        SavedLanguage = LanguageIndex;
        LanguageIndex = 1;
    }
    void TearDown() override { LanguageIndex = SavedLanguage; }
    int SavedLanguage = -1;
};

// ---- Layout --------------------------------------------------------------------------------

TEST(MsgLayout, SplitsLines) {
    struct Case {
        const char* Name;
        QString Text;
        bool KeepLineFeed;
        int MaxWidth;  // in characters; 0: no limit
        QStringList Lines;
    };
    // Seven lines, one more than the six labels a window has.
    const QString seven = QStringLiteral("1\r2\r3\r4\r5\r6\r7");
    // A CR is what breaks a line. An LF is dropped, or with KeepLineFeed stays at the head of the
    // next line. Lines after the sixth are lost. With a limit of 5, "aa bb" still fits, being
    // exactly 5 wide; "hello world" breaks at its blank, which disappears; "abcdefgh" has no blank
    // and is cut into "abcde" and "fgh".
    const std::vector<Case> cases = {
        {"CR LF", QStringLiteral("a\r\nb"), false, 0, {"a", "b"}},
        {"CR LF keeping LF", QStringLiteral("a\r\nb"), true, 0, {"a", "\nb"}},
        {"lone LF skipped", QStringLiteral("a\nb"), false, 0, {"ab"}},
        {"empty", QString(), false, 0, {""}},
        {"trailing CR", QStringLiteral("a\r"), false, 0, {"a", ""}},
        {"seven lines", seven, false, 0, {"1", "2", "3", "4", "5", "6"}},
        {"six lines then CR",
         QStringLiteral("1\r2\r3\r4\r5\r6\rx"),
         false,
         0,
         {"1", "2", "3", "4", "5", "6"}},
        {"wide, at a blank", QStringLiteral("hello world"), false, 5, {"hello", "world"}},
        {"wide, blank overflows", QStringLiteral("abcde fg"), false, 5, {"abcde", "fg"}},
        {"wide, no blank", QStringLiteral("abcdefgh"), false, 5, {"abcde", "fgh"}},
        {"wide, two breaks", QStringLiteral("aa bb cc dd"), false, 5, {"aa bb", "cc dd"}},
    };
    // One unit per character instead of font metrics, so the expected breaks can be counted by
    // hand and are the same on every machine.
    const auto measure = [](const QString& s) { return static_cast<int>(s.size()); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(LayoutMsgLines(c.Text, c.KeepLineFeed, c.MaxWidth, measure), c.Lines);
    }
}

TEST(MsgLayout, HeightAndCaptions) {
    // One and two lines share the minimum of 120; each further line adds 16. Three lines give 120
    // + 16 = 136, six give 120 + 4 * 16 = 184.
    EXPECT_EQ(MsgWindowHeight(1), 120);
    EXPECT_EQ(MsgWindowHeight(2), 120);
    EXPECT_EQ(MsgWindowHeight(3), 136);
    EXPECT_EQ(MsgWindowHeight(6), 184);
    // This test does not use the DialogTest fixture, so it has to save and restore the global
    // language itself.
    const int saved = LanguageIndex;
    LanguageIndex = 0;
    EXPECT_EQ(MsgKindCaption(1), QStringLiteral("Dotaz"));
    EXPECT_EQ(MsgKindCaption(3), QString::fromUtf8("Upozornění"));
    LanguageIndex = 1;
    EXPECT_EQ(MsgKindCaption(2), QStringLiteral("Information"));
    EXPECT_EQ(MsgKindCaption(4), QStringLiteral("Error"));
    // A kind past the last caption, or a language of -1 as below, has to give an empty caption
    // instead of reading outside the table.
    EXPECT_TRUE(MsgKindCaption(5).isEmpty());
    LanguageIndex = -1;
    EXPECT_TRUE(MsgKindCaption(1).isEmpty());
    LanguageIndex = saved;
}

// ---- Message window ------------------------------------------------------------------------

TEST_F(DialogTest, ModalMessageShowsLinesCaptionAndIcon) {
    TDlgWin win;
    QString title, text;
    int visibleIcon = -1;
    bool modal = false;
    // The callback is set up first because the modal ShowMsg below returns only once the window is
    // closed. What the window showed is copied into locals here and compared after the call.
    WhenModal([&](QWidget* w) {
        modal = w == win.Form();
        title = win.Form()->windowTitle();
        text = ShownText(win);
        for (int i = 0; i < 4; ++i) {
            if (win.Form()->Images[i]->isVisibleTo(win.Form())) {
                visibleIcon = i;
            }
        }
        win.Form()->sBitBtn1->click();
    });
    win.ShowMsg(mkError, true, QStringLiteral("a\r\nb"));
    EXPECT_TRUE(modal);
    EXPECT_EQ(title, QStringLiteral("Error"));
    EXPECT_EQ(text, QStringLiteral("a|b"));
    // Captions count from 1 and images from 0, so the error kind, caption 4, goes with image 3.
    EXPECT_EQ(visibleIcon, 3);
    EXPECT_FALSE(win.IsShowing());
    EXPECT_EQ(win.Form()->height(), 120);
    // Pixel widths depend on the font, so the width is checked against the window's own measured
    // MaxLineWidth and not against a fixed number.
    EXPECT_EQ(win.Form()->width(), win.MaxLineWidth + 100);

    // Seven lines show six; the window grows with them.
    WhenModal([&](QWidget*) {
        text = ShownText(win);
        win.Form()->reject();  // the close box
    });
    win.ShowMsg(mkWarning, true, QStringLiteral("1\r2\r3\r4\r5\r6\r7"));
    EXPECT_EQ(text, QStringLiteral("1|2|3|4|5|6"));
    EXPECT_EQ(win.Form()->height(), 184);
    // Modal messages shown from the main thread leave nothing behind in the queue, whether closed
    // by OK or by the close box.
    EXPECT_EQ(win.Queue.Count(), 0);
}

// Clicks OK on each queued message as it shows and records what was shown.
QStringList DrainQueue(TDlgWin& win, int expected) {
    QStringList shown;
    // If a message does not appear within SpinUntil's 5 seconds, the loop ends and the shorter
    // list is returned. The caller's comparison then fails instead of the test hanging.
    while (shown.size() < expected) {
        if (!SpinUntil([&] { return win.IsShowing(); })) {
            break;
        }
        shown << ShownText(win);
        // The queue timer keeps ticking but leaves a message on screen alone.
        SpinUntil([] { return false; }, 70);
        EXPECT_EQ(ShownText(win), shown.last());
        win.Form()->sBitBtn1->click();
        // The click takes the message down at once; the next one may appear only when events are
        // processed again, which happens in the next round's SpinUntil.
        EXPECT_FALSE(win.IsShowing());
    }
    // Nothing more appears.
    SpinUntil([&] { return win.IsShowing(); }, 200);
    EXPECT_FALSE(win.IsShowing());
    return shown;
}

TEST_F(DialogTest, QueuedFromThreadsShowOneAtATimeEachOnceInOrder) {
    TDlgWin win;
    constexpr int Threads = 4, PerThread = 3;
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t) {
        workers.emplace_back([&win, t] {
            for (int i = 0; i < PerThread; ++i) {
                // The text carries its origin: thread 2, message 1 gives "t2 m1". The check below
                // reads the thread from position 1 and the message number from position 4, so
                // thread numbers must stay at one digit.
                win.ShowMsg(mkInformation, false, QStringLiteral("t%1 m%2").arg(t).arg(i));
            }
        });
    }
    // All twelve messages are posted before the queue is drained. The threads also have to be
    // joined before the vector is destroyed, or the program would terminate.
    for (auto& w : workers) {
        w.join();
    }
    EXPECT_FALSE(win.IsShowing());  // nothing shows before the main thread runs its loop
    const QStringList shown = DrainQueue(win, Threads * PerThread);
    // Stops here if messages are missing or surplus, before the texts are taken apart.
    ASSERT_EQ(shown.size(), Threads * PerThread);
    std::map<int, int> next;  // thread -> next expected message
    for (const QString& s : shown) {
        const int t = s.mid(1, 1).toInt();
        const int i = s.mid(4).toInt();
        // Messages of different threads may interleave in any way; only the order within one
        // thread is fixed. A missing map entry starts at 0, so a lost, repeated or swapped message
        // shows up as a number other than the expected one.
        EXPECT_EQ(i, next[t]) << s.toStdString();
        next[t] = i + 1;
    }
    for (int t = 0; t < Threads; ++t) {
        EXPECT_EQ(next[t], PerThread);
    }
    EXPECT_EQ(win.Queue.Count(), 0);
    // The timer must stop once the queue has run empty. The next worker below then shows that a
    // later message starts it again.
    EXPECT_FALSE(win.QueueTimerActive());

    // One worker's three messages keep their order exactly.
    std::thread one([&win] {
        for (const char* m : {"first", "second", "third"}) {
            win.ShowMsg(mkWarning, false, QString::fromLatin1(m));
        }
    });
    one.join();
    EXPECT_EQ(DrainQueue(win, 3), (QStringList{"first", "second", "third"}));
}

TEST_F(DialogTest, ModalWhileQueuedWaitLosesNone) {
    TDlgWin win;
    win.ShowMsg(mkInformation, false, QStringLiteral("q1"));
    win.ShowMsg(mkInformation, false, QStringLiteral("q2"));
    // q1 has to be on screen before the modal call, or the case of a queued message being
    // interrupted would not arise.
    ASSERT_TRUE(SpinUntil([&] { return win.IsShowing(); }));
    EXPECT_EQ(ShownText(win), QStringLiteral("q1"));

    // A modal message takes q1 down; more arrive from a worker meanwhile.
    QString modalText;
    WhenModal([&](QWidget*) {
        modalText = ShownText(win);
        // Joined inside the callback, so q3 is surely posted while the modal message is still
        // open.
        std::thread([&win] { win.ShowMsg(mkInformation, false, QStringLiteral("q3")); }).join();
        // The click comes 100 ms later, which leaves the queue time to tick while the modal
        // message is up.
        QTimer::singleShot(100, win.Form(), [&win] { win.Form()->sBitBtn1->click(); });
    });
    win.ShowMsg(mkQuestion, true, QStringLiteral("modal"));
    EXPECT_EQ(modalText, QStringLiteral("modal"));
    // q1 was taken down without its OK, so it still counts: q1, q2 and q3 all wait, and q1 comes
    // first again.
    EXPECT_EQ(win.Queue.Count(), 3);
    EXPECT_EQ(DrainQueue(win, 3), (QStringList{"q1", "q2", "q3"}));
}

TEST_F(DialogTest, ModalFromAWorkerThreadIsQueued) {
    TDlgWin win;
    // The worker asks for a modal message, yet the call has to return without waiting for an
    // answer. The main thread is blocked in join() and runs no events, so a waiting call would
    // never end.
    std::thread([&win] { win.ShowMsg(mkError, true, QStringLiteral("from worker")); }).join();
    EXPECT_EQ(win.Queue.Count(), 1);
    EXPECT_EQ(DrainQueue(win, 1), QStringList{"from worker"});
}

TEST_F(DialogTest, ProgramInstanceQueuesBeforeItsWindowExists) {
    // Removes windows an earlier test may have created, so that DlgWin really has no form when the
    // message arrives.
    FreeMessageWindows();
    std::thread([] { DlgWin.ShowMsg(mkWarning, false, QStringLiteral("early")); }).join();
    EXPECT_EQ(DlgWin.Queue.Count(), 1);
    // LastText and Shown already report the message when it is posted, long before it appears on
    // screen.
    EXPECT_EQ(DlgWin.LastText(), QStringLiteral("early"));
    EXPECT_EQ(DlgWin.Shown().last(), QStringLiteral("early"));
    CreateMessageWindows();
    ASSERT_NE(DlgYesNo, nullptr);
    ASSERT_NE(InputWin, nullptr);
    ASSERT_NE(TwoEditBox, nullptr);
    // The pointers are kept so that the second CreateMessageWindows can be seen to leave the same
    // objects in place.
    TDlgWinForm* form = DlgWin.Form();
    TDlgYesNo* yesNo = DlgYesNo;
    CreateMessageWindows();  // a second call creates nothing new
    EXPECT_EQ(DlgWin.Form(), form);
    EXPECT_EQ(DlgYesNo, yesNo);
    EXPECT_EQ(DrainQueue(DlgWin, 1), QStringList{"early"});
    FreeMessageWindows();
    // DlgWin outlives its form, so IsShowing must also work, and answer false, once the form is
    // gone.
    EXPECT_FALSE(DlgWin.IsShowing());
    EXPECT_EQ(DlgYesNo, nullptr);
    EXPECT_EQ(TwoEditBox, nullptr);
}

// ---- Yes/no question -----------------------------------------------------------------------

TEST_F(DialogTest, AskReturnsTheAnswer) {
    // Answer tells the two negative outcomes apart: 1 is yes, 2 is no and 0 is the close box. Ask
    // returns true only for 1.
    struct Case {
        const char* Name;
        int Language;
        std::function<void(TDlgYesNo&)> Act;
        bool Result;
        uint8_t Answer;
    };
    const std::vector<Case> cases = {
        {"yes", 1, [](TDlgYesNo& d) { d.sBitBtn1->click(); }, true, 1},
        {"no", 1, [](TDlgYesNo& d) { d.sBitBtn2->click(); }, false, 2},
        {"close box", 0, [](TDlgYesNo& d) { d.reject(); }, false, 0},
    };
    // One dialog serves all the cases. The close box case follows "no", so Answer has to go from 2
    // back to 0 and cannot be left over from the previous question.
    TDlgYesNo dlg;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The language changes after the dialog was built, so Ask has to set the captions anew on
        // each call.
        LanguageIndex = c.Language;
        QString title, yes, no;
        QStringList lines;
        WhenModal([&](QWidget*) {
            title = dlg.windowTitle();
            yes = dlg.sBitBtn1->text();
            no = dlg.sBitBtn2->text();
            lines = VisibleLines(dlg.Lines);
            c.Act(dlg);
        });
        EXPECT_EQ(dlg.Ask(QStringLiteral("Really?\rSure?")), c.Result);
        EXPECT_EQ(dlg.Answer, c.Answer);
        EXPECT_EQ(lines, (QStringList{"Really?", "Sure?"}));
        if (c.Language == 1) {
            EXPECT_EQ(title, QStringLiteral("Question"));
            EXPECT_EQ(yes, QStringLiteral("Yes"));
            EXPECT_EQ(no, QStringLiteral("No"));
        } else {
            EXPECT_EQ(title, QStringLiteral("Dotaz"));
            EXPECT_EQ(yes, QStringLiteral("Ano"));
            EXPECT_EQ(no, QStringLiteral("Ne"));
        }
        EXPECT_GE(dlg.width(), 190);
        // The buttons lie on either side of the middle: Yes ends before half the width and No
        // begins after it.
        EXPECT_LT(dlg.sBitBtn1->geometry().right(), dlg.width() / 2);
        EXPECT_GT(dlg.sBitBtn2->x(), dlg.width() / 2);
    }
}

// ---- Input boxes ---------------------------------------------------------------------------

TEST_F(DialogTest, InputWinReturnsTypedTextOrLeavesValue) {
    // The same window is used for each case. That the edit starts with "start" every time shows
    // that text typed in the previous case is replaced.
    TInputWin win;
    struct Case {
        const char* Name;
        std::function<void(TInputWin&)> Act;
        bool Result;
        QString Value;
    };
    // Czech and Cyrillic letters together, so the text comes back whole only if it is kept as
    // Unicode.
    const QString typed = QString::fromUtf8("Žluťoučký kůň ЖЖ");
    const std::vector<Case> cases = {
        {"OK",
         [&](TInputWin& w) {
             w.TntEdit1->setText(typed);
             w.sBitBtn1->click();
         },
         true, typed},
        {"Enter",
         [&](TInputWin& w) {
             w.TntEdit1->setText(QStringLiteral("by enter"));
             // The key goes straight to the edit box and needs no keyboard focus. sendEvent
             // finishes before it returns, so an event on the stack is enough.
             QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
             QApplication::sendEvent(w.TntEdit1, &press);
         },
         true, QStringLiteral("by enter")},
        {"cancel",
         [&](TInputWin& w) {
             // The edit is changed before cancelling, so the result shows that value is written
             // only when the input is confirmed.
             w.TntEdit1->setText(QStringLiteral("x"));
             w.sBitBtn2->click();
         },
         false, QStringLiteral("start")},
        {"close box",
         [&](TInputWin& w) {
             w.TntEdit1->setText(QStringLiteral("x"));
             w.reject();
         },
         false, QStringLiteral("start")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QString value = QStringLiteral("start");
        QString startText, title, prompt, cancel;
        WhenModal([&](QWidget*) {
            startText = win.TntEdit1->text();
            title = win.windowTitle();
            prompt = win.sLabel1->text();
            cancel = win.sBitBtn2->text();
            c.Act(win);
        });
        EXPECT_EQ(win.Execute(QStringLiteral("Title"), QStringLiteral("Prompt:"), value), c.Result);
        EXPECT_EQ(value, c.Value);
        EXPECT_EQ(startText, QStringLiteral("start"));
        EXPECT_EQ(title, QStringLiteral("Title"));
        EXPECT_EQ(prompt, QStringLiteral("Prompt:"));
        EXPECT_EQ(cancel, QStringLiteral("Cancel"));
    }
}

TEST_F(DialogTest, TwoEditBoxReturnsBothValues) {
    TTwoEditBox box;
    QString v1 = QStringLiteral("one"), v2 = QStringLiteral("two");
    QString start1, start2, b1, b2, l2;
    WhenModal([&](QWidget*) {
        start1 = box.TntEdit1->text();
        start2 = box.TntEdit2->text();
        b1 = box.sBitBtn1->text();
        b2 = box.sBitBtn2->text();
        l2 = box.sLabel2->text();
        box.TntEdit1->setText(QString::fromUtf8("Jméno Ж"));
        // Both edits get Czech and Cyrillic letters, because Execute handles the two values
        // differently: the first comes back unchanged, the second passes through 8-bit text. What
        // replaces the lost letter is left open, so only the start of v2 is compared.
        box.TntEdit2->setText(QString::fromUtf8("heslo ř Ж"));
        box.sBitBtn1->click();
    });
    EXPECT_TRUE(box.Execute(QStringLiteral("Cap"), QStringLiteral("L1"), QStringLiteral("L2"),
                            QStringLiteral("Create"), QStringLiteral("Cancel"), v1, v2));
    EXPECT_EQ(start1, QStringLiteral("one"));
    EXPECT_EQ(start2, QStringLiteral("two"));
    EXPECT_EQ(b1, QStringLiteral("Create"));
    EXPECT_EQ(b2, QStringLiteral("Cancel"));
    EXPECT_EQ(l2, QStringLiteral("L2"));
    EXPECT_EQ(v1, QString::fromUtf8("Jméno Ж"));  // Unicode kept
    // 8-bit text: the Czech letter survives, the Cyrillic one does not.
    EXPECT_TRUE(v2.startsWith(QString::fromUtf8("heslo ř ")));
    EXPECT_FALSE(v2.contains(QString::fromUtf8("Ж")));

    WhenModal([&](QWidget*) {
        box.TntEdit1->setText(QStringLiteral("changed"));
        box.sBitBtn2->click();
    });
    // Taken after the first Execute, so a cancelled second call must leave the values of the first
    // round, not "one" and "two".
    const QString keep1 = v1, keep2 = v2;
    EXPECT_FALSE(box.Execute(QStringLiteral("Cap"), QStringLiteral("L1"), QStringLiteral("L2"),
                             QStringLiteral("Create"), QStringLiteral("Cancel"), v1, v2));
    EXPECT_EQ(v1, keep1);
    EXPECT_EQ(v2, keep2);
}

}  // namespace
