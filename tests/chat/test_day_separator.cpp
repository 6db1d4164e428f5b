// The day separator: one date line per change of the day into every chat window in use.
#include <gtest/gtest.h>

#include "chat/chat_lifecycle.h"
#include "ui/chat/chat_view.h"
#include "ui/chat/chat_window.h"
#include "ui/chat/chat_windows.h"
#include "ui/chat/chat_windows_lifecycle.h"
#include "ui/chat/smiley_picker.h"
#include "tests/support/test_app.h"

TEST(DaySeparator, ChangesOncePerDay) {
    QDate today(2026, 12, 21);
    TDaySeparator sep([&today] { return today; });
    sep.Reset();
    EXPECT_EQ(sep.StoredDay(), 21);
    EXPECT_FALSE(sep.DayChanged());
    today = today.addDays(1);
    EXPECT_TRUE(sep.DayChanged());
    EXPECT_FALSE(sep.DayChanged());
    EXPECT_EQ(sep.StoredDay(), 22);
    // Only the day of the month counts: a month boundary is a change, the same day of the
    // next month is not seen when no tick came between.
    today = QDate(2027, 1, 1);
    EXPECT_TRUE(sep.DayChanged());

    TDaySeparator fresh([&today] { return today; });
    EXPECT_EQ(fresh.StoredDay(), 0);
    EXPECT_TRUE(fresh.DayChanged());  // the first check after no Reset records the day
}

TEST(DaySeparator, WindowsInUseGetTheLine) {
    TChatPool pool;
    struct Case {
        bool Online;
        const char* Preactive;
        int Tab;
        bool Gets;
    } cases[] = {
        {true, "", TabOwnWindow, true},   {false, "adam", TabOwnWindow, true}, {false, "", 0, true},
        {false, "", TabNotDocked, false}, {false, "", TabOwnWindow, false},
    };
    std::vector<int> want;
    for (const Case& c : cases) {
        const int n = pool.PickForStored("x").Number;  // a fresh window each time
        TChatWinState& W = pool.Window(n);
        W.ContactLogin = "c" + std::to_string(n);
        W.PartnerOnline = c.Online;
        W.Preactive = c.Preactive;
        W.TabIndex = c.Tab;
        if (c.Gets) {
            want.push_back(n);
        }
    }
    EXPECT_EQ(DateLineWindows(pool), want);
    EXPECT_TRUE(DateLineWindows(TChatPool()).empty());  // windows not handed out never count
}

TEST(DaySeparator, TimerWritesOneDateLineIntoEachWindowPerDayChange) {
    EnsureTestApp();
    ChatWinStates = TChatPool();
    if (!Form7) {
        Form7 = new TForm7();
    }
    CreateChatWindows();
    for (int n = 1; n <= 2; ++n) {
        ASSERT_EQ(ChatWinStates.PickForStored("c" + std::to_string(n)).Number, n);
        ChatWinStates.Window(n).ContactLogin = "c" + std::to_string(n);
    }
    ChatWinStates.Window(1).PartnerOnline = true;  // window 2 is in use by nobody

    QDate today(2026, 12, 21);
    TDaySeparator sep([&today] { return today; });
    sep.Reset();
    EXPECT_TRUE(WriteDateLines(sep).empty());
    today = today.addDays(1);
    EXPECT_EQ(WriteDateLines(sep), std::vector<int>{1});
    const int oneLine = ChatWindow(1)->RichView1->ItemCount();
    EXPECT_GT(oneLine, 0);
    EXPECT_TRUE(WriteDateLines(sep).empty());
    EXPECT_EQ(ChatWindow(1)->RichView1->ItemCount(), oneLine);
    today = today.addDays(1);
    EXPECT_EQ(WriteDateLines(sep), std::vector<int>{1});
    EXPECT_EQ(ChatWindow(1)->RichView1->ItemCount(), 2 * oneLine);
    EXPECT_EQ(ChatWindow(2)->RichView1->ItemCount(), 0);

    FreeChatWindows();
    delete Form7;
    Form7 = nullptr;
    ChatWinStates = TChatPool();
}
