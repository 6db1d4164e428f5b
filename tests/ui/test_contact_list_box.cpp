// The contact list box widget: drawn rows, selection, hit testing, the wheel, group toggling
// by double click, hidden offline contacts and the context-menu flags.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <string>
#include <vector>

#include "app/utils/wire_text.h"
#include "settings/settings_globals.h"
#include "tests/support/contact_frames.h"
#include "tests/support/test_app.h"
#include "ui/controls/contact_list_box.h"

using namespace contact_test;

namespace {

TGroupItem Group(const std::string& Name, bool Expanded) {
    TGroupItem G;
    G.Name = Name;
    G.Expanded = Expanded;
    G.Key = GroupKeyOf(Name);
    return G;
}

std::string Cp(const char* Utf8) {
    return ToCp1250(QString::fromUtf8(Utf8));
}

bool Near(QColor A, QColor B, int Tolerance = 40) {
    return std::abs(A.red() - B.red()) <= Tolerance &&
           std::abs(A.green() - B.green()) <= Tolerance &&
           std::abs(A.blue() - B.blue()) <= Tolerance;
}

// Whether the rectangle holds a pixel darker than mid grey.
bool HasInk(const QImage& Img, const QRect& R) {
    for (int Y = R.top(); Y <= R.bottom(); ++Y) {
        for (int X = R.left(); X <= R.right(); ++X) {
            if (qGray(Img.pixel(X, Y)) < 110) {
                return true;
            }
        }
    }
    return false;
}

// The first row (from the top) of the rectangle that holds ink; -1 none.
int FirstInkRow(const QImage& Img, const QRect& R) {
    for (int Y = R.top(); Y <= R.bottom(); ++Y) {
        if (HasInk(Img, QRect(R.left(), Y, R.width(), 1))) {
            return Y;
        }
    }
    return -1;
}

class ContactListBoxTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureTestApp(); }

    void SetUp() override {
        SavedHide = ofHideOffline;
        SavedAvatars = ofShowAvatars;
        ofHideOffline = false;
        ofShowAvatars = true;
        // Ungrouped: adam (status text), bara (away), cyril (offline). Group "Práce" (open):
        // dana (long status text, avatar, invisible and blocked), emil (Jabber). Group
        // "Rodina" (closed): filip.
        Contacts = {Tklient(),
                    Contact("adam", psPresent, 11),
                    Contact("bara", psAway, 12),
                    Contact("cyril", psOffline),
                    Contact("dana", psPresent, 14, ckNative, 0),
                    Contact("emil", psPresent, 0, ckJabber, 0),
                    Contact("filip", psPresent, 16, ckNative, 1)};
        Contacts[1].StatusText = QString::fromUtf8("Na obědě");
        Contacts[1].Badge = true;
        Contacts[4].StatusText =
            QStringLiteral("a very long status text that cannot fit into the row at all");
        Contacts[4].Alias = QString::fromUtf8("Dana Nováková");
        Contacts[4].Flags = cfInvisible | cfBlocked;
        QImage Avatar(32, 32, QImage::Format_RGB32);
        Avatar.fill(QColor(220, 0, 0));
        Contacts[4].Avatar = Avatar;
        Count = 6;
        Groups = {Group(Cp("Práce"), true), Group("Rodina", false)};
        Box = std::make_unique<TsodListBox>();
        Box->SetSource(&Rows, &Contacts, &Count, &Groups);
        Box->resize(260, 320);
        Box->show();
        Box->RebuildContactList();
    }

    void TearDown() override {
        Box.reset();
        ofHideOffline = SavedHide;
        ofShowAvatars = SavedAvatars;
    }

    QImage Shot() { return Box->viewport()->grab().toImage(); }

    // Login (or "G:name") of every row.
    std::vector<std::string> Lines() const {
        std::vector<std::string> Out;
        for (const TListRow& R : Rows) {
            Out.push_back(R.Kind == rkGroup ? "G:" + Groups[R.Index].Name
                                            : Contacts[R.Index].Login);
        }
        return Out;
    }

    int RowOf(const std::string& Login) const {
        for (size_t I = 0; I < Rows.size(); ++I) {
            if (Rows[I].Kind == rkContact && Contacts[Rows[I].Index].Login == Login) {
                return static_cast<int>(I);
            }
        }
        return -1;
    }

    void Press(Qt::MouseButton Button, QPoint Pos, bool Double = false,
               Qt::KeyboardModifiers Mods = Qt::NoModifier) {
        const QPointF Global = Box->viewport()->mapToGlobal(QPointF(Pos));
        QMouseEvent E(Double ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, QPointF(Pos),
                      Global, Button, Button, Mods);
        QApplication::sendEvent(Box->viewport(), &E);
    }

    void Wheel(int DeltaY) {
        const QPointF Pos(20, 20);
        QWheelEvent E(Pos, Box->viewport()->mapToGlobal(Pos), QPoint(), QPoint(0, DeltaY),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(Box->viewport(), &E);
    }

    std::vector<Tklient> Contacts;
    std::vector<TGroupItem> Groups;
    std::vector<TListRow> Rows;
    int Count = 0;
    std::unique_ptr<TsodListBox> Box;
    bool SavedHide = false;
    bool SavedAvatars = false;
};

TEST_F(ContactListBoxTest, DrawsGroupsContactsIconsAndSelection) {
    ASSERT_EQ(Lines(), (std::vector<std::string>{"adam", "bara", "cyril", "G:" + Cp("Práce"),
                                                 "dana", "emil", "G:Rodina"}));
    Box->SetSelected(1, true);
    Box->SetItemIndex(1);
    const QImage Img = Shot();
    ASSERT_FALSE(Img.isNull());
    Img.save(QDir(QDir::tempPath()).filePath(QStringLiteral("vantok_contact_list_box.png")));

    const int W = Img.width();
    // Rows: 3 contacts of 26, group of 16, 2 contacts, group; then white below.
    EXPECT_EQ(Box->ItemRect(3), QRect(0, 78, W, 16));
    EXPECT_EQ(Box->ItemRect(4), QRect(0, 94, W, 26));
    EXPECT_EQ(Box->ItemRect(6), QRect(0, 146, W, 16));

    // Status icons at the left: present green, away yellow, offline red (centre of the icon).
    EXPECT_TRUE(Near(Img.pixelColor(12, 1 + 16), QColor(60, 180, 60), 60));
    EXPECT_TRUE(Near(Img.pixelColor(8, 26 + 1 + 16), QColor(235, 190, 40), 60));
    EXPECT_TRUE(Near(Img.pixelColor(8, 52 + 1 + 16), QColor(200, 60, 50), 60));
    // Row 0 plain white at the right, the selected row 1 in the selection colour.
    EXPECT_EQ(Img.pixelColor(W - 5, 13), QColor(Qt::white));
    EXPECT_EQ(Img.pixelColor(W - 5, 26 + 13), Box->palette().color(QPalette::Highlight));
    // Group header: silver with a top line, the name in the header.
    EXPECT_EQ(Img.pixelColor(W - 5, 78 + 8), QColor(192, 192, 192));
    EXPECT_EQ(Img.pixelColor(W - 5, 78), QColor(Qt::black));
    EXPECT_TRUE(HasInk(Img, QRect(25, 79, 30, 14)));
    // Avatar square of dana at the right edge, her name and the cut status text.
    EXPECT_TRUE(Near(Img.pixelColor(W - 12, 94 + 13), QColor(220, 0, 0)));
    EXPECT_TRUE(HasInk(Img, QRect(29, 95, 40, 12)));
    // Below the last row the list is white.
    EXPECT_EQ(Img.pixelColor(W / 2, 200), QColor(Qt::white));
}

TEST_F(ContactListBoxTest, NameAtTopWithStatusTextCentredWithout) {
    const QImage Img = Shot();
    const QRect NameArea(29, 0, 60, 26);
    const int WithStatus = FirstInkRow(Img, NameArea);                    // adam, row 0
    const int Plain = FirstInkRow(Img, NameArea.translated(0, 52)) - 52;  // cyril, row 2
    ASSERT_GE(WithStatus, 0);
    ASSERT_GE(Plain, 0);
    EXPECT_LT(WithStatus, Plain);
    // The status text sits in the lower part of the row; cyril's row has none there.
    EXPECT_TRUE(HasInk(Img, QRect(33, 17, 40, 8)));
    EXPECT_FALSE(HasInk(Img, QRect(33, 52 + 22, 60, 3)));
}

TEST_F(ContactListBoxTest, AvatarOnlyWhenShown) {
    ofShowAvatars = false;
    Box->RefreshRows();
    const QImage Img = Shot();
    EXPECT_EQ(Img.pixelColor(Img.width() - 12, 94 + 13), QColor(Qt::white));
}

TEST_F(ContactListBoxTest, StatusTextCutFollowsWidth) {
    // The long status text ends in "..." drawn further right in a wider list.
    auto LastInkColumn = [this](int Width) {
        Box->resize(Width, 320);
        QApplication::processEvents();
        const QImage Img = Shot();
        const int Y0 = 94 + 17;
        const int Right = Img.width() - 27;  // left of the avatar square
        for (int X = Right; X > 33; --X) {
            if (HasInk(Img, QRect(X, Y0, 1, 8))) {
                return X;
            }
        }
        return -1;
    };
    const int Narrow = LastInkColumn(200);
    const int Wide = LastInkColumn(320);
    EXPECT_GT(Narrow, 33);
    EXPECT_GT(Wide, Narrow + 40);
}

TEST_F(ContactListBoxTest, HitTestingAndScrolling) {
    struct Case {
        int Y;
        int Row;
    };
    for (const Case& C : {Case{0, 0}, Case{25, 0}, Case{26, 1}, Case{77, 2}, Case{78, 3},
                          Case{93, 3}, Case{94, 4}, Case{161, 6}, Case{162, -1}}) {
        EXPECT_EQ(Box->ItemAtPos(QPoint(10, C.Y)), C.Row) << C.Y;
    }
    Box->resize(260, 60);  // two rows fit
    QApplication::processEvents();
    Box->SetTopIndex(2);
    EXPECT_EQ(Box->TopIndex(), 2);
    EXPECT_EQ(Box->ItemAtPos(QPoint(10, 0)), 2);
    EXPECT_EQ(Box->ItemAtPos(QPoint(10, 26)), 3);
    EXPECT_TRUE(Box->ItemRect(1).isEmpty());
    // The focus moved below the view scrolls it.
    Box->SetItemIndex(5);
    Wheel(-120);
    EXPECT_EQ(Box->ItemIndex(), 6);
    EXPECT_FALSE(Box->ItemRect(6).isEmpty());
}

TEST_F(ContactListBoxTest, ClicksSelectAndRightClickMovesOnlyTheFocus) {
    std::vector<int> Clicked;
    QObject::connect(Box.get(), &TsodListBox::SelectionClicked,
                     [&Clicked](int N) { Clicked.push_back(N); });
    Press(Qt::LeftButton, QPoint(50, 30));  // bara
    EXPECT_EQ(Box->ItemIndex(), 1);
    EXPECT_EQ(Box->SelCount(), 1);
    EXPECT_EQ(Box->GetSelectedContact(), 2);
    Press(Qt::LeftButton, QPoint(50, 100), false, Qt::ControlModifier);  // + dana
    EXPECT_EQ(Box->SelCount(), 2);
    EXPECT_EQ(Box->GetSelectedContact(), -1);  // two rows selected
    EXPECT_EQ(Clicked, (std::vector<int>{1, 2}));

    // Right click on a group with two selected rows: no group flag, selection kept.
    Press(Qt::RightButton, QPoint(50, 80));
    EXPECT_EQ(Box->ItemIndex(), 3);
    EXPECT_EQ(Box->SelCount(), 2);
    EXPECT_FALSE(Box->MenuFlags().OnContact);
    EXPECT_FALSE(Box->MenuFlags().OnGroup);

    Press(Qt::LeftButton, QPoint(50, 2));     // adam alone
    Press(Qt::RightButton, QPoint(50, 150));  // group "Rodina", one row selected
    EXPECT_TRUE(Box->MenuFlags().OnGroup);
    Press(Qt::RightButton, QPoint(50, 40));
    EXPECT_TRUE(Box->MenuFlags().OnContact);
    EXPECT_EQ(Box->GetSelectedContact(), 2);  // the focused row, one row selected

    // Below the last row: focus unchanged, both flags false; the menu is still asked for.
    std::vector<TListMenuFlags> Menus;
    QObject::connect(Box.get(), &TsodListBox::ContextMenuRequested,
                     [&Menus](const QPoint&, TListMenuFlags F) { Menus.push_back(F); });
    Press(Qt::RightButton, QPoint(50, 250));
    QContextMenuEvent Menu(QContextMenuEvent::Mouse, QPoint(50, 250), QPoint(50, 250));
    QApplication::sendEvent(Box->viewport(), &Menu);
    EXPECT_EQ(Box->ItemIndex(), 1);
    ASSERT_EQ(Menus.size(), 1u);
    EXPECT_FALSE(Menus[0].OnContact);
    EXPECT_FALSE(Menus[0].OnGroup);

    // The menu key takes the flags from the focused row.
    QContextMenuEvent Key(QContextMenuEvent::Keyboard, QPoint(0, 0), QPoint(0, 0));
    QApplication::sendEvent(Box->viewport(), &Key);
    ASSERT_EQ(Menus.size(), 2u);
    EXPECT_TRUE(Menus[1].OnContact);
}

TEST_F(ContactListBoxTest, WheelMovesTheFocusedRowByOne) {
    Box->SetItemIndex(2);
    Wheel(120);
    EXPECT_EQ(Box->ItemIndex(), 1);
    EXPECT_TRUE(Box->Selected(1));
    Wheel(-120);
    Wheel(-120);
    EXPECT_EQ(Box->ItemIndex(), 3);
    EXPECT_EQ(Box->SelCount(), 1);
    Box->SetItemIndex(0);
    Wheel(120);  // stays on the first row
    EXPECT_EQ(Box->ItemIndex(), 0);
    Box->SetItemIndex(6);
    Wheel(-120);  // stays on the last row
    EXPECT_EQ(Box->ItemIndex(), 6);
}

TEST_F(ContactListBoxTest, DoubleClickTogglesGroupOrActivatesContact) {
    std::vector<std::pair<int, bool>> Toggled;
    std::vector<int> Activated;
    QObject::connect(Box.get(), &TsodListBox::GroupToggled,
                     [&Toggled](int G, bool E) { Toggled.emplace_back(G, E); });
    QObject::connect(Box.get(), &TsodListBox::ContactActivated,
                     [&Activated](int C) { Activated.push_back(C); });

    Press(Qt::LeftButton, QPoint(50, 80), true);  // "Práce" closes
    ASSERT_EQ(Toggled.size(), 1u);
    EXPECT_EQ(Toggled[0], std::make_pair(0, false));
    EXPECT_FALSE(Groups[0].Expanded);
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{"adam", "bara", "cyril", "G:" + Cp("Práce"), "G:Rodina"}));
    EXPECT_EQ(Box->ItemIndex(), 3);  // the focused row number is kept

    Press(Qt::LeftButton, QPoint(50, 100), true);  // "Rodina" opens
    EXPECT_TRUE(Groups[1].Expanded);
    EXPECT_EQ(RowOf("filip"), 5);

    Press(Qt::LeftButton, QPoint(50, 30), true);  // bara
    EXPECT_EQ(Activated, (std::vector<int>{2}));
    Press(Qt::LeftButton, QPoint(50, 300), true);  // empty space: the focus stays on bara
    EXPECT_EQ(Activated, (std::vector<int>{2, 2}));
    EXPECT_EQ(Toggled.size(), 2u);
}

TEST_F(ContactListBoxTest, HideOfflineKeepsHeaders) {
    Contacts[4].Status = psOffline;
    Contacts[5].Status = psOffline;  // the whole of "Práce" offline
    ofHideOffline = true;
    Box->RebuildContactList();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"adam", "bara", "G:" + Cp("Práce"), "G:Rodina"}));
    ofHideOffline = false;
    Box->RebuildContactList();
    EXPECT_EQ(RowOf("cyril"), 2);
    EXPECT_EQ(RowOf("dana"), 4);
}

TEST_F(ContactListBoxTest, RebuildDropsFocusPastTheEnd) {
    Box->SetItemIndex(6);
    Box->SetSelected(6, true);
    Groups[0].Expanded = false;
    Box->RebuildContactList();
    EXPECT_EQ(Box->RowCount(), 5);
    EXPECT_EQ(Box->ItemIndex(), -1);
    EXPECT_EQ(Box->SelCount(), 0);
    EXPECT_EQ(Box->GetSelectedContact(), -1);
}

TEST(ContactListPictures, EveryStatusIconIsDrawn) {
    EnsureTestApp();
    for (int I = 0; I < 19; ++I) {
        const QPixmap P = StatusIconPicture(I);
        ASSERT_FALSE(P.isNull()) << I;
        EXPECT_EQ(P.size(), QSize(24, 24));
    }
    EXPECT_TRUE(StatusIconPicture(19).isNull());
    EXPECT_TRUE(StatusIconPicture(-1).isNull());
    EXPECT_NE(StatusIconPicture(0).toImage(), StatusIconPicture(1).toImage());
    EXPECT_EQ(GroupArrowPicture(true).size(), QSize(14, 14));
    EXPECT_EQ(BadgePicture().size(), QSize(8, 11));
    EXPECT_EQ(InvisiblePicture().size(), QSize(12, 10));
    EXPECT_EQ(BlockedPicture().size(), QSize(11, 13));
}

}  // namespace
