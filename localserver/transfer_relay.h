// Relay of the file-transfer messages between signed-in users: offer, acceptance, endpoints,
// refusal, not-allowed and cancel go unchanged to the id in byte 2. Byte 1 must be the
// sender's own session id, the receiver someone else who is signed in, and the length one the
// client writes. The relay keeps which two sessions offered and accepted each transfer id, so
// that the UDP rendezvous pairs a transfer's path only between them.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "localserver/contacts.h"

class TSignedInUsers;

class TTransferRelay {
public:
    explicit TTransferRelay(const TSignedInUsers& users) : Users(users) {}

    static bool Handles(uint8_t code);
    TOutgoingList HandleFrame(std::span<const uint8_t> payload, uint8_t senderId);
    // Every transfer the id takes part in is forgotten (the id signed out).
    void EndSession(uint8_t id);
    // The sender and receiver of every accepted transfer with this id (hi << 8 | lo).
    std::vector<std::pair<uint8_t, uint8_t>> PartiesOf(uint16_t transferId) const;

    // A file name of an offer is at most this long; an address list at most this.
    static constexpr size_t MaxFileName = 1024;
    static constexpr size_t MaxAddressBytes = 16 * 16;
    // Offers a sender has open at once; the oldest go first.
    static constexpr size_t MaxPerSender = 64;

private:
    struct TEntry {
        uint8_t Sender = 0, Receiver = 0;
        uint16_t Id = 0;
        bool Accepted = false;
    };
    void Track(const std::span<const uint8_t> payload, uint8_t senderId);

    const TSignedInUsers& Users;
    mutable std::mutex Lock;
    std::vector<TEntry> Entries;  // oldest first
};
