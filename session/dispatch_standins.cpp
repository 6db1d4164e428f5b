// Handlers of the features that later build on the session. Until a feature lands, its
// handler drops the frame: it reads nothing, so no payload can do harm here.
#include "session/dispatcher.h"

void HandleCallSignal(TForm1&) {}
void HandleDesktopSignal(TForm1&) {}
void HandleTransferSignal(TForm1&) {}
void HandleUpdateMessage(TForm1&) {}
void HandleAdminMessage(TForm1&) {}
void HandleAccountMessage(TForm1&) {}
void HandleJabberTransport(TForm1&) {}
void HandleRoomMessage(TForm1&) {}
