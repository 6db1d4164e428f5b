/*
 * Delivers camera pictures into a shared slot that holds just the newest one. A source is opened
 * by an id from the device list and writes tightly packed rows: the synthetic one draws on a
 * timer, the Qt one converts frames as its video sink reports them. Readers poll the slot with the
 * serial they saw last, so a slow reader skips pictures instead of queueing them.
 */
#include "platform/camera.h"

#include <QCamera>
#include <QCameraDevice>
#include <QImage>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <cstring>

#include "platform/clock.h"

int CameraBytesPerPixel(int format) {
    switch (format) {
    case CameraRGB24: return 3;
    case CameraRGB32: return 4;
    case CameraYUY2: return 2;
    default: return 0;
    }
}

// ---- frame slot ----

bool TFrameSlot::Write(const uint8_t* data, size_t size, const TCameraFormat& format) {
    // The size must match exactly, with no row padding: 160x120 in YUY2 is 38400 bytes. A refused
    // picture leaves the previous one and its serial in place.
    const int bpp = CameraBytesPerPixel(format.Format);
    if (bpp == 0 || format.Width <= 0 || format.Height <= 0 ||
        size != size_t(format.Width) * size_t(format.Height) * size_t(bpp))
        return false;
    std::lock_guard<std::mutex> g(Lock);
    Picture.assign(data, data + size);
    Format = format;
    ++SerialValue;
    return true;
}

bool TFrameSlot::ReadIfNewer(std::vector<uint8_t>& out, TCameraFormat& format,
                             uint64_t& seen) const {
    std::lock_guard<std::mutex> g(Lock);
    // After Clear the serial differs but there is no picture, so the caller keeps its old copy and
    // its seen value until the next Write.
    if (SerialValue == seen || Picture.empty())
        return false;
    out = Picture;
    format = Format;
    seen = SerialValue;
    return true;
}

uint64_t TFrameSlot::Serial() const {
    std::lock_guard<std::mutex> g(Lock);
    return SerialValue;
}

void TFrameSlot::Clear() {
    std::lock_guard<std::mutex> g(Lock);
    Picture.clear();
    ++SerialValue;
}

// ---- synthetic picture ----

int SyntheticBarColumn(int width, uint64_t n) {
    // Moves 8 pixels per picture and wraps before the 8-pixel bar would leave the row: at width
    // 160, n = 18 gives 144 and n = 19 gives 0. Small widths are caught first, as width 8 would
    // divide by zero.
    return width <= 8 ? 0 : int((n * 8) % uint64_t(width - 8));
}

void SyntheticPicture(const TCameraFormat& f, uint64_t n, std::vector<uint8_t>& out) {
    const int bpp = CameraBytesPerPixel(f.Format);
    out.resize(size_t(f.Width) * size_t(f.Height) * size_t(bpp));
    const int bar = SyntheticBarColumn(f.Width, n);
    for (int y = 0; y < f.Height; ++y) {
        uint8_t* row = out.data() + size_t(y) * size_t(f.Width) * size_t(bpp);
        for (int x = 0; x < f.Width; ++x) {
            const bool onBar = x >= bar && x < bar + 8;
            // Red and green run from 30 to at most 169 and blue from 170 down to no less than 51,
            // so the values fit a byte unclamped and the bar's 235 stands out.
            const int r = onBar ? 235 : 30 + x * 140 / f.Width;
            const int g = onBar ? 235 : 30 + y * 140 / f.Height;
            const int b = onBar ? 235 : 170 - (x + y) * 120 / (f.Width + f.Height);
            if (f.Format == CameraRGB24) {
                row[x * 3] = uint8_t(r);
                row[x * 3 + 1] = uint8_t(g);
                row[x * 3 + 2] = uint8_t(b);
            } else if (f.Format == CameraRGB32) {
                // Blue first, the byte order of QImage's RGB32 on a little-endian machine, so both
                // sources fill this format alike.
                row[x * 4] = uint8_t(b);
                row[x * 4 + 1] = uint8_t(g);
                row[x * 4 + 2] = uint8_t(r);
                row[x * 4 + 3] = 0;
            } else if ((x & 1) == 0) {
                // Luma from the gradient; chroma neutral, so the two conversions agree.
                const int y0 = 16 + (77 * r + 150 * g + 29 * b) / 256 * 219 / 255;
                // Four bytes hold two pixels, so the right one is computed here and odd x is
                // skipped. With an even width the bar starts on an even column, so both pixels lie
                // on the same side of its edge and can share the green value.
                const int x1 = x + 1;
                const bool bar1 = x1 >= bar && x1 < bar + 8;
                const int r1 = bar1 ? 235 : 30 + x1 * 140 / f.Width;
                const int b1 = bar1 ? 235 : 170 - (x1 + y) * 120 / (f.Width + f.Height);
                // The weights add up to 256, and the scaling by 219/255 plus 16 squeezes the
                // result into 16 to 235: the bar's 235 becomes 217.
                const int y1 = 16 + (77 * r1 + 150 * g + 29 * b1) / 256 * 219 / 255;
                row[x * 2] = uint8_t(y0);
                row[x * 2 + 1] = 128;
                row[x * 2 + 2] = uint8_t(y1);
                row[x * 2 + 3] = 128;
            }
        }
    }
}

TSyntheticCamera::TSyntheticCamera(std::shared_ptr<TFrameSlot> slot) : Slot(std::move(slot)) {}

TSyntheticCamera::~TSyntheticCamera() { Stop(); }

bool TSyntheticCamera::Start(const TCameraFormat& format) {
    if (CameraBytesPerPixel(format.Format) == 0 || format.Width <= 0 || format.Height <= 0)
        return false;
    Format = format;
    if (Format.Fps <= 0)
        Format.Fps = 12;
    // Whole milliseconds: 12 pictures a second give 83; a rate above 1000 would give 0, hence the
    // floor of 1.
    Timer = std::make_unique<TTimer>(this, std::max(1, 1000 / Format.Fps), [this] { Tick(); });
    Tick();
    Timer->Start();
    return true;
}

void TSyntheticCamera::Stop() {
    if (Timer)
        Timer->Stop();
    Timer.reset();
}

void TSyntheticCamera::Tick() {
    // Numbered by the clock, not by counting ticks: a late timer skips positions and the bar keeps
    // its speed. The divisor has to stay equal to the timer's interval.
    const uint64_t n = GetTickCount64() / uint64_t(std::max(1, 1000 / std::max(1, Format.Fps)));
    SyntheticPicture(Format, n, Buffer);
    if (Slot->Write(Buffer.data(), Buffer.size(), Format))
        ++Written;
}

// ---- Qt Multimedia cameras ----

namespace {

// YUYV frames pass as YUY2; everything else goes through QImage as RGB32.
class TQtCamera : public TCameraSource {
public:
    TQtCamera(const QCameraDevice& device, std::shared_ptr<TFrameSlot> slot)
        : Device(device), Slot(std::move(slot)) {}
    ~TQtCamera() override { Stop(); }

    bool Start(const TCameraFormat& format) override {
        Stop();
        Camera = std::make_unique<QCamera>(Device);
        // Takes the first mode of the requested size, whatever its pixel format or rate; without a
        // match the camera keeps its default, and OnFrame records the size that really arrives.
        for (const QCameraFormat& f : Device.videoFormats())
            if (f.resolution() == QSize(format.Width, format.Height)) {
                Camera->setCameraFormat(f);
                break;
            }
        Sink = std::make_unique<QVideoSink>();
        Session = std::make_unique<QMediaCaptureSession>();
        Session->setCamera(Camera.get());
        Session->setVideoSink(Sink.get());
        // With this as the context object, Qt runs OnFrame on this object's thread even when the
        // frame is signalled from another.
        QObject::connect(Sink.get(), &QVideoSink::videoFrameChanged, this,
                         [this](const QVideoFrame& f) { OnFrame(f); });
        Camera->start();
        Format = format;
        // True while no error is known, even if the camera is not active yet.
        return Camera->isActive() || Camera->error() == QCamera::NoError;
    }

    void Stop() override {
        if (Camera)
            Camera->stop();
        // The session points at the sink and the camera, so it goes first.
        Session.reset();
        Sink.reset();
        Camera.reset();
    }

    TCameraFormat Current() const override { return Format; }

private:
    void OnFrame(QVideoFrame frame) {
        const QSize size = frame.size();
        if (size.width() <= 0 || size.height() <= 0)
            return;
        // The width is cut to a multiple of 4: 642 becomes 640 and the right edge is lost.
        TCameraFormat f{size.width() & ~3, size.height(), CameraRGB32, Format.Fps};
        // YUYV that cannot be mapped falls through to the QImage path.
        if (frame.pixelFormat() == QVideoFrameFormat::Format_YUYV &&
            frame.map(QVideoFrame::ReadOnly)) {
            f.Format = CameraYUY2;
            // Copied row by row, since the frame's lines may be padded while the slot wants them
            // packed.
            Buffer.resize(size_t(f.Width) * size_t(f.Height) * 2);
            for (int y = 0; y < f.Height; ++y)
                std::memcpy(Buffer.data() + size_t(y) * size_t(f.Width) * 2,
                            frame.bits(0) + size_t(y) * size_t(frame.bytesPerLine(0)),
                            size_t(f.Width) * 2);
            frame.unmap();
        } else {
            const QImage image = frame.toImage().convertToFormat(QImage::Format_RGB32);
            if (image.isNull())
                return;
            Buffer.resize(size_t(f.Width) * size_t(f.Height) * 4);
            for (int y = 0; y < f.Height; ++y)
                std::memcpy(Buffer.data() + size_t(y) * size_t(f.Width) * 4, image.constScanLine(y),
                            size_t(f.Width) * 4);
        }
        Format.Width = f.Width;
        Format.Height = f.Height;
        Format.Format = f.Format;
        Slot->Write(Buffer.data(), Buffer.size(), f);
    }

    QCameraDevice Device;
    std::shared_ptr<TFrameSlot> Slot;
    TCameraFormat Format;
    std::unique_ptr<QCamera> Camera;
    std::unique_ptr<QVideoSink> Sink;
    std::unique_ptr<QMediaCaptureSession> Session;
    std::vector<uint8_t> Buffer;
};

// Mirrors the choice in OnFrame: a camera's MJPEG mode is listed as RGB32, the format it has when
// it reaches the slot.
int MapPixelFormat(QVideoFrameFormat::PixelFormat f) {
    return f == QVideoFrameFormat::Format_YUYV ? CameraYUY2 : CameraRGB32;
}

}  // namespace

std::vector<TCameraDevice> CameraDevices(bool withSynthetic) {
    std::vector<TCameraDevice> out;
    for (const QCameraDevice& d : QMediaDevices::videoInputs()) {
        TCameraDevice dev{QString::fromLatin1(d.id()), d.description(), {}};
        for (const QCameraFormat& f : d.videoFormats()) {
            TCameraFormat cf{f.resolution().width() & ~3, f.resolution().height(),
                             MapPixelFormat(f.pixelFormat()), int(f.maxFrameRate())};
            if (cf.Width > 0 && cf.Height > 0 &&
                std::find(dev.Formats.begin(), dev.Formats.end(), cf) == dev.Formats.end())
                dev.Formats.push_back(cf);
        }
        out.push_back(std::move(dev));
    }
    if (withSynthetic) {
        TCameraDevice s{SyntheticCameraId, QStringLiteral("Test picture"), {}};
        for (int fmt : {CameraYUY2, CameraRGB24, CameraRGB32})
            for (auto [w, h] : {std::pair{160, 120}, {176, 144}, {320, 240}, {640, 480}})
                s.Formats.push_back({w, h, fmt, 12});
        out.push_back(std::move(s));
    }
    return out;
}

bool HaveRealCamera() { return !QMediaDevices::videoInputs().isEmpty(); }

// The devices are listed afresh, so a camera unplugged since the last listing gives null. The id
// has to be built as in CameraDevices, or no device matches. The caller still has to call Start.
std::unique_ptr<TCameraSource> OpenCamera(const QString& id, std::shared_ptr<TFrameSlot> slot) {
    if (id == SyntheticCameraId)
        return std::make_unique<TSyntheticCamera>(std::move(slot));
    for (const QCameraDevice& d : QMediaDevices::videoInputs())
        if (QString::fromLatin1(d.id()) == id)
            return std::make_unique<TQtCamera>(d, std::move(slot));
    return nullptr;
}
