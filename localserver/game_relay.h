// Relay of the game messages between signed-in users. mcGame goes unchanged to its one
// receiver; mcGomoku carries its recipients and their count at its end, and each recipient
// gets one copy without them. Byte 1 must be the sender's own session id. mcUnknownSender,
// a client's note that a message came from an id outside its list, is taken and dropped.
#pragma once

#include <cstdint>
#include <span>

#include "localserver/contacts.h"

class TSignedInUsers;

class TGameRelay {
public:
    explicit TGameRelay(const TSignedInUsers& users) : Users(users) {}

    // mcGomoku, mcGame, mcUnknownSender.
    static bool Handles(uint8_t code);
    // payload byte 0 = code. Malformed frames, frames whose byte 1 is not senderId and frames
    // for nobody signed in give nothing.
    TOutgoingList HandleFrame(std::span<const uint8_t> payload, uint8_t senderId) const;

    // Longest mcGame: header and two data bytes.
    static constexpr size_t MaxGameFrame = 10;
    // A gomoku game has at most four players: three recipients.
    static constexpr size_t MaxRecipients = 3;

private:
    bool Online(uint8_t id) const;
    TOutgoingList OnGame(std::span<const uint8_t> payload, uint8_t senderId) const;
    TOutgoingList OnGomoku(std::span<const uint8_t> payload, uint8_t senderId) const;

    const TSignedInUsers& Users;
};
