// The shared desktop's protocol on each side, without sockets, threads or codecs: the sharer
// sends the header chunks and one frame at a time in fragments, resends what is not
// acknowledged and takes the viewer's inputs in order; the viewer assembles the headers and
// the frames, acknowledges them and sends its inputs from ten slots until acknowledged. Both
// keep the peer alive and notice its silence. Times are 32-bit millisecond ticks passed in;
// datagrams in and out are plain (the engine enciphers them).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "media/desktop_packets.h"

namespace sd {

constexpr uint32_t PeerSilenceMs = 15000;
constexpr uint32_t KeepAliveMs = 1000;
constexpr uint32_t HeaderResendMs = 300;
constexpr uint32_t HeaderGiveUpMs = 60000;
constexpr uint32_t InputResendMs = 100;
// A reference time further back than this (or ahead) is taken as now: a wrapped or jumping
// tick counter never ends a session.
constexpr uint32_t TickJumpMs = 1000000;

// Milliseconds from ref to now; a reference out of range is reset to now first.
uint32_t Elapsed(uint32_t& ref, uint32_t now);

using TSendFn = std::function<void(const TBytes&)>;

class TDesktopSharer {
public:
    struct TCallbacks {
        TSendFn Send;
        // An input taken in order while control is allowed; on the listener thread.
        std::function<void(const TInput&)> Apply;
    };
    TDesktopSharer(TSessionId id, TCallbacks cb);

    // Remote control allowed by the user (any thread).
    void SetAllowControl(bool on) { AllowControl = on; }
    bool ControlAllowed() const { return AllowControl; }

    // Header phase: the blob (8 zero bytes and the codec's headers) is cut into chunks.
    bool StartHeaders(std::span<const uint8_t> blob, uint32_t now);
    // The chunks to send now (first sending or older than 300 ms unacknowledged), each noted as
    // sent at now; the engine spaces them 5 ms apart.
    std::vector<TBytes> DueChunks(uint32_t now);
    bool HeadersComplete() const { return HeadersDone; }
    bool HeadersTimedOut(uint32_t now);

    // Streaming: the next encoded frame; the fragments to send, in order. Nothing while the
    // current frame is not fully acknowledged or when the frame is empty or too large.
    std::vector<TBytes> NewFrame(std::span<const uint8_t> encoded, uint32_t now);
    bool FrameAcknowledged() const;
    // Unacknowledged fragments of the current frame when the resend interval has passed.
    std::vector<TBytes> DueResends(uint32_t now, int frameRate);
    int RoundTripMs() const { return RoundTrip; }
    uint16_t FrameNumber() const { return FrameCounter; }

    // The keep-alive when one is due.
    std::optional<TBytes> DueKeepAlive(uint32_t now, uint8_t random0, uint8_t random1);
    bool PeerSilent(uint32_t now);

    // One received datagram; fromPeer tells that it came from the session's peer endpoint.
    void Receive(std::span<const uint8_t> d, uint32_t now, bool fromPeer);
    uint16_t LastInput() const { return LastTaken; }

private:
    void OnFragmentAck(std::span<const uint8_t> d, uint32_t now);
    bool AllAcked() const;  // under Lock
    void OnResendRequest(std::span<const uint8_t> d);
    void OnInput(std::span<const uint8_t> d);

    struct TChunkSlot {
        TBytes Datagram;
        bool Acked = false;
        bool Sent = false;
        uint32_t LastSent = 0;
    };
    struct TFragmentSlot {
        TBytes Datagram;
        std::atomic<bool> Acked{true};
    };

    TSessionId Id;
    TCallbacks Cb;
    // The chunk and fragment tables and the frame's times: the engine thread fills and
    // resends them while the receive thread acknowledges them.
    mutable std::mutex Lock;
    std::atomic<bool> AllowControl{false};
    std::vector<TChunkSlot> Chunks;
    std::atomic<int> ChunksAcked{0};
    std::atomic<bool> HeadersDone{false};
    uint32_t HeadersStarted = 0;
    std::vector<TFragmentSlot> Fragments;  // slot 0 unused
    std::atomic<int32_t> Awaiting{-1};     // frame awaiting acknowledgement, -1 none
    std::atomic<int> Count{0};
    uint16_t FrameCounter = 0;
    uint32_t FirstSent = 0, LastSent = 0;
    std::atomic<int> RoundTrip{0};
    uint32_t LastKeepAlive = 0;
    std::atomic<uint32_t> LastHeard;
    uint16_t LastTaken = 0;
};

class TDesktopViewer {
public:
    struct TCallbacks {
        TSendFn Send;
        // The header blob without its 8-byte prefix; the decoded width and height, or nothing
        // when the decoder cannot be set up.
        std::function<std::optional<std::pair<int, int>>(std::span<const uint8_t>)> Headers;
        // One whole frame.
        std::function<void(std::span<const uint8_t>)> Frame;
    };
    TDesktopViewer(TSessionId id, TCallbacks cb, uint32_t now);

    // Listener thread.
    void Receive(std::span<const uint8_t> d, uint32_t now);
    bool HeadersComplete() const { return HeadersDone; }
    bool HeaderFailed() const { return HeaderFailure; }
    int RemoteWidth() const { return Width; }
    int RemoteHeight() const { return Height; }
    bool ControlAllowed() const { return ControlOn; }

    // Main thread (under the window's lock): false when nothing was sent (control not allowed
    // by the sharer, or no free slot).
    bool SendInput(const TInput& in, uint32_t now);
    // Engine thread: inputs older than 100 ms sent again, the keep-alive when due.
    void Tick(uint32_t now, uint8_t random0, uint8_t random1);
    bool PeerSilent(uint32_t now);
    size_t FreeSlots() const;

private:
    void OnChunk(std::span<const uint8_t> d);
    void OnFragment(std::span<const uint8_t> d);
    void OnInputAck(std::span<const uint8_t> d);

    struct TSlot {
        bool Free = true;
        uint16_t Seq = 0;
        uint8_t Command = 0;
        uint32_t FirstSent = 0;
        TBytes Datagram;
    };

    TSessionId Id;
    TCallbacks Cb;
    std::atomic<uint32_t> LastHeard;
    uint32_t LastKeepAlive = 0;
    std::atomic<bool> ControlOn{false};
    // Headers.
    std::vector<TBytes> Received;  // per index; empty while missing
    std::vector<bool> Have;
    std::atomic<bool> HeadersDone{false};
    std::atomic<bool> HeaderFailure{false};
    std::atomic<int> Width{0}, Height{0};
    // Frames.
    uint16_t Assembling = 0;
    size_t Bytes = 0;
    uint16_t FrameCount = 0xFFFF;
    std::vector<bool> Held;
    TBytes FrameBuffer;
    // Inputs.
    mutable std::mutex SlotLock;
    std::array<TSlot, InputSlots> Slots;
    uint16_t Seq = 0;
};

}  // namespace sd
