// Voice calls through the real windows: the contact menu's call item, the call window's
// buttons, and the test audio backend in place of the sound devices (each client's own tone;
// what its players played is kept for the test to measure).
#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <mutex>

#include "media/wave_io.h"
#include "tests/e2e_client/driver.h"
#include "tests/media/tone.h"
#include "ui/dialogs/call_window.h"
#include "session/signin_state.h"
#include "ui/main/call_handlers.h"
#include "ui/main/form1.h"

namespace {

QString Ok(const QJsonObject& o = {}) {
    return o.isEmpty() ? QStringLiteral("ok")
                       : QStringLiteral("ok ") +
                             QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QString Err(const QString& why) { return QStringLiteral("err ") + why; }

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

// "calltone HZ" (the test backend with this tone), "call LOGIN" (the contact menu),
// "callwin" (the call window's state), "callaccept", "callmute", "callhangup" (its buttons),
// "callheard HZ OTHER" (tone ratios of what was played, once the calls ended).
void TE2eDriver::AddCallCommands() {
    Commands["calltone"] = [](const QString& Args) {
        const double hz = Args.toDouble();
        if (hz <= 0)
            return Err("usage: HZ");
        SetCallAudioDevices(
            [hz](IMediaClock& clock) -> std::unique_ptr<IWaveIn> {
                return std::make_unique<TTestWaveIn>(clock, [hz, n = size_t(0)](int16_t* out, int samples) mutable {
                    const auto t = tone::Tone(hz, size_t(samples), 6000, n);
                    std::copy(t.begin(), t.end(), out);
                    n += size_t(samples);
                });
            },
            [](IMediaClock& clock) -> std::unique_ptr<IWaveOut> { return std::make_unique<TKeptWaveOut>(clock); });
        VoiceAvailable = true;  // the test backend is a microphone and a speaker
        return Ok();
    };
    Commands["call"] = [this](const QString& Args) { return ContactMenu(Args, Form1->Volat1); };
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
