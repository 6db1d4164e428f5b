// The client's handling of the call and video-call signalling: invitations are taken for
// ringing or refused with a reason, answers go to the conference bridge or to the direct-path
// search, refusals and hang-ups end the call. The call's state lives in one object per
// client; sockets, engines, windows and alerts are reached through TCallSignalEnv, so that
// tests drive the rules with byte tables.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "session/wire/call_frames.h"

// CallState values.
constexpr uint8_t csIdle = 0;
constexpr uint8_t csVoiceOffered = 2;  // a voice call offered to us
constexpr uint8_t csVoiceHost = 3;     // we host a voice call (conference bridge)
constexpr uint8_t csVideoPlaced = 4;
constexpr uint8_t csVideoOffered = 5;

enum class TCallWarning {
    Busy,
    Blocked,           // detail: the reason byte
    NotInContacts,
    VideoNoDevice,     // the remote side has no video device or an older client
    VideoNoDirectPath,  // no direct UDP path, which video needs
    PeerTimeout,        // the call leaf's peer fell silent: the call was ended
    VoiceCaptureFailed,  // the sound input of the call could not be opened
    VoiceInputFailed,    // the capture thread could not open the microphone
    VoiceOutputFailed,   // the leaf could not open the sound output
    VideoPunchLimit,     // punching gave up: no direct path for the video call
    VideoRegistrationLimit,  // the rendezvous never gave the peer (the caller's text)
    FirewallBlocked,     // the rendezvous never answered although the NAT test passed
    NoCallSocket         // the path opened but the call socket was gone
};
// The warning's text in Czech (czech) or English.
QString CallWarningText(TCallWarning kind, bool czech, uint8_t detail = 0);
// The message kind it is shown with (3 warning, 4 error).
int CallWarningKind(TCallWarning kind);

struct TCallContact {
    std::string Login;  // 8-bit text
    QString Alias;
    bool Online = false;   // Status not offline
    bool Blocked = false;  // Flags bit 0x20
    QString DisplayName() const;
};

// What the call's leaf runs over.
enum class TLeafKind { None, Direct, Relay };

class TCallSignalEnv {
public:
    virtual ~TCallSignalEnv() = default;

    virtual uint8_t OwnId() const = 0;
    virtual void Send(const std::vector<uint8_t>& frame) = 0;
    // The contact with this session id (> 0), online or not.
    virtual std::optional<TCallContact> ContactById(uint8_t id) const = 0;
    virtual bool VoiceAvailable() const = 0;
    virtual bool ProxyInUse() const = 0;
    virtual bool SkipHamachi() const = 0;
    virtual uint16_t CallPort() const = 0;  // first local UDP port for calls
    virtual std::vector<std::string> LocalAddresses() = 0;

    // Binds the call socket at firstPort or the first free port above it; the bound port, or
    // nothing when no port could be bound.
    virtual std::optional<uint16_t> OpenCallSocket(uint16_t firstPort) = 0;
    // Starts the direct-path search on the open socket with the call's key and IV.
    virtual void OpenCallPath() = 0;
    // Stops the call timers and frees the call socket.
    virtual void CloseCallSocket() = 0;
    // Burns the call cipher and clears the call watchdog.
    virtual void BurnCallCipher() = 0;
    virtual void StopRinging() = 0;  // ringing and ringback

    virtual void Warn(TCallWarning kind, uint8_t detail) = 0;
    virtual void BlockedAlert(const std::string& login) = 0;
    virtual void CallAttemptAlert(const QString& name) = 0;
    virtual void HangupAlert(const QString& name) = 0;
    virtual void MissedCall(bool video, const QString& name) = 0;

    // The conference bridge.
    virtual bool BridgeExists() const = 0;
    virtual void BridgePeerAnswered(std::span<const uint8_t> answer, callframes::TCallId call,
                                    uint8_t senderId, uint16_t firstPort) = 0;
    // True when the bridge had that participant.
    virtual bool BridgeRemove(callframes::TCallId call) = 0;
    virtual bool BridgeEmpty() const = 0;
    virtual void EndWholeCall() = 0;  // the call window's hang-up

    virtual bool CallWindowVisible() const = 0;
    virtual void EndCallWindow() = 0;
    virtual TLeafKind Leaf() const = 0;
    virtual void StopLeaf() = 0;  // terminated and freed; never waits on the main thread

    virtual void VideoPromptProgress() = 0;
    virtual bool VideoPromptVisible() const = 0;
    virtual bool VideoCallActive() const = 0;
    virtual void CloseVideo() = 0;  // the prompt and the video window
};

// The CallState byte. It lives in the call state itself, or, once bound, in the program's
// cell, so that the rest of the program reads the one state. Copies hold their own value;
// assigning a whole state writes the value into the bound cell.
class TCallStateByte {
public:
    TCallStateByte() = default;
    TCallStateByte(const TCallStateByte& o) : Own(o.Value()) {}
    TCallStateByte& operator=(const TCallStateByte& o) { return *this = o.Value(); }
    TCallStateByte& operator=(uint8_t v) {
        *Cell() = v;
        return *this;
    }
    operator uint8_t() const { return Value(); }
    uint8_t Value() const { return Bound ? *Bound : Own; }
    // Keeps the state in cell from now on (nullptr: in itself again); the value moves along.
    void Bind(uint8_t* cell) {
        const uint8_t v = Value();
        Bound = cell;
        *Cell() = v;
    }

private:
    uint8_t* Cell() { return Bound ? Bound : &Own; }
    uint8_t Own = csIdle;
    uint8_t* Bound = nullptr;
};

struct TCallState {
    TCallStateByte State;
    callframes::TCallId Id;
    uint8_t PeerId = 0;
    QString PeerName;
    std::array<uint8_t, callframes::KeySize> Key{};
    std::array<uint8_t, callframes::IVSize> IV{};
    std::vector<std::string> PeerAddrs;
    uint16_t PeerLocalPort = 0;
    uint16_t LocalPort = 0;
    bool Accepted = false;
    bool VoiceStop = false;
    bool VoiceStopped = false;
};

class TCallSignalling {
public:
    explicit TCallSignalling(TCallSignalEnv& env) : Env(env) {}

    // One received frame, byte 0 = code. Frames that fail their state gate or are malformed
    // are ignored without a reply.
    void HandleFrame(std::span<const uint8_t> frame);

    TCallState& State() { return Call; }
    const TCallState& State() const { return Call; }

private:
    void OnInvite(std::span<const uint8_t> f);
    void OnAnswer(std::span<const uint8_t> f);
    void OnRefused(std::span<const uint8_t> f);
    void OnReason(std::span<const uint8_t> f);
    void OnHangup(std::span<const uint8_t> f);
    // The sender check of answers, refusals and hang-ups; mcUnknownSender when it fails.
    std::optional<TCallContact> KnownSender(uint8_t id);
    void Refuse(std::span<const uint8_t> f, bool video, callframes::TRefusalReason reason);
    bool IsCurrent(std::span<const uint8_t> f) const { return f[3] == Call.Id.Id1 && f[4] == Call.Id.Id2; }

    TCallSignalEnv& Env;
    TCallState Call;
};
