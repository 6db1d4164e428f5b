// The avatar editor's camera: the format it takes, the frame pictures, and the editor's camera
// button, preview and snapshot with the synthetic camera.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "settings/settings_globals.h"
#include "tests/support/test_app.h"
#include "tests/support/wait_until.h"
#include "ui/dialogs/avatar_camera.h"
#include "ui/dialogs/avatar_editor_window.h"
#include "ui/dialogs/dlg_win.h"

namespace {

// Checks how a camera format is chosen, how raw frames become pictures, and how the avatar editor
// turns its camera on and off. The first two tests call the functions directly; the others build a
// new Form37 through TEditorFixture with the synthetic camera selected. That camera draws known
// colour gradients, so a few sampled pixels show whether a picture is upright. Frames arrive
// through the event loop, so the preview has to be waited for before a snapshot is taken.
TEST(AvatarCamera, SnapshotFormatPrefersWidestRgb24ThenRgb32ThenYuy2) {
    // The 7 in odd is none of the three known kinds, so being the widest does not help it.
    const TCameraFormat yuy640{640, 480, CameraYUY2, 30}, rgb320{320, 240, CameraRGB24, 30},
        rgb176{176, 144, CameraRGB24, 30}, x800{800, 600, CameraRGB32, 30},
        x320{320, 240, CameraRGB32, 30}, yuy1280{1280, 720, CameraYUY2, 10},
        odd{1920, 1080, 7, 30};
    const struct {
        const char* Name;
        std::vector<TCameraFormat> Formats;
        std::optional<TCameraFormat> Chosen;
    } cases[] = {
        {"rgb24 wins over wider ones", {yuy640, rgb176, x800, rgb320}, rgb320},
        {"then rgb32", {yuy1280, x320, x800}, x800},
        {"then yuy2", {yuy640, yuy1280}, yuy1280},
        {"unknown kinds only", {odd}, std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    // Kind counts before width: in the first case the 320 wide RGB24 format beats the 800 wide
    // RGB32 one. Width only decides within a kind.
    for (const auto& c : cases) {
        EXPECT_EQ(ChooseSnapshotFormat(c.Formats), c.Chosen) << c.Name;
    }
}

TEST(AvatarCamera, FramePicturesOfEveryKindAreTopRowFirst) {
    for (int kind : {CameraRGB24, CameraRGB32, CameraYUY2}) {
        SCOPED_TRACE(kind);
        const TCameraFormat f{64, 48, kind, 12};
        std::vector<uint8_t> bits;
        SyntheticPicture(f, 0, bits);
        const QImage img = CameraFrameImage(bits, f);
        ASSERT_EQ(img.size(), QSize(64, 48));
        // Green grows downwards, red to the right (away from the bar at column 0..7).
        EXPECT_LT(img.pixelColor(40, 1).green() + 60, img.pixelColor(40, 46).green());
        EXPECT_LT(img.pixelColor(12, 20).red() + 15, img.pixelColor(62, 20).red());
        // One byte too few must give a null image, not a read past the end of the buffer.
        bits.pop_back();
        EXPECT_TRUE(CameraFrameImage(bits, f).isNull()) << "short buffer";
    }
    // A format without width or height is refused even though the buffer holds data.
    EXPECT_TRUE(CameraFrameImage(std::vector<uint8_t>(100), {0, 0, CameraRGB24, 0}).isNull());
}

// The synthetic bar is close to white. Other parts of the picture do not follow the plain gradient
// check if it covers them, so tests ask this first.
bool OnBar(const QColor& c) {
    return c.red() > 220 && c.green() > 220 && c.blue() > 220;
}

struct TEditorFixture {
    // Initialised before the constructor body runs, so the application object exists when the
    // first widget is created.
    QApplication* App = EnsureTestApp();
    TEditorFixture() {
        ResetSettingsToDefaults();
        VideoDevice = SyntheticCameraId;
        // An editor from an earlier test may remain. The new one is built after VideoDevice is
        // set, so it starts with the synthetic camera selected.
        delete Form37;
        Form37 = new TForm37();
    }
    ~TEditorFixture() {
        delete Form37;
        // The pointer is global, so it is cleared to keep later code from using the deleted
        // window.
        Form37 = nullptr;
        VideoDevice.clear();
    }
};

TEST(AvatarCamera, EditorSnapshotFillsTheWorkArea) {
    TEditorFixture f;
    LanguageIndex = 1;
    // The editor was built under the default language; its captions are renewed for the English
    // texts compared below.
    Form37->Retranslate();
    Form37->show();
    ASSERT_FALSE(Form37->sBitBtn2->isHidden());
    ASSERT_TRUE(Form37->sBitBtn2->isEnabled());
    EXPECT_TRUE(Form37->sBitBtn5->isHidden());

    Form37->sBitBtn2Click();
    ASSERT_TRUE(Form37->Camera->Running());
    EXPECT_EQ(Form37->Camera->Format(), (TCameraFormat{640, 480, CameraRGB24, 12}));
    EXPECT_EQ(Form37->sBitBtn2->text(), QStringLiteral("Turn webcam off"));
    EXPECT_FALSE(Form37->sBitBtn5->isHidden());
    EXPECT_EQ(Form37->VideoWindow1->size(), QSize(150, 113));  // 150 / (640 / 480), rounded
    EXPECT_TRUE(WaitUntil([] { return !Form37->VideoWindow1->pixmap().isNull(); }, 3000));

    Form37->sBitBtn5Click();
    ASSERT_TRUE(Form37->Work.HasPicture);
    EXPECT_EQ(Form37->Work.PictureArea, QRect(0, 0, 800, 600));  // 4:3 fills it
    EXPECT_TRUE(Form37->sBitBtn3->isEnabled());
    const QImage& clean = Form37->Work.Clean();
    // Away from the moving bar, green grows downwards and red to the right.
    for (int x : {20, 400}) {
        const QColor top = clean.pixelColor(x, 5), bottom = clean.pixelColor(x, 595);
        // The bar's place at the moment of the snapshot is not known, so a column it covers is
        // left out.
        if (OnBar(top))
            continue;
        EXPECT_LT(top.green() + 80, bottom.green()) << x;
    }
    const QColor left = clean.pixelColor(30, 300), right = clean.pixelColor(790, 300);
    if (!OnBar(left) && !OnBar(right)) {
        EXPECT_LT(left.red() + 80, right.red());
    }

    // Off again: preview and snapshot go, the caption comes back.
    Form37->sBitBtn2Click();
    // The same button switches the camera on and off, so the second click has to stop it.
    EXPECT_FALSE(Form37->Camera->Running());
    EXPECT_TRUE(Form37->sBitBtn5->isHidden());
    EXPECT_TRUE(Form37->VideoWindow1->isHidden());
    EXPECT_EQ(Form37->sBitBtn2->text(), QStringLiteral("Photo from webcam"));

    // Closing the editor stops a running camera.
    Form37->sBitBtn2Click();
    ASSERT_TRUE(Form37->Camera->Running());
    Form37->close();
    EXPECT_FALSE(Form37->Camera->Running());
}

TEST(AvatarCamera, CameraWithoutAUsableFormatSaysSo) {
    TEditorFixture f;
    // The device carries the selected id, so it counts as present, but its only format has an
    // unknown kind.
    Form37->Camera->Devices = [] {
        return std::vector<TCameraDevice>{{SyntheticCameraId, "Test picture", {{320, 240, 7, 30}}}};
    };
    // The button's state was worked out from the former device list and has to be renewed.
    Form37->UpdateCameraButton();
    ASSERT_TRUE(Form37->sBitBtn2->isEnabled());
    Form37->sBitBtn2Click();
    EXPECT_FALSE(Form37->Camera->Running());
    // The language is still the default one, hence the Czech text. Only its beginning is compared,
    // so more may follow it.
    EXPECT_TRUE(DlgWin.LastText().startsWith(
        QString::fromUtf8("Nenalezeno záznamové zařízení nebo požadovaný formát videa.")));
    EXPECT_TRUE(Form37->sBitBtn5->isHidden());
}

}  // namespace
