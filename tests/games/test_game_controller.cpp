/*
 * Runs several game controllers in one process and plays whole games of gomoku, reversi and
 * connect four between them, including forged, late and malformed frames. Each controller's send
 * callback puts its frames in a shared queue, and Pump relays them to the other controllers, so a
 * peer learns of a move or an acceptance only once Pump has run. What a controller shows its user
 * goes to a recording UI, whose events the tests read. Forged frames skip the queue and go
 * straight to HandleFrame, in the form a receiver sees them.
 */
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <set>

#include "games/rules/game_controller.h"

namespace {

struct TEvent {
    std::string What;
    uint8_t Type = 0;
    // Depends on What: the sender's session id for invite and withdraw, the TGameNotice value for
    // notice, the milliseconds for timer.
    int A = 0;
    int32_t GameId = 0;
    bool operator==(const TEvent&) const = default;
};

class TRecordingUi : public TGameUi {
public:
    void ShowInvitation(uint8_t type, uint8_t sender, int32_t gameId,
                        const TBytes& frame) override {
        Events.push_back({"invite", type, sender, gameId});
        Invitation = frame;
    }
    void ShowBlocked(uint8_t type, const std::string&) override {
        Events.push_back({"blocked", type});
    }
    void WithdrawInvitation(uint8_t type, uint8_t sender, int32_t gameId) override {
        Events.push_back({"withdraw", type, sender, gameId});
    }
    void Notice(uint8_t type, TGameNotice n) override {
        Events.push_back({"notice", type, int(n)});
    }
    // Changed and Flash are not recorded, so the events hold only what the tests look for and
    // redraws do not shift their positions.
    void Changed(uint8_t) override {}
    void ShowWindow(uint8_t type) override { Events.push_back({"show", type}); }
    void HideWindow(uint8_t type) override { Events.push_back({"hide", type}); }
    void Flash(uint8_t, int) override {}
    void StartTimer(uint8_t type, int ms) override { Events.push_back({"timer", type, ms}); }

    // A negative a matches an event whatever its A holds.
    bool Has(const std::string& what, uint8_t type, int a = -1) const {
        for (const TEvent& e : Events) {
            if (e.What == what && e.Type == type && (a < 0 || e.A == a)) {
                return true;
            }
        }
        return false;
    }
    std::vector<TEvent> Events;
    // Overwritten by every invitation of whatever type, so it belongs to the latest invite event.
    TBytes Invitation;
};

// Clients by session id, joined by a relay that does what the server does.
class GameNet : public ::testing::Test {
protected:
    // Ui is declared before Games because the controller reports to it: members are destroyed in
    // reverse order, so the controller goes first.
    struct TClient {
        TRecordingUi Ui;
        std::unique_ptr<TGameController> Games;
        std::vector<TBytes> Sent;
    };

    // Creates a signed-in client and makes it known to all the others, since Logins serves as
    // everyone's contact list.
    TClient& Add(uint8_t id, const std::string& login) {
        auto c = std::make_unique<TClient>();
        // The send callback keeps this pointer. It stays valid after the move into Clients,
        // because only the unique_ptr moves and not the client.
        TClient* raw = c.get();
        raw->Games = std::make_unique<TGameController>(
            [this, raw, id](const TBytes& f) {
                // Recorded twice: Sent lets a test inspect what this client sent and is never
                // emptied by Pump, while Queue holds what is still to be delivered.
                raw->Sent.push_back(f);
                Queue.push_back({id, f});
            },
            [this](uint8_t peer) -> std::optional<TGameContact> {
                // Blocked is looked at first, so a blocked peer is still returned with its login
                // and the flag set, whereas an unknown peer yields no contact at all. Both sets
                // are shared, so a block holds for every client's lookup.
                if (Blocked.count(peer)) {
                    return TGameContact{peer, Logins[peer], true};
                }
                if (!Logins.count(peer)) {
                    return std::nullopt;
                }
                return TGameContact{peer, Logins[peer], false};
            },
            raw->Ui, [this] { return NextRandom++; });
        raw->Games->SetOwn(id, login);
        Logins[id] = login;
        Clients[id] = std::move(c);
        return *raw;
    }
    TGameController& G(uint8_t id) { return *Clients[id]->Games; }
    TRecordingUi& Ui(uint8_t id) { return Clients[id]->Ui; }

    // Delivers everything sent, as the server relays it.
    void Pump() {
        // Runs until nothing is left, including the answers that HandleFrame adds to the queue
        // while frames are being delivered. One call therefore settles a whole exchange.
        while (!Queue.empty()) {
            // Copied out before the pop, since the handlers called below may add to the queue.
            auto [from, f] = Queue.front();
            Queue.pop_front();
            // Byte 1 must be the sender's own id. On a mismatch the ASSERT leaves Pump only, and
            // the test goes on, marked as failed.
            ASSERT_EQ(f[1], from);
            // A frame with this code is for one peer, named in byte 2, and is passed on unchanged.
            if (f[0] == gmFrameCode) {
                if (Clients.count(f[2])) {
                    G(f[2]).HandleFrame(f);
                }
            } else {
                // The other frames end with a list of recipients and its length. With the tail 5,
                // 8, 2, k is 2: the last three bytes are cut off and the rest goes to clients 5
                // and 8. The receivers never see the tail, so frames handed to HandleFrame by hand
                // must have it removed as well.
                const size_t k = f.back();
                const TBytes copy(f.begin(), f.end() - long(k) - 1);
                for (size_t i = 0; i < k; ++i) {
                    const uint8_t to = f[f.size() - 1 - k + i];
                    if (Clients.count(to)) {
                        G(to).HandleFrame(copy);
                    }
                }
            }
        }
    }
    // The invitation shown to a client, accepted through its link.
    void AcceptShown(uint8_t id, uint8_t type) {
        const TRecordingUi& ui = Ui(id);
        // Takes the oldest matching invite event. A test in which a client gets a second
        // invitation of the same type must first remove the earlier event.
        for (const TEvent& e : ui.Events) {
            if (e.What == "invite" && e.Type == type) {
                G(id).AcceptInvitation(type, uint8_t(e.A), e.GameId, ui.Invitation);
                Pump();
                // Returning here also matters for the loop: accepting and pumping can add events,
                // and a vector that grows invalidates the iterators in use.
                return;
            }
        }
        // Leaves only this function, so the calling test continues after the failure.
        FAIL() << "no invitation shown to " << int(id);
    }
    void AddThree() {
        Add(3, "anna");
        Add(5, "bert");
        Add(8, "cita");
    }
    // anna invites bert and cita to gomoku; both accept.
    void GomokuOfThreeAccepted(int fieldSize, int winLength) {
        // Players are numbered in the order of the invitation: anna is 1, bert 2 and cita 3. The
        // game is not started yet; that is left to the test.
        AddThree();
        G(3).GomokuFromMenu({{5, "bert"}, {8, "cita"}});
        G(3).GomokuInvite(fieldSize, winLength);
        Pump();
        AcceptShown(5, gtGomoku);
        AcceptShown(8, gtGomoku);
    }

    std::map<uint8_t, std::unique_ptr<TClient>> Clients;
    std::map<uint8_t, std::string> Logins;
    std::set<uint8_t> Blocked;
    std::deque<std::pair<uint8_t, TBytes>> Queue;
    // A counter in place of random numbers, shared by all clients, so each run draws the same
    // values in the same order.
    uint32_t NextRandom = 0x123456;
};

TEST_F(GameNet, GomokuOfThreePlayersToAWin) {
    AddThree();
    ASSERT_TRUE(G(3).GomokuFromMenu({{5, "bert"}, {8, "cita"}}));
    ASSERT_TRUE(G(3).GomokuInvite(15, 4));
    Pump();
    // Nobody has accepted yet, so the founder may not start.
    EXPECT_FALSE(G(3).GomokuCanStart());
    AcceptShown(5, gtGomoku);
    AcceptShown(8, gtGomoku);
    EXPECT_EQ(G(8).GomokuOwnNumber(), 3);
    // The count includes the founder: anna and the two who accepted.
    EXPECT_EQ(G(3).Gomoku().ReadyCount(), 3);
    ASSERT_TRUE(G(3).GomokuStart());
    Pump();
    for (uint8_t id : {3, 5, 8}) {
        EXPECT_TRUE(G(id).Gomoku().Running()) << int(id);
        EXPECT_EQ(G(id).Gomoku().PlayerCount(), 3);
        EXPECT_EQ(G(id).Gomoku().FieldSize(), 15);
    }
    // An illegal remote move: bert claims anna's turn; it is ignored everywhere.
    const TBytes forged =
        BuildGomokuFrame(5, gkMove, G(3).GomokuId(), TBytes{0, 0, 1}, TBytes{3, 8});
    // Cuts the tail of three bytes, the recipients 3 and 8 and their count 2, as the relay would.
    // The frame names bert as sender but carries player number 1, which is anna's.
    G(3).HandleFrame(TBytes(forged.begin(), forged.end() - 3));
    G(8).HandleFrame(TBytes(forged.begin(), forged.end() - 3));
    EXPECT_EQ(G(3).Gomoku().Cell(0, 0), 0);
    // Still player 1, so the forged move did not use up anna's turn either.
    EXPECT_EQ(G(8).Gomoku().CurrentTurn(), 1);
    // Out of turn clicks do nothing.
    EXPECT_FALSE(G(5).GomokuClick(0, 0));
    // anna builds a column of four at x 0; bert and cita play elsewhere.
    for (int i = 0; i < 3; ++i) {
        // anna fills (0,0) to (0,2) here and (0,3) after the loop, which makes the winning four.
        // bert and cita use every second cell, y 0, 2 and 4, so neither has two stones touching.
        ASSERT_TRUE(G(3).GomokuClick(0, i));
        Pump();
        ASSERT_TRUE(G(5).GomokuClick(5, 2 * i));
        Pump();
        ASSERT_TRUE(G(8).GomokuClick(10, 2 * i));
        Pump();
    }
    ASSERT_TRUE(G(3).GomokuClick(0, 3));
    Pump();
    for (uint8_t id : {3, 5, 8}) {
        EXPECT_TRUE(G(id).Gomoku().GameOver()) << int(id);
        EXPECT_TRUE(Ui(id).Has("notice", gtGomoku, int(TGameNotice::GomokuGameOver))) << int(id);
        for (int y = 0; y < 4; ++y) {
            // 1 is anna's player number; each board must show her stones under it.
            EXPECT_EQ(G(id).Gomoku().Cell(0, y), 1);
        }
    }
    // The founder starts the next game with the same players.
    ASSERT_TRUE(G(3).GomokuStart());
    Pump();
    EXPECT_TRUE(G(8).Gomoku().Running());
    // The cell held anna's stone in the finished game, so this shows that the new game began on an
    // empty board.
    EXPECT_EQ(G(8).Gomoku().Cell(0, 0), 0);
}

TEST_F(GameNet, GomokuStartOnlyFromTheFounderAndForeignIdsAreRefused) {
    GomokuOfThreeAccepted(20, 5);
    const int32_t id = G(3).GomokuId();
    // cita forges a start to bert.
    G(5).HandleFrame(TBytes{0x46, 8, gkStart, uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16),
                            uint8_t(id >> 24), 5, 8});
    // The forged frame has the right game id and lists bert as a player, so the sender is what
    // disqualifies it.
    EXPECT_FALSE(G(5).Gomoku().Running());
    // A move for a game bert does not hold is refused with that id.
    Clients[5]->Sent.clear();
    // The id bytes come lowest first: 1, 2, 3, 1 is 0x01030201. The refusal must repeat them, so
    // that the sender can tell which game is meant.
    G(5).HandleFrame(TBytes{0x46, 8, gkMove, 1, 2, 3, 1, 0, 0, 3});
    ASSERT_EQ(Clients[5]->Sent.size(), 1u);
    EXPECT_EQ(Clients[5]->Sent[0], (TBytes{0xFE, 5, 8, gmGomokuRefuse, 1, 2, 3, 1}));
    // The refusal is also waiting in the queue; without this the next Pump would deliver it to
    // cita.
    Queue.clear();
    // An acceptance after the start is refused; the founder keeps its players.
    G(3).GomokuStart();
    Pump();
    Clients[3]->Sent.clear();
    // bert is already in the running game, so this late acceptance must neither add him again nor
    // change the player count.
    G(3).HandleFrame(BuildGameFrame(5, 3, gmGomokuAccept, id));
    ASSERT_EQ(Clients[3]->Sent.size(), 1u);
    EXPECT_EQ(Clients[3]->Sent[0][3], gmGomokuRefuse);
    EXPECT_EQ(G(3).Gomoku().PlayerCount(), 3);
    Queue.clear();
    // Readiness arriving twice counts once.
    EXPECT_EQ(G(3).Gomoku().ReadyCount(), 3);
}

TEST_F(GameNet, PlayerClosingAfterAFinishedGameLeavesEveryList) {
    GomokuOfThreeAccepted(10, 4);
    G(3).GomokuStart();
    Pump();
    // anna wins a quick row of four.
    for (int i = 0; i < 3; ++i) {
        // Three rounds give each player three in a row, on y 0, 3 and 6. anna moves first and so
        // is the first to reach four, at (3,0).
        ASSERT_TRUE(G(3).GomokuClick(i, 0));
        Pump();
        ASSERT_TRUE(G(5).GomokuClick(i, 3));
        Pump();
        ASSERT_TRUE(G(8).GomokuClick(i, 6));
        Pump();
    }
    ASSERT_TRUE(G(3).GomokuClick(3, 0));
    Pump();
    ASSERT_TRUE(G(5).Gomoku().GameOver());
    G(8).GomokuClose();
    Pump();
    // Both remaining players must drop cita. If one list still held her, that side would wait for
    // a turn that never comes.
    EXPECT_EQ(G(3).Gomoku().PlayerCount(), 2);
    EXPECT_EQ(G(5).Gomoku().PlayerCount(), 2);
    ASSERT_TRUE(G(3).GomokuStart());
    Pump();
    ASSERT_TRUE(G(5).Gomoku().Running());
    // The turn goes 1, 2, 1 on both windows.
    EXPECT_TRUE(G(3).GomokuClick(0, 0));
    Pump();
    EXPECT_TRUE(G(5).GomokuClick(1, 1));
    Pump();
    EXPECT_EQ(G(3).Gomoku().CurrentTurn(), 1);
    EXPECT_EQ(G(5).Gomoku().Cell(1, 1), 2);
    EXPECT_EQ(G(3).Gomoku().Cell(1, 1), 2);
}

TEST_F(GameNet, GomokuStartWithoutThisPlayerIsIgnored) {
    AddThree();
    G(3).GomokuFromMenu({{5, "bert"}, {8, "cita"}});
    G(3).GomokuInvite(10, 4);
    Pump();
    AcceptShown(8, gtGomoku);
    const int32_t id = G(3).GomokuId();
    // bert accepted too but anna's start lists only anna and cita.
    AcceptShown(5, gtGomoku);
    Queue.clear();
    const TBytes start = BuildGomokuFrame(3, gkStart, id, TBytes{3, 8}, {});
    // The frame was built without recipients, so its tail is only the count 0 and one byte is cut
    // off.
    G(5).HandleFrame(TBytes(start.begin(), start.end() - 1));
    EXPECT_FALSE(G(5).Gomoku().Running());
    // The same frame starts the game for cita, who is listed, which shows that bert ignored it for
    // the missing entry and not for its form.
    G(8).HandleFrame(TBytes(start.begin(), start.end() - 1));
    EXPECT_TRUE(G(8).Gomoku().Running());
    EXPECT_EQ(G(8).Gomoku().PlayerCount(), 2);
}

// Hands each invitation straight to bert and checks two things: whether it is shown, and which
// refusal goes back to anna. Gomoku has a refusal code of its own, while reversi and connect four
// answer with their leave code.
TEST_F(GameNet, InvitationsOfBlockedUnknownAndBadSenders) {
    Add(3, "anna");
    Add(5, "bert");
    const TBytes ok = BuildGomokuFrame(
        3, gkInvite, 0x01000007, BuildGomokuInviteData(5, 20, {{3, "anna"}, {5, "bert"}}), {});
    const TBytes copy(ok.begin(), ok.end() - 1);
    TBytes badField = copy;
    // Seven bytes come before the data: the frame code, the sender, the kind and four for the id.
    // Byte 8 is thus the second data byte, which holds the field size.
    badField[8] = 22;
    TBytes noColour = BuildGameFrame(3, 5, gmReversiInvite, 0x02000001);
    TBytes badColour = BuildGameFrame(3, 5, gmConnect4Invite, 0x03000001, TBytes{7});
    // The top byte of an id tells the game type: 1 for gomoku, 2 for reversi, 3 for connect four.
    // The colour is valid here, so only the id is wrong.
    TBytes wrongType = BuildGameFrame(3, 5, gmReversiInvite, 0x03000001, TBytes{1});
    const struct {
        const char* What;
        TBytes Frame;
        bool Block, Unknown;
        bool Shown;
        uint8_t Refusal;
    } cases[] = {
        {"good gomoku", copy, false, false, true, 0},
        {"blocked", copy, true, false, false, gmGomokuRefuse},
        {"unknown sender", copy, false, true, false, gmGomokuRefuse},
        {"field 22", badField, false, false, false, gmGomokuRefuse},
        {"reversi without colour", noColour, false, false, false, gmReversiLeave},
        {"connect four colour 7", badColour, false, false, false, gmConnect4Leave},
        {"reversi with a connect-four id", wrongType, false, false, false, gmReversiLeave},
    };
    for (const auto& c : cases) {
        // Events, sent frames and blocks are cleared for each case, and anna's login is put back
        // at the end of the loop, so one case does not decide the next.
        Ui(5).Events.clear();
        Clients[5]->Sent.clear();
        Blocked.clear();
        if (c.Block) {
            Blocked.insert(3);
        }
        if (c.Unknown) {
            Logins.erase(3);
        }
        G(5).HandleFrame(c.Frame);
        EXPECT_EQ(!Ui(5).Events.empty() && Ui(5).Events[0].What == "invite", c.Shown) << c.What;
        EXPECT_EQ(Ui(5).Has("blocked", gtGomoku), c.Block) << c.What;
        if (c.Refusal) {
            ASSERT_EQ(Clients[5]->Sent.size(), 1u) << c.What;
            // Four bytes of header and four of id, with no further data.
            EXPECT_EQ(Clients[5]->Sent[0].size(), 8u) << c.What;
            EXPECT_EQ(Clients[5]->Sent[0][2], 3) << c.What;
            EXPECT_EQ(Clients[5]->Sent[0][3], c.Refusal) << c.What;
        } else {
            EXPECT_TRUE(Clients[5]->Sent.empty()) << c.What;
        }
        Logins[3] = "anna";
    }
    Queue.clear();
}

TEST_F(GameNet, ReversiGameOfTwoWithAnIllegalMoveIgnored) {
    Add(3, "anna");
    Add(5, "bert");
    G(3).ReversiFromMenu({5, "bert"});
    // The inviter's window counts as taken from the invitation on, before anyone has answered.
    EXPECT_FALSE(G(3).WindowFree(gtReversi));
    Pump();
    AcceptShown(5, gtReversi);
    ASSERT_TRUE(G(3).Reversi().Running());
    ASSERT_TRUE(G(5).Reversi().Running());
    // The colours are 1 and 2, so 3 minus one gives the other.
    EXPECT_EQ(G(3).Reversi().OwnColour(), 3 - G(5).Reversi().OwnColour());
    // Who plays black is settled by the controllers, so the test asks for it instead of assuming
    // that the inviter begins.
    const uint8_t black = G(3).Reversi().OwnColour() == TReversiRules::Black ? 3 : 5;
    const uint8_t white = black == 3 ? 5 : 3;
    // White cannot move first; a forged move that turns nothing is ignored and starts no timer.
    EXPECT_FALSE(G(white).ReversiClick(3, 2));
    const int32_t id = G(3).ReversiSide().GameId;
    // One frame for each reason to refuse: a cell that turns nothing, an occupied centre cell, a
    // column outside the board, white named as the sender of black's move, and an id of another
    // game.
    for (const TBytes& bad : {BuildGameFrame(black, white, gmReversiMove, id, TBytes{0, 0}),
                              BuildGameFrame(black, white, gmReversiMove, id, TBytes{3, 3}),
                              BuildGameFrame(black, white, gmReversiMove, id, TBytes{9, 2}),
                              BuildGameFrame(white, white, gmReversiMove, id, TBytes{3, 2}),
                              BuildGameFrame(black, white, gmReversiMove, id + 1, TBytes{3, 2})}) {
        Ui(white).Events.clear();
        G(white).HandleFrame(bad);
        EXPECT_FALSE(Ui(white).Has("timer", gtReversi));
        // The two black stones of the starting position: nothing was placed or turned.
        EXPECT_EQ(G(white).Reversi().CountStones(TReversiRules::Black), 2);
        EXPECT_FALSE(G(white).Flip().Active());
    }
    // Play legal moves (the first legal cell each time) until the game ends.
    int moves = 0;
    // Four of the 64 cells are filled at the start, so a game has at most 60 moves. The limit of
    // 70 only stops a game that never ends.
    while (G(3).Reversi().Running() && moves < 70) {
        const uint8_t toMove = G(3).Reversi().ColourToMove();
        const uint8_t mover = G(3).Reversi().OwnColour() == toMove ? 3 : 5;
        const auto legal = G(mover).Reversi().LegalMoves(toMove);
        // The colour to move must have a move as long as the game runs. A pass is therefore
        // settled by the rules before the next turn, and the test never has to make one.
        ASSERT_FALSE(legal.empty());
        ASSERT_TRUE(G(mover).ReversiClick(legal[0].X, legal[0].Y));
        EXPECT_TRUE(G(mover).Flip().Active());
        EXPECT_FALSE(G(mover).ReversiClick(legal[0].X, legal[0].Y));  // during the animation
        Pump();
        // Each side runs its own animation and needs its own ticks. Ten are enough for either to
        // finish, and only then are the boards compared and the next move made.
        for (int t = 0; t < 10; ++t) {
            G(3).ReversiTick();
            G(5).ReversiTick();
        }
        EXPECT_FALSE(G(3).Flip().Active());
        EXPECT_FALSE(G(5).Flip().Active());
        for (int x = 0; x < 8; ++x) {
            for (int y = 0; y < 8; ++y) {
                ASSERT_EQ(G(3).Reversi().Cell(x, y), G(5).Reversi().Cell(x, y));
            }
        }
        ++moves;
    }
    EXPECT_TRUE(G(3).Reversi().GameOver());
    EXPECT_TRUE(G(5).Reversi().GameOver());
    EXPECT_EQ(G(3).Reversi().OwnScore(), G(5).Reversi().OpponentScore());
    // Both press New game: the other colour starts.
    G(3).ReversiNewGame();
    Pump();
    // One side's wish is not enough; the game starts when both have asked for it.
    EXPECT_FALSE(G(5).Reversi().Running());
    G(5).ReversiNewGame();
    Pump();
    EXPECT_TRUE(G(3).Reversi().Running());
    EXPECT_EQ(G(3).Reversi().ColourToMove(), TReversiRules::White);
    // Closing sends the leave; the other side ends with the notice.
    G(5).ReversiClose();
    Pump();
    EXPECT_TRUE(Ui(3).Has("notice", gtReversi, int(TGameNotice::OpponentLeft)));
    EXPECT_TRUE(G(3).Reversi().GameOver());
}

TEST_F(GameNet, ConnectFourGameOfTwoWithIllegalDropsIgnored) {
    Add(3, "anna");
    Add(5, "bert");
    G(3).Connect4FromMenu({5, "bert"});
    Pump();
    AcceptShown(5, gtConnect4);
    ASSERT_TRUE(G(3).Connect4().Running());
    ASSERT_TRUE(G(5).Connect4().Running());
    const uint8_t blue = G(3).Connect4().OwnColour() == TConnect4Rules::Blue ? 3 : 5;
    const uint8_t red = blue == 3 ? 5 : 3;
    const int32_t id = G(3).Connect4Side().GameId;
    // Makes one complete move: the click, the delivery, then ticks until the stone has come to
    // rest on both boards. The two falls are independent, so ticking only the mover would leave
    // the other side's stone in the air.
    auto drop = [&](uint8_t who, int column) {
        ASSERT_TRUE(G(who).Connect4Click(column))
            << int(who) << " " << column << " over " << G(who).Connect4().GameOver() << " turn "
            << int(G(who).Connect4().ColourToMove()) << " own "
            << int(G(who).Connect4().OwnColour());
        Pump();
        while (G(who).Falling()) {
            G(who).Connect4Tick();
        }
        const uint8_t other = who == 3 ? 5 : 3;
        while (G(other).Falling()) {
            G(other).Connect4Tick();
        }
    };
    // Column 0 filled alternately: full.
    for (int i = 0; i < 3; ++i) {
        drop(blue, 0);
        drop(red, 0);
    }
    // It is blue's turn and the game is on, so the full column is the reason for the refusal.
    EXPECT_FALSE(G(blue).Connect4Click(0));
    for (const TBytes& bad : {BuildGameFrame(red, blue, gmConnect4Move, id, TBytes{0}),
                              BuildGameFrame(red, blue, gmConnect4Move, id, TBytes{7}),
                              BuildGameFrame(red, blue, gmConnect4Move, id, TBytes{}),
                              BuildGameFrame(red, blue, gmConnect4Move, id, TBytes{3})}) {
        // Red is not to move, the column is full or outside: ignored.
        G(blue).HandleFrame(bad);
        EXPECT_FALSE(G(blue).Falling());
        // The bottom cell of column 3, the one free column among the bad frames; that frame is
        // wrong only in its turn.
        EXPECT_EQ(G(blue).Connect4().Cell(3, 5), 0);
    }
    // Blue wins along the bottom row from column 0.
    drop(blue, 1);
    drop(red, 1);
    // Blue now holds (0,5), (1,5) and (2,5) and needs column 3 for the win.
    drop(blue, 2);
    // Red's own stone is still falling on its board when blue's winning drop arrives: that fall
    // is completed first.
    ASSERT_TRUE(G(red).Connect4Click(2));
    Pump();
    // Only blue's board is ticked. There red's stone comes to rest and blue may move, while on
    // red's board the same stone is still falling.
    while (G(blue).Falling()) {
        G(blue).Connect4Tick();
    }
    ASSERT_TRUE(G(red).Falling());
    ASSERT_TRUE(G(blue).Connect4Click(3));
    Pump();
    EXPECT_TRUE(G(red).Falling());
    // The fall now in progress is blue's stone in column 3.
    EXPECT_EQ(G(red).Drop().Column(), 3);
    // Red's stone was set down at once on top of blue's in column 2, and not lost when the new
    // fall began.
    EXPECT_EQ(G(red).Connect4().Cell(2, 4), TConnect4Rules::Red);
    while (G(blue).Falling()) {
        G(blue).Connect4Tick();
    }
    while (G(red).Falling()) {
        G(red).Connect4Tick();
    }
    for (uint8_t who : {blue, red}) {
        EXPECT_TRUE(G(who).Connect4().GameOver()) << int(who);
        EXPECT_TRUE(Ui(who).Has("notice", gtConnect4, int(TGameNotice::GameOver)));
    }
    EXPECT_EQ(G(blue).Connect4().OwnScore(), 1);
    EXPECT_EQ(G(red).Connect4().OpponentScore(), 1);
}

TEST_F(GameNet, WithdrawnAndBusyInvitations) {
    AddThree();
    G(3).ReversiFromMenu({5, "bert"});
    Pump();
    ASSERT_TRUE(Ui(5).Has("invite", gtReversi));
    // The inviter closes before the answer: bert's links are withdrawn.
    G(3).ReversiClose();
    Pump();
    // The event names anna as sender, so the interface can tell whose invitation to take back.
    EXPECT_TRUE(Ui(5).Has("withdraw", gtReversi, 3));
    // bert plays reversi with cita; anna's next invitation finds bert busy.
    G(8).ReversiFromMenu({5, "bert"});
    Pump();
    // Removes anna's invite and withdraw events. AcceptShown takes the oldest match and would
    // otherwise answer the withdrawn invitation instead of cita's.
    Ui(5).Events.erase(Ui(5).Events.begin(), Ui(5).Events.begin() + 2);
    AcceptShown(5, gtReversi);
    ASSERT_TRUE(G(5).Reversi().Running());
    const int32_t running = G(5).ReversiSide().GameId;
    Ui(5).Events.clear();
    G(3).ReversiFromMenu({5, "bert"});
    Pump();
    // Emptied just before the acceptance, so the single frame expected below is the answer to
    // anna.
    Clients[5]->Sent.clear();
    AcceptShown(5, gtReversi);
    EXPECT_TRUE(Ui(5).Has("notice", gtReversi, int(TGameNotice::AlreadyRunning)));
    ASSERT_EQ(Clients[5]->Sent.size(), 1u);
    EXPECT_EQ(Clients[5]->Sent[0][3], gmReversiLeave);
    // Turning anna down must not touch the game with cita.
    EXPECT_EQ(G(5).ReversiSide().GameId, running);
}

TEST_F(GameNet, SessionEndEndsEveryGame) {
    Add(3, "anna");
    Add(5, "bert");
    G(3).ReversiFromMenu({5, "bert"});
    G(3).Connect4FromMenu({5, "bert"});
    G(3).GomokuFromMenu({{5, "bert"}});
    Pump();
    AcceptShown(5, gtReversi);
    AcceptShown(5, gtConnect4);
    // No Pump follows: ending the session must free bert's windows by itself, without any answer
    // from the other side.
    G(5).SessionEnded();
    EXPECT_TRUE(G(5).WindowFree(gtReversi));
    EXPECT_TRUE(G(5).WindowFree(gtConnect4));
    EXPECT_FALSE(G(5).Reversi().Running());
    G(3).SessionEnded();
    // bert never accepted the gomoku invitation, so this window belongs to a game that had not
    // started; it must close all the same.
    EXPECT_TRUE(Ui(3).Has("hide", gtGomoku));
    EXPECT_TRUE(G(3).WindowFree(gtGomoku));
    Queue.clear();
}

}  // namespace
