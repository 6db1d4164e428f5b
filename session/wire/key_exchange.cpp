/*
 * Carries out the key exchange that opens an encrypted session. The answering side parses the RSA
 * key offer, makes seeds, builds a random key block, sends it encrypted through BuildKeyAnswer and
 * derives its session keys from the clear block; the offering side gets the same keys by running
 * DeriveSessionKeys on the block it decrypts. All lengths inside the block follow from the RSA key
 * size, so both sides must use the same bit count. Failures come back as a status, an empty result
 * or an error code.
 */
#include "session/wire/key_exchange.h"

#include <chrono>
#include <cstring>
#include <stdexcept>

#include "crypto/block_chain.h"
#include "crypto/crc32.h"
#include "crypto/fast_rsa.h"
#include "crypto/md5.h"
#include "crypto/random.h"
#include "crypto/random_byte.h"
#include "session/wire/frame.h"
#include "session/wire/frame_reader.h"
#include "session/wire/message_codes.h"

namespace {

std::string TickText() {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    // Cut to 32 bits, so the value wraps after about 49.7 days; it is only mixed into the seeds,
    // where a repeat does no harm to the format.
    return std::to_string(static_cast<uint32_t>(ms));
}

// One key-material byte: (Random(256) + RandomByte + seed) mod 256, then the generator is
// stirred by a random number (1..511) of discarded bytes.
uint8_t DrawKeyByte(TKeyByteSource& source, uint8_t seed) {
    // The cast keeps the low eight bits of the sum: 200 + 100 + 50 = 350 gives 94.
    const uint8_t b = static_cast<uint8_t>(source.General() + source.Byte() + seed);
    // This is the second General() value per key byte; the pool size in BuildKeyBlock counts on
    // exactly two.
    const uint32_t c = uint32_t(source.General()) + source.Byte() + 1;
    source.Discard(c);
    return b;
}

// The program's generators: the Random(256) values drawn in one go beforehand (each byte of
// the system generator is one uniform value in 0..255), RandomByte under one lock.
class TProgramKeyBytes final : public TKeyByteSource {
public:
    explicit TProgramKeyBytes(size_t generalCount) : Pool(generalCount) {
        RandomBytes(Pool.data(), Pool.size());
    }
    ~TProgramKeyBytes() override {
        // Writing through a volatile pointer keeps the compiler from dropping the zeroing as
        // useless just before the memory is freed. The wipe helpers below do the same.
        volatile uint8_t* p = Pool.data();
        for (size_t i = 0; i < Pool.size(); ++i) {
            p[i] = 0;
        }
    }
    uint8_t General() override {
        if (Next == Pool.size()) {  // not reached by the block's own count
            return static_cast<uint8_t>(Random(256));
        }
        return Pool[Next++];
    }
    uint8_t Byte() override { return Run.Byte(); }
    void Discard(uint32_t n) override { Run.Discard(n); }

private:
    std::vector<uint8_t> Pool;
    size_t Next = 0;
    TRandomByteRun Run;
};

uint32_t ReadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

template <size_t N>
void Wipe(std::array<uint8_t, N>& a) {
    volatile uint8_t* p = a.data();
    for (size_t i = 0; i < N; ++i) {
        p[i] = 0;
    }
}

void WipeVector(std::vector<uint8_t>& v) {
    volatile uint8_t* p = v.data();
    for (size_t i = 0; i < v.size(); ++i) {
        p[i] = 0;
    }
}

// Gives the number of significant bits, leading zero bytes and bits left out. For 00 01 FF the
// first non-zero byte is at index 1 and has one bit, so the result is 1 * 8 + 1 = 9; an empty or
// all-zero string gives 0.
size_t BitLength(const std::string& bigEndian) {
    size_t i = 0;
    while (i < bigEndian.size() && bigEndian[i] == 0) {
        ++i;
    }
    if (i == bigEndian.size()) {
        return 0;
    }
    // Must be unsigned: a negative char shifted right would never become 0 and the loop below
    // would not end.
    uint8_t top = static_cast<uint8_t>(bigEndian[i]);
    size_t bits = 0;
    while (top) {
        ++bits;
        top >>= 1;
    }
    return (bigEndian.size() - i - 1) * 8 + bits;
}

}  // namespace

std::array<uint8_t, 3> HelloFrame() {
    // Already a whole frame, with the length 1 in front of the code, whereas BuildServerHello
    // returns a bare payload that still needs its header.
    return {0x00, 0x01, mcHello};
}

std::vector<uint8_t> BuildServerHello() {
    return {mcServerHello};
}

const char* KeyOfferStatusText(TKeyOfferStatus s) {
    switch (s) {
        case TKeyOfferStatus::Ok:
            return "ok";
        case TKeyOfferStatus::NotAnOffer:
            return "not a key offer";
        case TKeyOfferStatus::Truncated:
            return "key offer truncated";
        case TKeyOfferStatus::KeyTooSmall:
            return "key too small for the key block";
        case TKeyOfferStatus::ModulusTruncated:
            return "modulus longer than the frame";
        case TKeyOfferStatus::ModulusTooShort:
            return "modulus has fewer bits than announced";
    }
    return "?";
}

uint8_t SecurityErrorCode(TKeyOfferStatus s) {
    // Every failed status, NotAnOffer included, maps to the same code.
    return s == TKeyOfferStatus::Ok ? 0 : SecurityErrorRsa;
}

// Reads the code, the key size in bits, a skip count with that many bytes to ignore, a four-byte
// exponent and the modulus. out is written only on Ok, so a failed parse leaves it as it was;
// bytes after the modulus are ignored.
TKeyOfferStatus ParseKeyOffer(const uint8_t* payload, size_t len, TKeyOffer& out) {
    TFrameReader r(payload, len);
    uint8_t code = 0, skip = 0;
    uint16_t bits = 0;
    if (!r.U8(code)) {
        return TKeyOfferStatus::Truncated;
    }
    if (code != mcKeyOffer) {
        return TKeyOfferStatus::NotAnOffer;
    }
    std::string exponent;
    // The order matters: each read starts where the last one ended, and || stops at the first that
    // fails, so Skip runs only with a count that was really read.
    if (!r.U16BE(bits) || !r.U8(skip) || !r.Skip(skip) || !r.Bytes(4, exponent)) {
        return TKeyOfferStatus::Truncated;
    }
    // Tested before the modulus is read, so a key that is too small is reported as such even if
    // its modulus is cut off.
    if (bits < MinRsaKeyBits) {
        return TKeyOfferStatus::KeyTooSmall;
    }
    std::string modulus;
    if (!r.Bytes(bits / 8, modulus)) {
        return TKeyOfferStatus::ModulusTruncated;
    }
    // Only sizes divisible by 8 with the top bit of the modulus set get through. For 1030 bits the
    // division gives 128 bytes, which hold at most 1024 bits, so the offer is refused.
    if (BitLength(modulus) < bits) {
        return TKeyOfferStatus::ModulusTooShort;
    }
    out.RsaKeyBits = bits;
    out.Exponent = std::move(exponent);
    out.Modulus = std::move(modulus);
    return TKeyOfferStatus::Ok;
}

// Writes the layout ParseKeyOffer reads. The modulus goes out as given, so it should be rsaKeyBits
// / 8 bytes long without a leading zero byte, which would make the parser find too few bits.
std::vector<uint8_t> BuildKeyOffer(uint16_t rsaKeyBits, const std::string& exponent,
                                   const std::string& modulus, uint8_t skipCount) {
    std::vector<uint8_t> p;
    p.reserve(8 + skipCount + modulus.size());
    p.push_back(mcKeyOffer);
    p.push_back(static_cast<uint8_t>(rsaKeyBits >> 8));
    p.push_back(static_cast<uint8_t>(rsaKeyBits & 0xFF));
    p.push_back(skipCount);
    p.insert(p.end(), skipCount, 0);
    std::string e = exponent;
    // The exponent field is always four bytes: longer values keep their last four, shorter ones
    // are padded in front, so 01 00 01 becomes 00 01 00 01.
    if (e.size() > 4) {
        e = e.substr(e.size() - 4);
    }
    p.insert(p.end(), 4 - e.size(), 0);
    p.insert(p.end(), e.begin(), e.end());
    p.insert(p.end(), modulus.begin(), modulus.end());
    return p;
}

// One byte less than the modulus, 127 for 1024 bits, so that the block taken as a number stays
// below the modulus, as RSA needs.
size_t KeyBlockLength(uint16_t rsaKeyBits) {
    return rsaKeyBits / 8 >= 1 ? rsaKeyBits / 8 - 1 : 0;
}

// 1024 bits give 128 - 56 = 72 bytes; from 2496 bits on the result is 256. Below 448 bits the
// subtraction wraps to a large value and the cap gives 256 as well, so callers test the key size
// first.
size_t Rc4MaterialLength(uint16_t rsaKeyBits) {
    // Computed in 16 bits without sign, as the client does, then capped.
    uint16_t f = static_cast<uint16_t>(rsaKeyBits / 8 - 56);
    return f > 256 ? 256 : f;
}

void TKeyBlockSeeds::Burn() {
    Wipe(Md5);
    Wipe(Sha256);
    Wipe(Sha512);
}

// Hashes both handles as decimal text together with the clock. The digests are no keys themselves:
// BuildKeyBlock adds them byte by byte to values from the random generators. The caller keeps the
// result and can wipe it with Burn.
TKeyBlockSeeds MakeKeyBlockSeeds(uint64_t appHandle, uint64_t mainHandle) {
    TKeyBlockSeeds s;
    const std::string a = std::to_string(appHandle);
    const std::string b = std::to_string(mainHandle);
    {
        TMD5 md5;
        md5.UpdateString(a);
        md5.UpdateString(b);
        md5.UpdateString(TickText());
        md5.Final();
        std::memcpy(s.Md5.data(), md5.DigestBytes().data(), 16);
        md5.Reset();
    }
    std::string text = a + b + TickText();
    auto h256 = Sha256(text.data(), text.size());
    std::memcpy(s.Sha256.data(), h256.data(), 32);
    // The clock is read again for each digest, so the three inputs may differ.
    text = a + b + TickText();
    auto h512 = Sha512(text.data(), text.size());
    std::memcpy(s.Sha512.data(), h512.data(), 64);
    WipeVector(h256);
    WipeVector(h512);
    return s;
}

std::vector<uint8_t> BuildKeyBlock(uint16_t rsaKeyBits, const TKeyBlockSeeds& seeds) {
    if (rsaKeyBits < MinRsaKeyBits) {
        return {};
    }
    // Two Random(256) values per key byte.
    TProgramKeyBytes source(2 * (32 + 16 + Rc4MaterialLength(rsaKeyBits)));
    return BuildKeyBlock(rsaKeyBits, seeds, source);
}

// For 1024 bits the block has 127 bytes: p[2] holds 71 for 72 bytes of RC4 material, and the
// checksum fills bytes 123 to 126. Keys below the minimum size give an empty block, which the
// caller has to test for.
std::vector<uint8_t> BuildKeyBlock(uint16_t rsaKeyBits, const TKeyBlockSeeds& seeds,
                                   TKeyByteSource& source) {
    if (rsaKeyBits < MinRsaKeyBits) {
        return {};
    }
    const size_t L = KeyBlockLength(rsaKeyBits);
    const size_t f = Rc4MaterialLength(rsaKeyBits);
    std::vector<uint8_t> p(L, 0);
    p[0] = mcKeyAnswer;
    p[1] = 0x00;
    // Stored less one so that the largest length, 256, fits into a byte as 255.
    p[2] = static_cast<uint8_t>(f - 1);
    for (size_t i = 0; i < 32; ++i) {
        p[KeyBlockTkOffset + i] = DrawKeyByte(source, seeds.Sha256[i]);
    }
    for (size_t i = 0; i < 16; ++i) {
        p[KeyBlockTivOffset + i] = DrawKeyByte(source, seeds.Md5[i]);
    }
    for (size_t i = 1; i <= f; ++i) {
        // i starts at 1, so the first byte uses seed byte 1 and the 64th wraps to seed byte 0. The
        // receiver needs none of the seeds.
        p[KeyBlockROffset + i - 1] = DrawKeyByte(source, seeds.Sha512[i % 64]);
    }
    // Fills any gap between the material and the checksum with random bytes; this has to come
    // before the CRC, which covers them.
    for (size_t i = KeyBlockROffset + f; i < L - 4; ++i) {
        p[i] = source.Byte();
    }
    uint32_t crc = CalcCRC32(p.data(), static_cast<uint32_t>(L - 4));
    for (int i = 0; i < 4; ++i) {
        // Low byte first, as ReadLe32 in CheckKeyBlock expects.
        p[L - 4 + i] = static_cast<uint8_t>(crc >> (8 * i));
    }
    return p;
}

const char* KeyBlockStatusText(TKeyBlockStatus s) {
    switch (s) {
        case TKeyBlockStatus::Ok:
            return "ok";
        case TKeyBlockStatus::BadLength:
            return "key block has the wrong length";
        case TKeyBlockStatus::BadTag:
            return "key block tag wrong";
        case TKeyBlockStatus::BadRc4Length:
            return "key block RC4 length wrong";
        case TKeyBlockStatus::BadChecksum:
            return "key block checksum wrong";
    }
    return "?";
}

TKeyBlockStatus CheckKeyBlock(const uint8_t* block, size_t len, uint16_t rsaKeyBits) {
    // Comes first because the reads below rely on len matching the key size.
    if (rsaKeyBits < MinRsaKeyBits || !block || len != KeyBlockLength(rsaKeyBits)) {
        return TKeyBlockStatus::BadLength;
    }
    if (block[0] != mcKeyAnswer || block[1] != 0x00) {
        return TKeyBlockStatus::BadTag;
    }
    // The expected length is worked out from the key size and only compared with the block, so a
    // wrong byte here can never steer a later read.
    if (block[2] != static_cast<uint8_t>(Rc4MaterialLength(rsaKeyBits) - 1)) {
        return TKeyBlockStatus::BadRc4Length;
    }
    uint32_t want = ReadLe32(block + len - 4);
    if (CalcCRC32(block, static_cast<uint32_t>(len - 4)) != want) {
        return TKeyBlockStatus::BadChecksum;
    }
    return TKeyBlockStatus::Ok;
}

void TSessionKeys::Burn() {
    Wipe(KeySeed);
    Wipe(IVSeed);
    Wipe(SessionRc4Key);
}

// Checks the block, then hashes each part of it into a key, so both ends reach the same keys from
// the same bytes. Nothing is derived from a block that fails the check. The result is secret and
// stays with the caller, who wipes it with Burn.
std::optional<TSessionKeys> DeriveSessionKeys(const uint8_t* block, size_t len,
                                              uint16_t rsaKeyBits) {
    if (CheckKeyBlock(block, len, rsaKeyBits) != TKeyBlockStatus::Ok) {
        return std::nullopt;
    }
    TSessionKeys k;
    const size_t f = Rc4MaterialLength(rsaKeyBits);
    const uint8_t* R = block + KeyBlockROffset;
    const size_t q = f / 4;
    // Splits the material into four parts whose SHA-512 digests, 64 bytes each, make up the
    // 256-byte RC4 key. The last part ends at f and takes the remainder: 73 bytes (a 1032-bit key)
    // split into 18, 18, 18 and 19.
    const size_t starts[5] = {0, q, 2 * q, 3 * q, f};
    for (int part = 0; part < 4; ++part) {
        auto d = Sha512(R + starts[part], starts[part + 1] - starts[part]);
        std::memcpy(k.SessionRc4Key.data() + 64 * part, d.data(), 64);
        WipeVector(d);
    }
    auto key = Sha256(block + KeyBlockTkOffset, 32);
    std::memcpy(k.KeySeed.data(), key.data(), 32);
    WipeVector(key);
    std::string tiv(reinterpret_cast<const char*>(block + KeyBlockTivOffset), 16);
    auto iv = Md5Bytes(tiv);
    std::memcpy(k.IVSeed.data(), iv.data(), 16);
    WipeVector(iv);
    std::fill(tiv.begin(), tiv.end(), '\0');
    return k;
}

// Encrypts the clear block with the offered key and puts the length header in front. It returns 0
// with a complete frame, or SecurityErrorRsa with an empty one. The block is left unchanged, since
// the caller still needs it for DeriveSessionKeys.
uint8_t BuildKeyAnswer(const TKeyOffer& offer, const std::vector<uint8_t>& block,
                       std::vector<uint8_t>& frame) {
    frame.clear();
    try {
        TFastRSA rsa;
        rsa.SetKeys(offer.Modulus, offer.Exponent, "0");
        std::vector<uint8_t> out(offer.Modulus.size() * 2 + 16 + block.size() * 2);
        int32_t n = rsa.Encrypt(block.data(), static_cast<int32_t>(block.size()), out.data());
        // A result that is not positive counts as a failure and has to be caught before the casts
        // to unsigned types.
        if (n <= 0 || !IsSendableLength(static_cast<size_t>(n)) ||
            static_cast<size_t>(n) > out.size()) {
            return SecurityErrorRsa;
        }
        frame.resize(FrameHeaderSize + n);
        EncodeFrameHeader(static_cast<uint16_t>(n), frame.data());
        std::memcpy(frame.data() + FrameHeaderSize, out.data(), n);
        return 0;
    } catch (const std::exception&) {
        frame.clear();
        return SecurityErrorRsa;
    }
}
