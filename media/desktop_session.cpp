/*
 * Carries one shared desktop between two peers, from opening a direct path to the end of the
 * stream. Start builds the protocol object for the role and a thread that opens the path, runs the
 * header phase and then loops in short passes until stopped or the peer falls silent. Datagrams
 * arrive through Receive on the socket's thread, which sorts them between the path opener and the
 * protocol object; outgoing media goes through SendPlain. The threads meet at SendLock, which
 * guards the send cipher and the peer's endpoint, and at the atomic MediaReady, which holds media
 * back until the role can take it.
 */
#include "media/desktop_session.h"

#include <sys/socket.h>

#include <algorithm>

#include "crypto/random.h"
#include "media/desktop_input.h"
#include "media/colour_convert.h"
#include "media/theora_codec.h"
#include "media/udp_endpoint.h"
#include "media/udp_path.h"
#include "platform/clock.h"

using namespace sd;

namespace {

constexpr int PathTickMs = 100;
constexpr int HeaderPassMs = 30;
constexpr int StreamPassMs = 10;
constexpr size_t SocketBuffers[] = {32768, 65536, 131072, 262144, 524288};

uint8_t KeepAliveRandom() { return uint8_t((25 + Random(250)) % 256); }

}  // namespace

TDesktopSession::TDesktopSession(TConfig config, std::unique_ptr<TUdpEndpoint> socket,
                                 TDesktopHost& host, TScreenSource* screen, TInputSink* input)
    : Config(std::move(config)), Socket(std::move(socket)), Host(host),
      Screen(screen), Input(input) {
    // RunSharer divides 1000 by the frame rate, so the value must be in range before the thread
    // starts.
    Config.FrameRate = ClampFrameRate(Config.FrameRate);
    Config.Quality = ClampQuality(Config.Quality);
}

TDesktopSession::~TDesktopSession() { Stop(); }

void TDesktopSession::Start() {
    if (Thread.joinable())
        return;
    // The protocol objects exist before any thread can reach them.
    if (Config.Role == TRole::Sharer)
        Sharer = std::make_unique<TDesktopSharer>(
            Config.Id, TDesktopSharer::TCallbacks{
                           [this](const TBytes& d) { SendPlain(d); },
                           [this](const TInput& in) {
                               if (Input && Screen)
                                   ApplyInput(in, *Input, Screen->ScreenWidth(),
                                              Screen->ScreenHeight());
                           }});
    else
        MakeViewer();
    Thread = std::thread([this] { Run(); });
}

// The thread polls Stop_ between its sleeps, so the join waits for the current pass or burst to
// finish. Stop_ is not cleared again: a session serves for one run.
void TDesktopSession::Stop() {
    Stop_ = true;
    if (Thread.joinable())
        Thread.join();
    if (Socket)
        Socket->Close();
}

void TDesktopSession::SetAllowControl(bool on) {
    if (Sharer)
        Sharer->SetAllowControl(on);
}

bool TDesktopSession::SendInput(const TInput& in) {
    if (Config.Role != TRole::Viewer || !Viewer || Stop_)
        return false;
    return Viewer->SendInput(in, GetTickCount());
}

bool TDesktopSession::ControlAllowed() const { return Viewer && Viewer->ControlAllowed(); }

// Enciphers a copy, because the protocol objects keep their plain datagrams for resending. The
// engine, receive and main threads can all come here, and holding the lock over both steps makes
// datagrams leave in the order they were enciphered. Until OpenPath has stored the peer's address,
// the datagram is dropped.
void TDesktopSession::SendPlain(const TBytes& d) {
    TBytes c = d;
    std::lock_guard<std::mutex> lock(SendLock);
    if (!SendCipher || PeerAddress.empty())
        return;
    SendCipher->Encrypt(c);
    Socket->SendTo(PeerAddress, PeerPortNow, c);
}

void TDesktopSession::Run() {
    if (OpenPath()) {
        if (Config.Role == TRole::Sharer)
            RunSharer();
        else
            RunViewer();
    }
    // Done comes last, so Finished() turns true only after the socket's Close has returned.
    MediaReady = false;
    Socket->Close();
    Done = true;
}

bool TDesktopSession::OpenPath() {
    TUdpPathConfig pc;
    pc.Id = {Config.Id.S1, Config.Id.S2};
    pc.OwnSessionId = Config.OwnSessionId;
    pc.Key = Config.Key;
    pc.IV = Config.IV;
    pc.Server = Config.Server;
    pc.NatType = Config.NatType;
    pc.PeerLocalAddresses = Config.PeerAddrs;
    pc.PeerLocalPort = Config.PeerPort;
    pc.SkipHamachi = Config.SkipHamachi;
    pc.PunchLimit = 60;
    pc.LocalFirst = Config.LocalFirst;
    pc.PredictPorts = true;
    // The opener and the ciphers must exist before Socket->Start, since Receive uses them on the
    // socket's thread.
    Opener = std::make_unique<TUdpPathOpener>(pc, *Socket);
    SendCipher = std::make_unique<TDatagramCipher>(Config.Key, Config.IV);
    RecvCipher = std::make_unique<TDatagramCipher>(Config.Key, Config.IV);
    ProbeCipher = std::make_unique<TChainedCipher>(BlockCipherKind::Twofish256, Config.Key.data(),
                                                   Config.Key.size());
    Socket->Start([this](const uint8_t* d, size_t n, const std::string& from, uint16_t port) {
        Receive(d, n, from, port);
    });
    // The sizes rise until the system refuses one; each direction then keeps the last size it
    // accepted, and the session goes on with that.
    for (size_t size : SocketBuffers) {
        const int v = int(size);
        if (setsockopt(Socket->Handle(), SOL_SOCKET, SO_SNDBUF, &v, sizeof v) != 0 ||
            setsockopt(Socket->Handle(), SOL_SOCKET, SO_RCVBUF, &v, sizeof v) != 0)
            break;
    }
    while (!Stop_) {
        // Registering needs the peer in the contact list and a working socket.
        if (Opener->State() == TPathState::Registering) {
            if (!Socket->Bound()) {
                Code(ucSocketGone);
                return false;
            }
            if (!Host.PeerListed()) {
                Code(ucPeerNotListed);
                return false;
            }
        }
        Opener->Tick(GetTickCount());
        const TPathState s = Opener->State();
        if (s == TPathState::Open) {
            // Receive and SendPlain read the endpoint on other threads, so address and port change
            // together under the lock. From here on SendPlain really sends.
            std::lock_guard<std::mutex> lock(SendLock);
            PeerAddress = Opener->PeerAddress();
            PeerPortNow = Opener->PeerPort();
            break;
        }
        if (s == TPathState::Failed) {
            Code(Opener->ServerAnswered() ? ucPunchFailed : ucRendezvousFailed);
            return false;
        }
        SleepMs(PathTickMs);
    }
    if (Stop_) {
        Code(ucEndedQuietly);
        return false;
    }
    Code(ucPathOpen);
    return true;
}

void TDesktopSession::Receive(const uint8_t* data, size_t len, const std::string& from,
                              uint16_t port) {
    // The type byte d[2] is read further down without another length check, so shorter datagrams
    // must end here.
    if (len < 6)
        return;
    // The server's datagrams and the peer's punch datagrams keep going to the opener, which
    // answers the peer's hellos.
    if (from == Config.Server.Address && port == Config.Server.Port) {
        Opener->OnDatagram(data, len, from, port);
        return;
    }
    // An 8-byte datagram may be a punch or a media datagram. The probe decides: one that it does
    // not recognise falls through and is treated as media.
    if (len == 8) {
        const TRecognised p = RecogniseDatagram(data, len, from, port, Socket->LocalAddress(),
                                                Config.Server, ProbeCipher.get(),
                                                Config.IV.data(), Config.SkipHamachi);
        if (p.Source != TDatagramSource::Dropped) {
            Opener->OnDatagram(data, len, from, port);
            return;
        }
    }
    if (Opener && Opener->State() != TPathState::Open)
        return;
    TBytes d(data, data + len);
    RecvCipher->Decrypt(d);
    // Until the media phase only keep-alives count.
    if (!MediaReady && d[2] != tKeepAlive)
        return;
    bool fromPeer;
    {
        // The lock covers only the comparison. It must be released before the protocol object is
        // called, because that object's Send callback enters SendPlain, which takes the same
        // non-recursive mutex.
        std::lock_guard<std::mutex> lock(SendLock);
        fromPeer = from == PeerAddress && port == PeerPortNow;
    }
    const uint32_t now = GetTickCount();
    // The sharer also gets datagrams from other endpoints, marked by fromPeer, while the viewer
    // sees only those of its peer.
    if (Sharer) {
        Sharer->Receive(d, now, fromPeer);
    } else if (Viewer && fromPeer) {
        Viewer->Receive(d, now);
        const bool on = Viewer->ControlAllowed();
        // exchange returns the previous value, so the host hears of changes only. LastControl
        // starts false, so the first call can only report that control is allowed.
        if (on != LastControl.exchange(on))
            Host.ControlAllowed(on);
    }
}

namespace {

// The encoder's header blob, as long as the header chunks can carry.
bool HeaderBlobOf(TTheoraEncoder& enc, TBytes& blob) {
    // The buffer has a fixed size for the encoder to write into and is then cut to the length it
    // reported.
    blob.assign(65536, 0);
    int len = 0;
    if (enc.HeaderBlob(blob.data(), int(blob.size()), len) != 0)
        return false;
    blob.resize(size_t(len));
    return true;
}

}  // namespace

void TDesktopSession::RunSharer() {
    const int w = CaptureDimension(Screen ? Screen->ScreenWidth() : 0);
    const int h = CaptureDimension(Screen ? Screen->ScreenHeight() : 0);
    TTheoraEncoder enc;
    // The blob starts with the zero prefix and the codec's headers are appended to it; the
    // viewer's Headers callback gets them without that prefix.
    TBytes blob(HeaderBlobPrefix, 0), headers;
    if (w <= 0 || h <= 0 || enc.Init(w, h, TheoraQuality(Config.Quality), true, true) != 0 ||
        !HeaderBlobOf(enc, headers)) {
        Host.HeaderFailure();
        Code(ucEndedQuietly);
        return;
    }
    enc.SetRateBuffer(10);
    blob.insert(blob.end(), headers.begin(), headers.end());
    if (!Sharer->StartHeaders(blob, GetTickCount())) {
        Host.HeaderFailure();
        Code(ucEndedQuietly);
        return;
    }
    // Set only after StartHeaders has filled the chunk table. Before that Receive passes nothing
    // but keep-alives, so no acknowledgement can meet an empty table.
    MediaReady = true;
    while (!Sharer->HeadersComplete()) {
        if (Stop_) {
            Code(ucEndedQuietly);
            return;
        }
        if (Sharer->HeadersTimedOut(GetTickCount())) {
            Host.HeaderFailure();
            Code(ucEndedQuietly);
            return;
        }
        // DueChunks returns only what is due, so passes made while chunks still await their
        // acknowledgement send nothing. Twenty due chunks take at least 100 ms, and Stop_ is
        // looked at only after the whole batch.
        for (const TBytes& c : Sharer->DueChunks(GetTickCount())) {
            SendPlain(c);
            SleepMs(5);
        }
        SleepMs(HeaderPassMs);
    }
    Code(ucStreaming);
    Picture.Width = w;
    Picture.Height = h;
    Picture.Pixels.assign(size_t(w) * h * 3, 0);
    TBytes frame(FrameBufferSize);
    const uint32_t interval = uint32_t(1000 / Config.FrameRate);
    // Set back by more than one interval, so the first frame is due on the first pass. At 5 frames
    // a second the interval is 200 ms and the start lies 201 ms back.
    uint32_t captureStart = GetTickCount() - interval - 1;
    // Spaces a burst out instead of handing it to the socket at once. A new frame of 32 fragments
    // pauses 2 ms after the first and 1 ms after the 16th and the 31st; a resend burst pauses 1 ms
    // after its first.
    auto sendBurst = [this](const std::vector<TBytes>& ds, bool firstPause) {
        for (size_t i = 0; i < ds.size(); ++i) {
            SendPlain(ds[i]);
            if (i == 0 && firstPause)
                SleepMs(2);
            else if (i % 15 == 0)
                SleepMs(1);
        }
    };
    while (!Stop_) {
        // Waits for the next frame's turn. Due resends go first and restart the pass, and the loop
        // ends only when the interval has passed and the last frame is fully acknowledged. One
        // frame is under way at a time, so a slow line lowers the frame rate instead of building a
        // queue.
        for (;;) {
            SleepMs(StreamPassMs);
            if (Stop_)
                return;
            const uint32_t now = GetTickCount();
            if (auto k = Sharer->DueKeepAlive(now, KeepAliveRandom(), KeepAliveRandom()))
                SendPlain(*k);
            if (Sharer->PeerSilent(now)) {
                Host.PeerSilent();
                return;
            }
            const auto again = Sharer->DueResends(now, Config.FrameRate);
            if (!again.empty()) {
                sendBurst(again, false);
                SleepMs(5);
                continue;
            }
            if (Elapsed(captureStart, now) >= interval && Sharer->FrameAcknowledged())
                break;
        }
        // Taken before capturing, so the work counts towards the interval: if capture, encoding
        // and sending take 60 ms of 200, about 140 ms remain. A failed capture or encoding also
        // waits for the next interval.
        captureStart = GetTickCount();
        if (!Screen->Capture(Picture))
            continue;
        int n = 0;
        if (enc.Encode(Picture.Pixels.data(), int(Picture.Pixels.size()), frame.data(), n,
                       VideoFormatRGB24, int(frame.size())) != 0 ||
            n == 0)
            continue;
        const auto frags = Sharer->NewFrame(std::span(frame).first(size_t(n)), GetTickCount());
        if (!frags.empty()) {
            sendBurst(frags, true);
            ++SentFrames;
        }
    }
}

// These callbacks run inside Viewer->Receive, on the socket's receive thread, which therefore does
// the decoding and writes Picture. Headers sets the decoder up and sizes Picture, so it must
// succeed before a frame can be decoded.
void TDesktopSession::MakeViewer() {
    Decoder = std::make_unique<TTheoraDecoder>();
    Viewer = std::make_unique<TDesktopViewer>(
        Config.Id,
        TDesktopViewer::TCallbacks{
            [this](const TBytes& d) { SendPlain(d); },
            [this](std::span<const uint8_t> h) -> std::optional<std::pair<int, int>> {
                if (Decoder->Init(h.data(), int(h.size()), 1) != 0)
                    return std::nullopt;
                Picture.Width = Decoder->Width();
                Picture.Height = Decoder->Height();
                Picture.Pixels.assign(size_t(Picture.Width) * Picture.Height * 3, 0);
                return std::pair{Decoder->Width(), Decoder->Height()};
            },
            [this](std::span<const uint8_t> f) {
                if (Decoder->Decode(f.data(), int(f.size()), Picture.Pixels.data(), Picture.Width,
                                    Picture.Height, false) == 0) {
                    ++ShownFrames;
                    Host.Frame(Picture);
                }
            }},
        GetTickCount());
}

void TDesktopSession::RunViewer() {
    // Lets Receive pass header chunks to the viewer. This thread then only watches the flags that
    // the receive thread sets, and after the headers it drives resends and keep-alives through
    // Tick.
    MediaReady = true;
    while (!Viewer->HeadersComplete()) {
        if (Stop_) {
            Code(ucEndedQuietly);
            return;
        }
        if (Viewer->HeaderFailed()) {
            Host.HeaderFailure();
            Code(ucEndedQuietly);
            return;
        }
        SleepMs(StreamPassMs);
    }
    Host.ViewerReady(Viewer->RemoteWidth(), PictureHeight(Viewer->RemoteHeight()));
    Code(ucStreaming);
    while (!Stop_) {
        SleepMs(StreamPassMs);
        const uint32_t now = GetTickCount();
        if (Viewer->PeerSilent(now)) {
            Host.PeerSilent();
            return;
        }
        Viewer->Tick(now, KeepAliveRandom(), KeepAliveRandom());
    }
}
