/*
 * Keeps a picture on a black 800 x 600 canvas and lets the mouse cut a square out of it. Fit and
 * PutPicture draw the picture and hand the rectangle it covers to AreaTaken, which resets the
 * selection. Press, Move and Release then work inside that rectangle, and they do nothing until a
 * picture is there or a drag has begun. CleanPicture never receives the selection marks, so
 * Preview can cut from it at any moment. The file source at the end reads a picked JPEG file with
 * limits on file size and picture side.
 */
#include "session/avatar_crop.h"

#include <QFile>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "session/avatar_jpeg.h"

namespace {

// Nearest integer, halves to the even one.
int RoundEven(double v) {
    const double f = std::floor(v);
    // The fraction is exactly 0.5 for halves, and then only an odd floor is raised: 2.5 gives 2,
    // 3.5 gives 4.
    const double d = v - f;
    if (d > 0.5 || (d == 0.5 && std::fmod(f, 2.0) != 0.0))
        return int(f) + 1;
    return int(f);
}

// Files larger than this are not read as avatar pictures.
constexpr qint64 MaxPictureFile = 16 << 20;
// Nor are pictures with a side beyond this decoded.
constexpr int MaxPictureSide = 8192;

}  // namespace

TAvatarWorkArea::TAvatarWorkArea()
    : CleanPicture(AvatarWorkWidth, AvatarWorkHeight, QImage::Format_RGB888) {
    CleanPicture.fill(Qt::black);
    PictureArea = QRect(0, 0, AvatarWorkWidth, AvatarWorkHeight);
}

void TAvatarWorkArea::AreaTaken(const QRect& area) {
    PictureArea = area;
    const int side = std::min(area.width(), area.height());
    // The first selection is the largest square at the picture's top-left corner. A drag still
    // going on is dropped below, since its start point belonged to the old area.
    Selection = QRect(area.topLeft(), QSize(side, side));
    Dragging = false;
    HasPicture = true;
}

void TAvatarWorkArea::Fit(const QImage& picture) {
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0)
        return;
    CleanPicture.fill(Qt::black);
    const double r = double(picture.width()) / picture.height();
    QRect area;
    // Compares aspects to see which side fills the canvas. A 400 x 400 picture has r = 1, below
    // 800/600, so w = 600, o = 100 and the area runs from x = 100 to 699.
    if (double(AvatarWorkWidth) / AvatarWorkHeight >= r) {
        const int w = RoundEven(r * AvatarWorkHeight);
        const int o = (AvatarWorkWidth - w) / 2;
        area = QRect(QPoint(o, 0), QPoint(AvatarWorkWidth - o - 1, AvatarWorkHeight - 1));
    } else {
        const int h = RoundEven(AvatarWorkWidth / r);
        const int o = (AvatarWorkHeight - h) / 2;
        area = QRect(QPoint(0, o), QPoint(AvatarWorkWidth - 1, AvatarWorkHeight - o - 1));
    }
    QPainter p(&CleanPicture);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(area, picture);
    p.end();
    AreaTaken(area);
}

void TAvatarWorkArea::PutPicture(const QImage& picture) {
    if (picture.isNull())
        return;
    if (picture.width() > AvatarWorkWidth || picture.height() > AvatarWorkHeight) {
        Fit(picture);
        return;
    }
    const int x0 = (AvatarWorkWidth - picture.width()) / 2;
    const int y0 = (AvatarWorkHeight - picture.height()) / 2;
    // Both margins are equal, so an odd size grows by one pixel: for width 131, x0 is 334 and the
    // area spans 334 to 465, which is 132 pixels.
    const QRect area(QPoint(x0, y0), QPoint(AvatarWorkWidth - x0 - 1, AvatarWorkHeight - y0 - 1));
    QPainter p(&CleanPicture);
    p.fillRect(area, Qt::black);
    p.drawImage(area, picture);
    p.end();
    AreaTaken(area);
}

QRect TAvatarWorkArea::SquareTowards(QPoint corner, QPoint pointer) const {
    const QRect a = PictureArea;
    const auto clampX = [&a](int x) { return std::clamp(x, a.left(), a.right()); };
    const auto clampY = [&a](int y) { return std::clamp(y, a.top(), a.bottom()); };
    // Short of 130 pixels, the side runs 130 pixels towards the pointer; where the picture's
    // edge leaves no room at all that way, it runs the other way (never a square of nothing).
    const auto lengthen = [](int start, int at, int towards, const auto& clampTo) {
        if (std::abs(at - start) >= AvatarSide)
            return at;
        const int dir = towards < start ? -1 : 1;
        const int one = clampTo(start + dir * AvatarSide);
        const int other = clampTo(start - dir * AvatarSide);
        return one == start ? other : one;
    };
    const QPoint towards(clampX(pointer.x()), clampY(pointer.y()));
    int cx = lengthen(Start.x(), clampX(corner.x()), towards.x(), clampX);
    int cy = lengthen(Start.y(), clampY(corner.y()), towards.y(), clampY);
    // The shorter side wins, so the square stays inside the picture. From (400,300) with the
    // pointer at (410,500), x is lengthened to 530 and y stays 500; the sides are 130 and 200, and
    // the corner becomes (530,430). Near an edge the side can be below 130: starting at x = 750 on
    // a full-width picture leaves 49.
    const int side = std::min(std::abs(cx - Start.x()), std::abs(cy - Start.y()));
    cx = Start.x() + (cx < Start.x() ? -side : side);
    cy = Start.y() + (cy < Start.y() ? -side : side);
    // Unordered while dragging: from the start to the corner.
    return QRect(Start, QPoint(cx, cy));
}

void TAvatarWorkArea::Press(QPoint p) {
    if (!HasPicture)
        return;
    const QRect a = PictureArea;
    Start = QPoint(std::clamp(p.x(), a.left(), a.right()), std::clamp(p.y(), a.top(), a.bottom()));
    Pointer = Start;
    // With the pointer equal to the start, the square opens to the right and down, or the other
    // way at the right or bottom edge.
    Selection = SquareTowards(Start + QPoint(AvatarSide, AvatarSide), Start);
    Dragging = true;
}

void TAvatarWorkArea::Move(QPoint p) {
    if (!Dragging)
        return;
    // Kept unclamped for the dotted rectangle in Display; SquareTowards clamps its own copy.
    Pointer = p;
    Selection = SquareTowards(p, p);
}

void TAvatarWorkArea::Release(QPoint p) {
    if (!Dragging)
        return;
    Move(p);
    Dragging = false;
    const QPoint a = Selection.topLeft(), b = Selection.bottomRight();
    // QRect counts its bottom-right corner as inside, so the dragged rectangle is one pixel wider
    // than the distance between its corners. Rebuilding it from the distance gives exactly 130 for
    // a minimal square, with the corner in order even after a drag to the left or up.
    const int side = std::abs(b.x() - a.x());
    Selection = QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())), QSize(side, side));
}

QImage TAvatarWorkArea::Preview() const {
    QRect s = Selection.normalized();
    // Before a picture is loaded the selection is empty, and the whole area is used instead.
    if (s.width() <= 0 || s.height() <= 0)
        s = PictureArea;
    return CleanPicture.copy(s)
        .scaled(AvatarSide, AvatarSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

QImage TAvatarWorkArea::Display() const {
    QImage out = CleanPicture.copy();
    if (!HasPicture)
        return out;
    QPainter p(&out);
    if (Dragging) {
        p.setPen(QPen(Qt::white, 1, Qt::DotLine));
        p.drawRect(QRect(Start, Pointer).normalized());
    }
    p.setPen(QPen(Qt::red, 3));
    p.drawRect(Selection.normalized());
    return out;
}

QImage TFilePictureSource::Take(QString& Error) {
    Error.clear();
    const QString path = Pick ? Pick() : QString();
    // Error stays empty here, which is how the caller tells a cancelled choice from a bad file.
    if (path.isEmpty())
        return QImage();
    QFile file(path);
    QImage picture;
    if (file.open(QIODevice::ReadOnly) && file.size() <= MaxPictureFile) {
        const QByteArray bytes = file.readAll();
        picture = DecodeAvatarJpeg(
            {reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())},
            MaxPictureSide);
    }
    if (picture.isNull())
        Error = BadFileText;
    return picture;
}
