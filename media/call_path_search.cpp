/*
 * Finds a direct path to the peer as a state machine moved by two inputs: Tick sends and counts,
 * OnDatagram learns endpoints and acceptance. Ticks first probe local addresses, then register
 * with the server until the peer is known, then punch its endpoint until the call is accepted and
 * handed over. The two share Known, Host, Port and Rounds without a lock, so the owner must not
 * run them at the same time. Once Result leaves Searching, both return at once and the outcome
 * stays.
 */
#include "media/call_path_search.h"

#include <algorithm>

#include "media/rendezvous.h"

namespace {

// Addresses shorter than two characters count as a match too, so an empty entry is skipped along
// with the "5." ones when the option is set.
bool IsHamachi(const std::string& a) { return a.size() < 2 || a.rfind("5.", 0) == 0; }

std::string Lower(std::string s) {
    // The cast keeps bytes above 127 from reaching tolower as negative values, which it does not
    // accept.
    for (char& c : s)
        c = char(std::tolower(uint8_t(c)));
    return s;
}

struct TRow {
    int Above;
    std::vector<int> Offsets;  // from p; kLocal = the peer's local port; >= 1024 absolute
};
constexpr int kLocal = -1;
// Added to a fixed port to tell it from an offset: 101024 stands for port 1024, whatever p is. It
// must stay above the largest offset.
constexpr int kAbs = 100000;

const std::vector<TRow>& Rows() {
    static const std::vector<TRow> rows = {
        {3, {1, 2}},
        {5, {3, 4, 5, 6}},
        {7, {8, 10, 12, 14, 16}},
        {9, {7, 9, 11, 13, 15, 17}},
        {11, {18, 21, 19, 22, 20}},
        {13, {24, 26, 28, 23, 25, 27, 29, 31, 30, 32, 33, 34}},
        {14, {kLocal}},
        {15, {kAbs + 1024, kAbs + 1025, kAbs + 1026, kAbs + 1027, kAbs + 1028, kAbs + 1029, kAbs + 1030}},
        {16, {kAbs + 1031, kAbs + 1032, kAbs + 1033, kAbs + 1034, kAbs + 1035, kAbs + 1036, kAbs + 1037}},
        {19, {36, 35, 38, 39, 37, 40, 41, 43, 42, 44, 45, 46}},
        {25, {47, 48, 49, 50, 52, 51, 53, 54}},
    };
    return rows;
}

}  // namespace

// The rows add up as the rounds grow: 3 rounds give nothing, 4 give p+1 and p+2, and 6 give p+1 to
// p+6. A local port of 0 or 65535 is left out, as is a sum past 65535.
std::vector<uint16_t> PathPredictedPorts(int punchRounds, uint16_t p, uint16_t l) {
    std::vector<uint16_t> out;
    for (const TRow& r : Rows()) {
        if (punchRounds <= r.Above)
            continue;
        for (int o : r.Offsets) {
            int port;
            if (o == kLocal) {
                if (l == 0 || l == 0xFFFF)
                    continue;
                port = l;
            } else if (o >= kAbs) {
                port = o - kAbs;
            } else {
                port = p + o;
            }
            if (port > 0 && port <= 65535)
                out.push_back(uint16_t(port));
        }
    }
    return out;
}

TCallPathSearch::TCallPathSearch(TPathSearchConfig config, TPathSearchIo& io) : Config(std::move(config)), Io(io) {
    // Local probing needs an address, the option and a local port. Otherwise the first tick
    // already registers, and Port holds a provisional value until the peer is known.
    if (!Config.PeerAddrs.empty() && Config.LocalFirst && Config.PeerLocalPort != 0) {
        LocalProbing = true;
        Port = Config.PeerLocalPort;
    } else {
        Port = Config.PeerLocalPort != 0 ? Config.PeerLocalPort : Config.OwnPort;
    }
}

// Works on its own copy and starts a new cipher for each datagram, as OnDatagram does when
// deciphering, so no cipher state carries over and a lost or reordered datagram cannot put the two
// sides out of step.
TBytes TCallPathSearch::Seal(TBytes plain) const {
    TVoiceCipher c(Config.Key.data(), Config.IV.data());
    c.Encrypt(plain.data(), plain.size());
    return plain;
}

TBytes TCallPathSearch::RoleDatagram() {
    if (Config.Role == TPathRole::VideoCaller)
        return Seal(BuildHello(Config.Ids, {Config.OwnLogin}));
    return Seal(BuildHelloAnswer(Config.Ids));
}

void TCallPathSearch::Tick() {
    if (Result != TPathOutcome::Searching)
        return;
    if (LocalProbing)
        ProbeTick();
    else
        ResendTick();
}

void TCallPathSearch::ProbeTick() {
    if (LocalProbes < LocalProbeTicks) {
        const TBytes d = RoleDatagram();
        for (const std::string& a : Config.PeerAddrs)
            if (!(Config.SkipHamachi && IsHamachi(a)))
                Io.SendTo(a, Config.PeerLocalPort, d);
    }
    ++LocalProbes;
    // Probes go out on the first 8 ticks; the ninth sends none and registers in the same turn. A
    // peer that became known earlier ends the probing on the next tick.
    if (Known || LocalProbes > LocalProbeTicks) {
        LocalProbing = false;
        ResendTick();
    } else {
        Io.Progress(++Bar);
    }
}

// Only a voice callee goes on to the relay; both video roles end as Aborted and tell the peer
// through the session.
void TCallPathSearch::FallBack() {
    Io.Progress(Bar = 48);
    Result = Config.Role == TPathRole::VoiceCallee ? TPathOutcome::Relay : TPathOutcome::Aborted;
    if (Config.Role != TPathRole::VoiceCallee) {
        // A video call needs the direct path: refused with "no direct UDP connection".
        Io.SendSessionFrame({0x20, Config.OwnSessionId, Config.PeerId, Config.Ids.Id1, Config.Ids.Id2, 0xFE});
    }
}

void TCallPathSearch::ResendTick() {
    if (Aborted) {
        Result = TPathOutcome::Aborted;
        return;
    }
    // While Rounds is not above zero, as in the gate phase or after a hello set it to -100, the
    // bar is put back to 17 each tick and shows 18 instead of running on.
    if (Rounds <= 0 && Known)
        Io.Progress(Bar = 17);
    Io.Progress(++Bar);
    if (Rounds > MaxPunchRounds) {
        GiveUp = TPathGiveUp::PunchLimit;
        FallBack();
        return;
    }
    if (Known) {
        Registers = 0;
        // Tested before Accepted, so a hang-up stops the punching and also prevents the hand-over
        // of an accepted call. It sets no outcome here.
        if (HungUp)
            return;
        if (Accepted) {
            HandOver();
            return;
        }
        Punch();
        return;
    }
    if (!Io.PeerOnline()) {
        Aborted = true;
        Result = TPathOutcome::Aborted;
        return;
    }
    Io.SendTo(Config.ServerIp, Config.RendezvousPort,
              BuildRvRegister(Config.OwnSessionId, TPathId{Config.Ids.Id1, Config.Ids.Id2}));
    // The count is tested after sending, so the 41st registration in a row is the last, about 20
    // seconds in.
    if (++Registers > MaxRegistrations) {
        if (Config.NatType != 0 && !ServerAnswered)
            Io.FirewallWarning();
        GiveUp = TPathGiveUp::RegistrationLimit;
        FallBack();
    }
}

void TCallPathSearch::Punch() {
    // For 18 ticks (9 seconds) no punch goes out and Rounds stands still. Mode 1 just waits; mode
    // 3 sends openers with a ttl of 2, 2, 3, 4 and so on. The 19th tick ends the phase and punches
    // at once.
    if (GatePhase) {
        ++GateRounds;
        if (GateRising)
            Io.SendGateOpener(Host, Port, GateRounds < 3 ? 2 : GateRounds);
        if (GateRounds <= 18)
            return;
        GatePhase = false;
        if (Config.Role == TPathRole::VideoCaller)
            GateRising = false;
    }
    // Counted before the ports are looked up, so starting from 0 the fourth punch is the first to
    // reach predicted ports.
    ++Rounds;
    const TBytes d = RoleDatagram();
    Io.SendTo(Host, Port, d);
    if (Port == RelayServerPort && Host == Config.ServerIp)
        return;
    for (uint16_t p : PathPredictedPorts(Rounds, Port, Config.PeerLocalPort))
        Io.SendTo(Host, p, d);
}

void TCallPathSearch::HandOver() {
    // The start signal, three times: the peer's side starts its audio.
    TBytes start{0, 0, 15, Config.Ids.Id1, Config.Ids.Id2};
    start = Seal(start);
    for (int k = 0; k < 3; ++k)
        Io.SendTo(Host, Port, start);
    Rounds = 0;
    Result = TPathOutcome::Direct;
}

void TCallPathSearch::OnDatagram(const std::string& fromHost, uint16_t fromPort, const uint8_t* data, size_t len) {
    if (Result != TPathOutcome::Searching || len > 4096)
        return;
    if (Config.SkipHamachi && IsHamachi(fromHost))
        return;
    // Server datagrams are read as they come, without deciphering, and must not fall through to
    // the peer's handling below. Seven bytes are needed because the ids sit at 5 and 6.
    if (fromHost == Config.ServerIp && fromPort == Config.RendezvousPort) {
        if (len < 7 || data[5] != Config.Ids.Id1 || data[6] != Config.Ids.Id2)
            return;
        if (data[4] == rvRegistered) {
            ServerAnswered = true;
        } else if (data[4] == rvPeerAddress) {
            ServerAnswered = true;
            const auto sd = ParseServerDatagram(data, len);
            // The first address wins: a later one from the server does not replace an endpoint
            // already in use, while a peer's own hello does.
            if (Known || !sd)
                return;
            Host = sd->Address;
            Port = sd->Port;
            GatePhase = sd->Mode == 1 || sd->Mode == 3;
            GateRising = sd->Mode == 3;
            Registers = 0;
            if (Config.NatType == 2 || Config.NatType == 4 || sd->Mode == 3)
                for (int k = 0; k < 2; ++k)
                    Io.SendGateOpener(Host, Port, 2);
            Known = true;
        }
        return;
    }
    TBytes plain(data, data + len);
    {
        TVoiceCipher c(Config.Key.data(), Config.IV.data());
        c.Decrypt(plain.data(), plain.size());
    }
    const bool idsMatch = plain.size() >= 5 && plain[3] == Config.Ids.Id1 && plain[4] == Config.Ids.Id2;
    if (idsMatch && ((plain.size() == 5 && plain[2] == vpVoice) || plain[2] == vpKeepAlive)) {
        // The peer's start signal or keep-alive: only a video caller waits for it; a callee
        // accepts through its own button and no datagram opens a microphone by itself.
        if (Config.Role == TPathRole::VideoCaller)
            Accepted = true;
        return;
    }
    TVoiceDatagram v;
    if (ParseVoiceDatagram(plain, Config.Ids, v) != TDatagramError::None)
        return;
    if (v.Type == vpHello && Config.Role != TPathRole::VideoCaller) {
        // The address the hello really came from replaces the one in use, on repeated hellos too.
        // Rounds at -100 holds back the predicted ports and allows 140 more punches before the
        // limit of 39 is passed.
        Known = true;
        Host = fromHost;
        Port = fromPort;
        Rounds = -100;
        // Only the first hello rings. Later ones are answered by Punch, whose role datagram for a
        // callee is the same hello answer.
        if (IncomingShown || HungUp || Accepted || Aborted)
            return;
        std::vector<std::string> members;
        for (std::string n : v.Names) {
            if (n.empty())
                continue;
            const std::string key = Lower(n);
            for (const auto& [login, alias] : Config.NameMap)
                if (login == key) {
                    n = alias;
                    break;
                }
            members.push_back(n);
        }
        IncomingShown = true;
        Io.Incoming(members);
        Io.SendTo(fromHost, fromPort, Seal(BuildHelloAnswer(Config.Ids)));
        const uint8_t kind = Config.Role == TPathRole::VideoCallee ? 30 : 10;
        Io.SendSessionFrame({0xFA, Config.OwnSessionId, kind, Config.Ids.Id1, Config.Ids.Id2, Config.PeerId});
    } else if (v.Type == vpHelloAnswer && Config.Role == TPathRole::VideoCaller) {
        const bool first = !Known || Rounds > -100;
        Known = true;
        Host = fromHost;
        Port = fromPort;
        Rounds = -100;
        if (first)
            Io.PeerAnswered();
    }
}
