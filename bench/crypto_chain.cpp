// Chained Twofish-256 over payloads of 64 KiB and of frame sizes whose last block is partial,
// beside libgcrypt's own CBC over the same bytes rounded up to whole blocks (the same number of
// block operations). Counter "ratio" = our throughput / libgcrypt CBC throughput.
#include <benchmark/benchmark.h>
#include <gcrypt.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "crypto/block_chain.h"
#include "crypto/gcrypt_init.h"

namespace {

constexpr size_t kBlock = 16;

std::vector<uint8_t> Filled(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = static_cast<uint8_t>(seed + i * 31);
    }
    return v;
}

using Clock = std::chrono::steady_clock;

void RunChain(benchmark::State& state, bool encrypt) {
    EnsureGcrypt();
    const size_t payload = static_cast<size_t>(state.range(0));
    const auto key = Filled(32, 1);
    const auto iv = Filled(16, 2);
    auto buf = Filled(payload, 3);
    auto whole = Filled((payload + kBlock - 1) / kBlock * kBlock, 3);

    TChainedCipher ours(BlockCipherKind::Twofish256, key.data(), key.size());
    ours.SetIV(iv.data());
    gcry_cipher_hd_t ref = nullptr;
    gcry_cipher_open(&ref, GCRY_CIPHER_TWOFISH, GCRY_CIPHER_MODE_CBC, 0);
    gcry_cipher_setkey(ref, key.data(), key.size());
    gcry_cipher_setiv(ref, iv.data(), iv.size());

    double oursSec = 0;
    double refSec = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        if (encrypt) {
            ours.Encrypt(buf.data(), buf.size());
        } else {
            ours.Decrypt(buf.data(), buf.size());
        }
        auto t1 = Clock::now();
        if (encrypt) {
            gcry_cipher_encrypt(ref, whole.data(), whole.size(), nullptr, 0);
        } else {
            gcry_cipher_decrypt(ref, whole.data(), whole.size(), nullptr, 0);
        }
        auto t2 = Clock::now();
        benchmark::DoNotOptimize(buf.data());
        benchmark::DoNotOptimize(whole.data());
        oursSec += std::chrono::duration<double>(t1 - t0).count();
        refSec += std::chrono::duration<double>(t2 - t1).count();
    }
    gcry_cipher_close(ref);

    const double bytes = static_cast<double>(state.iterations()) * payload;
    state.SetBytesProcessed(static_cast<int64_t>(2 * bytes));
    if (oursSec > 0 && refSec > 0) {
        state.counters["ours_MBps"] = bytes / oursSec / 1e6;
        state.counters["gcry_cbc_MBps"] = bytes / refSec / 1e6;
        state.counters["ratio"] = refSec / oursSec;  // throughput ratio, same bytes
    }
}

void BM_ChainTwofish256Encrypt(benchmark::State& state) {
    RunChain(state, true);
}
void BM_ChainTwofish256Decrypt(benchmark::State& state) {
    RunChain(state, false);
}

}  // namespace

// 64 KiB, and two frame sizes with a partial last block.
BENCHMARK(BM_ChainTwofish256Encrypt)->Arg(64 * 1024)->Arg(8190)->Arg(100)->MinTime(0.5);
BENCHMARK(BM_ChainTwofish256Decrypt)->Arg(64 * 1024)->Arg(8190)->Arg(100)->MinTime(0.5);
