// The three network games between real clients through the local server: each started from
// the contact menu, accepted through the invitation link in the chat window, played by clicks
// on the boards, with an illegal move sent by a faulty peer and ignored by the others.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "tests/e2e/two_clients_support.h"
#include "session/contacts/contact_record.h"

namespace {

// Each value is cut to its low byte and padded to two digits, so the text keeps exactly two
// characters per byte: 0x46 and 5 give "4605". Without the padding the bytes after a small value
// would shift.
QString Hex(std::initializer_list<int> bytes) {
    QString s;
    for (int b : bytes) {
        s += QStringLiteral("%1").arg(b & 0xFF, 2, 16, QLatin1Char('0'));
    }
    return s;
}

// A game id as four little-endian bytes.
std::vector<int> IdBytes(qint64 id) {
    // The id is narrowed to unsigned 32 bits first, so the last shift leaves just the top byte and
    // brings in no sign bits: 0x01020304 gives 4, 3, 2, 1.
    const uint32_t v = uint32_t(id);
    return {int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)};
}

class Games : public ::testing::Test {
protected:
    // Profile and Client live on the heap because a TUser is moved into Users, and moved again
    // when the vector grows; the addresses handed out at start stay the same. Client is declared
    // after Profile, so it is destroyed first.
    struct TUser {
        QString Login, Password;
        std::unique_ptr<TClientProfile> Profile;
        std::unique_ptr<TDriverClient> Client;
    };

    // Accounts that are all contacts of each other, the server on Host, every client signed in.
    void StartAll(const QString& Host, const QStringList& Logins) {
        ASSERT_TRUE(Data.isValid());
        // Accounts and contacts are written into the data folder before the server starts on it.
        for (const QString& l : Logins) {
            CreateAccount(Data.path(), l.toStdString(), (l + "pw12").toStdString());
        }
        for (int i = 0; i < Logins.size(); ++i) {
            // j starts after i, so each pair is linked once: three logins give 0-1, 0-2 and 1-2.
            for (int j = i + 1; j < Logins.size(); ++j) {
                ASSERT_TRUE(
                    MakeContacts(Data.path(), Logins[i].toStdString(), Logins[j].toStdString()));
            }
        }
        ASSERT_TRUE(Server.Start(Host, 38963, Data.path())) << Server.Output().toStdString();
        for (const QString& l : Logins) {
            TUser u;
            u.Login = l;
            u.Password = l + "pw12";
            u.Profile = std::make_unique<TClientProfile>();
            ASSERT_TRUE(u.Profile->Create(Host));
            u.Client = std::make_unique<TDriverClient>(l);
            ASSERT_TRUE(u.Client->Start(*u.Profile)) << u.Client->Errors().toStdString();
            // A user joins the list only once its client runs, so Diagnostics and the sign-in loop
            // below don't meet one that failed to start.
            Users.push_back(std::move(u));
        }
        for (TUser& u : Users) {
            ASSERT_TRUE(u.Client->SignIn(u.Login, u.Password)) << Diagnostics();
        }
        // Sign-in alone is not enough: the tests invite right after this, so each client must
        // first see the others as present in its own list.
        for (TUser& u : Users) {
            for (const QString& l : Logins) {
                if (l == u.Login) {
                    continue;
                }
                ASSERT_TRUE(u.Client->WaitFor("contacts", [&](const QJsonObject& o) {
                    const QJsonObject c = FindBy(o["contacts"].toArray(), "login", l);
                    return !c.isEmpty() && c["status"].toInt() == psPresent;
                })) << Diagnostics();
            }
        }
    }
    TDriverClient& C(int i) { return *Users[size_t(i)].Client; }
    int OwnId(int i) { return C(i).Query("state")["own"].toInt(); }
    // A fresh query on each call, so two calls in a row may show different states; keep the
    // returned object when several fields must belong together.
    QJsonObject Game(int i, const char* which) { return C(i).Query("games")[which].toObject(); }
    // The predicate gets only the part of the reply under the game's name. If there is none it
    // gets an empty object, where toBool gives false and toInt gives 0.
    bool WaitGame(int i, const char* which, const std::function<bool(const QJsonObject&)>& pred,
                  int timeoutMs = 10000) {
        return C(i).WaitFor(
            "games", [&](const QJsonObject& o) { return pred(o[which].toObject()); }, timeoutMs);
    }
    // The invitation of From reaches user i and is accepted through its link.
    void AcceptFrom(int i, const QString& from) {
        ASSERT_TRUE(C(i).WaitFor("chats", [&](const QJsonObject& o) {
            for (const QJsonValue& v : o["chats"].toArray()) {
                const QJsonObject w = v.toObject();
                // Other chat windows may be open too, so the login is compared before the text;
                // "Enter" marks that the invitation has arrived.
                if (w["login"].toString() == from && w["text"].toString().contains("Enter")) {
                    return true;
                }
            }
            return false;
        })) << Diagnostics();
        const QJsonObject chat = C(i).Chat(from);
        // Wrong wording is reported but does not end the helper, so the link is still followed and
        // the rest of the game is tested.
        EXPECT_TRUE(chat["text"].toString().contains("is inviting you to play game"))
            << chat["text"].toString().toStdString();
        ASSERT_TRUE(C(i).Command("gamelink " + from + " yes").startsWith("ok")) << Diagnostics();
    }
    // Client 0 invites client 1 (partner) to the two-player game from the contact menu, client 1
    // accepts through the link, and both windows run.
    void StartDuel(const char* game) {
        const QString partner = Users[1].Login;
        ASSERT_TRUE(C(0).Command(QString::fromLatin1(game) + " " + partner).startsWith("ok"))
            << Diagnostics();
        AcceptFrom(1, Users[0].Login);
        for (int i : {0, 1}) {
            ASSERT_TRUE(WaitGame(i, game, [](const QJsonObject& g) {
                return g["running"].toBool();
            })) << Diagnostics();
        }
    }
    // Frames between two clients arrive in order: once a chat line sent after them is shown,
    // the frames sent before it have been handled.
    void Settled(int from, int to) {
        const QString partner = Users[size_t(to)].Login;
        // The counter makes each marker new, so a line left in the chat by an earlier call can't
        // end the wait too soon.
        const QString text = QStringLiteral("marker%1").arg(++Markers);
        // The sender may have no chat window with this partner yet; it is opened only then, before
        // the text is typed into it.
        if (C(from).Chat(partner).isEmpty()) {
            ASSERT_TRUE(C(from).Command("openchat " + partner).startsWith("ok"));
        }
        ASSERT_EQ(C(from).Command("type " + partner + " " + text), "ok");
        ASSERT_EQ(C(from).Command("send " + partner), "ok");
        ASSERT_TRUE(C(to).WaitFor("chats", [&](const QJsonObject& o) {
            for (const QJsonValue& v : o["chats"].toArray()) {
                if (v.toObject()["text"].toString().contains(text)) {
                    return true;
                }
            }
            return false;
        })) << Diagnostics();
    }
    // This sends commands to the clients, so it belongs behind the << of an assertion, where it is
    // evaluated only on failure.
    std::string Diagnostics() {
        std::string out = "server:\n" + Server.Output().toStdString();
        for (TUser& u : Users) {
            out += "\n" + u.Login.toStdString() + ":\n" + u.Client->Errors().toStdString() +
                   u.Client->Command("messages").toStdString() + "\n" +
                   u.Client->Command("games").toStdString();
        }
        return out;
    }

    // Members are destroyed in reverse order: the clients in Users go first, then the server, and
    // last the data folder it works in.
    QTemporaryDir Data;
    TServerProcess Server;
    std::vector<TUser> Users;
    int Markers = 0;
};

}  // namespace

TEST_F(Games, GomokuOfThreePlayersToAWin) {
    StartAll("127.0.0.210", {"anna", "bert", "cita"});
    ASSERT_TRUE(C(0).Command("gomoku bert cita").startsWith("ok")) << Diagnostics();
    ASSERT_TRUE(C(0).Command("gomokuinvite 10 4").startsWith("ok")) << Diagnostics();
    AcceptFrom(1, "anna");
    AcceptFrom(2, "anna");
    // Three are ready when both guests have accepted, as anna counts as one herself. Starting
    // earlier could leave a guest out of the game.
    ASSERT_TRUE(WaitGame(0, "gomoku", [](const QJsonObject& g) {
        return g["canstart"].toBool() && g["ready"].toInt() == 3;
    })) << Diagnostics();
    ASSERT_TRUE(C(0).Command("gomokustart").startsWith("ok"));
    for (int i : {1, 2}) {
        ASSERT_TRUE(WaitGame(i, "gomoku", [](const QJsonObject& g) {
            return g["running"].toBool() && g["players"].toArray().size() == 3 &&
                   g["size"].toInt() == 10;
        })) << Diagnostics();
    }
    // bert claims anna's first move: ignored by anna and cita.
    const qint64 id = Game(0, "gomoku")["id"].toInteger();
    const auto idb = IdBytes(id);
    // The frame names b as the player's client but puts the stone 5, 5 down for player 1, which is
    // anna. No move below uses that cell, so finding it later would mean the claim was taken.
    const int a = OwnId(0), b = OwnId(1), c = OwnId(2);
    ASSERT_EQ(C(1).Command("rawframe " +
                           Hex({0x46, b, 16, idb[0], idb[1], idb[2], idb[3], 5, 5, 1, a, c, 2})),
              "ok");
    // Order holds only between one pair of clients, so anna and cita each need their own marker.
    Settled(1, 0);
    Settled(1, 2);
    // anna builds a column of four at x 0; bert and cita play elsewhere.
    const int moves[][3] = {{0, 0, 0}, {1, 4, 0}, {2, 8, 0}, {0, 0, 1}, {1, 4, 2},
                            {2, 8, 2}, {0, 0, 2}, {1, 4, 4}, {2, 8, 4}, {0, 0, 3}};
    int played = 0;
    for (const auto& m : moves) {
        ASSERT_TRUE(C(m[0])
                        .Command(QStringLiteral("gomokumove %1 %2").arg(m[1]).arg(m[2]))
                        .startsWith("ok"));
        ++played;
        // All three boards must show the move before the next player clicks. The exact count also
        // catches a stray stone: after the first move it would be 2 instead of 1.
        for (int i : {0, 1, 2}) {
            ASSERT_TRUE(WaitGame(
                i, "gomoku",
                [&](const QJsonObject& g) { return g["cells"].toArray().size() == played; }))
                << "move " << played << " on " << i << Diagnostics();
        }
    }
    for (int i : {0, 1, 2}) {
        const QJsonObject g = Game(i, "gomoku");
        EXPECT_TRUE(g["over"].toBool()) << i;
        EXPECT_FALSE(g["cells"].toArray().contains("5,5:1")) << i;
        EXPECT_TRUE(g["cells"].toArray().contains("0,3:1")) << i;
        EXPECT_TRUE(C(i).WaitFor("messages", [](const QJsonObject& o) {
            return o["shown"].toArray().contains("Game over!");
        })) << i;
    }
}

TEST_F(Games, ReversiOfTwoFromAnInvitationLink) {
    StartAll("127.0.0.211", {"alena", "boris"});
    ASSERT_NO_FATAL_FAILURE(StartDuel("reversi"));
    // Either client may get black, so the colours are turned into client indexes: own 2 is black,
    // and the other index is 1 minus it.
    const int black = Game(0, "reversi")["own"].toInt() == 2 ? 0 : 1;
    const int white = 1 - black;
    // White moves out of turn onto a legal black cell: ignored by black's window.
    const auto idb = IdBytes(Game(0, "reversi")["id"].toInteger());
    ASSERT_EQ(C(white).Command("rawframe " + Hex({0xFE, OwnId(white), OwnId(black), 21, idb[0],
                                                  idb[1], idb[2], idb[3], 3, 2})),
              "ok");
    // The stray move must be handled while it is still black's turn; arriving during the loop it
    // could meet a position where white is to move.
    Settled(white, black);
    // Some moves, each the first legal cell of the side to move.
    for (int n = 0; n < 8; ++n) {
        const QJsonObject g0 = Game(0, "reversi");
        // tomove is a colour, not a client: if it equals client 0's own colour client 0 moves,
        // otherwise client 1.
        const int mover = g0["tomove"].toInt() == Game(0, "reversi")["own"].toInt() ? 0 : 1;
        const QStringList cell = Game(mover, "reversi")["legal"].toArray()[0].toString().split(',');
        ASSERT_EQ(cell.size(), 2) << Diagnostics();
        const QString before = g0["board"].toString();
        ASSERT_TRUE(C(mover).Command("reversimove " + cell[0] + " " + cell[1]).startsWith("ok"));
        // The mover's board is read only after it has changed and the animation is over; that
        // settled picture is what the opponent's board must then equal.
        ASSERT_TRUE(WaitGame(mover, "reversi", [&](const QJsonObject& g) {
            return g["board"].toString() != before && !g["animating"].toBool();
        })) << Diagnostics();
        const QString after = Game(mover, "reversi")["board"].toString();
        ASSERT_TRUE(WaitGame(1 - mover, "reversi",
                             [&](const QJsonObject& g) {
                                 return g["board"].toString() == after && !g["animating"].toBool();
                             }))
            << "move " << n << Diagnostics();
    }
    // The faulty move never landed: 8 moves give 12 stones.
    const QJsonObject g = Game(black, "reversi");
    // Turning a stone changes only its colour, so the sum is the four starting stones plus one for
    // each of the eight moves.
    EXPECT_EQ(g["black"].toInt() + g["white"].toInt(), 12);
    // Closing a running game tells the opponent.
    ASSERT_TRUE(C(white).Command("closegame reversi").startsWith("ok"));
    EXPECT_TRUE(C(black).WaitFor("messages", [](const QJsonObject& o) {
        return o["shown"].toArray().contains("Opponent left, game over");
    })) << Diagnostics();
    EXPECT_TRUE(Game(black, "reversi")["over"].toBool());
}

TEST_F(Games, ConnectFourOfTwoToAWin) {
    StartAll("127.0.0.212", {"dana", "emil"});
    ASSERT_NO_FATAL_FAILURE(StartDuel("connect4"));
    const int blue = Game(0, "connect4")["own"].toInt() == 2 ? 0 : 1;
    const int red = 1 - blue;
    const auto idb = IdBytes(Game(0, "connect4")["id"].toInteger());
    // Red drops out of turn, and into a column outside the board: both ignored.
    for (int column : {3, 9}) {
        ASSERT_EQ(C(red).Command("rawframe " + Hex({0xFE, OwnId(red), OwnId(blue), 31, idb[0],
                                                    idb[1], idb[2], idb[3], column})),
                  "ok");
    }
    Settled(red, blue);
    // Blue fills column 0 while red plays column 1.
    const int drops[][2] = {{blue, 0}, {red, 1}, {blue, 0}, {red, 1},
                            {blue, 0}, {red, 1}, {blue, 0}};
    int stones = 0;
    for (const auto& d : drops) {
        ASSERT_TRUE(C(d[0]).Command(QStringLiteral("connect4move %1").arg(d[1])).startsWith("ok"));
        ++stones;
        for (int i : {0, 1}) {
            ASSERT_TRUE(WaitGame(i, "connect4",
                                 [&](const QJsonObject& g) {
                                     // The board has 6 rows of 7, 42 cells, with a dot for an
                                     // empty one: 41 dots after the first drop, 35 after the
                                     // seventh. A stray stone would leave one dot fewer and the
                                     // wait would run out.
                                     return g["board"].toString().count('.') == 42 - stones &&
                                            !g["falling"].toBool();
                                 }))
                << "drop " << stones << Diagnostics();
        }
    }
    for (int i : {0, 1}) {
        const QJsonObject g = Game(i, "connect4");
        EXPECT_TRUE(g["over"].toBool()) << i;
        // The text starts with the top row, so characters 21 to 27 are the third row from the
        // bottom. That is the highest one red's three stones reach, while blue's fourth lies one
        // row above.
        EXPECT_EQ(g["board"].toString().mid(3 * 7, 7), "BR.....") << i;
        // Each window puts its own score first, so the same result reads "1 : 0" for blue and "0 :
        // 1" for red.
        EXPECT_EQ(g["score"].toString(), i == blue ? "1 : 0" : "0 : 1") << i;
    }
}

TEST_F(Games, InvitationRefusedAndWithdrawn) {
    StartAll("127.0.0.213", {"filip", "gita"});
    // Counts the links still open in client 1's chat: 2 while an invitation waits for its yes or
    // no, 0 once it is answered or withdrawn.
    auto links = [&](const QString& from) {
        return int(C(1).Chat(from)["commands"].toArray().size());
    };
    // A refusal ends the inviter's waiting game.
    ASSERT_TRUE(C(0).Command("connect4 gita").startsWith("ok")) << Diagnostics();
    // The object passed in is ignored; the wait only repeats the check, and links asks the client
    // anew each time.
    ASSERT_TRUE(C(1).WaitFor("chats", [&](const QJsonObject&) { return links("filip") == 2; }))
        << Diagnostics();
    ASSERT_TRUE(C(1).Command("gamelink filip no").startsWith("ok"));
    // Read without waiting, so the links must be gone by the time the gamelink command has
    // replied. The zero also lets the later wait for 2 recognise the second invitation.
    EXPECT_EQ(links("filip"), 0);
    EXPECT_TRUE(C(0).WaitFor("messages", [](const QJsonObject& o) {
        return o["shown"].toArray().contains("Opponent left, game over");
    })) << Diagnostics();
    EXPECT_FALSE(Game(1, "connect4")["running"].toBool());
    ASSERT_TRUE(C(0).Command("closegame connect4").startsWith("ok"));

    // An inviter closing its window before the answer withdraws the invitation.
    ASSERT_TRUE(C(0).Command("reversi gita").startsWith("ok")) << Diagnostics();
    ASSERT_TRUE(C(1).WaitFor("chats", [&](const QJsonObject&) { return links("filip") == 2; }))
        << Diagnostics();
    ASSERT_TRUE(C(0).Command("closegame reversi").startsWith("ok"));
    // Both signs are checked in one predicate, because the links and the notice need not change at
    // the same moment.
    ASSERT_TRUE(C(1).WaitFor("chats", [&](const QJsonObject&) {
        return links("filip") == 0 && C(1).Chat("filip")["text"].toString().contains(
                                          "User has cancelled Reversi game invitation.");
    })) << Diagnostics();
    EXPECT_FALSE(Game(1, "reversi")["running"].toBool());
}
