// The server's discussion rooms: temporary rooms with invited users, permanent rooms by name
// and password kept across restarts, the founder's rights, the sender checks, presence and
// sign-out.
#include <filesystem>
#include <memory>

#include "localserver/room_service.h"
#include "session/wire/room_frames.h"
#include "test_contacts_fixture.h"

using namespace roomframes;

namespace {

class RoomServiceTest : public ServerWorld {
protected:
    void SetUp() override {
        ServerWorld::SetUp();
        Alice = MakeAccount("alice");
        Bob = MakeAccount("bobek");
        Carol = MakeAccount("carol");
        Dave = MakeAccount("david");  // never signed in
        A = SignIn(Alice);
        B = SignIn(Bob);
        C = SignIn(Carol);
        Rooms = std::make_unique<TRoomService>(Accounts, Users, Board);
        ASSERT_TRUE(Rooms->Open(Dir));
    }
    TOutgoingList Send(uint8_t session, int64_t account, const TRequest& q) {
        return Rooms->HandleFrame(BuildRequest(q), session, account);
    }
    static TRequest Req(uint8_t sub, uint8_t own) {
        TRequest q;
        q.Sub = sub;
        q.Own = own;
        return q;
    }
    // The notices for one session, in order.
    static std::vector<TNotice> For(const TOutgoingList& out, uint8_t session) {
        std::vector<TNotice> v;
        for (const TOutgoing& o : out) {
            if (o.Target == session) {
                auto n = ParseNotice(o.Payload);
                EXPECT_TRUE(n.has_value());
                if (n) {
                    v.push_back(*n);
                }
            }
        }
        return v;
    }
    static std::vector<std::string> Logins(const TNotice& n) {
        std::vector<std::string> v;
        for (const TMember& m : n.Members) {
            v.push_back(m.Login);
        }
        return v;
    }
    TRoomId Temporary() {
        TRequest q = Req(drCreate, A);
        q.Name = "ChatRoom0042";
        q.Invited = {"BOBEK", "carol", "david", "nobody", "alice"};
        const auto joined = For(Send(A, Alice, q), B);
        EXPECT_EQ(joined.size(), 1u);
        return joined.empty() ? TRoomId{} : joined[0].Id;
    }
    // bob's permanent room "Pokec u vody" with password "tajne"; alice joins it.
    TRoomId Permanent() {
        TRequest create = Req(drCreate, B);
        create.Permanent = true;
        create.Name = "Pokec u vody";
        create.Password = "tajne";
        const auto done = For(Send(B, Bob, create), B);
        EXPECT_EQ(done.size(), 1u);
        TRequest join = Req(drJoin, A);
        join.Name = "Pokec u vody";
        join.Password = "tajne";
        const auto joined = For(Send(A, Alice, join), A);
        EXPECT_EQ(joined.size(), 1u);
        return joined.empty() ? TRoomId{} : joined[0].Id;
    }

    int64_t Alice = 0, Bob = 0, Carol = 0, Dave = 0;
    uint8_t A = 0, B = 0, C = 0;
    std::unique_ptr<TRoomService> Rooms;
};

}  // namespace

TEST_F(RoomServiceTest, TemporaryRoomWithTheInvitedUsersOnline) {
    TRequest q = Req(drCreate, A);
    q.Name = "ChatRoom0042";
    q.Password = "pw";
    q.Invited = {"BOBEK", "carol", "david", "nobody", "alice", "bobek"};
    const TOutgoingList out = Send(A, Alice, q);
    for (uint8_t s : {A, B, C}) {
        const auto n = For(out, s);
        ASSERT_EQ(n.size(), 1u);
        EXPECT_EQ(n[0].Sub, drJoined);
        EXPECT_FALSE(n[0].Permanent);
        EXPECT_EQ(n[0].Name, "ChatRoom0042");
        EXPECT_EQ(n[0].Founder, "alice");
        EXPECT_EQ(Logins(n[0]), (std::vector<std::string>{"alice", "bobek", "carol"}));
        EXPECT_EQ(n[0].Members[0].State, psPresentWire);
    }
    EXPECT_EQ(out.size(), 3u);

    // Only offline or unknown users: no room.
    q.Invited = {"david", "nobody"};
    EXPECT_EQ(For(Send(A, Alice, q), A)[0].Sub, drFailed);
    EXPECT_EQ(Rooms->RoomCount(), 1u);
}

TEST_F(RoomServiceTest, MessagesGoToEveryMemberWithTheSendersOwnLogin) {
    const TRoomId id = Temporary();
    TRequest m = Req(drMessage, B);
    m.Id = id;
    m.MsgId = 0xCAFE;
    m.Login = "alice";  // a claimed login is never passed on
    m.Text = "ahoj";
    const TOutgoingList out = Send(B, Bob, m);
    for (uint8_t s : {A, B, C}) {
        const auto n = For(out, s);
        ASSERT_EQ(n.size(), 1u);
        EXPECT_EQ(n[0].SenderId, B);
        EXPECT_EQ(n[0].MsgId, 0xCAFEu);
        EXPECT_EQ(n[0].Login, "bobek");
        EXPECT_EQ(n[0].Text, "ahoj");
    }

    const struct {
        const char* Name;
        uint8_t Session;
        int64_t Account;
        uint8_t Own;
    } refused[] = {
        {"byte 2 names another session", B, Bob, A},
        {"a sender who is not a member", SignIn(Dave), Dave, 0},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.Name);
        TRequest q = m;
        q.Own = c.Own ? c.Own : c.Session;
        EXPECT_TRUE(Rooms->HandleFrame(BuildRequest(q), c.Session, c.Account).empty());
    }
    // A malformed frame gives nothing.
    TBytes broken = BuildRequest(m);
    broken[15] = 200;
    EXPECT_TRUE(Rooms->HandleFrame(broken, B, Bob).empty());
}

TEST_F(RoomServiceTest, LeavingAndTheEmptyTemporaryRoom) {
    const TRoomId id = Temporary();
    TRequest leave = Req(drLeave, C);
    leave.Id = id;
    TOutgoingList out = Send(C, Carol, leave);
    EXPECT_TRUE(For(out, C).empty());
    for (uint8_t s : {A, B}) {
        const auto n = For(out, s);
        ASSERT_EQ(n.size(), 1u);
        EXPECT_EQ(n[0].Sub, drMemberLeft);
        EXPECT_EQ(n[0].Login, "carol");
    }
    // Presence changes reach the other members; a sign-out leaves the room.
    out = Rooms->StatusChanged(Bob, psAwayWire);
    ASSERT_EQ(For(out, A).size(), 1u);
    EXPECT_EQ(For(out, A)[0].Sub, drMemberState);
    EXPECT_EQ(For(out, A)[0].State, psAwayWire);
    EXPECT_EQ(For(out, A)[0].Login, "bobek");
    EXPECT_TRUE(For(out, B).empty());
    out = Rooms->SignedOut(Bob);
    ASSERT_EQ(For(out, A).size(), 1u);
    EXPECT_EQ(For(out, A)[0].Login, "bobek");
    leave.Own = A;
    Send(A, Alice, leave);
    EXPECT_EQ(Rooms->RoomCount(), 0u);
}

TEST_F(RoomServiceTest, PermanentRoomByNameAndPassword) {
    TRequest create = Req(drCreate, B);
    create.Permanent = true;
    create.Name = "Pokec u vody";
    create.Password = "tajne";
    struct TCase {
        const char* Name;
        uint8_t Session;
        int64_t Account;
        TRequest Q;
        uint8_t Reply;
    };
    TRequest again = create;
    again.Name = "POKEC U VODY";
    again.Own = C;
    TRequest shortName = create;
    shortName.Name = "abcd";
    TRequest longPassword = create;
    longPassword.Name = "Jiny nazev";
    longPassword.Password = std::string(31, 'p');
    TRequest wrong = Req(drJoin, A);
    wrong.Name = "Pokec u vody";
    wrong.Password = "spatne";
    TRequest unknown = wrong;
    unknown.Name = "Neni tu";
    const TCase cases[] = {
        {"created", B, Bob, create, drDone},
        {"the name exists in another case", C, Carol, again, drNameExists},
        {"a name of 4 characters", B, Bob, shortName, drFailed},
        {"a password of 31 bytes", B, Bob, longPassword, drFailed},
        {"join with a wrong password", A, Alice, wrong, drWrongPassword},
        {"join of an unknown name", A, Alice, unknown, drNoSuchRoom},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto n = For(Send(c.Session, c.Account, c.Q), c.Session);
        ASSERT_EQ(n.size(), 1u);
        EXPECT_EQ(n[0].Sub, c.Reply);
        EXPECT_EQ(n[0].Operation, c.Q.Sub);
    }

    TRequest join = wrong;
    join.Password = "tajne";
    TOutgoingList out = Send(A, Alice, join);
    auto toAlice = For(out, A);
    ASSERT_EQ(toAlice.size(), 1u);
    EXPECT_EQ(toAlice[0].Sub, drJoined);
    EXPECT_TRUE(toAlice[0].Permanent);
    EXPECT_EQ(toAlice[0].Founder, "bobek");
    EXPECT_EQ(toAlice[0].Password, "tajne");
    EXPECT_EQ(Logins(toAlice[0]), std::vector<std::string>{"alice"});
    EXPECT_TRUE(For(out, B).empty());  // the creator is not a member until he joins

    join.Own = B;
    out = Send(B, Bob, join);
    EXPECT_EQ(Logins(For(out, B)[0]), (std::vector<std::string>{"alice", "bobek"}));
    ASSERT_EQ(For(out, A).size(), 1u);
    EXPECT_EQ(For(out, A)[0].Sub, drAddMember);
    EXPECT_EQ(For(out, A)[0].Login, "bobek");
}

TEST_F(RoomServiceTest, FounderRightsAndTheRoomAfterARestart) {
    const TRoomId id = Permanent();
    TRequest joinB = Req(drJoin, B);
    joinB.Name = "Pokec u vody";
    joinB.Password = "tajne";
    Send(B, Bob, joinB);
    joinB.Own = C;
    Send(C, Carol, joinB);

    auto reply = [&](uint8_t s, int64_t acc, TRequest q) {
        q.Own = s;
        q.Id = id;
        const auto n = For(Send(s, acc, q), s);
        return n.empty() ? uint8_t(0) : n.back().Sub;
    };
    TRequest kick = Req(drKick, 0);
    kick.Login = "carol";
    TRequest appoint = Req(drSetCreator, 0);
    appoint.Login = "Alice";
    TRequest pass = Req(drSetPassword, 0);
    pass.Password = "nove";
    TRequest del = Req(drDelete, 0);
    del.Password = "tajne";
    // Only the founder (bob) may act.
    EXPECT_EQ(reply(A, Alice, kick), drNotOwner);
    EXPECT_EQ(reply(A, Alice, pass), drNotOwner);
    EXPECT_EQ(reply(C, Carol, del), drNotOwner);

    appoint.Own = B;
    appoint.Id = id;
    TOutgoingList out = Send(B, Bob, appoint);
    for (uint8_t s : {A, B, C}) {
        ASSERT_FALSE(For(out, s).empty());
        EXPECT_EQ(For(out, s)[0].Sub, drSetCreator);
        EXPECT_EQ(For(out, s)[0].Login, "alice");
    }
    EXPECT_EQ(For(out, B).back().Sub, drDone);
    EXPECT_EQ(reply(B, Bob, kick), drNotOwner);  // bob is no founder any more
    EXPECT_EQ(reply(A, Alice, pass), drDone);

    kick.Own = A;
    kick.Id = id;
    out = Send(A, Alice, kick);
    for (uint8_t s : {A, B, C}) {  // the kicked user hears it too
        ASSERT_EQ(For(out, s).size(), 1u);
        EXPECT_EQ(For(out, s)[0].Sub, drMemberLeft);
        EXPECT_EQ(For(out, s)[0].Login, "carol");
    }
    TRequest msg = Req(drMessage, C);
    msg.Id = id;
    msg.Text = "still here?";
    EXPECT_TRUE(Send(C, Carol, msg).empty());

    // The server restarts: the room, its founder and new password are still there.
    Rooms = std::make_unique<TRoomService>(Accounts, Users, Board);
    ASSERT_TRUE(Rooms->Open(Dir));
    ASSERT_EQ(Rooms->RoomCount(), 1u);
    TRequest rejoin = Req(drRejoin, B);
    rejoin.Id = id;
    rejoin.Password = "tajne";
    auto n = For(Send(B, Bob, rejoin), B);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].Sub, drWrongPassword);
    EXPECT_EQ(n[0].Operation, drRejoin);
    EXPECT_EQ(n[0].Id, id);
    rejoin.Password = "nove";
    n = For(Send(B, Bob, rejoin), B);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].Sub, drJoined);
    EXPECT_EQ(n[0].Founder, "alice");
    rejoin.Id[0] ^= 0xFF;
    n = For(Send(B, Bob, rejoin), B);
    EXPECT_EQ(n[0].Sub, drNoSuchRoom);
    EXPECT_EQ(n[0].Id, rejoin.Id);

    // Deleting needs the founder and the password; it closes the room for everybody.
    rejoin.Id = id;
    rejoin.Own = A;
    Send(A, Alice, rejoin);
    EXPECT_EQ(reply(A, Alice, del), drNotOwner);  // the old password
    del.Password = "nove";
    del.Own = A;
    del.Id = id;
    out = Send(A, Alice, del);
    for (uint8_t s : {A, B}) {
        ASSERT_EQ(For(out, s).size(), 1u);
        EXPECT_EQ(For(out, s)[0].Sub, drDelete);
    }
    Rooms = std::make_unique<TRoomService>(Accounts, Users, Board);
    ASSERT_TRUE(Rooms->Open(Dir));
    EXPECT_EQ(Rooms->RoomCount(), 0u);
}
