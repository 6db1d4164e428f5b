// Server modules' delivery that keeps every frame with its target and reports it written.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "localserver/server_modules.h"

inline TServerModules::TDeliver
DeliverInto(std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& delivered) {
    return [&delivered](uint8_t target, std::vector<uint8_t> payload,
                        std::function<void(bool)> written) {
        delivered.emplace_back(target, std::move(payload));
        if (written)
            written(true);
    };
}
