// Fresh secrets of a call participant: its Twofish key and IV from the strong generator, and
// a call id pair that no other participant of the bridge holds.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

struct TCallSecrets {
    uint8_t Id1 = 0, Id2 = 0;
    std::array<uint8_t, 32> Key{};
    std::array<uint8_t, 16> IV{};
};

// taken(id1, id2) tells whether another participant holds that pair. Ids are drawn from
// 0..254 each; nothing when every pair is taken.
std::optional<TCallSecrets> MakeCallSecrets(const std::function<bool(uint8_t, uint8_t)>& taken);
