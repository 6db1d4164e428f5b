/*
 * Hosts a conference voice call. Each participant gets a slot with its own ids, key, ciphers,
 * codecs and path search. Datagrams and relay frames are decrypted and decoded into the slot's
 * buffers as they come in; the thread in Run mixes them, on the microphone's tick for the
 * participants and as packets arrive for the local ear. Slot 0 is the local user, so AddSelf must
 * come before any AddParticipant. Lock guards the slots and is taken before the part, cipher, tick
 * and record locks. View calls, and the socket and relay changes queued under Lock, are left to
 * Notify, which makes them without it.
 */
#include "media/call_bridge.h"

#include "app/utils/gain_tables.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "crypto/random.h"
#include "media/call_keys.h"
#include "media/rendezvous.h"

namespace {

bool IsHamachi(const std::string& a) { return a.rfind("5.", 0) == 0; }

// The sizes are compared first because std::equal reads as many characters of b as a has. The
// casts keep bytes above 127 from reaching tolower as negative values.
bool SameLogin(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(uint8_t(x)) == std::tolower(uint8_t(y));
           });
}

constexpr int SpeexScratch = 4096;

}  // namespace

// Slot 0 has only its id and name and no Path, so State() must not be called on it; this is why
// the loops over Participants start at 1.
struct TVoipMix::TDiscuss {
    // The slot's position in Participants. Freed slots stay in the vector, so an index held by the
    // network side keeps naming the same slot.
    int Index = 0;
    // Declared before Path, which is built on it, so that it is destroyed after Path.
    std::unique_ptr<TSlotIo> Io;
    std::unique_ptr<TBridgeSlot> Path;
    uint8_t PeerId = 0;
    std::string UserName, DisplayName;
    TCallIds Ids;
    std::array<uint8_t, 32> Key{};
    std::mutex CipherLock;  // innermost: both ciphers
    std::unique_ptr<TVoiceCipher> SendCipher, RecvCipher;
    std::mutex PartLock;    // decoder and input slots
    TSpeex2Wav Decoder;
    TInputSlots Input;  // what the others hear, mixed on the microphone's tick
    TInputSlots Ear;    // what the local user hears, mixed as it arrives
    bool EarExpected = false;  // was heard in the last ear mix
    TWav2Speex Encoder;  // bridge thread only
    std::array<int16_t, MixSamples> MixOut{};
    // In samples; below 2 SendVoice treats the frame as silence.
    size_t MixOutCount = 0;
    TSeqTracker Seq;
    TQualityRule Quality;
    // What the peer last asked for and what the encoder was last set to; SendVoice adjusts the
    // encoder when they differ.
    uint8_t PeerWantQuality = 5, AppliedQuality = 5;
    uint8_t LossPercent = 0;
    // Raised before use, so the first packet carries 1.
    uint16_t SendSeq = 0;
    // Accepted voice packets in the current spurt. Above 5 a gap is concealed; the end of a spurt
    // sets it to 0.
    int SpurtPackets = 0;
    // True while voice goes out; the change back to silence triggers one end-of-spurt packet on
    // the direct path.
    bool Talking = false;
    bool PeerRecording = false;
    // 0 means no socket is open.
    uint16_t SocketPort = 0;
    // False once the participant is gone; the ids, the key and the path stay behind in the object.
    bool Used = true;

    uint8_t State() const { return Path->State(); }
    bool OverRelay() const { return Path->OverRelay(); }
    // Takes the bytes by value and encrypts them in place, so the caller's copy is not touched.
    // The lock keeps two threads from using the cipher at once.
    TBytes Seal(TBytes plain) {
        std::lock_guard g(CipherLock);
        SendCipher->Encrypt(plain.data(), plain.size());
        return plain;
    }
    TBytes RelayWrap(const TBytes& body) {
        std::lock_guard g(CipherLock);
        return WrapRelayFrame(*SendCipher, body);
    }
};

// What one participant's path search asks of the bridge; runs under the bridge's Lock.
class TVoipMix::TSlotIo : public TBridgeSlotIo {
public:
    // The reference to the slot stays good when Participants grows, because the vector holds
    // pointers and the slots themselves do not move.
    TSlotIo(TVoipMix& mix, TDiscuss& d) : Mix(mix), D(d) {}

    // The port returned is the one the invite will name; 0 means none could be bound, and Pass
    // then frees a slot that is still waiting.
    uint16_t OpenSocket(uint16_t firstPort) override {
        D.SocketPort = Mix.Net.OpenSocket(D.Index, firstPort);
        return D.SocketPort;
    }
    void CloseSocket() override {
        // Queued for Notify, which closes it without the Lock. Clearing the port keeps FreeSlot
        // from queueing the same socket twice.
        if (D.SocketPort != 0)
            Mix.PendingCloses.push_back(D.Index);
        D.SocketPort = 0;
    }
    void SendInvite(uint16_t localPort) override {
        Mix.Net.SendSessionFrame(BuildCallInvite(Mix.Config.OwnSessionId, D.PeerId, D.Ids, D.Key.data(),
                                                 Mix.BridgeIV.data(), Mix.Config.OwnAddresses,
                                                 Mix.Config.SkipHamachi, localPort));
    }
    void SendRegister() override {
        // Registers under the call's id pair, by which OnDatagram later matches the server's reply
        // to this slot.
        const TDatagram d = BuildRvRegister(Mix.Config.OwnSessionId, TPathId{D.Ids.Id1, D.Ids.Id2});
        Mix.Net.SendTo(D.Index, Mix.Config.RendezvousHost, Mix.Config.RendezvousPort, d);
    }
    void SendHello(const std::string& host, uint16_t port) override {
        Mix.Net.SendTo(D.Index, host, port, D.Seal(BuildHello(D.Ids, Mix.HelloNames(D))));
    }
    void SendGateOpener(const std::string& host, uint16_t port, int ttl) override {
        Mix.Net.SendGateOpener(D.Index, host, port, ttl);
    }
    // The argument is not needed: KeepAlive looks at the path itself to choose between relay and
    // datagram.
    void SendKeepAlive(bool) override { Mix.KeepAlive(D); }
    void StartRelay() override {
        D.PeerWantQuality = Mix.Config.ServerVoiceQuality;
        // Differs from a wanted quality above 0, so the next SendVoice sets the encoder for the
        // relay.
        D.AppliedQuality = 0;
        Mix.PendingRelays.push_back(D.Index);
    }
    void ReportDirect() override {
        Mix.Net.SendSessionFrame(BuildDirectCallReport(Mix.Config.OwnSessionId, D.Ids, D.PeerId));
    }
    void SendMembers() override { Mix.SendMembersLocked(); }
    void HangUp() override {
        // The path search drops a participant only for silence.
        Mix.Net.SendSessionFrame(BuildCallHangup(Mix.Config.OwnSessionId, D.PeerId, D.Ids));
        ++Mix.Pending.HangupSounds;
        Mix.Pending.Lost.push_back(D.DisplayName);
    }
    void StateChanged() override { Mix.StateChangedLocked(D); }

private:
    TVoipMix& Mix;
    TDiscuss& D;
};

TVoipMix::TVoipMix(TVoipMixConfig config, TBridgeNet& net, TBridgeView& view, IWaveOut& player,
                   IMediaClock& clock)
    : Config(std::move(config)), Net(net), View(view), Player(player), Clock(clock) {
    // One vector for the whole call: it goes into each invite, and each participant's ciphers
    // start from it with their own key.
    RandomBytes(BridgeIV.data(), BridgeIV.size());
    Player.OnBufferPlayed = [this](const uint8_t* data, int size) { OnPlayed(data, size); };
}

// The player is only referenced and may outlive this object, while its callback holds a pointer to
// it.
TVoipMix::~TVoipMix() { Player.OnBufferPlayed = nullptr; }

// Null for slot 0 and for indexes outside 1 to size - 1. The sign is tested before the cast, which
// would make a negative index huge. The caller holds Lock.
TVoipMix::TDiscuss* TVoipMix::Slot(int index) {
    if (index < 1 || size_t(index) >= Participants.size())
        return nullptr;
    return Participants[size_t(index)].get();
}

// The names a new participant is greeted with: our login first, then the others still in the call.
// With "ann" hosting "bob" and "eve", bob gets ann and eve.
std::vector<std::string> TVoipMix::HelloNames(const TDiscuss& to) const {
    std::vector<std::string> names{Config.OwnLogin};
    for (size_t i = 1; i < Participants.size(); ++i) {
        const TDiscuss& d = *Participants[i];
        if (&d != &to && d.Used && d.State() != slFree)
            names.push_back(d.UserName);
    }
    return names;
}

void TVoipMix::StateChangedLocked(TDiscuss& d) {
    Pending.Members = true;
    // The clock starts with the first participant to become active and runs on when participants
    // come and go.
    if (d.State() == slActive && !CallStarted) {
        CallStarted = true;
        StartTick = Clock.Now();
    }
}

// Needs Lock. Repeated calls do nothing, which Pass relies on when it meets a slot both ways. The
// object stays in place so that indexes do not shift.
void TVoipMix::FreeSlot(TDiscuss& d) {
    if (!d.Used)
        return;
    if (d.State() != slFree)
        d.Path->SetState(slFree);
    d.Used = false;
    d.UserName.clear();
    d.DisplayName.clear();
    d.PeerId = 0;
    // If the path search has already closed the socket through TSlotIo, the port is 0 here and
    // nothing is queued again.
    if (d.SocketPort != 0)
        PendingCloses.push_back(d.Index);
    d.SocketPort = 0;
    if (d.OverRelay())
        PendingStops.push_back(d.Index);
    Pending.Members = true;
}

// Makes slot 0; a second call changes nothing.
void TVoipMix::AddSelf(uint8_t ownId, const std::string& name) {
    std::lock_guard g(Lock);
    if (!Participants.empty())
        return;
    auto self = std::make_unique<TDiscuss>();
    self->PeerId = ownId;
    self->UserName = name;
    Participants.push_back(std::move(self));
}

// Gives the slot's index, or -1 when there is no slot 0 yet, the peer is already in the call or no
// secrets could be made.
int TVoipMix::AddParticipant(uint8_t peerId, const std::string& userName, const std::string& displayName) {
    int index = -1;
    {
        std::lock_guard g(Lock);
        if (Participants.empty() || HasPeerLocked(peerId))
            return -1;
        // The callback tells MakeCallSecrets which id pairs are taken, since the pair is what
        // tells one participant's frames and hang-ups from another's.
        const auto secrets = MakeCallSecrets([this](uint8_t a, uint8_t b) {
            for (size_t i = 1; i < Participants.size(); ++i) {
                const TDiscuss& o = *Participants[i];
                if (o.Used && o.Ids.Id1 == a && o.Ids.Id2 == b)
                    return true;
            }
            return false;
        });
        if (!secrets)
            return -1;
        auto d = std::make_unique<TDiscuss>();
        d->Index = int(Participants.size());
        d->PeerId = peerId;
        d->UserName = userName;
        d->DisplayName = displayName.empty() ? userName : displayName;
        d->Ids = TCallIds{secrets->Id1, secrets->Id2};
        d->Key = secrets->Key;
        d->SendCipher = std::make_unique<TVoiceCipher>(d->Key.data(), BridgeIV.data());
        d->RecvCipher = std::make_unique<TVoiceCipher>(d->Key.data(), BridgeIV.data());
        // The 5 agrees with the starting value of AppliedQuality, so the encoder is adjusted only
        // when the peer asks for something else.
        d->Encoder.Init(SpeexWideBand, 5, MicFrameBytes);
        d->Decoder.Init(SpeexWideBand, false, MicFrameBytes, false, 0);
        d->Io = std::make_unique<TSlotIo>(*this, *d);
        TBridgeSlotConfig sc;
        sc.CallPort = Config.CallPort;
        sc.LocalFirst = Config.LocalFirst;
        sc.SkipHamachi = Config.SkipHamachi;
        sc.ServerIp = Config.RendezvousHost;
        sc.NatType = Config.NatType;
        d->Path = std::make_unique<TBridgeSlot>(*d->Io, sc);
        // Read before the pointer is moved away on the next line.
        index = d->Index;
        Participants.push_back(std::move(d));
        Pending.Members = true;
    }
    // Notify takes Lock itself, so it is called once the scope above has released it.
    Notify();
    return index;
}

// The caller holds Lock. Freed slots do not count, so a peer who left can be invited again.
bool TVoipMix::HasPeerLocked(uint8_t peerId) const {
    for (size_t i = 1; i < Participants.size(); ++i) {
        const TDiscuss& d = *Participants[i];
        if (d.Used && d.PeerId == peerId)
            return true;
    }
    return false;
}

bool TVoipMix::PeerAnswered(const callframes::TAnswer& answer) {
    bool found = false;
    {
        std::lock_guard g(Lock);
        for (size_t i = 1; i < Participants.size() && !found; ++i) {
            TDiscuss& d = *Participants[i];
            // The peer and both ids must fit, so a late answer to an earlier invitation of the
            // same peer is passed over.
            if (!d.Used || d.PeerId != answer.AnsweringId || d.Ids.Id1 != answer.Call.Id1 ||
                d.Ids.Id2 != answer.Call.Id2)
                continue;
            found = true;
            // An answer that names no port, that is 0, is taken to mean 38964.
            const uint16_t port = answer.Local.Port != 0 ? answer.Local.Port : uint16_t(38964);
            d.Path->PeerAccepted(answer.Local.Addresses, port);
        }
    }
    Notify();
    return found;
}

bool TVoipMix::HasParticipant(uint8_t peerId) {
    std::lock_guard g(Lock);
    return HasPeerLocked(peerId);
}

bool TVoipMix::NoParticipants() {
    std::lock_guard g(Lock);
    for (size_t i = 1; i < Participants.size(); ++i)
        if (Participants[i]->Used && Participants[i]->State() != slFree)
            return false;
    return true;
}

// FreeSlot keeps the ids, so a hang-up for a participant already removed still returns true,
// without a second sound.
bool TVoipMix::RemoveByCallId(uint8_t id1, uint8_t id2) {
    bool found = false;
    {
        std::lock_guard g(Lock);
        for (size_t i = 1; i < Participants.size() && !found; ++i) {
            TDiscuss& d = *Participants[i];
            if (d.Ids.Id1 != id1 || d.Ids.Id2 != id2)
                continue;
            found = true;
            if (!d.Used)
                continue;
            // Tested before FreeSlot changes the state: no sound for someone who got no further
            // than being invited.
            if (d.State() != slNew && d.State() != slWaiting)
                ++Pending.HangupSounds;
            FreeSlot(d);
            SendMembersLocked();
        }
    }
    Notify();
    return found;
}

// The argument is compared as an int, so a number outside 0 to 255 finds nobody.
bool TVoipMix::RemoveByPeerId(int peerId) {
    bool found = false;
    {
        std::lock_guard g(Lock);
        for (size_t i = 1; i < Participants.size() && !found; ++i) {
            TDiscuss& d = *Participants[i];
            if (!d.Used || d.PeerId != peerId)
                continue;
            found = true;
            ++Pending.HangupSounds;
            FreeSlot(d);
            SendMembersLocked();
        }
    }
    Notify();
    return found;
}

// False only when there is no such slot; one that was already freed gives true with nothing done.
bool TVoipMix::RemoveByIndex(int index) {
    {
        std::lock_guard g(Lock);
        TDiscuss* d = Slot(index);
        if (!d)
            return false;
        if (d->Used) {
            ++Pending.HangupSounds;
            FreeSlot(*d);
            SendMembersLocked();
        }
    }
    Notify();
    return true;
}

// The hang-up is sent while the slot still has its ids. The removal follows with Lock released,
// because RemoveByCallId takes it again.
bool TVoipMix::HangUpByName(const std::string& login) {
    std::optional<TCallIds> ids;
    {
        std::lock_guard g(Lock);
        for (size_t i = 1; i < Participants.size() && !ids; ++i) {
            TDiscuss& d = *Participants[i];
            if (d.Used && SameLogin(d.UserName, login)) {
                Net.SendSessionFrame(BuildCallHangup(Config.OwnSessionId, d.PeerId, d.Ids));
                ids = d.Ids;
            }
        }
    }
    return ids && RemoveByCallId(ids->Id1, ids->Id2);
}

std::optional<TParticipantInfo> TVoipMix::GetParticipantInfo(int slot) {
    std::lock_guard g(Lock);
    TDiscuss* d = Slot(slot);
    if (!d || !d->Used)
        return std::nullopt;
    TParticipantInfo info;
    // The kind, 2 over a relay and 1 on a direct path, is filled in only while the participant
    // rings or talks.
    if (d->State() == slActive || d->State() == slRinging)
        info.Kind = d->OverRelay() ? 2 : 1;
    info.LossPercent = d->LossPercent;
    info.WantQuality = d->Quality.Quality();
    return info;
}

std::vector<TMemberLine> TVoipMix::MembersLocked() const {
    std::vector<TMemberLine> lines;
    for (size_t i = 1; i < Participants.size(); ++i) {
        const TDiscuss& d = *Participants[i];
        // The line carries the slot index, the same number that RemoveByIndex and SlotState take.
        if (d.Used && !d.UserName.empty())
            lines.push_back({d.UserName, d.DisplayName, int(i), d.State()});
    }
    return lines;
}

std::vector<TMemberLine> TVoipMix::Members() {
    std::lock_guard g(Lock);
    return MembersLocked();
}

// A freed slot and an index that names none both read as slFree.
uint8_t TVoipMix::SlotState(int index) {
    std::lock_guard g(Lock);
    TDiscuss* d = Slot(index);
    return d && d->Used ? d->State() : uint8_t(slFree);
}

// ---- member lists ----

void TVoipMix::SendMembersLocked() {
    for (size_t i = 1; i < Participants.size(); ++i) {
        TDiscuss& d = *Participants[i];
        if (d.Used && d.State() == slActive)
            SendMembersTo(d);
    }
}

// Unlike HelloNames this leaves out our own login, which the participant has had since the
// greeting.
std::vector<std::string> TVoipMix::OtherNames(const TDiscuss& to) const {
    std::vector<std::string> names;
    for (size_t i = 1; i < Participants.size(); ++i) {
        const TDiscuss& d = *Participants[i];
        if (&d != &to && d.Used && d.State() != slFree)
            names.push_back(d.UserName);
    }
    return names;
}

void TVoipMix::SendMembersTo(TDiscuss& d) {
    const std::vector<std::string> names = OtherNames(d);
    if (d.OverRelay())
        Net.WriteRelay(d.Index, d.RelayWrap(BuildRelayMembers(d.Ids, names)));
    else
        Net.SendTo(d.Index, d.Path->PeerHost(), d.Path->PeerPort(), d.Seal(BuildHello(d.Ids, names)));
}

// ---- datagrams and relay frames ----

void TVoipMix::WriteAudio(TDiscuss& d, const uint8_t* speex, int n) {
    // Runs with Lock held. The decoded bytes are rounded down to whole 16-bit samples, so 641
    // bytes count as 640, and cut to one mix frame.
    std::lock_guard g(d.PartLock);
    const int bytes = d.Decoder.DecodeFrom(speex, n) & ~1;
    if (bytes <= 0)
        return;
    std::array<int16_t, MixSamples> pcm;
    const size_t samples = std::min(size_t(bytes / 2), MixSamples);
    std::memcpy(pcm.data(), d.Decoder.OutBuf(), samples * 2);
    // Both buffers get the same samples because they are drained at different times: Input by
    // MixStep on the microphone's tick, Ear by EarStep as soon as it can.
    d.Input.Write({pcm.data(), samples});
    d.Ear.Write({pcm.data(), samples});
    {
        std::lock_guard t(TickLock);
        // Wakes Run for an EarStep only; a full Pass needs TickPending.
        EarPending = true;
    }
    TickSignal.notify_one();
}

void TVoipMix::OnDatagram(int index, const std::string& fromHost, uint16_t fromPort, const uint8_t* data,
                          size_t len) {
    if (len <= 4 || (Config.SkipHamachi && IsHamachi(fromHost)))
        return;
    {
        std::lock_guard g(Lock);
        TDiscuss* d = Slot(index);
        // Only slots in the direct path's range of states take datagrams; the test relies on the
        // order of the state values.
        if (!d || !d->Used || d->State() < slServer || d->State() > slLocalFirst)
            return;
        // The rendezvous server does not know the slot's key, so its datagrams are parsed as they
        // come; those from elsewhere are decrypted first.
        if (fromHost == Config.RendezvousHost && fromPort == Config.RendezvousPort) {
            const auto sd = ParseServerDatagram(data, len);
            if (sd && sd->Type == rvPeerAddress && sd->Id == TPathId{d->Ids.Id1, d->Ids.Id2})
                d->Path->OnPeerAddress(sd->Address, sd->Port, sd->Mode);
        } else {
            TBytes plain(data, data + len);
            {
                std::lock_guard c(d->CipherLock);
                d->RecvCipher->Decrypt(plain.data(), plain.size());
            }
            TVoiceDatagram v;
            const TDatagramError e = ParseVoiceDatagram(plain, d->Ids, v);
            if (e == TDatagramError::None) {
                switch (v.Type) {
                    case vpVoice:
                        // The first voice on a path that is not active yet starts the loss
                        // statistics afresh.
                        if (d->State() != slActive)
                            d->Quality.Restart();
                        d->Path->OnVoice(fromHost, fromPort);
                        // A packet may be sent more than once, and only the first copy is counted
                        // and decoded. The path hears of each copy, since each shows that the peer
                        // can reach us.
                        if (d->Seq.Accept(v.Seq)) {
                            ++d->SpurtPackets;
                            if (!v.Speex.empty())
                                WriteAudio(*d, v.Speex.data(), int(v.Speex.size()));
                        }
                        break;
                    case vpSpurtEnd:
                        d->Path->OnKeepAlive(d->PeerWantQuality);
                        if (d->Seq.Accept(v.Seq)) {
                            // Silence after the end of a spurt is expected, so a count of 0 keeps
                            // the concealment off until the next spurt is under way.
                            d->SpurtPackets = 0;
                            if (!v.Speex.empty())
                                WriteAudio(*d, v.Speex.data(), int(v.Speex.size()));
                        }
                        break;
                    case vpKeepAlive:
                        d->PeerWantQuality = v.WantQuality;
                        d->PeerRecording = v.Recording;
                        d->Path->OnKeepAlive(v.WantQuality);
                        break;
                    case vpHelloAnswer:
                        d->Path->OnHelloAnswer(fromHost, fromPort);
                        break;
                    default:
                        break;
                }
            }
        }
    }
    Notify();
}

std::optional<TVoipMix::TRelayHelloParts> TVoipMix::RelayHelloParts(int index) {
    std::lock_guard g(Lock);
    TDiscuss* d = Slot(index);
    if (!d || !d->Used)
        return std::nullopt;
    // Copied out under Lock, so the caller can build its hello without holding it.
    return TRelayHelloParts{d->PeerId, d->Ids};
}

TBytes TVoipMix::RelayMembersFrame(int index) {
    std::lock_guard g(Lock);
    TDiscuss* d = Slot(index);
    if (!d || !d->Used)
        return {};
    return d->RelayWrap(BuildRelayMembers(d->Ids, HelloNames(*d)));
}

// Checks a relay's first frame: it must decrypt, with this slot's key, to voice or a member list
// carrying the call's ids. Three bytes are the least, since the type and both ids are read.
bool TVoipMix::IsRelayAcceptance(int index, const TBytes& body) {
    if (body.size() < 3 || body.size() > RelayMaxFrame)
        return false;
    std::lock_guard g(Lock);
    TDiscuss* d = Slot(index);
    if (!d || !d->Used)
        return false;
    TBytes plain = body;
    {
        std::lock_guard c(d->CipherLock);
        d->RecvCipher->Decrypt(plain.data(), plain.size());
    }
    return (plain[0] == vrVoice || plain[0] == vrMembers) && plain[1] == d->Ids.Id1 && plain[2] == d->Ids.Id2;
}

void TVoipMix::RelayOpened(int index) {
    {
        std::lock_guard g(Lock);
        TDiscuss* d = Slot(index);
        // Ringing until the other side has answered through the relay; a slot freed in the
        // meantime stays freed.
        if (d && d->Used && d->OverRelay() && d->State() != slFree)
            d->Path->SetState(slRinging);
    }
    Notify();
}

void TVoipMix::RelayAccepted(int index) {
    {
        std::lock_guard g(Lock);
        TDiscuss* d = Slot(index);
        if (d && d->Used && d->OverRelay() && d->State() != slFree) {
            // As on the direct path: the participants already active learn the new one; the
            // new one keeps the list it was greeted with (the caller and the others).
            SendMembersLocked();
            // Comes after the list, because SendMembersLocked writes to active slots only and
            // would otherwise include this one.
            d->Path->SetState(slActive);
        }
    }
    Notify();
}

void TVoipMix::RelayFailed(int index) {
    {
        std::lock_guard g(Lock);
        TDiscuss* d = Slot(index);
        if (d && d->Used)
            Net.SendSessionFrame(BuildCallHangup(Config.OwnSessionId, d->PeerId, d->Ids));
    }
    // RemoveByIndex takes Lock itself and adds the sound and the new member lists; the hang-up had
    // to go first, while the slot still knew its peer.
    RemoveByIndex(index);
}

void TVoipMix::RelayFrame(int index, const uint8_t* body, size_t len) {
    if (len > RelayMaxFrame || len == 0)
        return;
    {
        std::lock_guard g(Lock);
        TDiscuss* d = Slot(index);
        // Frames before RelayAccepted has made the slot active are dropped.
        if (!d || !d->Used || !d->OverRelay() || d->State() != slActive)
            return;
        TBytes plain(body, body + len);
        {
            std::lock_guard c(d->CipherLock);
            d->RecvCipher->Decrypt(plain.data(), plain.size());
        }
        // A keep-alive needs only its ids; the recording flag comes with the ninth byte.
        if (len >= 3 && plain[0] == vrKeepAlive && plain[1] == d->Ids.Id1 && plain[2] == d->Ids.Id2) {
            if (len > 8)
                d->PeerRecording = plain[8] == 1;
            d->Path->OnKeepAlive(d->PeerWantQuality);
            return;
        }
        TRelayBody b;
        if (ParseRelayBody(plain, d->Ids, b) != TRelayError::None)
            return;
        switch (b.Type) {
            case vrKeepAlive:
                if (len > 8)
                    d->PeerRecording = b.Recording;
                d->Path->OnKeepAlive(d->PeerWantQuality);
                break;
            case vrQuality:
                // The server's limit bounds the wish: asked for 8 with a limit of 6, CapQuality
                // gets 6.
                d->PeerWantQuality = CapQuality(std::min(b.Quality, Config.ServerVoiceQuality));
                break;
            case vrVoice:
                // Over a relay, voice counts as a sign of life just as a keep-alive does.
                d->Path->OnKeepAlive(d->PeerWantQuality);
                if (!b.Speex.empty())
                    WriteAudio(*d, b.Speex.data(), int(b.Speex.size()));
                break;
            default:
                break;
        }
    }
    Notify();
}

// ---- slot 0 ----

void TVoipMix::Deliver(const int16_t* samples, int count) {
    std::lock_guard g(Lock);
    // A negative count becomes 0 and a long frame is cut to MixSamples.
    const size_t n = std::min(size_t(count > 0 ? count : 0), MixSamples);
    std::copy_n(samples, n, OwnFrame.begin());
    OwnCount = n;
    // Set for an empty frame as well, so a silent microphone still makes MixStep pass the others'
    // voices on.
    OwnFresh = true;
}

// Ticks that come before the bridge thread wakes melt into one, so Deliver must come first for the
// pass to find its frame.
void TVoipMix::Tick() {
    {
        std::lock_guard g(TickLock);
        TickPending = true;
    }
    TickSignal.notify_one();
}

// ---- the bridge thread ----

bool TVoipMix::Begin() {
    PlayerOpen = Player.Open(VoiceWaveFormat);
    if (!PlayerOpen)
        return false;
    return true;
}

bool TVoipMix::RecordFlagFor(const TDiscuss& d) const {
    // Our own recording is announced to everybody. When only bob records, eve gets true and bob
    // gets false.
    if (RecordingOn)
        return true;
    // Another participant that records: everybody else learns it, not the one recording.
    for (size_t i = 1; i < Participants.size(); ++i) {
        const TDiscuss& o = *Participants[i];
        if (&o != &d && o.Used && o.State() == slActive && o.PeerRecording)
            return true;
    }
    return false;
}

// Called from the path search with Lock held. A relay that no longer takes writes ends the
// participant here; the datagram path has no such sign and relies on the path search noticing
// silence.
void TVoipMix::KeepAlive(TDiscuss& d) {
    const bool recording = RecordFlagFor(d);
    if (d.OverRelay()) {
        uint8_t random5[5];
        RandomBytes(random5, sizeof random5);
        if (!Net.WriteRelay(d.Index, d.RelayWrap(BuildRelayKeepAlive(d.Ids, false, random5, recording))))
            DropLocked(d, true);
        return;
    }
    const int loss = d.Seq.TakeLossPercent();
    // A negative value means there is nothing new to judge, so the last loss and quality stand.
    if (loss >= 0) {
        d.LossPercent = uint8_t(loss);
        d.Quality.Step(loss);
    }
    const TBytes ka = d.Seal(BuildKeepAlive(uint8_t(Random(256)), d.Quality.Quality(), d.Ids, recording));
    // Sealed once and sent repeatedly, the more so the higher the loss.
    for (int k = KeepAliveSendCount(d.LossPercent); k > 0; --k)
        Net.SendTo(d.Index, d.Path->PeerHost(), d.Path->PeerPort(), ka);
}

void TVoipMix::DropLocked(TDiscuss& d, bool lost) {
    // The hang-up and the name for the view are taken before FreeSlot clears the peer id and the
    // names.
    Net.SendSessionFrame(BuildCallHangup(Config.OwnSessionId, d.PeerId, d.Ids));
    ++Pending.HangupSounds;
    if (lost)
        Pending.Lost.push_back(d.DisplayName);
    FreeSlot(d);
    SendMembersLocked();
}

// The work of one microphone tick: path timers first, then what they left for Notify, then the
// mix, then the slower housekeeping.
void TVoipMix::Pass() {
    Player.Pump();
    EarStep();
    {
        std::lock_guard g(Lock);
        for (size_t i = 1; i < Participants.size(); ++i) {
            TDiscuss& d = *Participants[i];
            if (!d.Used)
                continue;
            // May change the state or close the socket through TSlotIo, so both are looked at only
            // afterwards.
            d.Path->Tick(TickCount);
            // A participant whose socket never bound cannot be invited.
            if (d.State() == slWaiting && d.SocketPort == 0 && !d.OverRelay())
                FreeSlot(d);
            if (d.State() == slFree)
                FreeSlot(d);
        }
    }
    Notify();
    bool fresh;
    {
        std::lock_guard g(Lock);
        // A tick without a new microphone frame does no mixing; otherwise the same frame would go
        // out twice.
        fresh = OwnFresh && !Participants.empty();
    }
    if (fresh)
        MixStep();
    // TickCount runs from 1 to 17 and starts again, so the flag is refreshed at 4, 8, 12, 16 and
    // 17.
    if (TickCount % 4 == 0 || TickCount > 16) {
        std::lock_guard g(Lock);
        bool any = false;
        for (size_t i = 1; i < Participants.size(); ++i)
            any = any || (Participants[i]->Used && Participants[i]->State() == slActive &&
                          Participants[i]->PeerRecording);
        PeerRecordingSeen = any;
    }
    if (TickCount > 16) {
        std::lock_guard g(Lock);
        // Taken from the clock and not from counted ticks, so late or merged ticks do not make the
        // shown time drift.
        if (CallStarted)
            Seconds = (Clock.Now() - StartTick) / 1000;
        TickCount = 0;
    }
    ++TickCount;
    Notify();
}

// Mixes under Lock and the part locks of all active slots, then lets go of them before encoding
// and sending. Only the bridge thread holds more than one part lock, and it takes them in slot
// order.
void TVoipMix::MixStep() {
    std::vector<TDiscuss*> active;
    {
        std::unique_lock g(Lock);
        OwnMixCount = 0;
        for (size_t i = 1; i < Participants.size(); ++i) {
            TDiscuss& d = *Participants[i];
            d.MixOutCount = 0;
            if (d.Used && d.State() == slActive)
                active.push_back(&d);
        }
        for (TDiscuss* d : active) {
            d->PartLock.lock();
            // The local user's ear conceals on its own; here only what another party hears.
            if (active.size() > 1 && d->SpurtPackets > 5 && d->Input.Read().empty()) {
                // A packet is missing inside a talk spurt: half of 60 ms of concealment.
                const int bytes = d->Decoder.Conceal(3) & ~1;
                const size_t samples = std::min(size_t(bytes / 2), MixSamples);
                std::memcpy(d->Input.ReadSlotForFill().data(), d->Decoder.OutBuf(), samples * 2);
                // Three concealed frames of 320 samples are 960; counting only the first 480 makes
                // the half frame.
                d->Input.SetReadCount(samples / 2);
                // Back at the threshold, so the next gap is concealed only after another packet
                // has arrived, and a lost talker does not drone on.
                d->SpurtPackets = 5;
            }
        }
        // Each active party hears every other one; the local user is party 0.
        const std::span<const int16_t> own{OwnFrame.data(), OwnCount};
        // With A, B and C active, A gets the microphone, B and C. Leaving out its own voice spares
        // it an echo.
        for (TDiscuss* i : active) {
            if (!own.empty())
                i->MixOutCount = MixLonger(i->MixOut.data(), i->MixOutCount, own.data(), own.size());
            for (TDiscuss* j : active) {
                const auto in = j->Input.Read();
                if (j != i && !in.empty())
                    i->MixOutCount = MixLonger(i->MixOut.data(), i->MixOutCount, in.data(), in.size());
            }
        }
        // This mix feeds the recording; what the local user hears is made separately in EarStep.
        for (TDiscuss* j : active) {
            const auto in = j->Input.Read();
            if (!in.empty())
                OwnMixCount = MixLonger(OwnMix.data(), OwnMixCount, in.data(), in.size());
        }
        RecordStep(own);
        for (size_t i = 1; i < Participants.size(); ++i) {
            TDiscuss& d = *Participants[i];
            // Inactive slots move on as well, so old audio does not wait there. Their part locks
            // are not held yet, whereas locking an active one again would hang this thread.
            if (std::find(active.begin(), active.end(), &d) != active.end()) {
                d.Input.EndMix();
            } else {
                std::lock_guard p(d.PartLock);
                d.Input.EndMix();
            }
        }
        // The microphone frame is used up; the next mix waits for Deliver.
        OwnCount = 0;
        OwnFresh = false;
        for (TDiscuss* d : active)
            d->PartLock.unlock();
    }
    // The state is read anew because a slot may have changed while Lock was free. MixOutCount was
    // zeroed for each slot, so one that just became active has nothing to send yet.
    std::lock_guard g(Lock);
    for (size_t i = 1; i < Participants.size(); ++i) {
        TDiscuss& d = *Participants[i];
        if (d.Used && d.State() == slActive)
            SendVoice(d);
    }
}

void TVoipMix::RecordStep(std::span<const int16_t> own) {
    std::lock_guard r(RecordLock);
    if (RecordingOn && Record) {
        // One frame per step, whatever the participants' packets held.
        RecordPace.Heard(OwnMix.data(), OwnMixCount);
        const std::span<const int16_t> frame = RecordPace.Step(own.data(), own.size());
        // A failed write ends the recording and, through RecordingOn, what the participants are
        // told about it.
        if (!Record->WriteAudio(frame.data(), int(frame.size())))
            RecordingOn = false;
    } else if (StopRecordRequested) {
        // The writer is closed here, on the thread that writes to it, and so between two frames.
        Record.reset();
        StopRecordRequested = false;
        RecordingOn = false;
    }
}

void TVoipMix::EarStep() {
    std::array<int16_t, MixSamples> mix{};
    size_t count = 0;
    {
        // Mixes for the local ear without waiting for the microphone's tick. Say A and B were both
        // heard last time: when A's packet is in, B's is waited for until the time limit; then A
        // plays alone, and later mixes no longer wait for B.
        std::lock_guard g(Lock);
        std::vector<TDiscuss*> active;
        for (size_t i = 1; i < Participants.size(); ++i) {
            TDiscuss& d = *Participants[i];
            if (d.Used && d.State() == slActive)
                active.push_back(&d);
        }
        for (TDiscuss* d : active)
            d->PartLock.lock();
        // Mixed once every party heard in the last ear mix has its next packet, or when one
        // of them is later than a frame and a little.
        bool any = false, all = true;
        for (TDiscuss* d : active) {
            const bool has = !d->Ear.Read().empty();
            any = any || has;
            all = all && (has || !d->EarExpected);
        }
        const uint32_t now = Clock.Now();
        if (any && (all || now - LastEar >= 60 + EarWaitMs)) {
            LastEar = now;
            for (TDiscuss* d : active) {
                const auto in = d->Ear.Read();
                d->EarExpected = !in.empty();
                if (!in.empty())
                    count = MixLonger(mix.data(), count, in.data(), in.size());
                // Each active party moves on, also one that had nothing, so the buffers stay in
                // step.
                d->Ear.EndMix();
            }
        }
        for (TDiscuss* d : active)
            d->PartLock.unlock();
    }
    // Played after the locks are released, so the sound device cannot hold up incoming packets.
    if (count > 1)
        Play(mix.data(), int(count));
    EarConceal();
}

// Fills a short gap in the loudspeaker's queue with 20 ms made up by the decoders of those who are
// in the middle of talking.
void TVoipMix::EarConceal() {
    if (!PlayerOpen)
        return;
    const uint32_t now = Clock.Now();
    std::array<int16_t, 320> block{};
    size_t count = 0;
    {
        std::lock_guard g(Lock);
        bool spurt = false;
        for (size_t i = 1; i < Participants.size(); ++i) {
            const TDiscuss& d = *Participants[i];
            spurt = spurt || (d.Used && d.State() == slActive && d.EarExpected && d.SpurtPackets > 5);
        }
        if (!Playout.Dry(now, spurt))
            return;
        // The player ran dry inside a talk spurt: 20 ms of every talking party concealed.
        for (size_t i = 1; i < Participants.size(); ++i) {
            TDiscuss& d = *Participants[i];
            if (!(d.Used && d.State() == slActive && d.EarExpected && d.SpurtPackets > 5))
                continue;
            std::lock_guard p(d.PartLock);
            // Limited to the block's 640 bytes, 320 samples, and to whole samples.
            const int bytes = std::min(d.Decoder.Conceal(1) & ~1, int(sizeof block));
            if (bytes > 0)
                count = MixLonger(block.data(), count, reinterpret_cast<const int16_t*>(d.Decoder.OutBuf()),
                                  size_t(bytes / 2));
        }
    }
    // Either nobody is inside a spurt or no decoder produced anything; Playout is told, so the
    // silence is not taken for a gap.
    if (count == 0) {
        Playout.SpurtEnded();
        return;
    }
    if (Config.OutputGain)
        ApplyOutputGain(block.data(), int(count));
    Player.Play(block.data(), int(count * 2));
    // Tells Playout about the added bytes, so that its count agrees with what the player was
    // given.
    Playout.Concealed(int(count * 2), now);
}

// The senders denoised before encoding; a second denoiser here only held onsets back.
void TVoipMix::Play(int16_t* pcm, int samples) {
    if (!PlayerOpen)
        return;
    PlayVoiceFrame(Player, Playout, pcm, samples, Clock.Now(), Config.OutputGain, 0);
}

// Called as the player finishes a buffer. The bytes leave Playout's count, and a copy goes to Echo
// with the time at which it was heard.
void TVoipMix::OnPlayed(const uint8_t* data, int size) {
    Playout.Played(size);
    Echo.Store(data, size, Clock.Now());
}

void TVoipMix::SendVoice(TDiscuss& d) {
    // Less than two samples is silence. On the direct path the first silent frame sends one
    // end-of-spurt packet; after that nothing goes out until there is sound again.
    if (d.MixOutCount < 2) {
        if (d.Talking && !d.OverRelay()) {
            const TBytes end = d.Seal(BuildVoice(++d.SendSeq, true, d.Ids, {}));
            Net.SendTo(d.Index, d.Path->PeerHost(), d.Path->PeerPort(), end);
        }
        d.Talking = false;
        return;
    }
    d.Talking = true;
    if (d.PeerWantQuality != d.AppliedQuality) {
        d.AppliedQuality = CapQuality(d.PeerWantQuality);
        d.Encoder.SetQuality(d.AppliedQuality);
    }
    uint8_t speex[SpeexScratch];
    const int m = d.Encoder.EncodeTo(d.MixOut.data(), speex, int(d.MixOutCount * 2));
    // Returning before SendSeq is raised leaves no hole in the numbering that the peer would count
    // as loss.
    if (m <= 0)
        return;
    const std::span<const uint8_t> bytes{speex, size_t(m)};
    if (d.OverRelay()) {
        // A relay that fails here frees the slot at once; Notify then stops the relay and shows
        // the new list.
        if (!Net.WriteRelay(d.Index, d.RelayWrap(BuildRelayVoice(d.Ids, bytes))))
            FreeSlot(d);
        return;
    }
    // The copies sent below share one number, so the receiver can drop the repeats.
    const TBytes v = d.Seal(BuildVoice(++d.SendSeq, false, d.Ids, bytes));
    for (int k = VoiceSendCount(TVoiceSide::Bridge, d.PeerWantQuality, d.SendSeq); k > 0; --k)
        Net.SendTo(d.Index, d.Path->PeerHost(), d.Path->PeerPort(), v);
}

void TVoipMix::Run(const std::atomic<bool>& stop, const std::function<void()>& between) {
    if (!Begin())
        return;
    while (!stop) {
        bool tick = false;
        {
            std::unique_lock g(TickLock);
            // The flags are changed under TickLock, so a signal given before the wait is not lost.
            // The 2 ms limit keeps the player pumped without ticks and lets a stop be seen soon.
            TickSignal.wait_for(g, std::chrono::milliseconds(2), [&] { return TickPending || EarPending || stop; });
            tick = TickPending;
            TickPending = false;
            EarPending = false;
        }
        // Pass already includes the pump and the ear step, so without a tick only those two are
        // done.
        if (tick && !stop) {
            Pass();
        } else {
            Player.Pump();
            EarStep();
        }
        if (between)
            between();
    }
    End();
}

// Called by Run after its loop, on the same thread. Says goodbye to everybody, closes the record
// and lets the queued sound play out before the player is closed.
void TVoipMix::End() {
    {
        std::lock_guard g(Lock);
        for (size_t i = 1; i < Participants.size(); ++i) {
            TDiscuss& d = *Participants[i];
            if (d.Used) {
                // Sent before FreeSlot, which clears the peer id that the hang-up names.
                Net.SendSessionFrame(BuildCallHangup(Config.OwnSessionId, d.PeerId, d.Ids));
                FreeSlot(d);
            }
        }
        // Notify still closes sockets and stops relays, but the view gets no last member list.
        Pending.Members = false;
    }
    Notify();
    {
        std::lock_guard r(RecordLock);
        Record.reset();
        RecordingOn = false;
    }
    if (PlayerOpen) {
        if (Playout.QueuedBytes() > 0)
            Clock.Sleep(Playout.QueuedBytes() * 61 / 1920);
        Player.Reset();
        Player.Pump();
        Player.Close();
        PlayerOpen = false;
    }
    // Said outright, because Notify changes the ringback only together with a member list, which
    // was held back above.
    View.Ringback(false);
}

bool TVoipMix::StartRecording(const QString& fileName, const QByteArray& password) {
    std::lock_guard r(RecordLock);
    // Refused as well while the bridge thread has yet to close the last writer.
    if (RecordingOn || Record)
        return false;
    auto w = std::make_unique<TCallRecordWriter>();
    if (!w->Start(fileName, password))
        return false;
    Record = std::move(w);
    RecordPace.Clear();
    StopRecordRequested = false;
    // Set only once the writer has started, so RecordStep does not meet a recording without a
    // file.
    RecordingOn = true;
    return true;
}

void TVoipMix::StopRecording() {
    std::lock_guard r(RecordLock);
    if (RecordingOn && Record) {
        // Only a request: RecordStep closes the writer at the next mix, or End does if no mix
        // follows. RecordingOn falls at once, so the following keep-alives no longer announce a
        // recording.
        StopRecordRequested = true;
        RecordingOn = false;
    }
}

// ---- view calls, made with no lock held ----

void TVoipMix::Notify() {
    // Takes over all that is pending under Lock, then calls the network and the view without it,
    // so a view may call back into this object. Methods that change slots call it after letting go
    // of Lock.
    TPending p;
    std::vector<int> closes, stops, relays;
    std::vector<TMemberLine> members;
    bool ringback = false;
    {
        std::lock_guard g(Lock);
        p = std::move(Pending);
        // A move leaves the plain counters and flags as they were; without this the same sounds
        // and updates would be repeated next time.
        Pending = {};
        closes.swap(PendingCloses);
        stops.swap(PendingStops);
        relays.swap(PendingRelays);
        if (p.Members) {
            members = MembersLocked();
            bool ringing = false, active = false;
            for (const TMemberLine& m : members) {
                ringing = ringing || m.State == slRinging;
                active = active || m.State == slActive;
            }
            // The ringing tone stops as soon as one participant is active, even if others still
            // ring.
            ringback = ringing && !active;
        }
    }
    // Closing and stopping come before starting, so a slot that changes over to a relay is rid of
    // its socket first.
    for (int i : closes)
        Net.CloseSocket(i);
    for (int i : stops)
        Net.StopRelay(i);
    for (int i : relays)
        Net.StartRelay(i);
    for (int k = 0; k < p.HangupSounds; ++k)
        View.PlayHangupSound();
    for (const std::string& name : p.Lost)
        View.ParticipantLost(name);
    if (p.Members) {
        View.MembersChanged(members);
        // The view hears of the tone only when it changes, however often the member list does.
        if (ringback != RingbackOn) {
            RingbackOn = ringback;
            View.Ringback(ringback);
        }
    }
}
