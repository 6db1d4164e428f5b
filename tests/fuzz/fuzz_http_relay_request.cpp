// Arbitrary bytes as what one connection sends the HTTP relay: its request reader (request
// line, header lines, length, continue, body) and the relay store behind it, through a real
// loopback connection; the reply is read until the relay closes or goes quiet.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "localserver/http_relay.h"

namespace {

std::unique_ptr<TRelayStore> Store;
std::unique_ptr<THttpRelayServer> Server;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Store = std::make_unique<TRelayStore>();
    Server = std::make_unique<THttpRelayServer>(*Store);
    Server->LongPoll = std::chrono::milliseconds(1);
    Server->HeaderDeadline = std::chrono::milliseconds(300);
    if (!Server->Start("127.0.0.1", 0)) {
        Server.reset();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!Server) {
        return 0;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(Server->Port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        size_t sent = 0;
        while (sent < size) {
            const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                break;
            }
            sent += size_t(n);
        }
        ::shutdown(fd, SHUT_WR);
        uint8_t sink[4096];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0 || ::recv(fd, sink, sizeof sink, 0) <= 0) {
                break;
            }
        }
    }
    ::close(fd);
    return 0;
}
