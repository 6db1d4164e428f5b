// The contact list box's rows: groups and their order, contact order, hidden offline contacts,
// removal of empty groups, and the row lookups of the list box. Also the version order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/utils/wire_text.h"
#include "tests/support/contact_frames.h"
#include "ui/controls/contact_rows.h"
#include "ui/main/version.h"

using namespace contact_test;

namespace {

// The key is derived from the name, so both must be set together. Tests vary Order to place a
// group and Expanded to hide its members.
TGroupItem Group(const std::string& Name, int Order = 0, bool Expanded = true) {
    TGroupItem G;
    G.Name = Name;
    G.Order = Order;
    G.Expanded = Expanded;
    G.Key = GroupKeyOf(Name);
    return G;
}

// "G:name" for a group row, the contact's login for a contact row.
std::vector<std::string> Render(const std::vector<TListRow>& Rows, const std::vector<Tklient>& L,
                                const std::vector<TGroupItem>& G) {
    // Row indices refer to the lists as the rebuild left them, and the rebuild reorders the
    // groups. Rows must be rendered with the same L and G after that call, not with copies made
    // before it.
    std::vector<std::string> Out;
    for (const TListRow& R : Rows) {
        Out.push_back(R.Kind == rkGroup ? "G:" + G[R.Index].Name : L[R.Index].Login);
    }
    return Out;
}

using Names = std::vector<std::string>;

// 8-bit text of a name, as the list holds it.
std::string Cp(const char* Utf8) {
    // Expected names go through this too, since the comparison is made byte by byte.
    return ToCp1250(QString::fromUtf8(Utf8));
}

// Status decides first, then the kind, then the name, and away counts as online. Bob follows adam,
// so case is ignored: by plain bytes the capital B would come first.
TEST(ContactRowsOrder, OnlineFirstNativesFirstAccentlessNames) {
    std::vector<Tklient> L{Tklient(),
                           Contact("zdenek", psPresent, 1),
                           Contact("adam", psPresent, 0, ckJabber),
                           Contact("bara", psOffline),
                           Contact(Cp("Čeněk"), psAway, 4),
                           Contact("cenek", psPresent, 5),
                           Contact("alfa", psOffline, 0, ckJabber),
                           Contact("beta", psPresent, 7),
                           Contact("Bob", psAway, 0, ckJabber)};
    L[7].Alias = "Aaron";  // sorts by its alias
    std::vector<TGroupItem> G;
    // 8 is the number of contacts without the placeholder in slot 0. The contact beta comes first
    // through its alias Aaron, but Render prints the login.
    const auto Rows = RebuildListRows(L, 8, G, false);
    EXPECT_EQ(Render(Rows, L, G),
              (Names{"beta", Cp("Čeněk"), "cenek", "zdenek", "adam", "Bob", "bara", "alfa"}));
}

// Family has order 0 and leads; the other two share order 1 and are sorted by name without
// accents. Contacts without a group stand before all headers.
TEST(ContactRowsOrder, GroupsByOrderThenNameMembersFollow) {
    std::vector<Tklient> L{Tklient(),
                           Contact("w2", psPresent, 1, ckNative, 0),
                           Contact("f1", psPresent, 2, ckNative, 1),
                           Contact("a1", psPresent, 3, ckNative, 2),
                           Contact("w1", psPresent, 4, ckNative, 0),
                           Contact("solo", psOffline)};
    std::vector<TGroupItem> G{Group("Work", 1), Group("Family", 0), Group(Cp("Álfa"), 1)};
    // Sorts G in place and rewrites the group index of each member: Work moves from 0 to 2, Family
    // from 1 to 0 and the third group from 2 to 1.
    const auto Rows = RebuildListRows(L, 5, G, false);
    EXPECT_EQ(Render(Rows, L, G),
              (Names{"solo", "G:Family", "f1", "G:" + Cp("Álfa"), "a1", "G:Work", "w1", "w2"}));
    EXPECT_EQ(L[1].GroupIndex, 2);  // the contacts moved with their groups
    EXPECT_EQ(L[2].GroupIndex, 0);
    EXPECT_EQ(L[3].GroupIndex, 1);
}

// One view of the same contact list; only the two switches and the expected rows differ between
// cases.
struct TViewCase {
    const char* Name;
    bool HideOffline;
    bool FamilyExpanded;
    Names Expected;
};

class ContactRowsView : public testing::TestWithParam<TViewCase> {};

TEST_P(ContactRowsView, Builds) {
    const TViewCase& C = GetParam();
    // The first two contacts have no group. Both Family members are offline, so hiding offline
    // contacts and collapsing the group each leave only its header.
    std::vector<Tklient> L{Tklient(),
                           Contact("off", psOffline),
                           Contact("on", psPresent, 2),
                           Contact("mum", psOffline, 0, ckNative, 0),
                           Contact("dad", psOffline, 0, ckNative, 0),
                           Contact("boss", psAway, 5, ckNative, 1)};
    std::vector<TGroupItem> G{Group("Family", 0, C.FamilyExpanded), Group("Work", 1)};
    // The rebuild changes L and G through references and is finished before Render reads them, so
    // the nested call sees the new order.
    EXPECT_EQ(Render(RebuildListRows(L, 5, G, C.HideOffline), L, G), C.Expected);
}

// Hiding offline contacts keeps the Family header, because the group still has members. Only a
// group without any is removed, as the next tests show. The case name becomes part of the test
// name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ContactRowsView,
    testing::Values(
        TViewCase{"All", false, true, {"on", "off", "G:Family", "dad", "mum", "G:Work", "boss"}},
        TViewCase{"HideOfflineKeepsHeaders", true, true, {"on", "G:Family", "G:Work", "boss"}},
        TViewCase{
            "CollapsedGroupHeaderOnly", false, false, {"on", "off", "G:Family", "G:Work", "boss"}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(ContactRowsGroups, EmptyGroupIsRemovedAndOthersKeepTheirMembers) {
    std::vector<Tklient> L{Tklient(), Contact("only", psPresent, 1, ckNative, 0),
                           Contact("b1", psPresent, 2, ckNative, 1),
                           Contact("c1", psPresent, 3, ckNative, 2)};
    std::vector<TGroupItem> G{Group("A", 0), Group("B", 1), Group("C", 2)};
    L[1].GroupIndex = 2;  // the only member of the first group moves to the third
    // Group A is now empty and is dropped, so the later indices move down by one: b1 goes from 1
    // to 0, c1 and the moved contact from 2 to 1.
    const auto Rows = RebuildListRows(L, 3, G, false);
    // Asserted because Render indexes G; a wrong size would make the output below meaningless.
    ASSERT_EQ(G.size(), 2u);
    EXPECT_EQ(Render(Rows, L, G), (Names{"G:B", "b1", "G:C", "c1", "only"}));
    EXPECT_EQ(L[2].GroupIndex, 0);
    EXPECT_EQ(L[1].GroupIndex, 1);

    // Every group empty: none is left and all contacts stand ungrouped.
    std::vector<Tklient> L2{Tklient(), Contact("x", psPresent, 1)};
    // Three empty groups in a row also check that removing one does not skip the next.
    std::vector<TGroupItem> G2{Group("A"), Group("B"), Group("C")};
    EXPECT_EQ(Render(RebuildListRows(L2, 1, G2, false), L2, G2), (Names{"x"}));
    EXPECT_TRUE(G2.empty());
}

TEST(ContactRowsGroups, SwapGroupMembers) {
    std::vector<Tklient> L{Tklient(), Contact("a", 2, 1, ckNative, 0),
                           Contact("b", 2, 2, ckNative, 1), Contact("c", 2, 3, ckNative, 2),
                           Contact("d", 2, 4)};
    // Exchanges group numbers 0 and 1 in the first 4 contacts. Other groups and the ungrouped -1
    // stay as they are. No group list is passed, so this covers the contacts' side of a swap only.
    SwapGroupMembers(L, 4, 0, 1);
    EXPECT_EQ(L[1].GroupIndex, 1);
    EXPECT_EQ(L[2].GroupIndex, 0);
    EXPECT_EQ(L[3].GroupIndex, 2);
    EXPECT_EQ(L[4].GroupIndex, -1);
}

// ---- Row lookups --------------------------------------------------------------------------

const std::vector<TListRow> Rows{{rkContact, 3}, {rkGroup, 0}, {rkContact, 1}, {rkContact, 2}};

// The result is a contact index, not a row: row 0 holds contact 3. The focused row counts even
// with nothing selected, but two selected rows give -1.
TEST(ContactRowsLookup, SelectedContact) {
    struct TCase {
        int Focused, Selected, Expected;
    };
    for (const TCase& C : std::vector<TCase>{{0, 1, 3},
                                             {0, 0, 3},
                                             {2, 1, 1},
                                             {1, 1, -1},   // a group row
                                             {0, 2, -1},   // several rows selected
                                             {-1, 0, -1},  // no focused row
                                             {4, 1, -1}}) {
        EXPECT_EQ(SelectedContactOfRows(Rows, C.Focused, C.Selected), C.Expected)
            << C.Focused << "/" << C.Selected;
    }
}

// The rows start at 0, 26, 42 and 68 and end at 94. Y is measured from the first visible row Top:
// with Top 2 the two remaining rows are 52 high, so 51 hits row 3 and 52 hits nothing.
TEST(ContactRowsLookup, RowUnderPointerAndHeights) {
    struct TCase {
        int Top, Y, Row;
    };
    // Heights 26, 16, 26, 26.
    for (const TCase& C : std::vector<TCase>{{0, 0, 0},
                                             {0, 25, 0},
                                             {0, 26, 1},
                                             {0, 41, 1},
                                             {0, 42, 2},
                                             {0, 93, 3},
                                             {0, 94, -1},
                                             {1, 0, 1},
                                             {2, 51, 3},
                                             {2, 52, -1}}) {
        EXPECT_EQ(ListRowAtY(Rows, C.Top, C.Y), C.Row) << C.Top << "/" << C.Y;
    }
    // 99 is no row height, so it shows whether the call wrote anything. Row 4 is past the end and
    // must leave it unchanged.
    int H = 99;
    MeasureListRow(Rows, 1, H);
    EXPECT_EQ(H, 16);
    MeasureListRow(Rows, 0, H);
    EXPECT_EQ(H, 26);
    H = 99;
    MeasureListRow(Rows, 4, H);
    EXPECT_EQ(H, 99);

    // A contact row counts with three rows selected, a group row no longer with two. A point below
    // the last row gives row -1 and neither flag.
    EXPECT_TRUE(ListMenuFlags(Rows, 0, 3).OnContact);
    EXPECT_TRUE(ListMenuFlags(Rows, 1, 1).OnGroup);
    EXPECT_FALSE(ListMenuFlags(Rows, 1, 2).OnGroup);
    const TListMenuFlags Below = ListMenuFlags(Rows, ListRowAtY(Rows, 0, 500), 1);
    EXPECT_FALSE(Below.OnContact || Below.OnGroup);
}

// Native contacts are judged by status and id, so a present one without an id gets the same icon
// as an offline one. For Jabber contacts the flags choose the icon too. A flag value or kind
// without an icon gives -1.
TEST(ContactRowsDrawing, StatusIcons) {
    struct TCase {
        Tklient C;
        uint8_t Flags;
        int Icon;
    };
    for (const TCase& T : std::vector<TCase>{{Contact("a", 2, 0), 0, 1},  // present without id
                                             {Contact("a", 2, 4), 0, 0},
                                             {Contact("a", 3, 4), 0, 2},
                                             {Contact("a", 0), 0, 1},
                                             {Contact("j", 2, 0, ckJabber), 0x00, 3},
                                             {Contact("j", 7, 0, ckJabber), 0x10, 6},
                                             {Contact("j", 3, 0, ckJabber), 0x20, 11},
                                             {Contact("j", 0, 0, ckJabber), 0x48, 16},
                                             {Contact("j", 3, 0, ckJabber), 0x50, 17},
                                             {Contact("j", 2, 0, ckJabber), 0x60, -1},
                                             {Contact("x", 2, 1, 7), 0, -1}}) {
        // A copy, because the table entry is const and the flags are kept in a column of their
        // own.
        Tklient C = T.C;
        C.Flags = T.Flags;
        EXPECT_EQ(ContactStatusIcon(C), T.Icon) << int(C.Status) << "/" << int(T.Flags);
    }
}

TEST(ContactRowsDrawing, StatusTextCut) {
    // A fixed 6 pixels per character makes the results independent of fonts. 27 letters need 33 +
    // 162 = 195 and fit in 197; 28 need 201 and are cut. The cut adds a letter while the width so
    // far is below 152: 25 letters are 150, so a 26th is added.
    const auto Width = [](const QString& S) { return static_cast<int>(S.size()) * 6; };
    // Row 0..200 x 0..26: 33 + 6 n fits up to Limit 197 (no avatar) or 177 (avatar).
    EXPECT_EQ(FitStatusText(QString(27, 'a'), 0, 200, 0, 26, false, Width), QString(27, 'a'));
    // Cut: characters while the width so far is below 200 - 24 - 24 = 152 (26 characters).
    EXPECT_EQ(FitStatusText(QString(28, 'a'), 0, 200, 0, 26, false, Width),
              QString(26, 'a') + "...");
    // With an avatar the limit is 200 - 24 - 2 = 174 and the cut at 200 - 48 - 24 = 128.
    EXPECT_EQ(FitStatusText(QString(24, 'a'), 0, 200, 0, 26, true, Width),
              QString(22, 'a') + "...");
    // 33 + 138 = 171 still fits beside an avatar, so the text comes back whole. In the 100 wide
    // row below the cut is at 100 - 48 = 52: 8 letters are 48, so a ninth is added.
    EXPECT_EQ(FitStatusText(QString(23, 'a'), 0, 200, 0, 26, true, Width), QString(23, 'a'));
    // A narrower row cuts earlier.
    EXPECT_EQ(FitStatusText(QString(28, 'a'), 0, 100, 0, 26, false, Width),
              QString(9, 'a') + "...");
}

// ---- Versions -----------------------------------------------------------------------------

TEST(VersionOrder, ComparesPartByPart) {
    // Parts is how many leading parts are compared. Later ones are ignored, so versions that
    // differ only there count as equal.
    struct TCase {
        TVersion A, B;
        int Parts, Expected;
    };
    // The first differing part decides, however large the later ones are: {1, 2, 300, 0} is older
    // than {1, 3, 0, 0}.
    for (const TCase& C : std::vector<TCase>{
             {{1, 256, 0, 0}, {2, 0, 0, 0}, 4, -1},  // the overlapping packing calls this newer
             {{2, 0, 0, 0}, {1, 256, 0, 0}, 4, 1},
             {{1, 2, 3, 4}, {1, 2, 3, 4}, 4, 0},
             {{1, 2, 3, 4}, {1, 2, 3, 5}, 4, -1},
             {{1, 2, 300, 0}, {1, 3, 0, 0}, 4, -1},
             {{1, 2, 0, 70000 % 65536}, {1, 2, 1, 0}, 4, -1},
             {{255, 255, 255, 255}, {3, 0, 0, 0}, 4, 1},
             {{1, 2, 3, 9}, {1, 2, 3, 0}, 3, 0},  // build not compared
             {{1, 2, 9, 9}, {1, 2, 0, 0}, 2, 0},
             {{1, 3, 0, 0}, {1, 2, 9, 9}, 2, 1}}) {
        EXPECT_EQ(CompareVersions(C.A, C.B, C.Parts), C.Expected);
    }
    // Requires the comparison to stay usable in constant expressions; losing that stops the build
    // instead of failing a test.
    static_assert(CompareVersions({1, 256, 0, 0}, {2, 0, 0, 0}) < 0);
}

}  // namespace
