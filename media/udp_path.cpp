/*
 * Opens one direct path as a state machine: optional probing of local addresses, registration at
 * the server, an optional gate phase, then rounds of hellos until an answer comes or a limit is
 * reached. Tick does the timed sending and the giving up, while OnDatagram handles what arrives,
 * learns the peer's endpoint and moves the phase on. Both hold Lock for their whole run, because
 * reads may come on the socket's receive thread. Datagrams to the peer are enciphered with the
 * path's key and IV, while registrations and gate openers go out plain.
 */
#include "media/udp_path.h"

#include "crypto/block_chain.h"
#include "media/desktop_punch.h"
#include "media/relay_port.h"
#include "media/udp_endpoint.h"
#include "media/udp_raw.h"

namespace {
constexpr uint32_t RoundMs = 500;
}

// The cipher and the first phase read Config, not the moved-from config parameter, so Config must
// stay declared before Cipher and Phase.
TUdpPathOpener::TUdpPathOpener(TUdpPathConfig config, TUdpEndpoint& socket)
    : Config(std::move(config)),
      Socket(socket),
      Cipher(std::make_unique<TChainedCipher>(BlockCipherKind::Twofish256, Config.Key.data(),
                                              Config.Key.size())),
      Phase(Config.LocalFirst ? TPathState::LocalProbing : TPathState::Registering) {}

TUdpPathOpener::~TUdpPathOpener() {
    Cipher->Burn();
}

void TUdpPathOpener::SendGateOpener(uint8_t ttl) {
    Socket.SendWithTtl(Peer.Address, Peer.Port,
                       reinterpret_cast<const uint8_t*>(GateOpenerPayload.data()),
                       GateOpenerPayload.size(), ttl);
    // Recorded whatever SendWithTtl returns, so the list holds attempts in order, not confirmed
    // sends.
    GateTtls.push_back(ttl);
}

void TUdpPathOpener::SendProbes() {
    TDatagram probe = BuildRvProbe(false, Config.OwnSessionId, Config.Id);
    EncipherDatagram(*Cipher, Config.IV.data(), probe);
    // While local probing runs, this endpoint is the one the peer was last heard from; it is
    // skipped until there is one.
    if (!Peer.Address.empty() && Peer.Port != 0)
        Socket.SendTo(Peer.Address, Peer.Port, probe);
    if (Config.PeerLocalPort != 0)
        for (const std::string& a :
             PunchLocalAddresses(Config.PeerLocalAddresses, Config.SkipHamachi))
            Socket.SendTo(a, Config.PeerLocalPort, probe);
}

void TUdpPathOpener::SendHellos() {
    TDatagram hello = BuildPhHello(false, Config.Id);
    EncipherDatagram(*Cipher, Config.IV.data(), hello);
    // The endpoint, then by the round the predicted ports; none around the server's relay.
    const bool predict = Config.PredictPorts && !(Peer.Address == Config.Server.Address &&
                                                  Peer.Port == RelayServerPort);
    // HelloRounds selects the ports of this round, so Tick must raise it after the call, not
    // before; the first round is 0. PunchPause entries in the list send nothing.
    for (const uint16_t port :
         sd::PunchPorts(HelloRounds, Peer.Port, Config.PeerLocalPort, predict)) {
        if (port != sd::PunchPause)
            Socket.SendTo(Peer.Address, port, hello);
    }
    for (const std::string& a : PunchLocalAddresses(Config.PeerLocalAddresses, Config.SkipHamachi))
        Socket.SendTo(a, Config.PeerLocalPort, hello);
}

void TUdpPathOpener::Tick(uint32_t nowMs) {
    std::lock_guard<std::mutex> g(Lock);
    // The first tick makes the first send due at once, whatever value the clock starts from.
    if (!Started) {
        Started = true;
        NextRegisterMs = nowMs;
    }
    switch (Phase) {
    case TPathState::LocalProbing: {
        // The signed difference keeps the order right when the millisecond counter wraps: due at
        // 0xFFFFFFF0 and now 0x10 gives 32, so the round is due.
        if (static_cast<int32_t>(nowMs - NextRegisterMs) < 0)
            return;
        ++LocalRounds;
        // Rounds 1 to 7 probe in any case. Without a probe from the peer, round 8 falls through
        // and registers in the same tick. Once LocalAnswered is set it stays set, so probing then
        // ends only in Open or Failed. LocalRounds is not reset when probing resumes, so the limit
        // of 60 covers both stretches together.
        const bool probing = LocalRounds < 8 || LocalAnswered;
        if (LocalRounds > 60) {
            Phase = TPathState::Failed;
            return;
        }
        if (probing) {
            SendProbes();
            NextRegisterMs = nowMs + RoundMs;
            return;
        }
        Phase = TPathState::Registering;
        [[fallthrough]];
    }
    case TPathState::Registering:
        if (static_cast<int32_t>(nowMs - NextRegisterMs) < 0)
            return;
        // Tested before sending, so the last registration still gets a full round to be answered
        // before the path fails.
        if (Registrations >= Config.RegisterLimit) {
            Phase = TPathState::Failed;
            return;
        }
        Socket.SendTo(Config.Server.Address, Config.Server.Port,
                      BuildRvRegister(Config.OwnSessionId, Config.Id));
        ++Registrations;
        NextRegisterMs = nowMs + RoundMs;
        return;
    case TPathState::Gate: {
        const uint32_t since = nowMs - GateStartMs;
        if (Mode.RisingTtl) {
            const std::vector<TTimedGateOpener> s = SessionGateSchedule();
            // A late tick catches up by sending every step already due, and GateIndex keeps any
            // step from being sent twice. Punching begins in the tick that sends the last one.
            while (GateIndex < s.size() && since >= static_cast<uint32_t>(s[GateIndex].AtMs))
                SendGateOpener(s[GateIndex++].Ttl);
            if (GateIndex < s.size())
                return;
        } else if (since < static_cast<uint32_t>(SessionGateWaitMs)) {
            return;
        }
        Phase = TPathState::Punching;
        // Makes the first hellos due now, and the fallthrough sends them in this same tick.
        NextHelloMs = nowMs;
        [[fallthrough]];
    }
    case TPathState::Punching:
        if (static_cast<int32_t>(nowMs - NextHelloMs) < 0)
            return;
        // With the limit of 40, rounds leave at 0, 500 ... 19500 ms and the path fails at 20000 ms
        // at the earliest, so the last round has its 500 ms too.
        if (HelloRounds >= Config.PunchLimit) {
            Phase = TPathState::Failed;
            return;
        }
        SendHellos();
        ++HelloRounds;
        NextHelloMs = nowMs + RoundMs;
        return;
    case TPathState::Open:
    case TPathState::Failed:
        return;
    }
}

void TUdpPathOpener::StartReceiving() {
    // With the default delivery the lambda runs on the socket's receive thread, concurrently with
    // Tick. It captures a bare this, hence the rule that the socket closes first.
    Socket.Start([this](const uint8_t* data, size_t len, const std::string& from, uint16_t port) {
        OnDatagram(data, len, from, port);
    });
}

void TUdpPathOpener::OnDatagram(const uint8_t* data, size_t len, const std::string& from,
                                uint16_t port) {
    std::lock_guard<std::mutex> g(Lock);
    const TRecognised r = RecogniseDatagram(data, len, from, port, Socket.LocalAddress(),
                                            Config.Server, Cipher.get(), Config.IV.data(),
                                            Config.SkipHamachi);
    if (r.Source == TDatagramSource::Server) {
        const TServerDatagram& s = *r.Server;
        if (s.Id != Config.Id)
            return;
        Answered = true;
        // Answered counts any server datagram with this path's id, but a peer address is taken
        // only while registering, so a repeated one cannot restart the gate or the punching.
        if (s.Type != rvPeerAddress || Phase != TPathState::Registering)
            return;
        Peer = s;
        Mode = GateModeOf(s.Mode);
        Registrations = 0;
        if (SendsGateOpenersOnPeerAddress(Config.NatType, s.Mode)) {
            SendGateOpener(2);
            SendGateOpener(2);
        }
        if (Mode.GatePhase) {
            Phase = TPathState::Gate;
            // No clock is passed in here, so the time is derived: a registration at 1000 set
            // NextRegisterMs to 1500, and an address arriving at 1080 starts the gate at 1000.
            GateStartMs = NextRegisterMs - RoundMs;  // the tick that registered last
            GateIndex = 0;
        } else {
            Phase = TPathState::Punching;
            NextHelloMs = NextRegisterMs - RoundMs;
        }
        return;
    }
    if (r.Source != TDatagramSource::Peer || r.Peer->Id != Config.Id)
        return;
    if (r.Peer->Kind == TPeerKind::Hello) {
        ++Hellos;
        // The peer's real source replaces the announced endpoint, so later hello rounds aim there.
        // A hello does not open the path: it shows that the peer reaches us, while only an answer
        // shows that our datagrams reach the peer.
        Peer.Address = from;
        Peer.Port = port;
        TDatagram answer = BuildPhHello(true, Config.Id);
        EncipherDatagram(*Cipher, Config.IV.data(), answer);
        Socket.SendTo(from, port, answer);
    } else if (r.Peer->Kind == TPeerKind::Probe) {
        ++Hellos;
        Peer.Address = from;
        Peer.Port = port;
        LocalAnswered = true;  // local probing goes on while the peer is heard
        if (Phase == TPathState::Registering) {
            // Heard while registering: back to probing it, registrations start over.
            Phase = TPathState::LocalProbing;
            Registrations = 0;
        }
        TDatagram answer = BuildRvProbe(true, Config.OwnSessionId, Config.Id);
        EncipherDatagram(*Cipher, Config.IV.data(), answer);
        Socket.SendTo(from, port, answer);
    } else {  // HelloAnswer or ProbeAnswer
        ++Answers;
        Peer.Address = from;
        Peer.Port = port;
        // An answer opens the path from any other phase, even Gate or Registering. After Failed it
        // is still counted and updates the endpoint, but the path stays failed.
        if (Phase != TPathState::Failed)
            Phase = TPathState::Open;
    }
}

TPathState TUdpPathOpener::State() const {
    std::lock_guard<std::mutex> g(Lock);
    return Phase;
}
std::string TUdpPathOpener::PeerAddress() const {
    std::lock_guard<std::mutex> g(Lock);
    return Peer.Address;
}
uint16_t TUdpPathOpener::PeerPort() const {
    std::lock_guard<std::mutex> g(Lock);
    return Peer.Port;
}
int TUdpPathOpener::HellosReceived() const {
    std::lock_guard<std::mutex> g(Lock);
    return Hellos;
}
int TUdpPathOpener::AnswersReceived() const {
    std::lock_guard<std::mutex> g(Lock);
    return Answers;
}
int TUdpPathOpener::RegistrationsSent() const {
    std::lock_guard<std::mutex> g(Lock);
    // Drops back to 0 when the peer's address arrives or local probing resumes, so it is not a
    // total over the path's life.
    return Registrations;
}
bool TUdpPathOpener::ServerAnswered() const {
    std::lock_guard<std::mutex> g(Lock);
    return Answered;
}
std::vector<uint8_t> TUdpPathOpener::GateTtlsSent() const {
    std::lock_guard<std::mutex> g(Lock);
    return GateTtls;
}
