// The call controller: the window side of TPhoneClient. Call frames reach it through the
// session's handlers, its engines' threads reach the main thread through queued calls, and
// the call window shows what it is told.
#include "ui/main/call_handlers.h"

#include <QComboBox>
#include <QEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <cctype>
#include <memory>
#include <string>

#include "app/utils/gain_tables.h"
#include "app/utils/wire_text.h"
#include "media/call_record.h"
#include "media/phone_client.h"
#include "media/udp_endpoint.h"
#include "platform/camera.h"
#include "platform/clock.h"
#include "platform/freed_memory.h"
#include "lang/ui_texts.h"
#include "session/call_targets.h"
#include "session/contacts/contact_record.h"
#include "session/session_client.h"
#include "session/session_state.h"
#include "session/signin_state.h"
#include "session/wire/message_codes.h"
#include "settings/settings_globals.h"
#include "ui/controls/contact_list_box.h"
#include "ui/dialogs/avatar_editor_window.h"
#include "ui/dialogs/call_window.h"
#include "ui/dialogs/important_events.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/dialogs/dlg_yes_no.h"
#include "ui/dialogs/options_phone_page.h"
#include "ui/dialogs/options_video_page.h"
#include "ui/dialogs/options_window.h"
#include "ui/dialogs/video_windows.h"
#include "ui/main/alerts.h"
#include "ui/main/form1.h"
#include "ui/main/frame_handlers.h"

namespace {

constexpr uint16_t StandardSessionPort = 38963;
constexpr int CallAlertPicture = 9;  // ImageList2's call picture

// Index 0 selects Czech and any other index English. The literals are UTF-8.
QString Lang(const char* czech, const char* english) {
    return QString::fromUtf8(LanguageIndex == 0 ? czech : english);
}
// While these are empty, the system's devices are used. They are read when a device is made.
TCallWaveIn WaveInDevice;
TCallWaveOut WaveOutDevice;

// Stands between one TPhoneClient and the windows. Buttons reach the phone through the callbacks
// set in the constructor; the phone answers through the TPhoneHost overrides. Phone is null until
// PhoneForSession makes one and again after a session ends, so the callbacks check it. The timers
// are children of the main window and can go before the controller does, which is why they are
// held as QPointers.
class TCallController : public TPhoneHost {
public:
    TCallController(TSessionClient& session, TForm1& form)
        : Session(session), Form(&form), Window(new TForm15(&form)), Resender(new QTimer(&form)) {
        Window->OnHangUp = [this] {
            if (Phone)
                Phone->HangUp();
            // The window ends here as well, so the button works even when there is no phone to
            // report the end.
            Window->EndForm();
        };
        Window->OnAccept = [this] {
            if (Phone)
                Phone->Accept();  // the only way a received call is taken
        };
        Window->OnMute = [this](bool on) {
            if (Phone)
                Phone->SetMuted(on);
        };
        Window->OnSound = [this](TCallWindowSound s) {
            if (!Form)
                return;
            switch (s) {
                case TCallWindowSound::MicOn: Form->PlayMicOnSound(); break;
                case TCallWindowSound::MicOff: Form->PlayMicOffSound(); break;
                case TCallWindowSound::RecordStart: Form->PlayRecordStartSound(); break;
                case TCallWindowSound::RecordStop: Form->PlayRecordStopSound(); break;
            }
        };
        // Without a phone the window gets an empty snapshot, so it needs no null case of its own.
        Window->Snapshot = [this] { return Phone ? Phone->Snapshot() : TCallSnapshot{}; };
        Window->OnStartRecording = [this](const QString& file) {
            // The password goes along only if encryption is on and a password is set; otherwise
            // the array is empty.
            const QByteArray password =
                ofEncryptRecords && !RecordPassword.isEmpty() ? RecordPasswordBytes(RecordPassword) : QByteArray();
            return Phone && Phone->StartRecording(file, password);
        };
        Window->OnStopRecording = [this] {
            if (Phone)
                Phone->StopRecording();
        };
        Window->OnHangUpMember = [this](int row) {
            if (!Phone)
                return;
            // The row is looked up in a fresh snapshot and checked against its size, since members
            // may have left after the window listed them. The phone is given the user name, not
            // the row.
            const TCallSnapshot c = Phone->Snapshot();
            if (row >= 0 && row < int(c.Members.size()))
                Phone->HangUpMember(c.Members[size_t(row)].UserName);
        };
        // The window keeps the address of the form's counter, so it must not use it after the form
        // is gone.
        Window->HotkeyCount = &form.HotkeyCount;
        Resender->setInterval(ScaledMs(500));
        // The timer is also the connection's context, so the connection ends with it.
        QObject::connect(Resender, &QTimer::timeout, Resender, [this] {
            if (!Phone)
                return;
            Phone->Tick();
            // Checking at each tick also catches a video call that ended while its window stayed
            // open, where no hide event comes.
            VideoWindowClosed();
        });
        Resender->start();
        // The one-second watchdog over the call's engines.
        Watchdog = new QTimer(&form);
        Watchdog->setInterval(ScaledMs(1000));
        QObject::connect(Watchdog, &QTimer::timeout, Watchdog, [this] {
            if (Phone)
                Phone->Watchdog();
        });
        Watchdog->start();
        // The calls end with the main window: their threads stop while the window's parts
        // still exist.
        FormGone = QObject::connect(&form, &QObject::destroyed, [this] { EndCalls(); });
    }

    ~TCallController() override {
        delete Watchdog.data();  // it would call a controller that is gone
        // Without this, a main window destroyed later would call EndCalls on a controller that no
        // longer exists.
        QObject::disconnect(FormGone);
        EndCalls();
    }
    // May run twice, once for the main window and once for the destructor; the second reset does
    // nothing.
    void EndCalls() { Phone.reset(); }

    // The session ends: every call and its windows go, a video window's engine with them; the
    // next session makes its phone afresh.
    void EndForSession() {
        // The phone ends its calls before it is destroyed, while this host and its windows can
        // still take its callbacks.
        if (Phone)
            Phone->EndAll();
        CloseVideo();
        Phone.reset();
        if (Window) {
            // Cleared so that a hide chosen during the old call does not carry over into the next
            // one.
            Window->HiddenByUser = false;
            Window->EndForm();
        }
    }
    // A contact went offline: a call with it ends with the alert, else it leaves our bridge.
    void ContactLeft(uint8_t peerId, const QString& name) {
        // When PeerLeft returns false, the call window stays as it is and no alert is raised.
        if (!Phone || !Phone->PeerLeft(peerId))
            return;
        if (Window) {
            Window->HiddenByUser = false;
            Window->EndForm();
        }
        GlobalHinter.ShowAlert(CallAlertPicture, CallOfflineAlertCaption(LanguageIndex),
                               CallOfflineAlertText(LanguageIndex, name));
    }

    // The phone of this session: made again when a new session begins and no call runs.
    TPhoneClient& PhoneForSession() {
        // A phone is made on first use and replaced when the session number has changed, but not
        // during a call, which the replacement would cut off. Callers should therefore fetch the
        // phone anew instead of keeping the reference.
        if (!Phone || (!Phone->InCall() && PhoneSessionId != OwnSessionId)) {
            // The old phone is destroyed first; plain assignment below would build the new one
            // while the old still held its resources.
            Phone.reset();
            // The configuration is a copy of the globals at this moment. A later change to them
            // does not reach the phone through it, except for StateCell, which is a pointer.
            TPhoneConfig c;
            c.OwnSessionId = OwnSessionId;
            c.OwnLogin = OwnLogin.toStdString();
            c.ServerHost = ServerIP.toStdString();
            c.CallPort = uint16_t(CallPort);
            c.NatType = NatType;
            c.OwnAddresses = SystemInterfaces()();
            c.KeySeed.assign(Session.KeySeed.begin(), Session.KeySeed.end());
            TRelayRoute route;
            route.ServerHost = c.ServerHost;
            // With AltServerPort at 0 the route uses port 38963; with 8080, for example, it uses
            // 8080.
            route.SessionPort = AltServerPort != 0 ? AltServerPort : StandardSessionPort;
            route.AltServerPort = AltServerPort;
            route.RelayViaAltPort = RelayViaAltPort;
            // The proxy's host and port are filled in only while a proxy is in use; otherwise the
            // route keeps its defaults.
            if (!::ProxyInUse.isEmpty()) {
                route.ProxyHost = ProxyHost.toStdString();
                route.ProxyPort = ProxyPort;
            }
            // Both targets come from the same route; only the flag tells the leaf's relay from the
            // other.
            c.Relay = CallRelayTarget(route, false);
            c.LeafRelay = CallRelayTarget(route, true);
            c.StateCell = &::CallState;  // the program's CallState is the phone's
            // The sound options of the calls; the gain tables follow the saved levels until
            // the options window moves a slider.
            c.OutputGain = vfOutputLevel;
            c.Capture.EchoCancel = ofEchoCancel;
            c.Capture.VoiceActivation = vfVoiceActivation;
            c.Capture.VadThreshold = VadThreshold;
            c.Capture.InputLevel = vfInputLevel;
            c.Capture.MicLevelOn = vfInputLevel;
            c.Capture.MicLevel = MicLevel;
            // The levels are percentages: 80 becomes a factor of 0.8. Dividing by 100.0 instead of
            // 100 avoids integer division, which would turn each level below 100 into 0.
            BuildOutputGainTable(OutputLevel / 100.0);
            BuildInputGainTable(MicLevel / 100.0);
            // The phone holds this controller as its host, so it must not outlive it; the
            // destructor resets the phone before the other members go.
            Phone = std::make_unique<TPhoneClient>(c, *this, SystemMediaClock());
            PhoneSessionId = OwnSessionId;
        }
        return *Phone;
    }

    // ---- TPhoneHost ----
    void Post(std::function<void()> fn) override {
        // Dropped once the main window (and its timer) is gone.
        if (QTimer* t = Resender.data())
            QMetaObject::invokeMethod(t, std::move(fn), Qt::QueuedConnection);
    }
    void SendFrame(const std::vector<uint8_t>& frame) override {
        Session.SendFrame(frame.data(), int(frame.size()));
    }
    std::optional<TCallContact> ContactById(uint8_t id) const override {
        // Contacts start at slot 1. The loop is bounded by both the count and the vector's size,
        // as the two are separate variables.
        for (int i = 1; i <= ContactCount && i < int(ContactList.size()); ++i) {
            const Tklient& c = ContactList[size_t(i)];
            // Contacts whose Id is not positive are skipped, so an id of 0 matches nobody.
            if (c.Id > 0 && c.Id == id)
                return TCallContact{c.Login, c.Alias, c.Status != psOffline, (c.Flags & cfBlocked) != 0};
        }
        return std::nullopt;
    }
    std::vector<std::pair<std::string, std::string>> NameMap() const override {
        std::vector<std::pair<std::string, std::string>> m;
        for (int i = 1; i <= ContactCount && i < int(ContactList.size()); ++i) {
            const Tklient& c = ContactList[size_t(i)];
            // Contacts of other networks and those without an alias add nothing to the map.
            if (c.Kind != ckNative || c.Alias.isEmpty())
                continue;
            std::string login = c.Login;
            for (char& ch : login)
                ch = char(std::tolower(static_cast<unsigned char>(ch)));
            m.emplace_back(std::move(login), c.Alias.toStdString());
        }
        return m;
    }
    bool VoiceAvailable() const override { return ::VoiceAvailable; }
    bool ProxyInUse() const override { return !::ProxyInUse.isEmpty(); }
    std::unique_ptr<IWaveIn> MakeWaveIn(IMediaClock& clock) override {
        return WaveInDevice ? WaveInDevice(clock) : NewSystemWaveIn();
    }
    std::unique_ptr<IWaveOut> MakeWaveOut(IMediaClock& clock) override {
        return WaveOutDevice ? WaveOutDevice(clock) : NewCallWaveOut();
    }
    // Phone events become window changes here. The call window may already have gone with the main
    // window, in which case the event is dropped, video events included.
    void Notice(const TPhoneNotice& n) override {
        if (!Window)
            return;
        switch (n.Event) {
            case TPhoneEvent::Ringing:
                Window->ShowCall(n.Name, true);
                // An invitation may name no members; an empty list is then not sent to the window.
                if (!n.Members.empty())
                    Window->SetMembers(n.Members);
                break;
            case TPhoneEvent::Placed:
                Window->ShowCall(n.Name, false);
                break;
            case TPhoneEvent::Members:
                Window->SetMembers(n.Members);
                break;
            case TPhoneEvent::Connected:
                Window->SetConnected(n.Direct);
                break;
            case TPhoneEvent::Progress:
                Window->SetProgress(n.Position);
                // Progress goes to both windows. The video prompt gets it only if it exists, so a
                // voice call does not create one.
                if (Form30)
                    Form30->SetProgress(n.Position);
                break;
            case TPhoneEvent::VideoPreparing:
                Prompt().ShowPreparing();
                break;
            case TPhoneEvent::VideoPeerRinging:
                Prompt().ShowRinging();
                break;
            case TPhoneEvent::Ended:
                Window->EndForm();
                ReturnFreedMemory();  // the call's engine and buffers are gone
                break;
            case TPhoneEvent::VideoRinging:
                Prompt().ShowIncoming(n.Name);
                break;
            case TPhoneEvent::VideoWaiting:
                Prompt().ShowWaiting();
                break;
            case TPhoneEvent::VideoEnded:
                break;
        }
    }
    bool CallWindowVisible() const override { return Window && Window->isVisible(); }

    // ---- video ----
    TForm30& Prompt() {
        // The prompt is made on first use and then kept. Its callbacks are set again each time, so
        // that they capture the controller now in use.
        if (!Form30)
            Form30 = new TForm30();
        Form30->OnAccept = [this] {
            if (Phone)
                Phone->Accept();  // the only way a received video call is taken
        };
        Form30->OnRefuse = [this] {
            if (Phone)
                Phone->RefuseVideo();
        };
        Form30->OnCancel = [this] {
            if (Phone)
                Phone->HangUp();
        };
        return *Form30;
    }
    void VideoPathOpen(const TCallState& call, std::unique_ptr<TUdpEndpoint> socket, const std::string& host,
                       uint16_t port) override {
        // The prompt has done its work once the path is open.
        if (Form30)
            Form30->hide();
        // The video window is kept after a call and used again for the next one.
        if (!Form29) {
            Form29 = new TForm29();
            Form29->installEventFilter(&CloseWatch);
        }
        Form29->Send = [this](const std::vector<uint8_t>& f) { SendFrame(f); };
        // A wrapper is passed only when a device maker is set. Wrapping an empty one would throw
        // std::bad_function_call as soon as the window called it.
        Form29->MakeWaveIn = WaveInDevice ? std::function<std::unique_ptr<IWaveIn>()>(
                                                [] { return WaveInDevice(SystemMediaClock()); })
                                          : nullptr;
        Form29->MakeWaveOut = WaveOutDevice ? std::function<std::unique_ptr<IWaveOut>()>(
                                                  [] { return WaveOutDevice(SystemMediaClock()); })
                                            : nullptr;
        Form29->OnMuteSound = [this](bool muted) {
            if (!Form)
                return;
            if (muted)
                Form->PlayMicOffSound();
            else
                Form->PlayMicOnSound();
        };
        // The camera serves one user: the avatar editor's preview and the options' video test
        // stop, and the options' camera choices wait for the call's end.
        if (Form37 && Form37->CameraRunning())
            Form37->sBitBtn2Click();
        // The options window, or its video page, may not have been created; then there is no test
        // to stop and nothing to disable.
        if (Form5 && Form5->VideoPage) {
            if (Form5->VideoPage->TestRunning())
                Form5->VideoPage->StopTest();
            SetCameraChoicesEnabled(false);
        }
        TVideoCallParty party;
        party.OwnSessionId = OwnSessionId;
        party.PeerSessionId = call.PeerId;
        party.Ids = {call.Id.Id1, call.Id.Id2};
        // std::copy does not check the destination, so the party's arrays must be at least as long
        // as the call's key and IV.
        std::copy(call.Key.begin(), call.Key.end(), party.Key);
        std::copy(call.IV.begin(), call.IV.end(), party.IV);
        party.PeerName = call.PeerName;
        // The choices come from the options page if it exists, even when it is not showing;
        // otherwise the defaults apply.
        const TVideoChoice choice = Form5 && Form5->VideoPage ? Form5->VideoPage->Choice() : TVideoChoice{};
        // The socket moves to the video window, which owns it from here on.
        Form29->StartVideoSession(party, choice, std::move(socket), TPeerEndpoint{host, port});
        Form29->show();
        Form29->raise();
        // Set after the session has started, because VideoWindowClosed hangs up when this is true
        // and the window has no active call.
        VideoShown = true;
    }
    // The video window ended its call (its hang-up or close): the phone is free again and
    // the peer is told.
    void SetCameraChoicesEnabled(bool on) {
        // The flag is set before the early return, so it holds even if the options window is
        // missing.
        CameraChoicesHeld = !on;
        if (!Form5 || !Form5->VideoPage)
            return;
        TVideoPage& p = *Form5->VideoPage;
        for (QWidget* w : {static_cast<QWidget*>(p.sComboBox1), static_cast<QWidget*>(p.sComboBox3),
                           static_cast<QWidget*>(p.sBitBtn5)})
            if (w)
                w->setEnabled(on);
    }
    void VideoWindowClosed() {
        // The camera choices return only when the call is over and the window is hidden. This is
        // separate from the hang-up below, which does not wait for the window to hide.
        if (CameraChoicesHeld && Form29 && !Form29->CallActive() && !Form29->isVisible())
            SetCameraChoicesEnabled(true);
        if (Phone && VideoShown && Form29 && !Form29->CallActive()) {
            // Cleared before HangUp, which may lead back here through CloseVideo and the hide
            // event; a second pass then does not hang up again.
            VideoShown = false;
            Phone->HangUp();
        }
    }
    // Sees the video window hide, so that a new call can be placed at once.
    struct TCloseWatch : QObject {
        explicit TCloseWatch(TCallController& c) : Owner(c) {}
        bool eventFilter(QObject* o, QEvent* e) override {
            // The zero timer puts the check off until the hide has been fully handled, so that the
            // window's state is settled. With the watch as its context, the call is dropped if the
            // watch is destroyed first.
            if (e->type() == QEvent::Hide)
                QTimer::singleShot(0, this, [this] { Owner.VideoWindowClosed(); });
            // The event is only observed; passing it on lets the window handle its hide as usual.
            return QObject::eventFilter(o, e);
        }
        TCallController& Owner;
    } CloseWatch{*this};
    bool VideoPromptVisible() const override { return Form30 && Form30->isVisible(); }
    bool VideoCallActive() const override { return Form29 && Form29->CallActive(); }
    void CloseVideo() override {
        // Cleared first, so that the hide event caused by closing the window is not taken for the
        // user ending the call, which would make VideoWindowClosed hang up.
        VideoShown = false;
        if (Form30)
            Form30->hide();
        if (Form29 && Form29->isVisible())
            Form29->close();
    }
    void Warn(TCallWarning kind, uint8_t detail) override {
        DlgWin.ShowMsg(uint8_t(CallWarningKind(kind)), false, CallWarningText(kind, LanguageIndex == 0, detail));
    }
    void Ring(TCallTone tone) override {
        if (!Form)
            return;
        switch (tone) {
            // Off does not say which sound is playing, so both the ringing and the ringback are
            // stopped.
            case TCallTone::Off:
                Form->StopRinging();
                Form->StopRingback();
                break;
            case TCallTone::CallRing: Form->StartCallRinging(); break;
            case TCallTone::VideoRing: Form->StartVideoRinging(); break;
            case TCallTone::Ringback: Form->StartRingback(); break;
        }
    }
    void BlockedAlert(const std::string& login) override {
        // The login arrives as Windows-1250 bytes and is converted before it is shown.
        // ShowBlockedAlert itself checks whether such alerts are wanted.
        ShowBlockedAlert(FromCp1250(login), Lang("Příchozí hovor", "Incoming call"));
    }
    void CallAttemptAlert(const QString& name) override {
        GlobalHinter.ShowAlert(CallAlertPicture, Lang("Pokus o příchozí hovor", "Incoming call attempt"),
                               Lang("Volal ", "Call by ") + name, -1);
    }
    void HangupAlert(const QString& name) override {
        GlobalHinter.ShowAlert(CallAlertPicture, Lang("Ukončení hovoru uživatelem", "Call ended by remote user"),
                               name + Lang(" zavěsil", " hang up"), -1);
    }
    void MissedCall(bool video, const QString& name) override { Form23.AddEvent(video ? 4 : 3, name); }
    void DialingAlert(const std::string& login) override {
        GlobalHinter.ShowAlert(CallAlertPicture, sAlertCallStarting, sAlertDialing + FromCp1250(login), -1);
    }
    void PlayHangupSound() override {
        if (Form)
            Form->PlayHangupSound();
    }
    void ParticipantLost(const QString& name) override {
        // The sound comes first, ahead of the message box and the alert.
        PlayHangupSound();
        const QString quoted = QLatin1Char('"') + name + QLatin1Char('"');
        DlgWin.ShowMsg(3, false,
                       Lang("Hovor s ", "Call with ") + quoted +
                           Lang(" byl přerušen z důvodu výpadku spojení.", " was interrupted due connection problem."));
        GlobalHinter.ShowAlert(CallAlertPicture, Lang("Hovor přerušen", "Call interrupted"),
                               name + Lang(" neodpovídá", " is not responding"), -1);
    }
    void FirewallWarning() override { Warn(TCallWarning::FirewallBlocked, 0); }

    // Held by reference, so the session must outlive the controller.
    TSessionClient& Session;
    QPointer<TForm1> Form;
    QPointer<TForm15> Window;
    QPointer<QTimer> Resender;
    QPointer<QTimer> Watchdog;
    std::unique_ptr<TPhoneClient> Phone;
    // The session number Phone was made for. PhoneForSession compares it with OwnSessionId to
    // notice a new session.
    uint8_t PhoneSessionId = 0;
    bool VideoShown = false;  // Form29 holds a call of ours
    bool CameraChoicesHeld = false;  // the options' camera choices wait for the video call
    QMetaObject::Connection FormGone;
};

// Null until RegisterCallHandlers runs, so the free functions below test it before use.
std::unique_ptr<TCallController> Controller;

}  // namespace

// Also gives null once the window has been destroyed, because the QPointer clears itself.
TForm15* CallWindow() { return Controller ? Controller->Window : nullptr; }

QString CallOfflineAlertCaption(int languageIndex) {
    // Index 1 gives English and any other index Czech.
    return languageIndex == 1 ? QStringLiteral("Call ended") : QStringLiteral("Hovor ukončen");
}

QString CallOfflineAlertText(int languageIndex, const QString& name) {
    return name + (languageIndex == 1 ? QStringLiteral(" is offline") : QStringLiteral(" je nepřítomen"));
}

void EndCallsForSession() {
    if (Controller)
        Controller->EndForSession();
}

void CallContactLeft(uint8_t peerId, const QString& name) {
    if (Controller)
        Controller->ContactLeft(peerId, name);
}

// Reads Phone directly instead of through PhoneForSession, so that asking does not create or
// replace a phone.
bool VoiceCallRuns() {
    if (!Controller || !Controller->Phone)
        return false;
    const TPhoneClient& p = *Controller->Phone;
    // A voice call can run in two roles: with a bridge of our own, or as a leaf. Either one
    // counts.
    return p.BridgeExists() || p.Leaf() != TLeafKind::None;
}

bool AnyCallRuns() {
    // A video call is judged by its window, because the engine runs there.
    return VoiceCallRuns() || (Form29 && Form29->CallActive());
}

// Unlike AnyCallRuns, this asks the phone's own InCall, the same test that keeps PhoneForSession
// from replacing a phone.
bool PhoneInCall() {
    return (Controller && Controller->Phone && Controller->Phone->InCall()) || (Form29 && Form29->CallActive());
}

void HangUpVoiceCall() {
    if (Controller && Controller->Window && VoiceCallRuns())
        Controller->Window->OnHangUp();
}

// May create or replace the phone. The pointer holds only until the next replacement or the
// session's end, so it should not be stored.
TPhoneClient* CallPhone() { return Controller ? &Controller->PhoneForSession() : nullptr; }

// Takes effect when the next device is made; devices already open are not touched.
void SetCallAudioDevices(TCallWaveIn in, TCallWaveOut out) {
    WaveInDevice = std::move(in);
    WaveOutDevice = std::move(out);
}

namespace {

// What the call button sees now: the selected rows, the session and the phone's state.
TCallTargetInput CallTargetSnapshot(TForm1& f, const TPhoneClient& phone) {
    TCallTargetInput in;
    const TsodListBox& box = *f.ListBox1;
    // The box and ListRows are separate lists and may differ in length for a moment, so the loop
    // stops at the shorter one.
    for (int r = 0; r < box.RowCount() && r < int(ListRows.size()); ++r) {
        if (!box.Selected(r))
            continue;
        in.Selected.push_back({ListRows[size_t(r)].Kind == rkGroup, ListRows[size_t(r)].Index});
        // Becomes true if the focused row is among the selected ones, which need not be so in a
        // multiple selection.
        in.FocusedSelected = in.FocusedSelected || r == box.ItemIndex();
    }
    // This points to the live list, while the selection and the count are copies. A snapshot
    // therefore goes stale when the list is rebuilt.
    in.Contacts = &ContactList;
    in.Count = ContactCount;
    in.VoiceAvailable = ::VoiceAvailable;
    in.ProxyInUse = !::ProxyInUse.isEmpty();
    in.NatProbeDone = NatProbeDone;
    in.CallState = phone.CallState();
    return in;
}

}  // namespace

// Plans the call from the selected rows, asks the user first where the plan requires it, and then
// places a call to each participant. The question lets other events run, so nothing read before it
// is relied on afterwards.
void CallSelectedContact(TForm1& f) {
    if (!Controller || !f.ListBox1 || f.ListBox1->ItemIndex() < 0 ||
        f.ListBox1->ItemIndex() >= f.ListBox1->RowCount())
        return;
    const TCallTargetInput first = CallTargetSnapshot(f, Controller->PhoneForSession());
    bool asked = false;
    std::string group;
    TCallTargets t = PlanCallTargets(first, [&] {
        asked = true;
        // The question concerns a group, which is expected to be the first selected row. Its name
        // is saved because its index may point elsewhere once the dialog closes.
        const int g = first.Selected[0].Index;
        if (g >= 0 && g < int(GroupList.size()))
            group = GroupList[size_t(g)].Name;
        return DlgYesNo && DlgYesNo->Ask(sCallGroupQuery);
    });
    // The controller itself may have gone while the dialog was open.
    if (!Controller)
        return;
    // The question ran the event loop: the list, the session or the call may have changed, and
    // a rebuilt list keeps the row number, not the group. The group asked about, by its name.
    if (asked && t.Verdict != TCallStartVerdict::Silent) {
        TCallTargetInput again = CallTargetSnapshot(f, Controller->PhoneForSession());
        again.Selected.clear();
        // An empty name matches nothing, so a group whose index was out of range ends in the
        // return below. If two groups share the name, the later one is used.
        for (size_t g = 0; g < GroupList.size(); ++g)
            if (!group.empty() && GroupList[g].Name == group)
                again.Selected = {TCallRow{true, int(g)}};
        if (again.Selected.empty())
            return;
        // The selection was rebuilt by name, not from the box, so the focus condition is set by
        // hand.
        again.FocusedSelected = true;
        // The user has already agreed, so the second plan is told yes without another dialog.
        t = PlanCallTargets(again, [] { return true; });
    }
    // Fetched again, because the phone seen before the question may have been replaced.
    TPhoneClient& phone = Controller->PhoneForSession();
    if (const auto m = CallStartMessage(t.Verdict, phone.PeerName())) {
        DlgWin.ShowMsg(m->Kind, false, m->Text);
        return;
    }
    // Verdicts that have no message and do not start a call end here silently.
    if (t.Verdict != TCallStartVerdict::Start)
        return;
    // Read before placing, since Place can create the bridge; afterwards a new call could not be
    // told from an addition to a running one.
    const bool running = phone.BridgeExists();
    // The sound test holds the devices the bridge is about to open.
    if (!running && Form5 && Form5->PhonePage && Form5->PhonePage->TestRunning())
        Form5->PhonePage->StopTest();
    // Each participant in order; a bridge that ends up with nobody goes again.
    bool added = false;
    for (int i : t.Participants)
        added = phone.Place(uint8_t(ContactList[size_t(i)].Id)) || added;
    // A new call gets its window through the Placed notice. When people join a running call whose
    // window is hidden, it is brought back here.
    if (added && running && Controller->Window && !Controller->Window->isVisible()) {
        Controller->Window->show();
        Controller->Window->raise();
    }
}

bool CallContact(TCallStartSource source, const Tklient* contact) {
    TPhoneClient* phone = Controller ? &Controller->PhoneForSession() : nullptr;
    // Without a controller the check still runs, with the state taken as idle, so the user can
    // still get the message for another obstacle.
    const TCallStartContext ctx{contact, ::VoiceAvailable, !::ProxyInUse.isEmpty(), NatProbeDone,
                                phone ? phone->CallState() : csIdle};
    const TCallStartVerdict v = CheckCallStart(source, ctx);
    if (const auto m = CallStartMessage(v, phone ? phone->PeerName() : QString())) {
        DlgWin.ShowMsg(m->Kind, false, m->Text);
        return false;
    }
    // Both pointers are tested here because the line below dereferences them.
    if (v != TCallStartVerdict::Start || !contact || !phone)
        return false;
    return phone->Place(uint8_t(contact->Id));
}

void VideoCallSelectedContact(TForm1& f) {
    const int i = f.ListBox1 ? f.ListBox1->GetSelectedContact() : -1;
    // Contact numbers start at 1, so this also rejects the -1 that stands for a missing list box.
    if (i < 1 || i > ContactCount || i >= int(ContactList.size()))
        return;
    StartVideoCall(TVideoCallSource::ContactMenu, &ContactList[size_t(i)]);
}

bool StartVideoCall(TVideoCallSource source, const Tklient* contact) {
    if (!Controller)
        return false;
    TPhoneClient& phone = Controller->PhoneForSession();
    TVideoCallContext ctx;
    ctx.Contact = contact;
    ctx.HaveCamera = !CameraDevices(!HaveRealCamera()).empty();
    ctx.ProxyInUse = !::ProxyInUse.isEmpty();
    ctx.NatProbeDone = NatProbeDone;
    ctx.CallState = phone.CallState();
    const TVideoCallVerdict v = CheckVideoCall(source, ctx);
    if (const auto m = VideoCallMessage(v, phone.PeerName())) {
        DlgWin.ShowMsg(2, false, *m);
        return false;
    }
    // The contact is dereferenced only for the Place verdict, so CheckVideoCall must not return
    // that for a null contact.
    return v == TVideoCallVerdict::Place && phone.PlaceVideo(uint8_t(contact->Id));
}

void RegisterCallHandlers(TSessionClient& session, TForm1& f) {
    // The controller is made before the handlers are registered, so a frame arriving right
    // afterwards finds it.
    Controller = std::make_unique<TCallController>(session, f);
    for (uint8_t code : {mcCallInvite, mcCallAnswer, mcCallRefused, mcCallBusy, mcCallNotInContacts,
                         mcCallBlocked, mcCallHangup, mcVideoInvite, mcVideoAnswer, mcVideoRefused,
                         mcVideoBusy, mcVideoNotInContacts, mcVideoBlocked, mcVideoHangup})
        session.RegisterHandler(code, [](TSessionClient& s) {
            // The handler looks the controller up at each frame instead of capturing it, so it
            // does not hold on to one that has been replaced. An invitation may be the first thing
            // in a session to need a phone, hence PhoneForSession.
            if (Controller)
                Controller->PhoneForSession().HandleFrame(s.Payload());
        });
}
