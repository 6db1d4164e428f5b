// One connection attempt of the session, run on a thread of its own: directly, on the
// alternative port, or through an HTTP proxy with a CONNECT request. Its continuation,
// TSessionClient::ConnectedStep, runs in the main thread through a blocking call.
#pragma once

#include <QPointer>
#include <QString>
#include <QThread>

#include <atomic>
#include <string>

#include "session/session_socket.h"

class TSessionClient;

class TConnectThread : public QThread {
public:
    // host/port: where to connect (the proxy when proxyServer is not empty).
    TConnectThread(TSessionClient* session, TSessionSocketPtr sock, QString proxyServer);

    void Terminate() { Terminated = true; }
    bool IsTerminated() const { return Terminated.load(); }
    // Stops the thread and frees it once it has ended; the caller forgets it.
    void Release();

    const TSessionSocketPtr Sock;
    const QString ProxyServer;  // the server host when the attempt goes through the proxy

protected:
    void run() override;

private:
    QPointer<TSessionClient> Session;
    std::atomic<bool> Terminated{false};
};

// The CONNECT request for the proxy (lines ended by CR LF, an empty line at the end).
std::string ProxyConnectRequest(const QString& serverHost);
// True when the proxy's reply, in lower case, holds "connection established".
bool ProxyReplyAccepted(const std::string& reply);
// Writes the tunnel tag and waits for the server's answer byte.
bool TunnelHandshake(TTcpSocket& socket, int ackTimeoutMs);
// The plaintext hello frame written straight to the socket.
bool WriteHello(TTcpSocket& socket);
