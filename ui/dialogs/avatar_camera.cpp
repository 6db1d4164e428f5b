/*
 * Runs the chosen camera for the avatar editor and turns its raw frames into 24-bit images. Start
 * picks a format, opens the source with a shared frame slot and starts the timer. The preview tick
 * and Snapshot both read that slot and convert through CameraFrameImage. Stop ends the timer and
 * the source and hides the preview.
 */
#include "ui/dialogs/avatar_camera.h"

#include <QLabel>
#include <QPixmap>

#include <cmath>

#include "media/colour_convert.h"

std::optional<TCameraFormat> ChooseSnapshotFormat(const std::vector<TCameraFormat>& formats) {
    // The order of kinds outranks size: RGB24 at 320 wide is chosen before YUY2 at 1280. Within a
    // kind the first of equally wide formats stays.
    for (int kind : {CameraRGB24, CameraRGB32, CameraYUY2}) {
        std::optional<TCameraFormat> best;
        for (const TCameraFormat& f : formats) {
            if (f.Format == kind && f.Width > 0 && f.Height > 0 && (!best || f.Width > best->Width))
                best = f;
        }
        if (best)
            return best;
    }
    return std::nullopt;
}

QImage CameraFrameImage(const std::vector<uint8_t>& bits, const TCameraFormat& f) {
    const int bpp = CameraBytesPerPixel(f.Format);
    // Zero bytes per pixel means a format that cannot be converted. The product is computed in
    // size_t so large sizes do not overflow int; 640 x 480 at 3 bytes needs 921600.
    if (bpp == 0 || f.Width <= 0 || f.Height <= 0 ||
        bits.size() < size_t(f.Width) * size_t(f.Height) * size_t(bpp))
        return {};
    if (f.Format == CameraYUY2) {
        // YUY2 packs two pixels into four bytes, so an odd width would end in half a pair.
        if (f.Width % 2)
            return {};
        std::vector<uint8_t> rgb(size_t(f.Width) * size_t(f.Height) * 3);
        YUY2ToRGB24(bits.data(), rgb.data(), f.Width, f.Height);
        // QImage only wraps the local buffer, so copy() is needed before it is freed. The explicit
        // line length matters too: Qt otherwise expects lines padded to 4 bytes, 452 instead of
        // 450 for a width of 150.
        return QImage(rgb.data(), f.Width, f.Height, f.Width * 3, QImage::Format_RGB888).copy();
    }
    if (f.Format == CameraRGB32)
        return QImage(bits.data(), f.Width, f.Height, f.Width * 4, QImage::Format_RGB32)
            .convertToFormat(QImage::Format_RGB888);
    return QImage(bits.data(), f.Width, f.Height, f.Width * 3, QImage::Format_RGB888).copy();
}

TAvatarCamera::TAvatarCamera(QObject* owner, QLabel* preview)
    : QObject(owner), Preview(preview), Timer(this, 40, [this] { PreviewTick(); }) {}

TAvatarCamera::~TAvatarCamera() { Stop(); }

bool TAvatarCamera::Exists() const {
    if (DeviceId.isEmpty())
        return false;
    for (const TCameraDevice& d : Devices())
        if (d.Id == DeviceId)
            return true;
    return false;
}

bool TAvatarCamera::Start(QString& error) {
    // A restart first releases the previous source and timer.
    Stop();
    std::optional<TCameraFormat> format;
    for (const TCameraDevice& d : Devices())
        if (d.Id == DeviceId)
            format = ChooseSnapshotFormat(d.Formats);
    const QString missing = QString::fromUtf8(
        "Nenalezeno záznamové zařízení nebo požadovaný formát videa.\r"
        "Ověřte vybraná zařízení v nastavení.");
    if (!format) {
        error = missing;
        return false;
    }
    Slot = std::make_shared<TFrameSlot>();
    Source = OpenCamera(DeviceId, Slot);
    if (!Source) {
        error = missing;
        return false;
    }
    if (!Source->Start(*format)) {
        Source.reset();
        error.clear();  // the caller says the device did not start
        return false;
    }
    Chosen = *format;
    // The count belongs to the previous slot and must not hold back the first picture of the new
    // one.
    Seen = 0;
    if (Preview) {
        // ChooseSnapshotFormat accepts no zero height, so the division is defined. 1280 x 720
        // gives a preview of 150 x 84.
        const double aspect = double(Chosen.Width) / Chosen.Height;
        Preview->setFixedSize(150, int(std::lround(150 / aspect)));
        Preview->show();
    }
    Timer.Start();
    return true;
}

void TAvatarCamera::Stop() {
    Timer.Stop();
    if (Source)
        Source->Stop();
    // Running() reports whether Source is set, so this is what marks the camera as off. Slot is
    // kept.
    Source.reset();
    if (Preview) {
        Preview->clear();
        Preview->hide();
    }
}

void TAvatarCamera::PreviewTick() {
    TCameraFormat f;
    if (!Slot || !Slot->ReadIfNewer(Bits, f, Seen) || !Preview)
        return;
    const QImage img = CameraFrameImage(Bits, f);
    if (!img.isNull())
        Preview->setPixmap(QPixmap::fromImage(
            img.scaled(Preview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

QImage TAvatarCamera::Snapshot() {
    if (!Slot)
        return {};
    std::vector<uint8_t> bits;
    TCameraFormat f;
    // A separate count from zero returns the latest picture even if the preview has already drawn
    // it.
    uint64_t seen = 0;
    if (!Slot->ReadIfNewer(bits, f, seen))
        return {};
    return CameraFrameImage(bits, f);
}
