// Helpers of the end-to-end tests: the offscreen application, waiting while the event loop
// runs, closing the message boxes the client shows, the local server as a child process and
// a small scripted server that speaks the server side of the handshake and frames.
#pragma once

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "localserver/server_key.h"
#include "platform/tcp_socket.h"
#include "session/wire/channel_ciphers.h"

class TForm1;

QApplication& E2eApp();

// Runs the event loop until pred() holds or timeoutMs (real time) passes.
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs);
void PumpFor(int ms);

// Closes every message box the client leaves open (modal or not) while the test waits.
class TBoxCloser {
public:
    TBoxCloser();
    ~TBoxCloser();

private:
    QTimer Timer;
};

// Settings and session globals back to a known state, time scale set, and a fresh main window.
std::unique_ptr<TForm1> NewClient(double timeScale);

// An account in the data folder of a local server.
void CreateAccount(const QString& dataDir, const std::string& login, const std::string& password);

// vantok-localserver as a child process.
class TServerProcess {
public:
    ~TServerProcess();
    bool Start(const QString& address, uint16_t port, const QString& dataDir, int keyBits = 1024,
               int altPort = -1, const QStringList& extraArgs = {});
    void Kill();                            // SIGKILL, waits for the end
    void Command(const std::string& line);  // one operator line on stdin
    QString Output();                       // everything the server printed so far
    // A command the server runs under, e.g. {"ip", "netns", "exec", NS}; none when empty.
    QStringList Prefix;

private:
    std::unique_ptr<QProcess> Proc;
    QString Log;
};

// A scripted server for one client. Its calls block: run the script on a thread of its own
// while the test thread waits with WaitUntil (the client needs the event loop).
class TFakeServer {
public:
    bool Listen(const std::string& address, uint16_t port);
    bool Accept(int timeoutMs);
    bool ReadHello(int timeoutMs);
    // Key offer, key answer, session keys; false when the client's answer does not decrypt.
    bool KeyExchange(const TServerKey& key, int timeoutMs);
    bool SendPlain(const std::vector<uint8_t>& payload);
    bool SendEncrypted(const std::vector<uint8_t>& payload);
    bool SendRaw(const std::vector<uint8_t>& bytes);
    // Reads one frame (decrypted when keyed): nullopt on time-out or close.
    std::optional<std::vector<uint8_t>> ReadFrame(int timeoutMs);
    // True when nothing arrives within ms (the peer may close).
    bool Silent(int ms);
    void Close();

    TTcpListener Listener;
    TTcpSocket Client;
    TChannelCiphers Ciphers;
    bool Keyed = false;
};

// The server key of a given size, generated once per run into a temporary folder.
const TServerKey& CachedServerKey(int bits);
