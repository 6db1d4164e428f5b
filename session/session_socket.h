// The socket of one session connection. The connect thread creates it, the main window keeps
// it as its client, the reader thread and the senders hold it while they use it. Disconnect may
// be called from any thread: it wakes a blocked reader; the descriptor closes with the last user.
#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/tcp_socket.h"
#include "session/wire/channel_ciphers.h"

class TSessionSocket {
public:
    TSessionSocket(QString host, uint16_t port) : Host(std::move(host)), Port(port) {}

    QString Host;   // the server (or, while connecting, the proxy)
    uint16_t Port;  // the server port (or the proxy's)
    TTcpSocket Socket;

    bool Connected() const { return Open.load(); }
    void MarkConnected() { Open = true; }
    void Disconnect() {
        if (Open.exchange(false))
            Socket.Shutdown();
    }

private:
    std::atomic<bool> Open{false};
};

using TSessionSocketPtr = std::shared_ptr<TSessionSocket>;

// The session ciphers. Send (DCP_rc41 + DCP_twofish1) is used under SendLock; Receive
// (DCP_rc42 + DCP_twofish2) under RecvLock: the reader decrypts, the key exchange keys and the
// teardown burns.
struct TSessionChannel {
    TChannelCiphers Ciphers;
    std::mutex RecvLock;
};
