// The avatar editor's camera: the device chosen in the options opened through the camera
// layer, its preview, and the snapshot that the editor fits into its work area.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/camera.h"
#include "platform/clock.h"

#include <QLabel>

// The widest RGB 24-bit format, else the widest RGB 32-bit, else the widest YUY2.
std::optional<TCameraFormat> ChooseSnapshotFormat(const std::vector<TCameraFormat>& formats);
// A picture of the camera layer's formats as a 24-bit image; null for a short buffer.
QImage CameraFrameImage(const std::vector<uint8_t>& bits, const TCameraFormat& format);

class TAvatarCamera : public QObject {
public:
    // preview shows the running camera, 150 pixels wide.
    TAvatarCamera(QObject* owner, QLabel* preview);
    ~TAvatarCamera() override;

    // The devices of the machine (with the test picture) and the chosen one.
    std::function<std::vector<TCameraDevice>()> Devices = [] { return CameraDevices(true); };
    QString DeviceId;

    bool Exists() const;
    // False with error set when the device or a format is missing or it does not start.
    bool Start(QString& error);
    void Stop();
    bool Running() const { return bool(Source); }
    TCameraFormat Format() const { return Chosen; }
    // The latest picture; null while nothing arrived.
    QImage Snapshot();
    void PreviewTick();

private:
    QPointer<QLabel> Preview;  // may go before this object
    std::shared_ptr<TFrameSlot> Slot;
    std::unique_ptr<TCameraSource> Source;
    TCameraFormat Chosen;
    TTimer Timer;
    std::vector<uint8_t> Bits;
    uint64_t Seen = 0;
};
