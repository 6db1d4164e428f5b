// The page control with drawn tabs: close-button geometry, gradient bands, the caption padding,
// which tab becomes current when pages go, the close / click / drag / double-click paths and
// the picture shown while no tab is current.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QImage>
#include <QMouseEvent>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_app.h"
#include "ui/controls/page_ext_control.h"

namespace {

// Delivers the event straight to the widget, so its handlers have run on return. Buttons says what
// is held: the default makes a move a drag, while releases and plain hovering pass Qt::NoButton.
void Mouse(QWidget* W, QEvent::Type Type, QPoint At, Qt::MouseButtons Buttons = Qt::LeftButton) {
    // Qt reports no causing button for a move; held buttons appear in Buttons alone.
    const Qt::MouseButton button = Type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(Type, QPointF(At), W->mapToGlobal(QPointF(At)), button, Buttons, Qt::NoModifier);
    QApplication::sendEvent(W, &e);
}

TEST(TabCloseRect, SmallAndLargeButtonsOnEachSide) {
    // The expected values follow from edges counted as left + width: for the first tab 110 - 16 =
    // 94 for the small button and 110 - 20 = 90 for the large one. On the right side the large
    // button sits at the bottom end: 40 + 90 - 20 = 110.
    struct TCase {
        const char* Name;
        QRect Tab;
        // A value above the tab's own height moves the small button down by half the difference:
        // with 30 against 20 it goes from 6 to 6 + 5 = 11.
        int TabHeight;
        bool Small;
        TTabExtPosition Pos;
        // A 20-pixel button would start at 4 on the 14-pixel tab, left of the tab itself, so it is
        // held at 10 and becomes 14 wide.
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
    // 512 pixels over 256 bands give exactly 2 pixels each, and the grey level equals the band
    // number, which makes band 128 the colour (128, 128, 128).
    const QRect r(5, 0, 512, 10);
    const auto bands = GradientBands(r, Qt::black, Qt::white, true);
    ASSERT_EQ(bands.size(), 256u);
    EXPECT_EQ(bands.front().second, QColor(Qt::black));
    EXPECT_EQ(bands.back().second, QColor(Qt::white));
    EXPECT_EQ(bands[128].second, QColor(128, 128, 128));
    // x carries the end of the previous band, so a gap or an overlap shows at the next comparison.
    int x = r.left();
    for (const auto& [band, colour] : bands) {
        EXPECT_EQ(band.left(), x);
        EXPECT_EQ(band.width(), 2);
        x += band.width();
    }
    // Left plus width is the first pixel outside; QRect::right() would be one less.
    EXPECT_EQ(x, r.left() + r.width());
    // Top to bottom over a height that does not divide: bands of 0 or 1 pixel, no gaps.
    const auto down = GradientBands(QRect(0, 0, 4, 100), QColor(10, 20, 30), QColor(10, 20, 30), false);
    int y = 0;
    for (const auto& [band, colour] : down) {
        EXPECT_EQ(band.top(), y);
        y += band.height();
    }
    // The heights must still add up to the full 100 although 256 bands cannot have a pixel each.
    EXPECT_EQ(y, 100);
}

TEST(TabCaption, CloseButtonsAddFiveBlanks) {
    EXPECT_EQ(TabDrawCaption(QStringLiteral("Chat"), true), QStringLiteral("Chat     "));
    EXPECT_EQ(TabDrawCaption(QStringLiteral("Chat     "), false), QStringLiteral("Chat"));
    // Outer blanks are trimmed before the padding is added, so a caption that already carries it
    // does not grow on each pass.
    EXPECT_EQ(TabDrawCaption(QStringLiteral("  bob "), true), QStringLiteral("bob     "));
    // The lowest byte is red: 0x00A6FFD2 splits into blue A6, green FF and red D2.
    EXPECT_EQ(TColorValue(0x00A6FFD2), QColor(0xD2, 0xFF, 0xA6));
}

// Four pages in a shown 500 by 300 control, with the change and delete callbacks written to Log in
// the order they arrive.
class PageExt : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureTestApp();
        // RemovingPagesKeepsTheCurrentTabInLine calls SetUp again for each case, so pointers and
        // entries of the control before must go.
        Pages.clear();
        Log.clear();
        Tabs = std::make_unique<TPageExtControl>();
        Tabs->resize(500, 300);
        Tabs->SetCloseBtn(true);
        for (int i = 0; i < 4; ++i) {
            auto* p = new TTabExtSheet();
            p->SetCaption(QStringLiteral("tab%1").arg(i));
            // The tag stays with the page when its index changes, so a test can tell which page
            // ended up where.
            p->Tag = 10 + i;
            p->SetPageControl(Tabs.get());
            Pages.push_back(p);
        }
        // Set after the pages are in, so that filling the control writes nothing to Log.
        Tabs->OnChange = [this] { Log.push_back("change " + std::to_string(Tabs->GetTabIndex())); };
        Tabs->OnTabDelete = [this](int k) { Log.push_back("delete " + std::to_string(k)); };
        // isVisible() is true for a page only when the control around it is shown as well.
        Tabs->show();
    }
    QPoint Centre(int Tab) const { return Tabs->TabRect(Tab).center(); }
    QPoint CloseCentre(int Tab) const { return Tabs->GetCloseRect(Tab).center(); }

    std::unique_ptr<TPageExtControl> Tabs;
    std::vector<TTabExtSheet*> Pages;
    std::vector<std::string> Log;
};

TEST_F(PageExt, TabsFollowVisiblePagesAndOnlyTheActivePageShows) {
    // Adding pages selects none of them; a test that needs a current tab must choose one.
    EXPECT_EQ(Tabs->GetTabIndex(), -1);
    EXPECT_EQ(Tabs->TabCount(), 4);
    Pages[1]->SetTabVisible(false);
    // Tab indexes count visible pages: with page 1 hidden, page 2 is tab 1 while its place among
    // the pages is unchanged.
    EXPECT_EQ(Pages[1]->TabIndex(), -1);
    EXPECT_EQ(Pages[2]->TabIndex(), 1);
    EXPECT_EQ(Tabs->PageOfTab(1), Pages[2]);
    // The argument is a tab index, so 1 means page 2 here.
    Tabs->SetTabIndex(1);
    EXPECT_EQ(Tabs->ActivePage(), Pages[2]);
    EXPECT_TRUE(Pages[2]->isVisible());
    EXPECT_FALSE(Pages[0]->isVisible());
    EXPECT_EQ(Pages[2]->geometry(), Tabs->PageArea());
    // Tabs sit side by side without overlapping.
    EXPECT_LE(Tabs->TabRect(0).right(), Tabs->TabRect(1).left());
    EXPECT_EQ(Tabs->TabAt(Centre(2)), 2);
    // The bottom right pixel belongs to the page area, and a point outside the tabs gives -1.
    EXPECT_EQ(Tabs->TabAt(QPoint(499, 299)), -1);
}

TEST_F(PageExt, ChangingCanBeRefusedAndCtrlTabWraps) {
    bool allow = false;
    // The answer goes back through the reference; false stops the change before the index moves,
    // and OnChange is then not called.
    Tabs->OnChanging = [&allow](bool& a) { a = allow; };
    Tabs->SetTabIndex(2);
    EXPECT_EQ(Tabs->GetTabIndex(), -1);
    EXPECT_TRUE(Log.empty());
    allow = true;
    Tabs->SetTabIndex(3);
    EXPECT_EQ(Log, (std::vector<std::string>{"change 3"}));
    // Tab 3 is the last, so forward goes round to 0 and backward from there returns to 3.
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
        // Removing page 0 while page 2 is current moves the index to 1, yet the active page is
        // still the one tagged 12.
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
        // The case before took a page out, so each one needs a new control with four pages.
        SetUp();
        Tabs->SetTabIndex(c.Current);
        // Removes the "change" entry of the selection just made.
        Log.clear();
        // Taking a page out does not free it, so the test deletes it itself afterwards.
        Pages[size_t(c.Remove)]->SetPageControl(nullptr);
        delete Pages[size_t(c.Remove)];
        EXPECT_EQ(Tabs->GetPageCount(), 3);
        EXPECT_EQ(Tabs->GetTabIndex(), c.CurrentAfter);
        ASSERT_NE(Tabs->ActivePage(), nullptr);
        EXPECT_EQ(Tabs->ActivePage()->Tag, c.ActiveTagAfter);
        EXPECT_EQ(Tabs->PageOfTab(c.CurrentAfter), Tabs->ActivePage());
        // OnTabDelete receives the tab current after the removal, not the one removed: taking out
        // page 3 while it is current logs "delete 2", taking out page 0 before tab 2 logs "delete
        // 1". No "change" is logged, even when another page becomes active.
        EXPECT_EQ(Log, (std::vector<std::string>{"delete " + std::to_string(c.CurrentAfter)}));
    }
}

TEST_F(PageExt, CloseButtonAsksThenTakesThePageOut) {
    std::vector<std::string> closes;
    bool answer = false;
    // can is the handler's answer; leaving it false keeps the page in the control.
    Tabs->OnTabClose = [&](int k, bool& can) {
        closes.push_back("ask " + std::to_string(k));
        can = answer;
    };
    // The tag is handed over by value, so the handler can tell which page closed although the
    // index may already mean another tab.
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
    // The refused close had made tab 1 current and logged a change; without clearing, it would mix
    // with the entries of the real close.
    Log.clear();
    Mouse(Tabs.get(), QEvent::MouseButtonPress, CloseCentre(1));
    Mouse(Tabs.get(), QEvent::MouseButtonRelease, CloseCentre(1), Qt::NoButton);
    // The question comes once per attempt, and the after-close call follows only the attempt that
    // was allowed.
    EXPECT_EQ(closes, (std::vector<std::string>{"ask 1", "ask 1", "after 1 tag 11"}));
    EXPECT_EQ(Log, (std::vector<std::string>{"delete 1"}));
    EXPECT_EQ(Tabs->GetPageCount(), 3);
    EXPECT_EQ(Pages[1]->PageControl(), nullptr);  // out of the control, not freed
    // Presses on the close button are not reported as tab clicks, even though the first one
    // changed the current tab.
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
    // No button is held, so this is hovering and not the start of a drag.
    Mouse(Tabs.get(), QEvent::MouseMove, CloseCentre(2), Qt::NoButton);
    EXPECT_TRUE(Tabs->CloseHot);
    Mouse(Tabs.get(), QEvent::MouseMove, CloseCentre(1), Qt::NoButton);
    EXPECT_FALSE(Tabs->CloseHot);  // only the current tab's button
}

TEST_F(PageExt, DraggingTheCurrentTabOntoTheThirdMovesItsPage) {
    Tabs->TabDragDrop = true;
    int drops = 0;
    Tabs->OnDragDrop = [&drops](QPoint) { ++drops; };
    // Near the left edge, clear of the close button at the other end of the tab.
    const QPoint from = Tabs->TabRect(0).topLeft() + QPoint(4, 8);
    const QPoint to = Centre(2);
    Mouse(Tabs.get(), QEvent::MouseButtonPress, from);
    // The drag is sent in two moves: the first leaves the press point by 20 pixels, the second
    // arrives over the third tab.
    Mouse(Tabs.get(), QEvent::MouseMove, from + QPoint(20, 0));
    Mouse(Tabs.get(), QEvent::MouseMove, to);
    Mouse(Tabs.get(), QEvent::MouseButtonRelease, to, Qt::NoButton);
    EXPECT_EQ(drops, 1);
    // The page takes the place of the tab it was dropped on, and pages 1 and 2 move up to 0 and 1.
    EXPECT_EQ(Pages[0]->PageIndex(), 2);
    EXPECT_EQ(Tabs->GetPage(0), Pages[1]);
    // The moved page stays active, so the current index has to follow it from 0 to 2.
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
    // Selecting -1 leaves no tab current, which is when Picture is shown in place of a page.
    Tabs->SetTabIndex(-1);
    QImage shot = Tabs->grab().toImage();
    // The picture is only 8 by 8, so red this far into the area shows that it is drawn to cover
    // more than its own size.
    EXPECT_EQ(shot.pixelColor(250, 200), QColor(Qt::red));
    Tabs->SetTabIndex(0);
    shot = Tabs->grab().toImage();
    EXPECT_NE(shot.pixelColor(250, 200), QColor(Qt::red));
}

TEST_F(PageExt, TabsAreDrawnInTheirPageColours) {
    TTabColors c;
    c.ActiveFill1 = QColor(0xD2, 0xFF, 0xA6);
    c.InActivefill1 = QColor(0xFF, 0xFF, 0x00);
    // All pages get the same colours, so a difference between two tabs can come only from which
    // one is current.
    for (TTabExtSheet* p : Pages) p->SetColors(c);
    Tabs->SetTabIndex(1);
    const QImage shot = Tabs->grab().toImage();
    // Sample a point inside each tab that holds neither text nor the close button.
    auto sample = [&](int k) { return shot.pixelColor(Tabs->TabRect(k).topLeft() + QPoint(2, 2)); };
    EXPECT_EQ(sample(1), c.ActiveFill1);
    EXPECT_EQ(sample(0), c.InActivefill1);
    EXPECT_EQ(sample(3), c.InActivefill1);
    // A set height or width replaces the one the tab would otherwise get.
    Tabs->SetTabHeight(30);
    EXPECT_EQ(Tabs->TabRect(0).height(), 30);
    Tabs->SetTabWidth(70);
    EXPECT_EQ(Tabs->TabRect(0).width(), 70);
    // In the default style the tabs touch, so the second starts exactly 70 pixels after the first;
    // button styles leave a gap.
    EXPECT_EQ(Tabs->TabRect(1).left(), Tabs->TabRect(0).left() + 70);
}

// The chat container's case: 20 tabs in a 500-pixel control.
class ManyTabs : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureTestApp();
        Tabs = std::make_unique<TPageExtControl>();
        Tabs->resize(500, 400);
        Tabs->SetCloseBtn(true);
        for (int i = 0; i < 20; ++i) {
            auto* p = new TTabExtSheet();
            p->SetCaption(QStringLiteral("contact%1").arg(i));
            p->Tag = i + 1;
            p->SetPageControl(Tabs.get());
        }
        Tabs->show();
    }
    // A tab is reachable when a press at its centre selects it.
    bool Click(int Tab) {
        const QRect r = Tabs->TabRect(Tab);
        // A tab scrolled out of view or lying behind the scroll buttons is not found at its own
        // centre.
        if (Tabs->TabAt(r.center()) != Tab) {
            return false;
        }
        // Four pixels in from the corner keeps the press off the close button, which would start a
        // close instead of selecting.
        Mouse(Tabs.get(), QEvent::MouseButtonPress, r.topLeft() + QPoint(4, 4));
        Mouse(Tabs.get(), QEvent::MouseButtonRelease, r.topLeft() + QPoint(4, 4), Qt::NoButton);
        return Tabs->GetTabIndex() == Tab;
    }
    std::unique_ptr<TPageExtControl> Tabs;
};

TEST_F(ManyTabs, OneRowScrollsWithItsButtonsAndTheWheel) {
    // The rest of the test makes sense only if the 20 tabs do not fit in 500 pixels.
    ASSERT_TRUE(Tabs->Scrolling());
    const QRect back = Tabs->ScrollButtonRect(false);
    const QRect forward = Tabs->ScrollButtonRect(true);
    ASSERT_FALSE(forward.isEmpty());
    // From left to right come the tab strip, the back button and the forward button, all within
    // the control.
    EXPECT_LE(Tabs->StripRect().right(), back.left());
    EXPECT_LE(back.right(), forward.left());
    EXPECT_LE(forward.right(), Tabs->width());
    // Tabs behind the buttons are not hit there.
    EXPECT_EQ(Tabs->TabAt(forward.center()), -1);

    // Each tab is reached by pressing the forward button until it shows.
    for (int k = 0; k < 20; ++k) {
        SCOPED_TRACE(k);
        // Scrolls until the tab's right edge is inside the strip; the limit of 20 presses turns a
        // strip that does not move into a failure instead of an endless loop.
        for (int presses = 0; presses < 20 && Tabs->TabRect(k).right() > Tabs->StripRect().right();
             ++presses) {
            Mouse(Tabs.get(), QEvent::MouseButtonPress, forward.center());
            Mouse(Tabs.get(), QEvent::MouseButtonRelease, forward.center(), Qt::NoButton);
        }
        EXPECT_TRUE(Click(k));
    }
    EXPECT_GT(Tabs->FirstTab(), 0);
    // The last tab ends inside the strip: no scrolling past the end.
    const int first = Tabs->FirstTab();
    Tabs->ScrollTabs(5);
    // The strip already stands at its last position, so asking for five more tabs changes nothing.
    EXPECT_EQ(Tabs->FirstTab(), first);
    EXPECT_LE(Tabs->TabRect(19).right(), Tabs->StripRect().right());

    // Back to the start by the back button and by the wheel.
    Mouse(Tabs.get(), QEvent::MouseButtonPress, back.center());
    // One press moves the strip by one tab, and it does so before any release arrives.
    EXPECT_EQ(Tabs->FirstTab(), first - 1);
    for (int i = 0; i < 20; ++i) {
        // An angle of 120 is one wheel notch, and positive turns scroll towards the first tab.
        // Twenty turns are enough for 20 tabs, and surplus ones must stop at 0.
        QWheelEvent wheel(QPointF(Tabs->StripRect().center()), Tabs->mapToGlobal(QPointF(Tabs->StripRect().center())),
                          QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(Tabs.get(), &wheel);
    }
    EXPECT_EQ(Tabs->FirstTab(), 0);
    EXPECT_TRUE(Click(0));

    // Keyboard and program selection scroll the current tab into view.
    Tabs->SelectNextPage(false);
    // Tab 0 was current, so one step back goes round to the last tab, which was far outside the
    // strip.
    EXPECT_EQ(Tabs->GetTabIndex(), 19);
    EXPECT_LE(Tabs->TabRect(19).right(), Tabs->StripRect().right());
    EXPECT_GE(Tabs->TabRect(19).left(), 0);
    Tabs->SetTabIndex(3);
    // This time the strip has to scroll the other way, since tab 3 lies before the visible ones.
    EXPECT_GE(Tabs->TabRect(3).left(), 0);

    // Closing tabs until they fit ends the scrolling.
    while (Tabs->GetPageCount() > 3) {
        // Deleting a page also takes it out of the control, which is what lets the loop end.
        delete Tabs->GetPage(Tabs->GetPageCount() - 1);
    }
    EXPECT_FALSE(Tabs->Scrolling());
    // Once everything fits, the strip must return to the start, because there are no buttons left
    // to reach tabs hidden on the left.
    EXPECT_EQ(Tabs->FirstTab(), 0);
    EXPECT_TRUE(Tabs->ScrollButtonRect(true).isEmpty());
}

TEST_F(ManyTabs, SeveralRowsOnEverySide) {
    struct TCase {
        const char* Name;
        TTabExtPosition Pos;
        // Ragged rows keep the natural size of their tabs instead of being stretched to the far
        // edge.
        bool Ragged;
        bool Opposite;
    };
    const TCase cases[] = {
        {"top, rows stretched", TTabExtPosition::tpTop, false, false},
        {"top, ragged", TTabExtPosition::tpTop, true, false},
        {"top, scroll opposite", TTabExtPosition::tpTop, false, true},
        {"bottom", TTabExtPosition::tpBottom, false, false},
        {"left", TTabExtPosition::tpLeft, false, false},
        {"right, ragged", TTabExtPosition::tpRight, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Position and row settings would carry over from one case to the next, so each starts
        // with a fresh control.
        SetUp();
        // Has to come before SetTabPosition, which raises ETabExtError for left or right tabs
        // while there is a single row.
        Tabs->SetMultiLine(true);
        Tabs->SetTabPosition(c.Pos);
        Tabs->SetRaggedRight(c.Ragged);
        Tabs->SetScrollOpposite(c.Opposite);
        // On the left and right the tabs follow each other downwards, so left and top, width and
        // height swap roles in the checks below.
        const bool side = c.Pos == TTabExtPosition::tpLeft || c.Pos == TTabExtPosition::tpRight;
        // Several rows replace the scroll buttons: all tabs are on view at once.
        EXPECT_FALSE(Tabs->Scrolling());
        EXPECT_GT(Tabs->RowCount(), 1);
        const QRect page = Tabs->PageArea();
        for (int k = 0; k < 20; ++k) {
            SCOPED_TRACE(k);
            const QRect r = Tabs->TabRect(k);
            EXPECT_TRUE(Tabs->rect().contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
            EXPECT_FALSE(r.intersects(page));
            // Comparing with the tabs before it covers each pair once, 190 pairs for 20 tabs.
            for (int j = 0; j < k; ++j) EXPECT_FALSE(r.intersects(Tabs->TabRect(j))) << j;
        }
        // Every row but a ragged one fills the strip: its last tab ends at the far edge.
        const int extent = side ? Tabs->height() : Tabs->width();
        const QRect first = Tabs->TabRect(0);
        int rowEnd = 0;
        // Walks the row of tab 0, recognised by the shared top edge, or left edge for side tabs,
        // and leaves in rowEnd the end of its last tab.
        for (int k = 0; k < 20 && (side ? Tabs->TabRect(k).left() == first.left()
                                        : Tabs->TabRect(k).top() == first.top());
             ++k) {
            // QRect's right and bottom are the last pixel inside, so one more gives the edge.
            rowEnd = side ? Tabs->TabRect(k).bottom() + 1 : Tabs->TabRect(k).right() + 1;
        }
        if (c.Ragged) {
            EXPECT_LT(rowEnd, extent - 2 - 10);
        } else {
            // Two pixels stay free at the far side: a stretched row ends at 498 of 500 in width,
            // or 398 of 400 in height, while a ragged one must stop more than 10 pixels earlier.
            EXPECT_EQ(rowEnd, extent - 2);
        }
        // A tab of any row is reached with one press; its row then lies next to the pages.
        for (int k : {19, 0, 10}) {
            EXPECT_TRUE(Click(k)) << k;
            // Selecting a tab can rearrange the rows, so both rectangles are read again after the
            // press.
            const QRect r = Tabs->TabRect(k);
            const QRect p = Tabs->PageArea();
            switch (c.Pos) {
                // Up to 8 pixels may lie between the current row and the pages; a row left further
                // away would exceed that.
                case TTabExtPosition::tpTop: EXPECT_LE(p.top() - r.bottom(), 8); break;
                case TTabExtPosition::tpBottom: EXPECT_LE(r.top() - p.bottom(), 8); break;
                case TTabExtPosition::tpLeft: EXPECT_LE(p.left() - r.right(), 8); break;
                case TTabExtPosition::tpRight: EXPECT_LE(r.left() - p.right(), 8); break;
            }
            EXPECT_EQ(Tabs->ActivePage()->geometry(), p);
        }
        // The loop above ends with tab 10 current, so tab 0 is in one of the rows that come before
        // it.
        if (c.Opposite) {
            // Rows before the current one have gone below the pages.
            EXPECT_GT(Tabs->TabRect(0).top(), Tabs->PageArea().bottom());
        }
    }
}

TEST(PageExtProperties, ValuesAndTheirErrors) {
    EnsureTestApp();
    using Set = std::function<void(TPageExtControl&)>;
    // Prepare brings the control into a permitted state, then Change makes the one call whose
    // result is compared with Error.
    struct TCase {
        const char* Name;
        Set Prepare;
        Set Change;
        const char* Error;  // nullptr: accepted
    };
    // These helpers turn a value into a call on whichever control the loop passes in, so a table
    // row can name the setting.
    const auto pos = [](TTabExtPosition p) { return [p](TPageExtControl& t) { t.SetTabPosition(p); }; };
    const auto style = [](TTabExtStyle s) { return [s](TPageExtControl& t) { t.SetStyle(s); }; };
    const auto multi = [](bool on) { return [on](TPageExtControl& t) { t.SetMultiLine(on); }; };
    const Set none = [](TPageExtControl&) {};
    // The rules between properties hold from both sides: side tabs need several rows and button
    // styles need tabs on top, whichever is set last. The width 40000 is past 32767, the largest
    // signed 16-bit value.
    const TCase cases[] = {
        {"left tabs need several rows", none, pos(TTabExtPosition::tpLeft),
         "MultiLine must be True when TabPosition is tpLeft or tpRight"},
        {"right tabs need several rows", none, pos(TTabExtPosition::tpRight),
         "MultiLine must be True when TabPosition is tpLeft or tpRight"},
        {"left tabs with several rows", multi(true), pos(TTabExtPosition::tpLeft), nullptr},
        {"bottom tabs in one row", none, pos(TTabExtPosition::tpBottom), nullptr},
        {"one row again with left tabs", [](TPageExtControl& t) {
             // Several rows first, since left tabs would be refused otherwise.
             t.SetMultiLine(true);
             t.SetTabPosition(TTabExtPosition::tpLeft);
         }, multi(false), "MultiLine must be True when TabPosition is tpLeft or tpRight"},
        {"buttons on top", none, style(TTabExtStyle::tsButtons), nullptr},
        {"flat buttons at the bottom", pos(TTabExtPosition::tpBottom), style(TTabExtStyle::tsFlatButtons),
         "Tab style incompatible with current tab position"},
        {"buttons moved to the bottom", style(TTabExtStyle::tsButtons), pos(TTabExtPosition::tpBottom),
         "Tab position incompatible with current tab style"},
        {"negative tab height", none, [](TPageExtControl& t) { t.SetTabHeight(-1); },
         "TPageExtControl property out of range"},
        {"negative tab width", none, [](TPageExtControl& t) { t.SetTabWidth(-5); },
         "TPageExtControl property out of range"},
        {"tab width above 16 bits", none, [](TPageExtControl& t) { t.SetTabWidth(40000); },
         "TPageExtControl property out of range"},
        {"page index past the end", none, [](TPageExtControl& t) { t.GetPage(0)->SetPageIndex(2); },
         "2 is an invalid PageIndex value.  PageIndex must be between 0 and 1"},
        {"page index -1", none, [](TPageExtControl& t) { t.GetPage(1)->SetPageIndex(-1); },
         "-1 is an invalid PageIndex value.  PageIndex must be between 0 and 1"},
        {"page index in range", none, [](TPageExtControl& t) { t.GetPage(1)->SetPageIndex(0); }, nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPageExtControl tabs;
        // Two pages make 0 and 1 the valid page indexes, the range quoted in the messages.
        for (int i = 0; i < 2; ++i) (new TTabExtSheet())->SetPageControl(&tabs);
        // Outside the try block, so an error during preparation fails the test and cannot pass for
        // the expected one.
        c.Prepare(tabs);
        // Read after Prepare, because a refused change must return to the prepared state and not
        // to the defaults.
        const TTabExtPosition before = tabs.TabPosition();
        const TTabExtStyle styleBefore = tabs.Style();
        std::string error;
        try {
            c.Change(tabs);
        } catch (const ETabExtError& e) {
            error = e.what();
        }
        // An accepted change leaves error empty, so an unexpected message fails the rows without
        // an Error too.
        EXPECT_EQ(error, c.Error ? c.Error : "");
        if (c.Error) {
            EXPECT_EQ(tabs.TabPosition(), before);
            EXPECT_EQ(tabs.Style(), styleBefore);
        }
    }
    // ScrollOpposite brings several rows with it; one row again ends it.
    TPageExtControl tabs;
    EXPECT_FALSE(tabs.MultiLine());
    tabs.SetScrollOpposite(true);
    EXPECT_TRUE(tabs.MultiLine());
    tabs.SetMultiLine(false);
    // Rows on the opposite side need several rows, so dropping to one row clears the setting
    // instead of raising an error.
    EXPECT_FALSE(tabs.ScrollOpposite());
}

TEST_F(PageExt, ButtonStylesHighlightAndAccelerators) {
    Tabs->SetStyle(TTabExtStyle::tsButtons);
    // right() is the last pixel of the first button, so 1 leads to the next free pixel and 3 is
    // the gap.
    EXPECT_EQ(Tabs->TabRect(1).left(), Tabs->TabRect(0).right() + 1 + 3);  // a gap between buttons
    TTabColors c;
    // A white fill differs from the usual highlight colour, so the two samples can be told apart.
    c.InActivefill1 = QColor(Qt::white);
    for (TTabExtSheet* p : Pages) p->SetColors(c);
    Pages[2]->SetHighlighted(true);
    const QImage shot = Tabs->grab().toImage();
    // Taken from the control's own palette, so the test does not depend on the desktop theme.
    const QColor highlight = Tabs->palette().color(QPalette::Highlight);
    EXPECT_EQ(shot.pixelColor(Tabs->TabRect(2).topLeft() + QPoint(1, 8)), highlight);
    EXPECT_NE(shot.pixelColor(Tabs->TabRect(1).topLeft() + QPoint(1, 8)), highlight);

    // "&" marks the accelerator; Alt and its letter, also from a page's child, select the tab.
    Pages[3]->SetCaption(QStringLiteral("&Bob"));
    // The doubled "&&" stands for one plain "&", and the single one makes J the accelerator.
    Pages[1]->SetCaption(QStringLiteral("Tom && &Jerry"));
    EXPECT_EQ(TabPlainCaption(Pages[1]->Caption()), QStringLiteral("Tom & Jerry"));
    const auto alt = [](QWidget* to, Qt::Key key, const char* text) {
        QKeyEvent k(QEvent::KeyPress, key, Qt::AltModifier, QString::fromLatin1(text));
        QApplication::sendEvent(to, &k);
    };
    alt(Tabs.get(), Qt::Key_B, "b");
    EXPECT_EQ(Tabs->GetTabIndex(), 3);
    auto* child = new QWidget(Pages[3]);
    // Qt passes a key press that a plain child does not use on to its parent, which is how the
    // control gets to see it.
    alt(child, Qt::Key_J, "j");
    EXPECT_EQ(Tabs->GetTabIndex(), 1);
    // "tab0" and "tab2" begin with t but have no "&", so a first letter alone selects nothing.
    alt(Tabs.get(), Qt::Key_T, "t");  // "&&" is no accelerator
    EXPECT_EQ(Tabs->GetTabIndex(), 1);
}

TEST_F(PageExt, DockedWindowsUndockByDraggingTheirTab) {
    auto* window = new QWidget();
    window->setWindowTitle(QStringLiteral("docked"));
    // Without DockSite the window is turned down and stays free, so the same window can be docked
    // below.
    EXPECT_EQ(Tabs->DockWindow(window), nullptr);  // not a dock site
    Tabs->DockSite = true;
    TTabExtSheet* page = Tabs->DockWindow(window);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Tabs->GetPageCount(), 5);
    EXPECT_EQ(page->Caption(), QStringLiteral("docked"));
    EXPECT_EQ(Tabs->ActivePage(), page);
    // The window is now a child inside the new page, no longer a top-level one.
    EXPECT_FALSE(window->isWindow());

    // A press and a move inside the strip keeps it docked; out of the strip undocks it.
    const QPoint from = Tabs->TabRect(4).topLeft() + QPoint(4, 8);
    Mouse(Tabs.get(), QEvent::MouseButtonPress, from);
    Mouse(Tabs.get(), QEvent::MouseMove, from + QPoint(10, 0));
    EXPECT_EQ(Tabs->GetPageCount(), 5);
    // This point is below the strip; the window comes loose during the move, before the button is
    // released.
    Mouse(Tabs.get(), QEvent::MouseMove, QPoint(200, 200));
    // The page made for the window goes with it, which leaves the four from SetUp.
    EXPECT_EQ(Tabs->GetPageCount(), 4);
    EXPECT_TRUE(window->isWindow());
    EXPECT_TRUE(window->isVisible());
    Mouse(Tabs.get(), QEvent::MouseButtonRelease, QPoint(200, 200), Qt::NoButton);
    // After undocking, the window has no page around it to free it, so the test must.
    delete window;
}

}  // namespace
