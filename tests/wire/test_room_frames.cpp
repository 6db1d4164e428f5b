/*
 * Pins the layout of the room messages in both directions: requests from a client and notices from
 * the server. The good cases are tables of a structure and its exact bytes, each built and then
 * parsed back, so builder and parser are held to the same layout. The bad cases show that the two
 * parsers differ on purpose: a request must fit its layout exactly, while a notice may break off
 * after its fixed fields and still give what was read. Nothing in a frame tells its direction, so
 * the caller has to choose the right parser.
 */
#include <gtest/gtest.h>

#include "session/wire/message_codes.h"
#include "session/wire/room_frames.h"

using namespace roomframes;

namespace {

// Eight different small values, so a reversed or shifted id shows and none can be taken for the
// 0xFF terminator.
const TRoomId Id{1, 2, 3, 4, 5, 6, 7, 8};

TBytes Cat(std::initializer_list<TBytes> parts) {
    TBytes out;
    for (const TBytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}
TBytes S(const std::string& s) {
    return TBytes(s.begin(), s.end());
}
TBytes IdBytes() {
    return TBytes(Id.begin(), Id.end());
}
// Ends the text fields. The byte 0xFF never occurs in valid UTF-8, so names and passwords in any
// language can carry it behind them.
const TBytes FF{0xFF};

// Own is the third byte of each request; the expected frames below therefore all have 7 there.
TRequest Req(uint8_t sub) {
    TRequest q;
    q.Sub = sub;
    q.Own = 7;
    return q;
}

// Notices have no common third byte: what follows the sub-code depends on it, so the other fields
// are set case by case.
TNotice Note(uint8_t sub) {
    TNotice n;
    n.Code = mcRoom;
    n.Sub = sub;
    return n;
}

}  // namespace

TEST(RoomFrames, RequestLayouts) {
    struct TCase {
        const char* Name;
        TRequest Q;
        TBytes Want;
    };
    std::vector<TCase> cases;
    {
        TRequest q = Req(drCreate);
        q.Name = "Pokec";
        q.Password = "pw";
        q.Invited = {"bob", "carol"};
        cases.push_back(
            {"temporary create with invited logins", q,
             Cat({{0x33, 1, 7, 0}, S("Pokec"), FF, S("pw"), FF, S("bob"), FF, S("carol"), FF})});
    }
    {
        TRequest q = Req(drCreate);
        q.Permanent = true;
        q.Name = "Stálá";  // UTF-8 as given
        cases.push_back(
            {"permanent create, empty password", q, Cat({{0x33, 1, 7, 1}, S("Stálá"), FF, FF})});
    }
    for (uint8_t sub : {drAddMember, drKick, drSetCreator}) {
        TRequest q = Req(sub);
        q.Id = Id;
        q.Login = "carol";
        cases.push_back({"login request", q, Cat({{0x33, sub, 7}, IdBytes(), S("carol"), FF})});
    }
    {
        TRequest q = Req(drLeave);
        q.Id = Id;
        // 3 leading bytes, 8 of the id and the closing 0 make the 12.
        cases.push_back({"leave: 12 bytes, last 0", q, Cat({{0x33, 4, 7}, IdBytes(), {0}})});
    }
    for (uint8_t sub : {drRejoin, drDelete, drSetPassword}) {
        TRequest q = Req(sub);
        q.Id = Id;
        q.Password = "tajne";
        cases.push_back({"password request", q, Cat({{0x33, sub, 7}, IdBytes(), S("tajne"), FF})});
    }
    {
        TRequest q = Req(drMessage);
        q.Id = Id;
        // Sent low byte first, as 0x44 0x33 0x22 0x11. The login after it has a length byte
        // instead of a terminator, and the text runs to the end of the frame.
        q.MsgId = 0x11223344;
        q.Login = "alice";
        q.Text = "ahoj";
        cases.push_back(
            {"message", q,
             Cat({{0x33, 10, 7}, IdBytes(), {0x44, 0x33, 0x22, 0x11, 5}, S("alice"), S("ahoj")})});
    }
    {
        TRequest q = Req(drJoin);
        q.Name = "Pokec";
        q.Password = "pw";
        cases.push_back({"join by name", q, Cat({{0x33, 12, 7}, S("Pokec"), FF, S("pw"), FF})});
    }
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(BuildRequest(c.Q), c.Want);
        const auto back = ParseRequest(c.Want);
        ASSERT_TRUE(back.has_value());
        // Compares whole structures, so a field that the layout doesn't carry must keep its
        // default in both.
        EXPECT_EQ(*back, c.Q);
    }
}

TEST(RoomFrames, RequestBuildRefusesTerminatorsInFields) {
    TRequest join = Req(drJoin);
    // A terminator inside a name would split it, and the server would take "b" for the start of
    // the next field. The builder gives an empty frame rather than send that.
    join.Name = std::string("a\xFF") + "b";
    EXPECT_TRUE(BuildRequest(join).empty());
    TRequest kick = Req(drKick);
    kick.Login = "\xFF";
    EXPECT_TRUE(BuildRequest(kick).empty());
    TRequest msg = Req(drMessage);
    // The length is a single byte, so 255 is the longest login that fits.
    msg.Login = std::string(256, 'a');
    EXPECT_TRUE(BuildRequest(msg).empty());
    EXPECT_TRUE(BuildRequest(Req(drJoined)).empty());  // not a request
}

TEST(RoomFrames, ServerRefusesMalformedRequests) {
    // Each frame breaks one rule of an otherwise usable layout. Extra bytes count as much as
    // absent ones: a leave must have 12 bytes, so 11 and 13 are both refused, and bytes after a
    // join's password are too.
    const struct {
        const char* Name;
        TBytes Frame;
    } cases[] = {
        {"create without the password terminator", Cat({{0x33, 1, 7, 0}, S("Pokec"), FF, S("pw")})},
        {"create of an unknown kind", Cat({{0x33, 1, 7, 2}, S("Pokec"), FF, FF})},
        {"temporary create with an unterminated login",
         Cat({{0x33, 1, 7, 0}, S("Pokec"), FF, FF, S("bob")})},
        {"permanent create with trailing logins",
         Cat({{0x33, 1, 7, 1}, S("Pokec"), FF, FF, S("b"), FF})},
        {"kick shorter than the id", {0x33, 17, 7, 1, 2, 3}},
        {"kick without terminator", Cat({{0x33, 17, 7}, IdBytes(), S("bob")})},
        {"leave of 11 bytes", Cat({{0x33, 4, 7}, IdBytes()})},
        {"leave of 13 bytes", Cat({{0x33, 4, 7}, IdBytes(), {0, 0}})},
        {"leave whose last byte is not 0", Cat({{0x33, 4, 7}, IdBytes(), {1}})},
        {"message login length beyond the frame",
         Cat({{0x33, 10, 7}, IdBytes(), {1, 0, 0, 0, 9}, S("bob")})},
        {"message without the length byte", Cat({{0x33, 10, 7}, IdBytes(), {1, 0, 0, 0}})},
        {"join with bytes after the password", Cat({{0x33, 12, 7}, S("Pokec"), FF, FF, {1}})},
        {"a server notice sub-code", Cat({{0x33, 2, 7}, IdBytes()})},
        {"another message code", Cat({{0x37, 12, 7}, S("Pokec"), FF, FF})},
        {"only the code", {0x33}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_FALSE(ParseRequest(c.Frame).has_value());
    }
}

TEST(RoomFrames, NoticeLayouts) {
    struct TCase {
        const char* Name;
        TNotice N;
        TBytes Want;
    };
    std::vector<TCase> cases;
    {
        TNotice n = Note(drJoined);
        n.Id = Id;
        n.Permanent = true;
        n.Name = "Pokec";
        n.Founder = "bob";
        n.Password = "pw";
        // Each member is a login, its terminator and one state byte, and the list has no count: it
        // runs to the end of the frame.
        n.Members = {{"bob", 2}, {"alice", 3}};
        cases.push_back({"joined", n,
                         Cat({{0x33, 2},
                              IdBytes(),
                              {1},
                              S("Pokec"),
                              FF,
                              S("bob"),
                              FF,
                              S("pw"),
                              FF,
                              S("bob"),
                              FF,
                              {2},
                              S("alice"),
                              FF,
                              {3}})});
    }
    {
        TNotice n = Note(drAddMember);
        n.Id = Id;
        n.Login = "carol";
        n.State = 2;
        // The same sub-code as in the request for adding a member, but without the own id and with
        // a state byte at the end.
        cases.push_back({"member joined", n, Cat({{0x33, 3}, IdBytes(), S("carol"), FF, {2}})});
    }
    for (uint8_t sub : {drMemberLeft, drSetCreator}) {
        TNotice n = Note(sub);
        n.Id = Id;
        n.Login = "carol";
        cases.push_back({"login notice", n, Cat({{0x33, sub}, IdBytes(), S("carol"), FF})});
    }
    {
        TNotice n = Note(drMessage);
        // Takes the place that Own has in the request; the rest of the two message layouts agrees.
        n.SenderId = 9;
        n.Id = Id;
        n.MsgId = 0xA1B2C3D4;
        n.Login = "bob";
        n.Text = "čau";
        cases.push_back(
            {"message", n,
             Cat({{0x33, 10, 9}, IdBytes(), {0xD4, 0xC3, 0xB2, 0xA1, 3}, S("bob"), S("čau")})});
    }
    {
        TNotice n = Note(drDelete);
        n.Id = Id;
        cases.push_back({"deleted", n, Cat({{0x33, 13}, IdBytes()})});
    }
    {
        TNotice n = Note(drMemberState);
        n.Id = Id;
        n.State = 3;
        n.Login = "bob";
        // The state stands before the login here, so the login needs no terminator and ends with
        // the frame.
        cases.push_back({"member state", n, Cat({{0x33, 19}, IdBytes(), {3}, S("bob")})});
    }
    for (uint8_t sub : {drWrongPassword, drNoSuchRoom}) {
        TNotice n = Note(sub);
        n.Operation = drRejoin;
        n.Id = Id;
        // HasId tells an id that was sent from the default one, since both replies are also valid
        // without it. The third byte, 8, is the operation being answered.
        n.HasId = true;
        cases.push_back({"reply with id", n, Cat({{0x33, sub, 8}, IdBytes()})});
    }
    for (uint8_t sub : {drDone, drFailed, drNameExists, drNotOwner}) {
        TNotice n = Note(sub);
        n.Operation = drCreate;
        cases.push_back({"reply with operation", n, {0x33, sub, 1}});
    }
    {
        TNotice n = Note(drNameExists);
        // ParseNotice also accepts replies under 0x37 and keeps the code in the result, while
        // ParseRequest turns that code down.
        n.Code = mcPrivateNet;
        n.Operation = drCreate;
        cases.push_back({"private network reply", n, {0x37, 6, 1}});
    }
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(BuildNotice(c.N), c.Want);
        const auto back = ParseNotice(c.Want);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, c.N);
    }
}

TEST(RoomFrames, TruncatedNoticesEndWhereTheyEnd) {
    {
        SCOPED_TRACE("login length at byte 15 beyond the frame");
        // The length asks for 200 bytes and three are left, so the login takes those three and
        // nothing remains for the text.
        const auto n = ParseNotice(Cat({{0x33, 10, 9}, IdBytes(), {1, 0, 0, 0, 200}, S("bob")}));
        ASSERT_TRUE(n);
        EXPECT_EQ(n->Login, "bob");
        EXPECT_EQ(n->Text, "");
    }
    {
        SCOPED_TRACE("the own echo of 15 bytes");
        // 2 + 1 + 8 + 4 = 15 bytes end right after the message id. That is all a message notice
        // must have, so the absent login length is no error.
        const auto n = ParseNotice(Cat({{0x33, 10, 7}, IdBytes(), {5, 0, 0, 0}}));
        ASSERT_TRUE(n);
        EXPECT_EQ(n->SenderId, 7);
        EXPECT_EQ(n->MsgId, 5u);
        EXPECT_TRUE(n->Login.empty());
    }
    {
        SCOPED_TRACE("member without its state byte");
        const auto n = ParseNotice(Cat({{0x33, 2},
                                        IdBytes(),
                                        {0},
                                        S("R"),
                                        FF,
                                        S("bob"),
                                        FF,
                                        FF,
                                        S("bob"),
                                        FF,
                                        {2},
                                        S("carol"),
                                        FF}));
        ASSERT_TRUE(n);
        ASSERT_EQ(n->Members.size(), 2u);
        // The member is kept with state 0 although the frame ends after its terminator.
        EXPECT_EQ(n->Members[1], (TMember{"carol", 0}));
    }
    {
        SCOPED_TRACE("joined that ends inside the founder");
        // A text cut by the end of the frame is kept as far as it goes, and the fields after it
        // stay empty.
        const auto n = ParseNotice(Cat({{0x33, 2}, IdBytes(), {1}, S("Room"), FF, S("bo")}));
        ASSERT_TRUE(n);
        EXPECT_EQ(n->Founder, "bo");
        EXPECT_TRUE(n->Password.empty());
        EXPECT_TRUE(n->Members.empty());
    }
    {
        SCOPED_TRACE("an empty login ends the member list");
        // Founder and password are empty and may be; only in the member list does an empty login
        // mean the end. So "a" is kept, and "b" behind the empty login is never reached.
        const auto n = ParseNotice(Cat({{0x33, 2},
                                        IdBytes(),
                                        {0},
                                        S("R"),
                                        FF,
                                        FF,
                                        FF,
                                        S("a"),
                                        FF,
                                        {2},
                                        FF,
                                        {2},
                                        S("b"),
                                        FF,
                                        {2}}));
        ASSERT_TRUE(n);
        EXPECT_EQ(n->Members, (std::vector<TMember>{{"a", 2}}));
    }
    {
        SCOPED_TRACE("member left without terminator");
        // The terminator that the builder writes is not required here, because the login is the
        // last field anyway.
        const auto n = ParseNotice(Cat({{0x33, 9}, IdBytes(), S("carol")}));
        ASSERT_TRUE(n);
        EXPECT_EQ(n->Login, "carol");
    }
}

TEST(RoomFrames, NoticesShorterThanTheirFixedFieldsAreDropped) {
    // Here the frame ends before its fixed part does, so there is no usable notice. Joined needs 2
    // + 8 + 1 = 11 bytes and has 10; message needs 15 and has 13; a reply needs its operation as
    // third byte. Sub-codes that only a client sends are refused as well.
    const struct {
        const char* Name;
        TBytes Frame;
    } cases[] = {
        {"joined without the permanent byte", Cat({{0x33, 2}, IdBytes()})},
        {"member joined inside the id", {0x33, 3, 1, 2, 3}},
        {"message without the whole message id", Cat({{0x33, 10, 7}, IdBytes(), {1, 2}})},
        {"delete inside the id", {0x33, 13, 1, 2, 3, 4, 5, 6, 7}},
        {"member state without the state byte", Cat({{0x33, 19}, IdBytes()})},
        {"wrong password without the operation", {0x33, 5}},
        {"done without the operation", {0x33, 7}},
        {"unknown sub-code", {0x33, 0x40, 1}},
        {"client-only sub-code", Cat({{0x33, 12}, S("Pokec"), FF, FF})},
        {"not a room code", Cat({{0x34, 13}, IdBytes()})},
        {"empty", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_FALSE(ParseNotice(c.Frame).has_value());
    }
}

TEST(RoomFrames, ReplyIdIsOptional) {
    // Three bytes follow the operation, too few for an id of eight. The reply is still accepted,
    // but the partial id is not reported as one, so HasId must be checked before Id is used.
    const auto n = ParseNotice(TBytes{0x33, 11, 12, 1, 2, 3});
    ASSERT_TRUE(n);
    EXPECT_EQ(n->Operation, drJoin);
    EXPECT_FALSE(n->HasId);
}
