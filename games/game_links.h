// Game invitations in the chat windows: the notice with the "gameyes" and "gameno" links,
// following them, and their withdrawal by the inviter.
#pragma once

#include <cstdint>

#include "games/rules/game_frames.h"

class TForm2;

// Shows an invitation in the inviter's chat window (bound, else one of the pool). The sender
// is looked up first: without a contact of that id mcUnknownSender goes out and no window is
// chosen or emptied.
void InviteGame(uint8_t sender, int32_t gameId, const TBytes& frame, uint8_t gameType);
// A link of window w was clicked (jump id); true when it was a game link.
bool FollowGameLink(TForm2& w, int jumpId);
// The inviter withdrew: in every chat window the first pending refuse link of that inviter and
// id is followed and the cancellation line added.
void WithdrawGameInvitation(uint8_t gameType, uint8_t sender, int32_t gameId);
