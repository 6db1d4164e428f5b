/*
 * Turns microphone buffers into voice frames, and keeps a ring of played samples so that their
 * echo can be taken out. Service pumps the wave input, whose event runs BufferFull; that cuts the
 * data into blocks, Block cleans them and fills Frame, and FrameComplete decides on speech and
 * passes the frame to the bridge or to EncodeAndSend. Service does nothing until Begin has
 * succeeded, and End takes down what Begin built. The record is shared under RecordLock, while the
 * codec objects have no lock and are used from the thread that runs Service.
 */
#include "media/mic_capture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/utils/gain_tables.h"

namespace {

constexpr int MaxRecordBytes = 16376;

// Drops the fraction toward zero (-1.7 becomes -1) and clamps before the cast, because converting
// a double outside the range of int16_t is undefined.
int16_t Clamp16(double v) {
    v = std::trunc(v);
    return int16_t(std::clamp(v, -32768.0, 32767.0));
}

}  // namespace

// An odd last byte is ignored and a negative size counts as nothing. The tick is still renewed in
// both cases.
void TEchoReference::Store(const void* data, int bytes, uint32_t now) {
    const int16_t* in = static_cast<const int16_t*>(data);
    int n = std::max(bytes / 2, 0);
    {
        std::lock_guard g(Lock);
        if (n > MaxSamples) {  // only the newest fit
            in += n - MaxSamples;
            n = MaxSamples;
        }
        // Makes room by moving Head past the oldest samples. With 3,000 held and 320 coming in,
        // 120 are dropped, 2,880 stay and the ring ends exactly full; a block of 3,200 replaces
        // all that was held.
        const int drop = std::max(Count + n - MaxSamples, 0);
        Head = (Head + drop) % MaxSamples;
        Count -= drop;
        int at = (Head + Count) % MaxSamples;
        for (int i = 0; i < n; ++i) {
            Ring[size_t(at)] = in[i];
            at = at + 1 == MaxSamples ? 0 : at + 1;
        }
        Count += n;
    }
    LastPlayTick = now;
}

// Fills all n samples whatever the ring holds: with 100 stored and 320 asked for, the last 220 are
// zeros, so the caller never sees leftovers of an earlier block.
void TEchoReference::Take(int16_t* out, int n) {
    std::lock_guard g(Lock);
    const int have = std::min(n, Count);
    for (int i = 0; i < have; ++i) {
        out[i] = Ring[size_t(Head)];
        Head = Head + 1 == MaxSamples ? 0 : Head + 1;
    }
    Count -= have;
    std::fill(out + have, out + n, int16_t(0));
}

// The gain rises by 1/(m - 1) per sample. For m = 320 it runs from 1/319 to 320/319, and as the
// last step is just above one, the result has to be clamped.
void FadeIn(int16_t* s, int m) {
    if (m < 2)
        return;
    for (int i = 0; i < m; ++i)
        s[i] = Clamp16(double(s[i]) * (i + 1) / (m - 1));
}

void FadeOut(int16_t* s, int m) {
    if (m < 2)
        return;
    for (int i = m - 1; i >= 1; --i)
        s[i] = Clamp16(double(s[i]) * (m - i + 1) / (m - 1));
}

// The sum is formed in int, so 30000 + 10000 gives 40000 and is then held at 32767 instead of
// wrapping to a negative sample.
void MixSaturating(int16_t* a, const int16_t* b, int n) {
    for (int i = 0; i < n; ++i)
        a[i] = int16_t(std::clamp(int(a[i]) + int(b[i]), -32768, 32767));
}

TMicCap::TMicCap(TMode mode, IWaveIn& waveIn, IMediaClock& clock, TMicCapOptions options,
                 IBridgeInput* bridge, TLeafPath leaf)
    : Mode(mode), WaveIn(waveIn), Clock(clock), Options(options), Bridge(bridge), Leaf(std::move(leaf)) {}

// Harmless after Execute has already run End: Opened is false by then and the objects are gone, so
// the second pass finds nothing to release.
TMicCap::~TMicCap() {
    End();
}

bool TMicCap::Begin() {
    FrameFill = 0;
    SendSeq = 0;
    // Overwrites a quality asked for earlier, so SetWantQuality counts only once Begin has run.
    WantQuality = 5;
    AppliedQuality = 5;
    ZeroFrame.fill(0);
    WaveIn.SetBufferSize(MicBlockBytes);
    WaveIn.SetNumBuffers(MicBuffers);
    WaveIn.OnBufferFull = [this](const uint8_t* d, int n) { BufferFull(d, n); };
    if (Mode == TMode::Leaf) {
        Encoder = std::make_unique<TWav2Speex>();
        Encoder->Init(SpeexWideBand, 5, MicFrameBytes);
    }
    Failed = false;
    Denoiser = std::make_unique<TDeNoise>();
    Denoiser->Init(320, 16000, 9);
    EchoCanceller = std::make_unique<TEchoCanceller>();
    EchoCanceller->Init(MicBlockBytes, 3840, 16000, 60);
    if (Mode == TMode::Leaf)
        SendCipher = std::make_unique<TVoiceCipher>(Leaf.Key.data(), Leaf.IV.data());
    // Everything BufferFull needs exists before the device opens. Blocks arriving during Open are
    // still dropped, because Opened is set only after it succeeds.
    if (!WaveIn.Open(VoiceWaveFormat)) {
        Failed = true;
        Encoder.reset();
        Denoiser.reset();
        EchoCanceller.reset();
        SendCipher.reset();
        if (OnCaptureFailed)
            OnCaptureFailed();
        return false;
    }
    Opened = true;
    if (Mode == TMode::Leaf && Leaf.OverRelay) {
        WantQuality = Leaf.ServerVoiceQuality;
        AppliedQuality = CapQuality(Leaf.ServerVoiceQuality);
        Encoder->SetQuality(AppliedQuality);
    }
    return true;
}

void TMicCap::Service() {
    if (!Opened)
        return;
    WaveIn.Pump();
    // The writer is destroyed here rather than in StopRecording, so closing the record happens on
    // the capture thread, between frames.
    if (StopRecordRequested && !RecordingOn) {
        std::lock_guard<std::mutex> g(RecordLock);
        Record.reset();
        StopRecordRequested = false;
    }
}

void TMicCap::End() {
    if (Opened) {
        // Cleared before the pumps below, so that BufferFull ignores whatever buffers they still
        // deliver while the input shuts down.
        Opened = false;
        WaveIn.Reset();
        WaveIn.Pump();
        Clock.Sleep(61);
        WaveIn.Pump();
        WaveIn.Close();
        WaveIn.OnBufferFull = nullptr;
    }
    {
        std::lock_guard<std::mutex> g(RecordLock);
        Record.reset();
        RecordingOn = false;
    }
    // The key material is burnt while the cipher object still exists; after the reset there would
    // be nothing left to call.
    if (SendCipher)
        SendCipher->Burn();
    SendCipher.reset();
    Encoder.reset();
    Denoiser.reset();
    EchoCanceller.reset();
}

void TMicCap::Execute(const std::atomic<bool>& stop) {
    if (!Begin())
        return;
    while (!stop && !Terminated) {
        Service();
        Clock.Sleep(1);
    }
    End();
}

void TMicCap::BufferFull(const uint8_t* data, int size) {
    if (Terminated || !data || size < MicBlockBytes || !Opened)
        return;
    // A device that hands over more than one block at once is taken block by block.
    for (int at = 0; at + MicBlockBytes <= size; at += MicBlockBytes) {
        uint8_t block[MicBlockBytes];
        std::memcpy(block, data + at, MicBlockBytes);
        Block(block);
    }
}

void TMicCap::Block(uint8_t* block) {
    // Each block takes the next 20 ms of what was played, used or not, so the reference
    // stays in step with the microphone.
    if (Options.EchoCancel && EchoRef) {
        EchoRef->Take(EchoPlay.data(), int(EchoPlay.size()));
        // The ring holds at most 200 ms, so when nothing was stored for longer than that, the
        // reference has run down to silence and cancelling would gain nothing.
        if (Clock.Now() - EchoRef->LastPlayTick.load() <= 200)
            EchoCanceller->Cancel(EchoPlay.data(), block, MicBlockBytes);
    }
    Denoiser->Process(block, MicBlockBytes);
    std::memcpy(Frame.data() + FrameFill, block, MicBlockBytes);
    FrameFill += MicBlockBytes;
    // Three blocks of 640 bytes make one frame of 1,920; the first two calls return here.
    if (FrameFill < MicFrameBytes)
        return;
    const int n = FrameFill;
    FrameFill = 0;
    FrameComplete(n);
}

void TMicCap::FrameComplete(int n) {
    int16_t samples[MicFrameBytes / 2];
    std::memcpy(samples, Frame.data(), size_t(n));
    const int m = n / 2;

    // Voice activity from the peak of every 4th sample.
    int hi = 0, lo = 0;
    // For 960 samples this looks at 0, 4 and so on up to 956, 240 in all. The extremes are kept as
    // int, so the absolute value of -32768 does not overflow.
    for (int i = 0; i < m - 2; i += 4) {
        hi = std::max(hi, int(samples[i]));
        lo = std::min(lo, int(samples[i]));
    }
    const int peak = std::max(std::abs(hi), std::abs(lo));
    Above = peak > Options.VadThreshold;
    if (Above)
        Voice = true;
    const uint32_t now = Clock.Now();
    // The hang-over counts from the first quiet frame after a loud one. With frames 60 ms apart,
    // the 21st after it is at 1,260 ms and keeps Voice on; the 22nd, at 1,320 ms, switches it off.
    // A loud frame in between restarts the count at its next fall.
    if (WasAbove && !Above)
        QuietSince = now;
    WasAbove = Above;
    if (Voice && !Above && now - QuietSince > VadHangoverMs)
        Voice = false;
    // Mute overrides the detector without waiting for the hang-over.
    Voice = Voice && !Muted;

    const bool va = Options.VoiceActivation;
    // PrevVoice counts too, because the frame just after a spurt is still sent, faded out.
    const bool sounding = Voice || PrevVoice || !va;
    if (sounding && Options.InputLevel && Options.MicLevelOn && Options.MicLevel > 0)
        ApplyInputGain(samples, m);

    // Recorded after the input gain but before the fades. A silent frame is passed with size 0
    // instead of being skipped, so the pacer still advances once per captured frame.
    if (Mode == TMode::Leaf && RecordingOn)
        RecordFrame(0, samples, sounding ? n : 0);

    if (va) {
        // A spurt opens with a short pre-roll ramp, so its first syllable is heard whole.
        if (Voice && !PrevVoice)
            FadeIn(samples, std::min(m, PreRollSamples));
        else if (!Voice && PrevVoice)
            FadeOut(samples, m);
    }
    // EncodeAndSend reads from Frame, so the gain and the fades have to be copied back.
    std::memcpy(Frame.data(), samples, size_t(n));

    if (Mode == TMode::Leaf) {
        if (va) {
            // Sent at once, with no wait at a spurt's start; the silent frame that closes it
            // goes in the next frame's place, as the bridge's does, so that the frames keep
            // their 60-ms pace.
            if (Voice || PrevVoice)
                EncodeAndSend(Frame.data(), n, false);
            else if (TwoAgoVoice)
                EncodeAndSend(ZeroFrame.data(), MicFrameBytes, true);
        } else if (!Muted) {
            EncodeAndSend(Frame.data(), n, false);
        }
        // The order matters: PrevVoice must be saved before it is overwritten. For Voice 1, 0, 0,
        // 0 the second frame goes out faded, the third is replaced by zeros with the end mark, and
        // the fourth sends nothing.
        TwoAgoVoice = PrevVoice;
        PrevVoice = Voice;
        return;
    }

    if (!Bridge)
        return;
    // Unlike the leaf, the bridge gets a Deliver and a Tick for each frame, with a count of 0 when
    // there is nothing to hear.
    if (va) {
        if (Voice || PrevVoice)
            Bridge->Deliver(samples, m);
        else if (TwoAgoVoice)
            Bridge->Deliver(reinterpret_cast<const int16_t*>(ZeroFrame.data()), MicFrameBytes / 2);
        else
            Bridge->Deliver(samples, 0);
    } else {
        Bridge->Deliver(samples, Muted ? 0 : m);
    }
    TwoAgoVoice = PrevVoice;
    PrevVoice = Voice;
    Bridge->Tick();
}

void TMicCap::EncodeAndSend(const uint8_t* pcm, int n, bool spurtEnd) {
    if (!Encoder)
        return;
    const uint8_t want = WantQuality;
    // The request arrives through an atomic and is applied here, so the encoder is touched only
    // between frames.
    if (want != AppliedQuality) {
        AppliedQuality = CapQuality(want);
        Encoder->SetQuality(AppliedQuality);
    }
    const int m = Encoder->EncodeTo(pcm, Speex.data(), std::min(n, int(Speex.size())));
    // A negative encoder result becomes an empty payload, and the packet is still built.
    const std::span<const uint8_t> bytes(Speex.data(), size_t(std::max(m, 0)));
    // The relay path uses neither SendSeq nor spurtEnd. A failed write sets Terminated, which
    // makes BufferFull drop further input and lets Execute leave its loop.
    if (Leaf.OverRelay) {
        const TBytes frame = WrapRelayFrame(*SendCipher, BuildRelayVoice(Leaf.Ids, bytes));
        if (!Leaf.WriteRelay || !Leaf.WriteRelay(frame))
            Terminated = true;
        return;
    }
    // Raised before use, so the first datagram carries 1; after 65535 it wraps to 0.
    ++SendSeq;
    TBytes d = BuildVoice(SendSeq, spurtEnd, Leaf.Ids, bytes);
    SendCipher->Encrypt(d.data(), d.size());
    if (!Leaf.SendDatagram)
        return;
    // Repeats are the same encrypted bytes with the same sequence number, not new packets.
    const int times = VoiceSendCount(TVoiceSide::Leaf, want, SendSeq);
    for (int k = 0; k < times; ++k)
        Leaf.SendDatagram(d);
}

// ---- record of a called side ----

bool TMicCap::StartRecording(const QString& path, const QByteArray& password) {
    std::lock_guard<std::mutex> g(RecordLock);
    // After StopRecording the writer lives on until Service or End releases it, and a new start is
    // refused until then.
    if (RecordingOn || Record)
        return false;
    // Started in a local first, so a failed start leaves the members as they were.
    auto w = std::make_unique<TCallRecordWriter>();
    if (!w->Start(path, password, 3840))
        return false;
    Record = std::move(w);
    RecordPace.Clear();
    StopRecordRequested = false;
    RecordingOn = true;
    return true;
}

void TMicCap::StopRecording() {
    std::lock_guard<std::mutex> g(RecordLock);
    if (RecordingOn && Record) {
        RecordingOn = false;
        StopRecordRequested = true;
    }
}

void TMicCap::RecordFrame(int kind, const void* data, int size) {
    std::lock_guard<std::mutex> g(RecordLock);
    if (!Record) {
        RecordingOn = false;
        return;
    }
    // Cleared of its lowest bit to keep whole samples: 5 bytes count as 4.
    size = std::clamp(size, 0, MaxRecordBytes) & ~1;
    const auto* s = static_cast<const int16_t*>(data);
    if (kind == 2) {
        // Played audio waits for the next captured frame: one record frame per frame.
        RecordPace.Heard(s, size_t(size / 2));
        return;
    }
    const std::span<const int16_t> frame = RecordPace.Step(s, size_t(size / 2));
    if (!Record->WriteAudio(frame.data(), int(frame.size())))
        RecordingOn = false;
}
