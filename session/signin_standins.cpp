// Least forms of the sign-in steps that later features complete (see signin_later.h).
#include "session/session_state.h"
#include "session/signin_later.h"

void ResetChatWindowsAfterSignIn(const QString&, const QString&) {}
void EnableContactButtons(bool) {}
void PlayLoginMelody() {}
void TrayTip(const QString&) {}
void RejoinSavedRooms() {}
void StartNatProber(const QString&) {}
void EnableUpdateMenuItem(bool) {}
void Aktualizovat1Click() {}
bool UpdateWindowVisible() {
    return false;
}
