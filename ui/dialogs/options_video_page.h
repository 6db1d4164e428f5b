// The video page of the options window: the camera list (the test picture when the machine
// has no camera), the formats of the chosen camera, the video quality slider with its bit
// rate text, and the video test with its preview. The camera list is made when first needed
// (the page shown, the test, the choice of a video call): asking the system for its cameras
// loads the multimedia back end.
#pragma once

#include <QObject>

#include <memory>

#include "platform/camera.h"
#include "platform/clock.h"
#include "ui/dialogs/video_windows.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

// The formats of a camera for the hidden diagnostics: "Resolutions:" with one "W x H" line per
// format, then "Color spaces:" with its FourCC (0 RGB) and bits per pixel.
QString VideoFormatInfoText(const std::vector<TCameraFormat>& formats);

class TVideoPage : public QObject {
public:
    // Adds its controls to page, below the two lists the options window made.
    TVideoPage(QWidget* page, QComboBox* devices, QComboBox* formats);
    ~TVideoPage() override;

    void sBitBtn5Click();      // refresh the device list (stops a running test)
    void EnsureListed();       // the device list, once
    void sComboBox1Change();   // formats of the chosen device
    void JvxSlider5Change();   // quality: bit rate and its text
    void sBitBtn3Click();      // start or stop the video test
    void StopTest();
    bool TestRunning() const { return bool(TestCamera); }
    void Retranslate();
    TVideoChoice Choice() const;
    int Bitrate() const { return VideoBitrate; }
    // No test while a video call runs; the window sets it.
    std::function<bool()> VideoCallRunning;

    QComboBox* sComboBox1;  // devices
    QComboBox* sComboBox3;  // formats
    QSlider* JvxSlider5 = nullptr;
    QLabel* sLabel11 = nullptr;
    QLabel* sLabel12 = nullptr;  // "no camera" note
    QPushButton* sBitBtn3 = nullptr;
    QPushButton* sBitBtn5 = nullptr;
    QLabel* VideoWindow1 = nullptr;
    QString VideoFormatInfo;  // of the chosen camera; Ctrl + click on sBitBtn5 shows it

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PreviewTick();
    void ShowCameraNote();
    bool Listed = false;
    std::vector<TCameraDevice> Devices;
    std::shared_ptr<TFrameSlot> TestSlot;
    std::unique_ptr<TCameraSource> TestCamera;
    TTimer Preview;
    uint64_t Seen = 0;
    std::vector<uint8_t> Bits;
    int VideoBitrate = 22;
};
