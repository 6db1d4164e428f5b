// Voice calls through the real windows: the contact menu's call item, the call window's
// buttons, and the test audio backend in place of the sound devices (each client's own tone;
// what its players played is kept for the test to measure).
#include <QAction>
#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>

#include <mutex>

#include "media/wave_io.h"
#include "tests/e2e_client/driver.h"
#include "tests/e2e_client/replies.h"
#include "tests/media/tone.h"
#include "app/utils/gain_tables.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/call_window.h"
#include "ui/dialogs/important_events.h"
#include "ui/dialogs/options_window.h"
#include "ui/main/sounds_qt.h"
#include "session/signin_state.h"
#include "ui/main/call_handlers.h"
#include "ui/main/form1.h"

namespace {

using driverreplies::Err;
using driverreplies::Ok;
using driverreplies::UseToneBackend;

std::mutex HeardLock;
std::vector<int16_t> Heard;  // every sample the calls' players finished, call after call

// The played samples outlive each call's player.
class TKeptWaveOut : public TTestWaveOut {
public:
    using TTestWaveOut::TTestWaveOut;
    ~TKeptWaveOut() override {
        std::lock_guard g(HeardLock);
        Heard.insert(Heard.end(), Played.begin(), Played.end());
    }
};

}  // namespace

// "calltone HZ" (the test backend with this tone), "calltoneunkept HZ" (the same, its players
// keeping nothing past their call: runs of many calls), "call LOGIN" (the contact menu),
// "callwin" (the call window's state), "callaccept", "callmute", "callhangup" (its buttons),
// "callheard HZ OTHER" (tone ratios of what was played, once the calls ended).
void TE2eDriver::AddCallCommands() {
    Commands["calltone"] = [](const QString& Args) {
        return UseToneBackend(Args, [](IMediaClock& clock) { return std::make_unique<TKeptWaveOut>(clock); });
    };
    Commands["calltoneunkept"] = [](const QString& Args) {
        return UseToneBackend(Args, [](IMediaClock& clock) { return std::make_unique<TTestWaveOut>(clock); });
    };
    Commands["call"] = [this](const QString& Args) { return ContactMenu(Args, Form1->Volat1); };
    // The system's sound device (the process's PulseAudio) in place of the recorder.
    Commands["realsounds"] = [](const QString&) {
        static TQtSoundDevice device;
        Form1->Sounds = std::make_unique<TSoundPlayer>(device);
        SoundPlayer = Form1->Sounds.get();  // the global must not keep the player just freed
        Form1->Sounds->InitAtStart();
        return Ok();
    };
    // The important events: kind and text of each, and whether the tray icon blinks.
    Commands["events"] = [](const QString&) {
        QJsonArray list;
        for (const TLostEvents& e : Form23.LostEvents)
            list.append(QJsonObject{{"kind", int(e.Kind)}, {"text", e.Text}});
        QJsonObject o;
        o["events"] = list;
        o["blinking"] = Form23.Blinking();
        return Ok(o);
    };
    // "outputlevel N": the options window's output level slider at N (box ticked), then OK.
    Commands["outputlevel"] = [](const QString& Args) {
        if (!Form5)
            return Err("no options window");
        Form1->Nastaven1Click();
        Form5->Panel3Click();
        Form5->sCheckBox1->setChecked(true);
        Form5->JvxSlider1->setValue(Args.toInt());
        emit Form5->JvxSlider1->sliderReleased();
        Form5->sBitBtn1Click();
        QJsonObject o;
        o["level"] = OutputLevel;
        o["on"] = vfOutputLevel;
        return Ok(o);
    };
    Commands["callwin"] = [](const QString&) {
        TForm15* f = CallWindow();
        if (!f)
            return Err("no call window");
        QJsonObject o;
        o["visible"] = f->isVisible();
        o["incoming"] = f->sPanel2->isVisible();
        o["accept"] = f->sBitBtn2->isEnabled();
        o["conn"] = f->labconn->text();
        QJsonArray members;
        for (int i = 0; i < f->sListBox1->count(); ++i)
            members.append(f->sListBox1->item(i)->text());
        o["members"] = members;
        return Ok(o);
    };
    for (const char* name : {"callaccept", "callmute", "callhangup"})
        Commands[name] = [name](const QString&) {
            TForm15* f = CallWindow();
            if (!f || !f->isVisible())
                return Err("no call window");
            const QString n = QString::fromLatin1(name);
            QPushButton* b = n == "callaccept" ? f->sBitBtn2 : n == "callmute" ? f->sBitBtn4 : f->sBitBtn1;
            if (!b->isEnabled())
                return Err("button disabled");
            b->click();
            return Ok();
        };
    Commands["callheard"] = [](const QString& Args) {
        const QStringList a = Args.split(' ', Qt::SkipEmptyParts);
        if (a.size() != 2)
            return Err("usage: HZ OTHER");
        std::lock_guard g(HeardLock);
        QJsonObject o;
        o["samples"] = int(Heard.size());
        double want = 0, other = 0;
        if (Heard.size() > 8000) {
            const size_t from = Heard.size() / 4;
            want = tone::Goertzel(Heard.data() + from, Heard.size() - from, a[0].toDouble());
            other = tone::Goertzel(Heard.data() + from, Heard.size() - from, a[1].toDouble());
        }
        o["ratio"] = want / (other + 1);
        return Ok(o);
    };
}
