// The client's handling of the shared-desktop session messages: our own offer, an offer
// received, Activate and the viewer's key, the sharer's endpoints answer, refusals and end
// notices, and the end of a session. The session's state lives in one object per client;
// sockets, the engine, the window and alerts are reached through TDesktopSignalEnv, so that
// tests drive the rules with byte tables.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "session/wire/desktop_frames.h"

// DesktopRole values.
constexpr uint8_t drNone = 0;
constexpr uint8_t drSharer = 1;
constexpr uint8_t drViewer = 2;

struct TDesktopContact {
    std::string Login;  // 8-bit text
    QString Alias;
    bool Online = false;   // Status not offline
    bool Blocked = false;  // Flags bit 0x20
    QString DisplayName() const;
};

// Warnings and alerts the rules raise.
enum class TDesktopNotice {
    PeerBusy,          // "User already has active sharing"
    OfferAlert,        // an offer refused because one is running: "Offer of shared desktop"
    EndedAlert,        // the peer ended: "Shared desktop ended", "By: " login
    OfflineAlert,      // the peer went offline: "Shared desktop ended", name " is offline"
    SocketFailed,      // no local port could be bound
};
QString DesktopNoticeCaption(TDesktopNotice kind, bool czech);
QString DesktopNoticeText(TDesktopNotice kind, bool czech, const QString& name);

class TDesktopSignalEnv {
public:
    virtual ~TDesktopSignalEnv() = default;

    virtual uint8_t OwnId() const = 0;
    // Any thread.
    virtual void Send(const std::vector<uint8_t>& frame) = 0;
    // The contact with this session id (> 0), online or not.
    virtual std::optional<TDesktopContact> ContactById(uint8_t id) const = 0;
    virtual bool ProxyInUse() const = 0;
    virtual uint16_t CallPort() const = 0;  // first local UDP port
    virtual std::vector<std::string> LocalAddresses() = 0;
    virtual void StrongRandom(std::span<uint8_t> out) = 0;

    // A previous session's engine or socket is still being ended.
    virtual bool Leftovers() const = 0;
    // Calls RetryPending on the main thread after 5 ms.
    virtual void RetryLater() = 0;
    // Makes the desktop socket anew, trying from firstPort upward in one bounded sweep; the
    // bound port, or nothing.
    virtual std::optional<uint16_t> OpenSocket(uint16_t firstPort) = 0;
    // Starts the engine for the role in the state; it owns the socket from now on.
    virtual void StartEngine() = 0;
    // Stops and frees the engine and the socket off the main thread; Leftovers stays true
    // until they are gone.
    virtual void StopEngine() = 0;

    // The window.
    virtual void ShowOfferSent() = 0;
    virtual void ShowOffer(const QString& name) = 0;
    virtual void ShowConnecting() = 0;
    virtual void CloseWindow() = 0;  // hides it; the rules have ended the session already
    virtual void BlockedAlert(const std::string& login) = 0;
    virtual void Notice(TDesktopNotice kind, const QString& name) = 0;
};

struct TDesktopState {
    uint8_t Role = drNone;
    desktopframes::TDesktopId Id;
    uint8_t PeerId = 0;
    QString PeerName;
    std::array<uint8_t, desktopframes::KeySize> Key{};
    std::array<uint8_t, desktopframes::IVSize> IV{};
    std::vector<std::string> PeerAddrs;
    uint16_t PeerPort = 0;
    uint16_t LocalPort = 0;
    bool Activated = false;  // viewer: accepted, socket and key made
    bool Started = false;    // the engine runs
};

class TDesktopSignalling {
public:
    explicit TDesktopSignalling(TDesktopSignalEnv& env) : Env(env) {}

    // One received frame, byte 0 = code. Frames that fail their state gate or are malformed
    // are ignored.
    void HandleFrame(std::span<const uint8_t> frame);

    // Our desktop offered to the contact; false when a session exists already.
    bool Offer(uint8_t peerId);
    // The viewer's Activate on the offer panel.
    void Activate();
    // The window closed in any way (Refuse, end, hot key, failure): the peer is told when it
    // can still be, the engine is stopped and the role returns to none.
    void Close();
    // The contact list saw this session id go offline.
    void PeerOffline(uint8_t id);
    // Our session ends (sign-out, lost connection, program end): a waiting step is dropped,
    // the session ends (the peer told while it can be) and the window closes.
    void SessionEnded();
    // The 5 ms retry of a step that waits for a previous session's leftovers.
    void RetryPending();

    TDesktopState& State() { return S; }
    const TDesktopState& State() const { return S; }

    static constexpr int OfferWaits = 101;     // offer received
    static constexpr int ActivateWaits = 200;  // Activate

private:
    void OnOffer(std::span<const uint8_t> f);
    void TakeOffer();
    void DoActivate();
    void OnAccept(std::span<const uint8_t> f);
    void OnEndpoints(std::span<const uint8_t> f);
    void OnRefused(std::span<const uint8_t> f);
    void OnEnded(std::span<const uint8_t> f);
    bool FromPeer(std::span<const uint8_t> f) const {
        return S.Role != drNone && f[1] == S.PeerId && f[3] == S.Id.S1 && f[4] == S.Id.S2;
    }
    void Refuse(uint8_t to, desktopframes::TDesktopId id, uint8_t reason);
    // Ends the session here; tellPeer sends mcDesktopEnded.
    void End(bool tellPeer);

    TDesktopSignalEnv& Env;
    TDesktopState S;
    // A step waiting for leftovers: the offer received (sender, id) or Activate.
    enum class TPending { None, Offer, Activate } Pending = TPending::None;
    uint8_t PendingSender = 0;
    desktopframes::TDesktopId PendingId;
    QString PendingName;
    int Waits = 0;
};
