// Arbitrary datagrams to every reader of the direct-path layer: the server's and the peer's
// rendezvous and punch datagrams (plain and deciphered), registrations, and the NAT prober's
// reply reader.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "crypto/block_chain.h"
#include "media/nat_prober.h"
#include "media/rendezvous.h"

namespace {

// Each input goes unchanged through three plain parsers, then twice through RecogniseDatagram, and
// last into a prober whose socket and clock do nothing, so no packet leaves and no time is spent
// sleeping. The cipher and the clock are static and serve all runs, while the prober and its
// socket are built anew for each input.
class TNullSocket final : public INatProbeSocket {
public:
    bool Bind(uint16_t) override { return true; }
    uint16_t LocalPort() const override { return 38953; }
    void Listen(std::function<void(const uint8_t*, size_t)>) override {}
    void SendTo(const std::string&, uint16_t, const TDatagram&) override {}
    void Close() override {}
};

class TNoClock final : public IProbeClock {
public:
    void SleepMs(int) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    static const uint8_t key[32] = {1, 2, 3};
    static const uint8_t iv[16] = {4, 5, 6};
    static TChainedCipher cipher(BlockCipherKind::Twofish256, key, sizeof key);
    static TNoClock clock;
    ParseServerDatagram(Data, Size);
    ParsePeerDatagram(Data, Size);
    ParseRvRegister(Data, Size);
    const TServerEndpoint server{"203.0.113.10", DefaultServerPort};
    // The sender is the server's own address and port here and a different one in the second call,
    // so both origins are tried.
    RecogniseDatagram(Data, Size, "203.0.113.10", DefaultServerPort, "192.0.2.2", server,
                      &cipher, iv, true);
    RecogniseDatagram(Data, Size, "198.51.100.2", 40000, "192.0.2.2", server, &cipher, iv,
                      false);
    TNATprober prober("203.0.113.10", Size ? Data[0] : 0, std::make_unique<TNullSocket>(), clock,
                      {});
    prober.UDPRead(Data, Size);
    return 0;
}
