/*
 * Builds the frames with which a client reports call, video and transfer events to its session,
 * and those naming an unknown sender. The Kinds table gives each report code its frame length and
 * target, and BuildCallReport consults it before building anything. The TSessionReporter methods
 * build a frame with the matching function and pass it straight to Send.
 */
#include "media/session_report.h"

#include <array>

namespace {

// Length counts the whole frame, including the message code and own id: 6 for the plain call form,
// 14 for srVideoRunning with its four 16-bit sizes. The array size must grow with a new entry.
constexpr std::array<TSessionReportKind, 11> Kinds{{
    {srDirectCall, "srDirectCall", 6, TReportTarget::Call},
    {srCallAccepted, "srCallAccepted", 6, TReportTarget::Call},
    {srCallEnded, "srCallEnded", 6, TReportTarget::Call},
    {srDirectTransfer, "srDirectTransfer", 5, TReportTarget::Transfer},
    {srDirectVideo, "srDirectVideo", 6, TReportTarget::Call},
    {srVideoAccepted, "srVideoAccepted", 6, TReportTarget::Call},
    {srVideoEnded, "srVideoEnded", 6, TReportTarget::Call},
    {srVideoTimeout, "srVideoTimeout", 6, TReportTarget::Call},
    {srVideoSetupFailed, "srVideoSetupFailed", 6, TReportTarget::Call},
    {srVideoOutputFailed, "srVideoOutputFailed", 6, TReportTarget::Call},
    {srVideoRunning, "srVideoRunning", 14, TReportTarget::Call},
}};

// High byte first: 640 becomes 0x02, 0x80.
void Put16(std::vector<uint8_t>& f, uint16_t v) {
    f.push_back(static_cast<uint8_t>(v >> 8));
    f.push_back(static_cast<uint8_t>(v));
}

}  // namespace

std::span<const TSessionReportKind> SessionReportKinds() {
    return Kinds;
}

// The result points into the constant table, so it stays valid for the whole run; an unknown code
// gives null.
const TSessionReportKind* FindSessionReportKind(uint8_t code) {
    for (const TSessionReportKind& k : Kinds) {
        if (k.Code == code)
            return &k;
    }
    return nullptr;
}

std::vector<uint8_t> BuildCallReport(uint8_t own, uint8_t code, uint8_t id1, uint8_t id2,
                                     uint8_t peer) {
    const TSessionReportKind* k = FindSessionReportKind(code);
    // Only codes with the six-byte call layout pass. srVideoRunning also targets a call but is
    // refused for its length, and srDirectTransfer for its target.
    if (!k || k->Target != TReportTarget::Call || k->Length != 6)
        return {};
    return {mcSessionReport, own, code, id1, id2, peer};
}

std::vector<uint8_t> BuildTransferReport(uint8_t own, uint8_t idHi, uint8_t idLo) {
    return {mcSessionReport, own, srDirectTransfer, idHi, idLo};
}

std::vector<uint8_t> BuildVideoRunningReport(uint8_t own, uint8_t id1, uint8_t id2, uint8_t peer,
                                             uint16_t peerWidth, uint16_t peerHeight,
                                             uint16_t ownWidth, uint16_t ownHeight) {
    std::vector<uint8_t> f{mcSessionReport, own, srVideoRunning, id1, id2, peer};
    Put16(f, peerWidth);
    Put16(f, peerHeight);
    Put16(f, ownWidth);
    Put16(f, ownHeight);
    return f;
}

std::vector<uint8_t> BuildUnknownSender(uint8_t own, int sender) {
    // A sender that does not fit in a byte is left out instead of truncated, since 300 would
    // otherwise go out as 44.
    if (sender < 0 || sender > 255)
        return {mcUnknownSender, own};
    return {mcUnknownSender, own, static_cast<uint8_t>(sender)};
}

void TSessionReporter::Call(uint8_t own, uint8_t code, uint8_t id1, uint8_t id2,
                            uint8_t peer) const {
    // For a refused code the frame handed to Send is empty.
    Send(BuildCallReport(own, code, id1, id2, peer));
}

void TSessionReporter::Transfer(uint8_t own, uint8_t idHi, uint8_t idLo) const {
    Send(BuildTransferReport(own, idHi, idLo));
}

void TSessionReporter::VideoRunning(uint8_t own, uint8_t id1, uint8_t id2, uint8_t peer,
                                    uint16_t pw, uint16_t ph, uint16_t ow, uint16_t oh) const {
    Send(BuildVideoRunningReport(own, id1, id2, peer, pw, ph, ow, oh));
}

void TSessionReporter::UnknownSender(uint8_t own, int sender) const {
    Send(BuildUnknownSender(own, sender));
}
