// The options window's video page: device and format lists, the quality text, the video test.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "settings/settings_globals.h"
#include "tests/support/test_app.h"
#include "tests/support/wait_until.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/dialogs/options_video_page.h"

namespace {

// The combo boxes belong to Page as its Qt children. Video is declared after Page and so is
// destroyed first, while the boxes it was given still exist.
struct TPageFixture {
    QApplication* App = EnsureTestApp();  // before any widget
    QWidget Page;
    QComboBox* Devices;
    QComboBox* Formats;
    std::unique_ptr<TVideoPage> Video;
    TPageFixture() {
        auto* l = new QVBoxLayout(&Page);
        Devices = new QComboBox(&Page);
        Formats = new QComboBox(&Page);
        l->addWidget(Devices);
        l->addWidget(Formats);
        Video = std::make_unique<TVideoPage>(&Page, Devices, Formats);
    }
};

TEST(OptionsVideoPage, ListsAndQualityText) {
    // With a real camera the device and format lists hold that camera's data, and the exact counts
    // below would not apply.
    if (HaveRealCamera()) {
        GTEST_SKIP() << "a real camera is attached; the lists depend on it";
    }
    // A stored device or size would decide what is selected, so both are cleared before the page
    // is built.
    VideoResolution.clear();
    VideoDevice.clear();
    TPageFixture f;
    EXPECT_EQ(f.Devices->count(), 0);  // listed when first needed
    f.Page.show();
    ASSERT_EQ(f.Devices->count(), 1);
    // Without a camera the synthetic one is the sole entry, so the test of the picture still has a
    // source.
    EXPECT_EQ(f.Devices->currentData().toString(), SyntheticCameraId);
    ASSERT_EQ(f.Formats->count(), 3);
    EXPECT_EQ(f.Formats->itemText(0), QStringLiteral("176 x 144"));
    EXPECT_EQ(f.Formats->itemText(2), QStringLiteral("640 x 480"));
    EXPECT_FALSE(f.Video->sLabel12->text().isEmpty());  // no camera: says so

    struct TCase {
        int Lang;
        const char* Format;
        int Level;
        const char* Text;
        int Kbps;
    };
    // The rate depends on the size and the level together: level 3 gives 45 at 640 x 480 but 15 at
    // 176 x 144. The figure in the text has to equal Bitrate().
    const TCase cases[] = {
        {1, "640 x 480", 3, "Medium (45KB/s)", 45},
        {0, "640 x 480", 3, "Střední (45KB/s)", 45},
        {1, "176 x 144", 3, "Medium (15KB/s)", 15},
        {1, "320 x 240", 5, "High (44KB/s)", 44},
        {0, "320 x 240", 1, "Nejnižší (8KB/s)", 8},
    };
    for (const auto& c : cases) {
        LanguageIndex = c.Lang;
        f.Formats->setCurrentText(QString::fromUtf8(c.Format));
        f.Video->JvxSlider5->setValue(c.Level);
        // Called directly because the first three rows share level 3: QSlider sends no change
        // signal for an equal value, so the text would not be renewed by the slider for the new
        // language or size.
        f.Video->JvxSlider5Change();
        EXPECT_EQ(f.Video->sLabel11->text(), QString::fromUtf8(c.Text));
        EXPECT_EQ(f.Video->Bitrate(), c.Kbps);
        EXPECT_EQ(VideoResolution, QString::fromUtf8(c.Format));
    }
    // The last row leaves the language at Czech, so English is put back for the tests that follow.
    LanguageIndex = 1;
}

TEST(OptionsVideoPage, VideoTestShowsThePreviewAndStops) {
    LanguageIndex = 1;
    TPageFixture f;
    // Captured by reference, so changing it later ends the "call" for the page without a new
    // callback.
    bool inCall = true;
    f.Video->VideoCallRunning = [&] { return inCall; };
    // Messages of earlier tests go first, so that the one closed below is this one.
    while (DlgWin.Queue.PopFront()) {
    }
    DlgWin.FreeWindow();
    f.Video->sBitBtn3->click();
    EXPECT_FALSE(f.Video->TestRunning());  // not during a video call
    // The message has its Czech wording here even with LanguageIndex 1.
    EXPECT_EQ(DlgWin.LastText(), QString::fromUtf8("Nelze aktivovat test videa během videohovoru."));
    // The message is closed as its user would.
    ASSERT_TRUE(WaitUntil([] { return DlgWin.IsShowing(); }, 3000));
    // Form is used only after the wait above has confirmed that a message window is on screen.
    DlgWin.Form()->sBitBtn1->click();
    inCall = false;
    f.Video->sBitBtn3->click();
    ASSERT_TRUE(f.Video->TestRunning());
    EXPECT_EQ(f.Video->sBitBtn3->text(), QStringLiteral("Stop"));
    // The first picture arrives some time after the start, so the test waits for it, for at most
    // five seconds.
    EXPECT_TRUE(WaitUntil([&] { return !f.Video->VideoWindow1->pixmap().isNull(); }, 5000));
    f.Video->sBitBtn3->click();
    EXPECT_FALSE(f.Video->TestRunning());
    EXPECT_EQ(f.Video->sBitBtn3->text(), QStringLiteral("Video test"));
    // Refreshing the list stops a running test as well.
    f.Video->sBitBtn3->click();
    ASSERT_TRUE(f.Video->TestRunning());
    // A refresh builds the device list anew, so the test running on the old choice has to end
    // first.
    f.Video->sBitBtn5Click();
    EXPECT_FALSE(f.Video->TestRunning());
}

// Ctrl + left click on the refresh button shows the chosen camera's formats instead of
// refreshing; a plain click refreshes and shows nothing.
TEST(OptionsVideoPage, CtrlClickOnRefreshShowsTheFormats) {
    if (HaveRealCamera()) {
        GTEST_SKIP() << "a real camera is attached; the formats depend on it";
    }
    TPageFixture f;
    f.Page.show();
    QString sizes, spaces;
    // Three colour formats times four sizes give twelve lines in each part. A size is therefore
    // listed three times, once per colour format, and not merged.
    for (auto [fourCC, bits] : {std::pair{844715353, 16}, {0, 24}, {0, 32}})
        for (auto [w, h] : {std::pair{160, 120}, {176, 144}, {320, 240}, {640, 480}}) {
            sizes += QStringLiteral("%1 x %2\r\n").arg(w).arg(h);
            spaces += QStringLiteral("ID %1 - bits %2\r\n").arg(fourCC).arg(bits);
        }
    // The first size follows "Resolutions:" on the same line, while the colour part starts on a
    // line of its own. With no formats at all the two headings remain, as the next check shows.
    EXPECT_EQ(f.Video->VideoFormatInfo,
              QStringLiteral("Resolutions:") + sizes + QStringLiteral("\r\nColor spaces:\r\n") + spaces);
    EXPECT_EQ(VideoFormatInfoText({}), QStringLiteral("Resolutions:\r\nColor spaces:\r\n"));

    struct TCase {
        Qt::KeyboardModifiers Modifiers;
        bool Shown;
    };
    for (const TCase c : {TCase{Qt::ControlModifier, true}, TCase{Qt::NoModifier, false}}) {
        SCOPED_TRACE(c.Shown);
        // Serves as a marker: a refresh replaces the text, so its survival proves that Ctrl +
        // click did not refresh.
        f.Devices->setItemText(0, QStringLiteral("renamed"));  // a refresh lists it again
        QString shown;
        // Must be scheduled before the click, because a modal message box does not return until it
        // is closed. The timer fires inside the box's own event loop, keeps its text and accepts
        // it.
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown = box->text();
                box->accept();
            }
        });
        // The events are built by hand so that both press and release carry the chosen modifiers.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                          Qt::LeftButton, c.Modifiers);
        QApplication::sendEvent(f.Video->sBitBtn5, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                            Qt::NoButton, c.Modifiers);
        QApplication::sendEvent(f.Video->sBitBtn5, &release);
        // After a plain click no box ran an event loop, so the timer is still pending. It has to
        // fire here, while the local string it refers to still exists.
        QApplication::processEvents();
        EXPECT_EQ(shown, c.Shown ? f.Video->VideoFormatInfo : QString());
        EXPECT_EQ(f.Devices->itemText(0) == QStringLiteral("renamed"), c.Shown);
    }
}

}  // namespace
