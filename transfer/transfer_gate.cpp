/*
 * Works out, with no thread or timer of its own, how two peers can reach each other. The owner
 * calls Tick at a steady pace and feeds received datagrams to OnDatagram, which stores the peer's
 * endpoint and sets flags; the next Tick turns those flags into an outcome. Both share this state
 * without a lock, so their calls must not overlap.
 */
#include "transfer/transfer_gate.h"

#include "crypto/block_chain.h"
#include "media/udp_raw.h"  // GateOpenerPayload

TTransferGate::TTransferGate(const TGateParams& p, TSend send, TSendTtl sendTtl)
    : P(p), Send(std::move(send)), SendTtl(std::move(sendTtl)), PunchingFlag(p.LocalFirst) {
    Cipher = std::make_unique<TChainedCipher>(BlockCipherKind::Twofish256, P.Key.data(),
                                              P.Key.size());
}

TTransferGate::~TTransferGate() {
    Cipher->Burn();
}

TDatagram TTransferGate::Encrypted(TDatagram d) {
    EncipherDatagram(*Cipher, P.IV.data(), d);
    return d;
}

TTransferGate::TOutcome TTransferGate::Tick(bool peerListed) {
    const TPathId path{P.Id.Hi, P.Id.Lo};
    if (PunchingFlag && !ConnectedFlag) {
        // Without ForceProbe, rounds 1 to 7 probe, and round 8 clears the flag and falls through
        // to registration. With ForceProbe, probing goes on to round 60, and round 61 stops the
        // gate.
        ++Rounds;
        PunchingFlag = Rounds < GateProbeRounds || ForceProbe;
        if (Rounds > GateGiveUpRounds)
            return TOutcome::Stopped;
        if (PunchingFlag) {
            // Probes always go enciphered: a plain one would let anyone move the endpoint.
            const TDatagram probe = Encrypted(BuildRvProbe(false, P.OwnSessionId, path));
            if (!Host.empty() && Port != 0 && Send)
                Send(Host, Port, probe);
            if (P.PeerLocalPort != 0 && Send)
                for (const auto& a : PunchLocalAddresses(P.PeerAddrs, P.SkipHamachi))
                    Send(a, P.PeerLocalPort, probe);
            return TOutcome::Running;
        }
    }
    if (ConnectedFlag)
        return TOutcome::StartUdp;
    if (!peerListed)
        return TOutcome::Stopped;
    if (Send)
        Send(P.Server.Address, P.Server.Port, BuildRvRegister(P.OwnSessionId, path));
    // The last permitted registration is sent too, but its tick gives up at once instead of
    // waiting for an answer.
    if (++ServerProbes <= SessionRegisterLimit - 1)
        return TOutcome::Running;
    return P.RelayAvailable ? TOutcome::StartRelay : TOutcome::NoServer;
}

void TTransferGate::OnDatagram(const uint8_t* data, size_t len, const std::string& from,
                               uint16_t fromPort, const std::string& localAddress,
                               uint16_t localPort) {
    // Datagrams that come during a hold are dropped, not queued, and once connected the endpoint
    // no longer changes.
    if (Hold || ConnectedFlag)
        return;
    const TRecognised r = RecogniseDatagram(data, len, from, fromPort, localAddress, P.Server,
                                            Cipher.get(), P.IV.data(), P.SkipHamachi);
    const TPathId path{P.Id.Hi, P.Id.Lo};
    if (r.Source == TDatagramSource::Peer && r.Peer && r.Peer->Id == path) {
        if (r.Peer->Kind == TPeerKind::Probe) {
            Host = from;
            Port = fromPort;
            NeedsGate = false;
            ServerProbes = 0;
            if (Send)
                Send(from, fromPort, Encrypted(BuildRvProbe(true, P.OwnSessionId, path)));
            // A probe shows only that the peer reaches this side. Probing therefore goes on past
            // round 7, and between the peers only a ProbeAnswer sets ConnectedFlag.
            ForceProbe = PunchingFlag = true;
        } else if (r.Peer->Kind == TPeerKind::ProbeAnswer) {
            Host = from;
            Port = fromPort;
            ForceProbe = PunchingFlag = true;
            ConnectedFlag = true;
        }
        return;
    }
    if (r.Source != TDatagramSource::Server || !r.Server || r.Server->Id != path)
        return;
    ServerAckFlag = true;
    if (r.Server->Type != rvPeerAddress)
        return;
    // Only a numeric address is taken as the peer's endpoint.
    if (!NumericIPv4(r.Server->Address))
        return;
    Host = r.Server->Address;
    Port = r.Server->Port;
    const TGateMode mode = GateModeOf(r.Server->Mode);
    NeedsGate = mode.GatePhase;
    Rising = mode.RisingTtl;
    SrcPort = localPort;
    ServerProbes = 0;
    // With a TTL of 2 these datagrams expire within two hops, so they can open a mapping in a
    // nearby NAT without reaching a more distant peer.
    if (SendsGateOpenersOnPeerAddress(P.NatType, r.Server->Mode) && SendTtl) {
        const TDatagram gate(GateOpenerPayload.begin(), GateOpenerPayload.end());
        SendTtl(Host, Port, gate, 2);
        SendTtl(Host, Port, gate, 2);
    }
    ConnectedFlag = true;
}
