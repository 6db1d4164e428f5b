// Steps of the sign-in that later features complete. Each keeps the name its feature uses;
// until the feature lands, its least form (ui/main/signin_standins.cpp) does nothing visible.
#pragma once

#include <QString>

// Chat windows and unsent messages after an acceptance: kept (and the unsent messages sent
// again) when the lost session was the same account on the same server, else emptied.
void ResetChatWindowsAfterSignIn(const QString& server, const QString& login);
// The contact buttons (send file, open chat, call, video call) and the menu entries that follow.
void EnableContactButtons(bool enabled);
// The sign-in melody (built-in wave 10), when sounds and the option allow it.
void PlayLoginMelody();
// Tray tip and icon of the signed-in session.
void TrayTip(const QString& tip);
// Joins the rooms kept in the room file again.
void RejoinSavedRooms();
// Starts the NAT prober against the server's address (session/nat_probe_start.cpp).
void StartNatProber(const QString& serverIp);
// The update entry of the main menu, the update command and whether its window shows
// (ui/dialogs/update_window.cpp).
void EnableUpdateMenuItem(bool enabled);
void Aktualizovat1Click();
bool UpdateWindowVisible();
