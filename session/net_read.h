// The reader thread of the session: cuts each frame of its connection from buffered reads, decrypts
// it (header with the receive RC4, payload with RC4 and then the receive Twofish) and hands it to
// the dispatcher in the main thread through a blocking call, so no further frame is read while a
// frame is dispatched. Frees itself when it ends.
#pragma once

#include <QPointer>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <vector>

#include "session/session_socket.h"

class TSessionClient;

class TNetRead : public QThread {
public:
    TNetRead(TSessionClient* session, TSessionSocketPtr sock,
             std::shared_ptr<TSessionChannel> channel);
    void Terminate() { Terminated = true; }

protected:
    void run() override;

private:
    bool Stopped() const;
    void Broken(bool disconnect);
    // Waits until need bytes of the current frame are in Buffer[Head..Tail), for at most
    // timeoutMs in all.
    TIoResult Fill(size_t need, int timeoutMs);

    QPointer<TSessionClient> Session;
    TSessionSocketPtr Sock;
    std::shared_ptr<TSessionChannel> Channel;
    std::atomic<bool> Terminated{false};
    std::vector<uint8_t> Buffer;
    size_t Head = 0, Tail = 0;
};
