// TPhoneClient: one client's voice calls. It is the call signalling's environment: a placed
// call runs the conference bridge (sockets, relay threads, capture), a received call the call
// socket with the direct-path search and, once the user accepted, the leaf over the direct
// path or the server's voice relay. The window side (session, contacts, call window, alerts,
// audio devices, the main thread) is reached through TPhoneHost.
//
// Threads: HandleFrame, Place, Accept, HangUp and Tick run on the main thread. The call
// socket's reader, the bridge and the leaf run on their own threads and reach the host only
// through Post, so that stopping them from the main thread never waits for the main thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "media/call_bridge.h"
#include "media/call_bridge_net.h"
#include "media/call_leaf.h"
#include "media/call_path_search.h"
#include "media/call_relay_link.h"
#include "media/call_window_face.h"
#include "media/mic_capture.h"
#include "media/udp_endpoint.h"
#include "media/wave_io.h"
#include "session/call_signalling.h"

// What the call window shows about the call.
enum class TPhoneEvent {
    Ringing,    // a call offered to us waits for the accept button (Name, Members)
    Placed,     // our call window opens for a placed call
    Members,    // the participant list changed (Members)
    Connected,  // the path is open (Direct tells which)
    Ended,      // the call is over: the call window closes
    Progress,   // the connection bars of the call window and the video prompt (Position)
    VideoRinging,    // a video call offered to us waits for the prompt's accept (Name)
    VideoWaiting,    // our video call was offered: the prompt's waiting face (Name)
    VideoPreparing,  // the callee answered our video call: the prompt's progress face
    VideoPeerRinging,  // the callee's side rings: the prompt's "ringing" label
    VideoEnded,      // the video call ended before or after its window opened
};

struct TPhoneNotice {
    TPhoneEvent Event = TPhoneEvent::Ended;
    QString Name;
    std::vector<std::string> Members;
    bool Direct = false;
    int Position = 0;
};

// The tones of a call: the incoming call's and the video call's ring, the caller's ringback.
enum class TCallTone { Off, CallRing, VideoRing, Ringback };

class TPhoneHost {
public:
    virtual ~TPhoneHost() = default;
    // Runs fn later on the main thread, never waiting for it.
    virtual void Post(std::function<void()> fn) = 0;
    // A session frame (main thread).
    virtual void SendFrame(const std::vector<uint8_t>& frame) = 0;
    virtual std::optional<TCallContact> ContactById(uint8_t id) const = 0;
    // Lower-cased login and alias of every contact with an alias: names shown for logins.
    virtual std::vector<std::pair<std::string, std::string>> NameMap() const = 0;
    virtual bool VoiceAvailable() const = 0;
    virtual bool ProxyInUse() const = 0;
    virtual std::unique_ptr<IWaveIn> MakeWaveIn(IMediaClock& clock) = 0;
    virtual std::unique_ptr<IWaveOut> MakeWaveOut(IMediaClock& clock) = 0;

    virtual void Notice(const TPhoneNotice& notice) = 0;
    virtual bool CallWindowVisible() const = 0;
    // Off stops the ring and the ringback.
    virtual void Ring(TCallTone tone) = 0;
    virtual void Warn(TCallWarning kind, uint8_t detail) = 0;
    virtual void BlockedAlert(const std::string& login) = 0;
    virtual void CallAttemptAlert(const QString& name) = 0;
    virtual void HangupAlert(const QString& name) = 0;
    virtual void MissedCall(bool video, const QString& name) = 0;
    // A placed video call: the dialling alert with the callee's login.
    virtual void DialingAlert(const std::string& login) = 0;
    // A conference member left or the leaf's member list got shorter.
    virtual void PlayHangupSound() = 0;
    // The bridge dropped a participant that fell silent: message and alert.
    virtual void ParticipantLost(const QString& name) = 0;
    // The rendezvous never answered although the NAT test had passed.
    virtual void FirewallWarning() = 0;

    // The video call's direct path is open: the socket goes to the video window.
    virtual void VideoPathOpen(const TCallState& call, std::unique_ptr<TUdpEndpoint> socket,
                               const std::string& host, uint16_t port) = 0;
    virtual bool VideoPromptVisible() const = 0;
    virtual bool VideoCallActive() const = 0;
    virtual void CloseVideo() = 0;
};

// Where relay connections of calls go. The relay listens on RelayServerPort; when the server
// asked for relaying through the alternative port (relayViaAltPort), the session runs on it
// (sessionPort not the standard 38963) and one is set, they go to altServerPort with the
// connection tag. Through the HTTP proxy the link tunnels to port 443 and, for the leaf, is
// tagged as well.
struct TRelayRoute {
    std::string ServerHost;
    uint16_t SessionPort = 38963;
    uint16_t AltServerPort = 0;
    bool RelayViaAltPort = false;
    std::string ProxyHost;
    uint16_t ProxyPort = 0;
};
TRelayTarget CallRelayTarget(const TRelayRoute& route, bool leaf);

struct TPhoneConfig {
    uint8_t OwnSessionId = 0;
    std::string OwnLogin;
    std::string BindAddress;                 // "" = every local address
    std::vector<std::string> OwnAddresses;   // offered in invitations and answers
    std::string ServerHost;                  // rendezvous and voice relay
    uint16_t RendezvousPort = 38963;
    uint16_t CallPort = 38964;
    TRelayTarget Relay;                      // the bridge's relay connections
    TRelayTarget LeafRelay;                  // the leaf's (tagged through a proxy)
    std::vector<uint8_t> KeySeed;            // the session's, proves the relay hello
    bool SkipHamachi = false;
    bool LocalFirst = true;
    uint8_t NatType = 0;
    uint8_t ServerVoiceQuality = 5;
    TMicCapOptions Capture;
    bool OutputGain = false;  // the calls' playback through the output gain table
    // Where the call state is kept besides the phone (the program's CallState); none in tests.
    uint8_t* StateCell = nullptr;
};

class TPhoneClient : public TCallSignalEnv {
public:
    TPhoneClient(TPhoneConfig config, TPhoneHost& host, IMediaClock& clock);
    ~TPhoneClient() override;
    TPhoneClient(const TPhoneClient&) = delete;
    TPhoneClient& operator=(const TPhoneClient&) = delete;

    // A received call frame (byte 0 = code).
    void HandleFrame(std::span<const uint8_t> frame);
    // The contact menu's call item: a new call, or one more participant of the call we host.
    // False when no call can be placed (no voice, a received call running, no free slot).
    bool Place(uint8_t peerId);
    // The video call item: a video call to one online contact; false when none can be placed.
    bool PlaceVideo(uint8_t peerId);
    // The call window's (or the video prompt's) accept button: the only way a received call
    // is taken.
    void Accept();
    // The call window's hang-up (either side).
    void HangUp();
    // The video prompt's refusal of a video call offered to us: reported, then hung up.
    void RefuseVideo();
    void SetMuted(bool on);
    // The 500-ms timer of the direct-path search (the main window's resender).
    void Tick();
    // The main window's one-second watchdog: ends a call whose leaf lost its peer or its sound
    // input (with the matching warning) and a conference left without participants.
    void Watchdog();
    // The session ends (sign-out, lost connection): every call of this phone ends here, its
    // windows close, and a received call's peer gets the hang-up first (dropped by a session
    // that is already gone).
    void EndAll();
    // The contact with this session id went offline: a call with it ends without a hang-up
    // (true; the caller shows the alert), or it leaves the conference we host.
    bool PeerLeft(uint8_t peerId);

    uint8_t CallState() const { return Signalling.State().State; }
    bool InCall() const { return CallState() != csIdle; }
    callframes::TCallId CallId() const { return Signalling.State().Id; }
    // The other party of the call being set up or run.
    const QString& PeerName() const { return Signalling.State().PeerName; }
    bool Muted() const { return MuteOn; }
    std::vector<std::string> Members();

    // ---- for the call window (main thread) ----
    TCallSnapshot Snapshot();
    // Our record of the call: the bridge's, or the capture's of an accepted received call.
    // False when there is nothing to record or the file cannot be written.
    bool StartRecording(const QString& fileName, const QByteArray& password);
    void StopRecording();
    bool RecordingOwn() const;
    // Hangs up one participant of the call we host; the call ends when none remains. False
    // when no participant has this login.
    bool HangUpMember(const std::string& login);

    // ---- TCallSignalEnv ----
    uint8_t OwnId() const override { return Config.OwnSessionId; }
    void Send(const std::vector<uint8_t>& frame) override { Host.SendFrame(frame); }
    std::optional<TCallContact> ContactById(uint8_t id) const override { return Host.ContactById(id); }
    bool VoiceAvailable() const override { return Host.VoiceAvailable(); }
    bool ProxyInUse() const override { return Host.ProxyInUse(); }
    bool SkipHamachi() const override { return Config.SkipHamachi; }
    uint16_t CallPort() const override { return Config.CallPort; }
    std::vector<std::string> LocalAddresses() override;
    std::optional<uint16_t> OpenCallSocket(uint16_t firstPort) override;
    void OpenCallPath() override;
    void CloseCallSocket() override;
    void BurnCallCipher() override;
    void StopRinging() override { Host.Ring(TCallTone::Off); }
    void Warn(TCallWarning kind, uint8_t detail) override { Host.Warn(kind, detail); }
    void BlockedAlert(const std::string& login) override { Host.BlockedAlert(login); }
    void CallAttemptAlert(const QString& name) override { Host.CallAttemptAlert(name); }
    void HangupAlert(const QString& name) override { Host.HangupAlert(name); }
    void MissedCall(bool video, const QString& name) override { Host.MissedCall(video, name); }
    bool BridgeExists() const override { return Mix != nullptr; }
    void BridgePeerAnswered(std::span<const uint8_t> answer, callframes::TCallId call, uint8_t senderId,
                            uint16_t firstPort) override;
    bool BridgeRemove(callframes::TCallId call) override;
    bool BridgeEmpty() const override;
    void EndWholeCall() override;
    bool CallWindowVisible() const override { return Host.CallWindowVisible(); }
    void EndCallWindow() override;
    TLeafKind Leaf() const override { return LeafOn; }
    void StopLeaf() override;
    void VideoPromptProgress() override;
    bool VideoPromptVisible() const override { return Host.VideoPromptVisible(); }
    bool VideoCallActive() const override { return Host.VideoCallActive(); }
    void CloseVideo() override;

private:
    class TSearchIo;
    class TBridgeViewImpl;
    class TLeafViewImpl;

    void CallUDPRead(const uint8_t* data, size_t len, const std::string& from, uint16_t port);
    void StartLeaf(bool relay, const std::string& host, uint16_t port);
    void StopBridge();
    void EndReceived(bool sendHangup);
    // The watchdog's end of a running leaf, warning why.
    void EndLeafCall(TCallWarning why);
    void EndVideo(bool sendHangup);
    // The path is open but the call socket is gone: the internal error and the hang-up.
    void HandOverFailed();
    // Runs fn with the host on the main thread while this client lives (any thread).
    void PostToHost(std::function<void(TPhoneHost&)> fn);
    static bool IsVideoState(uint8_t s) { return s == csVideoPlaced || s == csVideoOffered; }
    void Notify(TPhoneNotice n);  // from any thread

    TPhoneConfig Config;
    TPhoneHost& Host;
    IMediaClock& Clock;
    TCallSignalling Signalling;
    std::shared_ptr<std::atomic<bool>> Alive;

    // The placed call.
    std::unique_ptr<TBridgeSockets> BridgeNet;
    std::unique_ptr<TBridgeViewImpl> BridgeView;
    std::unique_ptr<IWaveOut> BridgeOut;
    std::unique_ptr<IWaveIn> BridgeIn;
    std::unique_ptr<TVoipMix> Mix;
    std::unique_ptr<TMicCap> BridgeCap;
    std::atomic<bool> BridgeStop{false};
    std::thread BridgeThread, BridgeCapThread;
    std::mutex EndFramesLock;  // the bridge's session frames while StopBridge waits for it
    bool CollectEndFrames = false;
    std::vector<TBytes> EndFrames;

    // The received call.
    std::unique_ptr<TUdpEndpoint> CallSocket;
    std::mutex SearchLock;  // Search and the hand-over: the socket's and the timer's turns
    std::unique_ptr<TSearchIo> SearchIo;
    std::unique_ptr<TCallPathSearch> Search;
    std::atomic<bool> LeafActive{false};  // datagrams go to the leaf
    TLeafKind LeafOn = TLeafKind::None;
    std::unique_ptr<TLeafViewImpl> LeafView;
    std::unique_ptr<IWaveOut> LeafOut;
    std::unique_ptr<IWaveIn> LeafIn;
    std::unique_ptr<TCallLeaf> CallLeaf;
    std::unique_ptr<TMicCap> LeafCap;
    TRelayLink Link;
    std::atomic<bool> LeafStop{false};
    std::atomic<bool> AcceptedFlag{false};  // the user's click, read by the relay opening
    std::atomic<bool> LeafCapRunning{false};  // the leaf's capture thread was started
    std::atomic<bool> MicCaptureFailed{false};  // the leaf's capture could not open its input
    std::atomic<bool> LeafRelayFailed{false};   // the leaf's relay connection could not open
    std::atomic<bool> LeafPlayerFailed{false};  // the leaf could not open its sound output
    std::atomic<bool> BridgeMicFailed{false};   // the bridge's capture could not open its input
    bool CallStopping = false;                  // the watchdog is ending a call
    bool VideoPeerRang = false;                 // our video call's callee answered its hello
    std::thread LeafThread, LeafCapThread;
    bool MuteOn = false;
};
