// Arbitrary datagrams to both sides of the shared desktop's protocol and arbitrary session
// messages to the client's desktop signalling and the server's desktop relay: nothing reads
// past a datagram or a frame, no input is applied out of order, and no frame is handed on
// larger than the frame buffer.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "localserver/desktop_relay.h"
#include "localserver/signin.h"
#include "media/desktop_protocol.h"
#include "session/desktop_signalling.h"

namespace {

class TQuietEnv : public TDesktopSignalEnv {
public:
    uint8_t OwnId() const override { return 4; }
    void Send(const std::vector<uint8_t>&) override {}
    std::optional<TDesktopContact> ContactById(uint8_t id) const override {
        if (id == 9 || id == 11)
            return TDesktopContact{"petr", {}, true, id == 11};
        return std::nullopt;
    }
    bool ProxyInUse() const override { return false; }
    uint16_t CallPort() const override { return 38964; }
    std::vector<std::string> LocalAddresses() override { return {"10.0.0.4"}; }
    void StrongRandom(std::span<uint8_t> out) override {
        for (uint8_t& b : out)
            b = 0x21;
    }
    bool Leftovers() const override { return false; }
    void RetryLater() override {}
    std::optional<uint16_t> OpenSocket(uint16_t first) override { return first; }
    void StartEngine() override {}
    void StopEngine() override {}
    void ShowOfferSent() override {}
    void ShowOffer(const QString&) override {}
    void ShowConnecting() override {}
    void CloseWindow() override {}
    void BlockedAlert(const std::string&) override {}
    void Notice(TDesktopNotice, const QString&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::span<const uint8_t> in(Data, Size);
    const sd::TSessionId id{0x21, 0x21};

    // The input as a run of datagrams, each led by its length byte.
    std::vector<std::span<const uint8_t>> datagrams;
    for (size_t at = 0; at < in.size();) {
        const size_t n = std::min<size_t>(in[at], in.size() - at - 1);
        datagrams.push_back(in.subspan(at + 1, n));
        at += 1 + n;
    }

    uint16_t lastApplied = 0;
    bool outOfOrder = false;
    sd::TDesktopSharer sharer(id, {[](const sd::TBytes&) {}, [&](const sd::TInput&) {
                                       const uint16_t now = sharer.LastInput();
                                       if (uint16_t(now - lastApplied) != 1)
                                           outOfOrder = true;
                                       lastApplied = now;
                                   }});
    sharer.SetAllowControl(true);
    sharer.StartHeaders(std::vector<uint8_t>(1200, 0), 0);
    sharer.NewFrame(std::vector<uint8_t>(5000, 1), 0);
    bool tooLarge = false;
    sd::TDesktopViewer viewer(
        id,
        {[](const sd::TBytes&) {},
         [](std::span<const uint8_t> h) -> std::optional<std::pair<int, int>> {
             if (h.empty())
                 return std::nullopt;
             return std::pair{16, 16};
         },
         [&](std::span<const uint8_t> f) { tooLarge = tooLarge || f.size() > sd::FrameBufferSize; }},
        0);
    uint32_t now = 0;
    for (auto d : datagrams) {
        sharer.Receive(d, now, true);
        viewer.Receive(d, now);
        viewer.Tick(now, 0, 0);
        sharer.DueResends(now, 10);
        now += 7;
    }
    if (outOfOrder || tooLarge)
        __builtin_trap();

    // The signalling: the input as one frame, on each side of an offer.
    TQuietEnv env;
    TDesktopSignalling viewing(env);
    viewing.HandleFrame(std::vector<uint8_t>{0x3C, 9, 4, 0x21, 0x21});
    viewing.Activate();
    viewing.HandleFrame(in);
    TDesktopSignalling sharing(env);
    sharing.Offer(9);
    sharing.HandleFrame(in);
    for (auto d : datagrams)
        sharing.HandleFrame(d);

    // The server: an offer routed first, then the frame from either party.
    TSignedInUsers users;
    uint8_t a = 0, b = 0;
    users.Allocate(1, 255, a);
    users.Allocate(2, 255, b);
    TDesktopRelay relay(users);
    relay.HandleFrame(std::vector<uint8_t>{0x3C, a, b, 0x21, 0x21}, a);
    for (uint8_t sender : {a, b})
        for (const TOutgoing& o : relay.HandleFrame(in, sender))
            if (o.Payload.size() != in.size())
                __builtin_trap();
    return 0;
}
