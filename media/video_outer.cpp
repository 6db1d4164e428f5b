/*
 * Runs a video call on three threads around the protocol object TVideoLink. Run sets up codecs,
 * link and devices, starts the two coding threads, then loops over captured sound, received sound
 * and concealment until the link ends or StopFlag is set. Each coding thread shares a TWorker with
 * its partner: Start hands over work and Done hands back the result or the free buffer, both under
 * the worker's lock. Received pictures pass through DecodeLoop into TPeerPicture; own pictures
 * pass through EncodeLoop into SendPacket.
 */
#include "media/video_outer.h"

#include "app/utils/gain_tables.h"

#include <chrono>
#include <cstring>
#include <stdexcept>

#include "media/colour_convert.h"

// ---- peer picture ----

bool TPeerPicture::Resize(int width, int height) {
    // Three bytes a pixel, all zero at first, so 320 x 240 takes 230400 bytes. A refused size
    // empties the buffer, which Ready, Write and Read take as no picture.
    std::lock_guard<std::mutex> g(Lock);
    if (width <= 0 || height <= 0 || width > TheoraMaxPictureSide || height > TheoraMaxPictureSide) {
        Bits.clear();
        W = H = 0;
        return false;
    }
    W = width;
    H = height;
    Bits.assign(size_t(W) * size_t(H) * 3, 0);
    ++Serial;
    return true;
}

bool TPeerPicture::Ready() const {
    std::lock_guard<std::mutex> g(Lock);
    return !Bits.empty();
}

// The callback runs with the lock held, so Read cannot copy a half-written picture. It must not
// call back into this object, since std::mutex does not lock twice.
bool TPeerPicture::Write(const std::function<void(uint8_t*, int, int)>& write) {
    std::lock_guard<std::mutex> g(Lock);
    if (Bits.empty())
        return false;
    write(Bits.data(), W, H);
    ++Serial;
    return true;
}

bool TPeerPicture::Read(std::vector<uint8_t>& out, int& width, int& height, uint64_t* serial) const {
    std::lock_guard<std::mutex> g(Lock);
    if (Bits.empty())
        return false;
    out = Bits;
    width = W;
    height = H;
    if (serial)
        *serial = Serial;
    return true;
}

// ---- engine ----

TVideoOuter::TVideoOuter(const TVideoOuterConfig& config, TVideoOuterDeps deps)
    : Config(config), Deps(std::move(deps)), Kbps(config.Kbps) {
    if (!Deps.Host)
        throw std::invalid_argument("a video engine needs its host");
    TVideoLinkEvents ev;
    ev.Send = [this](const uint8_t* d, size_t n, const TPeerEndpoint& to) {
        Deps.Host->SendDatagram(to, d, n);
    };
    ev.PeerHeader = [this](int w, int h, uint8_t format, bool noVideo) {
        // The picture is sized before the decoder gets anything; a refused size leaves the
        // call with sound only.
        if (Deps.PeerPicture)
            Deps.PeerPicture->Resize(w, h);
        Deps.Host->PeerHeader(w, h, format, noVideo);
    };
    ev.Picture = [this](std::span<const uint8_t> picture) {
        ++FramesReceived;
        // DecodeLoop uses PeerPicture without a null test, so this check must come before Start is
        // set.
        if (!Deps.PeerPicture || !Deps.PeerPicture->Ready() || !Link->HaveDecoder())
            return;
        // Waits up to 40 ms for the decoder to finish the last picture, then drops this one. The
        // limit also ends the wait after RequestStop, which sets the flag but wakes nobody.
        std::unique_lock<std::mutex> g(Dec.Lock);
        if (!Dec.Cv.wait_for(g, std::chrono::milliseconds(40), [this] { return Dec.Done || StopFlag; }) ||
            StopFlag) {
            ++FramesDropped;
            return;
        }
        Dec.Buf.assign(picture.begin(), picture.end());
        Dec.Len = int(picture.size());
        Dec.Done = false;
        Dec.Start = true;
        Dec.Cv.notify_all();
    };
    ev.Sound = [this](const uint8_t* d, int n) {
        std::lock_guard<std::mutex> g(SoundLock);
        // At most 50 packets wait, 4 s at 80 ms each; further ones are dropped until the engine
        // thread empties the queue.
        if (SoundQueue.size() < 50)
            SoundQueue.emplace_back(d, d + n);
        PeerPausedFlag = false;
    };
    ev.PeerPaused = [this] {
        std::lock_guard<std::mutex> g(SoundLock);
        PausedSeen = true;
        PeerPausedFlag = true;
    };
    Link = std::make_unique<TVideoLink>(Config.Key, Config.IV, Config.Ids, std::move(ev));
    Link->Peer().Set(Config.Peer);
    Staging.reserve(VideoMaxPacket);
}

TVideoOuter::~TVideoOuter() {
    RequestStop();
    Join();
}

uint32_t TVideoOuter::Now() { return (Deps.Clock ? *Deps.Clock : SystemMediaClock()).Now(); }

void TVideoOuter::Start() {
    std::lock_guard<std::mutex> g(JoinLock);
    if (!Engine.joinable())
        Engine = std::thread([this] { Run(); });
}

void TVideoOuter::Join() {
    // Must not be reached from Host->Ended, which runs on the engine thread: a thread cannot join
    // itself.
    std::lock_guard<std::mutex> g(JoinLock);
    if (Engine.joinable())
        Engine.join();
}

TVideoLinkState TVideoOuter::LinkState() const { return Link->State(); }

TVideoCounters TVideoOuter::TakeCounters() {
    return {AudioPackets.exchange(0), FramesReceived.exchange(0), FramesNotSent.exchange(0),
            FramesDropped.exchange(0)};
}

void TVideoOuter::Received(const uint8_t* data, size_t len, const std::string& host, uint16_t port) {
    // Five bytes are the least that hold type and ids; 2048 is the size of the copy below, needed
    // because the link decrypts in place.
    if (!ReadyFlag || len < 5 || len > 2048)
        return;
    uint8_t buf[2048];
    std::memcpy(buf, data, len);
    Link->Received(buf, len, {host, port}, Now());
}

void TVideoOuter::Run() {
    const bool fast = Config.EncWidth >= 1280 || Config.EncHeight >= 720;
    // The rate is kept in kB/s and the encoder takes bits: 16 gives 128000 bit/s.
    Encoder.Init(Config.EncWidth, Config.EncHeight, Kbps * 8000, fast, false);  // may fail: sound only
    // Four bytes of the limit are left for the fields BuildVideoHeader puts before the blob.
    std::vector<uint8_t> blob(VideoMaxHeaderBlob - 4);
    int blobLen = 0;
    if (Encoder.HeaderBlob(blob.data(), int(blob.size()), blobLen) != 0)
        blobLen = 0;
    const TBytes header = BuildVideoHeader(uint8_t(Config.CaptureFormat), Config.NoOwnVideo,
                                           {blob.data(), size_t(blobLen)});
    EchoCanceller.Init(640, 6400, 16000, 60);  // 20-ms frames, 200-ms tail
    Denoiser.Init(320, 16000, 9);
    SpeexEnc.Init(SpeexWideBand, 4, 0);
    // No denoiser on the played sound: the peer denoised before encoding; a second one held
    // every onset back.
    SpeexDec.Init(SpeexWideBand, false, 2560, false, 7);

    Player = Deps.Host->MakeWaveOut();
    if (Player)
        Player->OnBufferPlayed = [this](const uint8_t* data, int size) {
            // EchoRef holds one 20-ms block of 640 bytes; other sizes are no echo reference but
            // still count as played.
            if (Config.EchoCancel && size == 640) {
                std::memcpy(EchoRef.data(), data, 640);
                LastPlayTick = Now();
                Played = true;
            }
            Playout.Played(size);
        };

    ReadyFlag = true;
    TVideoLinkEnd end = TVideoLinkEnd::Stopped;
    if (!Link->Start(header, Now()) || !Player || !Player->Open(VoiceWaveFormat)) {
        Link->Stop();
    } else {
        // Set-up phase.
        while (!StopFlag && Link->Tick(Now()) == TVideoLinkState::Setup)
            (Deps.Clock ? *Deps.Clock : SystemMediaClock()).Sleep(30);
    }
    std::unique_ptr<IWaveIn> capture;
    if (!StopFlag && Link->State() == TVideoLinkState::Running) {
        // No lock is needed yet, as the thread sharing these flags is only started below.
        Enc.Done = false;
        Enc.Start = true;  // the first picture is encoded at once
        EncThread = std::thread([this] { EncodeLoop(); });
        DecThread = std::thread([this] { DecodeLoop(); });
        capture = Deps.Host->MakeWaveIn();
        if (capture) {
            capture->SetBufferSize(640);
            capture->SetNumBuffers(64);
            capture->OnBufferFull = [this](const uint8_t* d, int n) { AudioCaptured(d, n); };
        }
        if (!capture || !capture->Open(VoiceWaveFormat)) {
            Link->Stop();
        } else {
            while (!StopFlag && Link->Tick(Now()) == TVideoLinkState::Running) {
                capture->Pump();
                std::vector<std::vector<uint8_t>> sound;
                bool paused = false;
                {
                    // Swapping keeps the lock short, so the reader thread does not wait while
                    // packets are decoded.
                    std::lock_guard<std::mutex> g(SoundLock);
                    sound.swap(SoundQueue);
                    std::swap(paused, PausedSeen);
                }
                // A pause taken in the same pass as packets is applied first, so those packets
                // count toward the new spurt.
                if (paused) {
                    // What is missing from here on is silence, not loss.
                    SpurtPackets = 0;
                    Playout.SpurtEnded();
                }
                for (const auto& s : sound)
                    PlaySound(s);
                Player->Pump();
                ConcealIfDry();
                (Deps.Clock ? *Deps.Clock : SystemMediaClock()).Sleep(1);
            }
        }
    }
    // A stop by flag can leave the link running; it is ended here so that there is a reason to
    // report.
    if (Link->State() != TVideoLinkState::Ended)
        Link->Stop();
    end = Link->Ended();
    // The coding threads watch only StopFlag, so it must be set even when the link ended by
    // itself.
    StopFlag = true;
    // End: the capture first, then the coding threads, then the player.
    if (capture)
        capture->Close();
    for (TWorker* w : {&Enc, &Dec}) {
        // The lock closes the gap between a worker's test of StopFlag and its sleep; a notify in
        // that gap would be lost and the join would hang.
        std::lock_guard<std::mutex> g(w->Lock);
        w->Cv.notify_all();
    }
    if (EncThread.joinable())
        EncThread.join();
    if (DecThread.joinable())
        DecThread.join();
    if (Player) {
        Player->Reset();
        Player->Close();
    }
    // Set before the callback, so an owner told of the end already finds Finished() true.
    FinishedFlag = true;
    Deps.Host->Ended(end);
}

void TVideoOuter::PlaySound(const std::vector<uint8_t>& speex) {
    // The mask cuts to whole 16-bit samples and keeps a negative result negative, which the test
    // below catches. The cap is Pcm's 2560 bytes, or 1280 samples.
    const int bytes = std::min(SpeexDec.DecodeFrom(speex.data(), int(speex.size())) & ~1, int(Pcm.size() * 2));
    if (bytes <= 0)
        return;
    ++AudioPackets;
    ++SpurtPackets;
    std::memcpy(Pcm.data(), SpeexDec.OutBuf(), size_t(bytes));
    PlayVoiceFrame(*Player, Playout, Pcm.data(), bytes / 2, Now(), Config.OutputGain, TVoicePlayout::FadeInSamples);
}

void TVideoOuter::ConcealIfDry() {
    int16_t block[320];
    // Concealment needs more than five packets since the last pause, so it starts with the sixth,
    // after about 480 ms of sound. The callback counts samples, the decoder bytes.
    ConcealWhenDry(*Player, Playout, Now(), SpurtPackets > 5, Config.OutputGain, block, [this](int16_t* out, int max) {
        const int bytes = std::min(SpeexDec.Conceal(1) & ~1, max * 2);
        if (bytes > 0)
            std::memcpy(out, SpeexDec.OutBuf(), size_t(bytes));
        return bytes / 2;
    });
}

void TVideoOuter::AudioCaptured(const uint8_t* data, int size) {
    // Four 640-byte blocks make a packet: AccLen goes 640, 1280, 1920, 2560 and back to 0. Gain,
    // echo and noise are handled in place on the new block only.
    const int n = std::min(size, 2560 - AccLen);
    std::memcpy(Acc.data() + AccLen, data, size_t(n));
    uint8_t* block = Acc.data() + AccLen;
    if (Config.InputGain)
        ApplyInputGain(reinterpret_cast<int16_t*>(block), n / 2);
    // Echo of what was played within the last 100 ms is taken out, then the noise.
    if (Config.EchoCancel && Played && n == 640 && Now() - LastPlayTick <= 100)
        EchoCanceller.Cancel(EchoRef.data(), block, 640);
    Denoiser.Process(block, n);
    AccLen += n;
    if (AccLen < 2560)
        return;
    AccLen = 0;
    SendPacket();
}

void TVideoOuter::SendPacket() {
    // Muted sends neither sound nor picture and takes nothing from the encoder, whose finished
    // picture waits.
    if (Muted) {
        Link->SendPaused();
        return;
    }
    const int n = SpeexEnc.EncodeTo(Acc.data(), SpeexBuf.data(), 2560);
    Staging.clear();
    if (!Config.NoOwnVideo) {
        std::unique_lock<std::mutex> g(Enc.Lock);
        // The engine thread also keeps the sound running, so it waits just 1 ms; with no picture
        // ready the packet carries sound only.
        if (Enc.Cv.wait_for(g, std::chrono::milliseconds(1), [this] { return Enc.Done; })) {
            Staging.assign(Enc.Buf.begin(), Enc.Buf.begin() + Enc.Len);
            // Buf was copied first because the encoder may overwrite it once Start is set. The
            // next picture is encoded while this one is sent.
            Enc.Done = false;
            Enc.Start = true;
            Enc.Cv.notify_all();
        } else {
            ++FramesNotSent;
        }
    }
    // The Speex length travels in one byte; a negative encoder result becomes an empty packet.
    const int speexLen = std::min(std::max(n, 0), 255);
    if (!Link->SendMedia({SpeexBuf.data(), size_t(speexLen)}, Staging))
        Link->SendMedia({SpeexBuf.data(), size_t(speexLen)}, {});
}

void TVideoOuter::EncodeLoop() {
    std::vector<uint8_t> picture;
    TCameraFormat format;
    uint64_t seen = 0;
    std::vector<uint8_t> out(VideoMaxPacket);
    for (;;) {
        {
            std::unique_lock<std::mutex> g(Enc.Lock);
            Enc.Cv.wait(g, [this] { return Enc.Start || StopFlag; });
            if (StopFlag)
                return;
            Enc.Start = false;
        }
        int len = 0;
        if (!Config.NoOwnVideo && Deps.Camera) {
            Deps.Camera->ReadIfNewer(picture, format, seen);  // copied under the slot's lock
            if (!picture.empty() && format.Width == Encoder.Width() &&
                format.Height == Encoder.Height()) {
                const int bps = Kbps * 8000;
                // EncBps starts at 0, so the first picture sets the rate too; after that only a
                // changed Kbps does.
                if (bps != EncBps) {
                    Encoder.SetBitrate(bps);
                    EncBps = bps;
                }
                if (Encoder.Encode(picture.data(), int(picture.size()), out.data(), len,
                                   format.Format, VideoEncoderPacketLimit) != 0)
                    len = 0;  // a failed picture sends nothing
            }
        }
        // Encoding ran without the lock, so SendPacket can test Done meanwhile. Done is set for an
        // empty result too, which SendPacket sends as sound only without counting a missed frame.
        std::lock_guard<std::mutex> g(Enc.Lock);
        Enc.Buf.assign(out.begin(), out.begin() + len);
        Enc.Len = len;
        Enc.Done = true;
        Enc.Cv.notify_all();
    }
}

void TVideoOuter::DecodeLoop() {
    std::vector<uint8_t> in;
    for (;;) {
        {
            std::unique_lock<std::mutex> g(Dec.Lock);
            Dec.Cv.wait(g, [this] { return Dec.Start || StopFlag; });
            if (StopFlag)
                return;
            // Done stays false until the decode is over, so the link's callback cannot hand over
            // another picture meanwhile.
            Dec.Start = false;
            in.assign(Dec.Buf.begin(), Dec.Buf.begin() + Dec.Len);
        }
        TTheoraDecoder& dec = Link->PeerDecoder();
        Deps.PeerPicture->Write([&](uint8_t* bits, int w, int h) {
            dec.Decode(in.data(), int(in.size()), bits, w, h, false);
        });
        std::lock_guard<std::mutex> g(Dec.Lock);
        Dec.Done = true;
        Dec.Cv.notify_all();
    }
}

// ---- teardown ----

namespace {
std::mutex FreerLock;
std::condition_variable FreerCv;
int FreerRunning = 0;
}  // namespace

void TVideofreer::Release(std::unique_ptr<TVideoOuter> engine, std::function<void()> done) {
    // With nothing to free, done runs at once on the caller's own thread.
    if (!engine) {
        if (done)
            done();
        return;
    }
    engine->RequestStop();
    {
        // Counted before the thread exists, so a WaitAll right after Release cannot see zero.
        std::lock_guard<std::mutex> g(FreerLock);
        ++FreerRunning;
    }
    std::thread([e = std::move(engine), done = std::move(done)]() mutable {
        e.reset();  // joins the engine, which joins its coding threads
        if (done)
            done();
        // The count drops after done, so WaitAll covers the callbacks too; a done that called
        // WaitAll would wait for itself forever.
        std::lock_guard<std::mutex> g(FreerLock);
        --FreerRunning;
        FreerCv.notify_all();
    }).detach();
}

void TVideofreer::WaitAll() {
    std::unique_lock<std::mutex> g(FreerLock);
    FreerCv.wait(g, [] { return FreerRunning == 0; });
}
