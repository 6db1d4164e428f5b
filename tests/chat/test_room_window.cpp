// The room mode of the chat windows: the member panel, the member styles, the founder's
// entries, the leave when the window closes, and the member-colour window's rows.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "ui/chat/chat_view.h"
#include "ui/chat/chat_window.h"
#include "chat/room_state.h"
#include "ui/chat/room_window.h"
#include "ui/chat/chat_tab_container.h"
#include "lang/languages.h"
#include "session/wire/message_codes.h"
#include "tests/chat/chat_windows_fixture.h"
#include "ui/dialogs/dlg_yes_no.h"
#include "ui/dialogs/member_colors_window.h"
#include "ui/dialogs/options_window.h"

namespace {

// These tests work on the window itself instead of the tab container. Enter fills the room state,
// the styles and the panel but does not show the window, so a test that needs it visible calls
// show. Sent frames are captured in Frames, and TearDown removes that hook because it captures the
// fixture.
class RoomWindow : public TChatWindowsTest {
protected:
    void SetUp() override {
        TChatWindowsTest::SetUp();
        ApplyEnglishTexts();
        OwnSessionId = 5;
        OwnLogin = QStringLiteral("alice");
        // Three colours give three member styles after the ten fixed ones, which is where the 13
        // styles and index 11 in the first test come from.
        MemberColors = {0x0000FF, 0x00FF00, 0xFF0000};
        ChatFrameSink = [this](const void* buf, int len) {
            const auto* b = static_cast<const uint8_t*>(buf);
            Frames.emplace_back(b, b + len);
        };
        SavedLeave = ChatRoomLeave;
        UseRoomLeave();
    }
    void TearDown() override {
        ChatRoomLeave = SavedLeave;
        ChatFrameSink = nullptr;
        OwnLogin.clear();
        TChatWindowsTest::TearDown();
    }
    // Enters a room as the handler does and returns its window.
    TForm2& Enter(std::vector<roomframes::TMember> members, const std::string& founder) {
        rooms::TNotice n;
        n.Code = mcRoom;
        n.Sub = drJoined;
        n.Id = {1, 1, 2, 2, 3, 3, 4, 4};
        n.Permanent = true;
        n.Name = "Pokec";
        n.Founder = founder;
        n.Members = std::move(members);
        const rooms::TEntered e = rooms::RoomEntered(ChatWinStates, n);
        TForm2* w = ChatWindow(e.Number);
        // An ASSERT macro returns without a value, so it cannot stand in a function that returns a
        // reference.
        EXPECT_NE(w, nullptr);
        ApplyMemberStyles(*w->RichView1);
        RoomPanelOf(*w)->UpdateRoomPanel();
        return *w;
    }
    std::vector<std::vector<uint8_t>> Frames;
    std::function<void(int)> SavedLeave;
};

}  // namespace

TEST_F(RoomWindow, PanelFollowsMembersAndFounder) {
    TForm2& w = Enter({{"bobby", 2}, {"alice", 2}}, "bobby");
    EXPECT_EQ(w.RichView1->StyleCount(), 13);
    // Member styles start at index 10, so 11 is the second colour, 0x00FF00.
    EXPECT_EQ(w.RichView1->Style(11).Color, QColor(0, 255, 0));
    TRoomPanel* p = RoomPanelOf(w);
    EXPECT_EQ(p->MembList->count(), 2);
    EXPECT_EQ(p->sLabel3->text(), QStringLiteral("bobby"));
    EXPECT_TRUE(w.sBitBtn1->isEnabled());
    EXPECT_FALSE(p->ChangePassword->isEnabled());  // not the founder
    EXPECT_TRUE(p->SteadyMember->isEnabled());     // a permanent room

    // The notice repeats the room id used by Enter, and the last argument is the own login. The
    // panel is read after UpdateRoomPanel, which brings the list in line with the changed members.
    rooms::RoomMemberLeft(
        ChatWinStates,
        [] {
            rooms::TNotice n;
            n.Sub = drMemberLeft;
            n.Id = {1, 1, 2, 2, 3, 3, 4, 4};
            n.Login = "bobby";
            return n;
        }(),
        "alice");
    p->UpdateRoomPanel();
    EXPECT_EQ(p->MembList->count(), 1);
    EXPECT_FALSE(w.sBitBtn1->isEnabled());  // only the own member
}

TEST_F(RoomWindow, FounderEntriesSendTheirFrames) {
    // The founder is written in capitals while OwnLogin is "alice": the entries must still be
    // enabled, so the comparison ignores case.
    TForm2& w = Enter({{"alice", 2}, {"bobby", 2}}, "ALICE");
    TRoomPanel* p = RoomPanelOf(w);
    ASSERT_TRUE(p->ChangePassword->isEnabled());
    // The actions are triggered without opening the menu, so the member they apply to is set by
    // hand.
    p->MenuLogin = "bobby";
    // Each question is answered yes.
    const auto yes = [] {
        // Has to be armed before the action is triggered, because the modal question blocks the
        // trigger until it is answered.
        WhenModal([](QWidget* q) {
            if (auto* ask = qobject_cast<TDlgYesNo*>(q)) {
                ask->sBitBtn1->click();
            }
        });
    };
    TDlgYesNo* const before = DlgYesNo;
    TDlgYesNo ask;
    DlgYesNo = &ask;
    yes();
    p->Kick->trigger();
    yes();
    p->Appoint->trigger();
    // The global pointer is put back before the first ASSERT below, since a failed ASSERT leaves
    // the test and the local dialog is destroyed with it.
    DlgYesNo = before;
    ASSERT_EQ(Frames.size(), 2u);
    const auto kick = roomframes::ParseRequest(Frames[0]);
    ASSERT_TRUE(kick);
    EXPECT_EQ(kick->Sub, drKick);
    // The frame carries OwnSessionId, set to 5 in SetUp.
    EXPECT_EQ(kick->Own, 5);
    EXPECT_EQ(kick->Login, "bobby");
    EXPECT_EQ(roomframes::ParseRequest(Frames[1])->Sub, drSetCreator);
}

TEST_F(RoomWindow, ClosingTheWindowLeavesTheRoomOnce) {
    TForm2& w = Enter({{"alice", 2}, {"bobby", 2}}, "bobby");
    w.show();
    w.close();
    ASSERT_EQ(Frames.size(), 1u);
    EXPECT_EQ(Frames[0].size(), 12u);
    EXPECT_EQ(Frames[0][1], drLeave);
    EXPECT_FALSE(w.State().IsRoom);
    EXPECT_FALSE(w.RichView1->IsRoomView);
    // A window that is no room any more closes without a second leave.
    w.show();
    w.close();
    EXPECT_EQ(Frames.size(), 1u);
}

TEST_F(RoomWindow, SignedInTheCloseAsksFirst) {
    TForm2& w = Enter({{"alice", 2}, {"bobby", 2}}, "bobby");
    TDlgYesNo* const before = DlgYesNo;
    TDlgYesNo ask;
    DlgYesNo = &ask;
    // The session flags are saved because this test changes them and the fixture's TearDown does
    // not restore them.
    const uint8_t stateBefore = SessionState;
    const bool closingBefore = AppClosing, endingBefore = SessionEnding,
               switchBefore = ChatModeSwitch;
    SessionState = 2;
    AppClosing = false;  // earlier tests of the process may have left these
    SessionEnding = false;
    ChatModeSwitch = false;
    QString question;
    // Collects the text of the dialog's lines before clicking, so the wording can be checked once
    // the dialog has closed. The answer picks sBitBtn1 for yes and sBitBtn2 for no.
    const auto answer = [&question](bool yes) {
        WhenModal([&question, yes](QWidget* q) {
            if (auto* a = qobject_cast<TDlgYesNo*>(q)) {
                for (QLabel* l : a->Lines) {
                    question += l->text();
                }
                (yes ? a->sBitBtn1 : a->sBitBtn2)->click();
            }
        });
    };
    w.show();
    answer(false);
    // close returns false when the close event is refused. The window then stays visible and no
    // leave frame may have gone out.
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(Frames.empty());
    EXPECT_TRUE(question.contains(QStringLiteral("\"Pokec\"")));
    answer(true);
    EXPECT_TRUE(w.close());
    ASSERT_EQ(Frames.size(), 1u);
    EXPECT_EQ(Frames[0][1], drLeave);
    SessionState = stateBefore;
    AppClosing = closingBefore;
    SessionEnding = endingBefore;
    ChatModeSwitch = switchBefore;
    DlgYesNo = before;
}

TEST_F(RoomWindow, ColourRowsAtLeastOneAndWithinTheScreen) {
    // The chain is Base64 over decimal colours, one to a line ending in CR LF. Here 255 and 65280
    // are 0x0000FF and 0x00FF00, so the window opens with two rows.
    RoomColorChain = QString::fromLatin1(QByteArray("255\r\n65280\r\n").toBase64());
    TForm39 colours;
    ASSERT_EQ(colours.Rows.size(), 2u);
    EXPECT_TRUE(colours.sBitBtn3->isEnabled());
    colours.sBitBtn3Click();
    EXPECT_EQ(colours.Rows.size(), 1u);
    EXPECT_FALSE(colours.sBitBtn3->isEnabled());  // the last colour stays
    // Calling the handler directly bypasses the disabled button, so the handler itself has to
    // refuse to remove the last row.
    colours.sBitBtn3Click();
    EXPECT_EQ(MemberColors.size(), 1u);

    int added = 0;
    // The limit of 200 ends the loop if the button were to stay enabled, and the check after it
    // turns that into a failure instead of a hang.
    while (colours.sBitBtn2->isEnabled() && added < 200) {
        colours.sBitBtn2Click();
        ++added;
    }
    EXPECT_LT(added, 200);  // adding stops once the window would not fit
    EXPECT_EQ(MemberColors.size(), colours.Rows.size());
    // A newly added row starts with the colour of InHeadStyle.
    EXPECT_EQ(MemberColors.back(), InHeadStyle.Color);

    colours.sBitBtn1Click();  // OK: the chain and every window's member styles
    EXPECT_EQ(rooms::ParseMemberColors(RoomColorChain, 0).size(), MemberColors.size());
    // No room was entered in this test, yet window 1 has the member styles: ten fixed ones plus
    // one for each colour.
    EXPECT_EQ(ChatWindow(1)->RichView1->StyleCount(), 10 + int(MemberColors.size()));
    RoomColorChain.clear();
}

// The panel stands beside the view in the window's membpanel place: one panel, the view
// down to the input area, and the hider and shower swap it.
TEST_F(RoomWindow, PanelTakesThePlaceBesideTheViewAndHides) {
    TForm2& w = Enter({{"bobby", 2}, {"alice", 2}}, "bobby");
    w.resize(600, 450);
    w.show();
    w.membpanelshowerClick();
    // Lets the layout settle, since the geometry checks below need final positions.
    QApplication::processEvents();
    TRoomPanel* p = RoomPanelOf(w);
    EXPECT_EQ(w.membpanel, p);
    EXPECT_EQ(w.findChildren<QWidget*>(QStringLiteral("membpanel")).size(), 1u);
    EXPECT_TRUE(p->isVisible());
    // The view may end at most 10 pixels above the input area. The next check likewise puts the
    // panel's left edge no more than 10 pixels past the view's right edge.
    EXPECT_GE(w.RichView1->geometry().bottom() + 10, w.Panel2->geometry().top());
    EXPECT_LE(p->geometry().left(), w.RichView1->geometry().right() + 10);

    p->membpanelhider->click();
    EXPECT_FALSE(p->isVisible());
    EXPECT_TRUE(w.membpanelshower->isVisible());
    // A refresh from the state must not bring back a panel the user has hidden.
    w.SyncFromState();
    EXPECT_FALSE(p->isVisible());
    w.membpanelshower->click();
    EXPECT_TRUE(p->isVisible());
    EXPECT_FALSE(w.membpanelshower->isVisible());
    // Hidden instead of closed, because closing a room window goes through leaving the room.
    w.hide();
}
