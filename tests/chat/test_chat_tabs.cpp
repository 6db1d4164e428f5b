// The tabbed container's bookkeeping without widgets (page Tags and the windows' TabIndex,
// captions, pictures, the room question) and the chat window's splitter rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat/chat_tabs.h"
#include "chat/chat_window_layout.h"
#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "session/wire/message_codes.h"

namespace {

// Pages showing windows Tags in order, with every other window TabIndex Others.
TChatPool Docked(const std::vector<int>& Tags, int Others = TabNotDocked) {
    // Every window first gets Others, then the listed ones are overwritten with their position:
    // {4, 9} gives window 4 index 0 and window 9 index 1.
    TChatPool Pool;
    for (int n = 1; n <= ChatPoolSize; ++n) {
        Pool.Window(n).TabIndex = Others;
    }
    for (size_t i = 0; i < Tags.size(); ++i) {
        Pool.Window(Tags[i]).TabIndex = static_cast<int>(i);
    }
    return Pool;
}

// The tag list and the TabIndex values describe the same pages from two sides, so a removal has to
// change both. In {3, 7, 9, 12} without page 1, window 9 goes from 2 to 1 and window 12 from 3 to
// 2.
TEST(ChatTabs, RemovingAPageLowersTheLaterPagesOnly) {
    struct TCase {
        const char* Name;
        std::vector<int> Tags;
        int Remove;
        // What the removed window becomes is the caller's choice, not something the removal works
        // out from the options.
        int NewIndex;
        std::vector<int> TagsAfter;
    };
    const TCase cases[] = {
        {"second of four, tabs on", {3, 7, 9, 12}, 1, TabNotDocked, {3, 9, 12}},
        {"second of four, tabs off", {3, 7, 9, 12}, 1, TabOwnWindow, {3, 9, 12}},
        {"first", {5, 6}, 0, TabNotDocked, {6}},
        {"last", {5, 6, 8}, 2, TabNotDocked, {5, 6}},
        {"the only page", {4}, 0, TabNotDocked, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<int> tags = c.Tags;
        // The other windows start as TabOwnWindow, a value above every page index. A removal that
        // simply lowered every larger index would spoil them.
        TChatPool Pool = Docked(tags, TabOwnWindow);
        // Read from the untouched case, because the call below erases the entry from tags.
        const int removed = c.Tags[size_t(c.Remove)];
        EXPECT_EQ(RemoveChatTab(Pool, tags, c.Remove, c.NewIndex), removed);
        EXPECT_EQ(tags, c.TagsAfter);
        EXPECT_EQ(Pool.Window(removed).TabIndex, c.NewIndex);
        for (size_t i = 0; i < tags.size(); ++i) {
            EXPECT_EQ(Pool.Window(tags[i]).TabIndex, int(i)) << "window " << tags[i];
            EXPECT_TRUE(ChatTabShows(Pool, tags, tags[i]));
        }
        EXPECT_FALSE(ChatTabShows(Pool, tags, removed));
        // Windows of their own keep 255.
        EXPECT_EQ(Pool.Window(20).TabIndex, TabOwnWindow);
    }
}

TEST(ChatTabs, OutOfRangeRemovalChangesNothing) {
    std::vector<int> tags{2, 3};
    TChatPool Pool = Docked(tags);
    // With two pages, 2 is the first index past the end and -1 lies below the start. The answer 0
    // cannot be mistaken for a window, as these are numbered from 1.
    for (int k : {-1, 2, 99}) {
        EXPECT_EQ(RemoveChatTab(Pool, tags, k, TabNotDocked), 0);
    }
    EXPECT_EQ(tags, (std::vector<int>{2, 3}));
    EXPECT_EQ(Pool.Window(3).TabIndex, 1);
}

TEST(ChatTabs, ShownOnlyWhereTheIndexAndTheTagAgree) {
    const std::vector<int> tags{4, 9};
    TChatPool Pool = Docked(tags);
    EXPECT_TRUE(ChatTabShows(Pool, tags, 4));
    // A window counts as shown only if its TabIndex is a valid page and the tag of that page names
    // it in return. The cases below break one of these conditions at a time.
    EXPECT_TRUE(ChatTabShows(Pool, tags, 9));
    Pool.Window(1).TabIndex = 1;  // claims page 1, which shows window 9
    EXPECT_FALSE(ChatTabShows(Pool, tags, 1));
    Pool.Window(2).TabIndex = TabOwnWindow;
    EXPECT_FALSE(ChatTabShows(Pool, tags, 2));
    Pool.Window(3).TabIndex = 5;  // past the pages
    EXPECT_FALSE(ChatTabShows(Pool, tags, 3));
    // 0 and 21 lie just outside the window numbers 1 to 20 and must simply give false.
    EXPECT_FALSE(ChatTabShows(Pool, tags, 0));
    EXPECT_FALSE(ChatTabShows(Pool, tags, 21));
}

TEST(ChatTabs, ReorderingRenumbersAndUndockingFreesEveryPage) {
    std::vector<int> tags{4, 9, 2};
    TChatPool Pool = Docked(tags, TabOwnWindow);
    Pool.Window(11).TabIndex = TabNotDocked;
    // Only the list changes here; the pool keeps the old indexes until RenumberChatTabs writes
    // each tag's position into its window.
    tags = {9, 2, 4};  // the first page dragged to the end
    RenumberChatTabs(Pool, tags);
    EXPECT_EQ(Pool.Window(9).TabIndex, 0);
    EXPECT_EQ(Pool.Window(2).TabIndex, 1);
    EXPECT_EQ(Pool.Window(4).TabIndex, 2);
    // Window 11 is not among the tags, so the renumbering must leave it alone.
    EXPECT_EQ(Pool.Window(11).TabIndex, TabNotDocked);

    for (const bool tabsOn : {true, false}) {
        // Each pass works on a copy, because undocking changes the pool and the second pass needs
        // the docked state again.
        TChatPool P = Pool;
        const std::vector<int> back = UndockAllChatTabs(P, tabsOn);
        // The windows come back in order of their numbers, 2, 4, 9, and not in page order, which
        // was 9, 2, 4.
        EXPECT_EQ(back, (std::vector<int>{2, 4, 9}));
        for (int n : {2, 4, 9, 11}) {
            // Window 11 had no page but follows the mode as well: with tabs off it becomes a
            // window of its own.
            EXPECT_EQ(P.Window(n).TabIndex, tabsOn ? TabNotDocked : TabOwnWindow) << n;
        }
        // A window that already stands alone stays so in both modes.
        EXPECT_EQ(P.Window(1).TabIndex, TabOwnWindow);
    }
}

TEST(ChatTabs, PictureFollowsTheKindAndTheSendButton) {
    struct TCase {
        const char* Name;
        uint8_t Proto;
        int ContactId;
        // For the jabber cases ContactId is -1 throughout, so a filled Preactive is what makes
        // them offline. A disabled send button gives the offline picture for both kinds.
        const char* Preactive;
        bool Send;
        // The room case has ContactId 0, which would mean offline for a contact, so it shows that
        // the room test comes first.
        bool Room;
        int Image;
    };
    const TCase cases[] = {
        {"online contact", cpNative, 5, "", true, false, ChatTabImageOnline},
        {"offline contact", cpNative, 0, "bob", true, false, ChatTabImageOffline},
        {"send disabled", cpNative, 5, "", false, false, ChatTabImageOffline},
        {"jabber online", cpJabber, -1, "", true, false, ChatTabImageJabberOnline},
        {"jabber offline", cpJabber, -1, "a@b.c", true, false, ChatTabImageJabberOffline},
        {"jabber, send disabled", cpJabber, -1, "", false, false, ChatTabImageJabberOffline},
        {"room", cpNative, 0, "", true, true, ChatTabImageRoom},
        {"other kind keeps the preset", 7, 3, "", true, false, 13},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TChatWinState W;
        W.Proto = c.Proto;
        W.ContactId = c.ContactId;
        W.Preactive = c.Preactive;
        W.SendEnabled = c.Send;
        W.IsRoom = c.Room;
        // 13 is the preset picture, returned unchanged for a Proto with no pictures of its own,
        // such as 7.
        EXPECT_EQ(ChatTabImage(W, 13), c.Image);
    }
}

TEST(ChatTabs, CaptionsOfTheTabAndTheContainer) {
    TChatPool Pool;
    // Window 3 has no CaptionText and falls back to its login; window 4 has both, and the caption
    // wins.
    Pool.Window(3).ContactLogin = "bob";
    Pool.Window(4).ContactLogin = "carol";
    Pool.Window(4).CaptionText = QString::fromUtf8("Karolína");
    EXPECT_EQ(ChatTabCaption(Pool.Window(3)), QStringLiteral("bob"));
    // The last argument chooses the wording of the title: 1 and 0 have one, while 2 has none and
    // gives a null string.
    EXPECT_EQ(ChatContainerCaption(Pool, 3, 1), QStringLiteral("Vantok chat: bob"));
    EXPECT_EQ(ChatContainerCaption(Pool, 4, 0), QString::fromUtf8("Vantok rozhovor: Karolína"));
    EXPECT_TRUE(ChatContainerCaption(Pool, 4, 2).isNull());
    // A tag that names no window gives the bare title, without the colon and name.
    for (int tag : {0, 21, -3}) {
        EXPECT_EQ(ChatContainerCaption(Pool, tag, 1), QStringLiteral("Vantok chat"));
    }
}

TEST(ChatTabs, RoomQuestionOnlyForARoomWithOthersWhileSignedIn) {
    // The question is built from the current texts, so they have to be set before it is compared.
    ApplyEnglishTexts();
    EXPECT_EQ(LeaveRoomQuestion(QStringLiteral("kavárna,klub")),
              QString::fromUtf8("If you close this window, you will be disconnected from group "
                                "chat \"kavárna,klub\".\rContinue?"));
    TChatWinState W;
    W.IsRoom = true;
    W.RoomMembers = {{"alice", 2}, {"bob", 2}};
    // The one combination that asks. Each check after it changes a single condition and must turn
    // the answer to false.
    EXPECT_TRUE(ClosingAsksToLeaveRoom(W, true, false));
    EXPECT_FALSE(ClosingAsksToLeaveRoom(W, false, false));
    EXPECT_FALSE(ClosingAsksToLeaveRoom(W, true, true));
    // Leaves one member, which means being alone in the room, so nobody would be left behind.
    W.RoomMembers.pop_back();
    EXPECT_FALSE(ClosingAsksToLeaveRoom(W, true, false));
    // The second member is put back, so that IsRoom is the only difference in the last check.
    W.RoomMembers = {{"alice", 2}, {"bob", 2}};
    W.IsRoom = false;
    EXPECT_FALSE(ClosingAsksToLeaveRoom(W, true, false));
}

TEST(ChatSplitter, PanelHeightKeepsTheViewTheBoxAndThePanelLimits) {
    struct TCase {
        const char* Name;
        // The panel grows at most by what the view has above 90: 133 with a view of 120 may gain
        // 30 and ends at 163. It shrinks at most by what the box has above 50: 150 with a box of
        // 70 may lose 20 and ends at 130. The result also stays at 106 or more, and growth stops
        // at the window less 131, so 450 gives 319.
        int Current, Wanted, Window, View, Box;
        int Result;
    };
    const TCase cases[] = {
        {"grows by the distance moved", 133, 173, 450, 250, 60, 173},
        {"shrinks by the distance moved", 173, 143, 450, 210, 100, 143},
        {"growth cut where the view keeps 90", 133, 400, 450, 120, 60, 163},
        {"view already at 90", 133, 150, 450, 90, 60, 133},
        {"shrink cut where the box keeps 50", 150, 100, 450, 200, 70, 130},
        {"box already at 50", 150, 120, 450, 200, 50, 150},
        {"never below 106", 120, 60, 450, 250, 200, 106},
        {"at the top limit growth is ignored", 319, 340, 450, 300, 200, 319},
        {"growth stops at the window less 131", 300, 340, 450, 300, 200, 319},
        {"a low window: a shrink goes to 106 at once", 133, 120, 200, 40, 90, 106},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(SplitterPanelHeight(c.Current, c.Wanted, c.Window, c.View, c.Box), c.Result);
    }
    EXPECT_EQ(PanelAfterResize(200, 120), 200);
    // The view lacks 20 of its 90, so the panel gives up 20 and 200 becomes 180. In the next check
    // 110 less 40 would be 70, and the minimum takes over.
    EXPECT_EQ(PanelAfterResize(200, 70), 180);
    EXPECT_EQ(PanelAfterResize(110, 50), ChatPanelMinHeight);
}

TEST(ChatSplitter, AddContactFrameCarriesTheLogin) {
    const std::vector<uint8_t> f = BuildAddContactFrame(7, "bob");
    // The frame is the code, the number in one byte and the bare login. Comparing the whole vector
    // also rules out a length byte or a closing zero.
    EXPECT_EQ(f, (std::vector<uint8_t>{mcAddContact, 7, 'b', 'o', 'b'}));
}

}  // namespace
