// The call-record player window: a thin window over TCallRecordPlayer with open, play and
// stop buttons, a position slider (one step per 5 frames), a volume slider and the labels of
// length, position and state. Created once; closing it only hides it and releases the record.
#pragma once

#include <QWidget>

#include <memory>
#include <optional>

#include "media/call_record_player.h"
#include "platform/clock.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

class TForm35 : public QWidget {
public:
    // out: the output to play on (the system's when null).
    explicit TForm35(std::unique_ptr<IWaveOut> out = {});
    ~TForm35() override;

    void sBitBtn1Click();                       // open (asks for the file)
    void OpenRecord(const QString& path);       // open the chosen file and start playing
    void sBitBtn2Click();                       // play
    void sBitBtn3Click();                       // stop
    void Seek(int value);                       // the position slider
    void Timer1Timer();

    // The password prompt; tests replace it. Empty optional = cancelled.
    std::function<std::optional<QString>()> AskPassword;

    QPushButton* sBitBtn1 = nullptr;  // open
    QPushButton* sBitBtn2 = nullptr;  // play
    QPushButton* sBitBtn3 = nullptr;  // stop
    QPushButton* sBitBtn4 = nullptr;  // close
    QLineEdit* sEdit1 = nullptr;      // file name
    QLabel* sLabel5 = nullptr;        // state
    QLabel* sLabel3 = nullptr;        // length
    QLabel* sLabel4 = nullptr;        // position
    QSlider* JvxSlider1 = nullptr;    // position
    QSlider* JvxSlider2 = nullptr;    // volume 4..28
    IWaveOut& Output() { return *Out; }
    TCallRecordPlayer& Player() { return *Core; }

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void Retranslate();
    void SetIdle();
    void SetState(int which);  // 0 "---", 1 opening, 2 playing, 3 stopped

    bool PumpOutput;
    std::unique_ptr<IWaveOut> Out;
    std::unique_ptr<TCallRecordPlayer> Core;
    TTimer Timer1;
    TTimer PumpTimer;  // delivers the output's events in the main thread
    QLabel* LengthCaption = nullptr;
    QLabel* PositionCaption = nullptr;
    QLabel* VolumeCaption = nullptr;
    int StateShown = 0;
    bool SettingSlider = false;
};

// The main menu's entry: shows the one player window.
void ShowCallPlayer();
