// One shared-desktop session on either side: opens the direct path from the desktop socket
// (registration, gate phase, punching), then runs the header phase and the stream on its own
// thread, with the socket's receive thread reading the datagrams. The sharer captures the
// screen, encodes it and applies the viewer's inputs while the user allows control; the
// viewer decodes the pictures and sends its inputs. Everything the window must hear goes
// through the hooks, which the owner posts to its own thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/desktop_protocol.h"
#include "media/rendezvous.h"
#include "platform/screen_control.h"

class TUdpEndpoint;
class TUdpPathOpener;
class TTheoraDecoder;

// The window's step codes.
constexpr int ucPunchFailed = 2;
constexpr int ucEndedQuietly = 3;
constexpr int ucRendezvousFailed = 4;
constexpr int ucPeerNotListed = 6;
constexpr int ucSocketGone = 7;
constexpr int ucPathOpen = 9;
constexpr int ucStreaming = 10;

// The desktop window's side of the session; called on the session's threads.
class TDesktopHost {
public:
    virtual ~TDesktopHost() = default;
    virtual void UiCode(int code) = 0;
    virtual void PeerSilent() = 0;
    virtual void HeaderFailure() = 0;
    // Viewer: the picture's size is known (PrepareViewer), then every decoded picture (on
    // the socket's receive thread: copy it before returning).
    virtual void ViewerReady(int width, int height) = 0;
    virtual void Frame(const TRgbPicture& picture) = 0;
    // Viewer: whether the sharer allows control changed.
    virtual void ControlAllowed(bool allowed) = 0;
    // The peer is still in the contact list (asked before each registration, any thread).
    virtual bool PeerListed() = 0;
};

class TDesktopSession {
public:
    enum class TRole { Sharer, Viewer };
    struct TConfig {
        TRole Role = TRole::Sharer;
        sd::TSessionId Id;
        uint8_t OwnSessionId = 0;
        std::array<uint8_t, 32> Key{};
        std::array<uint8_t, 16> IV{};
        std::vector<std::string> PeerAddrs;
        uint16_t PeerPort = 0;
        TServerEndpoint Server;
        uint8_t NatType = 0;
        bool SkipHamachi = false;
        bool LocalFirst = true;  // probe the peer's local addresses before registering
        int FrameRate = 5;  // ShareFrameRate, 2..10
        int Quality = 6;    // ShareQuality, 0..12
    };
    // The socket is bound; screen and input are the sharer's (they must outlive the session).
    TDesktopSession(TConfig config, std::unique_ptr<TUdpEndpoint> socket, TDesktopHost& host,
                    TScreenSource* screen = nullptr, TInputSink* input = nullptr);
    ~TDesktopSession();  // Stop()
    TDesktopSession(const TDesktopSession&) = delete;
    TDesktopSession& operator=(const TDesktopSession&) = delete;

    void Start();
    // Ends the thread and closes the socket; never call it from a hook.
    void Stop();
    bool Finished() const { return Done; }

    // Sharer, any thread: the user's "Allow control my desktop". Clearing it stops every
    // input at once.
    void SetAllowControl(bool on);
    // Viewer, any thread: false when nothing was sent.
    bool SendInput(const sd::TInput& in);
    bool ControlAllowed() const;

    // Counters for tests and the benchmark.
    int FramesSent() const { return SentFrames; }
    int FramesShown() const { return ShownFrames; }

private:
    void Run();
    bool OpenPath();
    void RunSharer();
    void MakeViewer();
    void RunViewer();
    void Receive(const uint8_t* data, size_t len, const std::string& from, uint16_t port);
    void SendPlain(const sd::TBytes& d);
    bool Stopping() const { return Stop_; }
    void Code(int c) {
        Host.UiCode(c);
    }

    TConfig Config;
    std::unique_ptr<TUdpEndpoint> Socket;
    TDesktopHost& Host;  // outlives the session
    TScreenSource* Screen;
    TInputSink* Input;

    std::unique_ptr<TUdpPathOpener> Opener;
    std::mutex SendLock;  // the send cipher and the endpoint
    std::unique_ptr<sd::TDatagramCipher> SendCipher, RecvCipher;
    std::unique_ptr<TChainedCipher> ProbeCipher;  // the receive thread's punch datagrams
    std::string PeerAddress;
    uint16_t PeerPortNow = 0;
    std::atomic<bool> MediaReady{false};

    std::unique_ptr<sd::TDesktopSharer> Sharer;
    std::unique_ptr<sd::TDesktopViewer> Viewer;
    std::unique_ptr<TTheoraDecoder> Decoder;
    TRgbPicture Picture;  // viewer: decoded into; sharer: captured into
    std::atomic<bool> LastControl{false};

    std::thread Thread;
    std::atomic<bool> Stop_{false};
    std::atomic<bool> Done{false};
    std::atomic<int> SentFrames{0}, ShownFrames{0};
};
