// The chat window's toolbar and layout: the splitter drag and its stored height, the picture
// double click, the add-contact button, the room controls and the close question of a room.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>

#include <memory>

#include "ui/chat/chat_tab_container.h"
#include "chat/chat_tabs.h"
#include "ui/chat/chat_view.h"
#include "ui/chat/chat_window.h"
#include "chat/chat_window_layout.h"
#include "lang/languages.h"
#include "session/frame_sender.h"
#include "session/session_state.h"
#include "session/wire/message_codes.h"
#include "settings/settings_globals.h"
#include "tests/support/test_app.h"
#include "ui/dialogs/options_window.h"

namespace {

// Drives one real chat window with synthetic mouse events, clicks and close requests, then checks
// its layout, its stored panel height, the frames it sends and its room state. The fixture binds
// window 1 to the login "stranger", collects outgoing frames in Sent and puts the globals back
// afterwards. Tests change the state in ChatWinStates first and then call the form method that
// carries it into the controls. Drags go through MouseAt, which takes an absolute screen Y, so a
// target may lie far outside the widget that receives the event.
void MouseAt(QWidget* W, QEvent::Type Type, int GlobalY, Qt::MouseButtons Buttons) {
    const QPointF global(W->mapToGlobal(QPoint(5, 5)).x(), GlobalY);
    const Qt::MouseButton button = Type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(Type, W->mapFromGlobal(global), global, button, Buttons, Qt::NoModifier);
    QApplication::sendEvent(W, &e);
}

class ChatToolbar : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureTestApp();
        ApplyEnglishTexts();
        SavedPanel = ChatTextPanelHeight;
        // A known starting height, set before the form is built because the first drag test
        // expects the new window to open at 133.
        ChatTextPanelHeight = 133;
        OwnSessionId = 4;
        SessionState = 2;
        AppClosing = false;
        SessionEnding = false;
        ChatModeSwitch = false;
        SavedQuestion = ChatRoomQuestion;
        SavedLeave = ChatRoomLeave;
        // A fresh pool drops whatever earlier tests left; it must be in place before the reference
        // to window 1 is taken below.
        ChatWinStates = TChatPool();
        TChatWinState& W = ChatWinStates.Window(1);
        W.ContactLogin = "stranger";
        W.Caption = QStringLiteral("stranger");
        Form = std::make_unique<TForm2>(1);
        Form->resize(500, 450);
        Form->show();
        QApplication::processEvents();
        // Installed after the window is shown, so Sent holds only what a test itself triggers. The
        // bytes are copied out of the caller's buffer, and the lambda holds this, so TearDown has
        // to replace it before the fixture goes.
        ChatFrameSink = [this](const void* Buf, int Len) {
            const auto* b = static_cast<const uint8_t*>(Buf);
            Sent.emplace_back(b, b + Len);
        };
    }
    void TearDown() override {
        // The form goes first, while the pool entry and globals it was built on are still there.
        Form.reset();
        ChatFrameSink = [](const void* Buf, int Len) { SendFrame(Buf, Len); };
        ChatRoomQuestion = SavedQuestion;
        ChatRoomLeave = SavedLeave;
        ChatTextPanelHeight = SavedPanel;
        SessionState = 0;
        OwnSessionId = 0;
        ChatWinStates = TChatPool();
    }
    // One full drag with the left button held during the move. The panel grows by FromY - ToY, so
    // 300 to 260 adds 40 pixels. The events are processed before the release so that the new
    // layout is in place by then.
    void Drag(int FromY, int ToY) {
        MouseAt(Form->sPanel2, QEvent::MouseButtonPress, FromY, Qt::LeftButton);
        MouseAt(Form->sPanel2, QEvent::MouseMove, ToY, Qt::LeftButton);
        QApplication::processEvents();
        MouseAt(Form->sPanel2, QEvent::MouseButtonRelease, ToY, Qt::NoButton);
        QApplication::processEvents();
    }

    int SavedPanel = 133;
    std::function<bool(const QString&)> SavedQuestion;
    std::function<void(int)> SavedLeave;
    std::unique_ptr<TForm2> Form;
    std::vector<std::vector<uint8_t>> Sent;
};

TEST_F(ChatToolbar, SplitterMovesThePanelAndTheReleaseStoresIt) {
    ASSERT_EQ(Form->InputPanelHeight(), 133);
    Drag(300, 260);  // up by 40: the input panel grows
    EXPECT_EQ(Form->InputPanelHeight(), 173);
    EXPECT_EQ(ChatTextPanelHeight, 173);
    // Down by 30 from the height the last drag left: 173 - 30 = 143.
    Drag(300, 330);
    EXPECT_EQ(Form->InputPanelHeight(), 143);
    EXPECT_EQ(ChatTextPanelHeight, 143);
    // Far up: the view keeps 90 pixels; far down: the panel keeps 106.
    Drag(300, -400);
    // One pixel of slack is allowed for the view, while the panel's lower limit further down is
    // checked exactly.
    EXPECT_GE(Form->RichView1->height(), ChatViewMinHeight - 1);
    EXPECT_LE(Form->InputPanelHeight(), Form->height() - ChatPanelTopReserve);
    Drag(300, 900);
    EXPECT_EQ(Form->InputPanelHeight(), ChatPanelMinHeight);
    EXPECT_GE(Form->Memo2->height(), 1);
    // A move without the button held changes nothing.
    MouseAt(Form->sPanel2, QEvent::MouseMove, 100, Qt::NoButton);
    EXPECT_EQ(Form->InputPanelHeight(), ChatPanelMinHeight);
}

TEST_F(ChatToolbar, PictureDoubleClickRestoresTheDefaultHeight) {
    Form->SetInputPanelHeight(200);
    QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
    // Sent straight to the picture, so its place on the screen does not matter.
    QApplication::sendEvent(Form->Image1, &e);
    EXPECT_EQ(Form->InputPanelHeight(), ChatPanelDefaultHeight);
    EXPECT_EQ(ChatTextPanelHeight, ChatPanelDefaultHeight);
}

TEST_F(ChatToolbar, AddContactButtonSendsTheLoginAndHides) {
    ChatWinStates.Window(1).AddContactShown = true;
    Form->SyncFromState();
    // isHidden() reads the control's own hidden flag, so the result does not depend on whether its
    // parents are visible.
    EXPECT_FALSE(Form->unkuser->isHidden());
    Form->unkuser->click();
    EXPECT_TRUE(Form->unkuser->isHidden());
    EXPECT_FALSE(ChatWinStates.Window(1).AddContactShown);
    ASSERT_EQ(Sent.size(), 1u);
    // The message code, the session id 4 from SetUp and the eight login bytes, with no length byte
    // or terminator: ten bytes in all.
    EXPECT_EQ(Sent[0], (std::vector<uint8_t>{mcAddContact, 4, 's', 't', 'r', 'a', 'n', 'g', 'e', 'r'}));
}

TEST_F(ChatToolbar, RoomControlsFollowTheWindowKind) {
    TChatWinState& W = ChatWinStates.Window(1);
    Form->ArrangeRoomControls();
    EXPECT_TRUE(Form->chatsoubbut->isEnabled());
    EXPECT_TRUE(Form->hisbut->isEnabled());
    EXPECT_TRUE(Form->membpanel->isHidden());
    W.IsRoom = true;
    W.RoomMembers = {{"me", 2}, {"bob", 3}};
    // Offering the member list is a separate step: arranging a room leaves the panel hidden as
    // long as this button is shown.
    Form->membpanelshower->show();
    Form->ArrangeRoomControls();
    EXPECT_FALSE(Form->chatsoubbut->isEnabled());
    EXPECT_FALSE(Form->hisbut->isEnabled());
    EXPECT_TRUE(Form->membpanel->isHidden());  // its button still offers it
    Form->membpanelshower->click();
    EXPECT_TRUE(Form->membpanelshower->isHidden());
    EXPECT_FALSE(Form->membpanel->isHidden());
    // Bound to a person again: the room controls go.
    W.IsRoom = false;
    W.RoomMembers.clear();
    Form->ArrangeRoomControls();
    EXPECT_TRUE(Form->membpanel->isHidden());
    EXPECT_TRUE(Form->gpsetts->isHidden());
}

TEST_F(ChatToolbar, ClosingARoomWindowAsksButTheCloseButtonDoesNot) {
    int questions = 0;
    bool answer = false;
    // The answer is captured by reference, so the test can switch from no to yes without
    // installing the handler again.
    ChatRoomQuestion = [&](const QString&) {
        ++questions;
        return answer;
    };
    std::vector<int> left;
    ChatRoomLeave = [&](int n) { left.push_back(n); };
    TChatWinState& W = ChatWinStates.Window(1);
    W.IsRoom = true;
    W.RoomMembers = {{"me", 2}, {"bob", 2}};
    Form->close();
    // A refused question keeps the window open and the room joined.
    EXPECT_TRUE(Form->isVisible());
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(left.empty());
    answer = true;
    Form->close();
    EXPECT_FALSE(Form->isVisible());
    EXPECT_EQ(left, (std::vector<int>{1}));

    Form->show();
    left.clear();
    Form->sBitBtn2->click();
    EXPECT_FALSE(Form->isVisible());
    // The count stays at 2 because the button skips the question, yet the room is still left.
    EXPECT_EQ(questions, 2);
    EXPECT_EQ(left, (std::vector<int>{1}));

    // Not signed in, or while the mode switches: no question.
    Form->show();
    SessionState = 0;
    Form->close();
    EXPECT_EQ(questions, 2);
    Form->show();
    SessionState = 2;
    // The session is signed in again here, so the mode switch alone has to suppress the question.
    ChatModeSwitch = true;
    Form->close();
    ChatModeSwitch = false;
    EXPECT_EQ(questions, 2);
}

TEST_F(ChatToolbar, LeavingARoomByDefaultClearsItsState) {
    TChatWinState& W = ChatWinStates.Window(1);
    W.IsRoom = true;
    W.RoomId = {1, 2, 3, 4, 5, 6, 7, 8};
    W.RoomMembers = {{"me", 2}};
    // No test handler is installed here, so this runs the one the program set up.
    ChatRoomLeave(1);
    EXPECT_FALSE(W.IsRoom);
    EXPECT_EQ(W.RoomId, (std::array<uint8_t, 8>{}));
    EXPECT_TRUE(W.RoomMembers.empty());
    // Rebinding to another partner clears the room id as well.
    W.IsRoom = true;
    W.RoomId = {9, 9, 9, 9, 9, 9, 9, 9};
    // The login differs from "stranger", so this is a real change of partner.
    EXPECT_TRUE(BindContact(W, "someone"));
    EXPECT_EQ(W.RoomId, (std::array<uint8_t, 8>{}));
}

}  // namespace
