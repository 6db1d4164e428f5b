// The call window's face and its other buttons for the tests with two clients: what it shows
// (path, quality, length, recording), the record button with its file, the close button, the
// tray icon's clicks and Win+Z presses; and a tone backend whose played samples can be read
// while the call runs.
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

#include <mutex>

#include "media/wave_io.h"
#include "session/signin_state.h"
#include "settings/settings_globals.h"
#include "tests/e2e_client/driver.h"
#include "tests/e2e_client/replies.h"
#include "tests/media/tone.h"
#include "ui/dialogs/call_window.h"
#include "ui/main/call_handlers.h"
#include "ui/main/form1.h"

namespace {

using driverreplies::Err;
using driverreplies::Ok;
using driverreplies::UseToneBackend;

std::mutex LiveLock;
std::vector<int16_t> Live;  // what the calls' players played so far, call after call

}  // namespace

// "calllivetone HZ" (the test backend with this tone, its playback readable at once),
// "calllive FROM HZ OTHER" (tone powers of what was played from sample FROM on), "callface" (the call
// window's labels, bar, signs and tray icon), "callrecorddir PATH" (the record folder, no
// name parts), "callrecord" (the record button; the file it writes), "callclose" (the close
// button), "calltray left|right" (the tray icon's clicks), "callhotkey N" (N Win+Z presses).
void TE2eDriver::AddCallWindowCommands() {
    Commands["calllivetone"] = [](const QString& Args) {
        return UseToneBackend(Args, [](IMediaClock& clock) {
            return std::make_unique<driverreplies::TLiveWaveOut>(clock, LiveLock, Live);
        });
    };
    Commands["calllive"] = [](const QString& Args) {
        const QStringList a = Args.split(' ', Qt::SkipEmptyParts);
        if (a.size() != 3)
            return Err("usage: FROM HZ OTHER");
        std::lock_guard g(LiveLock);
        const size_t from = std::min(Live.size(), size_t(std::max(0LL, a[0].toLongLong())));
        const size_t n = Live.size() - from;
        QJsonObject o;
        o["samples"] = qint64(Live.size());
        o["measured"] = qint64(n);
        o["power"] = n > 1600 ? tone::Goertzel(Live.data() + from, n, a[1].toDouble()) : 0.0;
        o["other"] = n > 1600 ? tone::Goertzel(Live.data() + from, n, a[2].toDouble()) : 0.0;
        return Ok(o);
    };
    Commands["callface"] = [](const QString&) {
        TForm15* f = CallWindow();
        if (!f)
            return Err("no call window");
        QJsonObject o;
        o["visible"] = f->isVisible();
        o["conn"] = f->labconn->text();
        o["bar"] = f->barqua->isVisible();
        o["quality"] = f->barqua->value();
        o["overserver"] = f->laboverserver->isVisible() ? f->laboverserver->text() : QString();
        o["length"] = f->lablen->text();
        o["recordbutton"] = f->sBitBtn6->isEnabled();
        o["recording"] = f->Recording;
        o["sign"] = f->Image2->isVisible();
        o["tray"] = f->TrayIconPresent();
        o["hiddenbyuser"] = f->HiddenByUser;
        o["muted"] = f->Muted();
        o["talk"] = f->TalkOn;
        o["settings"] = f->sBitBtn3->isEnabled();
        return Ok(o);
    };
    Commands["callrecorddir"] = [](const QString& Args) {
        if (Args.isEmpty())
            return Err("usage: PATH");
        RecordDir = Args;
        rsOwnName = rsPeerName = rsDateTime = false;
        return Ok();
    };
    Commands["callrecord"] = [](const QString&) {
        TForm15* f = CallWindow();
        if (!f || !f->isVisible())
            return Err("no call window");
        if (!f->sBitBtn6->isEnabled())
            return Err("button disabled");
        QJsonObject o;
        if (!f->Recording)
            o["file"] = f->CallRecordFileName();
        f->sBitBtn6->click();
        o["recording"] = f->Recording;
        return Ok(o);
    };
    Commands["callclose"] = [](const QString&) {
        TForm15* f = CallWindow();
        if (!f || !f->isVisible())
            return Err("no call window");
        f->close();
        return Ok();
    };
    Commands["calltray"] = [](const QString& Args) {
        TForm15* f = CallWindow();
        if (!f || !f->TrayIconPresent())
            return Err("no tray icon");
        f->TrayMessage(Args == "right" ? QSystemTrayIcon::Context : QSystemTrayIcon::Trigger);
        return Ok();
    };
    Commands["callhotkey"] = [](const QString& Args) {
        const int n = Args.toInt();
        if (n <= 0)
            return Err("usage: N");
        Form1->HotkeyCount += n;
        return Ok();
    };
}
