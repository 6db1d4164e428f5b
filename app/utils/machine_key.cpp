/*
 * Hashes the machine's id text into a fixed-size array and turns digest bytes into hex text.
 */
#include "app/utils/machine_key.h"

#include <algorithm>

#include "crypto/md5.h"
#include "platform/machine_id.h"

std::string DigestToHexUpper(std::span<const uint8_t> Digest) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string S;
    S.reserve(Digest.size() * 2);
    for (const uint8_t B : Digest) {
        S.push_back(Hex[B >> 4]);
        S.push_back(Hex[B & 0x0F]);
    }
    return S;
}

std::array<uint8_t, 16> VolumeSerialDigest() {
    const std::vector<uint8_t> Md5 = Md5Bytes(ReadMachineKeyText());
    std::array<uint8_t, 16> Digest{};
    // The copy is bounded by both sizes: a shorter result would leave zero bytes at the end, a
    // longer one would be cut.
    std::copy_n(Md5.begin(), std::min<size_t>(Md5.size(), Digest.size()), Digest.begin());
    return Digest;
}
