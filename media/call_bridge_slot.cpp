/*
 * Searches a path to one participant: local addresses, then the rendezvous, then hole punching,
 * and the relay when these run out. Tick() sends and counts attempts, while the On... methods take
 * the peer's traffic and move the state on. Both sides share St and the counters without a lock
 * here, so calls must not overlap. One cycle of 17 ticks lasts about a second, which gives the
 * limits their length in time.
 */
#include "media/call_bridge_slot.h"

#include "media/call_mix.h"

namespace {

constexpr uint16_t RelayServerPort = 38962;

bool IsHamachi(const std::string& a) { return a.rfind("5.", 0) == 0; }

}  // namespace

void TBridgeSlot::SetState(uint8_t s) {
    if (St == s)
        return;
    St = s;
    Io.StateChanged();
}

void TBridgeSlot::PeerAccepted(const std::vector<std::string>& localAddrs, uint16_t localAddrPort) {
    // A repeated answer must not restart a search that is already under way.
    if (St != slWaiting)
        return;
    LocalAddrs = localAddrs;
    LocalAddrPort = localAddrPort;
    DirectHellos = 0;
    SetState(Config.LocalFirst && !LocalAddrs.empty() ? slLocalFirst : slServer);
}

void TBridgeSlot::FallBackToRelay() {
    if (HasSocket)
        Io.CloseSocket();
    HasSocket = false;
    // Nothing clears Relay again, so from here on slServer opens no new socket and Tick() no
    // longer punches.
    Relay = true;
    Io.StartRelay();
}

void TBridgeSlot::Tick(int tick) {
    switch (St) {
        case slNew: {
            SetState(slWaiting);
            Registers = Rounds = 0;
            const uint16_t port = Io.OpenSocket(Config.CallPort);
            HasSocket = port != 0;
            if (HasSocket)
                Io.SendInvite(port);
            break;
        }
        case slActive:
            if (tick <= 16)
                break;
            // Reached on tick 17 only, about once a second. Traffic from the peer sets Silent back
            // to 0; the 21st count in a row drops the participant.
            if (++Silent >= SilenceDrop) {
                Io.HangUp();
                SetState(slFree);
                Io.SendMembers();
                break;
            }
            Io.SendKeepAlive(false);
            break;
        case slLocalFirst:
            // Passes on ticks 7 and 15. After six rounds of hellos, about three seconds, the next
            // turn moves on to the rendezvous.
            if (!HasSocket || (tick + 1) % 8 != 0)
                break;
            if (DirectHellos >= MaxDirectHellos) {
                SetState(slServer);
                break;
            }
            for (const std::string& a : LocalAddrs)
                if (!(Config.SkipHamachi && IsHamachi(a)))
                    Io.SendHello(a, LocalAddrPort);
            ++DirectHellos;
            break;
        case slServer:
            if (Relay)
                break;
            if (!HasSocket) {
                HasSocket = Io.OpenSocket(Config.CallPort) != 0;
                break;
            }
            // Ticks 8 and 17 register, so two requests go out per cycle. The 41st is still sent
            // and then starts the relay, after about 21 seconds.
            if (tick > 16 || tick == 8) {
                Io.SendRegister();
                if (++Registers > MaxRegisters)
                    FallBackToRelay();
            }
            break;
        case slPunching:
        case slRinging:
            if (HasSocket && !Relay && Rounds <= MaxPunchRounds)
                Punch(tick);
            break;
        default:
            break;
    }
}

void TBridgeSlot::Punch(int tick) {
    if (tick > 16 || tick == 8) {
        HelloNow = true;
        // The gate phase takes 18 steps, two per cycle, during which hellos are held back. At step
        // 19 HelloNow stays true and hellos begin. With RisingTtl each step also sends an opener,
        // with TTL 2, 2, 3 and so on up to 19.
        if (NeedsGate) {
            ++GateTtl;
            if (RisingTtl)
                Io.SendGateOpener(Host, Port, GateTtl < 2 ? 2 : GateTtl);
            if (GateTtl <= 18)
                HelloNow = false;
        }
    }
    if (HelloNow) {
        NeedsGate = false;
        if (tick == 1 || tick > 16)
            Io.SendHello(Host, Port);
        const bool relayItself = Host == Config.ServerIp && Port == RelayServerPort;
        // Guessing ports near the known one helps only while no path is open, so ringing keeps to
        // the known address.
        if (St != slRinging && !relayItself)
            for (uint16_t p : PredictedPorts(tick, Rounds, Port, LocalAddrPort))
                Io.SendHello(Host, p);
    }
    if (tick > 16 && ++Rounds > MaxPunchRounds)
        FallBackToRelay();
}

void TBridgeSlot::OnPeerAddress(const std::string& host, uint16_t port, uint8_t mode) {
    // Only while registering: a late copy must not restart a path that is open or punching.
    if (St != slServer || Relay)
        return;
    Host = host;
    Port = port;
    NeedsGate = mode == 1 || mode == 3;
    RisingTtl = mode == 3;
    GateTtl = 0;
    Registers = 0;
    // A TTL this low lets the opener pass the own router, which then expects the peer, but
    // normally runs out before reaching the peer.
    if (Config.NatType == 2 || Config.NatType == 4 || RisingTtl)
        for (int i = 0; i < 2; ++i)
            Io.SendGateOpener(Host, Port, 2);
    SetState(slPunching);
}

void TBridgeSlot::OnVoice(const std::string& fromHost, uint16_t fromPort) {
    // States 2 to 6 pass; a free, waiting or new slot ignores the datagram.
    if (St < slServer || St > slLocalFirst)
        return;
    Silent = 0;
    if (St == slActive)
        return;
    Host = fromHost;
    Port = fromPort;
    Io.SendMembers();
    SetState(slActive);
}

void TBridgeSlot::OnHelloAnswer(const std::string& fromHost, uint16_t fromPort) {
    Silent = 0;
    if (St != slServer && St != slPunching && St != slLocalFirst)
        return;
    Host = fromHost;
    Port = fromPort;
    // Ringing gets more time than punching: from -100 it takes 140 cycles to pass 39, against 40
    // cycles from 0. Repeated answers return above and cannot extend it.
    Rounds = -100;
    DirectHellos = 0;
    Io.ReportDirect();
    SetState(slRinging);
}

void TBridgeSlot::OnKeepAlive(uint8_t wantQuality) {
    if (St < slServer || St > slLocalFirst)
        return;
    Silent = 0;
    PeerQuality = wantQuality;
}
