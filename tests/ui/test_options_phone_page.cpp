// The options window's phone page on the test mixer and wave devices: the line list and its
// choice, VoiceAvailable with its notice panel, the levels and the sound test.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

#include "session/signin_state.h"
#include "settings/settings_globals.h"
#include "tests/support/test_app.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/dialogs/options_phone_page.h"
#include "ui/dialogs/options_window.h"

namespace {

// Builds a card with one recording destination. The position of a source in the list is the line
// number the tests expect later.
TTestAudioMixer::Device Card(std::vector<TMixerSource> sources) {
    return {"Test Card", {{"Capture", MixerDstWaveIn, std::move(sources)}}};
}

// Puts test devices behind the factories of PhoneDevices and builds the controls the page works
// on. Settings that matter at creation are changed between the constructor and Create, since the
// constructor resets them to their defaults.
struct TPhoneFixture {
    // Members are built in the order of declaration, and the QWidget members below need an
    // application object to exist.
    QApplication* App = EnsureTestApp();
    TManualClock Clock;
    // The microphone is deliberately second, at index 1, so that choosing it cannot be confused
    // with taking the first entry.
    std::vector<TTestAudioMixer::Device> MixerDevices{
        Card({{"Line", MixerSrcLine}, {"Microphone", MixerSrcMicrophone}})};
    TTestAudioMixer* Mixer = nullptr;  // owned by the page
    // Null until the sound test asks for its wave devices, as is Out. Run uses both without a
    // check, so it may be called only once the test is running.
    TTestWaveIn* In = nullptr;
    TTestWaveOut* Out = nullptr;
    bool OutputExists = true;
    // Read when the input device is made, which happens at the start of the sound test, so it can
    // be set any time before that.
    bool FailIn = false;
    int16_t Amplitude = 0;  // of the tone the microphone hears

    QWidget Page;
    QWidget VideoPage;
    TPhoneControls C{};
    std::unique_ptr<TPhonePage> Phone;

    TPhoneFixture() {
        TPhoneDevices& d = PhoneDevices();
        d.Clock = &Clock;
        // The caller gets the ownership and the fixture keeps a plain pointer to look at. The
        // device list is copied at this moment, so a test has to change MixerDevices before
        // Create.
        d.Mixer = [this] {
            auto m = std::make_unique<TTestAudioMixer>();
            m->Devices = MixerDevices;
            Mixer = m.get();
            return std::unique_ptr<IAudioMixer>(std::move(m));
        };
        d.OutputExists = [this] { return OutputExists; };
        d.WaveOut = [this] {
            auto o = std::make_unique<TTestWaveOut>(Clock);
            Out = o.get();
            return std::unique_ptr<IWaveOut>(std::move(o));
        };
        d.WaveIn = [this] {
            // Produces a square wave: even samples are -Amplitude and odd ones +Amplitude, so the
            // peak is exactly Amplitude. The value is read anew for every buffer, which lets a
            // test change the tone while the sound test runs.
            auto i = std::make_unique<TTestWaveIn>(Clock, [this](int16_t* out, int n) {
                for (int k = 0; k < n; ++k) {
                    out[k] = k % 2 ? Amplitude : int16_t(-Amplitude);
                }
            });
            i->FailOpen = FailIn;
            In = i.get();
            return std::unique_ptr<IWaveIn>(std::move(i));
        };
        ResetSettingsToDefaults();
        VoiceAvailable = true;
        auto* l = new QVBoxLayout(&Page);
        new QVBoxLayout(&VideoPage);
        C.sCheckBox1 = new QCheckBox(&Page);
        C.JvxSlider1 = new QSlider(Qt::Horizontal, &Page);
        C.JvxSlider1->setRange(5, 600);
        C.sCheckBox2 = new QCheckBox(&Page);
        C.JvxSlider2 = new QSlider(Qt::Horizontal, &Page);
        // QSlider clamps values to its range, so the range has to cover the levels the tests set,
        // here from 2 to 150.
        C.JvxSlider2->setRange(2, 300);
        C.sCheckBox3 = new QCheckBox(&Page);
        C.JvxSlider3 = new QSlider(Qt::Horizontal, &Page);
        C.JvxSlider3->setRange(50, 6000);
        C.inpauto = new QCheckBox(&Page);
        C.sLabel8 = new QLabel(&Page);
        for (QWidget* w : std::initializer_list<QWidget*>{C.sCheckBox1, C.JvxSlider1, C.sCheckBox2,
                                                         C.JvxSlider2, C.sCheckBox3, C.JvxSlider3,
                                                         C.inpauto, C.sLabel8}) {
            l->addWidget(w);
        }
    }
    // The page goes first, because the devices it owns refer to Clock and to this fixture. The
    // factories live in a global and capture this fixture as well, so they are replaced before it
    // disappears.
    ~TPhoneFixture() {
        Phone.reset();
        PhoneDevices() = TPhoneDevices();
    }
    // Kept apart from the constructor so that a test can prepare settings and devices first.
    void Create() { Phone = std::make_unique<TPhonePage>(&Page, C); }
    // Lets the input deliver what the clock has passed, buffer by buffer.
    void Run(uint32_t ms) {
        // Time moves in steps of 8 ms and is rounded up to whole steps: Run(400) makes 50 steps,
        // Run(900) makes 113, which is 904 ms.
        for (uint32_t t = 0; t < ms; t += 8) {
            Clock.Advance(8);
            In->Pump();
            Out->Pump();
        }
    }
};

// With nothing chosen before, the page should take the first microphone line over an earlier line
// of another kind, store it and set its level.
TEST(OptionsPhonePage, FirstMicrophoneLineChosenAndSet) {
    TPhoneFixture f;
    vfInputLevel = true;
    MicLevel = 50;
    SettingOptions2 = QStringLiteral("TTTTTTTTTTTT");
    f.Create();
    ASSERT_EQ(f.Phone->sComboBox2->count(), 2);
    EXPECT_EQ(f.Phone->sComboBox2->itemText(0), QStringLiteral("Test Card : Capture : Line"));
    EXPECT_EQ(f.Phone->sComboBox2->currentIndex(), 1);
    EXPECT_EQ(MixerLineIndex, 1);
    EXPECT_EQ(MicLineName, QStringLiteral("Test Card : Capture : Microphone"));
    EXPECT_TRUE(f.C.inpauto->isChecked());
    EXPECT_TRUE(VoiceAvailable);
    // The line took the microphone level on both channels, flag 1 then 0.
    ASSERT_EQ(f.Mixer->Calls.size(), 2u);
    EXPECT_EQ(f.Mixer->Calls[0].Line, 1);
    // MicLevel 50 is half of the full volume 65535; 32767.5 loses its fraction.
    EXPECT_EQ(f.Mixer->Calls[0].Left, 32767);
    EXPECT_EQ(f.Mixer->Calls[0].Flag, 1);
    EXPECT_EQ(f.Mixer->Calls[1].Flag, 0);
    EXPECT_EQ(f.Phone->labhl2->text(), QStringLiteral("50%"));
    EXPECT_TRUE(f.Phone->sComboBox2->isEnabled());

    // Choosing the other line stores it and sets it.
    f.Phone->sComboBox2->setCurrentIndex(0);
    // The handler is called directly, so the check does not depend on which signal of the combo
    // box leads to it.
    f.Phone->sComboBox2Change();
    EXPECT_EQ(MixerLineIndex, 0);
    EXPECT_EQ(MicDeviceIndex, 0);
    EXPECT_EQ(f.Mixer->Calls.back().Line, 0);
    EXPECT_EQ(f.Mixer->Calls.back().Left, 32767);
}

// A call window opening makes the chosen line the input: at full volume with the input level
// option, else written back at its own volume; nothing without the automatic input.
TEST(OptionsPhonePage, CallWindowActivatesTheChosenLine) {
    struct TCase {
        const char* Name;
        bool Auto, InputLevel;
        std::vector<std::pair<uint16_t, int>> Calls;  // left volume and flag of each SetVolume
    };
    const TCase cases[] = {
        {"full volume", true, true, {{65535, 1}, {65535, 0}}},
        {"its own volume", true, false, {{1234, 1}, {1234, 0}}},
        {"no automatic input", false, true, {}},
    };
    for (const TCase& c : cases) {
        TPhoneFixture f;
        SettingOptions2 = QStringLiteral("TTTTTTTTTTTT");
        f.Create();
        // The checks below count on the microphone at index 1 being the chosen line.
        ASSERT_EQ(MixerLineIndex, 1) << c.Name;
        // A volume that is neither zero nor full, so that writing the line's own volume back can
        // be told from setting a new one.
        f.Mixer->Volumes[{0, 0, 1}] = {1234, 1234};
        // Create has already written the microphone level, and those calls must not be counted.
        f.Mixer->Calls.clear();
        // Both options change after the page exists, so ActivateCallLine has to read them when it
        // is called.
        ofAutoInputDevice = c.Auto;
        vfInputLevel = c.InputLevel;
        f.Phone->ActivateCallLine();
        ASSERT_EQ(f.Mixer->Calls.size(), c.Calls.size()) << c.Name;
        for (size_t i = 0; i < c.Calls.size(); ++i) {
            EXPECT_EQ(f.Mixer->Calls[i].Line, 1) << c.Name;
            EXPECT_EQ(f.Mixer->Calls[i].Left, c.Calls[i].first) << c.Name;
            EXPECT_EQ(f.Mixer->Calls[i].Right, c.Calls[i].first) << c.Name;
            EXPECT_EQ(f.Mixer->Calls[i].Flag, c.Calls[i].second) << c.Name;
        }
    }
}

// Index 7 lies past the two lines of the card. The expected index 1 is both the last entry and the
// microphone, so what is pinned here is that the choice stays inside the list.
TEST(OptionsPhonePage, StoredLinePastTheListStaysWithinIt) {
    TPhoneFixture f;
    MicDeviceIndex = 7;
    f.Create();
    EXPECT_EQ(MixerLineIndex, 1);
    EXPECT_EQ(f.Phone->sComboBox2->currentIndex(), 1);
}

// Voice stays available only if it was so before and both an input line and an output exist. The
// page may take the flag away but must not give it back, as the last row shows.
TEST(OptionsPhonePage, VoiceAvailableNeedsAnInputLineAndAnOutput) {
    const struct {
        const char* Name;
        bool MicLine;
        bool Output;
        bool Before;
        bool After;
    } cases[] = {
        {"both", true, true, true, true},
        {"no input line", false, true, true, false},
        {"no output", true, false, true, false},
        {"codecs missing", true, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPhoneFixture f;
        if (!c.MicLine)
            f.MixerDevices = {Card({{"Telephone", 4102}})};
        // Together with MixerDevices this has to be set before Create, where the page looks at the
        // devices.
        f.OutputExists = c.Output;
        VoiceAvailable = c.Before;
        f.Create();
        if (!c.Before) {
            // When voice is already unavailable the page does not even list the lines, although
            // the card has two.
            EXPECT_EQ(f.Phone->sComboBox2->count(), 0) << "no lines looked for";
        }
        EXPECT_EQ(VoiceAvailable, c.After);
        // There is one notice panel for both pages: PageShown moves it to the page given and lets
        // it cover that page completely.
        for (QWidget* page : {&f.Page, &f.VideoPage}) {
            // The page needs its size and has to be shown first, because the panel is compared
            // with the page's rectangle and a child of a hidden parent does not count as visible.
            page->resize(300, 200);
            page->show();
            f.Phone->PageShown(page);
            EXPECT_EQ(f.Phone->sPanel6->parentWidget(), page);
            EXPECT_EQ(f.Phone->sPanel6->isVisible(), !c.After);
            EXPECT_EQ(f.Phone->sPanel6->geometry(), page->rect());
            page->hide();
        }
        if (!c.MicLine) {
            // Without an input line there is nothing to test, choose or set, so the button, the
            // list and the microphone slider are all off.
            EXPECT_FALSE(f.Phone->Panel4->isEnabled());
            EXPECT_FALSE(f.Phone->sComboBox2->isEnabled());
            EXPECT_FALSE(f.C.JvxSlider2->isEnabled());
        }
    }
}

// The gain may stay off in one case only: the automatic line is on, the device obeys the volume
// and the level is below 100. At 60 the device then does the work itself; at 100 or 150, or
// without the automatic line, the gain is on.
TEST(OptionsPhonePage, MicrophoneSliderDecidesTheSoftwareGain) {
    const struct {
        bool Auto;
        int Level;
        bool Hardware;
        bool On;
    } cases[] = {{true, 150, true, true},  {true, 100, true, true}, {true, 60, true, false},
                 {false, 60, true, true},  {false, 2, true, true},
                 {true, 60, false, true}};  // no volume reaches the device: the gain does it
    for (const auto& c : cases) {
        TPhoneFixture f;
        vfInputLevel = true;
        f.Create();
        // Possible only after Create, since Mixer is null until the page has asked for it.
        f.Mixer->HardwareVolume = c.Hardware;
        f.C.inpauto->setChecked(c.Auto);
        f.C.JvxSlider2->setValue(c.Level);
        EXPECT_EQ(MicLevelOn, c.On) << c.Auto << " " << c.Level;
        EXPECT_EQ(MicLevel, c.Level);
        EXPECT_EQ(f.Phone->labhl2->text(), QString::number(c.Level) + QStringLiteral("%"));
        // Unticking the level box switches the gain off while the automatic line sets it.
        if (c.Auto && c.Level < 100 && c.Hardware) {
            // Of the rows above only {true, 60, true} gets here. Its gain is already off, so the
            // new effect to see is vfInputLevel turning false.
            f.C.sCheckBox2->setChecked(false);
            f.Phone->sCheckBox2Click();
            EXPECT_FALSE(MicLevelOn);
            EXPECT_FALSE(vfInputLevel);
        }
    }
}

// Follows the sound test through silence, a tone, silence again and its end, with the manual clock
// in place of real time.
TEST(OptionsPhonePage, SoundTestLampAndPlayback) {
    TPhoneFixture f;
    vfVoiceActivation = true;
    VadThreshold = 1000;
    f.Create();
    ASSERT_TRUE(f.Phone->Panel4->isEnabled());
    f.Phone->Panel4Click();
    ASSERT_TRUE(f.Phone->TestRunning());
    // The null checks come before IsOpen, so a device that was never made fails the test without
    // crashing it.
    ASSERT_TRUE(f.In && f.In->IsOpen() && f.Out && f.Out->IsOpen());
    // The size is in bytes: 2300 bytes are 1150 samples of 16 bits, the factor used for queued
    // blocks further down.
    EXPECT_EQ(f.In->GetBufferSize(), 2300);

    f.Run(400);  // silence
    EXPECT_FALSE(f.Phone->JvLED1->property("lit").toBool());
    EXPECT_TRUE(f.Out->Played.empty());

    // VadThreshold is 1000, so 1200 opens the voice activation and the zero before it does not.
    f.Amplitude = 1200;  // a tone just above the threshold
    f.Run(400);
    EXPECT_TRUE(f.Phone->JvLED1->property("lit").toBool());
    EXPECT_EQ(f.Phone->volmicinput->value(), 1200);
    // A block may still wait in the queue, so played and queued sound are added up.
    EXPECT_GT(f.Out->QueuedBlocks() + f.Out->Played.size(), 0u);

    f.Amplitude = 0;
    // The lamp holds for a second after the last sound. This run covers 904 ms, and the next one
    // adds 304 and passes the limit.
    f.Run(900);
    EXPECT_TRUE(f.Phone->JvLED1->property("lit").toBool()) << "not yet a second";
    f.Run(300);
    EXPECT_FALSE(f.Phone->JvLED1->property("lit").toBool());
    // Counted in samples, with each queued block as 1150. A block that moves from the queue to the
    // played sound leaves the sum unchanged, so only newly queued sound would raise it.
    const size_t played = f.Out->Played.size() + f.Out->QueuedBlocks() * 1150;
    f.Run(300);
    EXPECT_EQ(f.Out->Played.size() + f.Out->QueuedBlocks() * 1150, played) << "silence is not played";

    // Unticking voice activation stops the test.
    f.C.sCheckBox3->setChecked(false);
    f.Phone->sCheckBox3Click();
    EXPECT_FALSE(f.Phone->TestRunning());
    EXPECT_FALSE(f.Phone->Panel4->isEnabled());
    // The level bar must not keep showing the last value once the test has ended.
    EXPECT_EQ(f.Phone->volmicinput->value(), f.Phone->volmicinput->minimum());
}

// A microphone that fails to open has to end the test at once, tell the user and put the button
// back to its idle look.
TEST(OptionsPhonePage, SoundTestThatCannotOpenSaysSoAndClosesBoth) {
    TPhoneFixture f;
    vfVoiceActivation = true;
    LanguageIndex = 1;
    f.FailIn = true;
    f.Create();
    f.Phone->Panel4Click();
    EXPECT_FALSE(f.Phone->TestRunning());
    EXPECT_TRUE(DlgWin.LastText().startsWith(QStringLiteral("Sound test failed")));
    EXPECT_TRUE(f.Phone->Panel4->styleSheet().contains(QStringLiteral("#c0c0c0")));
}

// The window builds a phone page of its own through the factories, so the fixture only supplies
// the devices here. The window is declared after it and is therefore destroyed first.
TEST(OptionsPhonePage, ClosingTheWindowStopsTheSoundTest) {
    TPhoneFixture f;
    vfVoiceActivation = true;
    auto win = std::make_unique<TForm5>();
    win->show();
    ASSERT_TRUE(win->PhonePage->Panel4->isEnabled());
    win->PhonePage->Panel4Click();
    ASSERT_TRUE(win->PhonePage->TestRunning());
    ASSERT_TRUE(f.In->IsOpen());
    // Closing hides the window but the object stays, which is why its page can still be examined.
    win->close();
    EXPECT_FALSE(win->PhonePage->TestRunning());
    EXPECT_TRUE(win->PhonePage->Panel4->styleSheet().contains(QStringLiteral("#c0c0c0")));
}

// Works without the fixture: these factories capture nothing, and the page is the one the options
// window builds for itself.
TEST(OptionsPhonePage, OptionsWindowCarriesThePage) {
    EnsureTestApp();
    ResetSettingsToDefaults();
    TPhoneDevices& d = PhoneDevices();
    d.Mixer = [] {
        auto m = std::make_unique<TTestAudioMixer>();
        m->Devices = {Card({{"Microphone", MixerSrcMicrophone}})};
        return std::unique_ptr<IAudioMixer>(std::move(m));
    };
    d.OutputExists = [] { return false; };
    VoiceAvailable = true;
    {
        // The inner block destroys the window before the factories are replaced.
        TForm5 win;
        ASSERT_NE(win.PhonePage, nullptr);
        EXPECT_FALSE(VoiceAvailable);  // no output device
        win.resize(640, 480);
        win.show();
        // Pages 5 and 4 share the notice panel, which has to move along with each switch.
        win.ShowPage(5);
        EXPECT_EQ(win.PhonePage->sPanel6->parentWidget(), win.PagePanels[5]);
        EXPECT_TRUE(win.PhonePage->sPanel6->isVisible());
        win.ShowPage(4);
        EXPECT_EQ(win.PhonePage->sPanel6->parentWidget(), win.PagePanels[4]);
        EXPECT_EQ(win.PhonePage->sComboBox2->count(), 1);
    }
    PhoneDevices() = TPhoneDevices();
}

}  // namespace
