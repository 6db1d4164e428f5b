// The page control with drawn tabs: close-button geometry, gradient bands, the caption padding,
// which tab becomes current when pages go, the close / click / drag / double-click paths and
// the picture shown while no tab is current.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_app.h"
#include "ui/controls/page_ext_control.h"

namespace {

void Mouse(QWidget* W, QEvent::Type Type, QPoint At, Qt::MouseButtons Buttons = Qt::LeftButton) {
    const Qt::MouseButton button = Type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(Type, QPointF(At), W->mapToGlobal(QPointF(At)), button, Buttons, Qt::NoModifier);
    QApplication::sendEvent(W, &e);
}

TEST(TabCloseRect, SmallAndLargeButtonsOnEachSide) {
    struct TCase {
        const char* Name;
        QRect Tab;
        int TabHeight;
        bool Small;
        TTabExtPosition Pos;
        QRect Button;
    };
    const TCase cases[] = {
        // 100 x 20 on top: x from right-16 to right-4, y from top+4 to top+16.
        {"small on top", QRect(10, 2, 100, 20), 0, true, TTabExtPosition::tpTop,
         QRect(94, 6, 12, 12)},
        {"small, tab lower than TabHeight", QRect(10, 2, 100, 20), 30, true,
         TTabExtPosition::tpTop, QRect(94, 11, 12, 12)},
        {"large on top: the 20-pixel end", QRect(10, 2, 100, 20), 0, false,
         TTabExtPosition::tpTop, QRect(90, 2, 20, 20)},
        {"narrow tab keeps its left edge", QRect(10, 2, 14, 20), 0, false,
         TTabExtPosition::tpTop, QRect(10, 2, 14, 20)},
        {"large on the left", QRect(0, 40, 24, 90), 0, false, TTabExtPosition::tpLeft,
         QRect(0, 40, 24, 20)},
        {"large on the right", QRect(0, 40, 24, 90), 0, false, TTabExtPosition::tpRight,
         QRect(0, 110, 24, 20)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(TabCloseRect(c.Tab, c.TabHeight, c.Small, c.Pos), c.Button);
    }
}

TEST(TabGradient, BlackToWhiteIn256Bands) {
    const QRect r(5, 0, 512, 10);
    const auto bands = GradientBands(r, Qt::black, Qt::white, true);
    ASSERT_EQ(bands.size(), 256u);
    EXPECT_EQ(bands.front().second, QColor(Qt::black));
    EXPECT_EQ(bands.back().second, QColor(Qt::white));
    EXPECT_EQ(bands[128].second, QColor(128, 128, 128));
    int x = r.left();
    for (const auto& [band, colour] : bands) {
        EXPECT_EQ(band.left(), x);
        EXPECT_EQ(band.width(), 2);
        x += band.width();
    }
    EXPECT_EQ(x, r.left() + r.width());
    // Top to bottom over a height that does not divide: bands of 0 or 1 pixel, no gaps.
    const auto down = GradientBands(QRect(0, 0, 4, 100), QColor(10, 20, 30), QColor(10, 20, 30), false);
    int y = 0;
    for (const auto& [band, colour] : down) {
        EXPECT_EQ(band.top(), y);
        y += band.height();
    }
    EXPECT_EQ(y, 100);
}

TEST(TabCaption, CloseButtonsAddFiveBlanks) {
    EXPECT_EQ(TabDrawCaption(QStringLiteral("Chat"), true), QStringLiteral("Chat     "));
    EXPECT_EQ(TabDrawCaption(QStringLiteral("Chat     "), false), QStringLiteral("Chat"));
    EXPECT_EQ(TabDrawCaption(QStringLiteral("  bob "), true), QStringLiteral("bob     "));
    EXPECT_EQ(TColorValue(0x00A6FFD2), QColor(0xD2, 0xFF, 0xA6));
}

class PageExt : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureTestApp();
        Pages.clear();
        Log.clear();
        Tabs = std::make_unique<TPageExtControl>();
        Tabs->resize(500, 300);
        Tabs->SetCloseBtn(true);
        for (int i = 0; i < 4; ++i) {
            auto* p = new TTabExtSheet();
            p->SetCaption(QStringLiteral("tab%1").arg(i));
            p->Tag = 10 + i;
            p->SetPageControl(Tabs.get());
            Pages.push_back(p);
        }
        Tabs->OnChange = [this] { Log.push_back("change " + std::to_string(Tabs->GetTabIndex())); };
        Tabs->OnTabDelete = [this](int k) { Log.push_back("delete " + std::to_string(k)); };
        Tabs->show();
    }
    QPoint Centre(int Tab) const { return Tabs->TabRect(Tab).center(); }
    QPoint CloseCentre(int Tab) const { return Tabs->GetCloseRect(Tab).center(); }

    std::unique_ptr<TPageExtControl> Tabs;
    std::vector<TTabExtSheet*> Pages;
    std::vector<std::string> Log;
};

TEST_F(PageExt, TabsFollowVisiblePagesAndOnlyTheActivePageShows) {
    EXPECT_EQ(Tabs->GetTabIndex(), -1);
    EXPECT_EQ(Tabs->TabCount(), 4);
    Pages[1]->SetTabVisible(false);
    EXPECT_EQ(Pages[1]->TabIndex(), -1);
    EXPECT_EQ(Pages[2]->TabIndex(), 1);
    EXPECT_EQ(Tabs->PageOfTab(1), Pages[2]);
    Tabs->SetTabIndex(1);
    EXPECT_EQ(Tabs->ActivePage(), Pages[2]);
    EXPECT_TRUE(Pages[2]->isVisible());
    EXPECT_FALSE(Pages[0]->isVisible());
    EXPECT_EQ(Pages[2]->geometry(), Tabs->PageArea());
    // Tabs sit side by side without overlapping.
    EXPECT_LE(Tabs->TabRect(0).right(), Tabs->TabRect(1).left());
    EXPECT_EQ(Tabs->TabAt(Centre(2)), 2);
    EXPECT_EQ(Tabs->TabAt(QPoint(499, 299)), -1);
}

TEST_F(PageExt, ChangingCanBeRefusedAndCtrlTabWraps) {
    bool allow = false;
    Tabs->OnChanging = [&allow](bool& a) { a = allow; };
    Tabs->SetTabIndex(2);
    EXPECT_EQ(Tabs->GetTabIndex(), -1);
    EXPECT_TRUE(Log.empty());
    allow = true;
    Tabs->SetTabIndex(3);
    EXPECT_EQ(Log, (std::vector<std::string>{"change 3"}));
    Tabs->SelectNextPage(true);
    EXPECT_EQ(Tabs->GetTabIndex(), 0);
    Tabs->SelectNextPage(false);
    EXPECT_EQ(Tabs->GetTabIndex(), 3);
}

TEST_F(PageExt, RemovingPagesKeepsTheCurrentTabInLine) {
    struct TCase {
        const char* Name;
        int Current;
        int Remove;
        int CurrentAfter;  // tab index
        int ActiveTagAfter;
    };
    const TCase cases[] = {
        {"the active middle page: the next takes its place", 1, 1, 1, 12},
        {"the active last page: the one before", 3, 3, 2, 12},
        {"a page before the active one", 2, 0, 1, 12},
        {"a page after the active one", 1, 3, 1, 11},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        Tabs->SetTabIndex(c.Current);
        Log.clear();
        Pages[size_t(c.Remove)]->SetPageControl(nullptr);
        delete Pages[size_t(c.Remove)];
        EXPECT_EQ(Tabs->GetPageCount(), 3);
        EXPECT_EQ(Tabs->GetTabIndex(), c.CurrentAfter);
        ASSERT_NE(Tabs->ActivePage(), nullptr);
        EXPECT_EQ(Tabs->ActivePage()->Tag, c.ActiveTagAfter);
        EXPECT_EQ(Tabs->PageOfTab(c.CurrentAfter), Tabs->ActivePage());
        EXPECT_EQ(Log, (std::vector<std::string>{"delete " + std::to_string(c.CurrentAfter)}));
    }
}

TEST_F(PageExt, CloseButtonAsksThenTakesThePageOut) {
    std::vector<std::string> closes;
    bool answer = false;
    Tabs->OnTabClose = [&](int k, bool& can) {
        closes.push_back("ask " + std::to_string(k));
        can = answer;
    };
    Tabs->OnTabAfterClose = [&](int k, int tag) {
        closes.push_back("after " + std::to_string(k) + " tag " + std::to_string(tag));
    };
    int clicks = 0;
    Tabs->OnTabClick = [&](int) { ++clicks; };

    // A press on tab 1's close button makes it current, then asks; no keeps it.
    Mouse(Tabs.get(), QEvent::MouseButtonPress, CloseCentre(1));
    Mouse(Tabs.get(), QEvent::MouseButtonRelease, CloseCentre(1), Qt::NoButton);
    EXPECT_EQ(Tabs->GetPageCount(), 4);
    EXPECT_EQ(Tabs->GetTabIndex(), 1);
    answer = true;
    Log.clear();
    Mouse(Tabs.get(), QEvent::MouseButtonPress, CloseCentre(1));
    Mouse(Tabs.get(), QEvent::MouseButtonRelease, CloseCentre(1), Qt::NoButton);
    EXPECT_EQ(closes, (std::vector<std::string>{"ask 1", "ask 1", "after 1 tag 11"}));
    EXPECT_EQ(Log, (std::vector<std::string>{"delete 1"}));
    EXPECT_EQ(Tabs->GetPageCount(), 3);
    EXPECT_EQ(Pages[1]->PageControl(), nullptr);  // out of the control, not freed
    EXPECT_EQ(clicks, 0);
    delete Pages[1];

    // A press on the tab's caption is a click, not a close.
    Mouse(Tabs.get(), QEvent::MouseButtonPress, Tabs->TabRect(0).topLeft() + QPoint(4, 8));
    Mouse(Tabs.get(), QEvent::MouseButtonRelease, Tabs->TabRect(0).topLeft() + QPoint(4, 8),
          Qt::NoButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(Tabs->GetTabIndex(), 0);
}

TEST_F(PageExt, CloseHotFollowsThePointer) {
    Tabs->SetTabIndex(2);
    Mouse(Tabs.get(), QEvent::MouseMove, CloseCentre(2), Qt::NoButton);
    EXPECT_TRUE(Tabs->CloseHot);
    Mouse(Tabs.get(), QEvent::MouseMove, CloseCentre(1), Qt::NoButton);
    EXPECT_FALSE(Tabs->CloseHot);  // only the current tab's button
}

TEST_F(PageExt, DraggingTheCurrentTabOntoTheThirdMovesItsPage) {
    Tabs->TabDragDrop = true;
    int drops = 0;
    Tabs->OnDragDrop = [&drops](QPoint) { ++drops; };
    const QPoint from = Tabs->TabRect(0).topLeft() + QPoint(4, 8);
    const QPoint to = Centre(2);
    Mouse(Tabs.get(), QEvent::MouseButtonPress, from);
    Mouse(Tabs.get(), QEvent::MouseMove, from + QPoint(20, 0));
    Mouse(Tabs.get(), QEvent::MouseMove, to);
    Mouse(Tabs.get(), QEvent::MouseButtonRelease, to, Qt::NoButton);
    EXPECT_EQ(drops, 1);
    EXPECT_EQ(Pages[0]->PageIndex(), 2);
    EXPECT_EQ(Tabs->GetPage(0), Pages[1]);
    EXPECT_EQ(Tabs->ActivePage(), Pages[0]);
    EXPECT_EQ(Tabs->GetTabIndex(), 2);

    // A press and release without moving is no drag.
    Mouse(Tabs.get(), QEvent::MouseButtonPress, Centre(1));
    Mouse(Tabs.get(), QEvent::MouseButtonRelease, Centre(1), Qt::NoButton);
    EXPECT_EQ(drops, 1);
}

TEST_F(PageExt, DoubleClickAndPictureWithoutCurrentTab) {
    int doubles = 0;
    Tabs->OnTabDblClick = [&doubles] { ++doubles; };
    Mouse(Tabs.get(), QEvent::MouseButtonDblClick, Centre(0));
    EXPECT_EQ(doubles, 1);

    QPixmap red(8, 8);
    red.fill(Qt::red);
    Tabs->Picture = red;
    Tabs->SetTabIndex(-1);
    QImage shot = Tabs->grab().toImage();
    EXPECT_EQ(shot.pixelColor(250, 200), QColor(Qt::red));
    Tabs->SetTabIndex(0);
    shot = Tabs->grab().toImage();
    EXPECT_NE(shot.pixelColor(250, 200), QColor(Qt::red));
}

TEST_F(PageExt, TabsAreDrawnInTheirPageColours) {
    TTabColors c;
    c.ActiveFill1 = QColor(0xD2, 0xFF, 0xA6);
    c.InActivefill1 = QColor(0xFF, 0xFF, 0x00);
    for (TTabExtSheet* p : Pages) p->SetColors(c);
    Tabs->SetTabIndex(1);
    const QImage shot = Tabs->grab().toImage();
    // Sample a point inside each tab that holds neither text nor the close button.
    auto sample = [&](int k) { return shot.pixelColor(Tabs->TabRect(k).topLeft() + QPoint(2, 2)); };
    EXPECT_EQ(sample(1), c.ActiveFill1);
    EXPECT_EQ(sample(0), c.InActivefill1);
    EXPECT_EQ(sample(3), c.InActivefill1);
    EXPECT_FALSE(Tabs->SetTabHeight(-1));
    EXPECT_TRUE(Tabs->SetTabHeight(30));
    EXPECT_EQ(Tabs->TabRect(0).height(), 30);
}

}  // namespace
