/*
 * Makes, stores, loads and applies an RSA private key whose numbers travel as big-endian byte
 * strings and become libgcrypt integers only inside the functions that calculate. Generation and
 * loading both end in CheckKey and then FindFactors, so a key from either has passed the same
 * tests and carries its primes when they could be found. Saving writes n, e and d as hex lines
 * under a fixed header, and loading expects them in that order. Decryption takes the faster route
 * through the primes and falls back to the private exponent without them.
 */
#include "localserver/rsa_key.h"

#include <fcntl.h>
#include <gcrypt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include "crypto/gcrypt_init.h"

namespace {

constexpr char kFileHeader[] = "vantok-localserver rsa key";
// The largest allowed key has 2048 bytes in n and at most as many in d, so about 8 KiB of hex; the
// limit only stops files that cannot be keys.
constexpr size_t kMaxFileSize = 64 * 1024;

struct MpiRelease {
    void operator()(gcry_mpi_t m) const { gcry_mpi_release(m); }
};
struct SexpRelease {
    void operator()(gcry_sexp_t s) const { gcry_sexp_release(s); }
};
using Mpi = std::unique_ptr<gcry_mpi, MpiRelease>;
using Sexp = std::unique_ptr<gcry_sexp, SexpRelease>;

void SetError(std::string* error, const std::string& text) {
    if (error) {
        *error = text;
    }
}

// Empty input is the number zero, not a failure; null means that libgcrypt could not read the
// bytes. Callers therefore test for null, and those for whom zero is unusable must test for that
// as well.
Mpi MpiFromBytes(const std::string& bytes) {
    gcry_mpi_t m = nullptr;
    if (bytes.empty()) {
        return Mpi(gcry_mpi_new(0));
    }
    if (gcry_mpi_scan(&m, GCRYMPI_FMT_USG, bytes.data(), bytes.size(), nullptr) != 0) {
        return nullptr;
    }
    return Mpi(m);
}

// Minimal big-endian bytes; zero gives an empty string.
std::string MpiToBytes(gcry_mpi_t m) {
    if (gcry_mpi_cmp_ui(m, 0) == 0) {
        return {};
    }
    unsigned char* buf = nullptr;
    size_t n = 0;
    // A failure looks the same as zero to the caller. GenerateRsaKey still notices it, because an
    // empty modulus has 0 bits and CheckKey refuses zero exponents.
    if (gcry_mpi_aprint(GCRYMPI_FMT_USG, &buf, &n, m) != 0) {
        return {};
    }
    std::string out(reinterpret_cast<char*>(buf), n);
    // The buffer was allocated by libgcrypt, so it must go back through gcry_free, after its bytes
    // have been copied.
    gcry_free(buf);
    return out;
}

std::string StripLeadingZeros(std::string s) {
    // When all bytes are zero the search gives npos and erase clears the whole string, so zero
    // ends up empty, the same form MpiToBytes uses.
    s.erase(0, s.find_first_not_of('\0'));
    return s;
}

std::string ToHex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        // The cast keeps bytes from 0x80 up from turning into negative indexes where char is
        // signed; 0xA7 becomes "a7".
        out.push_back(kDigits[uint8_t(c) >> 4]);
        out.push_back(kDigits[uint8_t(c) & 15]);
    }
    return out;
}

std::optional<std::string> FromHex(const std::string& hex) {
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    if (hex.empty() || hex.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = value(hex[i]), lo = value(hex[i + 1]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        out.push_back(char(hi * 16 + lo));
    }
    return out;
}

// The checks a key must pass before it is used: sizes, n odd, 1 < e < 2^32, 0 < d < n, and
// a test value that comes back through encryption and decryption.
bool CheckKey(const RsaPrivateKey& key, std::string* error) {
    EnsureGcrypt();
    const int bits = key.Bits();
    // The size test comes first so that a zero modulus never reaches the modular arithmetic below.
    if (bits < kRsaMinKeyBits || bits > kRsaMaxKeyBits) {
        SetError(error, "RSA key: modulus of " + std::to_string(bits) + " bits");
        return false;
    }
    Mpi n = MpiFromBytes(key.Modulus), e = MpiFromBytes(key.PublicExponent),
        d = MpiFromBytes(key.PrivateExponent);
    if (!n || !e || !d || !gcry_mpi_test_bit(n.get(), 0) || !gcry_mpi_test_bit(e.get(), 0) ||
        gcry_mpi_cmp_ui(e.get(), 1) <= 0 || gcry_mpi_get_nbits(e.get()) > 32 ||
        gcry_mpi_cmp_ui(d.get(), 0) == 0 || gcry_mpi_cmp(d.get(), n.get()) >= 0) {
        SetError(error, "RSA key: inconsistent numbers");
        return false;
    }
    // The probe has 31 bits and n at least 456, so it is already reduced mod n and must come back
    // unchanged when d undoes e.
    Mpi probe(gcry_mpi_set_ui(nullptr, 0x5A17C0DE)), c(gcry_mpi_new(0)), back(gcry_mpi_new(0));
    gcry_mpi_powm(c.get(), probe.get(), e.get(), n.get());
    gcry_mpi_powm(back.get(), c.get(), d.get(), n.get());
    if (gcry_mpi_cmp(back.get(), probe.get()) != 0) {
        SetError(error, "RSA key: the private exponent does not match");
        return false;
    }
    return true;
}

// Finds p and q from n, e and d: d*e - 1 = 2^t * r; for a base g, some g^(r*2^i) is a square
// root of 1 other than +-1, whose gcd with n is a factor. False when none is found.
bool FindFactors(RsaPrivateKey& key) {
    Mpi n = MpiFromBytes(key.Modulus), e = MpiFromBytes(key.PublicExponent),
        d = MpiFromBytes(key.PrivateExponent);
    if (!n || !e || !d) {
        return false;
    }
    Mpi k(gcry_mpi_new(0)), r(gcry_mpi_new(0)), nMinus1(gcry_mpi_new(0));
    // For a matching key, k = d*e - 1 is a multiple of the order of every base that shares no
    // factor with n, so g^k is 1 mod n.
    gcry_mpi_mul(k.get(), d.get(), e.get());
    gcry_mpi_sub_ui(k.get(), k.get(), 1);
    gcry_mpi_sub_ui(nMinus1.get(), n.get(), 1);
    unsigned t = 0;
    // Counts the trailing zero bits of k; the length bound ends the loop if k is zero. With n = 15
    // and d = e = 3, k is 8, so t = 3 and r = 1. Base 2 then gives 2, 4, 1: the root before 1 is
    // 4, and gcd(4 - 1, 15) = 3 leaves 5 as the other factor.
    while (t < gcry_mpi_get_nbits(k.get()) && !gcry_mpi_test_bit(k.get(), t)) {
        ++t;
    }
    if (t == 0) {
        return false;
    }
    gcry_mpi_rshift(r.get(), k.get(), t);
    Mpi y(gcry_mpi_new(0)), x(gcry_mpi_new(0)), g(gcry_mpi_new(0)), p(gcry_mpi_new(0)),
        q(gcry_mpi_new(0)), rest(gcry_mpi_new(0));
    for (unsigned base = 2; base < 200; ++base) {
        gcry_mpi_set_ui(g.get(), base);
        gcry_mpi_powm(y.get(), g.get(), r.get(), n.get());
        // This base starts at 1 or -1, so squaring it can only show the trivial roots; another
        // base is needed.
        if (gcry_mpi_cmp_ui(y.get(), 1) == 0 || gcry_mpi_cmp(y.get(), nMinus1.get()) == 0) {
            continue;
        }
        for (unsigned i = 0; i < t; ++i) {
            // On each round x is the square of y. The swap at the end makes that square the next
            // y, so y still holds the root when x turns out to be 1.
            gcry_mpi_mulm(x.get(), y.get(), y.get(), n.get());
            if (gcry_mpi_cmp_ui(x.get(), 1) == 0) {
                gcry_mpi_sub_ui(y.get(), y.get(), 1);
                gcry_mpi_gcd(p.get(), y.get(), n.get());
                gcry_mpi_div(q.get(), rest.get(), n.get(), p.get(), 0);
                // Both factors must be above 1 and divide n exactly before the key is touched, so
                // PrimeP and PrimeQ are set together or not at all.
                if (gcry_mpi_cmp_ui(p.get(), 1) <= 0 || gcry_mpi_cmp_ui(rest.get(), 0) != 0 ||
                    gcry_mpi_cmp_ui(q.get(), 1) <= 0) {
                    return false;
                }
                key.PrimeP = MpiToBytes(p.get());
                key.PrimeQ = MpiToBytes(q.get());
                return true;
            }
            // The next square would be 1 with -1 as its root, which gives no factor.
            if (gcry_mpi_cmp(x.get(), nMinus1.get()) == 0) {
                break;
            }
            std::swap(x, y);
        }
    }
    return false;
}

// c^d mod n by the Chinese remainder theorem: c^(d mod p-1) mod p and c^(d mod q-1) mod q,
// joined with q^-1 mod p. False when the factors do not fit (then the caller uses d).
bool PowmCrt(gcry_mpi_t out, gcry_mpi_t c, gcry_mpi_t d, gcry_mpi_t p, gcry_mpi_t q) {
    Mpi pm1(gcry_mpi_new(0)), qm1(gcry_mpi_new(0)), dp(gcry_mpi_new(0)), dq(gcry_mpi_new(0)),
        qinv(gcry_mpi_new(0)), m1(gcry_mpi_new(0)), m2(gcry_mpi_new(0)), h(gcry_mpi_new(0));
    gcry_mpi_sub_ui(pm1.get(), p, 1);
    gcry_mpi_sub_ui(qm1.get(), q, 1);
    gcry_mpi_mod(dp.get(), d, pm1.get());
    gcry_mpi_mod(dq.get(), d, qm1.get());
    // No inverse exists when p and q share a factor; out is still untouched then.
    if (!gcry_mpi_invm(qinv.get(), q, p)) {
        return false;
    }
    gcry_mpi_powm(m1.get(), c, dp.get(), p);
    gcry_mpi_powm(m2.get(), c, dq.get(), q);
    // h = qinv * (m1 - m2) mod p, m = m2 + h * q
    gcry_mpi_subm(h.get(), m1.get(), m2.get(), p);
    gcry_mpi_mulm(h.get(), h.get(), qinv.get(), p);
    // No final reduction is needed: h is at most p - 1 and m2 at most q - 1, so the sum stays
    // below p*q. With p = 3, q = 5, d = 3 and c = 13, m1 is 1, m2 is 2 and h is 1, giving 2 + 1*5
    // = 7, and 7^3 mod 15 is 13 again.
    gcry_mpi_mul(out, h.get(), q);
    gcry_mpi_add(out, out, m2.get());
    return true;
}

// write may take only part of the text, so the loop goes on from what was accepted. An interrupted
// call is repeated; a result of 0 counts as failure, since retrying it could loop forever.
bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += size_t(n);
    }
    return true;
}

}  // namespace

// Counts from the highest set bit, not in whole bytes: 01 00 has 1*8 + 1 = 9 bits. A missing or
// zero modulus gives 0, which CheckKey and RsaDecryptBlock both refuse.
int RsaPrivateKey::Bits() const {
    const std::string n = StripLeadingZeros(Modulus);
    if (n.empty()) {
        return 0;
    }
    int top = 0;
    for (unsigned v = uint8_t(n[0]); v != 0; v >>= 1) {
        ++top;
    }
    return int(n.size() - 1) * 8 + top;
}

std::string RsaPrivateKey::ModulusBytes() const {
    return StripLeadingZeros(Modulus);
}

std::string RsaPrivateKey::PublicExponentBytes() const {
    const std::string e = StripLeadingZeros(PublicExponent);
    if (e.size() > 4) {
        return {};
    }
    // Pads on the left to keep the value: 65537 is 01 00 01 and becomes 00 01 00 01.
    return std::string(4 - e.size(), '\0') + e;
}

std::optional<RsaPrivateKey> GenerateRsaKey(int bits, std::string* error) {
    if (bits < kRsaMinKeyBits || bits > kRsaMaxKeyBits || bits % 2 != 0) {
        SetError(error, "RSA key size must be even and " + std::to_string(kRsaMinKeyBits) + " to " +
                            std::to_string(kRsaMaxKeyBits) + " bits");
        return std::nullopt;
    }
    EnsureGcrypt();
    gcry_sexp_t raw = nullptr;
    if (gcry_sexp_build(&raw, nullptr, "(genkey (rsa (nbits %d) (rsa-use-e %d)))", bits,
                        int(kRsaPublicExponent)) != 0) {
        SetError(error, "RSA key: cannot build the parameters");
        return std::nullopt;
    }
    Sexp params(raw);
    gcry_sexp_t made = nullptr;
    if (gcry_error_t err = gcry_pk_genkey(&made, params.get())) {
        SetError(error, std::string("RSA key generation failed: ") + gcry_strerror(err));
        return std::nullopt;
    }
    Sexp keyPair(made);
    Sexp priv(gcry_sexp_find_token(keyPair.get(), "private-key", 0));
    RsaPrivateKey key;
    for (auto [name, field] : {std::pair{"n", &key.Modulus}, std::pair{"e", &key.PublicExponent},
                               std::pair{"d", &key.PrivateExponent}}) {
        // A missing section, token or number is passed along as null, so the one test of value
        // covers all three.
        Sexp token(priv ? gcry_sexp_find_token(priv.get(), name, 0) : nullptr);
        Mpi value(token ? gcry_sexp_nth_mpi(token.get(), 1, GCRYMPI_FMT_USG) : nullptr);
        if (!value) {
            SetError(error, "RSA key: libgcrypt gave no key");
            return std::nullopt;
        }
        *field = MpiToBytes(value.get());
    }
    if (key.Bits() != bits) {
        SetError(error, "RSA key: got a modulus of " + std::to_string(key.Bits()) + " bits");
        return std::nullopt;
    }
    if (!CheckKey(key, error)) {
        return std::nullopt;
    }
    // The result may be ignored: without primes the key works through d, only slower.
    FindFactors(key);
    return key;
}

bool SaveRsaKey(const RsaPrivateKey& key, const std::string& path, std::string* error) {
    const std::string text = std::string(kFileHeader) + "\nn " + ToHex(key.Modulus) + "\ne " +
                             ToHex(key.PublicExponent) + "\nd " + ToHex(key.PrivateExponent) + "\n";
    // The temporary name lies beside the target so that the rename stays within one file system
    // and replaces an old key in a single step. mkostemp writes the chosen name back into this
    // string.
    std::string tmp = path + ".tmp-XXXXXX";
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);  // created with mode 0600
    if (fd < 0) {
        SetError(error, "cannot create " + tmp + ": " + std::strerror(errno));
        return false;
    }
    // The text is flushed to disk before the rename, so path is not switched to a file whose
    // contents are still waiting to be written.
    bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
    // Kept because close may change errno before the message is built.
    const int writeErrno = errno;
    // close stands first so that the descriptor is released even after a failed write.
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) {
        return true;
    }
    SetError(error, "cannot write " + path + ": " + std::strerror(ok ? errno : writeErrno));
    ::unlink(tmp.c_str());
    return false;
}

std::optional<RsaPrivateKey> LoadRsaKey(const std::string& path, std::string* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SetError(error, "cannot open " + path + ": " + std::strerror(errno));
        return std::nullopt;
    }
    std::string text;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A read of 0 is the end of the file and leaves the loop with the text; a negative result
        // or too much text fails. The sign is tested first, so a negative n is never converted to
        // size_t.
        if (n <= 0 || text.size() + size_t(n) > kMaxFileSize) {
            if (n != 0) {
                ::close(fd);
                SetError(error, path + ": unreadable or too large");
                return std::nullopt;
            }
            break;
        }
        text.append(buf, size_t(n));
    }
    ::close(fd);

    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kFileHeader) {
        SetError(error, path + ": not an RSA key file");
        return std::nullopt;
    }
    RsaPrivateKey key;
    for (auto [name, field] : {std::pair{"n ", &key.Modulus}, std::pair{"e ", &key.PublicExponent},
                               std::pair{"d ", &key.PrivateExponent}}) {
        // Stays empty when the line is missing, has another prefix or holds bad hex, so one test
        // below handles every kind of damage.
        std::optional<std::string> bytes;
        if (std::getline(in, line) && line.rfind(name, 0) == 0) {
            bytes = FromHex(line.substr(2));
        }
        if (!bytes) {
            SetError(error, path + ": damaged RSA key file");
            return std::nullopt;
        }
        *field = StripLeadingZeros(*bytes);
    }
    // Collected apart from *error so that the path can be put in front of it.
    std::string reason;
    if (!CheckKey(key, &reason)) {
        SetError(error, path + ": " + reason);
        return std::nullopt;
    }
    FindFactors(key);
    return key;
}

std::optional<std::string> RsaDecryptBlock(const RsaPrivateKey& key, const uint8_t* data,
                                           size_t len) {
    const int bits = key.Bits();
    if (bits < 2 || len == 0 || data == nullptr) {
        return std::nullopt;
    }
    const size_t m = size_t(bits), w = m - 1;
    // Bounds the input before it is converted; leading zero bytes count too. A 1024-bit key
    // accepts up to 8 * 128 = 1024 bytes.
    if (len > kRsaMaxBlocks * ((m + 7) / 8)) {
        return std::nullopt;
    }
    EnsureGcrypt();
    Mpi n = MpiFromBytes(key.Modulus), d = MpiFromBytes(key.PrivateExponent);
    gcry_mpi_t raw = nullptr;
    if (!n || !d || gcry_mpi_scan(&raw, GCRYMPI_FMT_USG, data, len, nullptr) != 0) {
        return std::nullopt;
    }
    Mpi x(raw);
    // Zeros in front up to a multiple of m bits; a zero number is one block.
    const size_t blocks = std::max<size_t>(1, (gcry_mpi_get_nbits(x.get()) + m - 1) / m);
    // Needed besides the byte limit, which rounds each block up to whole bytes: at 457 bits it
    // admits 464 bytes, or 3712 bits, which can fill 9 blocks.
    if (blocks > kRsaMaxBlocks) {
        return std::nullopt;
    }
    std::vector<bool> joined;
    joined.reserve(blocks * w);
    Mpi c(gcry_mpi_new(0)), plain(gcry_mpi_new(0));
    Mpi p = MpiFromBytes(key.PrimeP), q = MpiFromBytes(key.PrimeQ);
    // Empty prime strings convert to zero rather than null, so the strings themselves must be
    // tested as well.
    const bool crt = !key.PrimeP.empty() && !key.PrimeQ.empty() && p && q;
    // Runs from the highest block down, the order in which the plaintext bits join. The shift
    // drops the lower blocks and the clear removes the higher ones, leaving bits i*m to i*m + m -
    // 1.
    for (size_t i = blocks; i-- > 0;) {
        gcry_mpi_rshift(c.get(), x.get(), unsigned(i * m));
        gcry_mpi_clear_highbit(c.get(), unsigned(m));
        if (gcry_mpi_cmp(c.get(), n.get()) >= 0) {
            return std::nullopt;
        }
        if (!crt || !PowmCrt(plain.get(), c.get(), d.get(), p.get(), q.get())) {
            gcry_mpi_powm(plain.get(), c.get(), d.get(), n.get());
        }
        // Each block carries only w bits, so a longer result cannot come from the framing and
        // would not fit the loop below.
        if (gcry_mpi_get_nbits(plain.get()) > w) {
            return std::nullopt;
        }
        // Writes exactly w bits, highest first; zeros at the front of a later block are data and
        // must not be lost.
        for (size_t b = w; b-- > 0;) {
            joined.push_back(gcry_mpi_test_bit(plain.get(), unsigned(b)) != 0);
        }
    }
    // Leading zeros, then the prefix bits 111, then whole bytes.
    size_t at = 0;
    while (at < joined.size() && !joined[at]) {
        ++at;
    }
    for (int k = 0; k < 3; ++k, ++at) {
        if (at >= joined.size() || !joined[at]) {
            return std::nullopt;
        }
    }
    if ((joined.size() - at) % 8 != 0) {
        return std::nullopt;
    }
    // When nothing follows the prefix, the result is an empty string, which is a success and
    // differs from nullopt.
    std::string out((joined.size() - at) / 8, '\0');
    for (size_t i = 0; at + i < joined.size(); ++i) {
        if (joined[at + i]) {
            // The first bit of each group goes to 0x80, so 01000001 becomes 0x41.
            out[i / 8] = char(uint8_t(out[i / 8]) | (0x80 >> (i % 8)));
        }
    }
    return out;
}
