// Arbitrary datagrams through the server's whole UDP dispatch (rendezvous registrations and
// pairing, the NAT test on all three ports), from signed-in sessions' address; the first
// byte picks the port and the sender's port, and the checksum is made right half the time so
// that the readers behind it are reached.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "localserver/udp_services.h"
#include "media/rendezvous.h"

namespace {

std::unique_ptr<TUdpServices> Services;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TUdpServiceConfig c;
    c.Address = "127.0.0.1";
    c.RendezvousPort = 0;
    Services = std::make_unique<TUdpServices>(
        c,
        [](uint8_t id) -> std::optional<std::string> {
            return id != 0 && id < 8 ? std::optional<std::string>("127.0.0.1") : std::nullopt;
        },
        [](uint8_t, const std::vector<uint8_t>&) {});
    Services->SetPathCheck([](uint16_t, uint8_t, uint8_t) { return true; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const uint8_t pick = data[0];
    TDatagram d(data + 1, data + size);
    if ((pick & 0x80) && d.size() >= 4) {
        SealDatagram(d);
    }
    Services->Feed(pick % 3, d.data(), d.size(), "127.0.0.1", uint16_t(40000 + (pick >> 2 & 7)));
    return 0;
}
