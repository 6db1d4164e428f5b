// The shared desktop's datagrams after decryption, the sizes that cut a frame into fragments
// and headers into chunks, the pacing numbers and the viewer's mouse transform. Multi-byte
// numbers are little-endian; byte 2 is the type. Every datagram of the media session is
// enciphered as a whole with Twofish-256, the chaining value reset to the IV before each one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "crypto/block_chain.h"

namespace sd {

using TBytes = std::vector<uint8_t>;

struct TSessionId {
    uint8_t S1 = 0, S2 = 0;
    bool operator==(const TSessionId&) const = default;
};

constexpr uint8_t tKeepAlive = 0x16;
constexpr uint8_t tHeaderChunk = 0x23;
constexpr uint8_t tHeaderAck = 0x24;
constexpr uint8_t tFragment = 0x25;
constexpr uint8_t tFragmentAck = 0x26;
constexpr uint8_t tResendRequest = 0x27;
constexpr uint8_t tInput = 0x28;
constexpr uint8_t tInputAck = 0x29;

constexpr size_t KeepAliveSize = 6;
constexpr size_t ChunkHead = 7;
constexpr size_t ChunkData = 537;
constexpr size_t MaxChunks = 122;           // a header announcing more is ignored
constexpr size_t MaxHeaderBlob = 65535;
constexpr size_t HeaderBlobPrefix = 8;      // zero bytes before the codec's headers
constexpr size_t FirstFragmentHead = 9;
constexpr size_t FragmentHead = 7;
constexpr size_t FirstFragmentData = 540;
constexpr size_t FragmentData = 542;
constexpr size_t FragmentAckSize = 9;
constexpr size_t ResendRequestSize = 7;
constexpr size_t InputSize = 32;
constexpr size_t InputAckSize = 6;
constexpr size_t FrameBufferSize = 1048576;
constexpr uint16_t MaxFragmentIndex = 2048;  // the viewer's held flags
constexpr uint16_t FragmentSlots = 1942;     // the sharer's table, slot 0 unused
constexpr size_t InputSlots = 10;

// Input commands and their values.
constexpr uint8_t icMouse = 1;
constexpr uint8_t icKey = 20;
constexpr uint8_t mbLeft = 2, mbRight = 3, mbMiddle = 4, mbNone = 6;
constexpr uint8_t maDown = 5, maUp = 6;
constexpr uint8_t kmShift = 1, kmCtrl = 2, kmAlt = 4, kmWin = 8;

// Fragments of an encoded frame of n bytes (0 for none).
int FragmentCount(size_t n);
// Where fragment index (1 ..) starts in the frame.
size_t FragmentOffset(uint16_t index);
// The sharer's resend interval in ms for the frame rate and the last round trip.
int ResendInterval(int frameRate, int roundTripMs);
// A screen dimension rounded up to a multiple of 16, as the encoder needs.
int CaptureDimension(int pixels);
// The viewer's picture height for a decoded height (three sizes are adjusted).
int PictureHeight(int decodedHeight);
int ClampFrameRate(int v);  // 2 .. 10
int ClampQuality(int v);    // 0 .. 12
inline int TheoraQuality(int quality) { return 2 * ClampQuality(quality) + 15; }

// ---- building (plain datagrams; the caller enciphers) ----

TBytes BuildKeepAlive(TSessionId id, bool allowsControl, uint8_t random0, uint8_t random1);
// The header blob cut into chunks of ChunkData bytes, each an sdHeaderChunk with its CRC16.
// Empty when the blob needs more than MaxChunks chunks.
std::vector<TBytes> BuildHeaderChunks(TSessionId id, std::span<const uint8_t> blob);
TBytes BuildHeaderAck(TSessionId id, uint8_t index);
// Fragment index of count; data is the fragment's share of the frame.
TBytes BuildFragment(uint16_t frame, TSessionId id, uint16_t index, uint16_t count,
                     std::span<const uint8_t> data);
// The acknowledgement and the resend request of a received fragment (its first 7 bytes).
TBytes BuildFragmentAck(std::span<const uint8_t> fragment, uint16_t heldBelow);
TBytes BuildResendRequest(std::span<const uint8_t> fragment, uint16_t wanted);

struct TInput {
    uint8_t Command = 0;
    // icMouse
    uint8_t Button = mbNone, Action = maUp;
    int32_t X = 0, Y = 0;
    // icKey
    uint16_t VirtualKey = 0;
    uint8_t Modifiers = 0;
    bool operator==(const TInput&) const = default;
};
TBytes BuildInput(uint16_t seq, TSessionId id, const TInput& in);
TBytes BuildInputAck(uint16_t seq, TSessionId id, uint8_t command);

// ---- reading ----

struct TInputPacket {
    uint16_t Seq = 0;
    bool CrcRight = false;
    TInput Input;
};
// A 32-byte sdInput of this session; the CRC-32 is checked (the datagram is not changed).
std::optional<TInputPacket> ReadInput(std::span<const uint8_t> d, TSessionId id);

struct TFragment {
    uint16_t Frame = 0, Index = 0;
    uint16_t Count = 0;  // fragment 1 only
    std::span<const uint8_t> Data;
};
// An sdFragment of this session (index 0 and cut datagrams give nothing).
std::optional<TFragment> ReadFragment(std::span<const uint8_t> d, TSessionId id);

struct TChunk {
    uint8_t Index = 0, Count = 0;
    std::span<const uint8_t> Data;
};
// An sdHeaderChunk of this session with a right CRC16 (checked on a copy), a count of 1 to
// MaxChunks, an index below the count and at most ChunkData bytes.
std::optional<TChunk> ReadHeaderChunk(std::span<const uint8_t> d, TSessionId id);
// The index of an sdHeaderAck of this session with a right CRC16.
std::optional<uint8_t> ReadHeaderAck(std::span<const uint8_t> d, TSessionId id);

// ---- the viewer's mouse ----

struct TPoint {
    int32_t X = 0, Y = 0;
    bool operator==(const TPoint&) const = default;
};
// Control pixels to picture pixels. Unstretched the control shows the picture 1:1.
TPoint MapMouse(TPoint control, int controlW, int controlH, int remoteW, int remoteH,
                bool stretched);

// ---- the datagram cipher ----

class TDatagramCipher {
public:
    TDatagramCipher(std::span<const uint8_t, 32> key, std::span<const uint8_t, 16> iv);
    void Encrypt(std::span<uint8_t> d);
    void Decrypt(std::span<uint8_t> d);

private:
    TChainedCipher Cipher;
    std::array<uint8_t, 16> IV;
};

}  // namespace sd
