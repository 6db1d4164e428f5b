// The avatar editor's work area: fitting, putting the current avatar, the square the mouse
// drags and the preview cut from it.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "session/avatar_crop.h"

namespace {

// The fill covers the undefined pixels of a new image, so a colour found later comes from the
// picture or from the work area.
QImage Solid(int w, int h, QColor c) {
    QImage i(w, h, QImage::Format_RGB32);
    i.fill(c);
    return i;
}

// The work area is 800 by 600. A picture is scaled until one side fits and centred along the
// other: 300x900 becomes 600 high and 200 wide, with its left edge at (800 - 200) / 2 = 300.
TEST(AvatarWorkArea, FitKeepsTheAspectCentred) {
    const struct {
        int w, h;
        QRect area;
        int side;
    } cases[] = {
        {1000, 1000, QRect(100, 0, 600, 600), 600},  // the whole picture is the first square
        {400, 300, QRect(0, 0, 800, 600), 600},      // the work area's own aspect
        {1600, 400, QRect(0, 200, 800, 200), 200},   // wide: full width, centred down
        {300, 900, QRect(300, 0, 200, 600), 200},    // tall: 200 wide
        {3, 2, QRect(0, 33, 800, 534), 534},         // 800 / 1.5 = 533.33, rounded to 533
        {5, 4, QRect(25, 0, 750, 600), 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        TAvatarWorkArea a;
        a.Fit(Solid(c.w, c.h, Qt::yellow));
        EXPECT_EQ(a.PictureArea, c.area);
        // The first selection sits in the picture's top left corner, not in its centre, with the
        // shorter side as its length.
        EXPECT_EQ(a.Selection, QRect(c.area.topLeft(), QSize(c.side, c.side)));
        EXPECT_TRUE(a.HasPicture);
        // Black outside the picture, the picture inside.
        EXPECT_EQ(a.Clean().pixelColor(c.area.center()), QColor(Qt::yellow));
        // A bar exists only where the picture does not reach the edge, so each probe is made only
        // when there is one to hit.
        if (c.area.left() > 0) {
            EXPECT_EQ(a.Clean().pixelColor(0, 300), QColor(Qt::black));
        }
        if (c.area.top() > 0) {
            EXPECT_EQ(a.Clean().pixelColor(400, 0), QColor(Qt::black));
        }
    }
}

TEST(AvatarWorkArea, PutPictureCentresTheAvatarAtItsSize) {
    TAvatarWorkArea a;
    QImage avatar = Solid(130, 130, Qt::blue);
    a.PutPicture(avatar);
    // Not scaled, only centred: (800 - 130) / 2 = 335 and (600 - 130) / 2 = 235.
    EXPECT_EQ(a.PictureArea, QRect(335, 235, 130, 130));
    EXPECT_EQ(a.Selection, QRect(335, 235, 130, 130));
    EXPECT_EQ(a.Preview().pixelColor(65, 65), QColor(Qt::blue));
    // A picture larger than the work area is fitted instead.
    a.PutPicture(Solid(1600, 1200, Qt::green));
    // 1600x1200 has the work area's own aspect, so it fills it without bars.
    EXPECT_EQ(a.PictureArea, QRect(0, 0, 800, 600));
}

// The side is the shorter of the two distances dragged, but at least 130, then cut to the room
// left. From (200, 100) to (500, 300) that is min(300, 200) = 200. From x = 790 only 799 - 790 = 9
// remains. At x = 799 there is no room at all, so the square goes left and starts at 799 - 130 =
// 669.
TEST(AvatarWorkArea, MouseDragsASquareInsideThePicture) {
    const struct {
        const char* what;
        QPoint press, move;
        QRect selection;
    } cases[] = {
        {"a click takes 130 pixels right and down", {200, 100}, {200, 100},
         QRect(200, 100, 130, 130)},
        {"dragging further grows the square by the shorter side", {200, 100}, {500, 300},
         QRect(200, 100, 200, 200)},
        {"dragging up and left", {500, 400}, {200, 250}, QRect(350, 250, 150, 150)},
        {"a short drag keeps 130", {200, 100}, {250, 150}, QRect(200, 100, 130, 130)},
        {"near the right edge the square stays inside", {790, 100}, {795, 105},
         QRect(790, 100, 9, 9)},
        {"at the right edge the square turns left", {799, 100}, {799, 100},
         QRect(669, 100, 130, 130)},
        {"dragging left from the right edge", {790, 100}, {750, 150},
         QRect(660, 100, 130, 130)},
        {"a press outside the picture is clamped to it", {-50, -50}, {-50, -50},
         QRect(0, 0, 130, 130)},
        {"the pointer beyond the picture stops at its edge", {600, 400}, {2000, 2000},
         QRect(600, 400, 199, 199)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TAvatarWorkArea a;
        // Fills the work area exactly, so mouse positions and picture positions are the same.
        a.Fit(Solid(800, 600, Qt::yellow));
        a.Press(c.press);
        EXPECT_TRUE(a.Dragging);
        a.Move(c.move);
        // Released where the last move ended, so the release must not change the selection again.
        a.Release(c.move);
        EXPECT_FALSE(a.Dragging);
        EXPECT_EQ(a.Selection, c.selection);
        EXPECT_TRUE(a.PictureArea.contains(a.Selection));
    }
}

TEST(AvatarWorkArea, PreviewIsTheSelectedPart) {
    QImage picture(800, 600, QImage::Format_RGB32);
    picture.fill(Qt::white);
    // Only the lower right quarter is red, so a preview cut from the wrong place would come out
    // white.
    for (int y = 300; y < 600; ++y)
        for (int x = 400; x < 800; ++x)
            picture.setPixelColor(x, y, Qt::red);
    TAvatarWorkArea a;
    a.Fit(picture);
    a.Press({450, 350});
    // No Move in between: Release alone has to take the end point. The square is 200 wide, from
    // (450, 350), and is scaled down to 130 for the preview.
    a.Release({650, 550});
    const QImage preview = a.Preview();
    EXPECT_EQ(preview.size(), QSize(130, 130));
    EXPECT_EQ(preview.pixelColor(65, 65), QColor(Qt::red));
    // The display shows the red outline over the picture.
    EXPECT_EQ(a.Display().pixelColor(450, 450), QColor(Qt::red));
    // Before any picture the mouse does nothing.
    TAvatarWorkArea empty;
    empty.Press({10, 10});
    // Without a picture there is no area to clamp the press to, so no drag may begin.
    EXPECT_FALSE(empty.Dragging);
}

TEST(FilePictureSource, JpegOrAnError) {
    QTemporaryDir dir;
    const QString good = dir.path() + "/a.jpg", bad = dir.path() + "/b.jpg";
    ASSERT_TRUE(Solid(64, 48, Qt::yellow).save(good, "JPG"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Begins with the JPEG signature, so the file is refused for its content and not for its first
    // bytes.
    f.write("\xFF\xD8\xFF garbage");
    // Closing writes out the buffered bytes before the source reads the file.
    f.close();
    const struct {
        QString path;
        bool picture;
        const char* error;
    } cases[] = {
        {good, true, ""},
        {bad, false, "not a picture"},
        {dir.path() + "/missing.jpg", false, "not a picture"},
        {QString(), false, ""},  // cancelled
    };
    for (const auto& c : cases) {
        TFilePictureSource s;
        s.BadFileText = QStringLiteral("not a picture");
        // Stands in for the file dialog; an empty path means the user cancelled. The reference to
        // the row is good only within this pass of the loop.
        s.Pick = [&c] { return c.path; };
        // Filled beforehand, so a good picture and a cancelled choice must both clear the old
        // error.
        QString error = QStringLiteral("stale");
        const QImage got = s.Take(error);
        EXPECT_EQ(!got.isNull(), c.picture) << c.path.toStdString();
        EXPECT_EQ(error, QString::fromUtf8(c.error)) << c.path.toStdString();
    }
}

}  // namespace
