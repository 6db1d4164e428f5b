/*
 * Computes MD5 over data that arrives in pieces of any size. Update gathers input into blocks and
 * hands full ones to the virtual Compress, which changes the chaining state and counts the blocks;
 * Final pads, adds the bit length, compresses the rest and publishes the digest. The Complete flag
 * orders the calls: before Final the digest cannot be read, after it no data can be added, and
 * Reset starts a new message. Chaining state is held as bytes and becomes words only while blocks
 * are compressed.
 */
#include "crypto/md5.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

const char kAlreadyComplete[] = "Message digest already complete.";
const char kNotComplete[] = "Message digest not complete.";

// Stored in little-endian byte order: the first four bytes load as 0x67452301.
const uint8_t kMd5InitialState[16] = {
    0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10,
};

// Integer part of |sin(i)| * 2^32 for i = 1..64.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Left rotation for each of the 64 steps; every round of 16 repeats its own four amounts.
constexpr int kShift[64] = {
    7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
    14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
    4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21,
};

// Assembled byte by byte, so neither the host's byte order nor the alignment of p matters.
inline uint32_t LoadLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void StoreLE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

inline uint32_t Rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// Runs the 64 steps on copies of the four state words. Each round of 16 has its own mixing
// function f and its own order g of reading the message words: step 17, for instance, reads word
// (5 * 17 + 1) & 15 = 6.
void Md5Block(uint32_t st[4], const uint8_t* block) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i) {
        m[i] = LoadLE32(block + 4 * i);
    }
    uint32_t a = st[0], b = st[1], c = st[2], d = st[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) & 15;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }
        // d is saved before the words shift along, because it becomes the next a; b is replaced
        // last, as c needs its old value.
        uint32_t t = d;
        d = c;
        c = b;
        b = b + Rotl(a + f + kSine[i] + m[g], kShift[i]);
        a = t;
    }
    // Adding the words from before the block makes the state depend on all earlier blocks.
    st[0] += a;
    st[1] += b;
    st[2] += c;
    st[3] += d;
}

}  // namespace

// ---- TMessageDigest ----

TMessageDigest::TMessageDigest(int32_t blockSize, int32_t digestSize)
    : BlockSize(blockSize), DigestSize(digestSize) {
    // Named with its class because overrides in derived classes cannot run during base
    // construction.
    TMessageDigest::Reset();
}

// Only counts. An override must call up to here, or the length that Final writes will be wrong.
void TMessageDigest::Compress(const uint8_t* /*data*/, int32_t count) {
    BlockCount += count;
}

void TMessageDigest::Update(const void* data, int32_t len) {
    if (Complete) {
        throw std::runtime_error(kAlreadyComplete);
    }
    if (len <= 0) {
        return;
    }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (Buffered > 0) {
        int32_t room = BlockSize - Buffered;
        // A partly filled block is completed first. With 60 bytes buffered and 100 arriving, 4
        // complete the block, 64 are compressed straight from the caller's memory and 32 stay
        // buffered.
        if (len < room) {
            std::memcpy(Block.data() + Buffered, p, size_t(len));
            Buffered += len;
            return;
        }
        std::memcpy(Block.data() + Buffered, p, size_t(room));
        Compress(Block.data(), 1);
        p += room;
        len -= room;
    }
    int32_t whole = len / BlockSize;
    if (whole > 0) {
        Compress(p, whole);
    }
    int32_t rest = len % BlockSize;
    std::memcpy(Block.data(), p + size_t(whole) * size_t(BlockSize), size_t(rest));
    Buffered = rest;
}

void TMessageDigest::UpdateString(std::string_view s) {
    // The largest multiple of 64 that fits the int32_t length of Update, so full pieces do not
    // shift the block alignment of a 64-byte digest.
    constexpr size_t kMaxPiece = size_t(std::numeric_limits<int32_t>::max() / 64 * 64);
    // The body runs even for an empty string, so that a call after Final still throws.
    do {
        size_t piece = std::min(s.size(), kMaxPiece);
        Update(s.data(), int32_t(piece));
        s.remove_prefix(piece);
    } while (!s.empty());
}

void TMessageDigest::UpdateStream(std::istream& stream) {
    char buf[1024];
    for (;;) {
        stream.read(buf, sizeof buf);
        auto got = stream.gcount();
        Update(buf, int32_t(got));
        // A short read means the end of the stream or an error, and either one simply ends the
        // input. Input of exactly 1024 bytes takes a second read that returns 0.
        if (got != std::streamsize(sizeof buf)) {
            break;
        }
    }
}

void TMessageDigest::Final() {
    Complete = true;
}

void TMessageDigest::Reset() {
    Block.assign(size_t(BlockSize), 0);
    Digest.assign(size_t(DigestSize), 0);
    Buffered = 0;
    BlockCount = 0;
    Complete = false;
}

std::string TMessageDigest::HexDigest() const {
    static const char kHex[] = "0123456789abcdef";
    const auto& d = DigestBytes();
    std::string out;
    out.reserve(d.size() * 2);
    for (uint8_t b : d) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

const std::vector<uint8_t>& TMessageDigest::DigestBytes() const {
    if (!Complete) {
        throw std::runtime_error(kNotComplete);
    }
    return Digest;
}

// ---- TMD4Family ----

TMD4Family::TMD4Family(int32_t blockSize, int32_t digestSize, const uint8_t* initialState,
                       bool bigEndian)
    : TMessageDigest(blockSize, digestSize),
      InitialState(initialState, initialState + digestSize),
      BigEndian(bigEndian) {
    // The base constructor cannot reach this class's Reset; finish it here.
    TMD4Family::Reset();
}

void TMD4Family::Reset() {
    TMessageDigest::Reset();
    State = InitialState;
}

void TMD4Family::Final() {
    if (Complete) {
        throw std::runtime_error(kAlreadyComplete);
    }
    // Taken before the padding, since the marker byte raises Buffered and an extra block raises
    // BlockCount.
    uint64_t bits = (uint64_t(BlockSize) * uint64_t(BlockCount) + uint64_t(Buffered)) * 8;
    Block[size_t(Buffered++)] = 0x80;
    // The length needs the last 8 bytes of a block. With 64-byte blocks, 55 buffered bytes plus
    // the marker just leave room; 56 leave only 7, so this block is zero-filled and compressed and
    // the length goes into another.
    if (BlockSize - Buffered < 8) {
        std::fill(Block.begin() + Buffered, Block.end(), 0);
        Compress(Block.data(), 1);
        Buffered = 0;
    }
    std::fill(Block.begin() + Buffered, Block.end() - 8, 0);
    uint8_t* len = Block.data() + BlockSize - 8;
    if (BigEndian) {
        for (int i = 0; i < 8; ++i) {
            len[i] = uint8_t(bits >> (56 - 8 * i));
        }
    } else {
        for (int i = 0; i < 8; ++i) {
            len[i] = uint8_t(bits >> (8 * i));
        }
    }
    Compress(Block.data(), 1);
    Buffered = 0;
    Digest = State;
    // State keeps its words in little-endian bytes, so a big-endian digest has each group of four
    // reversed.
    if (BigEndian) {
        for (size_t w = 0; w + 4 <= Digest.size(); w += 4) {
            std::reverse(Digest.begin() + long(w), Digest.begin() + long(w) + 4);
        }
    }
    TMessageDigest::Final();
}

// ---- TMD5 ----

TMD5::TMD5() : TMD4Family(64, 16, kMd5InitialState, false) {}

// The words are loaded and stored once per call rather than per block.
void TMD5::Compress(const uint8_t* data, int32_t count) {
    uint32_t st[4];
    for (int i = 0; i < 4; ++i) {
        st[i] = LoadLE32(State.data() + 4 * i);
    }
    for (int32_t n = 0; n < count; ++n) {
        Md5Block(st, data + size_t(n) * 64);
    }
    for (int i = 0; i < 4; ++i) {
        StoreLE32(State.data() + 4 * i, st[i]);
    }
    TMD4Family::Compress(data, count);
}

// ---- helpers ----

std::string Md5Hex(std::string_view data) {
    TMD5 md5;
    md5.UpdateString(data);
    md5.Final();
    return md5.HexDigest();
}

std::vector<uint8_t> Md5Bytes(std::string_view data) {
    TMD5 md5;
    md5.UpdateString(data);
    md5.Final();
    // Returns a copy, as the referenced digest goes away with md5.
    return md5.DigestBytes();
}
