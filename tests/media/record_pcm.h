// A call record played back as the player does: every chunk's samples, in order.
#pragma once

#include <cstdint>
#include <vector>

#include "media/call_record.h"

inline std::vector<int16_t> RecordPcm(TCallRecordReader& reader) {
    TCallRecordDecoder decoder;
    std::vector<uint8_t> chunk;
    std::vector<int16_t> pcm;
    while (decoder.DecodeChunk(reader, chunk) > 0) {
        const auto* s = reinterpret_cast<const int16_t*>(chunk.data());
        pcm.insert(pcm.end(), s, s + chunk.size() / 2);
    }
    return pcm;
}
