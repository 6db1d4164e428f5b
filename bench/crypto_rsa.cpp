// TFastRSA on one key block of a 2,048-bit key (255 bytes, e = 65537) beside gcry_mpi_powm of
// the same block number, and MontgomeryModExp with a full-size exponent beside gcry_mpi_powm.
// The iteration time is ours; "vs_gcrypt" is our time divided by libgcrypt's.
#include <benchmark/benchmark.h>
#include <gcrypt.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "bench/run_beside.h"
#include "crypto/fast_rsa.h"
#include "crypto/gcrypt_init.h"
#include "crypto/rsa_integer.h"

namespace {

constexpr int kBits = 2048;

// Gives the number as unsigned big-endian bytes without leading zeros. libgcrypt allocates the
// buffer, so it is copied and then released with gcry_free.
std::string MpiBytes(gcry_mpi_t m) {
    unsigned char* buf = nullptr;
    size_t n = 0;
    gcry_mpi_aprint(GCRYMPI_FMT_USG, &buf, &n, m);
    std::string out(reinterpret_cast<char*>(buf), n);
    gcry_free(buf);
    return out;
}

// The caller owns the returned number and must release it.
gcry_mpi_t BytesMpi(const std::string& b) {
    gcry_mpi_t m = nullptr;
    gcry_mpi_scan(&m, GCRYMPI_FMT_USG, b.data(), b.size(), nullptr);
    return m;
}

struct Key {
    std::string n, e, d;
};

// One generated key for the whole run.
const Key& TestKey() {
    // EnsureGcrypt runs in here, ahead of key generation, so both benchmarks fetch the key before
    // they make any other libgcrypt call. If generation throws, the static stays uninitialised and
    // the next call tries again.
    static const Key key = [] {
        EnsureGcrypt();
        gcry_sexp_t params = nullptr, pair = nullptr;
        gcry_sexp_build(&params, nullptr, "(genkey (rsa (nbits %d) (rsa-use-e %d)))", kBits, 65537);
        if (gcry_pk_genkey(&pair, params) != 0) {
            throw std::runtime_error("key generation failed");
        }
        Key k;
        for (auto [name, field] :
             {std::pair{"n", &k.n}, std::pair{"e", &k.e}, std::pair{"d", &k.d}}) {
            // The token is a list such as (n value), so index 1 picks the value. Both the list and
            // the number are new objects, released in each round.
            gcry_sexp_t token = gcry_sexp_find_token(pair, name, 0);
            gcry_mpi_t m = gcry_sexp_nth_mpi(token, 1, GCRYMPI_FMT_USG);
            *field = MpiBytes(m);
            gcry_mpi_release(m);
            gcry_sexp_release(token);
        }
        gcry_sexp_release(pair);
        gcry_sexp_release(params);
        return k;
    }();
    return key;
}

void BM_TFastRSAEncryptKeyBlock(benchmark::State& state) {
    const Key& key = TestKey();
    TFastRSA rsa;
    rsa.SetKeys(key.n, key.e, "0");
    // 2048 / 8 - 1 = 255 bytes. With the byte 0x07 in front, the reference's number has 3 + 2040 =
    // 2043 bits and so stays below the 2048-bit modulus.
    std::string block(kBits / 8 - 1, '\0');
    for (size_t i = 0; i < block.size(); ++i) {
        block[i] = char(i * 73 + 0xC2);
    }
    std::vector<uint8_t> out(kBits / 8 + 8);
    // The number the framing makes of the block: the bits 111 in front of it.
    gcry_mpi_t m = BytesMpi("\x07" + block), n = BytesMpi(key.n), e = BytesMpi(key.e);
    // Receives the result of each power. It lives outside the lambda so that one number is reused
    // by all runs, and it is released with the operands after the last one.
    gcry_mpi_t c = gcry_mpi_new(0);
    RunBeside(
        state,
        [&] {
            benchmark::DoNotOptimize(rsa.Encrypt(block.data(), int32_t(block.size()), out.data()));
        },
        [&] {
            gcry_mpi_powm(c, m, e, n);
            benchmark::DoNotOptimize(c);
        });
    for (gcry_mpi_t x : {m, n, e, c}) {
        gcry_mpi_release(x);
    }
}
BENCHMARK(BM_TFastRSAEncryptKeyBlock)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_MontgomeryModExpFullExponent(benchmark::State& state) {
    const Key& key = TestKey();
    // Dropping the last byte of the modulus leaves n / 256 rounded down, a base that is nearly
    // full size yet surely smaller than n.
    const std::string base = key.n.substr(0, key.n.size() - 1);
    const TFastRSAMaxDigit b = rsa_integer::FromBytes(base), d = rsa_integer::FromBytes(key.d),
                           n = rsa_integer::FromBytes(key.n);
    // Made from the same byte strings as b, d and n, so both sides raise the same base to the same
    // exponent.
    gcry_mpi_t gb = BytesMpi(base), gd = BytesMpi(key.d), gn = BytesMpi(key.n);
    gcry_mpi_t r = gcry_mpi_new(0);
    TFastRSAMaxDigit result;
    RunBeside(
        state, [&] { MontgomeryModExp(b, d, n, result); },
        [&] {
            gcry_mpi_powm(r, gb, gd, gn);
            benchmark::DoNotOptimize(r);
        });
    for (gcry_mpi_t x : {gb, gd, gn, r}) {
        gcry_mpi_release(x);
    }
}
BENCHMARK(BM_MontgomeryModExpFullExponent)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
