/*
 * Lets the user make an avatar from a JPEG file or a webcam snapshot by selecting part of a
 * picture. Pictures from either source go into Work, the canvas shows it and turns mouse drags
 * into a selection, and SelectionApplied refreshes the preview and the OK button. OK hands the
 * preview image to the account editor Form22. Closing by any route stops the camera and enables
 * Form22 again. Code that changes Work must repaint the canvas and call SelectionApplied
 * afterwards.
 */
#include "ui/dialogs/avatar_editor_window.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "lang/languages.h"
#include "ui/dialogs/avatar_camera.h"
#include "lang/ui_texts.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/account_window.h"
#include "ui/dialogs/dlg_win.h"

TForm37* Form37 = nullptr;

// The fixed size equals the work area, so mouse positions can be passed to it without scaling.
TAvatarCanvas::TAvatarCanvas(TAvatarWorkArea& area, QWidget* parent)
    : QWidget(parent), Area(area) {
    setFixedSize(AvatarWorkWidth, AvatarWorkHeight);
    setCursor(Qt::CrossCursor);
}

void TAvatarCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, Area.Display());
}

void TAvatarCanvas::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    Area.Press(e->position().toPoint());
    update();
}

void TAvatarCanvas::mouseMoveEvent(QMouseEvent* e) {
    // Moves also arrive while another button is held; only a drag begun by a left press may change
    // the selection.
    if (!Area.Dragging)
        return;
    Area.Move(e->position().toPoint());
    update();
}

void TAvatarCanvas::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !Area.Dragging)
        return;
    Area.Release(e->position().toPoint());
    update();
    // Emitted after Release, so the listener builds the preview from the finished selection.
    // During the drag just the canvas is repainted.
    emit SelectionChanged();
}

TForm37::TForm37(QWidget* parent) : QWidget(parent, Qt::Window) {
    Image1 = new TAvatarCanvas(Work, this);
    FinalPrew = new QLabel(this);
    FinalPrew->setFixedSize(AvatarSide, AvatarSide);
    FinalPrew->setFrameShape(QFrame::Box);
    sBitBtn1 = new QPushButton(this);
    sBitBtn2 = new QPushButton(this);
    sBitBtn3 = new QPushButton(QStringLiteral("OK"), this);
    sBitBtn4 = new QPushButton(this);
    sBitBtn5 = new QPushButton(this);
    // The snapshot button, camera label and video picture stay hidden until a camera has started.
    sBitBtn5->hide();
    sLabelCamera = new QLabel(this);
    sLabelCamera->hide();
    VideoWindow1 = new QLabel(this);
    VideoWindow1->setFixedSize(150, 112);
    VideoWindow1->setStyleSheet(QStringLiteral("background: black"));
    VideoWindow1->hide();
    // Must exist before the Retranslate call below, which asks it whether it is running and
    // whether its device is present.
    Camera = new TAvatarCamera(this, VideoWindow1);
    Camera->DeviceId = VideoDevice;
    // The camera button shows when a capture device is chosen in the options.
    sBitBtn2->setVisible(!VideoDevice.isEmpty());

    auto* side = new QVBoxLayout;
    side->addWidget(FinalPrew);
    side->addWidget(sBitBtn1);
    side->addWidget(sBitBtn2);
    side->addWidget(sLabelCamera);
    side->addWidget(VideoWindow1);
    side->addWidget(sBitBtn5);
    side->addStretch(1);
    side->addWidget(sBitBtn3);
    side->addWidget(sBitBtn4);
    auto* h = new QHBoxLayout(this);
    h->addWidget(Image1);
    h->addLayout(side);
    // The window is kept at its layout's size, so it grows and shrinks as the camera controls are
    // shown and hidden.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    // A cancelled file dialog returns an empty name.
    FileSource.Pick = [this] {
        return QFileDialog::getOpenFileName(this, QString(), QString(),
                                            QStringLiteral("JPEG (*.jpg)"));
    };
    connect(Image1, &TAvatarCanvas::SelectionChanged, this, [this] { SelectionApplied(); });
    connect(sBitBtn1, &QPushButton::clicked, this, [this] { sBitBtn1Click(); });
    connect(sBitBtn3, &QPushButton::clicked, this, [this] { sBitBtn3Click(); });
    connect(sBitBtn4, &QPushButton::clicked, this, [this] { close(); });
    connect(sBitBtn2, &QPushButton::clicked, this, [this] { sBitBtn2Click(); });
    connect(sBitBtn5, &QPushButton::clicked, this, [this] { sBitBtn5Click(); });
    Retranslate();
    RegisterLanguageWindow(this, [this] { Retranslate(); });
    // Brings the preview and the OK button in line with Work before the window is first used.
    SelectionApplied();
}

void TForm37::Retranslate() {
    const bool en = LanguageIndex == 1;
    // For a language other than the two, the texts stay as they are and the camera button is not
    // updated either.
    if (LanguageIndex != 0 && !en)
        return;
    setWindowTitle(en ? QStringLiteral("Avatar") : QStringLiteral("Avatar"));
    sBitBtn1->setText(en ? QStringLiteral("Load from file...")
                         : QString::fromUtf8("Načíst ze souboru..."));
    sBitBtn2->setText(en ? QStringLiteral("Photo from webcam")
                         : QString::fromUtf8("Foto z webkamery"));
    sBitBtn4->setText(en ? QStringLiteral("Close") : QString::fromUtf8("Zavřít"));
    // This button switches the camera both on and off, so a running camera replaces the caption
    // set above. That is why Retranslate is called after each start and stop in this window.
    if (Camera->Running())
        sBitBtn2->setText(en ? QStringLiteral("Turn webcam off")
                             : QString::fromUtf8("Vypnout webkameru"));
    sBitBtn5->setText(en ? QStringLiteral("Take snapshot") : QString::fromUtf8("Snímek"));
    sLabelCamera->setText(en ? QStringLiteral("Webcam:") : QStringLiteral("Webkamera:"));
    UpdateCameraButton();
    FileSource.BadFileText = sPictureNotBmpJpeg;
}

// Visibility depends on a device being chosen, enabling on that device being present now. With a
// device chosen but unplugged, the button is visible, greyed out and explains itself in the
// tooltip.
void TForm37::UpdateCameraButton() {
    const bool en = LanguageIndex == 1;
    const bool camera = Camera->Exists();
    sBitBtn2->setEnabled(camera);
    sBitBtn2->setToolTip(camera ? QString()
                                : (en ? QStringLiteral("No camera is available.")
                                      : QString::fromUtf8("Kamera není k dispozici.")));
}

bool TForm37::CameraRunning() const { return Camera && Camera->Running(); }

// Acts as a switch: a running camera is stopped and its controls hidden, otherwise a start is
// tried and the controls appear only if it succeeds.
void TForm37::sBitBtn2Click() {
    if (Camera->Running()) {
        Camera->Stop();
        sBitBtn5->hide();
        sLabelCamera->hide();
        Retranslate();
        return;
    }
    QString error;
    if (!Camera->Start(error)) {
        // Start leaves the error empty when the device and format were found but the device did
        // not start; the general message is used for that case.
        if (!error.isEmpty())
            DlgWin.ShowMsg(4, false, error);
        else
            DlgWin.ShowMsg(4, true,
                           LanguageIndex == 1
                               ? QStringLiteral("Unable to activate video input device.")
                               : QString::fromUtf8("Nepodařilo se aktivovat záznam video zařízení."));
        return;
    }
    sLabelCamera->show();
    sBitBtn5->show();
    Retranslate();
}

void TForm37::sBitBtn5Click() {
    const QImage shot = Camera->Snapshot();
    // No picture has arrived yet, so the click has no effect and the work area keeps its content.
    if (shot.isNull())
        return;
    // The camera keeps running, so another snapshot can replace this one.
    Work.Fit(shot);
    Image1->update();
    SelectionApplied();
}

// The common last step after a change to Work: it redraws the preview and allows OK only while
// there is a picture.
void TForm37::SelectionApplied() {
    FinalPrew->setPixmap(QPixmap::fromImage(Work.Preview()));
    sBitBtn3->setEnabled(Work.HasPicture);
}

void TForm37::PutPicture(const QImage& picture) {
    Work.PutPicture(picture);
    Image1->update();
    SelectionApplied();
}

void TForm37::sBitBtn1Click() {
    // Set again at each click, so the error uses the text that is current now.
    FileSource.BadFileText = sPictureNotBmpJpeg;
    QString error;
    const QImage picture = FileSource.Take(error);
    if (picture.isNull()) {
        // A null picture with an empty error ends quietly; the work area is unchanged in both
        // cases.
        if (!error.isEmpty())
            DlgWin.ShowMsg(3, false, error);
        return;
    }
    Work.Fit(picture);
    Image1->update();
    SelectionApplied();
}

void TForm37::sBitBtn3Click() {
    // The button is disabled in this state; the test also covers calls that do not come from a
    // click.
    if (!Work.HasPicture)
        return;
    // The account editor gets the same image that the preview shows, not the whole work area.
    // Without a Form22 the window just closes.
    if (Form22)
        Form22->SetAvatarPicture(Work.Preview());
    close();
}

// OK, the Close button and the title bar all end here, so the clean-up is kept in this one place.
void TForm37::closeEvent(QCloseEvent* e) {
    if (Camera->Running()) {
        Camera->Stop();
        sBitBtn5->hide();
        sLabelCamera->hide();
        // Must follow Stop, because the button's caption depends on whether the camera is running.
        Retranslate();
    }
    if (Form22) {
        // Enabled before it is activated, since a disabled window cannot take input. A hidden
        // Form22 is enabled too but not brought to the front.
        Form22->setEnabled(true);
        if (Form22->isVisible()) {
            Form22->raise();
            Form22->activateWindow();
        }
    }
    QWidget::closeEvent(e);
}
