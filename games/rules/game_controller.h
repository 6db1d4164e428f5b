// The three games of one client: the game held by each window, the messages that arrive for
// them, the user's actions and what is sent back. Plain code: frames go out through the sink,
// the windows and the chat windows are reached through TGameUi, the contacts through a lookup.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "games/rules/connect4_rules.h"
#include "games/rules/game_frames.h"
#include "games/rules/gomoku_rules.h"
#include "games/rules/reversi_rules.h"

// What the windows tell their user.
enum class TGameNotice {
    GameOver,        // "Konec hry" / "Game over" (connect four, reversi board full)
    GomokuGameOver,  // "Konec hry!" / "Game over!"
    Stalemate,       // "Pat! Remíza" / "Stalemate!"
    FounderClosed,   // "Zakladatel hru ukončil." / "Game closed by founder."
    OpponentLeft,    // "Soupeř odešel, konec hry" / "Opponent left, game over"
    OpponentWiped,   // "Výhra! Protihráč nemá žádné kameny" / "Win! Opponent has no stones"
    NoMoveLeft,  // "Konec hry! Není možný další tah" / "Game over! Next turn is not possible"
    AlreadyRunning,  // sGameAlreadyRunning
};

struct TGameContact {
    uint8_t Id = 0;
    std::string Login;  // 8-bit text
    bool Blocked = false;
};

class TGameUi {
public:
    virtual ~TGameUi() = default;
    // A checked invitation of a contact, for the inviter's chat window.
    virtual void ShowInvitation(uint8_t gameType, uint8_t sender, int32_t gameId,
                                const TBytes& frame) = 0;
    virtual void ShowBlocked(uint8_t gameType, const std::string& login) = 0;
    // The inviter withdrew: the pending refuse links of that sender and id are followed (each
    // sends its refusal through RefuseInvitation) and the cancellation line written.
    virtual void WithdrawInvitation(uint8_t gameType, uint8_t sender, int32_t gameId) = 0;
    virtual void Notice(uint8_t gameType, TGameNotice notice) = 0;
    // The window of the game type shows a new state.
    virtual void Changed(uint8_t gameType) = 0;
    virtual void ShowWindow(uint8_t gameType) = 0;
    virtual void HideWindow(uint8_t gameType) = 0;
    virtual void Flash(uint8_t gameType, int count) = 0;
    // The animation of the game type runs: the window ticks it every intervalMs.
    virtual void StartTimer(uint8_t gameType, int intervalMs) = 0;
};

// One side of a two-player game (reversi, connect four).
struct TDuelSide {
    uint8_t OpponentId = 0;
    std::string OpponentLogin;
    std::string OwnLogin;
    bool OwnReady = false;
    bool OpponentReady = false;
    bool OpponentGone = false;  // its leave arrived: no leave is sent back
    int32_t GameId = 0;
};

class TGameController {
public:
    using TSink = std::function<void(const TBytes&)>;
    using TLookup = std::function<std::optional<TGameContact>(uint8_t id)>;
    using TRandom = std::function<uint32_t()>;

    TGameController(TSink send, TLookup onlineContact, TGameUi& ui, TRandom random);

    void SetOwn(uint8_t id, const std::string& login) {
        OwnId = id;
        OwnLogin = login;
    }
    uint8_t Own() const { return OwnId; }

    // An incoming mcGomoku or mcGame (byte 0 the code).
    void HandleFrame(std::span<const uint8_t> frame);

    // Contact menu. Gomoku: the founder and up to three contacts with a session id; false when
    // none was added. Reversi and connect four: the invitation goes out at once.
    bool GomokuFromMenu(const std::vector<TGameContact>& contacts);
    void ReversiFromMenu(const TGameContact& contact);
    void Connect4FromMenu(const TGameContact& contact);
    // Whether the contact menu may offer the game (its window holds no game).
    bool WindowFree(uint8_t gameType) const;

    // The accept link of an invitation: the answer is sent (the refusal when busy or when the
    // invitation cannot be joined). The refuse link: the refusal.
    void AcceptInvitation(uint8_t gameType, uint8_t inviter, int32_t gameId, const TBytes& frame);
    void RefuseInvitation(uint8_t gameType, uint8_t inviter, int32_t gameId);

    // Gomoku window.
    bool GomokuInvite(int fieldSize, int winLength);
    bool GomokuCanStart() const;
    bool GomokuStart();
    bool GomokuClick(int x, int y);
    void GomokuClose();
    bool GomokuIsFounder() const;
    bool GomokuInvited() const { return GomokuInviteSent; }
    bool GomokuGuest() const { return GomokuAsGuest; }
    int GomokuOwnNumber() const { return GomokuOwnNo; }

    // Reversi window.
    bool ReversiClick(int x, int y);
    void ReversiNewGame();
    void ReversiClose();
    void ReversiTick();
    // Connect-four window.
    bool Connect4Click(int column);
    void Connect4NewGame();
    void Connect4Close();
    void Connect4Tick();

    // The session ended: the gomoku window closes without a leave; reversi and connect four end
    // (the session ids change at the next sign-in).
    void SessionEnded();
    // A contact went offline: it leaves the games it plays.
    void ContactLeft(uint8_t id);

    const TGomokuRules& Gomoku() const { return GomokuGame; }
    int32_t GomokuId() const { return GomokuGameId; }
    const TReversiRules& Reversi() const { return ReversiGame; }
    const TDuelSide& ReversiSide() const { return ReversiDuel; }
    const TFlipAnimation& Flip() const { return FlipAnim; }
    const TConnect4Rules& Connect4() const { return Connect4Game; }
    const TDuelSide& Connect4Side() const { return Connect4Duel; }
    const TDropAnimation& Drop() const { return DropAnim; }
    // Cell of the falling stone (shown from the drop's start until its fall ends).
    bool Falling() const { return DropAnim.Active(); }

private:
    void OnGomoku(std::span<const uint8_t> frame);
    void OnGame(std::span<const uint8_t> frame);
    void OnInvitation(uint8_t gameType, std::span<const uint8_t> frame, uint8_t sender,
                      int32_t gameId);
    void Reply(std::span<const uint8_t> received, uint8_t sub);
    void SendGomoku(uint8_t sub, std::span<const uint8_t> data);
    void AfterGomokuMove(TGomokuRules::TMove result);
    void AfterRemoval(TGomokuRules::TRemoval result);
    void AcceptGomoku(uint8_t inviter, int32_t gameId, const TBytes& frame);
    void AcceptDuel(uint8_t gameType, uint8_t inviter, int32_t gameId, const TBytes& frame);

    void DuelFromMenu(uint8_t gameType, const TGameContact& contact);
    TDuelSide& SideOf(uint8_t gameType);
    // A fresh board of the game type with the own colour, its animation stopped.
    void NewDuelBoard(uint8_t gameType, uint8_t ownColour);
    // The game of the type ends where it stands (a falling stone lands first).
    void EndDuelGame(uint8_t gameType);
    void DuelReady(uint8_t gameType, bool own);
    void ReversiPlayed(const TReversiRules::TMoveResult& r);
    void Connect4Landed();
    void Connect4Begin(int column, int row);
    void DuelLeft(uint8_t gameType, uint8_t sender);
    void SendDuel(uint8_t gameType, uint8_t sub, std::span<const uint8_t> data = {});

    TSink Send;
    TLookup OnlineContact;
    TGameUi& Ui;
    TRandom Random;
    uint8_t OwnId = 0;
    std::string OwnLogin;

    TGomokuRules GomokuGame;
    int32_t GomokuGameId = 0;
    int GomokuOwnNo = 1;
    bool GomokuInviteSent = false;
    bool GomokuAsGuest = false;

    TReversiRules ReversiGame;
    TDuelSide ReversiDuel;
    TFlipAnimation FlipAnim;

    TConnect4Rules Connect4Game;
    TDuelSide Connect4Duel;
    TDropAnimation DropAnim;
};
