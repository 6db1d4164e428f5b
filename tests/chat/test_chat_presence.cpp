// The chat windows on a contact's presence change: lines, captions and the binding to the
// contact's session id.
#include <gtest/gtest.h>

#include "chat/chat_pool.h"
#include "chat/chat_presence.h"
#include "chat/chat_view_styles.h"
#include "lang/ui_texts.h"
#include "platform/clock.h"
#include "session/contacts/contact_record.h"
#include "settings/settings_globals.h"

namespace {

class ChatPresence : public ::testing::Test {
protected:
    void SetUp() override {
        LanguageIndex = 1;
        AssignUiTexts(1);
        List.resize(3);
        List[1].Login = "bobby";
        List[1].Id = 7;
        List[1].Status = psPresent;
        List[2].Login = "carol";
        List[2].Id = 9;
        List[2].Status = psPresent;
    }
    // A window opened on contact i, as the user opens one.
    TChatWinState& Open(int i) {
        const TChatPick pick = Pool.PickForOpen(false, List[size_t(i)].Id, List[size_t(i)].Login);
        TChatWinState& w = Pool.Window(pick.Number);
        BindForOpen(w, List[size_t(i)]);
        return w;
    }
    // Contact i changes to status / id / text, then the windows hear of it.
    std::vector<TChatPresenceLine> Change(int i, uint8_t status, int id, const QString& text = {}) {
        Tklient& c = List[size_t(i)];
        const uint8_t old = c.Status;
        c.Status = status;
        c.Id = status == psOffline ? 0 : id;
        c.StatusText = text;
        return ChatPresenceChanged(Pool, List, 2, i, old);
    }

    std::vector<Tklient> List;
    TChatPool Pool;
};

TEST_F(ChatPresence, PartnerLeavesAndComesBackWithAnotherId) {
    TChatWinState& w = Open(1);
    Open(2);

    auto lines = Change(1, psOffline, 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Window, w.Number);
    EXPECT_EQ(lines[0].Text, "User went to offline.");
    EXPECT_EQ(w.ContactId, 0);
    EXPECT_FALSE(w.PartnerOnline);
    EXPECT_EQ(w.Preactive, "bobby");
    EXPECT_EQ(w.Caption, "bobby (offline)");
    EXPECT_EQ(Pool.Window(2).ContactId, 9);  // carol's window is not touched
    EXPECT_TRUE(Pool.Window(2).PartnerOnline);

    lines = Change(1, psPresent, 12, "back");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Text, "User is online now.");
    EXPECT_EQ(w.ContactId, 12);
    EXPECT_TRUE(w.PartnerOnline);
    EXPECT_TRUE(w.Preactive.empty());
    EXPECT_EQ(w.Caption, "bobby - back");
    EXPECT_EQ(w.CaptionText, "bobby");
}

TEST_F(ChatPresence, AwayAndPresentLinesOnlyInThePartnersWindow) {
    TChatWinState& w = Open(1);
    List[1].Alias = "Bob";
    struct {
        uint8_t Status;
        QString Text;
        QString Line;
        QString Caption;
    } cases[] = {
        {psAway, "lunch", "User is away.: \"lunch\"", "Bob - lunch"},
        {psAway, "still lunch", "", "Bob - still lunch"},  // no status change, no line
        {psPresent, "", "User is online now.", "Bob"},
    };
    for (const auto& c : cases) {
        const auto lines = Change(1, c.Status, 7, c.Text);
        if (c.Line.isEmpty()) {
            EXPECT_TRUE(lines.empty()) << c.Text.toStdString();
        } else {
            ASSERT_EQ(lines.size(), 1u) << c.Text.toStdString();
            EXPECT_EQ(lines[0].Text, c.Line);
        }
        EXPECT_EQ(w.Caption, c.Caption);
        EXPECT_EQ(w.ContactId, 7);
    }
}

TEST_F(ChatPresence, OnlyTheFirstKeptWindowIsBoundAgain) {
    TChatWinState& a = Open(1);
    TChatWinState& b = Open(2);
    ASSERT_NE(a.Number, b.Number);
    Change(1, psOffline, 0);
    // The second window is kept for the same login too.
    b.PartnerOnline = false;
    b.ContactId = 0;
    b.ContactLogin = "bobby";
    b.Preactive = "BOBBY";
    Change(1, psPresent, 5);
    EXPECT_TRUE(a.PartnerOnline);
    EXPECT_FALSE(b.PartnerOnline);
    EXPECT_EQ(a.ContactId, 5);
    EXPECT_EQ(b.ContactId, 5);  // every window on the login takes the id
}

TEST_F(ChatPresence, UnknownContactChangesNothing) {
    TChatWinState& w = Open(1);
    const TChatWinState before = w;
    for (int index : {-1, 0, 3, 100})
        EXPECT_TRUE(ChatPresenceChanged(Pool, List, 2, index, psPresent).empty());
    EXPECT_EQ(w.ContactId, before.ContactId);
    EXPECT_EQ(w.Caption, before.Caption);
}

TEST_F(ChatPresence, FullListUnbindsAndBindsAgainByLogin) {
    // The lines follow the language (English here).
    const QString gone = QStringLiteral("User went to offline.");
    const QString back = QStringLiteral("User is online now.");
    TChatWinState& w = Open(1);

    // The partner is in the new list under another id: gone, then bound again.
    List[1].Id = 12;
    List[1].StatusText = "busy";
    auto lines = ChatContactListArrived(Pool, List, 2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].Text, gone);
    EXPECT_EQ(lines[1].Text, back);
    EXPECT_EQ(w.ContactId, 12);
    EXPECT_TRUE(w.PartnerOnline);
    EXPECT_EQ(w.Caption, "bobby - busy");
    EXPECT_EQ(w.CaptionText, "bobby");

    // The same list again changes nothing.
    EXPECT_TRUE(ChatContactListArrived(Pool, List, 2).empty());

    // Offline in the next list: gone, and kept for the login.
    List[1].Id = 0;
    List[1].Status = psOffline;
    lines = ChatContactListArrived(Pool, List, 2);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Text, gone);
    EXPECT_EQ(w.Caption, "bobby (offline)");
    EXPECT_EQ(w.Preactive, "bobby");
    EXPECT_EQ(w.ContactId, 0);

    // A list that holds nobody, or more entries than there are, binds nothing.
    EXPECT_TRUE(ChatContactListArrived(Pool, List, 0).empty());
    EXPECT_TRUE(ChatContactListArrived(Pool, List, 50).empty());
    EXPECT_FALSE(w.PartnerOnline);
}

}  // namespace

// A room window hears of its members from the room's notices only: a contact signing out
// writes no nameless line there and leaves the room's binding alone.
TEST_F(ChatPresence, RoomWindowsAreLeftToTheRoomsNotices) {
    Open(2);
    const TChatPick pick = Pool.PickForOpen(false, 0, "Room one");
    TChatWinState& room = Pool.Window(pick.Number);
    room.IsRoom = true;
    room.PartnerOnline = true;
    room.ContactLogin = "Room one";
    room.Caption = QStringLiteral("Room one");
    auto lines = Change(1, psOffline, 0);
    EXPECT_TRUE(lines.empty());
    lines = ChatContactListArrived(Pool, List, 2);
    for (const TChatPresenceLine& l : lines)
        EXPECT_NE(l.Window, room.Number);
    EXPECT_TRUE(room.PartnerOnline);
    EXPECT_TRUE(room.Preactive.empty());
    EXPECT_EQ(room.Caption, "Room one");
}

namespace {

class TRecordedPresence : public TChatPresenceView {
public:
    void AddNoteLine(int Window, const QString& Text) override { Lines.push_back({Window, Text}); }
    void RefreshCaptions() override { ++Refreshes; }

    std::vector<TChatPresenceLine> Lines;
    int Refreshes = 0;
};

// The program's pool and list: each line reaches its window's view after the time of day, and
// the captions are renewed once a change was applied, with or without a line.
TEST_F(ChatPresence, ProgramPoolShowsTimedLinesThroughTheView) {
    const QDateTime now(QDate(2024, 3, 5), QTime(10, 11, 12));
    SetWallClock([now] { return now; });
    const std::vector<Tklient> keptList = ContactList;
    const int keptCount = ContactCount;
    ContactList = List;
    ContactCount = 2;
    ChatWinStates = TChatPool();
    const TChatPick pick = ChatWinStates.PickForOpen(false, List[1].Id, List[1].Login);
    BindForOpen(ChatWinStates.Window(pick.Number), List[1]);

    TRecordedPresence view;
    ContactList[1].Status = psOffline;
    ContactList[1].Id = 0;
    ShowChatPresence(view, 1, psPresent);
    ASSERT_EQ(view.Lines.size(), 1u);
    EXPECT_EQ(view.Lines[0].Window, pick.Number);
    EXPECT_EQ(view.Lines[0].Text,
              ChatTimeText(now.time()) + QStringLiteral(" ") + sChatUserOffline);
    EXPECT_EQ(view.Refreshes, 1);

    ShowChatContactList(view);  // bobby still gone: nothing to write
    EXPECT_EQ(view.Lines.size(), 1u);
    EXPECT_EQ(view.Refreshes, 2);

    ChatWinStates = TChatPool();
    ContactList = keptList;
    ContactCount = keptCount;
    SetWallClock(nullptr);
}

}  // namespace
