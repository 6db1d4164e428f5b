// Room windows with tabs on: entered rooms dock into the container, entering again brings
// their tab up, messages flash a background tab, and closing the tab leaves the room.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QMouseEvent>

#include "ui/chat/chat_tab_container.h"
#include "chat/chat_tabs.h"
#include "ui/chat/chat_window.h"
#include "chat/room_state.h"
#include "ui/chat/room_window.h"
#include "lang/languages.h"
#include "session/wire/message_codes.h"
#include "tests/chat/chat_windows_fixture.h"
#include "ui/controls/page_ext_control.h"
#include "ui/dialogs/options_window.h"

namespace {

// Press and release go through sendEvent, so W has handled both by the time Click returns. At is
// in W's own coordinates, and mapToGlobal supplies the screen position the event also carries. The
// release lists no held button, because the left one is already up by then.
void Click(QWidget* W, QPoint At) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(At), W->mapToGlobal(QPointF(At)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(W, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(At), W->mapToGlobal(QPointF(At)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(W, &release);
}

// SetUp puts the globals into a signed-in state with tabs on and replaces the network sink and the
// question by hooks into this object. Enter then plays a join notice through to the shown room,
// and the tests read the outcome from Form34, the window's state and the captured Frames.
class RoomTabs : public TChatWindowsTest {
protected:
    void SetUp() override {
        TChatWindowsTest::SetUp();
        ApplyEnglishTexts();
        ASSERT_NE(Form34, nullptr);
        OwnSessionId = 5;
        OwnLogin = QStringLiteral("alice");
        SavedTabs = ofChatTabs;
        SavedQuestion = ChatRoomQuestion;
        SavedLeave = ChatRoomLeave;
        ofChatTabs = true;
        ofChatMinimized = false;
        ofRoomsMinimized = false;
        SessionState = 2;
        AppClosing = false;
        SessionEnding = false;
        ChatModeSwitch = false;
        // Windows are numbered from 1, so the loop includes ChatPoolSize itself. Resetting
        // TabIndex keeps a page number from an earlier test out of this one.
        for (int n = 1; n <= ChatPoolSize; ++n)
            ChatWinStates.Window(n).TabIndex = TabNotDocked;
        // The bytes are copied, so a test can still read a frame after the sender's buffer is
        // gone.
        ChatFrameSink = [this](const void* buf, int len) {
            const auto* b = static_cast<const uint8_t*>(buf);
            Frames.emplace_back(b, b + len);
        };
        // Stands in for the modal question: it counts the call and returns QuestionAnswer, so a
        // test needs no dialog to click.
        ChatRoomQuestion = [this](const QString&) {
            ++Questions;
            return QuestionAnswer;
        };
        UseRoomLeave();
    }
    // Both hooks capture this fixture, so they must be taken out before it is destroyed.
    void TearDown() override {
        ChatRoomQuestion = SavedQuestion;
        ChatRoomLeave = SavedLeave;
        ChatFrameSink = nullptr;
        ofChatTabs = SavedTabs;
        SessionState = 0;
        OwnLogin.clear();
        TChatWindowsTest::TearDown();
    }
    // Enters room Id as the handler does: the pool's pick, the panel, the showing.
    TForm2& Enter(uint8_t Id, const std::string& Name) {
        rooms::TNotice n;
        n.Code = mcRoom;
        n.Sub = drJoined;
        // Id varies in the first byte and the rest is fixed, so Enter(2, ...) called twice means
        // the same room, while 1 and 2 are different rooms.
        n.Id = {Id, 1, 2, 2, 3, 3, 4, 4};
        n.Name = Name;
        n.Founder = "bobby";
        n.Members = {{"alice", 2}, {"bobby", 2}};
        const rooms::TEntered e = rooms::RoomEntered(ChatWinStates, n);
        TForm2* w = ChatWindow(e.Number);
        EXPECT_NE(w, nullptr);
        ApplyMemberStyles(*w->RichView1);
        TRoomPanel* p = RoomPanelOf(*w);
        p->UpdateRoomPanel();
        p->show();
        ShowRoomWindow(*w, e.AlreadyOpen);
        return *w;
    }
    // A frame counts when its first two bytes are mcRoom and drLeave. The size test comes first so
    // that f[1] is not read from a frame of one byte or none.
    int Leaves() const {
        int k = 0;
        for (const auto& f : Frames)
            k += f.size() > 1 && f[0] == mcRoom && f[1] == drLeave;
        return k;
    }

    std::vector<std::vector<uint8_t>> Frames;
    int Questions = 0;
    bool QuestionAnswer = true;
    bool SavedTabs = true;
    std::function<bool(const QString&)> SavedQuestion;
    std::function<void(int)> SavedLeave;
};

TEST_F(RoomTabs, EnteredRoomsDockAndComeUpAgain) {
    TForm2& a = Enter(1, "Pokec");
    TForm2& b = Enter(2, "Klub");
    EXPECT_NE(a.Number(), b.Number());
    EXPECT_TRUE(Form34->isVisible());
    // A page's tag is the number of its chat window, and the pages stand in the order the rooms
    // were entered.
    EXPECT_EQ(Form34->PageTags(), (std::vector<int>{a.Number(), b.Number()}));
    EXPECT_FALSE(a.isVisible());  // the window itself stays hidden
    TTabExtSheet* page = Form34->TabSet1->GetPage(b.State().TabIndex);
    EXPECT_TRUE(b.PanelDockedIn(page));
    // The members travel with the page, and the docked window finds its one panel.
    TRoomPanel* panel = RoomPanelOf(b);
    EXPECT_TRUE(panel->isVisibleTo(b.Panel1));
    EXPECT_EQ(b.Panel1->findChildren<TRoomPanel*>().size(), 1);
    EXPECT_EQ(panel->MembList->count(), 2);
    // Docking the second room does not take the front: the first one stays current until Klub is
    // entered again.
    EXPECT_EQ(Form34->CurrentWindow(), a.Number());

    // Joined again: no second page, its tab comes to the front.
    TForm2& again = Enter(2, "Klub");
    EXPECT_EQ(&again, &b);
    EXPECT_EQ(Form34->TabSet1->GetPageCount(), 2);
    EXPECT_EQ(Form34->CurrentWindow(), b.Number());
}

TEST_F(RoomTabs, MessageFlashesABackgroundTab) {
    TForm2& a = Enter(1, "Pokec");
    TForm2& b = Enter(2, "Klub");
    // Any flashing left from docking is stopped first, so the colour read below comes from
    // AlertRoomWindow.
    Form34->StopFlashing();
    AlertRoomWindow(b);
    const QColor c = Form34->TabSet1->GetPage(b.State().TabIndex)->Colors().InActivefill1;
    // Packs the colour with red in the lowest byte: red 255, green 128, blue 0 would give
    // 0x0080FF.
    EXPECT_EQ(uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16,
              ChatTabUnseenFill);
    EXPECT_FALSE(a.isVisible());
    EXPECT_FALSE(b.isVisible());
}

TEST_F(RoomTabs, WithTabsOffTheRoomHasItsOwnWindow) {
    ofChatTabs = false;
    // Replaces the TabNotDocked that SetUp wrote, so the state of the windows agrees with the tabs
    // being off.
    for (int n = 1; n <= ChatPoolSize; ++n)
        ChatWinStates.Window(n).TabIndex = TabOwnWindow;
    TForm2& w = Enter(1, "Pokec");
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(Form34->TabSet1->GetPageCount(), 0);
    w.close();
    EXPECT_EQ(Leaves(), 1);
}

TEST_F(RoomTabs, ClosingTheTabLeavesTheRoomOnlyWhenItCloses) {
    struct TCase {
        const char* What;
        bool Answer;
        int Pages, Leaves;
        bool StillRoom;
    };
    // The order matters. The refused case leaves room 1 open with its tab, so the second Enter
    // meets the same room and the page count is still 1 before the click.
    const TCase cases[] = {
        {"the question refused keeps the room", false, 1, 0, true},
        {"the question accepted leaves it", true, 0, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        Frames.clear();
        Questions = 0;
        QuestionAnswer = c.Answer;
        TForm2& w = Enter(1, "Pokec");
        ASSERT_EQ(Form34->TabSet1->GetPageCount(), 1);
        Click(Form34->TabSet1, Form34->TabSet1->GetCloseRect(0).center());
        // Lets work queued by the click run before the results are read.
        QApplication::processEvents();
        EXPECT_EQ(Questions, 1);
        EXPECT_EQ(Form34->TabSet1->GetPageCount(), c.Pages);
        EXPECT_EQ(Leaves(), c.Leaves);
        EXPECT_EQ(w.State().IsRoom, c.StillRoom);
    }
    // A later room message for the left room finds no window.
    EXPECT_EQ(rooms::RoomWindow(ChatWinStates, {1, 1, 2, 2, 3, 3, 4, 4}), 0);
}

}  // namespace
