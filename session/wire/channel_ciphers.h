// The two cipher layers of the encrypted phase, per direction: outer RC4 over the two header
// bytes and then the payload (one keystream running on across frames), inner Twofish-256 on
// the payload with the program's chaining (the chaining value runs on across frames).
// Both directions are keyed alike, so one class serves the client and the server: the
// client's Send matches the server's Receive and the other way round.
// Not thread-safe: the sender guards Send with its send lock; Receive belongs to the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "crypto/block_chain.h"
#include "session/wire/key_exchange.h"

class TChannelDirection {
public:
    TChannelDirection();
    ~TChannelDirection();
    TChannelDirection(const TChannelDirection&) = delete;
    TChannelDirection& operator=(const TChannelDirection&) = delete;

    // RC4 keyed with the 256-byte key, then 64 bytes (SHA-512 of the key) run through it;
    // Twofish keyed with KeySeed and IV IVSeed.
    void Key(const TSessionKeys& keys);
    bool Keyed() const;  // both layers keyed
    void Burn();         // wipes both layers; Keyed() is false afterwards

    // Sender: writes header + encrypted payload (len + 2 bytes) into out. False (nothing
    // consumed from the keystreams) when len is not 1..65,533 or the layers are not keyed.
    bool Seal(const uint8_t* payload, size_t len, uint8_t* out);
    std::vector<uint8_t> Seal(const uint8_t* payload, size_t len);  // empty on failure

    // Receiver: decrypts one header byte in place (RC4 only); call twice per header.
    bool OpenHeaderByte(uint8_t& b);
    // Decrypts both header bytes in place and gives the payload length.
    bool OpenHeader(uint8_t hdr[2], uint16_t& len);
    // Decrypts a payload in place: RC4, then Twofish.
    bool OpenPayload(uint8_t* data, size_t len);

private:
    std::unique_ptr<TRc4> Rc4;
    std::unique_ptr<TChainedCipher> Twofish;
};

struct TChannelCiphers {
    TChannelDirection Send;
    TChannelDirection Receive;

    void Key(const TSessionKeys& keys) {
        Send.Key(keys);
        Receive.Key(keys);
    }
    bool Keyed() const { return Send.Keyed() && Receive.Keyed(); }
    void Burn() {
        Send.Burn();
        Receive.Burn();
    }
};
