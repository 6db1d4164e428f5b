// Offers from a contact (a game invitation, a file) with tabs on and off: a docked window
// becomes a flashing tab of the container and opens no window of its own.
#include <gtest/gtest.h>

#include <QApplication>

#include <functional>

#include "ui/chat/chat_tab_container.h"
#include "chat/chat_tabs.h"
#include "ui/chat/chat_view.h"
#include "chat/chat_view_links.h"
#include "ui/chat/chat_window.h"
#include "games/game_hub.h"
#include "games/game_links.h"
#include "lang/languages.h"
#include "session/contacts/contact_record.h"
#include "tests/chat/chat_windows_fixture.h"
#include "transfer/transfer_records.h"
#include "ui/controls/page_ext_control.h"
#include "ui/main/file_transfers_ui.h"

namespace {

// The test parameter is an index into Offers, so each TEST_P below runs once for the game
// invitation and once for the file offer.
class OfferTabs : public TChatWindowsTest, public ::testing::WithParamInterface<int> {
protected:
    // The fixture overwrites global settings, the contact list and the frame sink, so it saves
    // them here for TearDown to put back. Without that, later tests in the same process would
    // inherit its values.
    void SetUp() override {
        TChatWindowsTest::SetUp();
        ApplyEnglishTexts();
        SavedTabs = ofChatTabs;
        SavedMinimized = ofChatMinimized;
        ofChatMinimized = false;
        OwnSessionId = 4;
        SavedList = ContactList;
        SavedCount = ContactCount;
        // Slot 0 stays blank and the contacts start at index 1, so the vector holds three entries
        // while ContactCount is 2. The ids 9 and 12 are the senders the tests pass to Arrive and
        // look up with FindBySessionId.
        ContactList.assign(3, Tklient());
        ContactList[1].Login = "petr";
        ContactList[1].Id = 9;
        ContactList[1].Status = psPresent;
        ContactList[2].Login = "jana";
        ContactList[2].Id = 12;
        ContactList[2].Status = psPresent;
        ContactCount = 2;
        SavedSink = GameFrameSink;
        // Swallows whatever frame the game code hands to the sink, so the tests need no
        // connection.
        GameFrameSink = [](const TBytes&) {};
        ASSERT_NE(Form34, nullptr);
    }
    void TearDown() override {
        GameFrameSink = SavedSink;
        ContactList = SavedList;
        ContactCount = SavedCount;
        ofChatTabs = SavedTabs;
        ofChatMinimized = SavedMinimized;
        TChatWindowsTest::TearDown();
    }
    // Changes the setting and the TabIndex of each pool window together, so that windows that
    // already exist agree with the new mode. Window numbers run from 1 to ChatPoolSize.
    void UseTabs(bool On) {
        ofChatTabs = On;
        for (int n = 1; n <= ChatPoolSize; ++n)
            ChatWinStates.Window(n).TabIndex = On ? TabNotDocked : TabOwnWindow;
    }
    // The chat windows and the container that are shown on the desktop.
    std::vector<QWidget*> ShownWindows() const {
        std::vector<QWidget*> shown;
        if (Form34->isVisible())
            shown.push_back(Form34);
        // A docked window is a child of the container, so isWindow() is false for it and it is
        // left out even while its tab is visible.
        for (int n = 1; n <= ChatPoolSize; ++n)
            if (TForm2* w = ChatWindow(n); w && w->isWindow() && w->isVisible())
                shown.push_back(w);
        return shown;
    }
    // Packs the tab's inactive fill with red in the lowest byte, to compare it with
    // ChatTabUnseenFill. Red 255, green 128 and blue 0 give 0x0080FF.
    uint32_t IdleFill(int Page) const {
        const QColor c = Form34->TabSet1->GetPage(Page)->Colors().InActivefill1;
        return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
    }

    bool SavedTabs = true, SavedMinimized = false;
    std::function<void(const TBytes&)> SavedSink;
    std::vector<Tklient> SavedList;
    int SavedCount = 0;
};

struct TOffer {
    const char* What;
    std::function<void(uint8_t sender)> Arrive;
};

// The order matters: the indexes 0 and 1 are the test parameters, and the suite's name function
// calls them "Game" and "File".
const TOffer Offers[] = {
    {"game invitation",
     [](uint8_t sender) {
         // The bytes C0 B0 A0 02 in the frame are the second argument, 0x02A0B0C0, with its low
         // byte first, and the sender is repeated in the frame as well.
         InviteGame(sender, 0x02A0B0C0, {0xFE, sender, 4, 20, 0xC0, 0xB0, 0xA0, 0x02, 1},
                    gtReversi);
     }},
    {"file offer",
     [](uint8_t sender) {
         TTrans t;
         t.IdHi = 3;
         t.IdLo = 4;
         t.Direction = 2;
         t.PeerId = sender;
         t.FilePath = "zpráva.txt";
         t.Size = 1000;
         ShowFileOffer(t);
     }},
};

}  // namespace

TEST_P(OfferTabs, ADockedOfferIsACurrentFlashingTabAndNoWindowOfItsOwn) {
    const TOffer& o = Offers[GetParam()];
    UseTabs(true);
    o.Arrive(9);
    const int n = ChatWinStates.FindBySessionId(9);
    // Window numbers start at 1, so a result above 0 means that the offer got a window.
    ASSERT_GT(n, 0);
    EXPECT_TRUE(IsChatWinTabbed(n));
    EXPECT_EQ(Form34->CurrentWindow(), n);
    EXPECT_TRUE(Form34->Flashing);
    EXPECT_EQ(ShownWindows(), std::vector<QWidget*>{Form34});
    EXPECT_EQ(ChatWindow(n)->Links.Count(), 2);

    // A second offer from another contact flashes its own background tab.
    Form34->StopFlashing();
    // The flashing was stopped just before, so the flag can be true again only because of this
    // offer. The first contact's tab must stay current, and the new one shows itself by its fill
    // colour.
    o.Arrive(12);
    const int m = ChatWinStates.FindBySessionId(12);
    ASSERT_GT(m, 0);
    EXPECT_TRUE(IsChatWinTabbed(m));
    EXPECT_EQ(Form34->CurrentWindow(), n);
    EXPECT_TRUE(Form34->Flashing);
    EXPECT_EQ(IdleFill(ChatWinStates.Window(m).TabIndex), ChatTabUnseenFill);
    EXPECT_EQ(ShownWindows(), std::vector<QWidget*>{Form34});
}

TEST_P(OfferTabs, WithoutTabsTheOfferShowsItsOwnWindow) {
    UseTabs(false);
    Offers[GetParam()].Arrive(9);
    const int n = ChatWinStates.FindBySessionId(9);
    ASSERT_GT(n, 0);
    TForm2* w = ChatWindow(n);
    // The list holds just the contact's window, which also proves that the container stayed
    // hidden.
    EXPECT_EQ(ShownWindows(), std::vector<QWidget*>{w});
    EXPECT_TRUE(w->State().HasUnread);
}

INSTANTIATE_TEST_SUITE_P(GameAndFile, OfferTabs, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return std::string(i.param == 0 ? "Game" : "File");
                         });

namespace {

// Stands in for the desktop's opener: it notes the address and reports success, so no browser
// starts during the test.
class TRecordingOpener : public TLinkOpener {
public:
    bool Open(const QUrl& Url) override {
        Opened.push_back(Url.toString());
        return true;
    }
    std::vector<QString> Opened;
};

}  // namespace

// A web link clicked in a chat view opens through the desktop's opener.
TEST_F(OfferTabs, AClickedWebLinkOpens) {
    // This test runs once, outside the parameterised suite, so it must not call GetParam.
    TRecordingOpener opener;
    SetLinkOpener(&opener);
    TForm2* w = ChatWindow(1);
    w->RichView1->AddRichText(QStringLiteral("look at www.example.cz please"), 0);
    w->RichView1->FormatView();
    ASSERT_EQ(w->Links.Count(), 1);
    // The number after "jump:" is an index into the window's Links, so 0 means the one link just
    // added.
    emit w->RichView1->anchorClicked(QUrl(QStringLiteral("jump:0")));
    // Takes back the address of the local opener before that object goes out of scope.
    SetLinkOpener(nullptr);
    ASSERT_EQ(opener.Opened.size(), 1u);
    EXPECT_EQ(QUrl(opener.Opened[0]), QUrl(QStringLiteral("http://www.example.cz")));
}
