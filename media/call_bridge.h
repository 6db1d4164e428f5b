// TVoipMix: the conference bridge of a placed call. One TDiscuss per remote participant plus
// slot 0 for the local user; every microphone frame is one tick. Each tick runs the path
// search of every participant (TBridgeSlot), mixes what every participant is to hear and sends
// each participant its own mix. The local user's ear does not wait for the tick: the others'
// packets are mixed and played as they arrive, through a jitter queue.
//
// The bridge owns no socket, thread or window: sockets, the session, the relay and the view
// come in through TBridgeNet / TBridgeView, the player through IWaveOut. The thread body
// (Run) waits for the capture thread's tick or an arriving packet; tests call Pass() directly.
//
// Locks: Lock guards the participant list and every slot's state; each participant's
// PartLock guards its decoder and input slots. Lock is taken before any PartLock. View calls
// are made with no lock held, so the view may post to the main thread but never blocks.
#pragma once

#include <QString>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "media/call_bridge_slot.h"
#include "session/wire/call_frames.h"
#include "media/call_mix.h"
#include "media/call_record.h"
#include "media/mic_capture.h"
#include "media/speex_codec.h"
#include "media/voice_packets.h"
#include "media/voice_playback.h"
#include "media/wave_io.h"

class TBridgeNet {
public:
    virtual ~TBridgeNet() = default;
    // Binds participant index's UDP socket at firstPort or the next port that binds; the
    // bound port or 0. Datagrams come back through TVoipMix::OnDatagram.
    virtual uint16_t OpenSocket(int index, uint16_t firstPort) = 0;
    virtual void CloseSocket(int index) = 0;
    virtual void SendTo(int index, const std::string& host, uint16_t port, const TBytes& data) = 0;
    virtual void SendGateOpener(int index, const std::string& host, uint16_t port, int ttl) = 0;
    // A frame through the session (invite, hang-up, report).
    virtual void SendSessionFrame(const TBytes& frame) = 0;
    // Starts the relay set-up of a participant in the background; it reports through
    // TVoipMix::RelayOpened (vrMembers written), RelayAccepted and RelayFailed.
    virtual void StartRelay(int index) = 0;
    virtual void StopRelay(int index) = 0;
    // One whole relay frame on the participant's connection; false when the write failed.
    virtual bool WriteRelay(int index, const TBytes& frame) = 0;
};

struct TMemberLine {
    std::string UserName;
    std::string DisplayName;
    int Slot = 0;
    uint8_t State = 0;
};

struct TParticipantInfo {
    uint8_t Kind = 0;  // 1 direct, 2 over the relay, 0 connecting
    uint8_t LossPercent = 0;
    uint8_t WantQuality = 0;
};

class TBridgeView {
public:
    virtual ~TBridgeView() = default;
    // The participant list after a state change (slots from 1 with a user name).
    virtual void MembersChanged(const std::vector<TMemberLine>& lines) = 0;
    virtual void PlayHangupSound() = 0;
    // A participant fell silent and was dropped.
    virtual void ParticipantLost(const std::string& displayName) = 0;
    virtual void Ringback(bool on) = 0;
};

struct TVoipMixConfig {
    uint8_t OwnSessionId = 0;
    std::string OwnLogin;
    std::string RendezvousHost;  // the server's address
    uint16_t RendezvousPort = 38963;
    uint16_t CallPort = 38964;
    bool LocalFirst = true;
    bool SkipHamachi = false;
    uint8_t NatType = 0;
    uint8_t ServerVoiceQuality = 5;
    std::vector<std::string> OwnAddresses;  // offered in invitations
    bool OutputGain = false;  // the played mix goes through the output gain table
};

class TVoipMix : public IBridgeInput {
public:
    TVoipMix(TVoipMixConfig config, TBridgeNet& net, TBridgeView& view, IWaveOut& player,
             IMediaClock& clock);
    ~TVoipMix() override;
    TVoipMix(const TVoipMix&) = delete;
    TVoipMix& operator=(const TVoipMix&) = delete;

    // ---- set-up and entry points (any thread) ----
    void AddSelf(uint8_t ownId, const std::string& name);
    // The new slot's index; -1 when the peer already holds a used slot or no ids are free.
    int AddParticipant(uint8_t peerId, const std::string& userName, const std::string& displayName);
    // mcCallAnswer of a participant: its local addresses, then the path search. False when
    // no waiting slot has these ids and this peer.
    bool PeerAnswered(const callframes::TAnswer& answer);
    bool HasParticipant(uint8_t peerId);
    bool NoParticipants();
    bool RemoveByCallId(uint8_t id1, uint8_t id2);
    bool RemoveByPeerId(int peerId);
    bool RemoveByIndex(int index);
    bool HangUpByName(const std::string& login);
    std::optional<TParticipantInfo> GetParticipantInfo(int slot);
    std::vector<TMemberLine> Members();
    bool StartRecording(const QString& fileName, const QByteArray& password);
    void StopRecording();
    bool Recording() const { return RecordingOn; }
    bool RecordingPeer() const { return PeerRecordingSeen; }
    uint32_t CallSeconds() const { return Seconds; }

    // ---- from the sockets and the relay (their threads) ----
    void OnDatagram(int index, const std::string& fromHost, uint16_t fromPort, const uint8_t* data,
                    size_t len);
    void RelayOpened(int index);   // vrMembers about to go out: ringing
    void RelayAccepted(int index);
    void RelayFailed(int index);
    // A relay body (still encrypted) read from the participant's connection.
    void RelayFrame(int index, const uint8_t* body, size_t len);
    // What the relay set-up writes first, enciphered for that participant.
    TBytes RelayMembersFrame(int index);
    struct TRelayHelloParts {
        uint8_t PeerId = 0;
        TCallIds Ids;
    };
    std::optional<TRelayHelloParts> RelayHelloParts(int index);
    // The callee's acceptance on the relay: [15] or [10] with the participant's ids.
    bool IsRelayAcceptance(int index, const TBytes& body);

    // ---- slot 0: the capture thread ----
    void Deliver(const int16_t* samples, int count) override;
    void Tick() override;

    // ---- the bridge thread ----
    // Opens the player; false when it does not open (the call cannot play).
    bool Begin();
    // One pass of the main loop (path search, mix, playback, sends).
    void Pass();
    // Begin, then Pass on every tick until stop is set (between() after each), then End.
    void Run(const std::atomic<bool>& stop, const std::function<void()>& between = {});
    void End();

    TEchoReference& EchoReference() { return Echo; }
    int Queued() const { return Playout.QueuedBytes(); }
    const TVoicePlayout& PlayoutState() const { return Playout; }
    int TickCounter() const { return TickCount; }
    uint8_t SlotState(int index);

private:
    struct TDiscuss;
    class TSlotIo;

    TDiscuss* Slot(int index);
    bool HasPeerLocked(uint8_t peerId) const;
    std::vector<std::string> HelloNames(const TDiscuss& to) const;  // own login first
    std::vector<std::string> OtherNames(const TDiscuss& to) const;
    std::vector<TMemberLine> MembersLocked() const;
    void StateChangedLocked(TDiscuss& d);
    void FreeSlot(TDiscuss& d);
    void DropLocked(TDiscuss& d, bool lost);
    void SendMembersLocked();
    void SendMembersTo(TDiscuss& d);
    void WriteAudio(TDiscuss& d, const uint8_t* speex, int n);
    void MixStep();
    void RecordStep(std::span<const int16_t> own);
    // The local user's ear: the parties' packets mixed as they arrive, and concealment.
    void EarStep();
    void EarConceal();
    void Play(int16_t* pcm, int samples);
    void SendVoice(TDiscuss& d);
    void KeepAlive(TDiscuss& d);
    // The recording flag of d's keep-alives: we record, or another participant does (Lock held).
    bool RecordFlagFor(const TDiscuss& d) const;
    // Makes the calls gathered under Lock (sockets closed, relays stopped and started, the
    // view told) once it is released.
    void Notify();
    void OnPlayed(const uint8_t* data, int size);

    TVoipMixConfig Config;
    TBridgeNet& Net;
    TBridgeView& View;
    IWaveOut& Player;
    IMediaClock& Clock;

    std::mutex Lock;
    std::deque<std::unique_ptr<TDiscuss>> Participants;  // stable addresses
    std::array<uint8_t, 16> BridgeIV{};

    // Slot 0's input.
    std::array<int16_t, MixSamples> OwnFrame{};
    size_t OwnCount = 0;
    std::array<int16_t, MixSamples> OwnRead{};
    size_t OwnReadCount = 0;
    bool OwnFresh = false;
    std::array<int16_t, MixSamples> OwnMix{};
    size_t OwnMixCount = 0;

    TVoicePlayout Playout;  // the bridge thread's
    uint32_t LastEar = 0;
    static constexpr uint32_t EarWaitMs = 20;  // for a late party before the others are heard
    TEchoReference Echo;
    int TickCount = 1;
    bool CallStarted = false;
    uint32_t StartTick = 0;
    std::atomic<uint32_t> Seconds{0};
    bool PlayerOpen = false;

    std::mutex RecordLock;
    std::unique_ptr<TCallRecordWriter> Record;
    TCallRecordPacer RecordPace;
    std::atomic<bool> RecordingOn{false};
    std::atomic<bool> StopRecordRequested{false};
    std::atomic<bool> PeerRecordingSeen{false};

    // The capture thread's tick.
    std::mutex TickLock;
    std::condition_variable TickSignal;
    bool TickPending = false;
    bool EarPending = false;  // a packet arrived

    // View calls gathered under Lock.
    struct TPending {
        bool Members = false;
        int HangupSounds = 0;
        std::vector<std::string> Lost;
    } Pending;
    std::vector<int> PendingCloses, PendingStops, PendingRelays;
    bool RingbackOn = false;
};
