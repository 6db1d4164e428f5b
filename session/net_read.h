// The reader thread of the session: reads each frame of its connection, decrypts it (header
// with the receive RC4, payload with RC4 and then the receive Twofish) and hands it to the
// dispatcher in the main thread through a blocking call, so no further frame is read while a
// frame is dispatched. Frees itself when it ends.
#pragma once

#include <QPointer>
#include <QThread>

#include <atomic>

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

    QPointer<TSessionClient> Session;
    TSessionSocketPtr Sock;
    std::shared_ptr<TSessionChannel> Channel;
    std::atomic<bool> Terminated{false};
};
