/*
 * Serves in-memory answers over HTTP from one worker thread, one connection at a time. Start binds
 * the socket and launches Run, which accepts clients and hands each to Answer; Stop ends the
 * thread and closes the socket. Lock guards Files, so Serve may add answers while the worker runs.
 * Url depends on the address and port that Start stores.
 */
#include "localserver/http_files.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

THttpFiles::~THttpFiles() {
    Stop();
}

void THttpFiles::Serve(const std::string& path, TAnswer answer) {
    const std::lock_guard<std::mutex> g(Lock);
    Files[path] = std::move(answer);
}

bool THttpFiles::Start(const std::string& address, uint16_t port) {
    Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Listener < 0) {
        return false;
    }
    const int one = 1;
    ::setsockopt(Listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 ||
        ::bind(Listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(Listener, 8) != 0) {
        ::close(Listener);
        // Marks the listener as gone, so Stop does not close the same descriptor number again.
        Listener = -1;
        return false;
    }
    // With port 0 the system picks a free port; this reads back the real one for Url.
    socklen_t len = sizeof a;
    ::getsockname(Listener, reinterpret_cast<sockaddr*>(&a), &len);
    BoundPort = ntohs(a.sin_port);
    Address = address;
    // Must be cleared before the thread starts, or Run would return at once after an earlier Stop.
    Stopping = false;
    Worker = std::thread([this] { Run(); });
    return true;
}

void THttpFiles::Stop() {
    Stopping = true;
    // The worker is joined before the listener is closed because it still polls and accepts on it.
    // Both tests make a repeated Stop, or one without Start, harmless.
    if (Worker.joinable()) {
        Worker.join();
    }
    if (Listener >= 0) {
        ::close(Listener);
        Listener = -1;
    }
}

QString THttpFiles::Url(const std::string& path) const {
    return QStringLiteral("http://%1:%2%3")
        .arg(QString::fromStdString(Address))
        .arg(BoundPort)
        .arg(QString::fromStdString(path));
}

void THttpFiles::Run() {
    while (!Stopping) {
        pollfd p{Listener, POLLIN, 0};
        // The 100 ms timeout bounds how long an idle worker takes to notice Stopping.
        if (::poll(&p, 1, 100) <= 0) {
            continue;
        }
        const int client = ::accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        Answer(client);
        ::close(client);
    }
}

void THttpFiles::Answer(int client) {
    // The request head, at most 8 KiB, read for at most 2 s.
    std::string head;
    char buf[1024];
    // The whole head is searched each time, so a blank line split across two reads is still found.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 8192 && !Stopping) {
        pollfd p{client, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) {
            return;
        }
        const ssize_t n = ::recv(client, buf, sizeof buf, 0);
        if (n <= 0) {
            return;
        }
        head.append(buf, static_cast<size_t>(n));
    }
    ++Count;
    TAnswer answer{404, QByteArray("not found"), "text/plain"};
    const size_t sp1 = head.find(' ');
    // For "GET /a HTTP/1.0" the spaces are at 3 and 6, giving the path "/a". A missing first space
    // is passed on, as npos + 1 would wrap to 0.
    const size_t sp2 = sp1 == std::string::npos ? sp1 : head.find(' ', sp1 + 1);
    if (head.compare(0, 4, "GET ") == 0 && sp2 != std::string::npos) {
        const std::string path = head.substr(sp1 + 1, sp2 - sp1 - 1);
        // The answer is copied under the lock, which is released before sending, so a slow client
        // does not hold up Serve.
        const std::lock_guard<std::mutex> g(Lock);
        const auto it = Files.find(path);
        if (it != Files.end()) {
            answer = it->second;
        }
    }
    QByteArray out = "HTTP/1.0 " + QByteArray::number(answer.Status) + " X\r\nContent-Type: " +
                     answer.ContentType +
                     "\r\nContent-Length: " + QByteArray::number(answer.Body.size()) +
                     "\r\nConnection: close\r\n\r\n" + answer.Body;
    qsizetype sent = 0;
    while (sent < out.size() && !Stopping) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed
        // connection into an error return instead of a SIGPIPE.
        const ssize_t n =
            ::send(client, out.constData() + sent, static_cast<size_t>(out.size() - sent), MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        sent += n;
    }
}
