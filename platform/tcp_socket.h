// Thin layer over POSIX TCP sockets, used by the client session and the local server.
// Every wait has a time-out in milliseconds (negative = wait without limit). Writes never
// raise SIGPIPE. One thread may read while another writes; Shutdown() may be called from any
// thread to wake a blocked reader, Close() only by the owner once no other thread uses it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

enum class TIoResult { Ok, Timeout, Closed, Error };
const char* IoResultText(TIoResult r);

class TTcpSocket {
public:
    TTcpSocket() = default;
    explicit TTcpSocket(int fd);  // takes ownership; made non-blocking
    ~TTcpSocket();
    TTcpSocket(TTcpSocket&& o) noexcept;
    TTcpSocket& operator=(TTcpSocket&& o) noexcept;
    TTcpSocket(const TTcpSocket&) = delete;
    TTcpSocket& operator=(const TTcpSocket&) = delete;

    // Resolves host (name or address) and connects to the first address that answers within
    // timeoutMs in all. cancel, when given, is polled every 100 ms and aborts the attempt.
    // Result: Ok, Timeout, or Error (refused, unreachable, unresolved; text in *error).
    TIoResult Connect(const std::string& host, uint16_t port, int timeoutMs,
                      const std::atomic<bool>* cancel = nullptr, std::string* error = nullptr);

    bool Valid() const { return Fd >= 0; }
    int Handle() const { return Fd; }

    // Reads exactly n bytes. Ok; Timeout when they did not all arrive in timeoutMs; Closed
    // when the peer ended the stream first; Error on a socket error. *got = bytes stored.
    TIoResult ReadExact(void* buf, size_t n, int timeoutMs, size_t* got = nullptr);
    // Reads what is there (at least one byte), at most max; waits up to timeoutMs for it.
    TIoResult ReadSome(void* buf, size_t max, size_t& got, int timeoutMs);
    // Writes all n bytes, looping over partial writes; a write that cannot go on within
    // timeoutMs, an error or a closed peer gives false. The socket stays as it is.
    bool WriteAll(const void* buf, size_t n, int timeoutMs = 60000);

    void SetNoDelay(bool on);
    void SetBufferSizes(int sendBytes, int recvBytes);  // failures ignored

    void ShutdownWrite();  // sends FIN after the data already written
    void Shutdown();       // both directions; wakes a reader in another thread
    void Close();

    std::string LocalAddress() const;  // "127.0.0.1" style; empty when unknown
    uint16_t LocalPort() const;
    std::string PeerAddress() const;
    uint16_t PeerPort() const;

private:
    int Fd = -1;
};

class TTcpListener {
public:
    TTcpListener() = default;
    ~TTcpListener();
    TTcpListener(const TTcpListener&) = delete;
    TTcpListener& operator=(const TTcpListener&) = delete;

    // Binds ADDR:PORT (numeric address; port 0 = a free port) with SO_REUSEADDR and listens.
    bool Listen(const std::string& address, uint16_t port, int backlog = 32,
                std::string* error = nullptr);
    uint16_t Port() const;  // the bound port
    std::string Address() const;
    // Waits up to timeoutMs for a connection: Ok with out set, Timeout, or Error.
    TIoResult Accept(TTcpSocket& out, int timeoutMs);
    void Close();
    bool Valid() const { return Fd >= 0; }
    int Handle() const { return Fd; }  // for a caller's poll

private:
    int Fd = -1;
};
