// Relay of the call and video-call signalling between signed-in users, and the table of the
// calls it routed. Byte 1 of every frame must be the sender's own session id and byte 2 the
// other party, signed in. An invitation opens a table entry (ids, key, IV); answers, refusals,
// their reasons and hang-ups pass only between the two parties of an entry. The blocked
// messages are the server's own and are never taken from a client.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "localserver/contacts.h"
#include "session/wire/call_frames.h"

class TSignedInUsers;

struct TCallEntry {
    enum class TState { Offered, Answered, Refused };
    uint8_t Caller = 0, Callee = 0;
    callframes::TCallId Call;
    bool Video = false;
    std::array<uint8_t, callframes::KeySize> Key{};
    std::array<uint8_t, callframes::IVSize> IV{};
    TState State = TState::Offered;
};

// Calls known to the server; read by the rendezvous and the voice relay from their own threads.
class TCallTable {
public:
    // Replaces an entry of the same caller, callee and call id. A caller holds at most
    // MaxPerCaller entries; the oldest goes first.
    void Add(const TCallEntry& entry);
    // The entry of the call between a and b, in either direction.
    std::optional<TCallEntry> Find(uint8_t a, uint8_t b, callframes::TCallId call) const;
    bool SetState(uint8_t a, uint8_t b, callframes::TCallId call, TCallEntry::TState state);
    bool Erase(uint8_t a, uint8_t b, callframes::TCallId call);
    // Every entry the id takes part in goes (the id signed out).
    void EndSession(uint8_t id);
    size_t Size() const;
    // The caller and callee of every call with this id.
    std::vector<std::pair<uint8_t, uint8_t>> PartiesOf(callframes::TCallId call) const;

    // A host of a conference calls each participant; more than a conference needs is refused.
    static constexpr size_t MaxPerCaller = 16;

private:
    size_t IndexOf(uint8_t a, uint8_t b, callframes::TCallId call) const;  // npos when none
    mutable std::mutex Lock;
    std::vector<TCallEntry> Entries;  // oldest first
};

class TCallRelay {
public:
    TCallRelay(const TSignedInUsers& users, TCallTable& calls) : Users(users), Calls(calls) {}

    static bool Handles(uint8_t code);
    // payload byte 0 = code. Malformed frames, frames whose byte 1 is not senderId, frames for
    // nobody signed in and frames outside a routed call give nothing.
    TOutgoingList HandleFrame(std::span<const uint8_t> payload, uint8_t senderId);

    // Longest invitation and answer: the fixed part, the address texts, the 0 and the port.
    static constexpr size_t MaxOffer = callframes::OfferFixed + callframes::MaxAddressBytes + 3;
    static constexpr size_t MaxAnswer = 5 + callframes::MaxAddressBytes + 3;

private:
    bool Online(uint8_t id) const;
    TOutgoingList OnOffer(std::span<const uint8_t> payload, uint8_t senderId);
    TOutgoingList OnAnswer(std::span<const uint8_t> payload, uint8_t senderId);
    TOutgoingList OnShort(std::span<const uint8_t> payload, uint8_t senderId);

    const TSignedInUsers& Users;
    TCallTable& Calls;
};
