// CalcCRC32 and TMD5 over 1 MiB, each timed beside libgcrypt's own CRC32 / MD5 on the same
// buffer. The iteration time is ours; "vs_gcrypt" is our time divided by libgcrypt's.
#include <benchmark/benchmark.h>
#include <gcrypt.h>

#include <vector>

#include "bench/run_beside.h"
#include "crypto/crc32.h"
#include "crypto/gcrypt_init.h"
#include "crypto/md5.h"

namespace {

// 1,048,576 bytes, which fits both the uint32_t and the int32_t length casts below.
constexpr size_t kSize = 1 << 20;

// Filled on the first call, which both benchmarks make before timing starts, then shared
// read-only.
const std::vector<uint8_t>& Buffer() {
    static const std::vector<uint8_t> buf = [] {
        std::vector<uint8_t> b(kSize);
        uint32_t x = 1;
        for (auto& v : b) {
            // Unsigned arithmetic wraps modulo 2^32. The top byte is taken because the low bits of
            // such a generator repeat after short periods. The first step gives 1015568748, whose
            // top byte is 60.
            x = x * 1664525u + 1013904223u;
            v = uint8_t(x >> 24);
        }
        return b;
    }();
    return buf;
}

void BM_CalcCRC32(benchmark::State& state) {
    EnsureGcrypt();
    const auto& buf = Buffer();
    RunBeside(
        state, [&] { benchmark::DoNotOptimize(CalcCRC32(buf.data(), uint32_t(buf.size()))); },
        [&] {
            // libgcrypt writes the whole digest without being told the array's size, so it must
            // hold 4 bytes here and 16 for MD5.
            unsigned char out[4];
            gcry_md_hash_buffer(GCRY_MD_CRC32, out, buf.data(), buf.size());
            benchmark::DoNotOptimize(out);
        });
    // Counts the bytes of our side only, not those hashed by the reference.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}
BENCHMARK(BM_CalcCRC32)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_TMD5(benchmark::State& state) {
    EnsureGcrypt();
    const auto& buf = Buffer();
    RunBeside(
        state,
        [&] {
            // A new object for each run, because a digest must start from the initial state.
            TMD5 md5;
            md5.Update(buf.data(), int32_t(buf.size()));
            md5.Final();
            benchmark::DoNotOptimize(md5.DigestBytes().data());
        },
        [&] {
            unsigned char out[16];
            gcry_md_hash_buffer(GCRY_MD_MD5, out, buf.data(), buf.size());
            benchmark::DoNotOptimize(out);
        });
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}
BENCHMARK(BM_TMD5)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
