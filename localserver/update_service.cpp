/*
 * Sends the update file piece by piece at the receiver's pace. Both entry points end in Handle,
 * which keeps one offset per sender key in Offsets: Request sets it to 0, Next advances it, and
 * Abort or the last piece erases it. File has to be filled by Load or SetFile first, otherwise a
 * Request is answered with Abort.
 */
#include "localserver/update_service.h"

#include <fstream>

bool TUpdateService::Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::vector<uint8_t> bytes;
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        // A short last read fails the stream but still delivers bytes: a 70000-byte file arrives
        // as 65536 and then 4464.
        bytes.insert(bytes.end(), buf, buf + in.gcount());
        if (bytes.size() > MaxFileSize) {
            return false;
        }
    }
    // File is replaced only after the whole read succeeded, so a failed Load keeps the earlier
    // one.
    File = std::move(bytes);
    return true;
}

TOutgoingList TUpdateService::HandleFrame(std::span<const uint8_t> payload, uint8_t senderId) {
    return Handle(payload, senderId, senderId, senderId);
}

std::vector<std::vector<uint8_t>> TUpdateService::HandleFrameBeforeSignIn(
    std::span<const uint8_t> payload, uint64_t key) {
    std::vector<std::vector<uint8_t>> answers;
    // Bit 63 in the key keeps these entries apart from those of signed-in ids, which are at most
    // 255.
    for (TOutgoing& o : Handle(payload, 0, KeyBeforeSignIn(key), 0)) {
        answers.push_back(std::move(o.Payload));
    }
    return answers;
}

TOutgoingList TUpdateService::Handle(std::span<const uint8_t> payload, uint8_t own,
                                     uint64_t senderKey, uint8_t senderId) {
    TOutgoingList out;
    if (payload.size() != 2 || payload[1] != own) {
        return out;
    }
    switch (payload[0]) {
        case Request: {
            if (File.empty()) {
                out.emplace_back(senderId, std::vector<uint8_t>{Abort});
                return out;
            }
            Offsets[senderKey] = 0;
            const auto n = static_cast<uint32_t>(File.size());
            // The size goes low byte first: 70000 becomes 112, 17, 1, 0.
            out.emplace_back(senderId, std::vector<uint8_t>{Start, uint8_t(n), uint8_t(n >> 8),
                                                            uint8_t(n >> 16), uint8_t(n >> 24)});
            return out;
        }
        case Next: {
            const auto it = Offsets.find(senderKey);
            if (it == Offsets.end()) {
                return out;  // nothing running for this sender
            }
            const size_t at = it->second;
            const size_t n = std::min(PieceSize, File.size() - at);
            std::vector<uint8_t> piece{Data};
            piece.insert(piece.end(), File.begin() + static_cast<std::ptrdiff_t>(at),
                         File.begin() + static_cast<std::ptrdiff_t>(at + n));
            it->second += n;
            // A 10000-byte file goes out as 4096, 4096 and 1808; the third piece erases the entry,
            // so a further Next gets no answer.
            if (it->second >= File.size()) {
                Offsets.erase(it);
            }
            out.emplace_back(senderId, std::move(piece));
            return out;
        }
        case Abort:
            Offsets.erase(senderKey);
            return out;
        default:
            return out;
    }
}
