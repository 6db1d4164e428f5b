/*
 * Plays the voice of one call and keeps the call alive, over UDP or over a relay. OnDatagram and
 * RelayBody decrypt and parse what arrives and put Speex data into Pending, a mailbox for a single
 * packet. Pass() empties it, decodes, plays, fills gaps and sends a keep-alive about once a
 * second. Begin() must have opened the player first, or Pass() and OnDatagram do nothing. Separate
 * locks guard the mailbox, the ciphers, the decoder, the peer address and the remaining shared
 * state, so a listener can queue a packet while another is being decoded.
 */
#include "media/call_leaf.h"

#include "app/utils/gain_tables.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "crypto/random.h"
#include "media/call_mix.h"

namespace {

std::string Lower(std::string s) {
    for (char& c : s)
        c = char(std::tolower(uint8_t(c)));
    return s;
}

constexpr int MailWaitMs = 60;  // a listener never waits longer for the leaf

}  // namespace

std::atomic<int> DiagInBuffer{0};
// OnDatagram sets 1 for a voice packet and 0 when done with it; Queue sets 2 on entry and 3 just
// before storing.
std::atomic<int> DiagUdpThreadStep{0};
std::atomic<int> DiagDataLenPrepared{0};

TCallLeaf::TCallLeaf(TCallLeafConfig config, TCallLeafIo io, TLeafView& view, IWaveOut& player,
                     IMediaClock& clock)
    : Config(std::move(config)), Io(std::move(io)), View(view), Player(player), Clock(clock) {
    // Each direction has its own cipher object, made from the same key and IV; CipherLock covers
    // the use of both.
    RecvCipher = std::make_unique<TVoiceCipher>(Config.Key.data(), Config.IV.data());
    SendCipher = std::make_unique<TVoiceCipher>(Config.Key.data(), Config.IV.data());
    // The sender denoised before encoding; a second denoiser here would only hold every
    // onset back by about 20 ms.
    Decoder.Init(SpeexWideBand, false, 1920, false, 0);
    Player.OnBufferPlayed = [this](const uint8_t* data, int size) { OnPlayed(data, size); };
}

TCallLeaf::~TCallLeaf() {
    Stop();
    // The callback holds a pointer to this leaf, and the player is only referenced, so it may live
    // on after the leaf.
    Player.OnBufferPlayed = nullptr;
    std::lock_guard c(CipherLock);
    RecvCipher->Burn();
    SendCipher->Burn();
}

void TCallLeaf::SetPeer(const std::string& host, uint16_t port) {
    std::lock_guard g(PeerLock);
    PeerHost = host;
    PeerPort = port;
}

std::pair<std::string, uint16_t> TCallLeaf::Peer() const {
    std::lock_guard g(PeerLock);
    return {PeerHost, PeerPort};
}

// The two callbacks refer back to this leaf, so the path must not be used after the leaf is gone.
// The peer address is read anew for each datagram and so follows SetPeer; port 0 means that no
// peer is known yet, and nothing is sent.
TLeafPath TCallLeaf::CapturePath() {
    TLeafPath p;
    p.Ids = Config.Ids;
    p.Key = Config.Key;
    p.IV = Config.IV;
    p.OverRelay = Config.OverRelay;
    p.ServerVoiceQuality = Config.ServerVoiceQuality;
    p.SendDatagram = [this](const TBytes& d) {
        const auto [host, port] = Peer();
        if (Io.SendDatagram && port != 0)
            Io.SendDatagram(host, port, d);
    };
    p.WriteRelay = [this](const TBytes& f) { return Io.WriteRelay && Io.WriteRelay(f); };
    return p;
}

// KeepAlive and Record use Capture under the same lock, so after attaching null neither of them
// touches the old capture any more.
void TCallLeaf::AttachCapture(TMicCap* cap) {
    std::lock_guard g(StateLock);
    Capture = cap;
    // A quality asked for before the capture existed is kept here and handed over now.
    if (Capture)
        Capture->SetWantQuality(CaptureWant);
}

void TCallLeaf::SetCaptureQuality(uint8_t q) {
    std::lock_guard g(StateLock);
    CaptureWant = CapQuality(q);
    if (Capture)
        Capture->SetWantQuality(CaptureWant);
}

void TCallLeaf::SetMembers(std::vector<std::string> names) {
    for (std::string& n : names) {
        const std::string key = Lower(n);
        // Only the incoming name is lowered, so the logins in NameMap must be lower case to match.
        for (const auto& [login, alias] : Config.NameMap)
            if (login == key) {
                n = alias;
                break;
            }
    }
    bool shorter;
    {
        std::lock_guard g(StateLock);
        // The hang-up sound depends on the count alone: going from three names to two plays it,
        // while one leaving as another joins does not. The view is called after the lock is
        // released.
        shorter = names.size() < MemberNames.size();
        MemberNames = names;
    }
    if (shorter)
        View.PlayHangupSound();
    View.MembersChanged(names);
}

std::vector<std::string> TCallLeaf::Members() const {
    std::lock_guard g(const_cast<std::mutex&>(StateLock));
    return MemberNames;
}

void TCallLeaf::Queue(const uint8_t* speex, size_t n) {
    DiagUdpThreadStep = 2;
    std::unique_lock g(MailLock);
    // Waits for the previous packet to be taken, or for Stop(), which also ends the wait.
    if (!MailFree.wait_for(g, std::chrono::milliseconds(MailWaitMs), [&] { return Pending.empty() || Stopping; }))
        return;  // the leaf is stuck: drop rather than block the listener
    if (Stopping)
        return;
    DiagUdpThreadStep = 3;
    Pending.assign(speex, speex + n);
}

void TCallLeaf::OnDatagram(const std::string& fromHost, uint16_t fromPort, const uint8_t* data, size_t len) {
    if (len <= 4 || Config.OverRelay || !PlayerOpen)
        return;
    TBytes plain(data, data + len);
    {
        std::lock_guard c(CipherLock);
        RecvCipher->Decrypt(plain.data(), plain.size());
    }
    TVoiceDatagram v;
    if (ParseVoiceDatagram(plain, Config.Ids, v) != TDatagramError::None)
        return;
    // Only a datagram that parses with this call's ids gets this far, so others neither reset the
    // silence count nor change the peer. The peer address follows the sender, so replies go where
    // the last valid datagram came from.
    Silent = 0;
    SetPeer(fromHost, fromPort);
    switch (v.Type) {
        case vpKeepAlive:
            SetCaptureQuality(v.WantQuality);
            if (len > 5)
                PeerRecording = v.Recording;
            break;
        case vpHello:
            SetMembers(v.Names);
            break;
        case vpVoice:
        case vpSpurtEnd: {
            DiagUdpThreadStep = 1;
            bool accepted;
            {
                // KeepAlive takes the loss figure from the same Seq on the leaf's side, hence the
                // lock. A packet that Seq refuses is neither counted nor queued.
                std::lock_guard g(StateLock);
                accepted = Seq.Accept(v.Seq);
            }
            if (accepted) {
                if (v.Type == vpVoice)
                    ++SpurtPackets;
                else
                    SpurtPackets = 0;  // what is missing from here on is silence
                if (len > 7 && !v.Speex.empty())
                    Queue(v.Speex.data(), v.Speex.size());
            }
            DiagUdpThreadStep = 0;
            break;
        }
        default:
            break;
    }
}

void TCallLeaf::RelayBody(const uint8_t* body, size_t len) {
    // At least three bytes are needed, because the type and both ids are read below before the
    // parser has checked anything.
    if (len < 3 || len > RelayMaxFrame)
        return;
    TBytes plain(body, body + len);
    {
        std::lock_guard c(CipherLock);
        RecvCipher->Decrypt(plain.data(), plain.size());
    }
    // A keep-alive needs only its ids; the recording flag comes with the ninth byte.
    if (plain[0] == vrKeepAlive && plain[1] == Config.Ids.Id1 && plain[2] == Config.Ids.Id2) {
        Silent = 0;
        if (len > 8)
            PeerRecording = plain[8] == 1;
        return;
    }
    TRelayBody b;
    if (ParseRelayBody(plain, Config.Ids, b) != TRelayError::None)
        return;
    switch (b.Type) {
        case vrKeepAlive:
            Silent = 0;
            if (len > 8)
                PeerRecording = b.Recording;
            break;
        case vrMembers:
            SetMembers(b.Names);
            break;
        case vrQuality:
            // The peer may ask for less than the server's voice quality but not for more: a
            // request of 8 with a server limit of 5 gives 5.
            SetCaptureQuality(std::min(b.Quality, Config.ServerVoiceQuality));
            break;
        case vrVoice:
            Silent = 0;
            if (!b.Speex.empty())
                Queue(b.Speex.data(), b.Speex.size());
            break;
        default:
            break;
    }
}

bool TCallLeaf::Begin() {
    PlayerOpen = Player.Open(VoiceWaveFormat);
    if (!PlayerOpen) {
        HangUp();
        return false;
    }
    // Over a relay the quality stays at the server's value; KeepAlive adjusts Want from the
    // measured loss only on a direct path.
    if (Config.OverRelay)
        Want = Config.ServerVoiceQuality;
    Quality.Restart();
    StartTick = LastKeepAlive = Clock.Now();
    return true;
}

void TCallLeaf::HangUp() {
    if (Io.SendSessionFrame)
        Io.SendSessionFrame(BuildCallHangup(Config.OwnSessionId, Config.PeerId, Config.Ids));
}

void TCallLeaf::Pass() {
    if (!PlayerOpen || PeerSilent)
        return;
    Player.Pump();
    // The mailbox comes before concealment, so a packet that has just arrived is played rather
    // than replaced by a made-up block.
    DrainMailbox();
    ConcealIfDry();
    const uint32_t now = Clock.Now();
    Seconds = (now - StartTick) / 1000;
    // Unsigned subtraction keeps the interval right when the clock wraps: from 0xFFFFFF00 to 500
    // it gives 756.
    if (now - LastKeepAlive > 1000) {
        LastKeepAlive = now;
        KeepAlive();
    }
    // KeepAlive adds one to Silent each time, so the call ends after 21 keep-alives without a sign
    // of the peer. KeepAlive may have set PeerSilent itself just now; the second test avoids a
    // second hang-up.
    if (Silent > 20 && !PeerSilent) {
        PeerSilent = true;
        HangUp();
        View.PeerLost();
    }
}

void TCallLeaf::DrainMailbox() {
    TBytes payload;
    {
        std::lock_guard g(MailLock);
        // The swap empties the slot in one step, so the listener can store the next packet while
        // this one is decoded without the lock.
        payload.swap(Pending);
    }
    DiagDataLenPrepared = int(payload.size());
    if (!payload.empty()) {
        MailFree.notify_one();
        std::array<int16_t, 1920> pcm;
        int bytes;
        {
            // Decoding and concealment share the decoder's output buffer, so the samples are
            // copied out before the lock is released.
            std::lock_guard g(LeafLock);
            bytes = Decoder.DecodeFrom(payload.data(), int(payload.size())) & ~1;
            bytes = std::min(bytes, int(sizeof pcm));
            std::memcpy(pcm.data(), Decoder.OutBuf(), size_t(bytes));
        }
        if (bytes > 0)
            PlayFrame(pcm.data(), bytes);
        DiagDataLenPrepared = 0;
    }
}

void TCallLeaf::KeepAlive() {
    bool rec;
    {
        std::lock_guard g(StateLock);
        rec = Capture && Capture->Recording();
    }
    if (Config.OverRelay) {
        // Counted before sending, and reset by the peer's keep-alive or voice frames in RelayBody.
        ++Silent;
        uint8_t random5[5];
        RandomBytes(random5, sizeof random5);
        TBytes frame;
        {
            std::lock_guard c(CipherLock);
            frame = WrapRelayFrame(*SendCipher, BuildRelayKeepAlive(Config.Ids, true, random5, rec));
        }
        if (!Io.WriteRelay || !Io.WriteRelay(frame)) {
            PeerSilent = true;  // the relay is gone: the call is over
            HangUp();
            View.PeerLost();
        }
        return;
    }
    int loss;
    {
        std::lock_guard g(StateLock);
        loss = Seq.TakeLossPercent();
    }
    // A negative value means there is no new measurement, so the previous Loss and Want stay in
    // force.
    if (loss >= 0) {
        Loss = loss;
        Want = Quality.Step(loss);
    }
    TBytes ka = BuildKeepAlive(uint8_t(Random(256)), Want, Config.Ids, rec);
    {
        std::lock_guard c(CipherLock);
        SendCipher->Encrypt(ka.data(), ka.size());
    }
    const auto [host, port] = Peer();
    // The number of copies depends on the loss, and all copies carry the same encrypted bytes.
    if (Io.SendDatagram && port != 0)
        for (int k = KeepAliveSendCount(Loss); k > 0; --k)
            Io.SendDatagram(host, port, ka);
    ++Silent;
}

void TCallLeaf::PlayFrame(int16_t* pcm, int n) {
    if (!PlayerOpen || n <= 0)
        return;
    n &= ~1;
    const TVoicePlayout::TArrival a = PlayVoiceFrame(Player, Playout, pcm, n / 2, Clock.Now(), Config.OutputGain,
                                                       TVoicePlayout::FadeInSamples);
    DiagInBuffer = Playout.QueuedBytes();
    // The recording gets the number of samples that PlayVoiceFrame reports, which need not be the
    // n / 2 passed in. Samples have two bytes each.
    Record(pcm, a.Samples * 2);
}

void TCallLeaf::Record(const int16_t* pcm, int bytes) {
    std::lock_guard g(StateLock);
    if (Capture && Capture->Recording())
        Capture->RecordFrame(2, pcm, bytes);
}

void TCallLeaf::ConcealIfDry() {
    if (!PlayerOpen)
        return;
    std::array<int16_t, 320> block;
    // Concealment is allowed from the sixth packet of a spurt; a spurt's end sets the count to 0,
    // so the silence after it is not filled. The callback gets its limit in samples and the
    // decoder counts bytes: 320 samples are 640 bytes.
    const int n = ConcealWhenDry(Player, Playout, Clock.Now(), SpurtPackets > 5, Config.OutputGain, block.data(),
                                 [this](int16_t* out, int max) {
                                     std::lock_guard g(LeafLock);
                                     const int bytes = std::min(Decoder.Conceal(1) & ~1, max * 2);
                                     if (bytes > 0)
                                         std::memcpy(out, Decoder.OutBuf(), size_t(bytes));
                                     return bytes / 2;
                                 });
    DiagInBuffer = Playout.QueuedBytes();
    if (n > 0)
        Record(block.data(), n * 2);
}

void TCallLeaf::OnPlayed(const uint8_t* data, int size) {
    // End() sets Ended before it resets the player, so buffers handed back during the reset do not
    // count as played.
    if (Ended)
        return;
    Playout.Played(size);
    DiagInBuffer = Playout.QueuedBytes();
    Echo.Store(data, size, Clock.Now());
}

void TCallLeaf::Stop() {
    {
        std::lock_guard g(MailLock);
        // Set under MailLock, so a listener cannot check the flag, miss the change and then sleep
        // through the notification.
        Stopping = true;
    }
    MailFree.notify_all();
}

void TCallLeaf::End() {
    Stop();
    // PlayerOpen is cleared last, so a second End() leaves the player alone.
    if (PlayerOpen) {
        Ended = true;
        Player.Reset();
        Player.Pump();
        Player.Close();
        PlayerOpen = false;
    }
}

// Runs connect, hello, the caller's member list and the wait for acceptance in that order,
// blocking the calling thread. It returns true only after the accepting voice frame has been
// written. On failure the link is shut down, and a hang-up is sent unless stop was set.
bool TCallLeaf::OpenRelay(TRelayLink& link, const TRelayTarget& target, const std::vector<uint8_t>& keySeed,
                          const std::function<bool()>& accepted, const std::atomic<bool>& stop,
                          int firstFrameReads) {
    auto fail = [&] {
        link.Shutdown();
        if (!stop)
            HangUp();
        return false;
    };
    if (!link.Connect(target, &stop))
        return fail();
    const bool prefix = target.TunnelPrefix || !target.ProxyHost.empty();
    if (!link.Hello(prefix, Config.OwnSessionId, Config.PeerId, Config.Ids, keySeed, 10000))
        return fail();
    // The caller's first frame: its member list.
    TBytes body;
    bool got = false;
    // Each timeout uses up one read of a second, so firstFrameReads is the longest wait in
    // seconds.
    for (int n = 0; n < firstFrameReads && !stop && !got; ++n) {
        const TIoResult r = link.ReadFrame(body, 1000);
        if (r == TIoResult::Ok)
            got = true;
        else if (r != TIoResult::Timeout)
            return fail();
    }
    if (!got)
        return fail();
    // The check works on a decrypted copy, because RelayBody below expects the frame still
    // encrypted and decrypts it itself.
    TBytes plain = body;
    {
        std::lock_guard c(CipherLock);
        RecvCipher->Decrypt(plain.data(), plain.size());
    }
    if (plain.size() < 3 || plain[0] != vrMembers || plain[1] != Config.Ids.Id1 || plain[2] != Config.Ids.Id2)
        return fail();
    RelayBody(body.data(), body.size());
    while (!stop) {
        if (accepted && accepted()) {
            TBytes frame;
            {
                std::lock_guard c(CipherLock);
                // A voice frame without Speex data tells the caller that the call was accepted.
                frame = WrapRelayFrame(*SendCipher, BuildRelayVoice(Config.Ids, {}));
            }
            if (!link.Write(frame))
                return fail();
            Want = Config.ServerVoiceQuality;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Reached only through stop, so no hang-up is sent from here.
    link.Shutdown();
    return false;
}

// Returns false once the link has failed or closed; a timeout still counts as alive. RelayBody may
// call Queue on this same thread, which with a full mailbox would wait 60 ms for itself and then
// drop the packet.
bool TCallLeaf::ReadRelay(TRelayLink& link) {
    DrainMailbox();  // this thread fills the mailbox next: it must be empty
    TBytes body;
    const TIoResult r = link.ReadFrame(body, 2);
    if (r == TIoResult::Ok)
        RelayBody(body.data(), body.size());
    return r == TIoResult::Ok || r == TIoResult::Timeout;
}
