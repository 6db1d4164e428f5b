// The rename and group changes: the local list and groups change at once and the frames
// carry the alias or group name the server keeps.
#include <gtest/gtest.h>

#include "session/contacts/rename_group.h"
#include "session/wire/message_codes.h"

namespace {

// A group of -1 means the contact is in no group; other values index the group vector from 0.
Tklient Native(const char* login, int group = -1) {
    Tklient c;
    c.Login = login;
    c.GroupIndex = group;
    return c;
}

// Login stays empty because a Jabber contact is identified by its Jid. That leaves Login free for
// the display name, which is where a rename puts it.
Tklient Jabber(const char* jid, int group = -1) {
    Tklient c;
    c.Kind = ckJabber;
    c.Jid = jid;
    c.GroupIndex = group;
    return c;
}

// The key is derived from the name, so the two must change together; the rename test checks both.
TGroupItem Group(const char* name) {
    TGroupItem g;
    g.Name = name;
    g.Key = GroupKeyOf(name);
    return g;
}

TEST(RenameGroup, ContactRename) {
    // The rows share this list and run in order. "Bobby" is set first, so the later rows show the
    // alias being replaced by the login and then cleared.
    std::vector<Tklient> list{Tklient(), Native("bob"), Jabber("x@j.org")};
    const struct {
        const char* What;
        uint8_t Kind;
        std::string Id;
        QString Name;
        TAccountFrame Frame;
        QString Alias;
        std::string JabberName;
    } cases[] = {
        {"alias", ckNative, "bob", "Bobby", BuildContactAlias(3, 0, "bob", "Bobby"), "Bobby", ""},
        {"own login: empty alias sent, login kept locally", ckNative, "bob", "bob",
         BuildContactAlias(3, 0, "bob", ""), "bob", ""},
        {"original name", ckNative, "bob", "", BuildContactAlias(3, 0, "bob", ""), "", ""},
        {"Jabber contact's own name", ckJabber, "x@j.org", "Xena",
         BuildContactAlias(3, 0xFD, "x@j.org", "Xena"), "", "Xena"},
    };
    for (const auto& c : cases) {
        // The 2 is the number of contacts without the placeholder, and the 3 is the user's own id,
        // which returns as the second byte of the frame. The byte after it is 0 for native
        // contacts and 0xFD for Jabber ones.
        EXPECT_EQ(RenameContact(list, 2, 3, c.Kind, c.Id, c.Name), c.Frame) << c.What;
        EXPECT_EQ(list[1].Alias, c.Kind == ckNative ? c.Alias : list[1].Alias) << c.What;
        if (c.Kind == ckJabber) {
            EXPECT_EQ(list[2].Login, c.JabberName) << c.What;
        }
    }
    // The rename must leave the Jid alone, as later frames identify the contact by it.
    EXPECT_EQ(list[2].Jid, "x@j.org");
}

TEST(RenameGroup, GroupRenameTellsEveryMember) {
    std::vector<TGroupItem> groups{Group("Work"), Group("Family")};
    std::vector<Tklient> list{Tklient(), Native("bob", 0), Native("ann", 1), Jabber("x@j.org", 0),
                              Native("cyr", 0)};
    bool exists = false;
    // "FAMILY" clashes with the other group "Family" because names are compared without case. The
    // call then sends nothing, changes nothing and reports the clash through exists.
    EXPECT_TRUE(RenameGroup(groups, list, 4, 3, "Work", "FAMILY", exists).empty());
    EXPECT_TRUE(exists);
    EXPECT_EQ(groups[0].Name, "Work");

    const auto frames = RenameGroup(groups, list, 4, 3, "Work", "Office", exists);
    // The flag is still true from the refused call, so this shows that a successful rename resets
    // it.
    EXPECT_FALSE(exists);
    // One frame per member, in list order: slots 1, 3 and 4 are in group 0, and ann in group 1 is
    // skipped.
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], BuildContactGroup(3, 0, "bob", "Office"));
    EXPECT_EQ(frames[1], BuildContactGroup(3, 0xFD, "x@j.org", "Office"));
    EXPECT_EQ(frames[2], BuildContactGroup(3, 0, "cyr", "Office"));
    EXPECT_EQ(groups[0].Name, "Office");
    EXPECT_EQ(groups[0].Key, GroupKeyOf("Office"));
    // "---" is a name like any other.
    EXPECT_EQ(RenameGroup(groups, list, 4, 3, "Family", "---", exists).size(), 1u);
}

TEST(RenameGroup, AssignAndRemove) {
    std::vector<TGroupItem> groups{Group("Work")};
    std::vector<Tklient> list{Tklient(), Native("bob"), Native("ann")};
    // The frame carries the name as it was typed, "work", while the contact joins the existing
    // "Work".
    EXPECT_EQ(AssignGroup(groups, list, 2, 3, ckNative, "bob", "work"),
              BuildContactGroup(3, 0, "bob", "work"));
    EXPECT_EQ(groups.size(), 1u);  // the existing group, case ignored
    EXPECT_EQ(list[1].GroupIndex, 0);

    // An unknown name appends a group at the end, so ann gets index 1 and bob's index 0 stays
    // valid.
    AssignGroup(groups, list, 2, 3, ckNative, "ann", "Friends");
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[1].Name, "Friends");
    EXPECT_TRUE(groups[1].Expanded);
    EXPECT_EQ(list[2].GroupIndex, 1);

    // An empty name takes the contact out of its group. The frame still has the closing 0xFF of
    // the empty name, hence two in a row after the login.
    EXPECT_EQ(AssignGroup(groups, list, 2, 3, ckNative, "ann", ""),
              (TAccountFrame{mcContactGroup, 3, 0, 'a', 'n', 'n', 0xFF, 0xFF}));
    EXPECT_EQ(list[2].GroupIndex, -1);
    // An identifier of no contact changes nothing locally.
    AssignGroup(groups, list, 2, 3, ckJabber, "bob", "Work");
    EXPECT_EQ(list[1].GroupIndex, 0);
}

// The window's order reaches the groups, also where one pass of pairwise swaps would not (a
// rotation of four), and every contact stays in its group.
TEST(RenameGroup, GroupOrderFromTheWindow) {
    // Names known to the window alone are skipped, and groups it does not name follow in their
    // earlier order: "D", "B" gives D, B, A, C.
    const struct {
        const char* what;
        QStringList order;
        std::vector<std::string> names;
    } cases[] = {
        {"unchanged", {"A", "B", "C", "D"}, {"A", "B", "C", "D"}},
        {"one moved up", {"B", "A", "C", "D"}, {"B", "A", "C", "D"}},
        {"rotation", {"D", "C", "A", "B"}, {"D", "C", "A", "B"}},
        {"a new name in the window only", {"C", "New", "A", "B", "D"}, {"C", "A", "B", "D"}},
        {"a group the window does not name stays after", {"D", "B"}, {"D", "B", "A", "C"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TGroupItem> groups{Group("A"), Group("B"), Group("C"), Group("D")};
        // Each of the first four contacts starts in the group of its own letter. Reordering moves
        // the groups, so the indexes must follow: in the rotation A goes from 0 to 2, and so must
        // contact "a".
        std::vector<Tklient> list{Tklient(), Native("a", 0), Native("b", 1), Native("c", 2),
                                  Native("d", 3), Native("none")};
        ApplyGroupOrder(groups, list, 5, c.order);
        // Fatal, because the loop below indexes names by the size of groups.
        ASSERT_EQ(groups.size(), c.names.size());
        for (size_t i = 0; i < groups.size(); ++i) {
            EXPECT_EQ(groups[i].Name, c.names[i]);
            EXPECT_EQ(groups[i].Order, int(i));
        }
        for (int i = 1; i <= 4; ++i) {
            const int g = list[size_t(i)].GroupIndex;
            // Checked before the index is cast to size_t, where -1 would turn into a huge
            // subscript.
            ASSERT_GE(g, 0);
            // Each contact's login is its group's name in lower case.
            EXPECT_EQ(QString::fromStdString(groups[size_t(g)].Name).toLower().toStdString(),
                      list[size_t(i)].Login);
        }
        // A contact without a group has no index to translate, so -1 must pass through unchanged.
        EXPECT_EQ(list[5].GroupIndex, -1);
    }
}

}  // namespace
