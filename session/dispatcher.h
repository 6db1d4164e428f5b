// The dispatcher's code table: each incoming code of the encrypted phase that the dispatcher
// takes, and the gate tested before its handler runs. The handlers are registered with the
// session (TSessionClient::RegisterHandler) by the features that build on it.
#pragma once

#include <QString>

#include <cstdint>
#include <span>

using TFrameGate = bool (*)();

struct TDispatchEntry {
    uint8_t Code;
    TFrameGate Gate;  // nullptr: always
};

// Ordered by code.
std::span<const TDispatchEntry> EncryptedDispatchTable();
const TDispatchEntry* FindDispatchEntry(uint8_t code);

// The warning of mcKicked for a reason (when the frame has one) and the phase it came in.
QString KickText(bool hasReason, uint8_t reason, bool encryptedPhase);
