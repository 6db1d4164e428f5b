// The phone page of the options window: the microphone line list over the audio mixers, the
// output and microphone levels with their labels, the sound test with its level bar and voice
// lamp, and the notice panel shown on the phone and video pages while no voice device exists.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

#include "media/mic_lines.h"
#include "media/wave_io.h"
#include "platform/clock.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QWidget;

// Where the page takes its devices from; tests put the test backend in.
struct TPhoneDevices {
    std::function<std::unique_ptr<IAudioMixer>()> Mixer = NewSystemAudioMixer;
    std::function<std::unique_ptr<IWaveIn>()> WaveIn = NewSystemWaveIn;
    std::function<std::unique_ptr<IWaveOut>()> WaveOut = NewSystemWaveOut;
    std::function<bool()> OutputExists = VoiceOutputAvailable;
    IMediaClock* Clock = nullptr;  // nullptr: the program's
};
TPhoneDevices& PhoneDevices();

// The controls of the page that the options window made and binds to the settings.
struct TPhoneControls {
    QCheckBox* sCheckBox1;  // output level
    QCheckBox* sCheckBox2;  // microphone level
    QCheckBox* sCheckBox3;  // voice activation
    QCheckBox* inpauto;
    QSlider* JvxSlider1;
    QSlider* JvxSlider2;
    QSlider* JvxSlider3;
    QLabel* sLabel8;  // above the line list
};

class TPhonePage : public QObject {
public:
    // Adds its controls to page and finds the microphone lines (only while VoiceAvailable).
    TPhonePage(QWidget* page, const TPhoneControls& controls);
    ~TPhonePage() override;

    void sComboBox2Change();
    void JvxSlider1Change();
    void JvxSlider2Change();
    void sCheckBox1Click();
    void sCheckBox2Click();
    void sCheckBox3Click();
    void Panel4Click();  // start or stop the sound test
    void StopTest();     // step 1 of the test, whether or not it ran
    bool TestRunning() const { return Running; }
    void LevelInTestBufferFull(const uint8_t* data, int size);
    // The phone (4) or video (5) page was chosen: the notice panel goes onto it.
    void PageShown(QWidget* page);
    // The enables that hang on the line list, after the window's own.
    void ApplyEnables();
    // A call window opens: with the automatic input on, the chosen line becomes the input, at
    // full volume with the input level option, else at its own volume.
    void ActivateCallLine();
    void Retranslate();

    TPhoneControls C;
    QComboBox* sComboBox2 = nullptr;  // microphone lines
    QLabel* labhl1 = nullptr;
    QLabel* labhl2 = nullptr;
    QPushButton* Panel4 = nullptr;     // the sound test
    QLabel* JvLED1 = nullptr;          // the voice lamp
    QProgressBar* volmicinput = nullptr;
    QLabel* sPanel6 = nullptr;         // the notice panel
    TMixerLineList Lines;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetLine(int level);
    void SetPanelColour(bool running);
    void SetLamp(bool on);
    void PumpDevices();
    IMediaClock& Clock();

    std::unique_ptr<IAudioMixer> Mixer;
    std::unique_ptr<IWaveIn> LevelInTest;
    std::unique_ptr<IWaveOut> LevelOutTest;
    TVoiceLamp Lamp;
    TTimer Pumper;
    bool Running = false;
};
