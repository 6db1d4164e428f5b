// The shared desktop's punching schedule: in round k (from 0, one every 500 ms) the hello goes
// to the peer's endpoint port P and, for every row whose threshold k exceeds, to predicted
// ports near P, the peer's own desktop port and a few low ports, with short pauses between
// groups. At most 60 rounds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sd {

constexpr int PunchRounds = 60;
constexpr int PunchRoundMs = 500;
constexpr uint16_t PunchPause = 0;  // a 1 ms pause in the sending order (never a real port)

// The ports of round k in sending order, P first; PunchPause marks the pauses. predict false
// (the endpoint is the server's relay port) gives P only. A sum that wraps to port 0 is left
// out.
std::vector<uint16_t> PunchPorts(int k, uint16_t p, uint16_t peerDesktopPort, bool predict);

}  // namespace sd
