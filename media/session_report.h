// mcSessionReport: how direct connections fare, told to the server (client to server only),
// and mcUnknownSender, the answer to a message from a session id of no contact.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

constexpr uint8_t mcSessionReport = 0xFA;
constexpr uint8_t mcUnknownSender = 0x67;

enum TSessionReportCode : uint8_t {
    srDirectCall = 10,
    srCallAccepted = 11,
    srCallEnded = 12,
    srDirectTransfer = 20,
    srDirectVideo = 30,
    srVideoAccepted = 31,
    srVideoEnded = 32,
    srVideoTimeout = 36,
    srVideoSetupFailed = 37,
    srVideoOutputFailed = 38,
    srVideoRunning = 39,
};

enum class TReportTarget { Call, Transfer };
struct TSessionReportKind {
    uint8_t Code;
    const char* Name;
    uint8_t Length;  // whole frame
    TReportTarget Target;
};
std::span<const TSessionReportKind> SessionReportKinds();
const TSessionReportKind* FindSessionReportKind(uint8_t code);

// Frames to the server: one frame per call of the sink, byte 0 = code.
using TFrameSink = std::function<void(const std::vector<uint8_t>&)>;

// [FA][own][code][id1][id2][peer]; empty for a code that is no six-byte call report.
std::vector<uint8_t> BuildCallReport(uint8_t own, uint8_t code, uint8_t id1, uint8_t id2,
                                     uint8_t peer);
// [FA][own][20][id hi][id lo].
std::vector<uint8_t> BuildTransferReport(uint8_t own, uint8_t idHi, uint8_t idLo);
// [FA][own][39][id1][id2][peer] + the four sizes, 16 bits each, high byte first.
std::vector<uint8_t> BuildVideoRunningReport(uint8_t own, uint8_t id1, uint8_t id2, uint8_t peer,
                                             uint16_t peerWidth, uint16_t peerHeight,
                                             uint16_t ownWidth, uint16_t ownHeight);
// [67][own][sender]; the short form [67][own] when no sender is named.
std::vector<uint8_t> BuildUnknownSender(uint8_t own, int sender = -1);

// Sends the reports through the injected sink; a frame that cannot be built is not sent.
class TSessionReporter {
public:
    explicit TSessionReporter(TFrameSink sink) : Sink(std::move(sink)) {}
    void Call(uint8_t own, uint8_t code, uint8_t id1, uint8_t id2, uint8_t peer) const;
    void Transfer(uint8_t own, uint8_t idHi, uint8_t idLo) const;
    void VideoRunning(uint8_t own, uint8_t id1, uint8_t id2, uint8_t peer, uint16_t pw,
                      uint16_t ph, uint16_t ow, uint16_t oh) const;
    void UnknownSender(uint8_t own, int sender = -1) const;

private:
    void Send(const std::vector<uint8_t>& f) const {
        if (Sink && !f.empty())
            Sink(f);
    }
    TFrameSink Sink;
};
