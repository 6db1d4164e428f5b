// The tabbed chat container over the 20 real chat windows: adding, flashing, selecting,
// closing and detaching tabs, dragging, the room question, the mode switch (drafts and
// pending messages kept) and the chat window's own removal from its tab.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>

#include <functional>
#include <string>
#include <vector>

#include "ui/chat/chat_tab_container.h"
#include "chat/chat_tabs.h"
#include "ui/chat/chat_window.h"
#include "lang/languages.h"
#include "tests/chat/chat_windows_fixture.h"
#include "tests/support/wait_until.h"
#include "ui/controls/page_ext_control.h"
#include "ui/dialogs/options_window.h"

namespace {

// Drives the tabbed chat container with synthetic mouse and key events and compares three views of
// the same fact: the page tags in Form34, the TabIndex of each window in ChatWinStates, and the
// parent of each window's Panel1. The fixture starts a test with tabs on and the windows undocked,
// then Dock adds pages in a chosen order. Closing, detaching, dragging or switching mode must keep
// the three views in step, because a panel is moved between its window and a page. Form34, the
// window states and the option flags are globals, so the fixture sets them before a test and puts
// the saved ones back after it.
void Mouse(QWidget* W, QEvent::Type Type, QPoint At, Qt::MouseButtons Buttons = Qt::LeftButton) {
    // A Qt move event names no button that caused it, while the held buttons still travel in
    // Buttons. A release must therefore pass Qt::NoButton for Buttons, as nothing is held any
    // more.
    const Qt::MouseButton button = Type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(Type, QPointF(At), W->mapToGlobal(QPointF(At)), button, Buttons, Qt::NoModifier);
    // sendEvent delivers at once, without the event loop, so a test may check the result on the
    // next line.
    QApplication::sendEvent(W, &e);
}

// Tests derive from this fixture to start from twenty known, undocked windows. What SetUp changes
// and other tests could notice is undone in TearDown.
class ChatTabContainer : public TChatWindowsTest {
protected:
    void SetUp() override {
        TChatWindowsTest::SetUp();
        ApplyEnglishTexts();
        // Saved before the overwrites below, since these globals outlive a single test.
        SavedTabs = ofChatTabs;
        SavedQuestion = ChatRoomQuestion;
        SavedLeave = ChatRoomLeave;
        ofChatTabs = true;
        ofChatMinimized = false;
        SessionState = 2;
        // Questions are asked only outside the quit, the desktop's end and a mode switch.
        AppClosing = false;
        SessionEnding = false;
        ChatModeSwitch = false;
        // A fatal failure in SetUp makes gtest skip the test body, so the tests may use Form34
        // without checking it.
        ASSERT_NE(Form34, nullptr);
        // Window numbers run from 1 to ChatPoolSize, while page indexes start at 0.
        for (int n = 1; n <= ChatPoolSize; ++n) {
            TChatWinState& W = ChatWinStates.Window(n);
            W.TabIndex = TabNotDocked;
            // The login and the caption differ ("user4" against "User 4"), so a check of a title
            // shows which of the two was used.
            W.ContactLogin = "user" + std::to_string(n);
            W.CaptionText = QStringLiteral("User %1").arg(n);
        }
    }
    void TearDown() override {
        // The tests install lambdas that capture their local variables by reference. Left in
        // place, these hooks would refer to dead variables after the test.
        ChatRoomQuestion = SavedQuestion;
        ChatRoomLeave = SavedLeave;
        ofChatTabs = SavedTabs;
        SessionState = 0;
        TChatWindowsTest::TearDown();
    }
    // The order of Numbers becomes the page order. A window that already has a page goes through
    // the same call, which then only renews its caption.
    void Dock(std::initializer_list<int> Numbers) {
        for (int n : Numbers) {
            Form34->AddChatTab(ChatWindow(n), n);
        }
    }
    // Gives the indexes in the order asked for, not in window order, so the expected list can be
    // written next to the same numbers.
    std::vector<int> Indexes(std::initializer_list<int> Numbers) const {
        std::vector<int> v;
        for (int n : Numbers) v.push_back(ChatWinStates.Window(n).TabIndex);
        return v;
    }
    uint32_t IdleFill(int Page) const {
        // Packs the colour with red in the lowest byte, to match the integer constants it is
        // compared with. For example red 1, green 2 and blue 3 give 0x030201.
        const QColor c = Form34->TabSet1->GetPage(Page)->Colors().InActivefill1;
        return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
    }
    bool InPage(int n) const {
        // The page is found through the window's own TabIndex, so a stale index fails the check
        // even if the panel sits in some other page. It is meant for windows that are docked.
        TTabExtSheet* page = Form34->TabSet1->GetPage(ChatWinStates.Window(n).TabIndex);
        return ChatWindow(n)->PanelDockedIn(page);
    }

    bool SavedTabs = true;
    std::function<bool(const QString&)> SavedQuestion;
    std::function<void(int)> SavedLeave;
};

TEST_F(ChatTabContainer, FirstTabIsCurrentAndAddingTwiceOnlyRenewsTheCaption) {
    // The first page is made current and shows the container; the pages added later leave the
    // selection alone.
    Dock({4});
    EXPECT_TRUE(Form34->isVisible());
    EXPECT_EQ(Form34->TabSet1->GetTabIndex(), 0);
    EXPECT_EQ(Form34->windowTitle(), QStringLiteral("Vantok chat: User 4"));
    Dock({9, 2});
    EXPECT_EQ(Form34->TabSet1->GetTabIndex(), 0);  // later tabs do not take over
    EXPECT_EQ(Form34->PageTags(), (std::vector<int>{4, 9, 2}));
    EXPECT_EQ(Indexes({4, 9, 2}), (std::vector<int>{0, 1, 2}));
    // Changing the state alone is not relied on to reach the tab; docking the window again carries
    // the new caption over.
    ChatWinStates.Window(9).CaptionText = QStringLiteral("Bob");
    Dock({9});
    EXPECT_EQ(Form34->TabSet1->GetPageCount(), 3);
    EXPECT_EQ(Form34->TabSet1->GetPage(1)->Caption(), QStringLiteral("Bob"));
    // An "&" in a name is shown as it is, not taken for an accelerator.
    ChatWinStates.Window(9).CaptionText = QStringLiteral("Tom & Jerry");
    Dock({9});
    // The caption is compared through TabPlainCaption, because the text stored in the page need
    // not be the plain name when it holds an "&".
    EXPECT_EQ(TabPlainCaption(Form34->TabSet1->GetPage(1)->Caption()), QStringLiteral("Tom & Jerry"));
    ChatWinStates.Window(9).CaptionText = QStringLiteral("Bob");
    Dock({9});
    EXPECT_TRUE(InPage(9));
    EXPECT_FALSE(ChatWindow(9)->isVisible());  // the window itself stays hidden
    // Being tabbed is a matter of having a page, not of visibility: window 9 is hidden and counts,
    // while window 5 was never docked.
    EXPECT_TRUE(IsChatWinTabbed(9));
    EXPECT_FALSE(IsChatWinTabbed(5));
}

TEST_F(ChatTabContainer, NoPageBeyondTwenty) {
    for (int n = 1; n <= ChatPoolSize; ++n) Dock({n});
    EXPECT_EQ(Form34->TabSet1->GetPageCount(), ChatTabLimit);
    // Window 1 now looks undocked although all pages are still there. Docking it would need one
    // page more than ChatTabLimit, so the request must be dropped.
    ChatWinStates.Window(1).TabIndex = TabNotDocked;  // as if it had lost its page
    Dock({1});
    EXPECT_EQ(Form34->TabSet1->GetPageCount(), ChatTabLimit);
}

TEST_F(ChatTabContainer, FlashTurnsABackgroundTabYellowUntilItIsSelected) {
    // Window 3 gets page 0 and stays current, so window 5 on page 1 is the background tab that can
    // be marked.
    Dock({3, 5});
    Form34->FlashChatTab(5);
    EXPECT_EQ(IdleFill(1), ChatTabUnseenFill);
    EXPECT_TRUE(Form34->Flashing);
    EXPECT_EQ(IdleFill(0), ChatTabIdleFill);
    Form34->FlashChatTab(7);  // no page: nothing
    Form34->SelectChatTab(5);
    EXPECT_EQ(Form34->TabSet1->GetTabIndex(), 1);
    // Selecting the tab resets its fill. The container's Flashing flag is a separate thing,
    // checked only after StopFlashing below.
    EXPECT_EQ(IdleFill(1), ChatTabIdleFill);
    EXPECT_EQ(Form34->windowTitle(), QStringLiteral("Vantok chat: User 5"));
    Form34->StopFlashing();
    EXPECT_FALSE(Form34->Flashing);
}

TEST_F(ChatTabContainer, TheChatWindowStopsTheContainersFlashing) {
    Dock({3, 5});
    TForm2* w = ChatWindow(5);
    // Sends the press and the release to the input box itself, as one full keystroke.
    const auto key = [w] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(w->Memo2, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(w->Memo2, &release);
    };
    struct TCase {
        const char* Name;
        bool Pending;
        // A std::function lets lambdas of different types, and the shared key lambda, stand in one
        // table.
        std::function<void()> Act;
        // The value expected after Act. Only the key without new text leaves the flashing on: a
        // key counts as a reaction just when Pending was set, while a click or a send always does.
        bool Flashing;
    };
    const TCase cases[] = {
        {"send", false, [w] { w->sBitBtn1Click(); }, false},
        {"click into the input box", false,
         [w] { Mouse(w->Memo2->viewport(), QEvent::MouseButtonPress, QPoint(5, 5)); }, false},
        {"click into the view", false,
         [w] { Mouse(w->RichView1->viewport(), QEvent::MouseButtonPress, QPoint(5, 5)); }, false},
        {"first key after new text", true, key, false},
        {"a key without new text", false, key, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The box is emptied for each case, so no typed text carries over and the send case stops
        // the flashing even with nothing to send.
        w->Memo2->clear();
        // Flashing is started again each time, because the case before may have stopped it.
        Form34->FlashChatTab(5);
        ASSERT_TRUE(Form34->Flashing);
        w->State().Pending = c.Pending;
        c.Act();
        EXPECT_EQ(Form34->Flashing, c.Flashing);
        // Only the case that starts with Pending set proves that the key clears it; the others
        // show that nothing sets it.
        EXPECT_FALSE(w->State().Pending);
    }
}

TEST_F(ChatTabContainer, ClosingTheTabAtIndexOneOfFour) {
    Dock({3, 6, 8, 11});
    // An unsent draft, to show that closing a tab gives the panel back with its contents.
    ChatWindow(6)->Memo2->setPlainText(QStringLiteral("rozepsáno"));
    TPageExtControl* tabs = Form34->TabSet1;
    // The click goes to the close button of page 1 while page 0 is current, so the page under the
    // mouse must be closed and not the selected one.
    const QPoint button = tabs->GetCloseRect(1).center();
    Mouse(tabs, QEvent::MouseButtonPress, button);
    Mouse(tabs, QEvent::MouseButtonRelease, button, Qt::NoButton);
    EXPECT_EQ(Form34->PageTags(), (std::vector<int>{3, 8, 11}));
    // Window 3 stays at 0, window 8 drops from 2 to 1 and window 11 from 3 to 2, while window 6
    // loses its index.
    EXPECT_EQ(Indexes({3, 6, 8, 11}), (std::vector<int>{0, TabNotDocked, 1, 2}));
    EXPECT_EQ(ChatWindow(6)->Panel1->parentWidget(), ChatWindow(6));
    EXPECT_EQ(ChatWindow(6)->Memo2->toPlainText(), QStringLiteral("rozepsáno"));
    // Checks the panels as well as the numbers: after the shift each later window must still sit
    // in the page its new index names.
    EXPECT_TRUE(InPage(8));
    EXPECT_TRUE(InPage(11));

    // With tabs off a closed tab's window stands alone again.
    ofChatTabs = false;
    // The rectangle is asked for again, since the tabs have moved after the first close.
    const QPoint first = tabs->GetCloseRect(0).center();
    Mouse(tabs, QEvent::MouseButtonPress, first);
    Mouse(tabs, QEvent::MouseButtonRelease, first, Qt::NoButton);
    // The option is read at the moment of closing: the same click that gave TabNotDocked before
    // now gives TabOwnWindow. Windows still docked are only renumbered.
    EXPECT_EQ(ChatWinStates.Window(3).TabIndex, TabOwnWindow);
    EXPECT_EQ(Indexes({8, 11}), (std::vector<int>{0, 1}));
}

TEST_F(ChatTabContainer, ClosingTheLastTabClosesTheContainer) {
    Dock({2});
    TPageExtControl* tabs = Form34->TabSet1;
    const QPoint button = tabs->GetCloseRect(0).center();
    Mouse(tabs, QEvent::MouseButtonPress, button);
    Mouse(tabs, QEvent::MouseButtonRelease, button, Qt::NoButton);
    // Here the page is gone as soon as the click returns, so no wait is needed, unlike when the
    // whole container is closed.
    EXPECT_EQ(tabs->GetPageCount(), 0);
    EXPECT_FALSE(Form34->isVisible());
    EXPECT_EQ(ChatWinStates.Window(2).TabIndex, TabNotDocked);
}

TEST_F(ChatTabContainer, RoomTabAsksAndIsLeftOnlyWhenItReallyCloses) {
    std::vector<QString> questions;
    std::vector<int> left;
    bool answer = false;
    // Both the list and the answer are captured by reference, so the test can change its reply
    // between two clicks without installing a new hook.
    ChatRoomQuestion = [&](const QString& q) {
        questions.push_back(q);
        return answer;
    };
    ChatRoomLeave = [&](int n) { left.push_back(n); };
    TChatWinState& W = ChatWinStates.Window(5);
    W.IsRoom = true;
    W.CaptionText = QStringLiteral("klub");
    // Two members mean that somebody else is in the room, which is the condition for asking.
    W.RoomMembers = {{"me", 2}, {"bob", 2}};
    Dock({5, 6});
    Form34->TabSet1->SetTabIndex(0);
    TPageExtControl* tabs = Form34->TabSet1;
    const QPoint button = tabs->GetCloseRect(0).center();
    // The press alone triggers the close and the question; no release is sent in this test.
    Mouse(tabs, QEvent::MouseButtonPress, button);
    EXPECT_EQ(tabs->GetPageCount(), 2);
    // A fatal check, because the next line reads element 0.
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], LeaveRoomQuestion(QStringLiteral("klub")));
    // A refusal must leave both the page and the room membership untouched. The leave hook runs
    // only once the close has been accepted.
    EXPECT_TRUE(left.empty());
    answer = true;
    Mouse(tabs, QEvent::MouseButtonPress, button);
    EXPECT_EQ(tabs->GetPageCount(), 1);
    EXPECT_EQ(left, (std::vector<int>{5}));

    // Alone in the room: no question, but still left.
    questions.clear();
    left.clear();
    TChatWinState& R = ChatWinStates.Window(7);
    R.IsRoom = true;
    R.RoomMembers = {{"me", 2}};
    Dock({7});
    // Window 6 moved to page 0 when window 5 was closed, so window 7 is at page 1.
    tabs->SetTabIndex(1);
    const QPoint second = tabs->GetCloseRect(1).center();
    Mouse(tabs, QEvent::MouseButtonPress, second);
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(left, (std::vector<int>{7}));
}

TEST_F(ChatTabContainer, ClosingTheContainerAsksForEveryRoomWithOthers) {
    std::vector<QString> questions;
    bool answer = false;
    ChatRoomQuestion = [&](const QString& q) {
        questions.push_back(q);
        return answer;
    };
    std::vector<int> left;
    ChatRoomLeave = [&](int n) { left.push_back(n); };
    for (int n : {2, 4}) {
        ChatWinStates.Window(n).IsRoom = true;
        ChatWinStates.Window(n).RoomMembers = {{"me", 2}, {"x", 2}};
    }
    ChatWinStates.Window(2).CaptionText = QStringLiteral("a");
    ChatWinStates.Window(4).CaptionText = QStringLiteral("b");
    // Window 3 is no room and sits between the two rooms, so it must appear neither in the
    // question nor among the rooms left.
    Dock({2, 3, 4});
    Form34->close();
    // Answering no refuses the close event, so the container stays on screen with its tabs.
    EXPECT_TRUE(Form34->isVisible());
    ASSERT_EQ(questions.size(), 1u);
    // One question covers all rooms, with their captions joined by a comma, instead of one
    // question for each.
    EXPECT_EQ(questions[0], LeaveRoomQuestion(QStringLiteral("a,b")));
    answer = true;
    Form34->close();
    EXPECT_FALSE(Form34->isVisible());
    EXPECT_EQ(left, (std::vector<int>{2, 4}));
    // The closer gives every panel back and frees the pages.
    ASSERT_TRUE(WaitUntil([] { return Form34->TabSet1->GetPageCount() == 0; }, 2000));
    // The pages are waited for above because hiding comes first and the cleanup may follow later.
    // After it, ordinary windows and rooms alike must own their panels again.
    for (int n : {2, 3, 4}) {
        EXPECT_EQ(ChatWinStates.Window(n).TabIndex, TabNotDocked);
        EXPECT_EQ(ChatWindow(n)->Panel1->parentWidget(), ChatWindow(n));
    }
}

TEST_F(ChatTabContainer, DoubleClickDetachesAndTheDockButtonBringsItBack) {
    Dock({3, 6, 8});
    ChatWindow(6)->Memo2->setPlainText(QStringLiteral("draft"));
    TPageExtControl* tabs = Form34->TabSet1;
    tabs->SetTabIndex(1);
    // The double click lands in the middle of the tab, away from the close button used by the
    // closing tests.
    Mouse(tabs, QEvent::MouseButtonDblClick, tabs->TabRect(1).center());
    TForm2* w = ChatWindow(6);
    EXPECT_EQ(ChatWinStates.Window(6).TabIndex, TabOwnWindow);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->posemail->isHidden());
    EXPECT_EQ(w->Panel1->parentWidget(), w);
    EXPECT_EQ(Form34->PageTags(), (std::vector<int>{3, 8}));
    // Taking out page 1 moves window 8 from index 2 to 1, just as closing a tab does.
    EXPECT_EQ(Indexes({3, 8}), (std::vector<int>{0, 1}));

    w->posemail->click();
    EXPECT_FALSE(w->isVisible());
    // isHidden reads the button's own flag. A test of isVisible would also pass merely because a
    // parent is hidden.
    EXPECT_TRUE(w->posemail->isHidden());
    // The window does not return to its old place: it is added at the end, so {3, 8} becomes {3,
    // 8, 6}.
    EXPECT_EQ(Form34->PageTags(), (std::vector<int>{3, 8, 6}));
    EXPECT_TRUE(InPage(6));
    // Docking by the button selects the new page, while AddChatTab leaves the current page alone
    // when there is one.
    EXPECT_EQ(Form34->TabSet1->GetTabIndex(), 2);
    EXPECT_EQ(w->Memo2->toPlainText(), QStringLiteral("draft"));
}

TEST_F(ChatTabContainer, DetachingTheOnlyTabClosesTheContainer) {
    Dock({4});
    // Takes no window number: it works on the current tab, here the only one.
    Form34->DetachChatTab();
    EXPECT_FALSE(Form34->isVisible());
    EXPECT_TRUE(ChatWindow(4)->isVisible());
    // Detaching has shown a real window, so it is hidden again before the test ends.
    ChatWindow(4)->hide();
}

TEST_F(ChatTabContainer, DraggingRenumbersTheWindowsAndMovesTheirPanels) {
    Dock({3, 6, 8});
    TPageExtControl* tabs = Form34->TabSet1;
    const QPoint from = tabs->TabRect(0).topLeft() + QPoint(4, 6);
    Mouse(tabs, QEvent::MouseButtonPress, from);
    Mouse(tabs, QEvent::MouseButtonRelease, from, Qt::NoButton);
    // Taken before the drag, while the tabs are still at their first places.
    const QPoint to = tabs->TabRect(2).center();
    Mouse(tabs, QEvent::MouseButtonPress, from);
    // The drag goes in two moves with the button held, first 20 pixels to the side and then onto
    // the third tab.
    Mouse(tabs, QEvent::MouseMove, from + QPoint(20, 0));
    Mouse(tabs, QEvent::MouseMove, to);
    Mouse(tabs, QEvent::MouseButtonRelease, to, Qt::NoButton);
    // Dragging page 0 onto page 2 moves the pages between one step left: {3, 6, 8} becomes {6, 8,
    // 3}.
    EXPECT_EQ(Form34->PageTags(), (std::vector<int>{6, 8, 3}));
    EXPECT_EQ(Indexes({6, 8, 3}), (std::vector<int>{0, 1, 2}));
    // Renumbering alone would not be enough; every panel must be in the page that its new index
    // names.
    for (int n : {3, 6, 8}) EXPECT_TRUE(InPage(n)) << n;
}

TEST_F(ChatTabContainer, CloseButtonOfADockedWindowRemovesItsTab) {
    Dock({3, 6});
    ChatWindow(3)->sBitBtn2->click();
    // The page need not be gone when click returns, so the test waits for the count before it
    // reads the indexes.
    ASSERT_TRUE(WaitUntil([] { return Form34->TabSet1->GetPageCount() == 1; }, 2000));
    EXPECT_EQ(ChatWinStates.Window(3).TabIndex, TabNotDocked);
    EXPECT_EQ(ChatWinStates.Window(6).TabIndex, 0);
    EXPECT_EQ(ChatWindow(3)->Panel1->parentWidget(), ChatWindow(3));
}

TEST_F(ChatTabContainer, ModeSwitchKeepsDraftsPendingMessagesAndText) {
    Dock({3, 6});
    ChatWindow(3)->Memo2->setPlainText(QStringLiteral("koncept"));
    ChatWindow(6)->AddRichText(QStringLiteral("earlier line"), 0);
    // A waiting message lives in the window state and not in a widget, so it must survive the
    // panel's move in both directions.
    ChatWinStates.Window(6).PendingMsgs.push_back({"waiting", 77, {}, false});

    SwitchChatWindowMode(false);
    EXPECT_FALSE(Form34->isVisible());
    // Unlike a plain close of the container, the switch must have freed all pages by the time it
    // returns.
    EXPECT_EQ(Form34->TabSet1->GetPageCount(), 0);
    for (int n : {3, 6}) {
        EXPECT_EQ(ChatWinStates.Window(n).TabIndex, TabOwnWindow);
        EXPECT_TRUE(ChatWindow(n)->isVisible()) << n;
        EXPECT_EQ(ChatWindow(n)->Panel1->parentWidget(), ChatWindow(n));
    }
    // Window 1 had no page, yet its state changes too: the switch moves the whole pool to the new
    // mode, and back again below.
    EXPECT_EQ(ChatWinStates.Window(1).TabIndex, TabOwnWindow);
    EXPECT_EQ(ChatWindow(3)->Memo2->toPlainText(), QStringLiteral("koncept"));
    ASSERT_EQ(ChatWinStates.Window(6).PendingMsgs.size(), 1u);
    // Asks for contains, as the view may hold more than the added line.
    EXPECT_TRUE(ChatWindow(6)->RichView1->toPlainText().contains(QStringLiteral("earlier line")));

    SwitchChatWindowMode(true);
    // Only the two windows that were open get pages again, in window order; the rest of the pool
    // does not.
    EXPECT_EQ(Form34->PageTags(), (std::vector<int>{3, 6}));
    for (int n : {3, 6}) {
        EXPECT_FALSE(ChatWindow(n)->isVisible());
        EXPECT_TRUE(InPage(n));
    }
    EXPECT_EQ(ChatWinStates.Window(1).TabIndex, TabNotDocked);
    EXPECT_EQ(ChatWindow(3)->Memo2->toPlainText(), QStringLiteral("koncept"));
    EXPECT_EQ(ChatWinStates.Window(6).PendingMsgs.size(), 1u);
}

TEST_F(ChatTabContainer, TabPicturesFollowTheWindows) {
    ChatWinStates.Window(3).ContactId = 5;
    // A ContactId of 0 gives the offline picture, while window 3 with 5 gets the online one.
    ChatWinStates.Window(6).ContactId = 0;
    ChatWinStates.Window(8).IsRoom = true;
    Dock({3, 6, 8});
    TPageExtControl* tabs = Form34->TabSet1;
    EXPECT_EQ(tabs->GetImageIndex(0), ChatTabImageOnline);
    EXPECT_EQ(tabs->GetImageIndex(1), ChatTabImageOffline);
    EXPECT_EQ(tabs->GetImageIndex(2), ChatTabImageRoom);
    // The picture must be right both when asked by index and in the page's own DrawImageIndex.
    EXPECT_EQ(tabs->GetPage(2)->DrawImageIndex, ChatTabImageRoom);
}

}  // namespace

namespace {

TEST_F(ChatTabContainer, ACaptionChangeReachesTheTabAndTheContainer) {
    Dock({3, 6});
    Form34->SelectChatTab(6);
    TChatWinState& W = ChatWinStates.Window(6);
    W.CaptionText = QStringLiteral("Carol");
    // Caption is set to a different text on purpose: the tab and the container must take
    // CaptionText, "Carol", and not this longer one.
    W.Caption = QStringLiteral("Carol (offline)");
    ChatWindow(6)->RefreshCaption();
    EXPECT_EQ(Form34->TabSet1->GetPage(1)->Caption(), QStringLiteral("Carol"));
    EXPECT_EQ(Form34->windowTitle(), QStringLiteral("Vantok chat: Carol"));
    ChatWinStates.Window(3).CaptionText = QStringLiteral("Bob");
    ChatWindow(3)->RefreshCaption();  // a background tab: the container keeps its caption
    EXPECT_EQ(Form34->TabSet1->GetPage(0)->Caption(), QStringLiteral("Bob"));
    EXPECT_EQ(Form34->windowTitle(), QStringLiteral("Vantok chat: Carol"));
}

}  // namespace

namespace {

// Activating a window of its own while tabs are on offers the dock button; once the
// container has been activated its size becomes the size of every chat window.
TEST_F(ChatTabContainer, ResizingTheContainerIsSharedAfterItsActivation) {
    Dock({2});
    Form34->resize(620, 470);
    // Holds only if the stored width was not 620 already.
    EXPECT_NE(ChatWinWidth, 620);  // still starting: not stored
    Form34->Starting = false;      // as after its first activation
    // The size has to differ from the one before, since Qt sends no resize event for an unchanged
    // size.
    Form34->resize(640, 480);
    EXPECT_EQ(ChatWinWidth, 640);
    EXPECT_EQ(ChatWinHeight, 480);
}

TEST_F(ChatTabContainer, ActivatingAWindowOfItsOwnOffersDocking) {
    TForm2* w = ChatWindow(4);
    // Set before the window is shown, so that the state is in place when the activation arrives.
    ChatWinStates.Window(4).TabIndex = TabOwnWindow;
    w->show();
    w->activateWindow();
    if (!WaitUntil([w] { return w->isActiveWindow(); }, 1000)) {
        // GTEST_SKIP returns from the test at once, so the window must be hidden first.
        w->hide();
        GTEST_SKIP() << "the platform does not activate windows";
    }
    EXPECT_FALSE(w->posemail->isHidden());
    w->hide();
}

}  // namespace
