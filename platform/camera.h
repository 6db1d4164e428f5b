// The camera layer: the devices and their picture formats, a frame slot that the capture side
// writes and the video engine reads, Qt Multimedia's cameras where the machine has one, and a
// synthetic camera (a moving test picture paced by the program's clock) for tests and machines
// without a camera.
//
// Formats are the video engine's capture formats: 0 RGB24 (bytes R, G, B), 1 RGB32 (bytes B,
// G, R, unused), 3 YUY2 ([Y0][U][Y1][V]); pictures are tightly packed, top row first.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

inline constexpr int CameraRGB24 = 0;
inline constexpr int CameraRGB32 = 1;
inline constexpr int CameraYUY2 = 3;

struct TCameraFormat {
    int Width = 0, Height = 0;
    int Format = CameraRGB24;
    int Fps = 0;
    bool operator==(const TCameraFormat&) const = default;
};

int CameraBytesPerPixel(int format);  // 0 for an unknown format

struct TCameraDevice {
    QString Id;    // "synthetic" for the test picture
    QString Name;
    std::vector<TCameraFormat> Formats;
};

inline const QString SyntheticCameraId = QStringLiteral("synthetic");

// The latest picture, shared under a lock between the capture side and its readers. Owners
// hold it by shared_ptr, so the buffer outlives whichever of them stops last.
class TFrameSlot {
public:
    // Stores a copy; a picture whose size does not match its format is refused.
    bool Write(const uint8_t* data, size_t size, const TCameraFormat& format);
    // Copies the latest picture into out when it is newer than seen; true when copied.
    bool ReadIfNewer(std::vector<uint8_t>& out, TCameraFormat& format, uint64_t& seen) const;
    uint64_t Serial() const;
    void Clear();

private:
    mutable std::mutex Lock;
    std::vector<uint8_t> Picture;
    TCameraFormat Format;
    uint64_t SerialValue = 0;
};

class TCameraSource : public QObject {
public:
    ~TCameraSource() override = default;
    virtual bool Start(const TCameraFormat& format) = 0;
    virtual void Stop() = 0;
    virtual TCameraFormat Current() const = 0;
};

// The cameras of the machine; the synthetic one is added when asked for (tests, and the
// "test picture" choice of the options when no camera exists).
std::vector<TCameraDevice> CameraDevices(bool withSynthetic);
bool HaveRealCamera();
// A source for the device id writing into slot; nullptr for an unknown id.
std::unique_ptr<TCameraSource> OpenCamera(const QString& id, std::shared_ptr<TFrameSlot> slot);

// The synthetic picture of frame number n: a gradient that differs along x and y, with a
// bright vertical bar that moves 8 pixels per frame, so orientation and motion both show.
void SyntheticPicture(const TCameraFormat& format, uint64_t n, std::vector<uint8_t>& out);
// The bar's column in frame n.
int SyntheticBarColumn(int width, uint64_t n);

// Writes SyntheticPicture at the format's rate (default 12 per second); the frame number is
// the clock's ticks divided by the period, so the picture moves with the program's clock.
class TSyntheticCamera : public TCameraSource {
public:
    explicit TSyntheticCamera(std::shared_ptr<TFrameSlot> slot);
    ~TSyntheticCamera() override;
    bool Start(const TCameraFormat& format) override;
    void Stop() override;
    TCameraFormat Current() const override { return Format; }
    uint64_t FramesWritten() const { return Written; }
    void Tick();  // writes the picture of the current time (also run by the timer)

private:
    std::shared_ptr<TFrameSlot> Slot;
    TCameraFormat Format;
    std::unique_ptr<class TTimer> Timer;
    std::vector<uint8_t> Buffer;
    uint64_t Written = 0;
};
