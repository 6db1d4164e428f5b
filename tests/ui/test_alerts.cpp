// Desktop alerts and the important-events list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QSystemTrayIcon>

#include <map>
#include <set>
#include <vector>

#include "tests/support/test_app.h"
#include "lang/languages.h"
#include "platform/clock.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/important_events.h"
#include "ui/dialogs/important_events_window.h"
#include "ui/main/alerts.h"
#include "session/contacts/contact_list_messages.h"
#include "session/contacts/contact_record.h"
#include "session/contacts/presence_messages.h"
#include "ui/main/theme_icons.h"

namespace {

// Checks the desktop alerts raised through GlobalHinter, the list of important events with its
// tray icon, and the pictures that alerts use. Alerts move, expire and delete themselves on
// timers, so the tests shorten time with SetTimeScale and poll with WaitFor, which keeps the event
// loop turning. AlertsTest saves the global options and the time scale before a test and puts them
// back after it, and EventsTest inherits that. The picture test needs no timers and stands alone.
void EnsureApp() {
    EnsureTestApp();
}

// Sends a left press and release to the middle of the widget, without going through the window
// system. Both events go to the same pointer, so the widget must survive the press.
void Click(QWidget* w) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QCoreApplication::sendEvent(w, &release);
}

// Tests the condition before looking at the clock, so one that already holds succeeds at once.
// Returns false when it still fails after more than ms milliseconds.
template <class Pred>
bool WaitFor(Pred pred, int ms) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms) {
            return false;
        }
        // With no event loop running, processEvents() leaves objects marked by deleteLater()
        // alive. They are deleted here explicitly; without this, waiting for a QPointer to become
        // null could run into the time limit.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The limit of 10 ms keeps a busy queue from delaying the next test of the condition.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class AlertsTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApp();
        SavedScale = TimeScale();
        SavedEvent = ofEventAlerts;
        SavedBlocked = ofBlockedAlerts;
        SavedLang = LanguageIndex;
        SavedDrops = ofLogDrops;
    }
    void TearDown() override {
        // Alerts a test left open would hold places in the stack and shift the positions the next
        // test expects.
        for (TAlertWindow* a : GlobalHinter.AlertStack.Alerts()) {
            delete a;
        }
        SetTimeScale(SavedScale);
        ofEventAlerts = SavedEvent;
        ofBlockedAlerts = SavedBlocked;
        LanguageIndex = SavedLang;
        ofLogDrops = SavedDrops;
    }
    double SavedScale = 1;
    bool SavedEvent = false, SavedBlocked = false, SavedDrops = false;
    int SavedLang = 0;
};

TEST_F(AlertsTest, AlertsStackUpwardAndFreeThemselvesAfterSixSeconds) {
    SetTimeScale(0.05);  // six nominal seconds last 300 ms
    // ShowAlert obeys this option, while ShowAlertNow shows its alert regardless.
    ofEventAlerts = true;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QElapsedTimer shown;
    shown.start();
    GlobalHinter.ShowAlert(QPixmap(), QStringLiteral("One"), QStringLiteral("first"), 3);
    GlobalHinter.ShowAlertNow(QPixmap(), QStringLiteral("Two"), QStringLiteral("second"));
    auto alerts = GlobalHinter.AlertStack.Alerts();
    ASSERT_EQ(alerts.size(), 2u);
    // A QPointer turns null when its object is deleted, which is how the test notices that an
    // alert has freed itself.
    QPointer<TAlertWindow> first = alerts[0], second = alerts[1];
    EXPECT_EQ(first->size(), QSize(AlertWidth, AlertHeight));
    // Checked before the event loop runs, while the alert is still near its start. A larger y is
    // lower on the screen.
    EXPECT_GT(first->y(), AlertPosition(area, 0).y());  // comes up from below
    EXPECT_EQ(first->Target(), AlertPosition(area, 0));
    EXPECT_EQ(second->Target(), AlertPosition(area, 1));
    ASSERT_TRUE(WaitFor([&] { return first->pos() == first->Target(); }, 2000));
    ASSERT_TRUE(WaitFor([&] { return second->pos() == second->Target(); }, 2000));
    EXPECT_EQ(second->y() + AlertHeight + AlertGap, first->y());  // one above the other
    EXPECT_LE(first->geometry().right(), area.right());
    EXPECT_LE(first->geometry().bottom(), area.bottom());
    EXPECT_EQ(first->Tag, 3);
    // No number was passed for the second alert, and -1 marks it as bound to nothing.
    EXPECT_EQ(second->Tag, -1);
    EXPECT_TRUE(first->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(first->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(first->isVisible());

    // The lower alert goes first; the one above moves down into its place.
    first->close();
    ASSERT_TRUE(WaitFor([&] { return first.isNull(); }, 2000));
    ASSERT_FALSE(second.isNull());
    EXPECT_EQ(second->Target(), AlertPosition(area, 0));
    ASSERT_TRUE(WaitFor([&] { return second->pos() == AlertPosition(area, 0); }, 2000));
    // Nothing closes this one; it has to expire by itself.
    ASSERT_TRUE(WaitFor([&] { return second.isNull(); }, 5000));
    // Six seconds at scale 0.05 are 300 ms, so at least 280 ms must have passed. The 20 ms are
    // slack for a timer that fires slightly early.
    EXPECT_GE(shown.elapsed(), ScaledMs(AlertDisplayMs) - 20);
    EXPECT_TRUE(GlobalHinter.AlertStack.Alerts().empty());
}

TEST_F(AlertsTest, OptionsAndClicks) {
    std::vector<int> pictures;
    // Notes each picture number asked for, so the test can tell which picture an alert chose.
    GlobalHinter.PictureOf = [&](int n) {
        pictures.push_back(n);
        QPixmap pm(16, 16);
        pm.fill(Qt::red);
        return pm;
    };
    ofEventAlerts = false;
    GlobalHinter.ShowAlert(1, QStringLiteral("Hidden"), QStringLiteral("event"));
    EXPECT_TRUE(GlobalHinter.AlertStack.Alerts().empty());
    GlobalHinter.ShowAlertNow(4, QStringLiteral("Lost"), QStringLiteral("connection"));
    ASSERT_EQ(GlobalHinter.AlertStack.Alerts().size(), 1u);
    // Only 4 was asked for: the suppressed alert did not even request its picture.
    EXPECT_EQ(pictures, std::vector<int>{4});
    // grab() renders the widget into a pixmap and so runs its painting code.
    EXPECT_FALSE(GlobalHinter.AlertStack.Alerts()[0]->grab().isNull());  // paints

    int broughtUp = 0;
    GlobalHinter.BringUpChat = [&](int n) { broughtUp = n; };
    // The 7 becomes the alert's tag and is the number handed to BringUpChat on a click.
    GlobalHinter.ShowAlertNow(QPixmap(), QStringLiteral("Bob"), QStringLiteral("hi"), 7);
    QPointer<TAlertWindow> unbound = GlobalHinter.AlertStack.Alerts()[0];
    QPointer<TAlertWindow> chat = GlobalHinter.AlertStack.Alerts()[1];
    Click(chat.data());
    EXPECT_EQ(broughtUp, 7);
    Click(unbound.data());  // bound to nothing: closes
    EXPECT_TRUE(WaitFor([&] { return unbound.isNull(); }, 2000));
    // A click on a bound alert calls BringUpChat and leaves the alert in place; it is still there
    // after the wait above.
    EXPECT_FALSE(chat.isNull());
    // The callback holds a reference to a local variable and must be gone before this function
    // returns.
    GlobalHinter.BringUpChat = nullptr;
    pictures.clear();

    // A null caption means that no alert may appear. That covers language index 2 even with the
    // option on, and English with the option off.
    struct {
        bool Option;
        int Lang;
        const char* Caption;
    } blocked[] = {{true, 0, "Blokován: eve"},
                   {true, 1, "Blocked: eve"},
                   {true, 2, nullptr},
                   {false, 1, nullptr}};
    for (const auto& b : blocked) {
        ofBlockedAlerts = b.Option;
        LanguageIndex = b.Lang;
        // The chat alert is still in the stack, so the count is compared with the one before the
        // call and not with a fixed number.
        const size_t before = GlobalHinter.AlertStack.Alerts().size();
        ShowBlockedAlert(QStringLiteral("eve"), QStringLiteral("message"));
        const auto now = GlobalHinter.AlertStack.Alerts();
        if (b.Caption) {
            ASSERT_EQ(now.size(), before + 1);
            EXPECT_EQ(now.back()->Caption, QString::fromUtf8(b.Caption));
            EXPECT_EQ(now.back()->Tag, -1);
            EXPECT_EQ(pictures.back(), 8);
        } else {
            EXPECT_EQ(now.size(), before);
        }
    }
    GlobalHinter.PictureOf = nullptr;
}

// Adds nothing to the base; it gives the event tests a name of their own with the same saving and
// restoring.
class EventsTest : public AlertsTest {};

TEST_F(EventsTest, KindsShowTheirTextsInBothLanguages) {
    TForm23 events;
    events.AddEvent(1);
    events.AddEvent(2);
    events.AddEvent(3, QStringLiteral("Alice"));
    events.AddEvent(4, QStringLiteral("Bob"));
    events.ShowWindow();
    TForm23Window* w = events.Window();
    ASSERT_TRUE(w);
    // The list is filled through the event loop, not within ShowWindow, so the rows have to be
    // waited for.
    ASSERT_TRUE(WaitFor([&] { return w->ListBox1->count() == 4; }, 2000));
    // The newest entry is selected: four events, so row 3.
    EXPECT_EQ(w->ListBox1->currentRow(), 3);

    struct {
        int Lang;
        const char* Texts[4];
        const char* Caption;
        const char* Tip;
    } langs[] = {
        {0,
         {"Došlo k výpadku spojení se serverem.", "Spojení se serverem bylo obnoveno.",
          "Zmeškaný VoIP hovor, volal: ", "Zmeškaný videohovor, volal: "},
         "Důležité události",
         "Důležité upozornění"},
        {1,
         {"Connection to server was lost.", "Connection to server was restored.",
          "Lost VoIP call, caller: ", "Lost videocall, caller: "},
         "Important events",
         "Important events"},
    };
    // Connection events have no caller, and their third line stays empty.
    const char* callers[4] = {"", "", "Alice", "Bob"};
    for (const auto& l : langs) {
        // The window is already open here, so this also checks that existing entries change
        // language without being added again.
        l.Lang == 0 ? ApplyCzechTexts() : ApplyEnglishTexts();
        EXPECT_EQ(w->windowTitle(), QString::fromUtf8(l.Caption));
        EXPECT_EQ(events.TrayTip(), QString::fromUtf8(l.Tip));
        for (int row = 0; row < 4; ++row) {
            // An entry has three lines: the date, the text of its kind and the caller.
            const QStringList lines = w->EntryLines(row);
            ASSERT_EQ(lines.size(), 3);
            EXPECT_FALSE(lines[0].isEmpty());
            // The date follows the language too: no month names of the other one.
            for (const char* month : {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug",
                                      "Sep", "Oct", "Nov", "Dec"})
                if (l.Lang == 0) {
                    EXPECT_FALSE(lines[0].contains(QLatin1String(month))) << lines[0].toStdString();
                }
            EXPECT_EQ(lines[1], QString::fromUtf8(l.Texts[row]));
            EXPECT_EQ(lines[2], QString::fromUtf8(callers[row]));
        }
        EXPECT_FALSE(w->grab().isNull());  // the owner-drawn entries paint
    }
    // Rows run from 0 to 3; one past the end yields an empty list.
    EXPECT_TRUE(w->EntryLines(4).isEmpty());
    EXPECT_EQ(LostEventColour(1), QColor(0xEE, 0x80, 0x80));
    EXPECT_EQ(LostEventColour(2), QColor(0xC0, 0xDC, 0xC0));
    EXPECT_EQ(LostEventColour(4), QColor(Qt::yellow));

    events.ClearEvents();
    EXPECT_TRUE(events.LostEvents.empty());
    // Clearing takes effect on the open window at once, so there is no wait here.
    EXPECT_EQ(w->ListBox1->count(), 0);
}

TEST_F(EventsTest, MissedCallsBlinkAlwaysConnectionEventsOnlyWithLogDrops) {
    SetTimeScale(0.1);
    ofLogDrops = false;
    TForm23 events;
    events.AddEvent(1);  // kept, not announced
    EXPECT_EQ(events.LostEvents.size(), 1u);
    EXPECT_FALSE(events.IconShown());
    EXPECT_FALSE(events.Blinking());

    events.AddEvent(3, QStringLiteral("Alice"));
    EXPECT_TRUE(events.IconShown());
    EXPECT_TRUE(events.Blinking());
    // The phase is only compared with its earlier value, since the test cannot know how many timer
    // steps the wait will cover.
    const int phase = events.BlinkPhase;
    ASSERT_TRUE(WaitFor([&] { return events.BlinkPhase != phase; }, 2000));

    events.TrayCallback(0x202);  // left click: the window, no more blinking
    EXPECT_TRUE(events.WindowVisible());
    EXPECT_FALSE(events.IconShown());
    EXPECT_FALSE(events.Blinking());
    // Two rows: the lost connection that was never announced is listed along with the missed call.
    ASSERT_TRUE(WaitFor([&] { return events.Window()->ListBox1->count() == 2; }, 2000));

    ofLogDrops = true;  // shown window: refreshed, no icon
    events.AddEvent(2);
    EXPECT_FALSE(events.IconShown());
    ASSERT_TRUE(WaitFor([&] { return events.Window()->ListBox1->count() == 3; }, 2000));

    // Once the window is closed, a new event has to announce itself by the icon again.
    events.CloseWindow();
    events.AddEvent(1);
    EXPECT_TRUE(events.IconShown());
    events.TrayCallback(0x205);  // right click: icon gone, window closed
    EXPECT_FALSE(events.IconShown());
    EXPECT_FALSE(events.Blinking());
    EXPECT_FALSE(events.WindowVisible());

    // Clearing the list also removes the icon and stops the blinking, as there is nothing left to
    // announce.
    events.AddEvent(4, QStringLiteral("Bob"));
    events.ClearEvents();
    EXPECT_FALSE(events.IconShown());
    EXPECT_FALSE(events.Blinking());
    EXPECT_TRUE(events.LostEvents.empty());
}

}  // namespace

// Every picture index the client raises an alert with shows a real picture: the theme's icon
// of its event, or a status bulb; never an empty or numbered placeholder.
TEST(AlertPictures, EveryUsedIndexHasItsPicture) {
    EnsureTestApp();
    std::set<int> used = {0, 2, 4, 5, 8, 9, 19, 24, 25, 26};
    // These indexes are computed from each change, contact kind and icon set, so the loops collect
    // them. The set removes repeats, and -1, which stands for no alert, is taken out afterwards.
    for (TPresenceAlert a :
         {TPresenceAlert::CameOnline, TPresenceAlert::WentAway, TPresenceAlert::Left})
        for (uint8_t kind : {uint8_t(ckNative), uint8_t(ckJabber)})
            for (int set = 0; set < 6; ++set)
                used.insert(PresenceAlertPicture(a, kind, set));
    for (TPresenceEvent e :
         {TPresenceEvent::CameOnline, TPresenceEvent::Left, TPresenceEvent::WentAway})
        for (uint8_t kind : {uint8_t(ckNative), uint8_t(ckJabber)})
            used.insert(ListChangePicture(e, kind));
    used.erase(-1);
    // The theme icons can only be demanded where the Breeze theme is installed. Elsewhere each
    // index must still give a picture of the right size.
    const bool themed = QFileInfo::exists("/usr/share/icons/breeze/index.theme");
    std::map<TAlertPictureKind, QImage> byKind;
    for (int index : used) {
        SCOPED_TRACE(index);
        const TAlertPictureKind kind = AlertPictureKindOf(index);
        ASSERT_NE(kind, TAlertPictureKind::None);
        const QPixmap pm = AlertPicture(index);
        ASSERT_FALSE(pm.isNull());
        EXPECT_EQ(pm.size(), QSize(32, 32));
        if (themed && !AlertThemeNames(kind).isEmpty()) {
            EXPECT_FALSE(ThemePicture(AlertThemeNames(kind), 32).isNull())
                << AlertThemeNames(kind).join(' ').toStdString();
        }
        const QImage img = pm.toImage();
        // Several indexes may share one kind, and these must give the same image as the one stored
        // before.
        if (byKind.count(kind)) {
            EXPECT_EQ(byKind[kind], img);
        }  // one picture per meaning
        byKind[kind] = img;
    }
    // Starting j after i compares each pair of kinds once. Two kinds with the same image could not
    // be told apart by the user.
    for (auto i = byKind.begin(); i != byKind.end(); ++i)
        for (auto j = std::next(i); j != byKind.end(); ++j)
            EXPECT_NE(i->second, j->second) << int(i->first) << " and " << int(j->first);
    EXPECT_TRUE(AlertPicture(-1).isNull());
    EXPECT_TRUE(AlertPicture(27).isNull());
}
