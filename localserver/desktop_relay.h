// Relay of the shared-desktop messages between signed-in users. Byte 1 of every frame must be
// the sender's own session id and byte 2 the other party, signed in. An offer opens an entry
// (sharer, viewer, session id); only the viewer of an offered entry accepts, only its sharer
// answers an acceptance with the endpoints, once; refusals and end notices pass only between
// the two parties of an entry and close it.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "localserver/contacts.h"
#include "session/wire/desktop_frames.h"

class TSignedInUsers;

class TDesktopRelay {
public:
    explicit TDesktopRelay(const TSignedInUsers& users) : Users(users) {}

    static bool Handles(uint8_t code);
    // payload byte 0 = code. Malformed frames, frames whose byte 1 is not senderId, frames for
    // nobody signed in and frames outside a routed session give nothing.
    TOutgoingList HandleFrame(std::span<const uint8_t> payload, uint8_t senderId);
    // Every entry the id takes part in goes (the id signed out).
    void EndSession(uint8_t id);
    size_t Size() const;
    // The sharer and viewer of every session with this id (the rendezvous checks paths).
    std::vector<std::pair<uint8_t, uint8_t>> PartiesOf(desktopframes::TDesktopId id) const;

    // A sharer shows one desktop at a time; a few offers may be pending while it changes its
    // mind, the oldest go first.
    static constexpr size_t MaxPerSharer = 4;

private:
    struct TEntry {
        enum class TState { Offered, Accepted, Running };
        uint8_t Sharer = 0, Viewer = 0;
        desktopframes::TDesktopId Id;
        TState State = TState::Offered;
    };
    bool Online(uint8_t id) const;
    // The entry between a and b (either way round) with that id; nullptr when none.
    TEntry* Find(uint8_t a, uint8_t b, desktopframes::TDesktopId id);
    void Erase(const TEntry* e);

    const TSignedInUsers& Users;
    mutable std::mutex Lock;
    std::vector<TEntry> Entries;  // oldest first
};
