// StartNatProber (signin_later.h) and its stop at the disconnect. The prober's thread never
// waits for the main thread: its results and messages are posted, and dropped when the
// prober they came from has been stopped meanwhile.
#include "ui/main/nat_probe_start.h"

#include <QApplication>
#include <QLabel>

#include <memory>
#include <thread>

#include "lang/languages.h"
#include "media/nat_prober.h"
#include "session/session_state.h"
#include "ui/main/signin_later.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/main/form1.h"

bool UdpBlocked = false;

namespace {

std::unique_ptr<TNATprober> NatProber;
unsigned ProberGeneration = 0;
std::thread Reaper;  // waits for and frees the last stopped prober
struct TReaperJoin {
    ~TReaperJoin() {
        if (Reaper.joinable())
            Reaper.join();
    }
} ReaperJoin;

void PostForProber(unsigned generation, std::function<void()> fn) {
    if (!qApp)
        return;
    QMetaObject::invokeMethod(
        qApp,
        [generation, fn = std::move(fn)] {
            if (generation == ProberGeneration && NatProber)
                fn();
        },
        Qt::QueuedConnection);
}

void ShowNatWarning(const QString& text) {
    if (Form1 && Form1->Image5)
        Form1->Image5->show();
    DlgWin.ShowMsg(4, false, text);
}

}  // namespace

void StartNatProber(const QString& serverIp) {
    StopNatProber();
    NatProbeDone = false;
    UdpBlocked = false;
    const unsigned generation = ++ProberGeneration;
    TNatProberHooks hooks;
    hooks.Done = [generation](bool blocked) {
        PostForProber(generation, [blocked] {
            NatProbeDone = true;
            if (blocked)
                UdpBlocked = true;
        });
    };
    hooks.ShowUdpBlocked = [generation] {
        PostForProber(generation, [] {
            ShowNatWarning(LangText(
                "Testování Vašeho internetového připojení neuspělo.\rMáte blokován protokol UDP "
                "v osobním firewallu nebo u poskytovatele internetu.",
                "Testing of your internet connection failed.\rProtocol UDP is blocked by your "
                "personal firewall or your internet provider."));
        });
    };
    hooks.ShowPortsBlocked = [generation] {
        PostForProber(generation, [] {
            ShowNatWarning(LangText(
                "Testování Vašeho internetového připojení neuspělo.\rMáte blokovány některé porty "
                "protokolu UDP, pravděpodobně v osobním firewallu.\rPovolte obousměrnou "
                "komunikaci na všech portech protokolu UDP pro aplikaci Vantok.",
                "Testing of your internet connection failed.\rSome ports of UDP protocol are "
                "blocked probably by your personal firewall.\rAllow all ports of UDP protocol "
                "for bidirectional communication for Vantok."));
        });
    };
    NatProber = std::make_unique<TNATprober>(serverIp.toStdString(), OwnSessionId,
                                             MakeUdpProbeSocket(), SystemProbeClock(),
                                             std::move(hooks));
    NatProber->Resume();
}

void StopNatProber() {
    ++ProberGeneration;
    if (NatProber) {
        // The prober ends within one of its 100-ms steps; it is waited for and freed off the
        // main thread, which a disconnect must not hold up.
        NatProber->Terminate();
        if (Reaper.joinable())
            Reaper.join();  // the one stopped before has long ended
        Reaper = std::thread([p = std::move(NatProber)]() mutable { p.reset(); });
        NatProbeDone = true;
    }
}
