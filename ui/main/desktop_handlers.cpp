/*
 * Connects desktop sharing to the main window. One TDesktopController holds the signalling rules
 * and serves as their environment: they call it to send frames, open the UDP socket, start and
 * stop the engine and show things in the window. Engine events travel through TDesktopWindowHost,
 * which queues them onto the window's thread. RegisterDesktopHandlers must run first; until then
 * there is no controller and no offer is made. OpenSocket has to succeed before StartEngine, which
 * takes the socket over, and StopEngine finishes on a separate thread while Leftovers reports
 * true.
 */
#include "ui/main/desktop_handlers.h"

#include <QIcon>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

#include "crypto/random.h"
#include "media/desktop_session.h"
#include "media/udp_endpoint.h"
#include "platform/clock.h"
#include "platform/screen_control.h"
#include "session/contacts/contact_record.h"
#include "session/desktop_signalling.h"
#include "session/session_client.h"
#include "session/session_state.h"
#include "session/wire/desktop_frames.h"
#include "session/wire/message_codes.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/desktop_window.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/controls/contact_list_box.h"
#include "ui/main/alerts.h"
#include "ui/main/form1.h"
#include "ui/main/frame_handlers.h"

namespace {

constexpr int DesktopAlertPicture = 25;
constexpr uint16_t LastSearchedPort = 64000;
constexpr uint16_t FirstLowPort = 1024;

QString Text(const char* cz, const char* en) { return QString::fromUtf8(LanguageIndex == 0 ? cz : en); }

// The session's user-interface codes in the desktop window.
void ApplyCode(TForm13& f, int code) {
    switch (code) {
        case 2:
        case 4:
            DlgWin.ShowMsg(3, false, Text("Sdílená plocha: Inicialize selhala.\rNepodařilo se navázat přímé spojení se vzdáleným uživatelem.",
                                          "Shared desktop: Initialization failed.\rDirect connection with remote user could not be established."));
            f.close();
            break;
        case 3:
            f.close();
            break;
        case 6:
            DlgWin.ShowMsg(3, false, Text("Sdílená plocha: Inicialize selhala.\rVzdálený klient se nenachází ve vašem seznamu kontaktů.",
                                          "Shared desktop: Initialization failed.\rRemote user is not available in your contactlist."));
            f.close();
            break;
        case 7:
            DlgWin.ShowMsg(3, false, Text("Sdílená plocha: Inicialize selhala.\rInterní chyba: Objekt UDP socketu byl neočekávaně uvolněn.",
                                          "Shared desktop: Initialization failed.\rInternal Error: Object of UDP socket was disposed unexpectedly."));
            f.close();
            break;
        default:
            f.ApplyDesktopUiCode(code);
            break;
    }
}

// The desktop window as the session's host: each event reaches the window on the main
// thread, while the window exists.
class TDesktopWindowHost : public TDesktopHost {
public:
    explicit TDesktopWindowHost(TForm13* window) : W(window) {}
    void UiCode(int code) override { Post([code](TForm13& f) { ApplyCode(f, code); }); }
    void PeerSilent() override { Post([](TForm13& f) { ReportPeerSilent(f); }); }
    void HeaderFailure() override { Post([](TForm13& f) { ReportHeaderFailure(f); }); }
    void ViewerReady(int wdt, int hgt) override { Post([wdt, hgt](TForm13& f) { f.PrepareViewer(wdt, hgt); }); }
    void Frame(const TRgbPicture& p) override {
        // The image only borrows the caller's pixels, so a deep copy is queued; the buffer may be
        // gone when the window draws. The explicit row length is needed because QImage otherwise
        // expects rows aligned to 4 bytes: a width of 5 takes 15 bytes here, not 16.
        QImage img(p.Pixels.data(), p.Width, p.Height, p.Width * 3, QImage::Format_RGB888);
        QImage copy = img.copy();
        Post([copy](TForm13& f) { f.ShowFrame(copy); });
    }
    void ControlAllowed(bool on) override { Post([on](TForm13& f) { f.SetControlIndicator(on); }); }
    bool PeerListed() override { return Listed; }
    std::atomic<bool> Listed{true};  // cleared on the main thread when the peer leaves the list

private:
    void Post(std::function<void(TForm13&)> f) {
        // Passing W as context runs the lambda in the window's thread and drops it if the window
        // is destroyed first. The QPointer copy is checked once more when it runs.
        QTimer::singleShot(0, W, [w = W, f] {
            if (w)
                f(*w);
        });
    }
    QPointer<TForm13> W;
};

class TDesktopController : public TDesktopSignalEnv {
public:
    // The window belongs to the main window and goes with it.
    TDesktopController(TSessionClient& session, TForm1& form)
        : Session(session), Rules(*this), Window(new TForm13(&form)) {
        Window->TrayPicture = QIcon(AlertPicture(DesktopAlertPicture));
        Window->OnActivate = [this] { Rules.Activate(); };
        Window->OnClosed = [this] { Rules.Close(); };
        Window->OnAllowControl = [this](bool on) {
            if (Engine)
                Engine->SetAllowControl(on);
        };
        // Input goes out only in the viewer role, and the engine is tested because the window can
        // exist without one.
        Window->OnInput = [this](const sd::TInput& in) {
            if (Engine && Rules.State().Role == drViewer)
                Engine->SendInput(in);
        };
    }

    uint8_t OwnId() const override { return OwnSessionId; }
    void Send(const std::vector<uint8_t>& frame) override {
        Session.SendFrame(frame.data(), int(frame.size()));
    }
    // Finds a contact by session id and returns a copy of the few fields the rules need. Entries
    // start at 1, and requiring a positive Id keeps contacts without a session from matching when
    // id is 0.
    std::optional<TDesktopContact> ContactById(uint8_t id) const override {
        // The rules run on the main thread only: the list is read there.
        for (int i = 1; i <= ContactCount && i < int(ContactList.size()); ++i) {
            const Tklient& c = ContactList[size_t(i)];
            if (c.Id > 0 && c.Id == id)
                return TDesktopContact{c.Login, c.Alias, c.Status != psOffline,
                                       (c.Flags & cfBlocked) != 0};
        }
        return std::nullopt;
    }
    // The :: picks the global setting; without it the name would mean this method. CallPort below
    // needs it for the same reason.
    bool ProxyInUse() const override { return !::ProxyInUse.isEmpty(); }
    uint16_t CallPort() const override { return uint16_t(::CallPort); }
    std::vector<std::string> LocalAddresses() override { return SystemInterfaces()(); }
    void StrongRandom(std::span<uint8_t> out) override { RandomBytes(out.data(), out.size()); }
    // True while an engine is held here or an earlier one is still being stopped on its own
    // thread.
    bool Leftovers() const override { return *Stopping > 0 || Engine != nullptr; }
    void RetryLater() override {
        // The window is the timer's context, so the retry is dropped if the window is destroyed
        // before it fires.
        if (Window)
            QTimer::singleShot(ScaledMs(5), Window, [this] { Rules.RetryPending(); });
    }
    // With first 50000 the ranges tried are 50000 to 64000 and then 1024 to 49999. A first of 0 is
    // raised to 1024, and the second range is skipped because the first covered everything. On
    // failure the socket is dropped, and StartEngine then does nothing.
    std::optional<uint16_t> OpenSocket(uint16_t first) override {
        Socket = std::make_unique<TUdpEndpoint>(8192);
        if (first < FirstLowPort)
            first = FirstLowPort;
        // One sweep: from the first port up to 64,000, then from 1,024 up to it.
        if (Socket->BindRange("", first, LastSearchedPort) ||
            (first > FirstLowPort && Socket->BindRange("", FirstLowPort, uint16_t(first - 1))))
            return Socket->LocalPort();
        Socket.reset();
        return std::nullopt;
    }
    void StartEngine() override {
        if (!Socket)
            return;
        const TDesktopState& s = Rules.State();
        TDesktopSession::TConfig c;
        c.Role = s.Role == drSharer ? TDesktopSession::TRole::Sharer : TDesktopSession::TRole::Viewer;
        c.Id = {s.Id.S1, s.Id.S2};
        c.OwnSessionId = OwnSessionId;
        c.Key = s.Key;
        c.IV = s.IV;
        c.PeerAddrs = s.PeerAddrs;
        c.PeerPort = s.PeerPort;
        c.Server = {ServerIP.toStdString(), DefaultServerPort};
        c.NatType = NatType;
        c.SkipHamachi = ofSkipHamachi;
        c.LocalFirst = ofLocalFirst;
        // The clamped value is also written back to the setting, so the setting and the engine
        // agree. Quality is handled alike.
        c.FrameRate = ShareFrameRate = sd::ClampFrameRate(ShareFrameRate);
        c.Quality = ShareQuality = sd::ClampQuality(ShareQuality);
        // Only the sharer has its screen read and its input driven; a viewer's engine gets null
        // for both.
        if (c.Role == TDesktopSession::TRole::Sharer) {
            Screen = OpenX11Screen();
            Input = OpenX11Input();
        }
        if (!Window)
            return;
        EngineHost = std::make_unique<TDesktopWindowHost>(Window);
        // The socket moves into the engine, while the host, screen and input are only lent. They
        // must live until the engine is gone, which is why StopEngine hands them to its thread
        // together with it.
        Engine = std::make_unique<TDesktopSession>(c, std::move(Socket), *EngineHost, Screen.get(), Input.get());
        Engine->Start();
    }
    void StopEngine() override {
        Socket.reset();
        if (!Engine)
            return;
        // Stopped and freed off the main thread; Leftovers holds until it is gone.
        ++*Stopping;
        // The counter is raised before Engine is moved out, so Leftovers has no gap. The lambda
        // holds its own share of the counter, which can therefore outlive the controller, and is
        // mutable so that it can release what it captured.
        std::thread([stopping = Stopping, e = std::move(Engine), host = std::move(EngineHost),
                     screen = std::move(Screen), input = std::move(Input)]() mutable {
            // The engine holds a reference to the host, so it is stopped and freed first; the
            // counter drops only after both are gone.
            e->Stop();
            e.reset();
            host.reset();
            --*stopping;
        }).detach();
    }
    void ShowOfferSent() override {
        if (!Window)
            return;
        Window->SetLanguage(LanguageIndex);
        Window->ShowOfferSent();
    }
    void ShowOffer(const QString& name) override {
        if (!Window)
            return;
        Window->SetLanguage(LanguageIndex);
        Window->ShowOffer(name);
    }
    void ShowConnecting() override {
        if (Window)
            Window->ShowConnecting();
    }
    void CloseWindow() override {
        if (Window)
            Window->CloseQuietly();
    }
    void BlockedAlert(const std::string& login) override {
        ShowBlockedAlert(QString::fromLatin1(login.data(), qsizetype(login.size())),
                         Text("Nabízena sdílená plocha", "Offer of shared desktop"));
    }
    void Notice(TDesktopNotice kind, const QString& name) override {
        const bool czech = LanguageIndex == 0;
        if (kind == TDesktopNotice::PeerBusy || kind == TDesktopNotice::SocketFailed) {
            DlgWin.ShowMsg(3, false, DesktopNoticeText(kind, czech, name));
            return;
        }
        GlobalHinter.ShowAlert(DesktopAlertPicture, DesktopNoticeCaption(kind, czech),
                               DesktopNoticeText(kind, czech, name));
    }

    TSessionClient& Session;
    TDesktopSignalling Rules;
    // The main window owns the form, so this turns null when the form is destroyed; a plain
    // pointer would dangle.
    QPointer<TForm13> Window;
    std::unique_ptr<TUdpEndpoint> Socket;
    // Declared above Engine so that it is destroyed after it.
    std::unique_ptr<TDesktopWindowHost> EngineHost;  // goes with the engine
    std::unique_ptr<TDesktopSession> Engine;
    std::unique_ptr<TScreenSource> Screen;
    std::unique_ptr<TInputSink> Input;
    std::shared_ptr<std::atomic<int>> Stopping = std::make_shared<std::atomic<int>>(0);
};

std::unique_ptr<TDesktopController> Controller;

}  // namespace

void ReportPeerSilent(TForm13& f) {
    DlgWin.ShowMsg(4, false, Text("Sdílená plocha ukončena, vzdálený účastník neodpovídá, spojení přerušeno.",
                                  "Shared desktop ended, remote user is not responding, connection terminated."));
    f.close();
}

void ReportHeaderFailure(TForm13& f) {
    DlgWin.ShowMsg(4, false, Text("Inicializace selhala. Nepodařilo se přenést parametry sdílené plochy, pravděpodobně došlo k přerušení spojení.",
                                  "Initialization failed. Parameters of shared desktop cannot be transferred, probably connection is terminated."));
    f.close();
}

TDesktopSignalling* DesktopSignalling() { return Controller ? &Controller->Rules : nullptr; }
TForm13* DesktopWindow() { return Controller ? Controller->Window : nullptr; }

// Fails without a message when there is no controller or the screen cannot be controlled.
// ShareDesktopWith tells the user about the second case before it gets here.
bool OfferDesktop(uint8_t peerId) {
    if (!Controller || !ScreenControlUnavailable().empty())
        return false;
    return Controller->Rules.Offer(peerId);
}

void CheckDesktopPeerPresent() {
    if (!Controller)
        return;
    const TDesktopState& s = Controller->Rules.State();
    if (s.Role == drNone || s.PeerId == 0)
        return;
    const auto c = Controller->ContactById(s.PeerId);
    if (!c || !c->Online) {
        // Cleared before PeerOffline, while the host is still held here; StopEngine moves it away.
        if (Controller->EngineHost)
            Controller->EngineHost->Listed = false;
        Controller->Rules.PeerOffline(s.PeerId);
    }
}

void EndDesktopForSession() {
    if (!Controller)
        return;
    Controller->Rules.SessionEnded();
    if (Controller->Window && Controller->Window->isVisible())
        Controller->Window->CloseQuietly();
}

bool DesktopSharingHere() { return ScreenControlUnavailable().empty(); }

bool DesktopSessionBusy() {
    if (!Controller)
        return false;
    // A visible window counts as busy even when the rules hold no role.
    return Controller->Rules.State().Role != drNone ||
           (Controller->Window && Controller->Window->isVisible());
}

bool ShareDesktopWith(TDesktopOfferSource source, const Tklient* contact) {
    const TDesktopOfferContext ctx{contact, !::ProxyInUse.isEmpty(), NatProbeDone,
                                   DesktopSessionBusy()};
    const TDesktopOfferVerdict v = CheckDesktopOffer(source, ctx);
    // A verdict that has a message shows it and stops, one without a message stops silently unless
    // it is Offer, and the display is checked last. A null contact is accepted as input but never
    // reaches the offer.
    if (const auto m = DesktopOfferMessage(source, v)) {
        DlgWin.ShowMsg(m->Kind, false, m->Text);
        return false;
    }
    if (v != TDesktopOfferVerdict::Offer || !contact)
        return false;
    if (!DesktopSharingHere()) {
        DlgWin.ShowMsg(3, false, Text("Sdílení plochy vyžaduje displej X11 (pod Waylandem není k dispozici).",
                                      "Desktop sharing needs an X11 display (it is not available under Wayland)."));
        return false;
    }
    return OfferDesktop(uint8_t(contact->Id));
}

void OfferDesktopToSelected(TForm1& f) {
    // A group header row or no selection does nothing.
    const int i = f.ListBox1 ? f.ListBox1->GetSelectedContact() : -1;
    // The index must fit both ContactCount and the vector. Otherwise null is passed on, and the
    // verdict decides whether anything is said.
    const bool found = i >= 1 && i <= ContactCount && i < int(ContactList.size());
    ShareDesktopWith(TDesktopOfferSource::ContactMenu, found ? &ContactList[size_t(i)] : nullptr);
}

void RegisterDesktopHandlers(TSessionClient& session, TForm1& f) {
    Controller = std::make_unique<TDesktopController>(session, f);
    // One handler serves all five codes. It captures nothing and looks up Controller when a frame
    // arrives, so it never keeps a pointer to a controller that has been replaced or freed.
    for (uint8_t code : {mcDesktopOffer, mcDesktopAccept, mcDesktopEndpoints, mcDesktopRefused,
                         mcDesktopEnded})
        session.RegisterHandler(code, [](TSessionClient& s) {
            if (Controller)
                Controller->Rules.HandleFrame(s.Payload());
        });
}
