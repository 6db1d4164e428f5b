// Program versions: four 16-bit parts (major, minor, release, build).
#pragma once

#include <array>
#include <cstdint>

using TVersion = std::array<uint16_t, 4>;

// Compares the first Parts parts (1 to 4) in order, major first: -1 when A is older, 0 when
// equal, 1 when A is newer. Every part counts in full, so 1.256.0.0 is older than 2.0.0.0.
constexpr int CompareVersions(const TVersion& A, const TVersion& B, int Parts = 4) {
    for (int I = 0; I < Parts && I < 4; ++I) {
        if (A[I] != B[I]) {
            return A[I] < B[I] ? -1 : 1;
        }
    }
    return 0;
}
