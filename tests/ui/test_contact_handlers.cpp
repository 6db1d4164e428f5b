// The contact handlers behind the dispatcher: a full list fills the main window's list box and
// ends the sign-in, presence changes update rows and raise alerts, a disconnect empties the box.
#include <gtest/gtest.h>

#include <QLabel>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "lang/ui_texts.h"
#include "session/contacts/contact_record.h"
#include "session/session_state.h"
#include "session/wire/message_codes.h"
#include "settings/settings_globals.h"
#include "tests/support/dispatch_fixture.h"
#include "tests/support/contact_frames.h"
#include "tests/support/test_app.h"
#include "ui/controls/contact_list_box.h"
#include "ui/controls/contact_rows.h"
#include "ui/dialogs/account_window.h"
#include "ui/dialogs/contact_info_window.h"
#include "ui/dialogs/custom_status_window.h"
#include "ui/dialogs/jabber_import_window.h"
#include "ui/dialogs/options_window.h"
#include "ui/dialogs/rename_group_window.h"
#include "ui/dialogs/room_join_window.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/dialogs/info_windows.h"
#include "ui/dialogs/sign_in_window.h"
#include "ui/main/alerts.h"
#include "ui/main/form1.h"
#include "ui/main/signin_later.h"
#include "ui/main/tray_icon.h"

namespace {

using namespace contact_test;

Bytes NativePresence(uint8_t Id, const std::string& Login, uint8_t Status) {
    Bytes B{mcPresence, 0x00, Id};
    Put(B, Login);
    B.insert(B.end(), {0xFF, Status, 0x00, 0xFF, 0x3F, 0x00});
    return B;
}

class ContactHandlersTest : public TEncryptedWindowTest {
protected:
    void SetUp() override {
        ClearContactList(true);
        TEncryptedWindowTest::SetUp();
        OwnSessionId = 1;
        OwnLogin = "me";
        SessionState = 3;
        Pepa.Login = "pepa";
        Pepa.Id = 7;
        Jana.Login = "jana";
        Jana.Id = 0;
        Jana.Status = psOffline;
        Own.Login = "me";
        Own.Id = 1;
    }
    void TearDown() override {
        TEncryptedWindowTest::TearDown();
        ClearContactList(true);
    }
    const Tklient& RowContact(int Row) const {
        return ContactList[ListRows.at(static_cast<size_t>(Row)).Index];
    }
    // The contact of the box's row that shows Login (an empty record when none does).
    const Tklient& RowOf(const std::string& Login) const {
        static const Tklient None;
        for (int row = 0; row < Form->ListBox1->RowCount(); ++row)
            if (ListRows[row].Kind == rkContact && RowContact(row).Login == Login)
                return RowContact(row);
        return None;
    }

    TEntry Pepa, Jana, Own;
};

TEST_F(ContactHandlersTest, FullListFillsTheBoxAndEndsSignIn) {
    const int alerts = GlobalHinter.AlertCount;
    Dispatch(ListFrame({Pepa, Own, Jana}, true));
    EXPECT_EQ(SessionState, 2);
    EXPECT_EQ(ContactCount, 2);  // the own entry is dropped
    ASSERT_EQ(Form->ListBox1->RowCount(), 2);
    EXPECT_EQ(RowOf("pepa").Status, psPresent);
    EXPECT_EQ(RowOf("jana").Login, "jana");
    EXPECT_EQ(Form->statusbar->text(), sStatusLoggedIn);
    EXPECT_TRUE(Form->MouseActTimer.Enabled());  // ofAutoAway is on by default
    EXPECT_EQ(GlobalHinter.AlertCount, alerts);  // the first list of a session raises none
    EXPECT_FALSE(ConnectionBroken);              // no avatar was asked for
}

TEST_F(ContactHandlersTest, ListIsIgnoredBeforeTheLoginIsAccepted) {
    SessionState = 1;
    Dispatch(ListFrame({Pepa}, false));
    EXPECT_EQ(ContactCount, 0);
    EXPECT_EQ(Form->ListBox1->RowCount(), 0);
    EXPECT_EQ(SessionState, 1);
}

TEST_F(ContactHandlersTest, HiddenOfflineContactsLeaveNoRow) {
    ofHideOffline = true;
    Dispatch(ListFrame({Pepa, Jana}, false));
    ASSERT_EQ(Form->ListBox1->RowCount(), 1);
    EXPECT_EQ(RowContact(0).Login, "pepa");
}

TEST_F(ContactHandlersTest, LaterListAlertsOfContactsThatLeft) {
    Dispatch(ListFrame({Pepa, Jana}, false));
    Pepa.Id = 0;
    Pepa.Status = psOffline;
    Jana.Id = 9;
    Jana.Status = psPresent;
    const int alerts = GlobalHinter.AlertCount;
    Dispatch(ListFrame({Pepa, Jana}, false));
    EXPECT_EQ(GlobalHinter.AlertCount, alerts + 2);
    EXPECT_EQ(GlobalHinter.LastAlert, QStringLiteral("jana: ") + sAlertUserOnline);
    EXPECT_EQ(SessionState, 2);
}

TEST_F(ContactHandlersTest, PresenceChangesTheRowAndAlerts) {
    Dispatch(ListFrame({Pepa, Jana}, false));
    const int alerts = GlobalHinter.AlertCount;

    Dispatch(NativePresence(7, "PEPA", psAway));
    EXPECT_EQ(RowOf("pepa").Status, psAway);
    EXPECT_EQ(GlobalHinter.AlertCount, alerts + 1);
    EXPECT_EQ(GlobalHinter.LastAlert, QStringLiteral("pepa: ") + sAlertUserAway);

    ofEventAlerts = false;  // the change still applies, without an alert
    Dispatch(NativePresence(7, "pepa", psPresent));
    EXPECT_EQ(RowOf("pepa").Status, psPresent);
    EXPECT_EQ(GlobalHinter.AlertCount, alerts + 1);
    ofEventAlerts = true;

    Dispatch(NativePresence(12, "jana", psPresent));
    EXPECT_EQ(RowOf("jana").Status, psPresent);
    EXPECT_EQ(RowOf("jana").Id, 12);
    EXPECT_EQ(GlobalHinter.LastAlert, QStringLiteral("jana: ") + sAlertUserOnline);

    // Unknown contacts and cut messages change nothing.
    const int before = GlobalHinter.AlertCount;
    Dispatch(NativePresence(13, "nobody", psAway));
    Bytes cut = NativePresence(7, "pepa", psOffline);
    cut.resize(4);
    Dispatch(cut);
    EXPECT_EQ(RowOf("pepa").Status, psPresent);
    EXPECT_EQ(GlobalHinter.AlertCount, before);
}

TEST_F(ContactHandlersTest, PresenceBeforeAnyListIsDropped) {
    SessionState = 2;
    Dispatch(NativePresence(7, "pepa", psAway));
    EXPECT_EQ(ContactCount, 0);
    EXPECT_EQ(Form->ListBox1->RowCount(), 0);
}

TEST_F(ContactHandlersTest, ContactDetailsUpdateTheRecord) {
    Dispatch(ListFrame({Pepa}, false));
    Bytes info{mcContactInfo, 0xB7};
    Put(info,
        "pepa\xFFKarel\xFFNovotny\xFF"
        "Brno\xFFk@example.org");
    Dispatch(info);
    EXPECT_EQ(ContactList[1].FirstName, QStringLiteral("Karel"));
    EXPECT_EQ(ContactList[1].Email, QStringLiteral("k@example.org"));
    EXPECT_FALSE(ConnectionBroken);

    // A new avatar digest asks the server for the picture: without a keyed channel the send
    // breaks the connection, which shows that the request went out.
    Bytes digest{mcContactInfo, 0xB6};
    Put(digest, "pepa\xFF");
    digest.insert(digest.end(), 16, 0x5A);
    Dispatch(digest);
    EXPECT_EQ(ContactList[1].AvatarHash[0], 0x5A);
    EXPECT_TRUE(ConnectionBroken);
    ConnectionBroken = false;
    Dispatch(digest);  // the same digest again: nothing to ask for
    EXPECT_FALSE(ConnectionBroken);
}

TEST_F(ContactHandlersTest, DisconnectEmptiesTheBox) {
    Dispatch(ListFrame({Pepa, Jana}, false));
    ASSERT_EQ(Form->ListBox1->RowCount(), 2);
    NoAutoReconnect = true;
    Form->DiscCleanerTimer();
    EXPECT_EQ(ContactCount, 0);
    EXPECT_EQ(Form->ListBox1->RowCount(), 0);
}

TEST_F(ContactHandlersTest, TrayFollowsSignInAndDisconnect) {
    ASSERT_TRUE(Form->Tray);
    EXPECT_EQ(Form->HotkeyIdWinZ, 0);  // no keys are grabbed offscreen
    TrayTip(QStringLiteral("Vantok (me)"));
    EXPECT_EQ(Form->Tray->TrayTip, QStringLiteral("Vantok (me)"));
    EXPECT_EQ(Form->Tray->TrayIcon, TTrayPicture::Present);
    NoAutoReconnect = true;
    Form->DiscCleanerTimer();
    EXPECT_EQ(Form->Tray->TrayIcon, TTrayPicture::SignedOut);
    EXPECT_EQ(Form->Tray->TrayTip, QStringLiteral("Vantok"));
}

// The cleanup closes the sign-in window the user had open and the about window, but not a
// sign-in window that the sign-in's refusal has just opened again for another try.
TEST_F(ContactHandlersTest, DisconnectClosesSignInUnlessReopenedForAnotherTry) {
    NoAutoReconnect = true;
    TForm11::ShowSignIn();
    ASSERT_NE(Form11, nullptr);
    ShowAboutWindow();
    TForm8 info;
    TForm8* const kept = Form8;
    Form8 = &info;
    info.ShowContactInfo(0, 0, "pepa", "", "", "", "", "", psPresent, "", QImage());
    ASSERT_TRUE(Form11->isVisible());
    Form->SessionEnded();
    Form->DiscCleanerTimer();
    EXPECT_FALSE(Form11->isVisible());
    EXPECT_FALSE(Form4->isVisible());
    EXPECT_FALSE(info.isVisible());
    Form8 = kept;

    Form->SessionEnded();
    Form->ShowSignInAgain(QStringLiteral("me"), QStringLiteral("server.example"), false);
    Form->DiscCleanerTimer();
    EXPECT_TRUE(Form11->isVisible());
    Form11->close();
}

// The cleanup also closes the windows that act on the session: options, custom status,
// Jabber import, account editor, rename, group and rooms.
TEST_F(ContactHandlersTest, DisconnectClosesTheWindowsOfTheSession) {
    NoAutoReconnect = true;
    struct TWindow {
        const char* Name;
        std::function<QWidget*()> Make;  // sets the global, returns it
        std::function<void()> Clear;
    };
    const TWindow windows[] = {
        {"options", [] { return Form5 = new TForm5(); }, [] { Form5 = nullptr; }},
        {"custom status", [] { return Form17 = new TForm17(); }, [] { Form17 = nullptr; }},
        {"Jabber import", [] { return Form21 = new TForm21(); }, [] { Form21 = nullptr; }},
        {"account editor", [] { return Form22 = new TForm22(); }, [] { Form22 = nullptr; }},
        {"rename", [] { return Form32 = new TForm32(); }, [] { Form32 = nullptr; }},
        {"group", [] { return Form33 = new TForm33(); }, [] { Form33 = nullptr; }},
        {"rooms", [] { return Form38 = new TForm38(); }, [] { Form38 = nullptr; }},
    };
    for (const TWindow& w : windows) {
        SCOPED_TRACE(w.Name);
        std::unique_ptr<QWidget> window(w.Make());
        window->show();
        Form->SessionEnded();
        Form->DiscCleanerTimer();
        EXPECT_FALSE(window->isVisible());
        w.Clear();
    }
}

}  // namespace
