// Relay of the game messages between signed-in users. mcGame goes unchanged to its one
// receiver; mcGomoku carries its recipients and their count at its end, and each recipient
// gets one copy without them. Byte 1 must be the sender's own session id. mcUnknownSender,
// a client's note that a message came from an id outside its list, is taken and dropped.
// With a contact check set, a game frame reaches only a user who has the sender in its list
// or is in the sender's, or one the two share a game with: an invitation or game frame
// between them went through (so the refusal of an unknown sender's invitation gets back),
// or a gomoku start named both as players (co-players need not know each other).
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <utility>

#include "localserver/contacts.h"

class TSignedInUsers;

class TGameRelay {
public:
    explicit TGameRelay(const TSignedInUsers& users) : Users(users) {}

    // mcGomoku, mcGame, mcUnknownSender.
    static bool Handles(uint8_t code);
    // payload byte 0 = code. Malformed frames, frames whose byte 1 is not senderId and frames
    // for nobody signed in give nothing.
    TOutgoingList HandleFrame(std::span<const uint8_t> payload, uint8_t senderId);
    // Whether one of the two accounts has the other in its contact list.
    void SetContactCheck(std::function<bool(int64_t a, int64_t b)> check) {
        Contacts = std::move(check);
    }
    // At the disconnect of a session id: the games it shared end.
    void EndSession(uint8_t sessionId);

    // Users one session shares games with, at most.
    static constexpr size_t MaxLinksPerSession = 64;

    // Longest mcGame: header and two data bytes.
    static constexpr size_t MaxGameFrame = 10;
    // A gomoku game has at most four players: three recipients.
    static constexpr size_t MaxRecipients = 3;

private:
    bool Online(uint8_t id) const;
    // Whether a game frame of a may reach b; if so, they share a game from now on.
    bool Reaches(uint8_t a, uint8_t b);
    void Link(uint8_t a, uint8_t b);
    TOutgoingList OnGame(std::span<const uint8_t> payload, uint8_t senderId);
    TOutgoingList OnGomoku(std::span<const uint8_t> payload, uint8_t senderId);

    const TSignedInUsers& Users;
    std::function<bool(int64_t, int64_t)> Contacts;
    std::set<std::pair<uint8_t, uint8_t>> Links;  // (lower id, higher id)
};
