// Arbitrary call frames to the client's call signalling and to the local server's call relay,
// and arbitrary streams to the voice relay's pairing core: nothing reads past a frame, and no
// state is entered that the frames do not allow.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "localserver/call_relay.h"
#include "localserver/signin.h"
#include "localserver/voice_relay_hub.h"
#include "session/call_signalling.h"

namespace {

class TQuietEnv : public TCallSignalEnv {
public:
    uint8_t OwnId() const override { return 1; }
    void Send(const std::vector<uint8_t>&) override {}
    std::optional<TCallContact> ContactById(uint8_t id) const override {
        if (id == 2 || id == 3)
            return TCallContact{"peer", {}, true, id == 3};
        return std::nullopt;
    }
    bool VoiceAvailable() const override { return true; }
    bool ProxyInUse() const override { return false; }
    bool SkipHamachi() const override { return true; }
    uint16_t CallPort() const override { return 38964; }
    std::vector<std::string> LocalAddresses() override { return {"10.0.0.1"}; }
    std::optional<uint16_t> OpenCallSocket(uint16_t first) override { return first; }
    void OpenCallPath() override {}
    void CloseCallSocket() override {}
    void BurnCallCipher() override {}
    void StopRinging() override {}
    void Warn(TCallWarning, uint8_t) override {}
    void BlockedAlert(const std::string&) override {}
    void CallAttemptAlert(const QString&) override {}
    void HangupAlert(const QString&) override {}
    void MissedCall(bool, const QString&) override {}
    bool BridgeExists() const override { return true; }
    void BridgePeerAnswered(std::span<const uint8_t>, callframes::TCallId, uint8_t,
                            uint16_t) override {}
    bool BridgeRemove(callframes::TCallId) override { return false; }
    bool BridgeEmpty() const override { return false; }
    void EndWholeCall() override {}
    bool CallWindowVisible() const override { return true; }
    void EndCallWindow() override {}
    TLeafKind Leaf() const override { return TLeafKind::None; }
    void StopLeaf() override {}
    void VideoPromptProgress() override {}
    bool VideoPromptVisible() const override { return true; }
    bool VideoCallActive() const override { return false; }
    void CloseVideo() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::span<const uint8_t> in(Data, Size);

    // The client: the frame as it is, in each call state.
    TQuietEnv env;
    for (uint8_t state : {csIdle, csVoiceOffered, csVoiceHost, csVideoPlaced, csVideoOffered}) {
        TCallSignalling calls(env);
        calls.State().State = state;
        calls.HandleFrame(in);
        const uint8_t s = calls.State().State;
        if (s != csIdle && s != state && s != csVoiceOffered && s != csVideoOffered)
            __builtin_trap();
    }

    // The server: a routed invitation first, then the frame from either party.
    TSignedInUsers users;
    uint8_t a = 0, b = 0;
    users.Allocate(1, 255, a);
    users.Allocate(2, 255, b);
    TCallTable table;
    TCallRelay relay(users, table);
    if (Size > 0)
        for (uint8_t sender : {a, b}) {
            for (const TOutgoing& o : relay.HandleFrame(in, sender))
                if (o.Target == sender || o.Payload.size() != Size)
                    __builtin_trap();
        }

    // The voice relay: the bytes as one stream, in chunks of their first byte's size.
    TVoiceRelayHub hub(
        table, [](uint8_t) { return std::optional<TVoiceRelayHub::TDigest>(); },
        [] { return int64_t(0); }, 3);
    hub.Opened(1, Size > 0 && (Data[0] & 1));
    const size_t step = Size > 0 ? size_t(Data[0] % 64) + 1 : 1;
    for (size_t pos = 0; pos < Size; pos += step)
        hub.Received(1, in.subspan(pos, std::min(step, Size - pos)));
    hub.Tick();
    hub.Closed(1);
    return 0;
}
