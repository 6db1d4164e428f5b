/*
 * Routes game frames and user actions to the rules of gomoku, reversi and connect four, and passes
 * the results on through Ui and Send. A game goes from invitation through acceptance and readiness
 * to the moves, and a game id of 0 means that none is held. Incoming moves count only if their
 * game id matches, in the duels only from the known opponent. The two duels share one path through
 * SideOf and CodesOf, while gomoku with its longer player list has its own. Leave frames must go
 * out before the ids and players are cleared, because the sending methods read them.
 */
#include "games/rules/game_controller.h"

#include <algorithm>

namespace {

// Sub-codes of the two-player games: invite, move, ready, leave.
struct TDuelCodes {
    uint8_t Invite, Move, Ready, Leave;
};
constexpr TDuelCodes ReversiCodes{gmReversiInvite, gmReversiMove, gmReversiReady, gmReversiLeave};
constexpr TDuelCodes Connect4Codes{gmConnect4Invite, gmConnect4Move, gmConnect4Ready,
                                   gmConnect4Leave};

// Every type but reversi yields the connect four codes, so gomoku must not be passed here.
const TDuelCodes& CodesOf(uint8_t gameType) {
    return gameType == gtReversi ? ReversiCodes : Connect4Codes;
}

}  // namespace

TGameController::TGameController(TSink send, TLookup onlineContact, TGameUi& ui, TRandom random)
    : Send(std::move(send)),
      OnlineContact(std::move(onlineContact)),
      Ui(ui),
      Random(std::move(random)) {}

// A finished game keeps its id, so its window counts as taken until closing it or the end of the
// session sets the id to 0.
bool TGameController::WindowFree(uint8_t gameType) const {
    switch (gameType) {
        case gtGomoku:
            return GomokuGameId == 0;
        case gtReversi:
            return ReversiDuel.GameId == 0;
        case gtConnect4:
            return Connect4Duel.GameId == 0;
        default:
            return false;
    }
}

// Answers the frame just received. If BuildReply returns nothing, nothing is sent.
void TGameController::Reply(std::span<const uint8_t> received, uint8_t sub) {
    const TBytes reply = BuildReply(received, OwnId, sub);
    if (!reply.empty()) {
        Send(reply);
    }
}

// ---- incoming ----

void TGameController::HandleFrame(std::span<const uint8_t> frame) {
    // Without an own id there is nothing to compare senders and receivers with, so every frame is
    // dropped.
    if (frame.empty() || OwnId == 0) {
        return;
    }
    if (frame[0] == gkFrameCode) {
        OnGomoku(frame);
    } else if (frame[0] == gmFrameCode) {
        OnGame(frame);
    }
}

// Checks an invitation before the user sees it. A sender of 0 or with the own id yields no contact
// and is refused like one that is not online; a blocked contact is refused and also reported to
// the user.
void TGameController::OnInvitation(uint8_t gameType, std::span<const uint8_t> frame, uint8_t sender,
                                   int32_t gameId) {
    const uint8_t refuse = RefuseCodeOf(gameType);
    const auto contact = sender != 0 && sender != OwnId ? OnlineContact(sender) : std::nullopt;
    if (contact && contact->Blocked) {
        Reply(frame, refuse);
        Ui.ShowBlocked(gameType, contact->Login);
        return;
    }
    // The game id carries the type as well, so an id made for another game is refused.
    if (!contact || GameTypeOf(gameId) != gameType) {
        Reply(frame, refuse);
        return;
    }
    // An invitation that could never be joined is refused at once.
    const bool joinable = gameType == gtGomoku ? ParseGomokuInvite(frame, OwnId).has_value()
                                               : InvitedColour(frame) != 0;
    if (!joinable) {
        Reply(frame, refuse);
        return;
    }
    // The whole frame goes along as a copy, since AcceptInvitation needs it to parse the
    // invitation again once the user agrees.
    Ui.ShowInvitation(gameType, sender, gameId, TBytes(frame.begin(), frame.end()));
}

void TGameController::OnGomoku(std::span<const uint8_t> frame) {
    const auto f = ParseGomokuFrame(frame);
    if (!f || f->Sender == 0 || f->Sender == OwnId) {
        return;
    }
    // 0 stands for no game, so a frame with id 0 must not match while none is held.
    const bool match = GomokuGameId != 0 && f->GameId == GomokuGameId;
    switch (f->Sub) {
        case gkInvite:
            OnInvitation(gtGomoku, frame, f->Sender, f->GameId);
            return;
        case gkStart:
            if (!match) {
                Reply(frame, gmGomokuRefuse);
                return;
            }
            // Only the player at position 1 starts the game, and only with this player in it.
            if (f->Sender != GomokuGame.FounderId() || GomokuGame.Running() ||
                std::find(f->Data.begin(), f->Data.end(), OwnId) == f->Data.end()) {
                return;
            }
            // The players are those the founder lists, so that every window has the same.
            GomokuGame.ClearReadiness();
            GomokuGame.SetPlayerReady(OwnId);
            for (uint8_t id : f->Data) {
                GomokuGame.SetPlayerReady(id);
            }
            GomokuGame.StartGame();
            Ui.Changed(gtGomoku);
            return;
        case gkMove:
            if (!match) {
                Reply(frame, gmGomokuRefuse);
                return;
            }
            // A move needs x, y and the player number; a shorter one is dropped without an answer.
            if (f->Data.size() < 3) {
                return;
            }
            AfterGomokuMove(GomokuGame.RemoteTurn(f->Sender, f->Data[0], f->Data[1], f->Data[2]));
            return;
        case gkLeave:
            // A leave for a game not held here is taken to mean an invitation that may still be
            // open, and that is withdrawn.
            if (match) {
                AfterRemoval(GomokuGame.RemovePlayer(f->Sender));
            } else {
                Ui.WithdrawInvitation(gtGomoku, f->Sender, f->GameId);
            }
            return;
        default:
            return;
    }
}

void TGameController::OnGame(std::span<const uint8_t> frame) {
    const auto f = ParseGameFrame(frame);
    if (!f || f->Sender == 0 || f->Sender == OwnId || f->Receiver != OwnId) {
        return;
    }
    const bool gomokuMatch = GomokuGameId != 0 && f->GameId == GomokuGameId;
    // The sender must be the known opponent too, so a frame from a third player moves nothing even
    // with the right id.
    const bool reversiMatch = ReversiDuel.GameId != 0 && f->GameId == ReversiDuel.GameId &&
                              f->Sender == ReversiDuel.OpponentId;
    const bool connect4Match = Connect4Duel.GameId != 0 && f->GameId == Connect4Duel.GameId &&
                               f->Sender == Connect4Duel.OpponentId;
    switch (f->Sub) {
        case gmReversiInvite:
            OnInvitation(gtReversi, frame, f->Sender, f->GameId);
            return;
        case gmConnect4Invite:
            OnInvitation(gtConnect4, frame, f->Sender, f->GameId);
            return;
        case gmGomokuAccept:
            // Acceptances count only at the founder and before the start. A late one is refused,
            // and the refusal makes the sender remove the founder from its own game instead of
            // waiting for a start.
            if (gomokuMatch && !GomokuGame.Running() && GomokuIsFounder()) {
                if (GomokuGame.SetPlayerReady(f->Sender)) {
                    Ui.Changed(gtGomoku);
                }
            } else {
                Reply(frame, gmGomokuRefuse);
            }
            return;
        case gmGomokuRefuse:
            if (gomokuMatch) {
                AfterRemoval(GomokuGame.RemovePlayer(f->Sender));
            }
            return;
        case gmReversiMove:
            if (reversiMatch && f->Data.size() >= 2) {
                // The flips of the previous move are completed first, because ReversiPlayed starts
                // the same animation again for this move.
                FlipAnim.Finish();
                const auto r = ReversiGame.OpponentMove(f->Data[0], f->Data[1]);
                if (r.Played) {
                    ReversiPlayed(r);
                    Ui.Flash(gtReversi, 3);
                }
            }
            return;
        case gmConnect4Move:
            if (connect4Match && !f->Data.empty()) {
                // The turn passes only in Landed. If the own stone is still falling it has to land
                // first, or OpponentDrop would still find the own colour to move and return -1.
                if (DropAnim.Active()) {
                    DropAnim.Finish();
                    Connect4Landed();
                }
                const int column = f->Data[0];
                const int row = Connect4Game.OpponentDrop(column);
                if (row >= 0) {
                    Connect4Begin(column, row);
                    Ui.Flash(gtConnect4, 3);
                }
            }
            return;
        case gmReversiReady:
            if (reversiMatch) {
                DuelReady(gtReversi, false);
            }
            return;
        case gmConnect4Ready:
            if (connect4Match) {
                DuelReady(gtConnect4, false);
            }
            return;
        case gmReversiLeave:
        case gmConnect4Leave: {
            const uint8_t type = f->Sub == gmReversiLeave ? gtReversi : gtConnect4;
            const TDuelSide& side = SideOf(type);
            // Compares the id alone; DuelLeft then checks that the sender is the opponent.
            if (side.GameId != 0 && f->GameId == side.GameId) {
                DuelLeft(type, f->Sender);
            } else {
                Ui.WithdrawInvitation(type, f->Sender, f->GameId);
            }
            return;
        }
        default:
            return;
    }
}

// ---- invitations ----

void TGameController::RefuseInvitation(uint8_t gameType, uint8_t inviter, int32_t gameId) {
    const uint8_t sub = RefuseCodeOf(gameType);
    if (sub == 0 || inviter == 0 || OwnId == 0) {
        return;
    }
    Send(BuildGameFrame(OwnId, inviter, sub, gameId));
}

void TGameController::AcceptInvitation(uint8_t gameType, uint8_t inviter, int32_t gameId,
                                       const TBytes& frame) {
    if (OwnId == 0 || inviter == 0 || AcceptCodeOf(gameType) == 0) {
        return;
    }
    // Only a running game stands in the way of a new one. A game that is finished or still waiting
    // for its players is replaced.
    bool busy = false;
    switch (gameType) {
        case gtGomoku:
            busy = GomokuGameId != 0 && GomokuGame.Running();
            break;
        case gtReversi:
            busy = ReversiDuel.GameId != 0 && ReversiGame.Running() && !ReversiGame.GameOver();
            break;
        default:
            busy = Connect4Duel.GameId != 0 && Connect4Game.Running() && !Connect4Game.GameOver();
            break;
    }
    if (busy) {
        RefuseInvitation(gameType, inviter, gameId);
        Ui.Notice(gameType, TGameNotice::AlreadyRunning);
        return;
    }
    if (gameType == gtGomoku) {
        AcceptGomoku(inviter, gameId, frame);
    } else {
        AcceptDuel(gameType, inviter, gameId, frame);
    }
}

// Parses the kept frame again and joins only if its sender and game id are those passed in;
// otherwise the inviter gets a refusal. The acceptance goes out last, when the own game is already
// set up for the founder's start frame.
void TGameController::AcceptGomoku(uint8_t inviter, int32_t gameId, const TBytes& frame) {
    const auto invite = ParseGomokuInvite(frame, OwnId);
    const auto f = ParseGomokuFrame(frame);
    if (!invite || !f || f->Sender != inviter || f->GameId != gameId) {
        RefuseInvitation(gtGomoku, inviter, gameId);
        return;
    }
    GomokuGame.Reset();
    GomokuGameId = gameId;
    for (const TGomokuInvitePlayer& p : invite->Players) {
        GomokuGame.AddPlayer(p.Id, p.Login);
    }
    GomokuGame.Configure(invite->FieldSize, invite->WinLength);
    GomokuOwnNo = invite->OwnNumber;
    GomokuInviteSent = false;
    GomokuAsGuest = true;
    Ui.ShowWindow(gtGomoku);
    Ui.Changed(gtGomoku);
    Send(BuildGameFrame(OwnId, inviter, gmGomokuAccept, gameId));
}

// Sets up the guest's side and starts at once. The inviter became ready by inviting, so both flags
// are set here and the second DuelReady call starts the game. The Ready frame then does the same
// on the inviter's side.
void TGameController::AcceptDuel(uint8_t gameType, uint8_t inviter, int32_t gameId,
                                 const TBytes& frame) {
    const uint8_t colour = InvitedColour(frame);
    const auto f = ParseGameFrame(frame);
    if (colour == 0 || !f || f->Sender != inviter || f->GameId != gameId ||
        f->Sub != CodesOf(gameType).Invite) {
        RefuseInvitation(gameType, inviter, gameId);
        return;
    }
    const auto contact = OnlineContact(inviter);
    TDuelSide& side = SideOf(gameType);
    side = TDuelSide();
    side.GameId = gameId;
    side.OpponentId = inviter;
    side.OpponentLogin = contact ? contact->Login : std::string();
    side.OwnLogin = OwnLogin;
    // Has to come before DuelReady, which does nothing while an old game runs, and whose start a
    // later reset would undo.
    NewDuelBoard(gameType, colour);
    Ui.ShowWindow(gameType);
    DuelReady(gameType, false);
    DuelReady(gameType, true);
    Send(BuildGameFrame(OwnId, inviter, CodesOf(gameType).Ready, gameId));
}

// ---- gomoku ----

bool TGameController::GomokuIsFounder() const {
    return OwnId != 0 && GomokuGame.FounderId() == OwnId;
}

// The own player is added first and takes number 1, the founder's place. Up to three contacts
// follow, leaving out id 0, the own id and duplicates: of five valid contacts the last two are not
// added. With no contact at all the game is reset and false returned.
bool TGameController::GomokuFromMenu(const std::vector<TGameContact>& contacts) {
    GomokuGame.Reset();
    GomokuGame.AddPlayer(OwnId, OwnLogin);
    int added = 0;
    for (const TGameContact& c : contacts) {
        if (added == 3) {
            break;
        }
        if (c.Id != 0 && c.Id != OwnId && GomokuGame.PositionOf(c.Id) < 0 &&
            GomokuGame.AddPlayer(c.Id, c.Login)) {
            ++added;
        }
    }
    if (added == 0) {
        GomokuGame.Reset();
        return false;
    }
    GomokuOwnNo = 1;
    GomokuInviteSent = false;
    GomokuAsGuest = false;
    Ui.ShowWindow(gtGomoku);
    Ui.Changed(gtGomoku);
    return true;
}

// One frame names all the other players as receivers. With nobody else in the game nothing is
// sent.
void TGameController::SendGomoku(uint8_t sub, std::span<const uint8_t> data) {
    const std::vector<uint8_t> others = GomokuGame.OthersThan(OwnId);
    if (others.empty()) {
        return;
    }
    Send(BuildGomokuFrame(OwnId, sub, GomokuGameId, data, others));
}

bool TGameController::GomokuInvite(int fieldSize, int winLength) {
    // Configure stands last, so the settings change only when an invitation is otherwise allowed.
    // GomokuInviteSent blocks a second invitation for the same game.
    if (!GomokuIsFounder() || GomokuInviteSent || GomokuGame.PlayerCount() < 2 ||
        !GomokuGame.Configure(fieldSize, winLength)) {
        return false;
    }
    // The founder counts as ready from here on. GomokuCanStart asks for more than one ready
    // player, so it still waits for at least one acceptance.
    GomokuGame.SetPlayerReady(OwnId);
    GomokuGameId = MakeGameId(gtGomoku, Random());
    std::vector<TGomokuInvitePlayer> players;
    for (const auto& p : GomokuGame.PlayerList()) {
        players.push_back({p.Id, p.Login});
    }
    const TBytes data = BuildGomokuInviteData(winLength, fieldSize, players);
    SendGomoku(gkInvite, data);
    GomokuInviteSent = true;
    Ui.Changed(gtGomoku);
    return true;
}

bool TGameController::GomokuCanStart() const {
    return GomokuIsFounder() && GomokuGameId != 0 && !GomokuGame.Running() &&
           GomokuGame.ReadyCount() > 1 && GomokuGame.PlayerCount() > 1;
}

// Sends the ids of the ready players only, and the receivers rebuild their readiness from that
// list. With players 4, 7 and 9 and no acceptance from 9, the frame lists 4 and 7.
bool TGameController::GomokuStart() {
    if (!GomokuCanStart()) {
        return false;
    }
    TBytes ready;
    for (const auto& p : GomokuGame.PlayerList()) {
        if (p.Ready) {
            ready.push_back(p.Id);
        }
    }
    SendGomoku(gkStart, ready);
    GomokuGame.StartGame();
    Ui.Changed(gtGomoku);
    return true;
}

bool TGameController::GomokuClick(int x, int y) {
    // The own number must be the one to move and must still be the number the rules hold for the
    // own id.
    if (!GomokuGame.Running() || GomokuOwnNo != GomokuGame.CurrentTurn() ||
        GomokuGame.NumberOf(OwnId) != GomokuOwnNo) {
        return false;
    }
    // The move is played here before it is sent, so a rejected one never reaches the other
    // players.
    const auto result = GomokuGame.Turn(x, y, GomokuOwnNo);
    if (result == TGomokuRules::TMove::Rejected) {
        return false;
    }
    const TBytes data = {uint8_t(x), uint8_t(y), uint8_t(GomokuOwnNo)};
    SendGomoku(gkMove, data);
    AfterGomokuMove(result);
    return true;
}

// Serves own and received moves alike. After an ordinary move the window flashes only if the turn
// has come to this player.
void TGameController::AfterGomokuMove(TGomokuRules::TMove result) {
    switch (result) {
        case TGomokuRules::TMove::Rejected:
            return;
        case TGomokuRules::TMove::Won:
            Ui.Notice(gtGomoku, TGameNotice::GomokuGameOver);
            break;
        case TGomokuRules::TMove::Stalemate:
            Ui.Notice(gtGomoku, TGameNotice::Stalemate);
            break;
        case TGomokuRules::TMove::Played:
            if (GomokuGame.CurrentTurn() == GomokuOwnNo) {
                Ui.Flash(gtGomoku, 5);
            }
            break;
    }
    Ui.Changed(gtGomoku);
}

// Shared by a leave, a refusal and a contact going offline. A result of None ends here without
// notice or redraw.
void TGameController::AfterRemoval(TGomokuRules::TRemoval result) {
    if (result == TGomokuRules::TRemoval::None) {
        return;
    }
    if (result == TGomokuRules::TRemoval::FounderEnded) {
        Ui.Notice(gtGomoku, TGameNotice::FounderClosed);
    }
    Ui.Changed(gtGomoku);
}

void TGameController::GomokuClose() {
    // Also after a finished game: the others drop this player before their next game.
    if (GomokuGameId != 0 && GomokuGame.PositionOf(OwnId) >= 0) {
        SendGomoku(gkLeave, {});
    }
    // Reset only after the leave frame, since SendGomoku takes the receivers from the player list.
    GomokuGame.Reset();
    GomokuGameId = 0;
    GomokuInviteSent = false;
    GomokuAsGuest = false;
    GomokuOwnNo = 1;
    Ui.Changed(gtGomoku);
}

// ---- reversi and connect four ----

void TGameController::SendDuel(uint8_t gameType, uint8_t sub, std::span<const uint8_t> data) {
    const TDuelSide& side = SideOf(gameType);
    // With an id or opponent of 0 nothing is sent, so callers set both before sending and clear
    // them afterwards.
    if (side.GameId == 0 || side.OpponentId == 0) {
        return;
    }
    Send(BuildGameFrame(OwnId, side.OpponentId, sub, side.GameId, data));
}

void TGameController::ReversiFromMenu(const TGameContact& contact) {
    DuelFromMenu(gtReversi, contact);
}

void TGameController::Connect4FromMenu(const TGameContact& contact) {
    DuelFromMenu(gtConnect4, contact);
}

// Opens a duel as the inviter, who is ready from the start. The game itself begins only when the
// opponent's Ready frame sets the second flag.
void TGameController::DuelFromMenu(uint8_t gameType, const TGameContact& contact) {
    if (contact.Id == 0 || contact.Id == OwnId || OwnId == 0) {
        return;
    }
    // An even random value makes this player colour 1, which moves second in the first game,
    // because colour 2 begins.
    NewDuelBoard(gameType, uint8_t(Random() % 2 + 1));
    TDuelSide& side = SideOf(gameType);
    side = TDuelSide();
    side.OwnLogin = OwnLogin;
    side.OpponentId = contact.Id;
    side.OpponentLogin = contact.Login;
    Ui.ShowWindow(gameType);
    DuelReady(gameType, true);
    side.GameId = MakeGameId(gameType, Random());
    // The invitation names the receiver's colour, not the sender's: with own colour 2 it carries 3
    // - 2 = 1.
    const TBytes colour = {gameType == gtReversi ? ReversiGame.OpponentColour()
                                                 : Connect4Game.OpponentColour()};
    SendDuel(gameType, CodesOf(gameType).Invite, colour);
    Ui.Changed(gameType);
}

TDuelSide& TGameController::SideOf(uint8_t gameType) {
    return gameType == gtReversi ? ReversiDuel : Connect4Duel;
}

// Reset clears the own colour, so InitBoard has to follow it. The animation is replaced rather
// than finished, so that a stone still falling in the old game is not landed on the new board.
void TGameController::NewDuelBoard(uint8_t gameType, uint8_t ownColour) {
    if (gameType == gtReversi) {
        FlipAnim = TFlipAnimation();
        ReversiGame.Reset();
        ReversiGame.InitBoard(ownColour);
    } else {
        DropAnim = TDropAnimation();
        Connect4Game.Reset();
        Connect4Game.InitBoard(ownColour);
    }
}

void TGameController::EndDuelGame(uint8_t gameType) {
    if (gameType == gtReversi) {
        FlipAnim.Finish();
        ReversiGame.EndByLeave();
    } else {
        // A stone still falling is landed first, so that a win it makes is counted before the game
        // is ended.
        if (DropAnim.Active()) {
            DropAnim.Finish();
            Connect4Landed();
        }
        Connect4Game.EndByLeave();
    }
}

// Starts the game once both flags are set, in whichever order they come. Before a further game the
// opponent's Ready may arrive first; its flag then waits until this player chooses New game. The
// flags are cleared when a game is decided, not when it starts.
void TGameController::DuelReady(uint8_t gameType, bool own) {
    TDuelSide& side = SideOf(gameType);
    const bool running = gameType == gtReversi ? ReversiGame.Running() : Connect4Game.Running();
    if (running) {
        return;
    }
    bool& flag = own ? side.OwnReady : side.OpponentReady;
    if (flag) {
        return;  // counted once per game
    }
    flag = true;
    if (side.OwnReady && side.OpponentReady) {
        if (gameType == gtReversi) {
            ReversiGame.Start();
        } else {
            Connect4Game.Start();
        }
    }
    Ui.Changed(gameType);
}

void TGameController::DuelLeft(uint8_t gameType, uint8_t sender) {
    TDuelSide& side = SideOf(gameType);
    // A leave frame and the contact going offline can report the same departure; OpponentGone lets
    // only the first one through.
    if (sender != side.OpponentId || side.OpponentGone) {
        return;
    }
    EndDuelGame(gameType);
    // The game id stays set, so the window remains taken until it is closed, while New game is
    // blocked by this flag.
    side.OpponentGone = true;
    Ui.Notice(gameType, TGameNotice::OpponentLeft);
    Ui.Changed(gameType);
}

// Follows up a move of either player: flips, notices for its outcomes, then the redraw.
void TGameController::ReversiPlayed(const TReversiRules::TMoveResult& r) {
    // A move that turned nothing never starts the timer.
    if (FlipAnim.Start(r.Flipped, r.Mover)) {
        Ui.StartTimer(gtReversi, TFlipAnimation::IntervalMs);
    }
    using TOutcome = TReversiRules::TOutcome;
    for (TOutcome o : r.Outcomes) {
        switch (o) {
            case TOutcome::BoardFull:
                Ui.Notice(gtReversi, TGameNotice::GameOver);
                break;
            case TOutcome::OpponentWiped:
                Ui.Notice(gtReversi, TGameNotice::OpponentWiped);
                break;
            case TOutcome::NoMoveLeft:
                Ui.Notice(gtReversi, TGameNotice::NoMoveLeft);
                break;
            case TOutcome::Passed:
                Ui.Flash(gtReversi, 3);
                break;
            case TOutcome::Continue:
                break;
        }
    }
    // Both players have to report ready again before the next game can start.
    if (r.GameOver) {
        ReversiDuel.OwnReady = ReversiDuel.OpponentReady = false;
    }
    Ui.Changed(gtReversi);
}

bool TGameController::ReversiClick(int x, int y) {
    // Own clicks wait until the stones have turned, whereas an opponent's move completes the
    // animation at once.
    if (!ReversiGame.Running() || FlipAnim.Active()) {
        return false;
    }
    const auto r = ReversiGame.OwnMove(x, y);
    if (!r.Played) {
        return false;
    }
    const TBytes data = {uint8_t(x), uint8_t(y)};
    ReversiPlayed(r);
    SendDuel(gtReversi, gmReversiMove, data);
    return true;
}

void TGameController::ReversiTick() {
    // A timer that still ticks after the last flip causes no redraw.
    if (FlipAnim.Active()) {
        FlipAnim.Tick();
        Ui.Changed(gtReversi);
    }
}

void TGameController::ReversiNewGame() {
    if (ReversiDuel.GameId == 0 || !ReversiGame.GameOver() || ReversiDuel.OpponentGone) {
        return;
    }
    FlipAnim.Finish();
    ReversiGame.NewGame();
    DuelReady(gtReversi, true);
    SendDuel(gtReversi, gmReversiReady);
    Ui.Changed(gtReversi);
}

void TGameController::ReversiClose() {
    FlipAnim = TFlipAnimation();
    if (ReversiDuel.GameId != 0 && !ReversiGame.GameOver()) {
        SendDuel(gtReversi, gmReversiLeave);
    }
    ReversiGame.EndByLeave();
    // Cleared only now, because SendDuel reads both ids.
    ReversiDuel.GameId = 0;
    ReversiDuel.OpponentId = 0;
    Ui.Changed(gtReversi);
}

// Call it only after a successful drop: the colour of the falling stone is read from the cell that
// the drop has filled.
void TGameController::Connect4Begin(int column, int row) {
    DropAnim.Start(column, row, Connect4Game.Cell(column, row));
    Ui.StartTimer(gtConnect4, TDropAnimation::IntervalMs);
    Ui.Changed(gtConnect4);
}

// Must run exactly once for each stone, because Landed passes the turn. The animation keeps its
// column and row after the fall, so this also works right after Finish.
void TGameController::Connect4Landed() {
    const auto landing = Connect4Game.Landed(DropAnim.Column(), DropAnim.Row());
    if (landing != TConnect4Rules::TLanding::Continue) {
        Ui.Notice(gtConnect4, TGameNotice::GameOver);
        Connect4Duel.OwnReady = Connect4Duel.OpponentReady = false;
    }
    Ui.Changed(gtConnect4);
}

bool TGameController::Connect4Click(int column) {
    if (!Connect4Game.Running() || DropAnim.Active()) {
        return false;
    }
    // Gives -1 for a full column or when the opponent is to move, and then no frame is sent.
    const int row = Connect4Game.OwnDrop(column);
    if (row < 0) {
        return false;
    }
    Connect4Begin(column, row);
    const TBytes data = {uint8_t(column)};
    SendDuel(gtConnect4, gmConnect4Move, data);
    return true;
}

void TGameController::Connect4Tick() {
    if (!DropAnim.Active()) {
        return;
    }
    // The tick that draws the stone on its target also ends the animation, so the stone is landed
    // within that same call.
    DropAnim.Tick();
    if (DropAnim.Active()) {
        Ui.Changed(gtConnect4);
    } else {
        Connect4Landed();
    }
}

void TGameController::Connect4NewGame() {
    if (Connect4Duel.GameId == 0 || !Connect4Game.GameOver() || Connect4Duel.OpponentGone) {
        return;
    }
    // NewGame clears the running flag, so it must come before DuelReady, which starts the game at
    // once if the opponent was ready first. It clears the over flag too, so a second press stops
    // at the test above.
    Connect4Game.NewGame();
    DuelReady(gtConnect4, true);
    SendDuel(gtConnect4, gmConnect4Ready);
    Ui.Changed(gtConnect4);
}

void TGameController::Connect4Close() {
    // The fall is dropped, not finished, so closing brings no result and no notice for a stone in
    // the air.
    DropAnim = TDropAnimation();
    // Also sent after a finished game, as the opponent may be waiting for another one. An opponent
    // who has already gone gets nothing.
    if (Connect4Duel.GameId != 0 && !Connect4Duel.OpponentGone) {
        SendDuel(gtConnect4, gmConnect4Leave);
    }
    Connect4Game.EndByLeave();
    Connect4Duel.GameId = 0;
    Connect4Duel.OpponentId = 0;
    Ui.Changed(gtConnect4);
}

// ---- session ----

void TGameController::SessionEnded() {
    // A game set up from the menu has players but no id until it invites, so either one is enough
    // to clear it.
    if (GomokuGameId != 0 || GomokuGame.PlayerCount() > 0) {
        GomokuGame.Reset();
        GomokuGameId = 0;
        GomokuInviteSent = false;
        GomokuAsGuest = false;
        Ui.HideWindow(gtGomoku);
    }
    // The duels end here without a leave frame. Their windows are redrawn, not hidden as the
    // gomoku window is.
    for (uint8_t type : {gtReversi, gtConnect4}) {
        TDuelSide& side = SideOf(type);
        if (side.GameId == 0) {
            continue;
        }
        EndDuelGame(type);
        side.GameId = 0;
        side.OpponentId = 0;
        Ui.Changed(type);
    }
}

void TGameController::ContactLeft(uint8_t id) {
    if (id == 0) {
        return;
    }
    if (GomokuGameId != 0) {
        AfterRemoval(GomokuGame.RemovePlayer(id));
    }
    // The same contact can be in several games at once, so each is checked on its own.
    if (ReversiDuel.GameId != 0 && ReversiDuel.OpponentId == id) {
        DuelLeft(gtReversi, id);
    }
    if (Connect4Duel.GameId != 0 && Connect4Duel.OpponentId == id) {
        DuelLeft(gtConnect4, id);
    }
}
