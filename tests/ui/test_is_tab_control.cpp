// The vertical tab control: rows of visible pages, the next-page search with wrapping,
// which page index writes are taken, the pointer's hot areas and Ctrl+Tab.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <memory>

#include "tests/support/test_app.h"
#include "ui/controls/is_tab_control.h"

namespace {

// Each test gets a fresh control of 300 by 300 pixels with five pages, 0 to 4, and tabs 105 wide
// and 30 high, so row r covers y from 30 * r to 30 * r + 29. The tests change page flags through
// Pages, then read back rows, rectangles and the current index. Changes counts the notifications,
// and its handler is attached last, so nothing done in SetUp is counted.
class TabControl : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt needs the application object before the first widget is constructed.
        EnsureTestApp();
        Tabs = std::make_unique<TISTabControl>();
        Tabs->resize(300, 300);
        Tabs->SetTabWidth(105);
        Tabs->SetTabHeight(30);
        for (const char* t : {"A", "B", "C", "D", "E"}) {
            Tabs->Pages.Add(QString::fromLatin1(t));
        }
        Tabs->OnPageChanged = [this] { ++Changes; };
    }
    // Declared before Tabs, so it outlives the control whose callback writes to it.
    int Changes = 0;
    std::unique_ptr<TISTabControl> Tabs;
};

TEST_F(TabControl, HiddenPagesTakeNoRow) {
    Tabs->Pages.SetVisible(1, false);
    EXPECT_EQ(Tabs->GetTabRect(0), QRect(0, 0, 105, 30));
    EXPECT_EQ(Tabs->GetTabRect(2), QRect(0, 30, 105, 30));  // page 2 drawn in row 1
    // Pages 0, 2 and 3 are visible above page 4, so it sits in row 3 and starts at 3 * 30 = 90.
    EXPECT_EQ(Tabs->GetTabRect(4).top(), 90);
    EXPECT_EQ(Tabs->PageAtRow(35), 2);
    EXPECT_EQ(Tabs->PageAtRow(95), 4);
    // Four visible pages end at y = 120, so 125 belongs to no page.
    EXPECT_EQ(Tabs->PageAtRow(125), -1);  // below the last row
    // The area starts right of the tab column, at 105 + 1. The frame costs a pixel on both sides:
    // 300 - 105 - 2 = 193 wide and 300 - 2 = 298 high.
    EXPECT_EQ(Tabs->ChildRect(), QRect(106, 1, 193, 298));  // the frame takes a pixel
    Tabs->SetShowFrame(false);
    EXPECT_EQ(Tabs->ChildRect(), QRect(105, 0, 195, 300));
}

// With page 1 disabled and page 3 hidden, only 0, 2 and 4 can be results. A start of -1 means no
// current page: forward then begins at the first page, backward at the last.
TEST_F(TabControl, FindNextPageWrapsAndSkipsUnusablePages) {
    struct Case {
        int Start;
        bool Forward;
        int Expected;
    };
    Tabs->Pages.SetEnabled(1, false);
    Tabs->Pages.SetVisible(3, false);
    const Case cases[] = {
        {0, true, 2},   // 1 disabled
        {2, true, 4},   // 3 hidden
        {4, true, 0},   // last wraps to first
        {0, false, 4},  // first wraps to last
        {2, false, 0},
        {-1, true, 0},
        {-1, false, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Tabs->FindNextPage(c.Start, c.Forward), c.Expected)
            << "start " << c.Start << " forward " << c.Forward;
    }
    // Nothing else selectable: the start comes back.
    for (int i : {0, 2, 4}) Tabs->Pages.SetEnabled(i, false);
    // Pages 0, 2 and 4 are now disabled too, so no candidate is left, and the start of -1 is also
    // the result.
    EXPECT_EQ(Tabs->FindNextPage(-1, true), -1);
    Tabs->Pages.SetEnabled(2, true);
    EXPECT_EQ(Tabs->FindNextPage(2, true), 2);
    TISTabControl empty;
    // Without pages the result is -1, not the start of 0, so callers don't get an index that has
    // no page.
    EXPECT_EQ(empty.FindNextPage(0, true), -1);
}

TEST_F(TabControl, PageIndexTakesOnlyUsablePages) {
    Tabs->SetPageIndex(2);
    EXPECT_EQ(Tabs->PageIndex(), 2);
    EXPECT_EQ(Changes, 1);
    Tabs->SetPageIndex(2);  // the same page still notifies
    EXPECT_EQ(Changes, 2);
    Tabs->Pages.SetEnabled(1, false);
    Tabs->Pages.SetVisible(3, false);
    // Page 1 is disabled, page 3 is hidden, and the others lie outside 0 to 4. A refused write
    // keeps page 2 and also sends no notification, which the count after the loop shows.
    for (int bad : {1, 3, -1, 5, 99}) {
        Tabs->SetPageIndex(bad);
        EXPECT_EQ(Tabs->PageIndex(), 2) << bad;
    }
    EXPECT_EQ(Changes, 2);
    Tabs->Loading = true;  // while loading only stored
    Tabs->SetPageIndex(4);
    EXPECT_EQ(Tabs->PageIndex(), 4);
    EXPECT_EQ(Changes, 2);
}

TEST_F(TabControl, DrawingDropsACurrentPageThatWasDisabled) {
    Tabs->SetPageIndex(1);
    // Page 1 was usable when it was selected, so the refusal in SetPageIndex can't cover this
    // case. The painting that grab() triggers has to leave -1, not a neighbouring page.
    Tabs->Pages.SetEnabled(1, false);
    (void)Tabs->grab();
    EXPECT_EQ(Tabs->PageIndex(), -1);
}

TEST_F(TabControl, ClickOnAHotAreaSelectsEnabledPagesOnly) {
    Tabs->Pages.SetEnabled(3, false);
    Tabs->show();
    (void)Tabs->grab();  // drawing sets the hot rectangles
    EXPECT_EQ(Tabs->Pages[2].HotRect, Tabs->GetTabRect(2));
    const auto click = [this](QPoint p) {
        // The event carries the position both in the control and on the screen. sendEvent handles
        // it before returning, so the index can be read straight after a click.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(p), Tabs->mapToGlobal(QPointF(p)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Tabs.get(), &press);
    };
    click(QPoint(20, 65));
    EXPECT_EQ(Tabs->PageIndex(), 2);
    click(QPoint(20, 95));  // disabled page 3
    EXPECT_EQ(Tabs->PageIndex(), 2);
    click(QPoint(200, 5));  // right of the tab column
    EXPECT_EQ(Tabs->PageIndex(), 2);
    EXPECT_EQ(Tabs->HotPageAt(QPoint(20, 5)), 0);
    // y = 95 lies in row 3, which is still drawn for the disabled page, but a disabled page offers
    // no hot area.
    EXPECT_EQ(Tabs->HotPageAt(QPoint(20, 95)), -1);
}

TEST_F(TabControl, CtrlTabStepsThroughPagesFromAChild) {
    auto* edit = new QLineEdit(Tabs.get());
    edit->setGeometry(120, 10, 100, 24);
    Tabs->Pages.SetEnabled(1, false);
    Tabs->show();
    Tabs->SetPageIndex(4);
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers mods) {
        QKeyEvent k(QEvent::KeyPress, key, mods);
        // The key goes to the line edit, not to the control, so the step must also work while a
        // child has the focus.
        QApplication::sendEvent(edit, &k);
    };
    press(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(Tabs->PageIndex(), 0);  // last wraps to the first
    // Qt reports Shift+Tab as Key_Backtab, so the backward step has to be recognised by that key.
    press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Tabs->PageIndex(), 4);
    // Two presses from page 4: the first wraps to 0, the second passes page 1 and reaches 2.
    press(Qt::Key_Tab, Qt::ControlModifier);
    press(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(Tabs->PageIndex(), 2);  // disabled page 1 skipped
    press(Qt::Key_Tab, Qt::NoModifier);  // a plain Tab is not a page step
    EXPECT_EQ(Tabs->PageIndex(), 2);
}

// The first pixel averages (30 + 60 + 90) / 3 = 60 and becomes 85. White would reach 255 + 25 =
// 280 and is cut to 240. For the transparent pixel only the alpha is checked, not its grey.
TEST(TabControlGray, GreyLevelIsTheAveragePlus25AtMost240) {
    QImage img(3, 1, QImage::Format_ARGB32);
    img.setPixel(0, 0, qRgb(30, 60, 90));     // 60 + 25
    img.setPixel(1, 0, qRgb(255, 255, 255));  // capped
    img.setPixel(2, 0, qRgba(0, 0, 0, 0));    // alpha kept
    const QImage g = TISTabControl::GrayBitmap(img);
    EXPECT_EQ(g.pixel(0, 0), qRgb(85, 85, 85));
    EXPECT_EQ(g.pixel(1, 0), qRgb(240, 240, 240));
    EXPECT_EQ(qAlpha(g.pixel(2, 0)), 0);
}

}  // namespace
