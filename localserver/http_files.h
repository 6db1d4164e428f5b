// A small HTTP/1.0 file endpoint on loopback: answers GET of the paths it was given (the
// update file, the development build files, a proxy script) and 404 for the rest. One
// connection at a time, on a thread of its own.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

class THttpFiles {
public:
    struct TAnswer {
        int Status = 200;
        QByteArray Body;
        QByteArray ContentType = "application/octet-stream";
    };
    THttpFiles() = default;
    ~THttpFiles();
    THttpFiles(const THttpFiles&) = delete;
    THttpFiles& operator=(const THttpFiles&) = delete;

    void Serve(const std::string& path, TAnswer answer);
    // Listens on address:port (0: any free port). False when it cannot.
    bool Start(const std::string& address, uint16_t port = 0);
    void Stop();
    uint16_t Port() const { return BoundPort; }
    // "http://address:port" + path.
    QString Url(const std::string& path) const;
    int Requests() const { return Count; }

private:
    void Run();
    void Answer(int client);
    std::mutex Lock;
    std::map<std::string, TAnswer> Files;
    std::string Address;
    uint16_t BoundPort = 0;
    int Listener = -1;
    std::atomic<bool> Stopping{false};
    std::atomic<int> Count{0};
    std::thread Worker;
};
