// Relay of the file-transfer messages between signed-in users: offer, acceptance, endpoints,
// refusal, not-allowed and cancel go unchanged to the id in byte 2. Byte 1 must be the
// sender's own session id, the receiver someone else who is signed in, and the length one the
// client writes.
#pragma once

#include <cstdint>
#include <span>

#include "localserver/contacts.h"

class TSignedInUsers;

class TTransferRelay {
public:
    explicit TTransferRelay(const TSignedInUsers& users) : Users(users) {}

    static bool Handles(uint8_t code);
    TOutgoingList HandleFrame(std::span<const uint8_t> payload, uint8_t senderId) const;

    // A file name of an offer is at most this long; an address list at most this.
    static constexpr size_t MaxFileName = 1024;
    static constexpr size_t MaxAddressBytes = 16 * 16;

private:
    const TSignedInUsers& Users;
};
