// Game invitations in the chat windows: the notice and its two links, following them, the
// inviter's withdrawal, and an inviter that is no contact.
#include <gtest/gtest.h>

#include "ui/chat/chat_view.h"
#include "ui/chat/chat_window.h"
#include "games/game_hub.h"
#include "games/game_links.h"
#include "tests/chat/chat_windows_fixture.h"
#include "session/contacts/contact_record.h"

namespace {

// Plays game invitations into the chat windows and checks the notice, its two links and the frames
// sent in answer. InviteGame looks up the inviter among the contacts and writes the links into
// that contact's window. FollowGameLink or WithdrawGameInvitation then uses them up. The fixture
// swaps in two contacts and a sink that collects frames in Frames, and restores the old ones
// afterwards.
class GameLinksTest : public TChatWindowsTest {
protected:
    void SetUp() override {
        TChatWindowsTest::SetUp();
        OwnSessionId = 4;
        SavedList = ContactList;
        SavedCount = ContactCount;
        // Contacts are counted from 1: entry 0 stays blank, so two contacts need three entries
        // while ContactCount is 2.
        ContactList.assign(3, Tklient());
        ContactList[1].Login = "petr";
        ContactList[1].Id = 9;
        ContactList[1].Status = psPresent;
        ContactList[2].Login = "jana";
        ContactList[2].Id = 12;
        ContactList[2].Status = psPresent;
        ContactList[2].Alias = QStringLiteral("Jana N.");
        ContactCount = 2;
        SavedSink = GameFrameSink;
        GameFrameSink = [this](const TBytes& f) { Frames.push_back(f); };
    }
    void TearDown() override {
        GameFrameSink = SavedSink;
        ContactList = SavedList;
        ContactCount = SavedCount;
        TChatWindowsTest::TearDown();
    }
    // Finds the window by the partner's session id, so it works only while the window is still
    // bound to that contact.
    TForm2* WindowOf(int id) { return ChatWindow(ChatWinStates.FindBySessionId(id)); }
    QString Text(TForm2* w) { return w->RichView1->toPlainText(); }

    std::vector<TBytes> Frames;
    std::function<void(const TBytes&)> SavedSink;
    std::vector<Tklient> SavedList;
    int SavedCount = 0;
};

const int32_t ReversiId = 0x02A0B0C0;
// Bytes 4 to 7 hold the game id with the low byte first: 0x02A0B0C0 becomes C0 B0 A0 02.
const TBytes ReversiInvite = {0xFE, 9, 4, 20, 0xC0, 0xB0, 0xA0, 0x02, 1};

}  // namespace

TEST_F(GameLinksTest, UnknownInviterGetsTheNoteAndNoWindowIsTaken) {
    InviteGame(77, ReversiId, ReversiInvite, gtReversi);
    ASSERT_EQ(Frames.size(), 1u);
    // The answer is two bytes, the second being the own session id 4.
    EXPECT_EQ(Frames[0], (TBytes{0x67, 4}));
    EXPECT_EQ(ChatWinStates.Count(), 0);
    EXPECT_EQ(ChatWinStates.FindBySessionId(77), 0);
}

TEST_F(GameLinksTest, InvitationShowsTheNoticeAndTwoLinks) {
    InviteGame(12, ReversiId, ReversiInvite, gtReversi);
    TForm2* w = WindowOf(12);
    ASSERT_NE(w, nullptr);
    const QString text = Text(w);
    EXPECT_TRUE(text.contains("# User \"Jana N.\" (jana) is inviting you to play game"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("# Name: Reversi"));
    EXPECT_TRUE(text.contains("Enter   Refuse"));
    ASSERT_EQ(w->Links.Count(), 2);
    const Tlnks& yes = *w->Links.At(0);
    const Tlnks& no = *w->Links.At(1);
    EXPECT_EQ(yes.Command, "gameyes");
    EXPECT_EQ(no.Command, "gameno");
    for (const Tlnks* l : {&yes, &no}) {
        EXPECT_EQ(l->Kind, 2);
        // The peer comes from the id passed to InviteGame: the frame's second byte is 9, yet the
        // link keeps 12.
        EXPECT_EQ(l->PeerId, 12);
        EXPECT_EQ(l->Byte1, ReversiInvite.size());
        EXPECT_EQ(l->Byte2, gtReversi);
        // Narrowed to 32 bits before comparing, so only the id's own bits count.
        EXPECT_EQ(int32_t(uint32_t(l->Value)), ReversiId);
        EXPECT_EQ(l->Payload, ReversiInvite);
        // Both links sit on the same item, the line that reads "Enter   Refuse".
        EXPECT_EQ(l->ItemNo, yes.ItemNo);
    }
    EXPECT_TRUE(Frames.empty());
    EXPECT_TRUE(w->State().Pending);
}

TEST_F(GameLinksTest, RefuseLinkSendsTheRefusalAndRemovesThePair) {
    InviteGame(9, ReversiId, ReversiInvite, gtReversi);
    TForm2* w = WindowOf(9);
    ASSERT_NE(w, nullptr);
    const int items = w->RichView1->ItemCount();
    ASSERT_TRUE(FollowGameLink(*w, 1));
    EXPECT_EQ(w->Links.Count(), 0);
    // Following either link takes the whole pair off the screen, three items in all, while the
    // notice above stays.
    EXPECT_EQ(w->RichView1->ItemCount(), items - 3);
    ASSERT_EQ(Frames.size(), 1u);
    // Own id and peer id change places against the invitation, the type goes from 20 to 23 for a
    // refusal, and the game id is repeated unchanged.
    EXPECT_EQ(Frames[0], (TBytes{0xFE, 4, 9, 23, 0xC0, 0xB0, 0xA0, 0x02}));
    EXPECT_FALSE(FollowGameLink(*w, 0));  // nothing left to follow
}

TEST_F(GameLinksTest, WithdrawalFollowsTheRefuseLinkAndWritesTheLine) {
    const TBytes invite = {0xFE, 9, 4, 30, 1, 2, 3, 0x03, 2};
    InviteGame(9, 0x03030201, invite, gtConnect4);
    TForm2* w = WindowOf(9);
    ASSERT_NE(w, nullptr);
    // The ids differ only in the lowest byte, 02 against 01, which is enough to leave the
    // invitation standing.
    WithdrawGameInvitation(gtConnect4, 9, 0x03030202);  // another id: nothing
    EXPECT_EQ(w->Links.Count(), 2);
    EXPECT_TRUE(Frames.empty());
    WithdrawGameInvitation(gtConnect4, 9, 0x03030201);
    EXPECT_EQ(w->Links.Count(), 0);
    ASSERT_EQ(Frames.size(), 1u);
    // A withdrawal sends the same frame as the refuse link would: type 30 of the invitation
    // becomes 33.
    EXPECT_EQ(Frames[0], (TBytes{0xFE, 4, 9, 33, 1, 2, 3, 0x03}));
    EXPECT_TRUE(Text(w).contains("# User has cancelled 4Connect game invitation."));
}

TEST_F(GameLinksTest, LinksOfAnUnboundWindowSendNothing) {
    InviteGame(9, ReversiId, ReversiInvite, gtReversi);
    TForm2* w = WindowOf(9);
    ASSERT_NE(w, nullptr);
    w->State().ContactId = 0;  // the inviter went offline
    // True means a link was found and used up, not that a frame went out.
    ASSERT_TRUE(FollowGameLink(*w, 0));
    EXPECT_EQ(w->Links.Count(), 0);
    EXPECT_TRUE(Frames.empty());
}

TEST_F(GameLinksTest, AcceptLinkAnswersAndStartsTheGame) {
    const TBytes invite = {0xFE, 9, 4, 30, 5, 6, 7, 0x03, 1};
    InviteGame(9, 0x03070605, invite, gtConnect4);
    TForm2* w = WindowOf(9);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(FollowGameLink(*w, 0));
    ASSERT_EQ(Frames.size(), 1u);
    // Accepting adds 2 to the invitation's type, 30 to 32, where refusing adds 3.
    EXPECT_EQ(Frames[0], (TBytes{0xFE, 4, 9, 32, 5, 6, 7, 0x03}));
    EXPECT_TRUE(Games().Connect4().Running());
    EXPECT_EQ(Games().Connect4().OwnColour(), TConnect4Rules::Red);
    // Ends the running game so that it does not carry over into later tests.
    Games().SessionEnded();
}
