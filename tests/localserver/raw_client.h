// A minimal client built from the wire code, for driving the local server in tests.
#pragma once

#include <array>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/tcp_socket.h"
#include "session/wire/channel_ciphers.h"
#include "session/wire/frame.h"
#include "session/wire/key_exchange.h"
#include "session/wire/message_codes.h"
#include "session/wire/tunnel.h"

constexpr int WaitMs = 4000;

struct TRawClient {
    TTcpSocket Socket;
    TChannelCiphers Ciphers;
    TKeyOffer Offer;
    std::array<uint8_t, 32> KeySeed{};  // of the keyed session
    bool Encrypted = false;

    bool Connect(const std::string& host, uint16_t port) {
        return Socket.Connect(host, port, WaitMs) == TIoResult::Ok;
    }
    bool Write(const std::vector<uint8_t>& bytes) {
        return Socket.WriteAll(bytes.data(), bytes.size(), WaitMs);
    }
    bool Tunnel() {
        uint8_t ack = 0;
        return Socket.WriteAll(TunnelPrefix.data(), TunnelPrefix.size(), WaitMs) &&
               Socket.ReadExact(&ack, 1, WaitMs) == TIoResult::Ok && ack == TunnelAck;
    }
    bool Hello() {
        auto h = HelloFrame();
        return Socket.WriteAll(h.data(), h.size(), WaitMs);
    }
    // One frame in the current phase; length-0 frames are skipped as the client does.
    bool Read(std::vector<uint8_t>& payload, int timeoutMs = WaitMs) {
        for (;;) {
            uint8_t hdr[2];
            if (Socket.ReadExact(hdr, 2, timeoutMs) != TIoResult::Ok) {
                return false;
            }
            uint16_t len = DecodeFrameHeader(hdr);
            if (Encrypted && !Ciphers.Receive.OpenHeader(hdr, len)) {
                return false;
            }
            if (len == 0) {
                continue;
            }
            payload.resize(len);
            if (Socket.ReadExact(payload.data(), len, timeoutMs) != TIoResult::Ok) {
                return false;
            }
            return !Encrypted || Ciphers.Receive.OpenPayload(payload.data(), len);
        }
    }
    bool Send(const std::vector<uint8_t>& payload) {
        std::vector<uint8_t> wire = Encrypted ? Ciphers.Send.Seal(payload.data(), payload.size())
                                              : BuildPlainFrame(payload);
        return !wire.empty() && Write(wire);
    }
    // Reads the server hello and the key offer; false when either is missing or wrong.
    bool ReadOffer() {
        std::vector<uint8_t> p;
        if (!Read(p) || p.empty() || p[0] != mcServerHello || !Read(p)) {
            return false;
        }
        return ParseKeyOffer(p.data(), p.size(), Offer) == TKeyOfferStatus::Ok;
    }
    // Builds the key answer of block (or a fresh block) and keys the ciphers from it.
    bool Answer(std::vector<uint8_t> block = {}) {
        if (block.empty()) {
            block = BuildKeyBlock(Offer.RsaKeyBits, MakeKeyBlockSeeds(1, 2));
        }
        std::vector<uint8_t> frame;
        if (BuildKeyAnswer(Offer, block, frame) != 0 || !Write(frame)) {
            return false;
        }
        auto keys = DeriveSessionKeys(block.data(), block.size(), Offer.RsaKeyBits);
        if (keys) {
            Ciphers.Key(*keys);
            KeySeed = keys->KeySeed;
            Encrypted = true;
        }
        return true;
    }
    // Hello through mcChannelReady; ready gets its payload.
    bool Handshake(std::vector<uint8_t>& ready) {
        return Hello() && ReadOffer() && Answer() && Read(ready) && !ready.empty() &&
               ready[0] == mcChannelReady;
    }
    // True when the server closes the connection within timeoutMs (data before is discarded).
    bool ClosedByServer(int timeoutMs = WaitMs) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        uint8_t sink[4096];
        while (std::chrono::steady_clock::now() < end) {
            size_t got = 0;
            TIoResult r = Socket.ReadSome(sink, sizeof sink, got, 100);
            if (r == TIoResult::Closed || r == TIoResult::Error) {
                return true;
            }
        }
        return false;
    }
};

// Polls cond every 20 ms for up to timeoutMs.
template <typename F>
bool WaitUntil(F cond, int timeoutMs = WaitMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
