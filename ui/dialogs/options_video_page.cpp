/*
 * Lists the cameras and their picture sizes, turns the quality level into a bit rate, and runs a
 * camera test with a small preview. Choices flow downwards: a refresh fills the device list, the
 * chosen device fills the format list, and the format together with the slider gives the bit rate
 * and its label. On the way the choices are written to the settings globals, so lists are refilled
 * with signals blocked and the next handler is called directly. A test hands a shared frame slot
 * to the camera, and a timer polls that slot and draws new frames.
 */
#include "ui/dialogs/options_video_page.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>

#include "media/colour_convert.h"
#include "media/video_rules.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/dlg_win.h"

namespace {

QString Tr(const char* czech, const char* english) {
    return QString::fromUtf8(LanguageIndex == 1 ? english : czech);
}

}  // namespace

// Formats are not merged, so a size offered in two pixel formats appears twice in both lists. The
// ID is printed in decimal: YUY2 gives 844715353, other formats 0. Bits are bytes per pixel times
// 8, so a format of 3 bytes shows 24.
QString VideoFormatInfoText(const std::vector<TCameraFormat>& formats) {
    QString text = QStringLiteral("Resolutions:");
    for (const TCameraFormat& f : formats)
        text += QStringLiteral("%1 x %2\r\n").arg(f.Width).arg(f.Height);
    text += QStringLiteral("\r\nColor spaces:\r\n");
    for (const TCameraFormat& f : formats) {
        const uint32_t fourCC = f.Format == CameraYUY2 ? 0x32595559u : 0u;
        text += QStringLiteral("ID %1 - bits %2\r\n").arg(fourCC).arg(CameraBytesPerPixel(f.Format) * 8);
    }
    return text;
}

TVideoPage::TVideoPage(QWidget* page, QComboBox* devices, QComboBox* formats)
    : QObject(page), sComboBox1(devices), sComboBox3(formats), Preview(this, 40, [this] { PreviewTick(); }) {
    JvxSlider5 = new QSlider(Qt::Horizontal, page);
    JvxSlider5->setRange(1, 5);
    JvxSlider5->setValue(3);
    sLabel11 = new QLabel(page);
    sLabel12 = new QLabel(page);
    sLabel12->setWordWrap(true);
    auto* row = new QHBoxLayout;
    sBitBtn5 = new QPushButton(page);
    sBitBtn3 = new QPushButton(page);
    row->addWidget(sBitBtn5);
    row->addWidget(sBitBtn3);
    VideoWindow1 = new QLabel(page);
    VideoWindow1->setFixedSize(160, 120);
    VideoWindow1->setStyleSheet(QStringLiteral("background: black"));
    if (QLayout* l = page->layout()) {
        l->addWidget(JvxSlider5);
        l->addWidget(sLabel11);
        l->addWidget(sLabel12);
        if (auto* box = qobject_cast<QBoxLayout*>(l))
            box->addLayout(row);
        l->addWidget(VideoWindow1);
    }
    connect(sBitBtn5, &QPushButton::clicked, this, [this] { sBitBtn5Click(); });
    connect(sBitBtn3, &QPushButton::clicked, this, [this] { sBitBtn3Click(); });
    connect(sComboBox1, &QComboBox::currentIndexChanged, this, [this] { sComboBox1Change(); });
    connect(sComboBox3, &QComboBox::currentIndexChanged, this, [this] { JvxSlider5Change(); });
    connect(JvxSlider5, &QSlider::valueChanged, this, [this] { JvxSlider5Change(); });
    // Both filters end in eventFilter below, which tells the button from the page by the watched
    // object.
    page->installEventFilter(this);  // the list when the page is first shown
    sBitBtn5->installEventFilter(this);
    Retranslate();
}

bool TVideoPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == sBitBtn5) {
        if (event->type() == QEvent::MouseButtonPress) {
            const auto* m = static_cast<QMouseEvent*>(event);
            if (m->button() == Qt::LeftButton && (m->modifiers() & Qt::ControlModifier)) {
                QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Vantok"), VideoFormatInfo,
                                QMessageBox::Ok, sBitBtn5->window());
                box.exec();
                // Swallowing the press keeps the button from going down, so no click follows and
                // sBitBtn5Click does not run.
                return true;  // no refresh
            }
        }
        return QObject::eventFilter(watched, event);
    }
    if (event->type() == QEvent::Show) {
        EnsureListed();
    }
    return QObject::eventFilter(watched, event);
}

void TVideoPage::EnsureListed() {
    if (!Listed) {
        sBitBtn5Click();
    }
}

void TVideoPage::ShowCameraNote() {
    sLabel12->setText(HaveRealCamera() ? QString()
                                       : Tr("Nenalezena žádná kamera, k dispozici je zkušební obraz.",
                                            "No camera found; a test picture is offered."));
}

TVideoPage::~TVideoPage() { StopTest(); }

void TVideoPage::Retranslate() {
    sBitBtn5->setText(Tr("Obnovit", "Refresh"));
    if (!TestRunning())
        sBitBtn3->setText(Tr("Test videa", "Video test"));
    // Before the first listing the note is left alone, because ShowCameraNote would ask the system
    // for its cameras.
    if (Listed)
        ShowCameraNote();
    JvxSlider5Change();
}

void TVideoPage::sBitBtn5Click() {
    // Set before the work begins, so that EnsureListed does not start a second listing from within
    // this one.
    Listed = true;
    StopTest();
    // Adding the first item to an empty combo box selects it. Unblocked, that would run
    // sComboBox1Change and overwrite VideoDevice with the first camera before the saved name is
    // looked up below.
    const QSignalBlocker block(sComboBox1);
    sComboBox1->clear();
    Devices = CameraDevices(!HaveRealCamera());
    for (const TCameraDevice& d : Devices)
        sComboBox1->addItem(d.Name, d.Id);
    // The setting holds the camera's name, while its id travels as item data. A saved camera that
    // is gone gives way to the first in the list; an empty list leaves -1.
    int index = sComboBox1->findText(VideoDevice);
    if (index < 0 && sComboBox1->count() > 0)
        index = 0;
    sComboBox1->setCurrentIndex(index);
    // Called directly because the blocker is still in force. It also stores the name of a fallback
    // camera in VideoDevice.
    sComboBox1Change();
    ShowCameraNote();
}

void TVideoPage::sComboBox1Change() {
    // As with the device list, filling this one unblocked would let JvxSlider5Change replace the
    // saved VideoResolution with the first size added.
    const QSignalBlocker block(sComboBox3);
    sComboBox3->clear();
    const int i = sComboBox1->currentIndex();
    VideoFormatInfo = VideoFormatInfoText(i >= 0 && size_t(i) < Devices.size() ? Devices[size_t(i)].Formats
                                                                               : std::vector<TCameraFormat>{});
    if (i >= 0 && size_t(i) < Devices.size()) {
        VideoDevice = sComboBox1->currentText();
        // The outer loop sets the order from small to large, whatever order the camera reports.
        // Sizes outside this table are not offered.
        for (auto [w, h] : {std::pair{176, 144}, {320, 240}, {352, 288}, {640, 480}, {800, 600}, {1280, 720}})
            for (const TCameraFormat& f : Devices[size_t(i)].Formats) {
                if (f.Width != w || f.Height != h)
                    continue;
                QString text = VideoSizeText(w, h);
                if (w == 1280)
                    text += QStringLiteral(" (HD)");
                // A camera may report one size in several pixel formats; 320 x 240 as both YUY2
                // and RGB still gives a single entry.
                if (sComboBox3->findText(text) < 0)
                    sComboBox3->addItem(text);
            }
    }
    // If this camera lacks the saved size, the first entry is taken and JvxSlider5Change stores
    // it. With no entry at all the saved size is kept.
    int sel = sComboBox3->findText(VideoResolution);
    if (sel < 0 && sComboBox3->count() > 0)
        sel = 0;
    sComboBox3->setCurrentIndex(sel);
    JvxSlider5Change();
}

// Serves both the slider and the format list, since the bit rate depends on the two together. It
// also runs on Retranslate to renew the quality word.
void TVideoPage::JvxSlider5Change() {
    JvxSlider5->setEnabled(sComboBox1->currentIndex() >= 0 && sComboBox3->currentIndex() >= 0);
    if (sComboBox3->currentIndex() >= 0)
        VideoResolution = sComboBox3->currentText();
    const int level = JvxSlider5->value();
    VideoBitrate = VideoBitrateKbps(level, sComboBox3->currentText());
    static const char* const words[5][2] = {{"Nejnižší", "Very low"}, {"Nízká", "Low"},
                                            {"Střední", "Medium"}, {"Vysoká", "Good"},
                                            {"Nejvyšší", "High"}};
    // Level 3 picks words[2], "Medium"; the clamp keeps the index within the five rows.
    const char* const* w = words[std::clamp(level, 1, 5) - 1];
    sLabel11->setText(Tr(w[0], w[1]) + QStringLiteral(" (%1KB/s)").arg(VideoBitrate));
}

TVideoChoice TVideoPage::Choice() const {
    // Filling the lists on demand changes the page, hence the cast in a const method. With no
    // camera selected the returned id is empty, which callers have to check.
    const_cast<TVideoPage*>(this)->EnsureListed();
    return {sComboBox1->currentData().toString(), sComboBox3->currentText(), JvxSlider5->value(),
            sLabel11->text()};
}

void TVideoPage::StopTest() {
    // The timer stops before the camera goes. Resetting TestCamera is what makes TestRunning
    // false.
    Preview.Stop();
    if (TestCamera)
        TestCamera->Stop();
    TestCamera.reset();
    if (sBitBtn3)
        sBitBtn3->setText(Tr("Test videa", "Video test"));
}

void TVideoPage::sBitBtn3Click() {
    // An unset VideoCallRunning counts as no call.
    if (VideoCallRunning && VideoCallRunning()) {
        DlgWin.ShowMsg(2, false, QStringLiteral("Nelze aktivovat test videa během videohovoru."));
        return;
    }
    if (TestRunning()) {
        StopTest();
        return;
    }
    // Choice may list the cameras first, which fills Devices for the loop below and calls
    // StopTest, so it has to come before the test camera is opened.
    const TVideoChoice c = Choice();
    std::optional<TCameraFormat> f;
    for (const TCameraDevice& d : Devices)
        if (d.Id == c.CameraId)
            f = ChooseCaptureFormat(d.Formats, c.FormatText);
    if (c.CameraId.isEmpty() || !f) {
        DlgWin.ShowMsg(4, false, Tr("Nenalezeno vstupní záznamové zařízení nebo požadovaný formát videa.",
                                    "Input video device or specified video parameters not found."));
        return;
    }
    // Each test gets its own slot, shared with the camera, so frames of an earlier test cannot
    // appear in this preview.
    TestSlot = std::make_shared<TFrameSlot>();
    TestCamera = OpenCamera(c.CameraId, TestSlot);
    if (!TestCamera || !TestCamera->Start(*f)) {
        // TestRunning looks at this pointer, so a camera that failed to start must not stay in it;
        // the next click would otherwise count as a stop.
        TestCamera.reset();
        DlgWin.ShowMsg(4, false, Tr("Nelze aktivovat vybrané videozařízení.", "Unable to activate selected video device."));
        return;
    }
    Seen = 0;
    Preview.Start();
    sBitBtn3->setText(QStringLiteral("Stop"));
}

void TVideoPage::PreviewTick() {
    TCameraFormat f;
    // Without a new frame the last picture stays on screen.
    if (!TestSlot || !TestSlot->ReadIfNewer(Bits, f, Seen))
        return;
    QImage img;
    if (f.Format == CameraYUY2) {
        std::vector<uint8_t> rgb(size_t(f.Width) * size_t(f.Height) * 3);
        YUY2ToRGB24(Bits.data(), rgb.data(), f.Width, f.Height);
        // QImage does not own the buffer it is given, and rgb ends with this block, so copy is
        // needed. Bits is likewise reused for the next frame. The line length is passed because
        // QImage otherwise expects lines padded to 4 bytes: a width of 322 has 966 bytes, not 968.
        img = QImage(rgb.data(), f.Width, f.Height, f.Width * 3, QImage::Format_RGB888).copy();
    } else if (f.Format == CameraRGB32) {
        img = QImage(Bits.data(), f.Width, f.Height, f.Width * 4, QImage::Format_RGB32).copy();
    } else {
        img = QImage(Bits.data(), f.Width, f.Height, f.Width * 3, QImage::Format_RGB888).copy();
    }
    // The picture is fitted into 160 x 120 without distortion, so 1280 x 720 becomes 160 x 90.
    VideoWindow1->setPixmap(QPixmap::fromImage(img.scaled(VideoWindow1->size(), Qt::KeepAspectRatio)));
}
