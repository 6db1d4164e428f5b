// The in-session download of the client update: the file named by the server's options,
// announced by its size (mcUpdateStart) and sent in pieces (mcUpdateData), each after the
// client's mcUpdateNext; mcUpdateAbort from either side ends it.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "localserver/contacts.h"  // TOutgoingList
#include "session/wire/message_codes.h"

class TUpdateService {
public:
    static constexpr uint8_t Request = mcUpdateRequest, Start = mcUpdateStart,
                             Data = mcUpdateData, Abort = mcUpdateAbort, Next = mcUpdateNext;
    static constexpr size_t PieceSize = 4096;
    static constexpr size_t MaxFileSize = 64u * 1024 * 1024;

    static bool Handles(uint8_t code) { return code == Request || code == Next || code == Abort; }

    // The file to serve; empty: requests are answered by mcUpdateAbort. False when it cannot
    // be read or is larger than MaxFileSize.
    bool Load(const std::string& path);
    void SetFile(std::vector<uint8_t> bytes) { File = std::move(bytes); }

    // Frames whose byte 1 is not the sender's id give nothing.
    TOutgoingList HandleFrame(std::span<const uint8_t> payload, uint8_t senderId);
    // The same for a session that has not signed in yet (the update is offered before the
    // sign-in; its frames carry id 0): key tells the sessions apart; the answers are the
    // session's own (target 0).
    std::vector<std::vector<uint8_t>> HandleFrameBeforeSignIn(std::span<const uint8_t> payload,
                                                              uint64_t key);
    // The sender left: its download ends.
    void Forget(uint8_t senderId) { Offsets.erase(senderId); }
    bool Running(uint8_t senderId) const { return Offsets.count(senderId) != 0; }

private:
    static uint64_t KeyBeforeSignIn(uint64_t key) { return key | (uint64_t(1) << 63); }
    TOutgoingList Handle(std::span<const uint8_t> payload, uint8_t own, uint64_t key,
                         uint8_t target);
    std::vector<uint8_t> File;
    std::map<uint64_t, size_t> Offsets;  // per session: bytes sent so far
};
