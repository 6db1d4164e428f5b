/*
 * Encrypts outgoing session frames and decrypts incoming ones, one object per direction. Seal
 * writes the length header, runs Twofish over the payload and then RC4 over header and payload;
 * the receiver undoes this with OpenHeader and then OpenPayload for exactly the length it gave.
 * Every call moves the running cipher state on, so frames must be opened in the order they were
 * sealed, with no byte left out or decrypted twice.
 */
#include "session/wire/channel_ciphers.h"

#include <array>
#include <cstring>
#include <stdexcept>

#include "session/wire/frame.h"

TChannelDirection::TChannelDirection() = default;
TChannelDirection::~TChannelDirection() {
    Burn();
}

void TChannelDirection::Key(const TSessionKeys& keys) {
    Rc4 = std::make_unique<TRc4>(keys.SessionRc4Key.data(), keys.SessionRc4Key.size());
    auto d = Sha512(keys.SessionRc4Key.data(), keys.SessionRc4Key.size());
    Rc4->Crypt(d.data(), d.size());  // the keystream starts at byte 64
    std::fill(d.begin(), d.end(), 0);
    // New cipher objects replace the old ones, so keying again restarts both the keystream and the
    // chaining; the other end has to do so at the same frame.
    Twofish = std::make_unique<TChainedCipher>(BlockCipherKind::Twofish256, keys.KeySeed.data(),
                                               keys.KeySeed.size());
    Twofish->SetIV(keys.IVSeed.data());
}

bool TChannelDirection::Keyed() const {
    return Rc4 && Rc4->Keyed() && Twofish && Twofish->Keyed();
}

void TChannelDirection::Burn() {
    if (Rc4) {
        Rc4->Burn();
    }
    if (Twofish) {
        Twofish->Burn();
    }
}

bool TChannelDirection::Seal(const uint8_t* payload, size_t len, uint8_t* out) {
    // Tested before either cipher runs, so a refused payload leaves both ends in step.
    if (!payload || !out || !IsSendableLength(len) || !Keyed()) {
        return false;
    }
    try {
        EncodeFrameHeader(static_cast<uint16_t>(len), out);
        std::memmove(out + FrameHeaderSize, payload, len);
        Twofish->Encrypt(out + FrameHeaderSize, len);
        Rc4->Crypt(out, len + FrameHeaderSize);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<uint8_t> TChannelDirection::Seal(const uint8_t* payload, size_t len) {
    if (!IsSendableLength(len)) {
        return {};
    }
    std::vector<uint8_t> out(len + FrameHeaderSize);
    if (!Seal(payload, len, out.data())) {
        return {};
    }
    return out;
}

bool TChannelDirection::OpenHeaderByte(uint8_t& b) {
    if (!Rc4 || !Rc4->Keyed()) {
        return false;
    }
    try {
        Rc4->Crypt(&b, 1);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TChannelDirection::OpenHeader(uint8_t hdr[2], uint16_t& len) {
    // Two single-byte calls use up the same keystream as one call over two bytes, so a header may
    // arrive in pieces.
    if (!OpenHeaderByte(hdr[0]) || !OpenHeaderByte(hdr[1])) {
        return false;
    }
    len = DecodeFrameHeader(hdr);
    return true;
}

bool TChannelDirection::OpenPayload(uint8_t* data, size_t len) {
    // Accepts up to 65,535 bytes, two more than Seal sends.
    if (!data || len == 0 || len > MaxRecvPayload || !Keyed()) {
        return false;
    }
    try {
        Rc4->Crypt(data, len);
        Twofish->Decrypt(data, len);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
