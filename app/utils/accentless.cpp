#include "app/utils/accentless.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

// The accented Czech letters in code page 1250 and the plain capital each folds to.
struct Fold {
    uint8_t Upper, Lower;
    char Plain;
};

constexpr std::array<Fold, 15> Folds = {{
    {0xC1, 0xE1, 'A'},  // Á á
    {0xC8, 0xE8, 'C'},  // Č č
    {0xCF, 0xEF, 'D'},  // Ď ď
    {0xC9, 0xE9, 'E'},  // É é
    {0xCC, 0xEC, 'E'},  // Ě ě
    {0xCD, 0xED, 'I'},  // Í í
    {0xD2, 0xF2, 'N'},  // Ň ň
    {0xD3, 0xF3, 'O'},  // Ó ó
    {0xD8, 0xF8, 'R'},  // Ř ř
    {0x8A, 0x9A, 'S'},  // Š š
    {0x8D, 0x9D, 'T'},  // Ť ť
    {0xDA, 0xFA, 'U'},  // Ú ú
    {0xD9, 0xF9, 'U'},  // Ů ů
    {0xDD, 0xFD, 'Y'},  // Ý ý
    {0x8E, 0x9E, 'Z'},  // Ž ž
}};

constexpr std::array<uint8_t, 256> MakeKeys() {
    std::array<uint8_t, 256> Keys{};
    for (int B = 0; B < 256; ++B) {
        Keys[B] = static_cast<uint8_t>(B >= 'a' && B <= 'z' ? B - 'a' + 'A' : B);
    }
    for (const Fold& F : Folds) {
        Keys[F.Upper] = static_cast<uint8_t>(F.Plain);
        Keys[F.Lower] = static_cast<uint8_t>(F.Plain);
    }
    return Keys;
}

constexpr std::array<uint8_t, 256> Keys = MakeKeys();

}  // namespace

int CompareAccentless(std::string_view A, std::string_view B) {
    const size_t Common = std::min(A.size(), B.size());
    for (size_t I = 0; I < Common; ++I) {
        const uint8_t KA = Keys[static_cast<uint8_t>(A[I])];
        const uint8_t KB = Keys[static_cast<uint8_t>(B[I])];
        if (KA != KB) {
            return KA < KB ? -1 : 1;
        }
    }
    if (A.size() == B.size()) {
        return 0;
    }
    return A.size() < B.size() ? -1 : 1;
}
