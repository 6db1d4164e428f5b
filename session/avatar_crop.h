// The avatar editor's work area without widgets: an 800 x 600 picture on black, the area the
// picture covers, the square selection the mouse drags, and the 130 x 130 preview cut from it.
// Pictures come from a picture source: a JPEG file now; a camera snapshot is another source.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>

constexpr int AvatarWorkWidth = 800;
constexpr int AvatarWorkHeight = 600;
constexpr int AvatarSide = 130;

class TAvatarWorkArea {
public:
    TAvatarWorkArea();

    // Stretches the picture over the largest rectangle of its aspect, centred.
    void Fit(const QImage& picture);
    // Puts the picture at its own size in the middle (the current avatar); a picture larger
    // than the work area is fitted.
    void PutPicture(const QImage& picture);

    // The mouse, left button only: press starts the square, move drags it, release ends it.
    void Press(QPoint p);
    void Move(QPoint p);
    void Release(QPoint p);

    // The selected part of the picture scaled to 130 x 130.
    QImage Preview() const;
    // The picture with the selection drawn on it (and the dotted pointer rectangle while
    // dragging).
    QImage Display() const;

    const QImage& Clean() const { return CleanPicture; }
    QRect PictureArea;  // what the picture covers
    QRect Selection;    // in order: the top-left corner and a square size
    bool Dragging = false;
    bool HasPicture = false;

private:
    void AreaTaken(const QRect& area);
    // The square from the start towards the pointer by the editor's rules.
    QRect SquareTowards(QPoint corner, QPoint pointer) const;

    QImage CleanPicture;
    QPoint Start, Pointer;
};

// Where the editor's pictures come from.
class TAvatarPictureSource {
public:
    virtual ~TAvatarPictureSource() = default;
    // Whether the source can give a picture now.
    virtual bool Available() const = 0;
    // A picture, or a null one: Error then says why (empty when the user cancelled).
    virtual QImage Take(QString& Error) = 0;
};

// A JPEG file that Pick names (an open dialog in the window); Error is BadFileText for a file
// that is no readable JPEG picture.
class TFilePictureSource : public TAvatarPictureSource {
public:
    std::function<QString()> Pick;
    QString BadFileText;
    bool Available() const override { return true; }
    QImage Take(QString& Error) override;
};
