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

// Alice, bob and carol are signed in, each with an account number and a separate session number.
// Alice is a contact of both bob and carol, who are not contacts of each other. The invitation
// tests depend on that gap, so befriending them here would break the refusals they check.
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
        Befriend(Alice, Bob);
        Befriend(Alice, Carol);
        Rooms = std::make_unique<TRoomService>(Accounts, Users, Board);
        SetInviteCheck();
        ASSERT_TRUE(Rooms->Open(Dir));
    }
    // The check is set on the service object and not kept in its files, so a test that replaces
    // Rooms has to call this again before it uses invitations.
    void SetInviteCheck() {
        Rooms->SetInviteCheck([this](int64_t inviter, int64_t invitee) {
            return RoomInviteAllowed(Contacts, inviter, invitee);
        });
    }
    // The request goes through its encoded form, so the server's parser is exercised too. Session
    // and account are given apart from q.Own, which lets a test send a frame whose own byte
    // disagrees with the connection it arrives on.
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
        // A notice that does not parse is recorded as a failure and skipped, so the returned list
        // can be shorter than the number of frames sent to the session.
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
    // Opens alice's temporary room and returns its id as bob learns it from his drJoined notice.
    // The members are alice, bob and carol: david is offline, "nobody" has no account and alice is
    // the founder already. On failure an empty id comes back, so the caller does not index an
    // empty vector.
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
        // Creating a permanent room does not put its creator in it, so alice is the sole member
        // when this returns. A test that needs bob inside must send his own drJoin.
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
    // Six names add just two members. "BOBEK" and "bobek" are one account, which must be listed
    // once although it is named twice and in different case.
    q.Invited = {"BOBEK", "carol", "david", "nobody", "alice", "bobek"};
    const TOutgoingList out = Send(A, Alice, q);
    // All three sessions get the same notice with the full member list, their own login included,
    // founder first.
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
    // Three notices in total prove that the repeated, offline and unknown names caused no extra
    // frames.
    EXPECT_EQ(out.size(), 3u);

    // Only offline or unknown users: no room.
    q.Invited = {"david", "nobody"};
    EXPECT_EQ(For(Send(A, Alice, q), A)[0].Sub, drFailed);
    // The count is still the one room made above, so the failed request left no empty room behind.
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
    // The sender is among the receivers: bob gets his own message back, with the same MsgId he
    // chose.
    for (uint8_t s : {A, B, C}) {
        const auto n = For(out, s);
        ASSERT_EQ(n.size(), 1u);
        EXPECT_EQ(n[0].SenderId, B);
        EXPECT_EQ(n[0].MsgId, 0xCAFEu);
        EXPECT_EQ(n[0].Login, "bobek");
        EXPECT_EQ(n[0].Text, "ahoj");
    }

    // An Own of 0 means the session's own number is used. The first row forges the byte on bob's
    // connection. In the second, david signs in while the table is built and sends a correct byte,
    // so his refusal can come from membership alone.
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
    // The same frame was accepted at the start of this test, so the changed byte is the one reason
    // for the empty result.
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
    // StatusChanged takes the account, not the session. The other members hear of the change,
    // while bob, whose state it is, gets no notice.
    ASSERT_EQ(For(out, A).size(), 1u);
    EXPECT_EQ(For(out, A)[0].Sub, drMemberState);
    EXPECT_EQ(For(out, A)[0].State, psAwayWire);
    EXPECT_EQ(For(out, A)[0].Login, "bobek");
    EXPECT_TRUE(For(out, B).empty());
    out = Rooms->SignedOut(Bob);
    ASSERT_EQ(For(out, A).size(), 1u);
    EXPECT_EQ(For(out, A)[0].Login, "bobek");
    // The request is reused with alice's own byte. Carol has left and bob has signed out, so alice
    // is the last member and her leaving must remove the temporary room.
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
    // The copies differ from an accepted request in one respect, apart from the sender's byte, so
    // that each reply has a single cause. For example, longPassword takes an unused name, or
    // drNameExists could hide the password check.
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
    // The rows run in this order on one service. The first creates the room that the second
    // collides with and the fifth tries to enter, so it has to stay in front.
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
        // Operation repeats the Sub of the request, which tells the client which of its requests
        // the reply belongs to.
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

    // The own byte must follow the session that sends, or the sender check would drop the frame
    // without a reply.
    join.Own = B;
    out = Send(B, Bob, join);
    // The newcomer gets the whole member list in join order, while alice, who is in already, is
    // sent just the one login that was added.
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

    // Sends a copy of the request with the sender and room filled in and returns the last notice's
    // Sub. The last one counts because a successful change can send a room notice first and drDone
    // after it. A result of 0 means no notice came.
    auto reply = [&](uint8_t s, int64_t acc, TRequest q) {
        q.Own = s;
        q.Id = id;
        const auto n = For(Send(s, acc, q), s);
        return n.empty() ? uint8_t(0) : n.back().Sub;
    };
    TRequest kick = Req(drKick, 0);
    kick.Login = "carol";
    TRequest appoint = Req(drSetCreator, 0);
    // The login is written with a capital on purpose: the notices below must carry the account's
    // own spelling, "alice".
    appoint.Login = "Alice";
    TRequest pass = Req(drSetPassword, 0);
    pass.Password = "nove";
    TRequest del = Req(drDelete, 0);
    del.Password = "tajne";
    // Only the founder (bob) may act.
    EXPECT_EQ(reply(A, Alice, kick), drNotOwner);
    EXPECT_EQ(reply(A, Alice, pass), drNotOwner);
    EXPECT_EQ(reply(C, Carol, del), drNotOwner);

    // This request bypasses the reply helper because the test needs the notices of all three
    // sessions, not just the sender's last one.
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
    // Carol's session is still signed in, but she is no longer a member, so her message is dropped
    // without an error notice.
    TRequest msg = Req(drMessage, C);
    msg.Id = id;
    msg.Text = "still here?";
    EXPECT_TRUE(Send(C, Carol, msg).empty());

    // The server restarts: the room, its founder and new password are still there.
    Rooms = std::make_unique<TRoomService>(Accounts, Users, Board);
    SetInviteCheck();
    // The assignment above builds the new service and then destroys the old one, so Open loads the
    // folder when the former object is gone. What is found from here on came from disk.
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
    // Flipping the bits of one byte gives an id that differs from that of the single existing
    // room. The reply carries the requested id back, so the client can tell which room is meant.
    rejoin.Id[0] ^= 0xFF;
    n = For(Send(B, Bob, rejoin), B);
    EXPECT_EQ(n[0].Sub, drNoSuchRoom);
    EXPECT_EQ(n[0].Id, rejoin.Id);

    // Deleting needs the founder and the password; it closes the room for everybody.
    rejoin.Id = id;
    rejoin.Own = A;
    Send(A, Alice, rejoin);
    // A founder with a wrong password gets drNotOwner, the same answer as a member who is not the
    // founder.
    EXPECT_EQ(reply(A, Alice, del), drNotOwner);  // the old password
    del.Password = "nove";
    del.Own = A;
    del.Id = id;
    out = Send(A, Alice, del);
    // Alice has rejoined as well, so both sessions must hear of the closing. She gets the drDelete
    // notice alone, with no drDone after it.
    for (uint8_t s : {A, B}) {
        ASSERT_EQ(For(out, s).size(), 1u);
        EXPECT_EQ(For(out, s)[0].Sub, drDelete);
    }
    // No invitation check is set this time because the test just counts rooms. A count of 0 shows
    // that the deletion reached the disk.
    Rooms = std::make_unique<TRoomService>(Accounts, Users, Board);
    ASSERT_TRUE(Rooms->Open(Dir));
    EXPECT_EQ(Rooms->RoomCount(), 0u);
}

namespace {

// The next output of a 64-bit Mersenne twister from the 312 outputs before it.
uint64_t NextTwisterOutput(const std::vector<uint64_t>& outputs) {
    // Undoes the four output steps in reverse order. The shifts by 43 and 37 are at least half the
    // word, so applying them once more cancels them.
    auto untemper = [](uint64_t y) {
        y ^= y >> 43;
        y ^= (y << 37) & 0xFFF7EEE000000000ULL;
        uint64_t r = y;
        // With a shift of 17 the low 17 bits of y are right already, and a pass makes 17 more
        // right: 34, 51, then all 64. Four passes are one more than needed.
        for (int i = 0; i < 4; ++i)
            r = y ^ ((r << 17) & 0x71D67FFFEDA60000ULL);
        y = r;
        // The same from the top with a shift of 29: 29 bits are right at first, then 58, then all
        // 64.
        for (int i = 0; i < 3; ++i)
            r = y ^ ((r >> 29) & 0x5555555555555555ULL);
        return r;
    };
    // At least 312 outputs are required, since a smaller size would wrap around in size_t. With
    // exactly 312, k is 0.
    const size_t k = outputs.size() - 312;
    const uint64_t s0 = untemper(outputs[k]), s1 = untemper(outputs[k + 1]),
                   s156 = untemper(outputs[k + 156]);
    // The generator's recurrence: the upper 33 bits of one state word joined to the lower 31 of
    // the next, halved, mixed with the word 156 places on, and with the constant when the joined
    // word is odd.
    const uint64_t x = (s0 & 0xFFFFFFFF80000000ULL) | (s1 & 0x7FFFFFFFULL);
    uint64_t y = s156 ^ (x >> 1) ^ ((x & 1) ? 0xB5026F5AA96619E9ULL : 0);
    y ^= (y >> 29) & 0x5555555555555555ULL;
    y ^= (y << 17) & 0x71D67FFFEDA60000ULL;
    y ^= (y << 37) & 0xFFF7EEE000000000ULL;
    y ^= y >> 43;
    return y;
}

// Reads the first eight bytes lowest first: bytes 01 02 followed by zeros give 0x0201.
uint64_t IdValue(const TRoomId& id) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | id[size_t(i)];
    return v;
}

}  // namespace

TEST_F(RoomServiceTest, PermanentRoomsPerFounderAreCapped) {
    const auto create = [&](uint8_t session, int64_t account, const std::string& name) {
        TRequest q = Req(drCreate, session);
        q.Permanent = true;
        q.Name = name;
        const auto replies = For(Send(session, account, q), session);
        return replies.size() == 1 ? replies[0].Sub : uint8_t(0);
    };
    for (size_t i = 0; i < TRoomService::MaxPermanentPerFounder; ++i) {
        ASSERT_EQ(create(B, Bob, "Mistnost " + std::to_string(i)), drDone) << i;
    }
    EXPECT_EQ(create(B, Bob, "Jedna navic"), drFailed);
    // The name just refused to bob works for carol, so the failed request has not reserved it.
    EXPECT_EQ(create(C, Carol, "Jedna navic"), drDone);  // others are not held back
    EXPECT_EQ(Rooms->RoomCount(), TRoomService::MaxPermanentPerFounder + 1);
}

TEST_F(RoomServiceTest, RoomIdsCannotBePredictedFromEarlierOnes) {
    std::vector<uint64_t> ids;
    // The predictor needs 312 ids in a row, and the 313th is the one it tries to foretell. Bob is
    // invited because the id is read from his drJoined notice.
    for (int i = 0; i < 313; ++i) {
        TRequest q = Req(drCreate, A);
        q.Name = "ChatRoom" + std::to_string(i);
        q.Invited = {"bobek"};
        const auto joined = For(Send(A, Alice, q), B);
        ASSERT_EQ(joined.size(), 1u);
        ids.push_back(IdValue(joined[0].Id));
    }
    const uint64_t last = ids.back();
    ids.pop_back();
    EXPECT_NE(NextTwisterOutput(ids), last);
}

TEST_F(RoomServiceTest, TemporaryRoomAdmitsOnlyItsInvitedAndKickedStayOut) {
    // Ernst is a contact of bob but not of alice, so bob can bring him into alice's room by his
    // own right.
    const int64_t Ernst = MakeAccount("ernst");
    const uint8_t E = SignIn(Ernst);
    Befriend(Bob, Ernst);
    TRequest create = Req(drCreate, A);
    create.Name = "ChatRoom0007";
    create.Invited = {"bobek"};
    const auto joined = For(Send(A, Alice, create), B);
    ASSERT_EQ(joined.size(), 1u);
    const TRoomId id = joined[0].Id;

    auto rejoin = [&](uint8_t s, int64_t acc) {
        TRequest q = Req(drRejoin, s);
        q.Id = id;  // the empty password of a temporary room
        return Send(s, acc, q);
    };
    auto add = [&](uint8_t s, int64_t acc, const std::string& login) {
        TRequest q = Req(drAddMember, s);
        q.Id = id;
        q.Login = login;
        return Send(s, acc, q);
    };
    auto kick = [&](const std::string& login) {
        TRequest q = Req(drKick, A);
        q.Id = id;
        q.Login = login;
        return Send(A, Alice, q);
    };
    // The size check on the whole output proves that no other session was told anything. An ASSERT
    // in a lambda leaves just the lambda, so the test goes on after a failure here.
    auto only = [&](const TOutgoingList& out, uint8_t s, uint8_t sub) {
        ASSERT_EQ(out.size(), 1u);
        const auto n = For(out, s);
        ASSERT_EQ(n.size(), 1u);
        EXPECT_EQ(n[0].Sub, sub);
    };
    // An outsider who knows the id is not let in, nor told that the room exists.
    only(rejoin(C, Carol), C, drNoSuchRoom);
    // A member brings in only a contact of its own (carol is not bob's contact).
    EXPECT_TRUE(add(B, Bob, "carol").empty());
    // at(0) throws when there is no notice, which fails the test instead of reading past an empty
    // vector.
    EXPECT_EQ(For(add(B, Bob, "ernst"), E).at(0).Sub, drJoined);
    // A member who is in already rejoins; a kicked one stays out until added again.
    EXPECT_EQ(For(rejoin(E, Ernst), E).at(0).Sub, drJoined);
    EXPECT_FALSE(For(kick("ernst"), E).empty());
    only(rejoin(E, Ernst), E, drNoSuchRoom);
    EXPECT_EQ(For(add(B, Bob, "ernst"), E).at(0).Sub, drJoined);

    // In a permanent room a kicked member does not come back with the password either.
    const TRoomId perm = Permanent();  // bob's room, alice in it
    TRequest join = Req(drJoin, C);
    join.Name = "Pokec u vody";
    join.Password = "tajne";
    EXPECT_EQ(For(Send(C, Carol, join), C).at(0).Sub, drJoined);
    join.Own = B;
    Send(B, Bob, join);
    join.Own = C;
    TRequest k = Req(drKick, B);
    k.Id = perm;
    k.Login = "carol";
    Send(B, Bob, k);
    // Her password is correct, yet the answer is the one for a wrong password, so it does not
    // reveal that she was kicked.
    only(Send(C, Carol, join), C, drWrongPassword);
    // Alice is a plain member here, not the founder, and carol is her contact. Being added by her
    // lifts the ban that the kick left.
    TRequest back = Req(drAddMember, A);
    back.Id = perm;
    back.Login = "carol";
    EXPECT_EQ(For(Send(A, Alice, back), C).at(0).Sub, drJoined);
}
