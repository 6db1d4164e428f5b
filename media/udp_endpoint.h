// One UDP socket of a direct path or of the NAT test: bound to a port (or the first free port
// of a range, one sweep), sends plain and low-TTL datagrams, and delivers what it receives
// either on its own receive thread or, posted, in the thread that owns the poster (the main
// thread); the delivery can be switched when the socket is handed over.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TUdpEndpoint {
public:
    using THandler = std::function<void(const uint8_t* data, size_t len,
                                        const std::string& fromAddress, uint16_t fromPort)>;
    // Runs a call later in the thread it serves, without waiting for it.
    using TPoster = std::function<void(std::function<void()>)>;
    enum class TDelivery { ReceiveThread, Posted };

    explicit TUdpEndpoint(size_t readBufferSize = 8192);
    ~TUdpEndpoint();  // Close()
    TUdpEndpoint(const TUdpEndpoint&) = delete;
    TUdpEndpoint& operator=(const TUdpEndpoint&) = delete;

    // address "" or "0.0.0.0" = every local address.
    bool Bind(const std::string& address, uint16_t port, std::string* error = nullptr);
    // Tries first..last upward once; the error names the range when none can be bound.
    bool BindRange(const std::string& address, uint16_t first, uint16_t last,
                   std::string* error = nullptr);
    bool Bound() const { return Fd >= 0; }
    int Handle() const { return Fd; }
    uint16_t LocalPort() const;
    std::string LocalAddress() const;

    bool SendTo(const std::string& address, uint16_t port, const uint8_t* data, size_t len);
    bool SendTo(const std::string& address, uint16_t port, const std::vector<uint8_t>& d) {
        return SendTo(address, port, d.data(), d.size());
    }
    // The one datagram leaves with this TTL (gate openers).
    bool SendWithTtl(const std::string& address, uint16_t port, const uint8_t* data, size_t len,
                     uint8_t ttl);

    // Starts the receive thread (once); the handler and the delivery may change at any time.
    void Start(THandler handler, TDelivery delivery = TDelivery::ReceiveThread,
               TPoster poster = {});
    void SetHandler(THandler handler);
    void SetDelivery(TDelivery delivery, TPoster poster = {});
    // Stops and joins the receive thread and closes the socket. Posted calls that have not
    // run yet are dropped.
    void Close();

private:
    void ReceiveLoop();

    int Fd = -1;
    size_t BufferSize;
    std::atomic<bool> Running{false};
    std::thread Receiver;
    mutable std::mutex Lock;  // Handler, Delivery, Poster
    THandler Handler;
    TDelivery Delivery = TDelivery::ReceiveThread;
    TPoster Poster;
    std::shared_ptr<std::atomic<bool>> Alive;
};

// The local IPv4 addresses a path announces: interfaces that are up and not loopback.
using TLocalInterfaceSource = std::function<std::vector<std::string>()>;
TLocalInterfaceSource SystemInterfaces();
// Replaces what SystemInterfaces() reads (an empty source: the system's interfaces again).
void SetSystemInterfaceSource(TLocalInterfaceSource source);
