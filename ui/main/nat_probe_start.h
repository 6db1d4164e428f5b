// The NAT test of one session: started after the sign-in, stopped at the disconnect. Its
// results for the rest of the program are NatProbeDone (session_state.h) and UdpBlocked.
#pragma once

#include <QString>

// Set only when the test itself failed (no answer, or ports blocked); cleared when a test
// starts; a test stopped by a disconnect leaves it false.
extern bool UdpBlocked;

// Terminates the running prober (it is waited for and freed on a thread of its own);
// NatProbeDone is then true.
void StopNatProber();
