// One TCP connection to the server's voice relay: connecting (directly, or through an HTTP
// CONNECT proxy to port 443), the hello and its reply, whole frames written under one write
// lock, frames read incrementally with a receive buffer of its own. Both call sides use it:
// the bridge's relay set-up and reader, and the leaf's relay path.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "media/voice_packets.h"
#include "platform/tcp_socket.h"

struct TRelayTarget {
    std::string Host;        // the server
    uint16_t Port = RelayServerPort;
    bool TunnelPrefix = false;  // the alternative port and 443 tell the relay apart by the tag
    std::string ProxyHost;      // HTTP CONNECT proxy, or empty
    uint16_t ProxyPort = 0;
    int ConnectTimeoutMs = 5000;
};

class TRelayLink {
public:
    // Connects and, through a proxy, opens the tunnel to Host:443. False on any failure.
    bool Connect(const TRelayTarget& target, const std::atomic<bool>* cancel = nullptr);
    // Writes the hello and checks the 5-byte reply within replyTimeoutMs.
    bool Hello(bool tunnelPrefix, uint8_t ownId, uint8_t peerId, TCallIds ids,
               const std::vector<uint8_t>& keySeed, int replyTimeoutMs);
    // One whole frame (or any bytes) under the write lock; false when the write failed.
    bool Write(const TBytes& bytes);
    // The next frame body within timeoutMs: Ok with body set, Timeout, Closed or Error.
    // Bodies longer than RelayMaxFrame are consumed and dropped.
    TIoResult ReadFrame(TBytes& body, int timeoutMs);
    void Shutdown() { Socket.Shutdown(); }
    void Close() { Socket.Close(); }
    bool Connected() const { return Socket.Valid() && !Broken; }

private:
    TTcpSocket Socket;
    std::mutex WriteLock;
    TRelayFrameReader Reader{RelayMaxFrame};
    std::atomic<bool> Broken{false};
};

// The proxy's answer to CONNECT: a status line with any 2xx status, then header lines up to
// the empty line. False on anything else or when the lines do not come in timeoutMs.
bool ReadProxyReply(TTcpSocket& socket, int timeoutMs);
