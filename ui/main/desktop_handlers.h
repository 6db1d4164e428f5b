// The shared desktop in the main window: the session messages go to the signalling rules,
// which reach the window, the desktop socket and the engine through this controller.
#pragma once

#include <cstdint>

#include "session/desktop_offer_checks.h"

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
// The session ends: a desktop session ends and its window closes.
void EndDesktopForSession();
// The engine's two failures, on the main thread: the error message (queued) and the window
// closes, which ends the session.
void ReportPeerSilent(TForm13& f);
void ReportHeaderFailure(TForm13& f);
// Sharing and control need an X11 display (not Wayland).
bool DesktopSharingHere();
// A desktop session exists or its window is shown.
bool DesktopSessionBusy();
// A share-desktop command of that source for the contact (nullptr: none found): the checks
// run, a refusal shows its message, else the offer goes out. True when it went out.
bool ShareDesktopWith(TDesktopOfferSource source, const Tklient* contact);
