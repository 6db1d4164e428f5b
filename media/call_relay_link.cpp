/*
 * Carries voice frames over one TCP connection to the relay, directly or through a proxy tunnel.
 * The order is Connect, then Hello, then Write and ReadFrame, because the proxy answer and the
 * hello reply are read straight from the socket and must be gone before the frame reader starts.
 * Writers share WriteLock, while reading takes no lock and so belongs to one thread at a time.
 * Broken marks a connection that failed in either direction until the next Connect.
 */
#include "media/call_relay_link.h"

#include <chrono>

namespace {

// One line up to LF (CR dropped); false on timeout or a line longer than 4 KiB.
bool ReadLine(TTcpSocket& s, std::string& line, int timeoutMs) {
    line.clear();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (line.size() < 4096) {
        // The time left is worked out anew for each byte, so a peer sending slowly cannot stretch
        // the line past its deadline.
        const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 end - std::chrono::steady_clock::now())
                                 .count());
        if (left <= 0)
            return false;
        char c;
        // Reading single bytes takes nothing beyond the LF; what follows the proxy's empty line
        // already belongs to the relay.
        if (s.ReadExact(&c, 1, left) != TIoResult::Ok)
            return false;
        if (c == '\n')
            return true;
        if (c != '\r')
            line.push_back(c);
    }
    return false;
}

}  // namespace

bool ReadProxyReply(TTcpSocket& socket, int timeoutMs) {
    std::string line;
    if (!ReadLine(socket, line, timeoutMs))
        return false;
    // "HTTP/1.x 2xx ..."
    const size_t sp = line.find(' ');
    // In "HTTP/1.1 200 OK" the space is at 8, and positions 9 to 11 must be a 2 and two digits.
    // The size test comes before these are read.
    if (line.rfind("HTTP/", 0) != 0 || sp == std::string::npos || sp + 3 >= line.size() ||
        line[sp + 1] != '2' || !std::isdigit(uint8_t(line[sp + 2])) || !std::isdigit(uint8_t(line[sp + 3])))
        return false;
    // At most 100 lines are read, each with its own timeoutMs, so an endless header cannot hold
    // the caller.
    for (int n = 0; n < 100; ++n) {
        if (!ReadLine(socket, line, timeoutMs))
            return false;
        if (line.empty())
            return true;
    }
    return false;
}

bool TRelayLink::Connect(const TRelayTarget& t, const std::atomic<bool>* cancel) {
    // A new connection: nothing of the last one (its failure, its unread bytes) carries over.
    {
        std::lock_guard g(WriteLock);
        Broken = false;
        Reader = TRelayFrameReader{RelayMaxFrame};
    }
    // Host and port must both be set; with either missing the connection goes directly to Host and
    // Port.
    const bool proxy = !t.ProxyHost.empty() && t.ProxyPort != 0;
    if (Socket.Connect(proxy ? t.ProxyHost : t.Host, proxy ? t.ProxyPort : t.Port, t.ConnectTimeoutMs,
                       cancel) != TIoResult::Ok)
        return false;
    // Voice frames are small, and Nagle's algorithm would hold them back to gather more data.
    Socket.SetNoDelay(true);
    Socket.SetBufferSizes(8192, 8192);
    if (proxy) {
        const std::string req = "CONNECT " + t.Host + ":443 HTTP/1.1\r\n" +
                                "User-Agent: Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1)\r\n" +
                                "Proxy-Connection: keep-alive\r\n" + "Host: " + t.Host + "\r\n\r\n";
        if (!Socket.WriteAll(req.data(), req.size(), 10000) || !ReadProxyReply(Socket, 10000)) {
            Socket.Close();
            return false;
        }
    }
    return true;
}

bool TRelayLink::Hello(bool tunnelPrefix, uint8_t ownId, uint8_t peerId, TCallIds ids,
                       const std::vector<uint8_t>& keySeed, int replyTimeoutMs) {
    if (!Write(BuildRelayHello(tunnelPrefix, ownId, peerId, ids, keySeed)))
        return false;
    uint8_t reply[5];
    // Exactly five bytes are taken, so frames sent right behind the reply stay for ReadFrame. On
    // failure the socket is left for the caller to close.
    if (Socket.ReadExact(reply, sizeof reply, replyTimeoutMs) != TIoResult::Ok)
        return false;
    return CheckRelayHelloReply(reply, ownId, peerId, ids);
}

bool TRelayLink::Write(const TBytes& bytes) {
    std::lock_guard g(WriteLock);
    if (Broken || !Socket.Valid())
        return false;
    if (!Socket.WriteAll(bytes.data(), bytes.size(), 5000)) {
        // Part of the frame may have gone out, and the receiver would take the next frame's bytes
        // for the rest of it, so nothing more is written.
        Broken = true;
        return false;
    }
    return true;
}

TIoResult TRelayLink::ReadFrame(TBytes& body, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // One read can bring several frames, so the buffered ones are handed out before the socket
        // is asked again.
        if (auto f = Reader.Next()) {
            body = std::move(*f);
            return TIoResult::Ok;
        }
        const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 end - std::chrono::steady_clock::now())
                                 .count());
        // Zero still passes, so a timeoutMs of 0 can poll the socket once. After a timeout a
        // partly received frame stays in Reader, and the next call continues it.
        if (left < 0)
            return TIoResult::Timeout;
        uint8_t buf[4096];
        size_t got = 0;
        const TIoResult r = Socket.ReadSome(buf, sizeof buf, got, left);
        if (r == TIoResult::Timeout)
            return r;
        if (r != TIoResult::Ok) {
            Broken = true;
            return r;
        }
        Reader.Feed({buf, got});
    }
}
