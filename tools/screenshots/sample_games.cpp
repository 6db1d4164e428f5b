/*
 * Plays three short games through the shared game controller and pictures each window in mid-game.
 * Own moves go in as clicks and the opponents' moves as frames, as if they had just arrived, while
 * the animations are ticked by hand so that a position has settled before the next move.
 * GameFrameSink is replaced for the whole run by a function that discards what it gets.
 */
#include "tools/screenshots/sample_games.h"

#include "games/connect4_window.h"
#include "games/game_hub.h"
#include "games/gomoku_window.h"
#include "games/reversi_window.h"

namespace {

// Builds another player's move as it would arrive; both coordinates and the player's number travel
// as single bytes.
TBytes GomokuMove(uint8_t sender, int32_t id, int x, int y, int number) {
    TBytes f = BuildGomokuFrame(sender, gkMove, id, TBytes{uint8_t(x), uint8_t(y), uint8_t(number)},
                                TBytes{1});
    f.pop_back();  // the copy a player receives has no recipients
    f.pop_back();
    return f;
}

}  // namespace

void ShootSampleGames(const QString& Lang,
                      const std::function<void(QWidget*, const QString&)>& Shoot) {
    const auto sink = GameFrameSink;
    GameFrameSink = [](const TBytes&) {};
    TGameController& g = Games();

    // Gomoku: the founder and two contacts on 15 x 15, five to win.
    g.GomokuFromMenu({{11, "jana.novakova"}, {13, "martin.kucera"}});
    g.GomokuInvite(15, 5);
    // Read after the invitation, because the acceptances and moves fed in below must name this
    // game.
    const int32_t gid = g.GomokuId();
    g.HandleFrame(BuildGameFrame(11, 1, gmGomokuAccept, gid));
    g.HandleFrame(BuildGameFrame(13, 1, gmGomokuAccept, gid));
    g.GomokuStart();
    const int moves[][2] = {{7, 7}, {8, 7}, {6, 8}, {7, 8}, {8, 8}, {6, 6},
                            {6, 7}, {9, 6}, {7, 6}, {5, 8}, {8, 6}};
    int n = 0;
    for (const auto& m : moves) {
        // Turns go round as 1, 2, 3: move 0 is the founder's click, move 1 comes from contact 11
        // and move 2 from contact 13. The eleventh move (n = 10) is player 2's.
        const int player = n % 3 + 1;
        if (player == 1) {
            g.GomokuClick(m[0], m[1]);
        } else {
            g.HandleFrame(GomokuMove(player == 2 ? 11 : 13, gid, m[0], m[1], player));
        }
        ++n;
    }
    Shoot(PiskvorkyWindow(), "TPiskvorkyForm_" + Lang);

    // Reversi: an accepted invitation of jana, the own side black.
    const int32_t rid = 0x02001234;
    const TBytes rinv = BuildGameFrame(11, 1, gmReversiInvite, rid, TBytes{2});
    g.AcceptInvitation(gtReversi, 11, rid, rinv);
    const int rmoves[][2] = {{3, 2}, {2, 2}, {2, 3}, {4, 2}, {5, 4}, {2, 4}};
    n = 0;
    for (const auto& m : rmoves) {
        // Even moves are the own side's clicks, odd ones arrive as frames from contact 11.
        if (n++ % 2 == 0) {
            g.ReversiClick(m[0], m[1]);
        } else {
            g.HandleFrame(
                BuildGameFrame(11, 1, gmReversiMove, rid, TBytes{uint8_t(m[0]), uint8_t(m[1])}));
        }
        // Runs the whole flip animation after a move, without waiting for timer events.
        for (int t = 0; t < TFlipAnimation::Steps; ++t) {
            g.ReversiTick();
        }
    }
    Shoot(ReversiWindow(), "TForm_reversi_" + Lang);

    // Connect four: an accepted invitation of martin, the own side blue.
    const int32_t cid = 0x03001234;
    const TBytes cinv = BuildGameFrame(13, 1, gmConnect4Invite, cid, TBytes{2});
    g.AcceptInvitation(gtConnect4, 13, cid, cinv);
    const int columns[] = {3, 3, 4, 2, 2, 4, 5, 1};
    n = 0;
    for (int c : columns) {
        if (n++ % 2 == 0) {
            g.Connect4Click(c);
        } else {
            g.HandleFrame(BuildGameFrame(13, 1, gmConnect4Move, cid, TBytes{uint8_t(c)}));
        }
        // Lets the piece drop to its place before the next column is played.
        while (g.Falling()) {
            g.Connect4Tick();
        }
    }
    Shoot(FourConnectWindow(), "TFourConnectForm_" + Lang);

    // Ends the games while the discarding sink is still in place, so a frame caused by the ending
    // goes nowhere either.
    g.SessionEnded();
    for (QWidget* w :
         {static_cast<QWidget*>(PiskvorkyWindow()), static_cast<QWidget*>(ReversiWindow()),
          static_cast<QWidget*>(FourConnectWindow())}) {
        w->hide();
    }
    GameFrameSink = sink;
}
