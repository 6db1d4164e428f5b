// The avatar editor TForm37: a picture from a source on the 800 x 600 work area, a square
// chosen with the mouse, its 130 x 130 preview; OK hands the preview to the account editor.
#pragma once

#include <QImage>
#include <QWidget>

#include <memory>

#include "session/avatar_crop.h"

class QLabel;
class QPushButton;

// The work area on screen: paints the editor's display picture and passes the left button.
class TAvatarCanvas : public QWidget {
    Q_OBJECT
public:
    TAvatarCanvas(TAvatarWorkArea& area, QWidget* parent);
    QSize sizeHint() const override { return {AvatarWorkWidth, AvatarWorkHeight}; }
signals:
    void SelectionChanged();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    TAvatarWorkArea& Area;
};

class TForm37 : public QWidget {
    Q_OBJECT
public:
    explicit TForm37(QWidget* parent = nullptr);

    void PutPicture(const QImage& picture);
    void sBitBtn1Click();  // load from file
    void sBitBtn3Click();  // OK
    void Retranslate();
    // The preview of the current selection is shown again.
    void SelectionApplied();

    TAvatarWorkArea Work;
    // The file source (an open dialog by default) and the camera chosen in the options.
    TFilePictureSource FileSource;
    class TAvatarCamera* Camera = nullptr;
    void sBitBtn2Click();  // camera on or off
    bool CameraRunning() const;
    void sBitBtn5Click();  // snapshot into the work area
    // The camera button is enabled when the chosen camera exists.
    void UpdateCameraButton();

    TAvatarCanvas* Image1 = nullptr;
    QLabel* FinalPrew = nullptr;
    QPushButton* sBitBtn1 = nullptr;
    QPushButton* sBitBtn2 = nullptr;  // camera
    QPushButton* sBitBtn3 = nullptr;  // OK
    QPushButton* sBitBtn4 = nullptr;  // close
    QPushButton* sBitBtn5 = nullptr;  // snapshot, while the camera runs
    QLabel* sLabelCamera = nullptr;   // above the preview
    QLabel* VideoWindow1 = nullptr;   // camera preview

protected:
    void closeEvent(QCloseEvent* e) override;
};

extern TForm37* Form37;
