// The shared desktop in the main window: the session messages go to the signalling rules,
// which reach the window, the desktop socket and the engine through this controller.
#pragma once

#include <cstdint>

class TForm1;
class TForm13;
class TSessionClient;
class TDesktopSignalling;

// The main window's desktop controller (nullptr before RegisterDesktopHandlers).
TDesktopSignalling* DesktopSignalling();
TForm13* DesktopWindow();
// Our desktop offered to the contact with this session id; false when a session exists or
// sharing cannot run here.
bool OfferDesktop(uint8_t peerId);
// The contact menu's "Shared desktop": the selected online contact gets the offer.
void OfferDesktopToSelected(TForm1& f);
// After a presence change: a running session whose peer is no longer an online contact ends.
void CheckDesktopPeerPresent();
// Sharing and control need an X11 display (not Wayland).
bool DesktopSharingHere();
