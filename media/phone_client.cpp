/*
 * Drives the local user's calls through one signalling state: a received voice call, a video call
 * in either direction, or a voice call hosted on a mixing bridge. Received voice and video open
 * CallSocket and run a path search that Tick polls; the result starts a leaf or hands the socket
 * to the host, while Place builds the bridge with its own threads. Engine callbacks reach the host
 * through Host.Post, guarded by the shared Alive flag, and SearchLock protects the search against
 * the socket's reads. Worker threads only record failures; Watchdog ends the call, because
 * teardown joins those same threads before freeing what they use.
 */
#include "media/phone_client.h"

#include <algorithm>

#include "media/call_keys.h"
#include "media/relay_port.h"
#include "session/wire/message_codes.h"

using namespace callframes;

namespace {
constexpr const char* GateOpener = "GateOpener";
constexpr int CallPortRange = 50;  // ports tried above the first call port
// Session reports of the callee's window: [FA][own][code][id1][id2][peer].
constexpr uint8_t ReportCallAccepted = 11, ReportCallEnded = 12, ReportDirectVideo = 30,
                  ReportVideoAccepted = 31, ReportVideoEnded = 32;
std::vector<uint8_t> CallReport(uint8_t own, uint8_t code, const TCallId& id, uint8_t peer) {
    return {0xFA, own, code, id.Id1, id.Id2, peer};
}
}  // namespace

// Starts from RelayServerPort and replaces it only when the session is not on 38963, the route
// asks for the alternate port and that port is non-zero. Session port 38960 with alternate port
// 443 gives port 443 plus the tunnel prefix; session port 38963 keeps RelayServerPort. A proxy
// counts only with both a host and a port, and through it a leaf gets the prefix even on the
// default port, while a bridge does not.
TRelayTarget CallRelayTarget(const TRelayRoute& route, bool leaf) {
    TRelayTarget t;
    t.Host = route.ServerHost;
    t.Port = RelayServerPort;
    if (route.SessionPort != 38963 && route.RelayViaAltPort && route.AltServerPort != 0) {
        t.Port = route.AltServerPort;
        t.TunnelPrefix = true;
    }
    if (!route.ProxyHost.empty() && route.ProxyPort != 0) {
        t.ProxyHost = route.ProxyHost;
        t.ProxyPort = route.ProxyPort;
        if (leaf)
            t.TunnelPrefix = true;
    }
    return t;
}

// ---- the window-facing views of the engines (their threads) ----

class TPhoneClient::TBridgeViewImpl : public TBridgeView {
public:
    explicit TBridgeViewImpl(TPhoneClient& c) : C(c) {}
    void MembersChanged(const std::vector<TMemberLine>& lines) override {
        TPhoneNotice n;
        n.Event = TPhoneEvent::Members;
        for (const TMemberLine& l : lines)
            n.Members.push_back(CallMemberLine(l).toStdString());
        C.Notify(std::move(n));
    }
    void PlayHangupSound() override { C.PostToHost([](TPhoneHost& h) { h.PlayHangupSound(); }); }
    void ParticipantLost(const std::string& displayName) override {
        // The name is converted and captured by value, because the reference may be gone by the
        // time the posted function runs.
        C.PostToHost([name = QString::fromStdString(displayName)](TPhoneHost& h) { h.ParticipantLost(name); });
    }
    void Ringback(bool on) override {
        C.PostToHost([on](TPhoneHost& h) { h.Ring(on ? TCallTone::Ringback : TCallTone::Off); });
    }

private:
    TPhoneClient& C;
};

class TPhoneClient::TLeafViewImpl : public TLeafView {
public:
    explicit TLeafViewImpl(TPhoneClient& c) : C(c) {}
    void MembersChanged(const std::vector<std::string>& names) override {
        TPhoneNotice n;
        n.Event = TPhoneEvent::Members;
        n.Members = names;
        C.Notify(std::move(n));
    }
    void PlayHangupSound() override { C.PostToHost([](TPhoneHost& h) { h.PlayHangupSound(); }); }
    void PeerLost() override {
        // The leaf has sent the hang-up; the call ends on the main thread, as the watchdog
        // would end it.
        auto alive = C.Alive;
        // LeafOn is tested when the post runs, not when the loss is noticed, so a call that has
        // ended in between is not ended twice. Ending it here directly would make StopLeaf join
        // the leaf's own thread.
        C.Host.Post([c = &C, alive] {
            if (*alive && c->LeafOn != TLeafKind::None)
                c->EndLeafCall(TCallWarning::PeerTimeout);
        });
    }

private:
    TPhoneClient& C;
};

// The search's way out: datagrams leave through the client's CallSocket and are dropped when there
// is none, while session frames, notices and tones are posted to the host.
class TPhoneClient::TSearchIo : public TPathSearchIo {
public:
    explicit TSearchIo(TPhoneClient& c) : C(c) {}
    void SendTo(const std::string& host, uint16_t port, const TBytes& data) override {
        if (C.CallSocket)
            C.CallSocket->SendTo(host, port, data);
    }
    // Port 0 is dropped. The length 10 covers the text without its terminating zero. The clamp has
    // to come before the narrowing cast: a ttl of 300 becomes 255, whereas the cast alone would
    // turn it into 44; a ttl of 1 becomes 2.
    void SendGateOpener(const std::string& host, uint16_t port, int ttl) override {
        if (C.CallSocket && port != 0)
            C.CallSocket->SendWithTtl(host, port, reinterpret_cast<const uint8_t*>(GateOpener), 10,
                                      uint8_t(std::clamp(ttl, 2, 255)));
    }
    void SendSessionFrame(const TBytes& frame) override {
        auto alive = C.Alive;
        C.Host.Post([c = &C, alive, frame] {
            if (*alive)
                c->Host.SendFrame(frame);
        });
    }
    bool PeerOnline() override {
        // A peer that is not among the contacts counts as offline.
        const auto c = C.Host.ContactById(PeerId);
        return c && c->Online;
    }
    void Incoming(const std::vector<std::string>& members) override {
        TPhoneNotice n;
        n.Event = TPhoneEvent::Ringing;
        n.Name = PeerName;
        n.Members = members;
        auto alive = C.Alive;
        C.Host.Post([c = &C, alive, n]() mutable {
            if (!*alive)
                return;
            // The state is read again inside the post, because the offer may have been withdrawn
            // or ended since the search reported it; ringing then would announce a call that no
            // longer exists. The same state chooses between the voice and the video ring.
            const uint8_t s = c->CallState();
            if (s != csVoiceOffered && s != csVideoOffered)
                return;
            if (s == csVideoOffered)
                n.Event = TPhoneEvent::VideoRinging;
            c->Host.Ring(s == csVideoOffered ? TCallTone::VideoRing : TCallTone::CallRing);
            c->Host.Notice(n);
        });
    }
    void Progress(int position) override {
        TPhoneNotice n;
        n.Event = TPhoneEvent::Progress;
        n.Position = position;
        C.Notify(std::move(n));
    }
    void FirewallWarning() override { C.PostToHost([](TPhoneHost& h) { h.FirewallWarning(); }); }
    // The callee's side answered our video call's hello: it rings there, ringback here.
    void PeerAnswered() override {
        auto alive = C.Alive;
        C.Host.Post([c = &C, alive] {
            // Once per call: the prompt's bar is hidden after the first answer.
            if (!*alive || c->CallState() != csVideoPlaced || c->VideoPeerRang)
                return;
            // Set before anything is sent, so a repeated answer from the search is swallowed
            // above; PlaceVideo clears it for the next call.
            c->VideoPeerRang = true;
            const TCallState& s = c->Signalling.State();
            c->Host.SendFrame(CallReport(c->OwnId(), ReportDirectVideo, s.Id, s.PeerId));
            TPhoneNotice n;
            n.Event = TPhoneEvent::VideoPeerRinging;
            n.Name = s.PeerName;
            c->Host.Notice(n);
            c->Host.Ring(TCallTone::Ringback);
        });
    }

    // OpenCallPath fills both fields before it creates the search, since PeerOnline and Incoming
    // are called without saying which peer is meant.
    uint8_t PeerId = 0;
    QString PeerName;

private:
    TPhoneClient& C;
};

// ---- the client ----

TPhoneClient::TPhoneClient(TPhoneConfig config, TPhoneHost& host, IMediaClock& clock)
    : Config(std::move(config)), Host(host), Clock(clock), Signalling(*this),
      Alive(std::make_shared<std::atomic<bool>>(true)) {
    // The binding is undone in the destructor, which first writes csIdle while the cell is still
    // bound.
    if (Config.StateCell)
        Signalling.State().State.Bind(Config.StateCell);
    if (Config.Relay.Host.empty())
        Config.Relay.Host = Config.ServerHost;
    if (Config.LeafRelay.Host.empty())
        Config.LeafRelay.Host = Config.ServerHost;
}

// Alive is cleared first, so posts still queued return without touching the dead client.
// StopBridge also looks at it and then sends no collected hang-ups, so an owner that wants the
// bridge's participants told must call EndAll before destroying the client.
TPhoneClient::~TPhoneClient() {
    *Alive = false;
    StopBridge();
    StopLeaf();
    CloseCallSocket();
    Signalling.State().State = csIdle;  // no phone, no call
    Signalling.State().State.Bind(nullptr);
}

// The lambda holds its own reference to the Alive flag, which therefore outlives the client and
// can be tested after it is gone. The test is sufficient only if the client is destroyed on the
// thread that runs the posts; elsewhere it could vanish between the test and the call.
void TPhoneClient::PostToHost(std::function<void(TPhoneHost&)> fn) {
    auto alive = Alive;
    Host.Post([this, alive, fn = std::move(fn)] {
        if (*alive)
            fn(Host);
    });
}

void TPhoneClient::Notify(TPhoneNotice n) {
    auto alive = Alive;
    Host.Post([this, alive, n = std::move(n)] {
        if (*alive)
            Host.Notice(n);
    });
}

void TPhoneClient::HandleFrame(std::span<const uint8_t> frame) {
    Signalling.HandleFrame(frame);
}

// Configured addresses win over the socket's own. The second source needs an open socket, which is
// why PlaceVideo calls OpenCallSocket before it fills in the offer. An empty list means there is
// no address to offer.
std::vector<std::string> TPhoneClient::LocalAddresses() {
    if (!Config.OwnAddresses.empty())
        return Config.OwnAddresses;
    // A socket bound to every address has none of its own to offer: "0.0.0.0" would make
    // the peer send to itself.
    if (CallSocket)
        if (const std::string a = CallSocket->LocalAddress(); !a.empty() && a != "0.0.0.0")
            return {a};
    return {};
}

// Replaces an earlier call socket and returns the port actually bound, or nullopt with CallSocket
// left empty when no port in the range could be bound.
std::optional<uint16_t> TPhoneClient::OpenCallSocket(uint16_t firstPort) {
    CloseCallSocket();
    auto ep = std::make_unique<TUdpEndpoint>();
    // The sum is made as an int and capped before the cast: from 65500 the range would end at
    // 65550, which the cast alone would wrap to 14; it ends at 65535 instead.
    const uint16_t last = uint16_t(std::min<int>(65535, firstPort + CallPortRange));
    if (!ep->BindRange(Config.BindAddress, firstPort, last))
        return std::nullopt;
    CallSocket = std::move(ep);
    CallSocket->Start([this](const uint8_t* data, size_t len, const std::string& from, uint16_t port) {
        CallUDPRead(data, len, from, port);
    });
    return CallSocket->LocalPort();
}

// Routes each datagram to the leaf once LeafActive is set, and to the path search before that.
// While StartLeaf is between the two, with the search gone and the leaf not yet active, datagrams
// are dropped. Holding SearchLock during OnDatagram keeps the search from being destroyed under
// the reading thread.
void TPhoneClient::CallUDPRead(const uint8_t* data, size_t len, const std::string& from, uint16_t port) {
    if (LeafActive) {
        if (CallLeaf)
            CallLeaf->OnDatagram(from, port, data, len);
        return;
    }
    std::lock_guard g(SearchLock);
    if (Search)
        Search->OnDatagram(from, port, data, len);
}

// Starts the path search for a received voice call or for either side of a video call; a hosted
// voice call never comes through here, as its state is refused. The socket must already be open,
// because its port goes into the search configuration. The state decides the role: csVideoPlaced
// makes this side the caller, the other two make it a callee.
void TPhoneClient::OpenCallPath() {
    TCallState& s = Signalling.State();
    if ((s.State != csVoiceOffered && !IsVideoState(s.State)) || !CallSocket)
        return;
    // A new call: nothing of an earlier one's acceptance carries over.
    s.Accepted = false;
    AcceptedFlag = false;
    TPathSearchConfig pc;
    pc.Role = s.State == csVideoPlaced    ? TPathRole::VideoCaller
              : s.State == csVideoOffered ? TPathRole::VideoCallee
                                          : TPathRole::VoiceCallee;
    pc.OwnSessionId = OwnId();
    pc.OwnLogin = Config.OwnLogin;
    pc.PeerId = s.PeerId;
    pc.Ids = {s.Id.Id1, s.Id.Id2};
    pc.Key = s.Key;
    pc.IV = s.IV;
    pc.PeerAddrs = s.PeerAddrs;
    pc.PeerLocalPort = s.PeerLocalPort;
    pc.OwnPort = CallSocket->LocalPort();
    pc.ServerIp = Config.ServerHost;
    pc.RendezvousPort = Config.RendezvousPort;
    pc.LocalFirst = Config.LocalFirst;
    pc.SkipHamachi = Config.SkipHamachi;
    pc.NatType = Config.NatType;
    pc.NameMap = Host.NameMap();
    auto io = std::make_unique<TSearchIo>(*this);
    io->PeerId = s.PeerId;
    io->PeerName = s.PeerName;
    std::lock_guard g(SearchLock);
    SearchIo = std::move(io);
    Search = std::make_unique<TCallPathSearch>(pc, *SearchIo);
}

// Polls the search and acts once it has an outcome. The results are copied inside the locked block
// and the lock is released before acting, because EndVideo, StartLeaf and EndReceived take
// SearchLock themselves.
void TPhoneClient::Tick() {
    TPathOutcome outcome;
    TPathGiveUp gaveUp;
    std::string host;
    uint16_t port = 0;
    {
        std::lock_guard g(SearchLock);
        if (!Search)
            return;
        Search->Tick();
        outcome = Search->Outcome();
        gaveUp = Search->GaveUp();
        host = Search->PeerHost();
        port = Search->PeerPort();
        if (outcome == TPathOutcome::Searching)
            return;
    }
    if (IsVideoState(CallState())) {
        if (outcome != TPathOutcome::Direct) {
            // Read before EndVideo, which resets the state and with it the knowledge of who placed
            // the call. The punch limit is reported on both sides, the registration limit only to
            // the caller.
            const bool caller = CallState() == csVideoPlaced;
            EndVideo(false);  // the search has told the peer: no direct path
            if (gaveUp == TPathGiveUp::PunchLimit)
                Host.Warn(TCallWarning::VideoPunchLimit, 0);
            else if (gaveUp == TPathGiveUp::RegistrationLimit && caller)
                Host.Warn(TCallWarning::VideoRegistrationLimit, 0);
            return;
        }
        {
            std::lock_guard g(SearchLock);
            Search.reset();
            SearchIo.reset();
        }
        Host.Ring(TCallTone::Off);
        if (!CallSocket) {
            HandOverFailed();
            return;
        }
        // The old handler captures this client, so it is replaced before the socket is handed to
        // the host; datagrams arriving until the host sets its own are discarded. The call state
        // stays a video state, which lets HangUp and PeerLeft still end the call through EndVideo.
        CallSocket->SetHandler([](const uint8_t*, size_t, const std::string&, uint16_t) {});
        Host.VideoPathOpen(Signalling.State(), std::move(CallSocket), host, port);
        return;
    }
    switch (outcome) {
        case TPathOutcome::Direct:
            if (!CallSocket) {
                HandOverFailed();
                break;
            }
            StartLeaf(false, host, port);
            break;
        case TPathOutcome::Relay:
            // A relayed leaf has no peer address, hence the empty host and port 0; StartLeaf calls
            // SetPeer only for a direct one.
            StartLeaf(true, {}, 0);
            break;
        default:
            EndReceived(true);
            break;
    }
}

void TPhoneClient::Accept() {
    TCallState& s = Signalling.State();
    if ((s.State != csVoiceOffered && s.State != csVideoOffered) || s.Accepted)
        return;
    // Two marks for one decision: s.Accepted makes a second press do nothing, while AcceptedFlag
    // is the one the leaf thread polls when it opens the relay. If the search is still running, it
    // is told below.
    s.Accepted = true;
    AcceptedFlag = true;
    Host.Ring(TCallTone::Off);
    Send(CallReport(OwnId(), s.State == csVoiceOffered ? ReportCallAccepted : ReportVideoAccepted, s.Id, s.PeerId));
    if (LeafOn == TLeafKind::Relay) {
        // The relayed leaf rang by itself; from the accept on the window shows the call.
        TPhoneNotice n;
        n.Event = TPhoneEvent::Connected;
        n.Direct = false;
        Host.Notice(n);
    }
    std::lock_guard g(SearchLock);
    if (Search)
        Search->Accept();
}

// Turns a finished search into a running voice leaf. The search goes first, then the leaf, its
// devices and its capture are built, and the thread starts last, so it finds everything it uses in
// place. The caller ensures that a direct leaf has a CallSocket.
void TPhoneClient::StartLeaf(bool relay, const std::string& host, uint16_t port) {
    TCallState& s = Signalling.State();
    {
        std::lock_guard g(SearchLock);
        // The search is released before the io object it was built on, and under the lock, so a
        // datagram being processed finishes first.
        Search.reset();
        SearchIo.reset();
    }
    TCallLeafConfig lc;
    lc.OwnSessionId = OwnId();
    lc.PeerId = s.PeerId;
    lc.Ids = {s.Id.Id1, s.Id.Id2};
    lc.Key = s.Key;
    lc.IV = s.IV;
    lc.OverRelay = relay;
    lc.ServerVoiceQuality = Config.ServerVoiceQuality;
    lc.NameMap = Host.NameMap();
    lc.OutputGain = Config.OutputGain;
    TCallLeafIo io;
    io.SendDatagram = [this](const std::string& h, uint16_t p, const TBytes& d) {
        if (CallSocket)
            CallSocket->SendTo(h, p, d);
    };
    io.WriteRelay = [this](const TBytes& f) { return Link.Write(f); };
    io.SendSessionFrame = [this, alive = Alive](const TBytes& f) {
        Host.Post([this, alive, f] {
            if (*alive)
                Host.SendFrame(f);
        });
    };
    LeafView = std::make_unique<TLeafViewImpl>(*this);
    LeafOut = Host.MakeWaveOut(Clock);
    LeafIn = Host.MakeWaveIn(Clock);
    CallLeaf = std::make_unique<TCallLeaf>(lc, io, *LeafView, *LeafOut, Clock);
    if (!relay)
        CallLeaf->SetPeer(host, port);
    LeafCap = std::make_unique<TMicCap>(TMicCap::TMode::Leaf, *LeafIn, Clock, Config.Capture, nullptr,
                                        CallLeaf->CapturePath());
    LeafCap->SetMuted(MuteOn);
    LeafCap->SetEchoReference(&CallLeaf->EchoReference());
    MicCaptureFailed = false;
    LeafRelayFailed = false;
    LeafPlayerFailed = false;
    // The hang-up frame is built now and captured by value. The failure callback thus reads
    // nothing from the call state, which the main thread may reset in the meantime.
    LeafCap->OnCaptureFailed = [this, alive = Alive, hangup = BuildShort({mcCallHangup, OwnId(), s.PeerId, s.Id,
                                                                          std::nullopt})] {
        // The peer is told at once; the watchdog ends the call here.
        MicCaptureFailed = true;
        Host.Post([this, alive, hangup] {
            if (!*alive)
                return;
            Host.SendFrame(hangup);
            Host.Warn(TCallWarning::VoiceInputFailed, 0);
        });
    };
    CallLeaf->AttachCapture(LeafCap.get());
    LeafOn = relay ? TLeafKind::Relay : TLeafKind::Direct;
    LeafStop = false;
    // Set only after the leaf exists and has its capture attached, because from this moment
    // CallUDPRead passes datagrams to CallLeaf.
    LeafActive = true;
    TPhoneNotice n;
    n.Event = TPhoneEvent::Connected;
    n.Direct = !relay;
    if (relay && !AcceptedFlag) {
        // Over the relay the leaf waits for the accept button itself; the call rings.
        TPhoneNotice r;
        r.Event = TPhoneEvent::Ringing;
        r.Name = s.PeerName;
        Host.Ring(TCallTone::CallRing);
        Host.Notice(r);
    } else {
        Host.Notice(n);
    }
    const TRelayTarget target = Config.LeafRelay;
    const std::vector<uint8_t> seed = Config.KeySeed;
    // Opens the player, then for a relayed call the relay, and only then starts the capture
    // thread, so a call that fails early never has one. The loop runs until a stop, a lost peer
    // or, over the relay, a failed read. Failures are left in flags for Watchdog, since this
    // thread cannot join itself.
    LeafThread = std::thread([this, relay, target, seed] {
        if (!CallLeaf->Begin()) {
            // The leaf has sent the hang-up; the watchdog ends the call here.
            LeafPlayerFailed = true;
            return;
        }
        if (relay && !CallLeaf->OpenRelay(Link, target, seed, [this] { return AcceptedFlag.load(); }, LeafStop)) {
            // The peer was told; the watchdog ends the call here.
            if (!LeafStop)
                LeafRelayFailed = true;
            return;
        }
        LeafCapThread = std::thread([this] { LeafCap->Execute(LeafStop); });
        // Tells Snapshot and StartRecording that capture has begun; before that they treat the
        // leaf as having none.
        LeafCapRunning = true;
        while (!LeafStop && !CallLeaf->Lost()) {
            if (relay && !CallLeaf->ReadRelay(Link))
                break;
            CallLeaf->Pass();
            if (!relay)
                Clock.Sleep(1);
        }
    });
}

// Stops the leaf and also closes the call socket and clears the acceptance, even when no leaf was
// ever started. The stop flag, the leaf's Stop and the link shutdown all come before the joins, so
// the threads are asked to end before they are waited for.
void TPhoneClient::StopLeaf() {
    LeafStop = true;
    if (CallLeaf)
        CallLeaf->Stop();
    Link.Shutdown();
    if (LeafThread.joinable())
        LeafThread.join();
    // Joined second because LeafThread creates this thread; once that one is gone, no new capture
    // thread can appear.
    if (LeafCapThread.joinable())
        LeafCapThread.join();
    LeafActive = false;
    LeafCapRunning = false;
    if (CallSocket)
        CallSocket->Close();
    if (CallLeaf)
        CallLeaf->End();
    CallSocket.reset();
    AcceptedFlag = false;
    CallLeaf.reset();
    LeafCap.reset();
    // The devices and the view outlive the leaf and the capture that were built on them, so they
    // are released after both.
    LeafIn.reset();
    LeafOut.reset();
    LeafView.reset();
    LeafOn = TLeafKind::None;
}

void TPhoneClient::CloseCallSocket() {
    {
        // Released before the socket is closed, so a CallUDPRead waiting for the lock can go on
        // and finish.
        std::lock_guard g(SearchLock);
        Search.reset();
        SearchIo.reset();
    }
    if (LeafOn != TLeafKind::None)
        return;  // the leaf's path; it goes with the leaf
    if (CallSocket)
        CallSocket->Close();
    CallSocket.reset();
}

// Overwrites only the key and IV in the call state. Its callers stop the leaf or the search first
// and replace the whole state afterwards.
void TPhoneClient::BurnCallCipher() {
    TCallState& s = Signalling.State();
    s.Key.fill(0);
    s.IV.fill(0);
}

// Ends a received voice call in any phase, searching or talking. The state check makes a second
// call do nothing, so the Ended notice comes once. sendHangup is false when the peer has left or
// has already been told.
void TPhoneClient::EndReceived(bool sendHangup) {
    TCallState& s = Signalling.State();
    if (s.State != csVoiceOffered)
        return;
    // Built before the state is reset below, which would clear the peer and the call ids.
    if (sendHangup)
        Send(BuildShort({mcCallHangup, OwnId(), s.PeerId, s.Id, std::nullopt}));
    Host.Ring(TCallTone::Off);
    StopLeaf();
    CloseCallSocket();
    BurnCallCipher();
    s = TCallState{};
    AcceptedFlag = false;
    TPhoneNotice n;
    n.Event = TPhoneEvent::Ended;
    Host.Notice(n);
}

void TPhoneClient::EndLeafCall(TCallWarning why) {
    if (CallStopping || LeafOn == TLeafKind::None)
        return;
    // Keeps a nested Watchdog or EndLeafCall, should the host cause one during the teardown, from
    // starting a second one.
    CallStopping = true;
    EndReceived(false);  // socket, window, leaf, cipher, state
    MicCaptureFailed = false;
    LeafRelayFailed = false;
    LeafPlayerFailed = false;
    CallStopping = false;
    Host.Warn(why, 0);
}

// Meant to be polled; it turns the flags set by the worker threads into the end of the call. The
// first match chooses the warning: with a lost peer and a failed microphone together, the user
// sees PeerTimeout. A relay that could not be opened is reported as PeerTimeout too.
void TPhoneClient::Watchdog() {
    if (CallLeaf && !CallStopping) {
        if (CallLeaf->Lost())
            EndLeafCall(TCallWarning::PeerTimeout);
        else if (MicCaptureFailed)
            EndLeafCall(TCallWarning::VoiceCaptureFailed);
        else if (LeafPlayerFailed)
            EndLeafCall(TCallWarning::VoiceOutputFailed);
        else if (LeafRelayFailed)
            EndLeafCall(TCallWarning::PeerTimeout);
    }
    // The bridge ends when its last participant is gone, including one removed by PeerLeft, or
    // when its microphone has failed.
    if (Mix && (Mix->NoParticipants() || BridgeMicFailed))
        EndWholeCall();
}

void TPhoneClient::HandOverFailed() {
    Host.Warn(TCallWarning::NoCallSocket, 0);
    HangUp();
}

void TPhoneClient::VideoPromptProgress() {
    TPhoneNotice n;
    n.Event = TPhoneEvent::VideoPreparing;
    n.Name = PeerName();
    Host.Notice(n);
}

// Ends whichever call is active with its own hang-ups, then repeats the cleanup for states that
// none of the branches covers. The state is read once beforehand, because the branches reset it.
void TPhoneClient::EndAll() {
    const uint8_t state = CallState();
    if (IsVideoState(state))
        EndVideo(true);
    else if (Mix)
        EndWholeCall();
    else if (state == csVoiceOffered)
        EndReceived(true);
    StopLeaf();
    CloseCallSocket();
    BurnCallCipher();
    Signalling.State() = TCallState{};
    MicCaptureFailed = false;
    LeafRelayFailed = false;
}

// Returns true only when the departure ended the local user's call with that peer. A participant
// of a hosted call is merely removed and the result is false; if it was the last, Watchdog ends
// the bridge. Id 0 matches nobody. No hang-up is sent to a peer that has left.
bool TPhoneClient::PeerLeft(uint8_t peerId) {
    const TCallState& s = Signalling.State();
    if (peerId == 0)
        return false;
    if (s.PeerId == peerId && s.State != csIdle && s.State != csVoiceHost) {
        if (IsVideoState(s.State))
            EndVideo(false);
        else
            EndReceived(false);
        return true;
    }
    if (s.State == csVoiceHost && Mix && Mix->HasParticipant(peerId))
        Mix->RemoveByPeerId(peerId);
    return false;
}

bool TPhoneClient::PlaceVideo(uint8_t peerId) {
    TCallState& s = Signalling.State();
    if (s.State != csIdle || Host.ProxyInUse() || peerId == OwnId())
        return false;
    const auto contact = Host.ContactById(peerId);
    if (!contact || !contact->Online)
        return false;
    // The secrets and the socket are obtained before the state is touched, so a failure of either
    // leaves the phone idle. Without secrets no socket is opened.
    const auto secrets = MakeCallSecrets([](uint8_t, uint8_t) { return false; });
    const auto port = secrets ? OpenCallSocket(Config.CallPort) : std::nullopt;
    if (!port)
        return false;
    s = TCallState{};
    VideoPeerRang = false;
    s.State = csVideoPlaced;
    s.Id = {secrets->Id1, secrets->Id2};
    s.PeerId = peerId;
    s.PeerName = contact->DisplayName();
    s.Key = secrets->Key;
    s.IV = secrets->IV;
    s.LocalPort = *port;
    TOffer offer;
    offer.Video = true;
    offer.CallerId = OwnId();
    offer.CalleeId = peerId;
    offer.Call = s.Id;
    offer.Key = s.Key;
    offer.HasIV = true;
    offer.IV = s.IV;
    offer.Local = {LocalAddresses(), *port};
    Send(BuildOffer(offer, Config.SkipHamachi));
    TPhoneNotice n;
    n.Event = TPhoneEvent::VideoWaiting;
    n.Name = s.PeerName;
    Host.Notice(n);
    Host.DialingAlert(contact->Login);
    return true;
}

// Does nothing outside a video state, so it can be called repeatedly. The hang-up needs the ids
// and goes out before the reset; the host's window is closed last, when the state is already idle.
void TPhoneClient::EndVideo(bool sendHangup) {
    TCallState& s = Signalling.State();
    if (!IsVideoState(s.State))
        return;
    if (sendHangup)
        Send(BuildShort({mcVideoHangup, OwnId(), s.PeerId, s.Id, std::nullopt}));
    Host.Ring(TCallTone::Off);
    CloseCallSocket();
    BurnCallCipher();
    s = TCallState{};
    AcceptedFlag = false;
    CloseVideo();
}

void TPhoneClient::CloseVideo() {
    Host.CloseVideo();
    TPhoneNotice n;
    n.Event = TPhoneEvent::VideoEnded;
    Host.Notice(n);
}

// The first call builds the bridge and makes this side the host; later ones add participants to
// the same bridge. That is why csVoiceHost is accepted beside csIdle.
bool TPhoneClient::Place(uint8_t peerId) {
    TCallState& s = Signalling.State();
    if (!VoiceAvailable() || (s.State != csIdle && s.State != csVoiceHost))
        return false;
    const auto contact = Host.ContactById(peerId);
    if (!contact || !contact->Online || peerId == OwnId())
        return false;
    if (!Mix) {
        TBridgeNetConfig nc;
        nc.BindAddress = Config.BindAddress;
        nc.Relay = Config.Relay;
        nc.OwnSessionId = OwnId();
        nc.KeySeed = Config.KeySeed;
        // The lock ties the choice to StopBridge's switch of CollectEndFrames: a frame goes either
        // into the list or through a post. Posting takes place after the lock is released.
        nc.SendSessionFrame = [this, alive = Alive](const TBytes& f) {
            {
                std::lock_guard g(EndFramesLock);
                if (CollectEndFrames) {
                    EndFrames.push_back(f);  // sent by StopBridge once the thread is gone
                    return;
                }
            }
            Host.Post([this, alive, f] {
                if (*alive)
                    Host.SendFrame(f);
            });
        };
        TVoipMixConfig mc;
        mc.OwnSessionId = OwnId();
        mc.OwnLogin = Config.OwnLogin;
        mc.RendezvousHost = Config.ServerHost;
        mc.RendezvousPort = Config.RendezvousPort;
        mc.CallPort = Config.CallPort;
        mc.LocalFirst = Config.LocalFirst;
        mc.SkipHamachi = Config.SkipHamachi;
        mc.NatType = Config.NatType;
        mc.ServerVoiceQuality = Config.ServerVoiceQuality;
        mc.OwnAddresses = Config.OwnAddresses;
        mc.OutputGain = Config.OutputGain;
        // The sockets, view and devices come before the mixer that is built on them, and the mixer
        // is attached to the sockets afterwards. The two threads start last.
        BridgeNet = std::make_unique<TBridgeSockets>(nc);
        BridgeView = std::make_unique<TBridgeViewImpl>(*this);
        BridgeOut = Host.MakeWaveOut(Clock);
        BridgeIn = Host.MakeWaveIn(Clock);
        Mix = std::make_unique<TVoipMix>(mc, *BridgeNet, *BridgeView, *BridgeOut, Clock);
        BridgeNet->Attach(Mix.get());
        Mix->AddSelf(OwnId(), Config.OwnLogin);
        BridgeCap = std::make_unique<TMicCap>(TMicCap::TMode::Bridge, *BridgeIn, Clock, Config.Capture, Mix.get());
        BridgeCap->SetMuted(MuteOn);
        BridgeCap->SetEchoReference(&Mix->EchoReference());
        BridgeMicFailed = false;
        BridgeCap->OnCaptureFailed = [this] {
            // Shown at once; the watchdog ends the call, the bridge hanging up everybody.
            BridgeMicFailed = true;
            PostToHost([](TPhoneHost& h) { h.Warn(TCallWarning::VoiceInputFailed, 0); });
        };
        BridgeStop = false;
        BridgeThread = std::thread([this] { Mix->Run(BridgeStop, [this] { BridgeNet->Reap(); }); });
        BridgeCapThread = std::thread([this] { BridgeCap->Execute(BridgeStop); });
        s.State = csVoiceHost;
        s.PeerName = contact->DisplayName();
        TPhoneNotice n;
        n.Event = TPhoneEvent::Placed;
        n.Name = s.PeerName;
        Host.Notice(n);
    }
    const std::string alias = contact->Alias.toStdString();
    if (Mix->AddParticipant(peerId, contact->Login, alias) >= 0)
        return true;
    // A refused participant does not disturb a call with others in it. If this was the first one,
    // the bridge just built is taken down, and the host sees Placed followed by Ended.
    if (Mix->NoParticipants())
        EndWholeCall();  // a bridge made for nobody goes again
    return false;
}

void TPhoneClient::BridgePeerAnswered(std::span<const uint8_t> answer, TCallId, uint8_t, uint16_t) {
    if (!Mix)
        return;
    // An answer that cannot be parsed is ignored; the separate id and port arguments are not used,
    // as the parsed answer goes to the mixer whole.
    if (const auto a = ParseAnswer(answer))
        Mix->PeerAnswered(*a);
}

bool TPhoneClient::BridgeRemove(TCallId call) { return Mix && Mix->RemoveByCallId(call.Id1, call.Id2); }

bool TPhoneClient::BridgeEmpty() const { return !Mix || Mix->NoParticipants(); }

// Collection is switched on before the stop flag, so the hang-ups the bridge thread produces while
// ending land in EndFrames instead of in posts that might run too late. Both threads are joined
// before the list is taken and anything is freed. Without a bridge it returns at once.
void TPhoneClient::StopBridge() {
    if (!Mix)
        return;
    {
        std::lock_guard g(EndFramesLock);
        CollectEndFrames = true;
    }
    BridgeStop = true;
    if (BridgeCapThread.joinable())
        BridgeCapThread.join();
    if (BridgeThread.joinable())
        BridgeThread.join();  // End() has hung up every participant
    std::vector<TBytes> hangups;
    {
        std::lock_guard g(EndFramesLock);
        CollectEndFrames = false;
        hangups.swap(EndFrames);
    }
    // The hang-ups leave now, before a sign-out or the program's end takes the session.
    if (*Alive)
        for (const TBytes& f : hangups)
            Host.SendFrame(f);
    BridgeNet->StopAll();
    BridgeNet->Reap();
    // Released in reverse dependency: the capture points to the mixer, and the mixer uses the
    // sockets, the output device and the view.
    BridgeCap.reset();
    Mix.reset();
    BridgeNet.reset();
    BridgeIn.reset();
    BridgeOut.reset();
    BridgeView.reset();
}

void TPhoneClient::EndWholeCall() {
    StopBridge();
    BridgeMicFailed = false;
    Host.Ring(TCallTone::Off);
    Signalling.State() = TCallState{};
    TPhoneNotice n;
    n.Event = TPhoneEvent::Ended;
    Host.Notice(n);
}

void TPhoneClient::EndCallWindow() {
    TPhoneNotice n;
    n.Event = TPhoneEvent::Ended;
    Host.Notice(n);
}

void TPhoneClient::HangUp() {
    if (IsVideoState(CallState())) {
        EndVideo(true);
        return;
    }
    if (Mix) {
        EndWholeCall();
        return;
    }
    // The callee's hang-up: the peer is told, then the server.
    const TCallState s = Signalling.State();
    // The state was copied by value above because this call resets it, and the report to the
    // server still needs the ids. With no received call, neither frame is sent.
    EndReceived(true);
    if (s.State == csVoiceOffered)
        Send(CallReport(OwnId(), ReportCallEnded, s.Id, s.PeerId));
}

void TPhoneClient::RefuseVideo() {
    const TCallState& s = Signalling.State();
    if (s.State != csVideoOffered)
        return;
    // Sent before EndVideo, the reverse of HangUp's order, because s here refers to the live state
    // that EndVideo clears.
    Send(CallReport(OwnId(), ReportVideoEnded, s.Id, s.PeerId));
    EndVideo(true);
}

void TPhoneClient::SetMuted(bool on) {
    // Remembered even without a call: StartLeaf and Place apply it to each new capture, so a mute
    // set earlier holds from the start.
    MuteOn = on;
    if (BridgeCap)
        BridgeCap->SetMuted(on);
    if (LeafCap)
        LeafCap->SetMuted(on);
}

std::vector<std::string> TPhoneClient::Members() {
    std::vector<std::string> out;
    if (Mix)
        for (const TMemberLine& l : Mix->Members())
            out.push_back(l.DisplayName.empty() ? l.UserName : l.DisplayName);
    else if (CallLeaf)
        out = CallLeaf->Members();
    return out;
}

// Describes the bridge if there is one, otherwise the leaf; with neither, only the state, mute and
// NAT type are filled in.
TCallSnapshot TPhoneClient::Snapshot() {
    TCallSnapshot c;
    c.CallState = CallState();
    c.Muted = MuteOn;
    c.NatType = Config.NatType;
    if (Mix) {
        c.Bridge = true;
        c.BridgeRunning = !BridgeStop;
        c.Capture = BridgeCap != nullptr;
        c.VoiceDetected = BridgeCap && BridgeCap->VoiceDetected();
        c.RecordingOwn = Mix->Recording();
        c.RecordingPeer = Mix->RecordingPeer();
        c.CallSeconds = Mix->CallSeconds();
        for (const TMemberLine& l : Mix->Members())
            c.Members.push_back({CallMemberLine(l), l.UserName, l.Slot, Mix->GetParticipantInfo(l.Slot)});
    } else if (CallLeaf) {
        c.Leaf = true;
        c.LeafStopping = LeafStop || CallLeaf->Lost();
        c.LeafOverRelay = LeafOn == TLeafKind::Relay;
        c.LeafQuality = CallLeaf->WantQuality();
        c.LeafLoss = CallLeaf->LossPercent();
        c.Capture = LeafCapRunning && LeafCap;
        // c.Capture already implies a non-null LeafCap, so the pointer is used only behind it.
        c.VoiceDetected = c.Capture && LeafCap->VoiceDetected();
        c.RecordingOwn = LeafCap && LeafCap->Recording();
        c.RecordingPeer = CallLeaf->RecordingPeer();
        c.CallSeconds = CallLeaf->CallSeconds();
    }
    return c;
}

bool TPhoneClient::StartRecording(const QString& fileName, const QByteArray& password) {
    if (Mix)
        return Mix->StartRecording(fileName, password);
    // A leaf is recorded through its capture, so this is refused until the capture thread runs,
    // for instance while a relayed call is still waiting to be accepted.
    if (CallLeaf && LeafCap && LeafCapRunning)
        return LeafCap->StartRecording(fileName, password);
    return false;
}

void TPhoneClient::StopRecording() {
    if (Mix)
        Mix->StopRecording();
    else if (LeafCap)
        LeafCap->StopRecording();
}

bool TPhoneClient::RecordingOwn() const {
    if (Mix)
        return Mix->Recording();
    return LeafCap && LeafCap->Recording();
}

bool TPhoneClient::HangUpMember(const std::string& login) {
    if (!Mix)
        return false;
    // The result is kept before the emptiness check, since EndWholeCall destroys the mixer.
    // Dropping the last member ends the call at once instead of waiting for Watchdog.
    const bool dropped = Mix->HangUpByName(login);
    if (Mix->NoParticipants())
        EndWholeCall();
    return dropped;
}
