// The video call's datagrams, shown before encryption, and their reassembly on the receiving
// side: the header (format, flags and the Theora header blob) in acknowledged chunks, and one
// media packet per 80 ms (Speex sound in the first fragment, the Theora packet cut into
// fragments of at most 542 bytes).
//
// Header chunk: [check 16-23][check 8-15][0x20][id1][id2][index][count][n bytes, n <= 537]
// Header ack:   [check 16-23][check 8-15][0x29][id1][id2][index]
// Media, first: [seq LE 2][0x28][id1][id2][1][m][n][n Speex bytes][k picture bytes]
// Media, next:  [seq LE 2][0x28][id1][id2][i][k picture bytes, k <= 542]
// The check is CRC-32 over the datagram with bytes 0 and 1 zero; media carry none.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "media/voice_packets.h"  // TCallIds, TBytes

inline constexpr uint8_t vdHeaderChunk = 0x20;
inline constexpr uint8_t vdMedia = 0x28;
inline constexpr uint8_t vdHeaderAck = 0x29;

inline constexpr int VideoChunkData = 537;      // blob bytes per header chunk
inline constexpr int VideoMaxChunks = 122;      // 122 x 537 bytes fit the 65,535-byte blob
inline constexpr int VideoMaxHeaderBlob = 65535;
inline constexpr int VideoFragmentData = 542;   // picture bytes of a following fragment
inline constexpr int VideoFirstFragmentRoom = 540;  // Speex plus picture bytes of the first
inline constexpr int VideoMaxPacket = 146880;   // the largest Theora packet that travels
inline constexpr int VideoEncoderPacketLimit = 131072;

// ---- the video header: [format][flags: bit 0 set, bit 4 no video][2 reserved][Theora blob] ----

struct TVideoHeader {
    uint8_t Format = 0;
    bool NoVideo = false;
    std::vector<uint8_t> TheoraBlob;
};

TBytes BuildVideoHeader(uint8_t format, bool noVideo, std::span<const uint8_t> theoraBlob);
enum class TVideoHeaderError { None, TooShort, NotAVideoHeader };
// The blob is at least 4 bytes; a clear bit 0 in the flags means the peer is no video peer.
TVideoHeaderError ParseVideoHeader(std::span<const uint8_t> header, TVideoHeader& out);

// Cuts a header into chunk datagrams (plain, checks stored). Empty when the header is empty or
// needs more than VideoMaxChunks chunks.
std::vector<TBytes> BuildHeaderChunks(std::span<const uint8_t> header, TCallIds ids);
TBytes BuildHeaderAck(TCallIds ids, uint8_t index);

// The datagrams of one media packet: the first fragment carries the Speex packet (at most 255
// bytes) and the picture's first bytes; an empty picture gives one datagram. Empty when the
// Speex packet is too long or the picture needs more than 255 fragments.
std::vector<TBytes> BuildMediaFragments(uint16_t seq, TCallIds ids, std::span<const uint8_t> speex,
                                        std::span<const uint8_t> picture);
TBytes BuildPausedMedia(uint16_t seq, TCallIds ids);
// Fragments m of a picture of pictureLen bytes with speexLen bytes of sound.
int MediaFragmentCount(int pictureLen, int speexLen);

// ---- reading ----

enum class TVideoKind { HeaderChunk, HeaderAck, MediaFirst, MediaNext };
enum class TVideoError { None, TooShort, WrongIds, BadChecksum, BadField, UnknownType };

struct TVideoDatagram {
    TVideoKind Kind = TVideoKind::HeaderChunk;
    uint16_t Seq = 0;          // media
    uint8_t Index = 0;         // chunk, ack, fragment index
    uint8_t Count = 0;         // chunk count, fragment count m
    bool Paused = false;       // media first fragment of exactly 8 bytes
    std::span<const uint8_t> Speex;  // first fragment
    std::span<const uint8_t> Data;   // chunk bytes or picture bytes
};

// Reads a decrypted datagram; the spans point into data. Header chunks are refused with more
// than 537 bytes, a count of 0 or over 122, or an index not below the count; fragments with
// index 0 and first fragments whose Speex length runs past the end are refused.
TVideoError ParseVideoDatagram(std::span<const uint8_t> data, TCallIds expected,
                               TVideoDatagram& out);

// The peer's header, chunk by chunk. The first chunk fixes the count; chunks of another count
// are ignored, a chunk already stored is kept.
class THeaderAssembly {
public:
    // True when the chunk was taken (new or repeated); false when it does not belong.
    bool Add(uint8_t index, uint8_t count, std::span<const uint8_t> data);
    bool Complete() const;
    bool Empty() const { return Lens.empty(); }
    TBytes Join() const;  // chunk j at byte j x 537
    void Clear();

private:
    std::vector<std::array<uint8_t, VideoChunkData>> Chunks;
    std::vector<int> Lens;  // 0 = not received
};

// Reassembles the pictures of the peer's media packets.
class TFrameAssembly {
public:
    TFrameAssembly();

    struct TResult {
        bool Accepted = false;               // the datagram was taken
        bool First = false;                  // a first fragment (sound and pause state below)
        bool Paused = false;
        std::span<const uint8_t> Speex;      // sound of a first fragment
        bool PictureComplete = false;
        std::span<const uint8_t> Picture;    // valid until the next call
    };
    TResult Add(const TVideoDatagram& d);
    uint16_t LastSeq() const { return LastSeqValue; }

private:
    void Complete(TResult& r);

    std::vector<uint8_t> FrameBuf;
    std::array<bool, 256> FragSeen{};
    uint16_t LastSeqValue = 0;
    int FirstAudioLen = 0, FirstVideoLen = 0, ReceivedLen = 0;
    int FragCount = 256;  // 256: no picture in progress
};

// The own header's chunks as sent: resent every 300 ms until acknowledged. Ticks are
// milliseconds modulo 2^32; a difference of 2^31 or more restarts the wait.
class THeaderSender {
public:
    static constexpr uint32_t ResendMs = 300;

    void Start(std::vector<TBytes> encryptedChunks, uint32_t now);
    size_t Count() const { return Chunks.size(); }
    const TBytes& Datagram(size_t i) const { return Chunks[i].Bytes; }
    // The chunks due for a resend at now (their send time is set to now).
    std::vector<size_t> Due(uint32_t now);
    // An acknowledgement for index; true when every chunk is acknowledged now.
    bool Ack(uint8_t index);
    bool AllAcked() const;

private:
    struct TChunk {
        TBytes Bytes;
        bool Acked = false;
        uint32_t SentTick = 0;
    };
    std::vector<TChunk> Chunks;
};
