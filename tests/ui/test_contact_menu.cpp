// The contact menu: which items show and are enabled for what was right-clicked, as a table
// over a small list, and the main window applying it (selection, captions, session states).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLayout>
#include <QMenu>
#include <QPushButton>

#include <set>
#include <string>
#include <vector>

#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "session/session_state.h"
#include "settings/settings_globals.h"
#include "tests/support/test_app.h"
#include "ui/controls/contact_list_box.h"
#include "ui/dialogs/contact_search_window.h"
#include "ui/dialogs/custom_status_window.h"
#include "ui/dialogs/info_windows.h"
#include "ui/main/contact_menu.h"
#include "ui/main/form1.h"
#include "ui/main/tray_icon.h"

namespace {

// Builds one contact for the menu tests. Fields not set here, CanVideo and CanFiles among them,
// keep the defaults of Tklient; ContactRightClickAndSessionStates finds the video and send-file
// items enabled for anna before it clears those two fields.
Tklient Person(const char* login, int id, uint8_t status, uint8_t kind = ckNative,
               uint8_t flags = 0, const char* email = "") {
    Tklient c;
    c.Login = login;
    c.Id = id;
    c.Status = status;
    c.Kind = kind;
    c.Flags = flags;
    c.Email = QString::fromUtf8(email);
    // Puts the contact in group 0, the one the header row refers to. MainWindowMenus therefore
    // needs at least one entry in GroupList before it installs these contacts.
    c.GroupIndex = 0;
    return c;
}

// Row 0 a group header, rows 1..7 the contacts 1..7.
struct TMenuWorld {
    // Slot 0 is a placeholder, so contact numbers start at 1. dana and eva are both offline native
    // contacts; they differ in eva's flag 0x01, which takes item 12 out of her menu in the table
    // below.
    std::vector<Tklient> Contacts{
        Tklient{},
        Person("anna", 5, psPresent, ckNative, 0, "anna@example.org"),
        Person("bob", 6, psPresent),
        Person("cyril", 7, psAway),
        Person("dana", 0, psOffline),
        Person("jab", 0, psPresent, ckJabber),
        Person("agent", 0, psOffline, ckJabber, cfAgent),
        Person("eva", 0, psOffline, ckNative, 0x01),
    };
    // The second value counts in Contacts for a contact row and in the groups for a header. Here
    // row n happens to hold contact n, so the tests can use one number for both.
    std::vector<TListRow> Rows{{rkGroup, 0},   {rkContact, 1}, {rkContact, 2}, {rkContact, 3},
                               {rkContact, 4}, {rkContact, 5}, {rkContact, 6}, {rkContact, 7}};

    // Describes a right click in a signed-in session. The result points into this object, so the
    // world must outlive it, and a later change to Contacts shows through an input made earlier.
    TContactMenuInput Input(std::vector<int> selected, int focused, bool onContact,
                            bool onGroup) const {
        TContactMenuInput in;
        in.SignedIn = true;
        in.OnContact = onContact;
        in.OnGroup = onGroup;
        in.Rows = &Rows;
        in.SelectedRows = std::move(selected);
        in.FocusedRow = focused;
        in.Contacts = &Contacts;
        // The placeholder in slot 0 is not counted: 8 entries give a Count of 7, which is also the
        // index of the last contact.
        in.Count = static_cast<int>(Contacts.size()) - 1;
        // The tests below get English captions with 1, Czech ones with 0 and no caption at all
        // with -1.
        in.Language = 1;
        return in;
    }
};

// The visible, enabled items that are not separators.
std::set<int> Usable(const TContactMenuState& st) {
    // Collects menu positions. A hidden item and a disabled one are both left out, so a set that
    // differs from the expected one does not tell which of the two states is wrong.
    std::set<int> out;
    for (int i = 0; i < ContactMenuItemCount; ++i) {
        // These positions belong to separators, which would otherwise turn up in the sets as if
        // they could be clicked. Inserting a menu item shifts them, together with the numbers in
        // the Want sets.
        const bool separator = i == 9 || i == 19 || i == 22 || i == 25;
        if (!separator && st.Items[size_t(i)].Visible && st.Items[size_t(i)].Enabled)
            out.insert(i);
    }
    return out;
}

// Runs the decision without a window. Whole sets are compared, so an item that should be off fails
// a case just as a missing one does.
TEST(ContactMenuDecision, ItemsForWhatWasClicked) {
    const TMenuWorld w;
    const struct {
        const char* Name;
        std::vector<int> Selected;
        int Focused;
        // The click flags are given apart from the focused row. The case with two selected rows
        // focuses the header and still passes false for both, and it gets the items of a multiple
        // selection.
        bool OnContact, OnGroup;
        std::set<int> Want;
    } cases[] = {
        {"one online contact",
         {1},
         1,
         true,
         false,
         {0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 13, 14, 15, 16, 20, 21, 23}},
        {"three online contacts", {1, 2, 3}, 2, true, false, {2, 6, 7, 10, 23}},
        {"three with one offline", {1, 2, 4}, 2, true, false, {10, 23}},
        {"a Jabber contact among them", {1, 2, 5}, 2, true, false, {10, 23}},
        {"group header", {3}, 0, false, true, {2, 10, 11, 14, 17, 18, 23}},
        {"group header with two selected", {1, 2}, 0, false, false, {2, 6, 7, 10, 23}},
        {"offline contact", {4}, 4, true, false, {1, 10, 11, 12, 14, 15, 16, 20, 21, 23}},
        {"offline contact, nothing to re-request",
         {7},
         7,
         true,
         false,
         {1, 10, 11, 14, 15, 16, 20, 21, 23}},
        {"online Jabber contact", {5}, 5, true, false, {1, 10, 11, 12, 14, 15, 16, 23}},
        {"Jabber agent", {6}, 6, true, false, {1, 10, 11, 12, 14, 15, 16, 23, 26}},
        {"below the last row", {}, -1, false, false, {10, 23}},
    };
    for (const auto& c : cases) {
        const TContactMenuState st =
            ContactMenuState(w.Input(c.Selected, c.Focused, c.OnContact, c.OnGroup));
        EXPECT_FALSE(st.Dismiss) << c.Name;
        EXPECT_EQ(Usable(st), c.Want) << c.Name;
    }
}

// Checks the two results that go beyond the items' states: the row that must become the only
// selected one, and the captions that depend on the kind of row clicked.
TEST(ContactMenuDecision, GroupHeaderMovesSelectionAndRenamesItems) {
    const TMenuWorld w;
    // Row 3 is selected but the click is on the header in row 0, so the selection has to move
    // there.
    const TContactMenuState st = ContactMenuState(w.Input({3}, 0, false, true));
    // Asserted, not just expected, because the next line reads the optional, which must hold a
    // value by then. Comparing with 0 alone would not be enough, as 0 is a valid row.
    ASSERT_TRUE(st.SelectOnly.has_value());
    EXPECT_EQ(*st.SelectOnly, 0);
    EXPECT_EQ(st.CallCaption, QStringLiteral("Call all in group"));
    EXPECT_EQ(st.RemoveCaption, QStringLiteral("Remove group"));

    // With nothing selected the focused row is taken: row 2 becomes the selection and the captions
    // are those for a contact.
    const TContactMenuState none = ContactMenuState(w.Input({}, 2, true, false));
    EXPECT_EQ(none.SelectOnly, std::optional<int>(2));
    EXPECT_EQ(none.CallCaption, QStringLiteral("Make a call"));
    EXPECT_EQ(none.RemoveCaption, QStringLiteral("Delete contact"));

    TContactMenuInput czech = w.Input({2}, 2, true, false);
    czech.Language = 0;
    const TContactMenuState cz = ContactMenuState(czech);
    EXPECT_FALSE(cz.SelectOnly.has_value());  // already the only selected row
    EXPECT_EQ(cz.RemoveCaption, QString::fromUtf8("Odstranit kontakt"));
    // For a language without captions the optional stays empty instead of holding an empty string.
    TContactMenuInput other = w.Input({2}, 2, true, false);
    other.Language = -1;
    EXPECT_FALSE(ContactMenuState(other).CallCaption.has_value());
}

TEST(ContactMenuDecision, FlagsGamesAgentAndDismiss) {
    TMenuWorld w;
    // Both bits are set together, so each item has to test its own bit and not compare the whole
    // flag value.
    w.Contacts[1].Flags = cfInvisible | cfBlocked;
    TContactMenuState st = ContactMenuState(w.Input({1}, 1, true, false));
    EXPECT_TRUE(st.Items[cmInvisible].Checked);
    EXPECT_TRUE(st.Items[cmBlock].Checked);
    EXPECT_EQ(st.GameEntries, (std::array<bool, 3>{true, true, true}));

    // The same flag bits on a Jabber contact are no invisibility or blocking.
    w.Contacts[5].Flags = cfInvisible | cfBlocked;
    st = ContactMenuState(w.Input({5}, 5, true, false));
    EXPECT_FALSE(st.Items[cmInvisible].Checked);
    EXPECT_FALSE(st.Items[cmBlock].Checked);

    TContactMenuInput busy = w.Input({2}, 2, true, false);
    // Entries are the inverse of the running games: with the first one running, {true, false,
    // false} gives {false, true, true}. The parent item goes off only when no entry is left.
    busy.GameRunning = {true, false, false};
    st = ContactMenuState(busy);
    EXPECT_EQ(st.GameEntries, (std::array<bool, 3>{false, true, true}));
    EXPECT_TRUE(st.Items[cmGames].Enabled);
    busy.GameRunning = {true, true, true};
    EXPECT_FALSE(ContactMenuState(busy).Items[cmGames].Enabled);

    st = ContactMenuState(w.Input({6}, 6, true, false));
    EXPECT_TRUE(st.Items[cmAgentSep].Visible);
    EXPECT_EQ(st.AgentCaption, sMenuActivateAgent);
    // The agent's caption depends on its status: offline offers activation, present offers
    // deactivation. The input is built anew from the changed world.
    w.Contacts[6].Status = psPresent;
    EXPECT_EQ(ContactMenuState(w.Input({6}, 6, true, false)).AgentCaption, sMenuDeactivateAgent);

    TContactMenuInput out = w.Input({1}, 1, true, false);
    // Anna's row would give a full menu. Without a sign-in the decision asks to dismiss it
    // whatever was clicked.
    out.SignedIn = false;
    EXPECT_TRUE(ContactMenuState(out).Dismiss);
}

// Checks how a window rectangle is fitted to the screen. One that fits is returned unchanged, and
// negative coordinates become 0.
TEST(ContactMenuDecision, MainWindowPlacement) {
    const QSize screen(1000, 800);
    EXPECT_EQ(PlaceMainWindow(QRect(100, 100, 200, 400), screen), QRect(100, 100, 200, 400));
    // On the right, 900 + 200 passes 1000, so x becomes 1000 - 200 = 800. At the bottom 20 pixels
    // stay free: y becomes 800 - 20 - 400 = 380.
    EXPECT_EQ(PlaceMainWindow(QRect(900, 500, 200, 400), screen), QRect(800, 380, 200, 400));
    EXPECT_EQ(PlaceMainWindow(QRect(-30, -10, 200, 400), screen), QRect(0, 0, 200, 400));
    // A height of 900 is cut to 800 - 50 = 750. The top moves to 0 as well, although 10 + 750 =
    // 760 would still lie above the bottom limit of 780.
    EXPECT_EQ(PlaceMainWindow(QRect(10, 10, 200, 900), screen), QRect(10, 0, 200, 750));
}

// The main window with a connected (fake) client and the world's contacts in ListRows.
class MainWindowMenus : public ::testing::Test {
protected:
    // The application object must exist before the form, since Qt allows no widget without it. The
    // groups are set before the contacts that refer to them, and the rows are built last from
    // both.
    void SetUp() override {
        EnsureTestApp();
        ApplyEnglishTexts();
        // A global setting, kept here for TearDown. It has to be off before the rows are built, or
        // the offline contacts that the tests look up would have no row.
        SavedHideOffline = ofHideOffline;
        ofHideOffline = false;
        Form = new TForm1();
        Form->tcpclient = std::make_shared<TSessionSocket>(QStringLiteral("127.0.0.1"), 1);
        Form->tcpclient->MarkConnected();
        // In these tests 2 is the signed-in state: with 1 the contact menu refuses to open, and
        // with 3 the windows do.
        SessionState = 2;
        TMenuWorld w;
        GroupList = {TGroupItem{"friends", true, QString(), 0}};
        InstallContactList(w.Contacts, GroupList);
        Form->ListBox1->RebuildContactList();
    }
    // Session state, lists, settings and texts are global and would leak into the next test. The
    // form goes first, so no list box is left while the rows and contacts are cleared.
    void TearDown() override {
        Form->tcpclient.reset();
        delete Form;
        SessionState = 0;
        ClearContactList(true);
        GroupList.clear();
        ListRows.clear();
        ofHideOffline = SavedHideOffline;
        ApplyCzechTexts();
    }
    // Returns the first header, which is enough because the fixture has a single group, or -1 when
    // there is none.
    int RowOfGroup() const {
        for (size_t r = 0; r < ListRows.size(); ++r)
            if (ListRows[r].Kind == rkGroup)
                return int(r);
        return -1;
    }
    // Rows are looked up by login because the rebuild decides their order. The kind is tested
    // first, since the index of a header counts in GroupList and not in ContactList. A missing
    // login gives -1, which the callers do not check.
    int RowOfContact(const std::string& login) const {
        for (size_t r = 0; r < ListRows.size(); ++r)
            if (ListRows[r].Kind == rkContact && ContactList[ListRows[r].Index].Login == login)
                return int(r);
        return -1;
    }

    TForm1* Form = nullptr;
    bool SavedHideOffline = false;
};

// The window narrows down to its top row of buttons, whatever the captions below need; the
// three buttons under the list share the row in thirds.
TEST_F(MainWindowMenus, TheNarrowestWindowShowsTheWholeTopRow) {
    Form->show();
    // 20 pixels is far below what the buttons need, so Qt stops at the minimum width, which the
    // assertion below confirms.
    Form->resize(20, 400);
    // Lets the pending resize and layout events run; the positions read below could be outdated
    // without it.
    QApplication::processEvents();
    QWidget* central = Form->centralWidget();
    ASSERT_EQ(Form->width(), Form->minimumWidth());
    const QMargins m = central->layout()->contentsMargins();
    // Gives positions relative to the central widget, so buttons with different parents can be
    // compared.
    const auto left = [&](QWidget* w) { return w->mapTo(central, QPoint(0, 0)).x(); };
    EXPECT_EQ(left(Form->sBitBtn1), m.left());
    int previousEnd = m.left();
    // Walks the row from left to right. A button must not start before the previous one ends, and
    // the last must end exactly at the right margin, so nothing overlaps or is cut off.
    for (QPushButton* b : {Form->sBitBtn1, Form->sBitBtn2, Form->sBitBtn3, Form->sBitBtn4}) {
        EXPECT_GE(left(b), previousEnd);
        previousEnd = left(b) + b->width();
    }
    EXPECT_EQ(previousEnd + m.right(), central->width());
    // If the captions set the limit, the window could not get narrower than three times this
    // button's preferred width.
    EXPECT_LT(Form->minimumWidth(), Form->sbutton3->sizeHint().width() * 3);
    // One pixel of tolerance, because a width that does not divide by three cannot be shared out
    // evenly.
    for (QPushButton* b : {Form->sButton4, Form->sbutton1})
        EXPECT_NEAR(b->width(), Form->sbutton3->width(), 1);
    Form->hide();
}

TEST_F(MainWindowMenus, GroupHeaderRightClick) {
    const int contact = RowOfContact("bob");
    const int group = RowOfGroup();
    // The selection is on bob while the focus is on the header. The popup handler has to bring the
    // two together.
    Form->ListBox1->SetSelected(contact, true);
    Form->ListBox1->SetItemIndex(group);
    // The click flags are set by hand, as no mouse event is sent.
    Form->MenuOnContact = false;
    Form->MenuOnGroup = true;
    ASSERT_TRUE(Form->PopupMenu2Popup());
    EXPECT_TRUE(Form->ListBox1->Selected(group));
    EXPECT_FALSE(Form->ListBox1->Selected(contact));
    // For a QAction this is the item's own visible property, so it can be tested without a menu on
    // screen.
    EXPECT_TRUE(Form->Posunoutve1->isVisible());
    EXPECT_TRUE(Form->Posunoutne1->isVisible());
    EXPECT_EQ(Form->Volat1->text(), QStringLiteral("Call all in group"));
    EXPECT_EQ(Form->Odstranitkontakt1->text(), QStringLiteral("Remove group"));
    // The group is called as a whole.
    EXPECT_TRUE(Form->Volat1->isEnabled());
    EXPECT_TRUE(Form->Odstranitkontakt1->isEnabled());
}

TEST_F(MainWindowMenus, ContactRightClickAndSessionStates) {
    const int row = RowOfContact("anna");
    // Only the focus is set. The handler itself must select the row, as the check after the popup
    // shows.
    Form->ListBox1->SetItemIndex(row);
    Form->MenuOnContact = true;
    Form->MenuOnGroup = false;
    ASSERT_TRUE(Form->PopupMenu2Popup());
    EXPECT_TRUE(Form->ListBox1->Selected(row));
    for (QAction* a : {Form->Chatovacokno1, Form->Zazvonit1, Form->PoslatEmail1,
                       Form->Neviditelnprokontakt1, Form->Blokovatvepchoz1, Form->Pejmenovat1,
                       Form->Zaaditdoskupiny1, Form->Ouivateli1, Form->Videohovor1,
                       Form->Zaslatsoubor1})
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    // Hidden or disabled will do for a contact: either way the group item cannot be used.
    EXPECT_FALSE(Form->Posunoutve1->isEnabled() && Form->Posunoutve1->isVisible());
    // The video and send-file items follow the contact: off for a client without the feature
    // or one offline.
    Tklient& anna = ContactList[ListRows[size_t(row)].Index];
    // anna refers to the entry in ContactList itself, so the next popup sees the change. The
    // reference would dangle if the list were reallocated in between.
    anna.CanVideo = false;
    anna.CanFiles = false;
    ASSERT_TRUE(Form->PopupMenu2Popup());
    EXPECT_FALSE(Form->Videohovor1->isEnabled());
    EXPECT_FALSE(Form->Zaslatsoubor1->isEnabled());
    anna.CanVideo = true;
    anna.CanFiles = true;
    const int dana = RowOfContact("dana");
    Form->ListBox1->ClearSelection();
    // dana's feature fields were not touched, so it is the offline status that turns the two items
    // off.
    Form->ListBox1->SetItemIndex(dana);
    ASSERT_TRUE(Form->PopupMenu2Popup());
    EXPECT_FALSE(Form->Videohovor1->isEnabled());
    EXPECT_FALSE(Form->Zaslatsoubor1->isEnabled());

    // The fake client is still marked connected; the session state alone makes the handler refuse.
    SessionState = 1;
    EXPECT_FALSE(Form->PopupMenu2Popup());
    SessionState = 2;

    Form->EnableSessionMenus(false);
    for (QAction* a : {Form->Pidatkontakt1, Form->Nastavitstatus1, Form->StavOnline1,
                       Form->StavPry1, Form->Pidatkontakt2, Form->Odstranitkontakt1})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    // The acceptance enables the contact menu's session items; the rest waits for the list.
    Form->StavOnline1->setChecked(false);
    // Enables only part of the items, and also checks the online item again, which was unchecked
    // just before to prove it.
    Form->ContactButtonsEnabled(true);
    for (QAction* a : {Form->Pidatkontakt2, Form->Odstranitkontakt1})
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    EXPECT_FALSE(Form->Pejmenovat1->isEnabled());
    EXPECT_FALSE(Form->Zaaditdoskupiny1->isEnabled());
    EXPECT_TRUE(Form->StavOnline1->isChecked());
    EXPECT_FALSE(Form->Pidatkontakt1->isEnabled());
    Form->EnableSessionMenus(true);
    for (QAction* a : {Form->Pidatkontakt1, Form->Nastavitstatus1, Form->StavOnline1,
                       Form->StavPry1, Form->Pidatkontakt2, Form->Odstranitkontakt1})
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    EXPECT_TRUE(Form->StavOnline1->isChecked());
    // Stays off even after the full enabling. The popup handler is what turned it on for anna
    // above.
    EXPECT_FALSE(Form->Pejmenovat1->isEnabled());
}

TEST_F(MainWindowMenus, CaptionsFollowTheLanguage) {
    EXPECT_EQ(Form->Pidatkontakt1->text(), QStringLiteral("Add contact"));
    EXPECT_EQ(Form->Ukonit1->text(), QStringLiteral("Exit"));
    EXPECT_EQ(Form->Skrtofflineuivatele1->text(), QStringLiteral("Hide offline contacts"));
    EXPECT_EQ(Form->sBitBtn4->toolTip(), QStringLiteral("Main menu"));
    // The window already exists, so its actions must take the new texts in place.
    ApplyCzechTexts();
    EXPECT_EQ(Form->Pidatkontakt1->text(), QString::fromUtf8("Přidat kontakt"));
    EXPECT_EQ(Form->StavPry1->text(), QString::fromUtf8("Stav \"Pryč\""));
    EXPECT_EQ(Form->Zazvonit1->text(), QString::fromUtf8("Zazvonit"));
    EXPECT_EQ(Form->Pikvorky1->text(), QString::fromUtf8("Piškvorky"));
}

TEST_F(MainWindowMenus, HideOfflineChecksItself) {
    // Counts the rows with the offline contacts shown. The second trigger must bring back exactly
    // this number.
    const size_t all = ListRows.size();
    Form->Skrtofflineuivatele1->trigger();
    EXPECT_TRUE(ofHideOffline);
    EXPECT_LT(ListRows.size(), all);
    Form->Skrtofflineuivatele1->trigger();
    EXPECT_FALSE(ofHideOffline);
    EXPECT_EQ(ListRows.size(), all);
}

TEST_F(MainWindowMenus, StatusItemsFollowTheOwnStatus) {
    // The fake client has no keyed channel: the frames go nowhere.
    EXPECT_FALSE(Form->StavPry1->isEnabled());
    // The away item starts disabled, and trigger() does nothing on a disabled action.
    Form->EnableSessionMenus(true);
    Form->StavPry1->trigger();
    EXPECT_TRUE(Form->Away);
    EXPECT_TRUE(Form->StavPry1->isChecked());
    EXPECT_FALSE(Form->StavOnline1->isChecked());
    EXPECT_TRUE(Form->Tray->pry1->isChecked());
    // A custom status is neither online nor away, so both items lose their check mark in the main
    // menu and in the tray menu.
    Form->OwnStatus.SetCustomStatus(QStringLiteral("meeting"), true);
    EXPECT_FALSE(Form->StavPry1->isChecked());
    EXPECT_FALSE(Form->StavOnline1->isChecked());
    EXPECT_FALSE(Form->Tray->ptomen1->isChecked());
    EXPECT_FALSE(Form->Tray->pry1->isChecked());
    // Going back online also drops the custom text, which is checked two lines below.
    Form->StavOnline1Click(true);
    EXPECT_TRUE(Form->StavOnline1->isChecked());
    EXPECT_TRUE(Form->CustomStatusText.isEmpty());
    // A global that TearDown does not reset, so it is cleared here for the tests that follow.
    ConnectionBroken = false;
}

TEST_F(MainWindowMenus, SelectionClickFollowsTheSelectedCount) {
    Form->ListBox1->SetSelected(RowOfContact("anna"), true);
    // The click handler is called directly after each change of the selection, in place of a mouse
    // click.
    Form->ListBox1Click();
    for (QPushButton* b : {Form->sbutton2, Form->sButton4})
        EXPECT_TRUE(b->isEnabled()) << b->toolTip().toStdString();
    for (QAction* a : {Form->Chatovacokno1, Form->Videohovor1})
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    // anna stays selected, so there are now two rows, and the buttons and items for a single
    // contact go off.
    Form->ListBox1->SetSelected(RowOfContact("bob"), true);
    Form->ListBox1Click();
    for (QPushButton* b : {Form->sbutton2, Form->sButton4})
        EXPECT_FALSE(b->isEnabled()) << b->toolTip().toStdString();
    for (QAction* a : {Form->Chatovacokno1, Form->Videohovor1})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    Form->ListBox1->ClearSelection();
    Form->ListBox1Click();  // nothing selected: nothing changes
    EXPECT_FALSE(Form->sbutton2->isEnabled());
}

// Help, connection information and about open from the main menu signed in or not; the
// update item stays off until its window exists.
TEST_F(MainWindowMenus, InformationWindowsOpenFromTheMainMenu) {
    for (uint8_t state : {uint8_t(0), uint8_t(2)}) {
        SessionState = state;
        Form->EnableSessionMenus(state == 2);
        const struct {
            QAction* item;
            // A function instead of the pointer itself: the window variable is read after the
            // trigger, so a window created by the trigger is seen too.
            QWidget* (*window)();
        } items[] = {
            {Form->Npovda1, [] { return static_cast<QWidget*>(Form14); }},
            {Form->Infoopipojen1, [] { return static_cast<QWidget*>(Form20); }},
            {Form->Minimalizovat1, [] { return static_cast<QWidget*>(Form4); }},
        };
        for (const auto& i : items) {
            SCOPED_TRACE(i.item->text().toStdString());
            EXPECT_TRUE(i.item->isEnabled());
            i.item->trigger();
            ASSERT_NE(i.window(), nullptr);
            EXPECT_TRUE(i.window()->isVisible());
            // Closed again so that the second pass of the state loop proves it opens anew.
            i.window()->close();
        }
        EXPECT_FALSE(Form->Aktualizovat1->isEnabled());
    }
    EXPECT_EQ(Form14->CurrentTopic, 0);
    SessionState = 2;
}

TEST_F(MainWindowMenus, WindowsOpenOnlyWhenSignedIn) {
    // The test creates both windows itself, and deletes them and clears the pointers at the end.
    // It uses only EXPECT checks, so a failed one still reaches that cleanup.
    Form16 = new TForm16();
    Form17 = new TForm17();
    SessionState = 3;
    Form->Pidatkontakt1Click();
    Form->sBitBtn3Click();
    EXPECT_FALSE(Form16->isVisible());
    EXPECT_FALSE(Form17->isVisible());
    SessionState = 2;
    // Enabled by hand, because trigger() on a disabled action would open nothing.
    Form->Pidatkontakt2->setEnabled(true);
    Form->Pidatkontakt2->trigger();
    Form->Nastavitstatus1Click();
    EXPECT_TRUE(Form16->isVisible());
    EXPECT_TRUE(Form17->isVisible());
    Form->EnableSessionMenus(false);  // the disconnect closes the custom status window
    EXPECT_FALSE(Form17->isVisible());
    delete Form16;
    delete Form17;
    // Cleared so that no later test finds a pointer to a deleted window.
    Form16 = nullptr;
    Form17 = nullptr;
}

}  // namespace
