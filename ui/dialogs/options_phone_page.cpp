/*
 * Lets the user choose a microphone line, set the output, microphone and voice activation levels,
 * and hear the microphone back in a sound test. Widget signals run handlers that write the shared
 * settings globals and, where it applies, the mixer line or the gain tables. The constructor finds
 * the lines and loads the settings into the controls with signals blocked, then brings labels and
 * enables up to date. During a test a timer pumps both wave devices, and a full input buffer
 * passes through the voice lamp to the output while the lamp is lit. VoiceAvailable gates the line
 * search and decides whether the notice panel shows.
 */
#include "ui/dialogs/options_phone_page.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/utils/gain_tables.h"
#include "session/signin_state.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/dlg_win.h"

namespace {

QString Tr(const char* czech, const char* english) {
    return QString::fromUtf8(LanguageIndex == 1 ? english : czech);
}

// Bytes, not samples: LevelInTestBufferFull reads 16-bit samples, so a full buffer of 2300 bytes
// holds 1150 of them.
constexpr int TestBufferBytes = 2300;

}  // namespace

// One shared set, made with the system devices on the first call. A replacement Mixer or
// OutputExists must be in place before a TPhonePage is constructed, which is when they are called;
// WaveIn and WaveOut are read at each start of a test, and Clock at each buffer.
TPhoneDevices& PhoneDevices() {
    static TPhoneDevices devices;
    return devices;
}

// The page should already have its layout, holding the controls in C, because the new widgets are
// placed relative to them. Without a box layout the widgets are still made as children of page,
// but nothing positions them.
TPhonePage::TPhonePage(QWidget* page, const TPhoneControls& controls)
    : QObject(page), C(controls), Pumper(this, 10, [this] { PumpDevices(); }) {
    labhl1 = new QLabel(page);
    labhl2 = new QLabel(page);
    sComboBox2 = new QComboBox(page);
    sComboBox2->setObjectName(QStringLiteral("sComboBox2"));
    Panel4 = new QPushButton(QStringLiteral("Test"), page);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Panel4->setAutoFillBackground(true);
    JvLED1 = new QLabel(page);
    JvLED1->setFixedSize(14, 14);
    volmicinput = new QProgressBar(page);
    volmicinput->setRange(50, 6000);
    volmicinput->setTextVisible(false);
    volmicinput->setValue(50);
    sPanel6 = new QLabel(page);
    sPanel6->setWordWrap(true);
    sPanel6->setAlignment(Qt::AlignCenter);
    sPanel6->setAutoFillBackground(true);
    sPanel6->setMargin(24);
    sPanel6->hide();

    // The labels beside their sliders, the line list under its label, the test row under the
    // voice activation slider.
    if (auto* box = qobject_cast<QBoxLayout*>(page->layout())) {
        // Inserts w directly behind anchor. For an anchor that is not in this layout indexOf gives
        // -1, so w lands at position 0, the top.
        const auto after = [box](QWidget* anchor, QWidget* w) {
            box->insertWidget(box->indexOf(anchor) + 1, w);
        };
        after(C.JvxSlider1, labhl1);
        after(C.JvxSlider2, labhl2);
        auto* test = new QWidget(page);
        auto* row = new QHBoxLayout(test);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(Panel4);
        row->addWidget(JvLED1);
        row->addWidget(volmicinput, 1);
        after(C.JvxSlider3, test);
        after(C.sLabel8, sComboBox2);
    }
    SetPanelColour(false);
    SetLamp(false);

    // QComboBox emits activated for a choice by the user but not for setCurrentIndex, so selecting
    // the saved line below does not run the handler.
    connect(sComboBox2, &QComboBox::activated, this, [this] { sComboBox2Change(); });
    // valueChanged also comes during a drag, sliderReleased at its end. Labels and level settings
    // follow the first; the gain tables wait for the second while the slider is held.
    connect(C.JvxSlider1, &QSlider::valueChanged, this, [this] { JvxSlider1Change(); });
    connect(C.JvxSlider2, &QSlider::valueChanged, this, [this] { JvxSlider2Change(); });
    connect(C.JvxSlider3, &QSlider::valueChanged, this, [](int v) { VadThreshold = uint16_t(v); });
    // A completed change rebuilds the gain table.
    connect(C.JvxSlider1, &QSlider::sliderReleased, this,
            [this] { BuildOutputGainTable(C.JvxSlider1->value() / 100.0); });
    connect(C.JvxSlider2, &QSlider::sliderReleased, this,
            [this] { BuildInputGainTable(C.JvxSlider2->value() / 100.0); });
    connect(C.sCheckBox1, &QCheckBox::clicked, this, [this] { sCheckBox1Click(); });
    connect(C.sCheckBox2, &QCheckBox::clicked, this, [this] { sCheckBox2Click(); });
    connect(C.sCheckBox3, &QCheckBox::clicked, this, [this] { sCheckBox3Click(); });
    // toggled, unlike the clicked of the other boxes, also fires when the program ticks the box,
    // as the constructor may do below.
    connect(C.inpauto, &QCheckBox::toggled, this, [this] { ApplyEnables(); });
    connect(Panel4, &QPushButton::clicked, this, [this] { Panel4Click(); });

    Mixer = PhoneDevices().Mixer ? PhoneDevices().Mixer() : nullptr;
    MixerLineIndex = -1;
    // When this is skipped, Lines stays empty and MixerLineIndex stays -1, so ApplyEnables turns
    // the controls off and SetLine does nothing.
    if (VoiceAvailable) {
        if (Mixer)
            Lines = FindMixerLines(*Mixer);
        for (const std::string& item : Lines.Items) {
            sComboBox2->addItem(QString::fromStdString(item));
        }
        const TMixerChoice choice =
            ChooseMixerLine(Lines, MicDeviceIndex, SettingOptions2.toStdString());
        MixerLineIndex = choice.Index;
        sComboBox2->setCurrentIndex(choice.Index);
        if (choice.TickAuto)
            C.inpauto->setChecked(true);
        if (MixerLineIndex >= 0)
            MicLineName = sComboBox2->currentText();
        // Calls need both directions.
        const bool output = PhoneDevices().OutputExists && PhoneDevices().OutputExists();
        if (Lines.Lines.empty() || !output)
            VoiceAvailable = false;

        // Signals are blocked so that loading the settings does not run the change handlers, which
        // would write the mixer line and rebuild gain tables halfway through the setup. The labels
        // are therefore set by hand further down.
        for (auto [slider, value] : {std::pair{C.JvxSlider1, OutputLevel},
                                     std::pair{C.JvxSlider2, MicLevel},
                                     std::pair{C.JvxSlider3, int(VadThreshold)}}) {
            const QSignalBlocker b(slider);
            slider->setValue(value);
        }
        for (auto [box, value] : {std::pair{C.sCheckBox1, vfOutputLevel},
                                  std::pair{C.sCheckBox2, vfInputLevel},
                                  std::pair{C.sCheckBox3, vfVoiceActivation}}) {
            const QSignalBlocker b(box);
            box->setChecked(value);
        }
        // Read back from the slider, which limits a stored value to its range, so that the setting
        // agrees with what is shown.
        MicLevel = C.JvxSlider2->value();
        if (MixerLineIndex >= 0 && C.inpauto->isChecked()) {
            if (C.sCheckBox2->isChecked())
                SetLine(MicLevel);
            else
                RewriteMixerLine(*Mixer, Lines.Lines[size_t(MixerLineIndex)]);
        }
    }
    labhl1->setText(QString::number(C.JvxSlider1->value()) + QStringLiteral("%"));
    labhl2->setText(QString::number(C.JvxSlider2->value()) + QStringLiteral("%"));
    ApplyEnables();
    Retranslate();
}

// Stopping here closes devices that are still open. StopTest also resets the panel, lamp and level
// bar, so those widgets must still exist at this point.
TPhonePage::~TPhonePage() { StopTest(); }

IMediaClock& TPhonePage::Clock() {
    return PhoneDevices().Clock ? *PhoneDevices().Clock : SystemMediaClock();
}

void TPhonePage::Retranslate() {
    sPanel6->setText(Tr("Nebyl nalezen záznamový vstup mikrofonu, nebo zvuková karta není dostupná.",
                        "Microphone recording device not found or sound card is not available."));
}

// A control needs both a found microphone line and its own check box. The test button hangs on
// voice activation, and the line list on the automatic input, so with an empty line list all five
// are off.
void TPhonePage::ApplyEnables() {
    const bool none = Lines.Lines.empty();
    C.JvxSlider1->setEnabled(!none && C.sCheckBox1->isChecked());
    C.JvxSlider2->setEnabled(!none && C.sCheckBox2->isChecked());
    C.JvxSlider3->setEnabled(!none && C.sCheckBox3->isChecked());
    Panel4->setEnabled(!none && C.sCheckBox3->isChecked());
    sComboBox2->setEnabled(!none && C.inpauto->isChecked());
}

// Does nothing without a mixer or a valid line index, so callers need not check either one first.
void TPhonePage::SetLine(int level) {
    if (!Mixer || MixerLineIndex < 0 || MixerLineIndex >= int(Lines.Lines.size()))
        return;
    SetMixerLineLevel(*Mixer, Lines.Lines[size_t(MixerLineIndex)], level);
}

// Goes by the stored settings rather than the check boxes. With the input level option the line
// gets 100, whatever the microphone slider shows.
void TPhonePage::ActivateCallLine() {
    if (!Mixer || !ofAutoInputDevice || MixerLineIndex < 0 || MixerLineIndex >= int(Lines.Lines.size()))
        return;
    const TMixerLine& line = Lines.Lines[size_t(MixerLineIndex)];
    if (vfInputLevel)
        SetMixerLineLevel(*Mixer, line, 100);
    else
        RewriteMixerLine(*Mixer, line);
}

void TPhonePage::sComboBox2Change() {
    const int i = sComboBox2->currentIndex();
    MixerLineIndex = i;
    // The setting is one byte, with 255 for no line: index 3 is stored as 3, while -1 and anything
    // from 255 up become 255.
    MicDeviceIndex = i >= 0 && i < 255 ? uint8_t(i) : uint8_t(255);
    if (i < 0)
        return;
    MicLineName = sComboBox2->currentText();
    if (!C.inpauto->isChecked())
        return;
    if (C.sCheckBox2->isChecked())
        SetLine(C.JvxSlider2->value());
    else if (Mixer && i < int(Lines.Lines.size()))
        RewriteMixerLine(*Mixer, Lines.Lines[size_t(i)]);
}

void TPhonePage::JvxSlider1Change() {
    labhl1->setText(QString::number(C.JvxSlider1->value()) + QStringLiteral("%"));
    OutputLevel = C.JvxSlider1->value();
    // A change by key or wheel happens with the slider not held, so the table is built here at
    // once; during a drag sliderReleased does it. The percentage becomes a factor: 80 gives 0.8.
    if (!C.JvxSlider1->isSliderDown())
        BuildOutputGainTable(OutputLevel / 100.0);
}

void TPhonePage::JvxSlider2Change() {
    labhl2->setText(QString::number(C.JvxSlider2->value()) + QStringLiteral("%"));
    MicLevel = C.JvxSlider2->value();
    if (C.inpauto->isChecked()) {
        if (MixerLineIndex >= 0) {
            SetLine(MicLevel);
            // Below 100 % the line's own volume gives the level, where it reaches the device.
            const bool hardware = Mixer && Mixer->HasHardwareVolume();
            // With automatic input and a hardware volume, level 60 leaves MicLevelOn false and 100
            // makes it true. Without a hardware volume 60 gives true as well. Level 0 gives false
            // in either case.
            MicLevelOn = MicLevel > 0 && (MicLevel >= 100 || !hardware);
        }
    } else {
        MicLevelOn = MicLevel > 0;
    }
    if (!C.JvxSlider2->isSliderDown())
        BuildInputGainTable(MicLevel / 100.0);
}

void TPhonePage::sCheckBox1Click() {
    vfOutputLevel = C.sCheckBox1->isChecked();
    ApplyEnables();
}

void TPhonePage::sCheckBox2Click() {
    vfInputLevel = C.sCheckBox2->isChecked();
    if (!vfInputLevel)
        MicLevelOn = false;
    ApplyEnables();
    JvxSlider2Change();
}

void TPhonePage::sCheckBox3Click() {
    vfVoiceActivation = C.sCheckBox3->isChecked();
    ApplyEnables();
    // ApplyEnables has just disabled the test button, so a running test could no longer be ended
    // by clicking it.
    if (!vfVoiceActivation)
        StopTest();
    VadThreshold = uint16_t(C.JvxSlider3->value());
}

// Running changes here and nowhere else after its initial value, which keeps the flag and the
// button colour in step.
void TPhonePage::SetPanelColour(bool running) {
    Running = running;
    Panel4->setStyleSheet(running ? QStringLiteral("background-color: #ffff00; color: black")
                                  : QStringLiteral("background-color: #c0c0c0; color: black"));
}

void TPhonePage::SetLamp(bool on) {
    JvLED1->setStyleSheet(on ? QStringLiteral("background-color: #00e000; border-radius: 7px")
                             : QStringLiteral("background-color: #204020; border-radius: 7px"));
    // The state is also kept as a property, so it can be read without looking into the style
    // sheet.
    JvLED1->setProperty("lit", on);
}

void TPhonePage::StopTest() {
    // The timer stops first so that it cannot pump devices being closed. Running is cleared before
    // the input closes, so a buffer delivered during Close is dropped by LevelInTestBufferFull.
    // Each step tolerates a test that never started or only half opened.
    Pumper.Stop();
    SetPanelColour(false);
    if (LevelInTest)
        LevelInTest->Close();
    if (LevelOutTest)
        LevelOutTest->Close();
    LevelInTest.reset();
    LevelOutTest.reset();
    Lamp.Reset();
    SetLamp(false);
    volmicinput->setValue(volmicinput->minimum());
}

void TPhonePage::Panel4Click() {
    if (Running) {
        StopTest();
        return;
    }
    SetPanelColour(true);
    const TPhoneDevices& d = PhoneDevices();
    LevelOutTest = d.WaveOut ? d.WaveOut() : nullptr;
    LevelInTest = d.WaveIn ? d.WaveIn() : nullptr;
    bool ok = LevelOutTest && LevelOutTest->Open(VoiceWaveFormat);
    if (ok && LevelInTest) {
        // Buffer size and callback are set before Open, so they are in place when recording
        // begins.
        LevelInTest->SetBufferSize(TestBufferBytes);
        LevelInTest->OnBufferFull = [this](const uint8_t* data, int size) {
            LevelInTestBufferFull(data, size);
        };
        ok = LevelInTest->Open(VoiceWaveFormat);
    } else {
        ok = false;
    }
    if (!ok) {
        DlgWin.ShowMsg(4, false,
                       Tr("Nelze aktivovat test, výstup nebo vstup zvuku je blokován.\r"
                          "Pravděpodobně systém neumožňuje více aktivních vstupů/výstupů a máte "
                          "právě aktivní hovor.",
                          "Sound test failed, output or input is blocked.\rProbably, your system "
                          "or soundcard do not allow more outputs/inputs opened at the same time."));
        // Releases whichever device did open and returns the button to its idle colour.
        StopTest();
        return;
    }
    Lamp.Reset();
    Pumper.Start();
}

void TPhonePage::PumpDevices() {
    // The input goes first, so sound it delivers in this tick is already handed to the output when
    // that is pumped.
    if (LevelInTest)
        LevelInTest->Pump();
    if (LevelOutTest)
        LevelOutTest->Pump();
}

void TPhonePage::LevelInTestBufferFull(const uint8_t* data, int size) {
    if (!Running || !data || size <= 0)
        return;
    // Copied because a byte pointer need not be aligned for int16_t. An odd last byte is dropped:
    // 2301 bytes give 1150 samples.
    std::vector<int16_t> samples(size_t(size) / 2);
    std::memcpy(samples.data(), data, samples.size() * 2);
    // The threshold comes straight from the slider, so moving it during a test affects the next
    // buffer.
    const TVoiceLamp::Result r =
        Lamp.Feed(samples.data(), size, C.JvxSlider3->value(), Clock().Now());
    // QProgressBar ignores values outside its range, so an unclamped peak would leave the old
    // level standing. A peak of 9000 shows as 6000, one of 20 as 50.
    volmicinput->setValue(std::clamp(r.Peak, volmicinput->minimum(), volmicinput->maximum()));
    SetLamp(r.Lamp);
    if (r.Lamp && LevelOutTest)
        LevelOutTest->Play(data, size);
}

void TPhonePage::PageShown(QWidget* page) {
    if (!page)
        return;
    if (sPanel6->parentWidget() != page) {
        if (QWidget* old = sPanel6->parentWidget())
            old->removeEventFilter(this);
        sPanel6->setParent(page);
        page->installEventFilter(this);
    }
    sPanel6->setGeometry(page->rect());
    sPanel6->raise();
    // This has to follow setParent, which hides the widget it moves.
    sPanel6->setVisible(!VoiceAvailable);
}

bool TPhonePage::eventFilter(QObject* watched, QEvent* event) {
    // The panel is not in the page's layout, so its size is copied by hand. The event still goes
    // on to the page.
    if (event->type() == QEvent::Resize && watched == sPanel6->parentWidget())
        sPanel6->setGeometry(static_cast<QWidget*>(watched)->rect());
    return QObject::eventFilter(watched, event);
}
