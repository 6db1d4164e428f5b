// The client's room rules over the chat pool: entering, member notices, message colours and
// echoes, replies in both languages, the requests, the join window's check, member colours
// and the room file of steady membership.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "chat/room_state.h"
#include "lang/ui_texts.h"
#include "session/contacts/contact_record.h"
#include "session/wire/message_codes.h"
#include "settings/ini_text.h"
#include "settings/saved_password.h"
#include "settings/settings_file.h"
#include "settings/settings_globals.h"
#include "settings/side_files.h"
#include "tests/support/files.h"

using namespace rooms;
using roomframes::TMember;

namespace {

// Enter binds a window to Id, while Other stands for a room that no window holds until a test
// enters it.
const TRoomId Id{1, 2, 3, 4, 5, 6, 7, 8};
const TRoomId Other{9, 9, 9, 9, 9, 9, 9, 9};

// Builds the notice that opens a room, with a fixed name, founder and password that the tests
// compare against. Only the id, the members and the permanent flag vary.
TNotice Joined(const TRoomId& id, std::vector<TMember> members, bool permanent = false) {
    TNotice n;
    n.Code = mcRoom;
    n.Sub = drJoined;
    n.Id = id;
    n.Permanent = permanent;
    n.Name = "Pokec u vody";
    n.Founder = "bob";
    n.Password = "pw";
    n.Members = std::move(members);
    return n;
}

// Builds any other room notice with the fields most tests need. Tests that need a sender, a
// message id or an operation set them on the result.
TNotice Notice(uint8_t sub, const TRoomId& id, const std::string& login = {}, uint8_t state = 0) {
    TNotice n;
    n.Code = mcRoom;
    n.Sub = sub;
    n.Id = id;
    n.Login = login;
    n.State = state;
    return n;
}

Tklient Contact(const std::string& login, int id, uint8_t status) {
    Tklient c;
    c.Login = login;
    c.Id = id;
    c.Status = status;
    return c;
}

class RoomState : public ::testing::Test {
protected:
    // The index and the assigned texts have to change together, here to English. TearDown sets the
    // index to -1, so that no language carries over to other tests.
    void SetUp() override {
        LanguageIndex = 1;
        AssignUiTexts(1);
    }
    void TearDown() override { LanguageIndex = -1; }
    // alice, bob, carol in room Id; returns its window.
    TChatWinState& Enter() {
        // The own login is stored as "Alice" while the tests pass "alice", so they also cover
        // matching without regard to case. The order counts too: later checks rely on bob, Alice
        // and carol at positions 0, 1 and 2.
        const TEntered e = RoomEntered(Pool, Joined(Id, {{"bob", 2}, {"Alice", 2}, {"carol", 3}}));
        // EXPECT_GT is used because the ASSERT macros return without a value and so do not compile
        // in a function that returns a reference.
        EXPECT_GT(e.Number, 0);
        return Pool.Window(e.Number);
    }
    TChatPool Pool;
};

}  // namespace

TEST_F(RoomState, EnteringBindsAWindowOnce) {
    TChatWinState& w = Enter();
    EXPECT_TRUE(w.IsRoom);
    EXPECT_EQ(w.RoomId, Id);
    EXPECT_EQ(w.RoomName, QStringLiteral("Pokec u vody"));
    EXPECT_EQ(w.CaptionText, QStringLiteral("Pokec u vody"));
    EXPECT_EQ(w.RoomFounder, "bob");
    EXPECT_EQ(w.RoomPassword, "pw");
    EXPECT_EQ(w.ContactId, 0);
    ASSERT_EQ(w.RoomMembers.size(), 3u);
    EXPECT_EQ(w.RoomMembers[2].State, 3);
    EXPECT_TRUE(w.SendEnabled);

    // The same room again: the window only comes up, members and founder stay.
    TNotice again = Joined(Id, {{"dave", 2}});
    // The second notice names another founder and another member on purpose. If RoomEntered filled
    // the window again, the checks on the founder and the member count below would fail.
    again.Founder = "dave";
    const TEntered e = RoomEntered(Pool, again);
    EXPECT_TRUE(e.AlreadyOpen);
    EXPECT_EQ(e.Number, w.Number);
    EXPECT_EQ(w.RoomMembers.size(), 3u);
    EXPECT_EQ(w.RoomFounder, "bob");
    EXPECT_EQ(Pool.Count(), 1);
}

TEST_F(RoomState, EnteringWithNoWindowLeftIsRefused) {
    for (int i = 0; i < ChatPoolSize; ++i) {
        TRoomId id{uint8_t(i + 1)};
        const TEntered e = RoomEntered(Pool, Joined(id, {{"alice", 2}, {"bob", 2}}));
        ASSERT_GT(e.Number, 0);
        // Visible windows count as taken, so once the whole pool is visible the next room finds
        // none to use. RoomEntered then sets Limit and leaves Number at 0.
        Pool.Window(e.Number).Visible = true;
    }
    const TEntered e = RoomEntered(Pool, Joined(Other, {{"alice", 2}}));
    EXPECT_TRUE(e.Limit);
    EXPECT_EQ(e.Number, 0);
}

TEST_F(RoomState, ARoomWindowTakenForAnotherRoomLeavesTheOldOne) {
    for (int i = 0; i < ChatPoolSize; ++i) {
        RoomEntered(Pool, Joined(TRoomId{uint8_t(i + 1)}, {{"alice", 2}, {"bob", 2}}));
    }
    // The rooms were entered in order, so window 4 holds the room whose id starts with 4. Freeing
    // this window alone forces the new room into it, and LeftRoom must name the room that was
    // pushed out.
    Pool.Window(4).InUse = false;  // hidden and undocked: the free window
    const TEntered e = RoomEntered(Pool, Joined(Other, {{"alice", 2}}));
    ASSERT_EQ(e.Number, 4);
    ASSERT_TRUE(e.LeftRoom.has_value());
    EXPECT_EQ(*e.LeftRoom, (TRoomId{4}));
    EXPECT_EQ(Pool.Window(4).RoomId, Other);
}

TEST_F(RoomState, MemberNotices) {
    TChatWinState& w = Enter();
    struct TCase {
        const char* Name;
        std::function<int()> Apply;
        int Number;  // 0: nothing changed
        std::vector<std::string> Members;
    };
    const int n = w.Number;
    // The cases run in order on one window and each starts from the members the one before left.
    // Bob leaves in the fourth case, so the later lists lack him. Moving or removing a case
    // changes what the following ones must expect.
    const TCase cases[] = {
        {"join of a listed member (other case)",
         [&] { return RoomMemberJoined(Pool, Notice(drAddMember, Id, "CAROL", 2)); },
         0,
         {"bob", "Alice", "carol"}},
        {"join of a new member",
         [&] { return RoomMemberJoined(Pool, Notice(drAddMember, Id, "dave", 2)); },
         n,
         {"bob", "Alice", "carol", "dave"}},
        {"join for a room no window holds",
         [&] { return RoomMemberJoined(Pool, Notice(drAddMember, Other, "eve", 2)); },
         0,
         {"bob", "Alice", "carol", "dave"}},
        {"leave without regard to case",
         [&] { return RoomMemberLeft(Pool, Notice(drMemberLeft, Id, "Bob"), "alice").Number; },
         n,
         {"Alice", "carol", "dave"}},
        {"leave of somebody not listed",
         [&] { return RoomMemberLeft(Pool, Notice(drMemberLeft, Id, "zed"), "alice").Number; },
         0,
         {"Alice", "carol", "dave"}},
        {"state of a member",
         [&] { return RoomMemberState(Pool, Notice(drMemberState, Id, "DAVE", 3)); },
         n,
         {"Alice", "carol", "dave"}},
        {"state of somebody not listed",
         [&] { return RoomMemberState(Pool, Notice(drMemberState, Id, "zed", 3)); },
         0,
         {"Alice", "carol", "dave"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Applies the notice before the member list is read. The return value is the window number
        // if something changed and 0 if not.
        EXPECT_EQ(c.Apply(), c.Number);
        std::vector<std::string> names;
        for (const TGPmemb& m : w.RoomMembers) {
            names.push_back(m.Name);
        }
        EXPECT_EQ(names, c.Members);
    }
    // With bob gone, dave sits at index 2. His state went from 2 to 3 through the notice for
    // "DAVE", so state changes ignore case as well.
    EXPECT_EQ(w.RoomMembers[2].State, 3);
    EXPECT_EQ(RoomMemberLeft(Pool, Notice(drMemberLeft, Id, "carol"), "alice").Name, "carol");

    // Alice becomes the founder here so that the check after the kick means something: her login
    // still matches then, and IsRoomFounder must be false because the room is closed.
    EXPECT_EQ(RoomFounderChanged(Pool, Notice(drSetCreator, Id, "alice")), n);
    EXPECT_EQ(w.RoomFounder, "alice");
    EXPECT_TRUE(IsRoomFounder(w, "ALICE"));

    // Kicked: the own entry leaves, the room is closed here.
    const TMemberLeft kicked = RoomMemberLeft(Pool, Notice(drMemberLeft, Id, "ALICE"), "alice");
    EXPECT_TRUE(kicked.Self);
    // Dave was still listed when the own entry left, so this shows that the whole list is emptied
    // and not just the own entry.
    EXPECT_TRUE(w.RoomMembers.empty());
    EXPECT_FALSE(w.SendEnabled);
    EXPECT_TRUE(w.IsRoom);
    EXPECT_FALSE(IsRoomFounder(w, "ALICE"));  // a closed room has no founder's entries
}

// Follows SendEnabled as the room goes from three members to two, to the own entry alone, and back
// to two. The flag is worked out again on each leave and join, and sending stays possible as long
// as one other member is left.
TEST_F(RoomState, SendingNeedsASecondMemberAndAnOpenRoom) {
    TChatWinState& w = Enter();
    RoomMemberLeft(Pool, Notice(drMemberLeft, Id, "bob"), "alice");
    EXPECT_TRUE(w.SendEnabled);
    RoomMemberLeft(Pool, Notice(drMemberLeft, Id, "carol"), "alice");
    EXPECT_FALSE(w.SendEnabled);  // only the own member
    RoomMemberJoined(Pool, Notice(drAddMember, Id, "bob", 2));
    EXPECT_TRUE(w.SendEnabled);

    // The first close returns the window number and the second 0, which tells the caller that
    // there is nothing more to report.
    EXPECT_EQ(RoomClosed(Pool, Notice(drDelete, Id)), w.Number);
    EXPECT_TRUE(w.RoomMembers.empty());
    EXPECT_FALSE(w.SendEnabled);
    EXPECT_TRUE(w.IsRoom);  // the window stays a (closed) room window
    EXPECT_EQ(RoomClosed(Pool, Notice(drDelete, Id)), 0);  // no second deleted line
    EXPECT_TRUE(KickFrame(w, 1, "bob").empty());
    // LeaveRoom changes the window state it is given, so it gets a copy here and w stays as
    // RoomClosed left it.
    TChatWinState copy = w;
    EXPECT_TRUE(LeaveRoom(copy, 1).empty());  // nothing to leave any more
}

TEST(RoomHeaderStyle, MembersTakeColoursByPositionWithoutTheOwnEntry) {
    // The own entry, alice, sits at index 1, so everyone after her moves up by one when colours
    // are given out.
    const std::vector<TGPmemb> members = {{"bob", 2},  {"alice", 2}, {"carol", 2},
                                          {"dave", 2}, {"eve", 2},   {"fred", 2}};
    // The expected style is 10 plus k modulo the number of colours, where k is the position
    // without the own entry. For dave, index 3 gives k = 2 and style 12; for fred, index 5 gives k
    // = 4 and, with 3 colours, 4 mod 3 = 1 and style 11. With no colours, or for a sender not in
    // the list, the style is 2.
    const struct {
        const char* Sender;
        int Colours;
        int Style;
    } cases[] = {
        {"bob", 3, 10},                    // before the own entry
        {"carol", 3, 11},                  // after it: counted without it
        {"DAVE", 3, 12},  {"eve", 3, 10},  // k = 3 with 3 colours: colour 0 again
        {"fred", 3, 11},  {"carol", 1, 10}, {"carol", 0, 2},  // no colours
        {"nobody", 3, 2},  // not listed: the plain header, never a negative index
        {"nobody", 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Sender);
        EXPECT_EQ(MemberHeaderStyle(members, "Alice", c.Sender, c.Colours), c.Style);
    }
    // MemberPanelStyle takes a position in the list instead of a login. The own entry gets style
    // 1, and carol at index 2 gets k = 1 and so 11, the same as in her message headers.
    EXPECT_EQ(MemberPanelStyle(members, "alice", 1, 3), 1);  // the own entry
    EXPECT_EQ(MemberPanelStyle(members, "alice", 2, 3), 11);
    // Without the own login in the list nothing shifts.
    EXPECT_EQ(MemberHeaderStyle(members, "zed", "carol", 3), 12);
}

TEST_F(RoomState, MessagesEchoesAndRebinding) {
    TChatWinState& w = Enter();
    // Two messages wait for their echo. The echo below carries id 12, the second one, so the match
    // has to go by MsgId and not by the order of sending.
    w.PendingMsgs = {{"first", 11, {}, false}, {"second", 12, {}, false}};

    TNotice echo = Notice(drMessage, Id);
    // The sender id equals the own id 4 passed to RoomMessage, which makes this notice an echo of
    // an own message and not a line to show.
    echo.SenderId = 4;
    echo.MsgId = 12;
    TRoomLine line = RoomMessage(Pool, echo, 4, "alice", 3);
    EXPECT_EQ(line.Kind, TRoomLine::TKind::Echo);
    ASSERT_EQ(w.PendingMsgs.size(), 1u);
    EXPECT_EQ(w.PendingMsgs[0].MsgId, 11u);

    TNotice msg = Notice(drMessage, Id, "carol");
    msg.SenderId = 6;
    // The bytes C5 A1 are the UTF-8 form of "š". The literal is split because a hex escape takes
    // in every hex digit that follows, so the "e" of "em" would otherwise become part of it.
    msg.Text =
        "ahoj v\xC5\xA1"
        "em";
    line = RoomMessage(Pool, msg, 4, "alice", 3);
    EXPECT_EQ(line.Kind, TRoomLine::TKind::Show);
    EXPECT_EQ(line.Number, w.Number);
    EXPECT_EQ(line.Login, QStringLiteral("carol"));
    EXPECT_EQ(line.Text, QStringLiteral("ahoj všem"));
    // Carol is at index 2, after the own entry, so k = 1 and with 3 colours the style is 11.
    EXPECT_EQ(line.Style, 11);

    msg.Text = " ";  // a single blank: the raw bytes
    EXPECT_EQ(RoomMessage(Pool, msg, 4, "alice", 3).Text, QStringLiteral(" "));

    msg.Id = Other;
    EXPECT_EQ(RoomMessage(Pool, msg, 4, "alice", 3).Kind, TRoomLine::TKind::Drop);

    // Bound to a contact, the window no longer answers to the room's id.
    BindContact(w, "pepa");
    // The room id must be cleared along with the binding. Otherwise the lookup by id would still
    // find this window, and room lines would end up in the chat with pepa.
    EXPECT_EQ(w.RoomId, TRoomId{});
    msg.Id = Id;
    EXPECT_EQ(RoomMessage(Pool, msg, 4, "alice", 3).Kind, TRoomLine::TKind::Drop);
    EXPECT_EQ(RoomMemberState(Pool, Notice(drMemberState, Id, "bob", 3)), 0);
}

TEST_F(RoomState, RepliesInBothLanguagesAndForPrivateNetworks) {
    using K = TReplyAction::TKind;
    struct TCase {
        uint8_t Code, Sub, Operation;
        K Kind;
        const char* English;
        const char* Czech;
    };
    // The same reply code can mean different things depending on the operation it answers. For a
    // room, drNoSuchRoom is an error to show after operation 12 but a silent Forget after
    // operation 8. A private network never gives Forget in these cases: there operation 8 ends in
    // Nothing.
    const TCase cases[] = {
        {mcRoom, drNameExists, 1, K::Error, "Selected name of discussion group already exists.",
         "Zvolený název diskuzní skupiny již existuje."},
        {mcRoom, drNoSuchRoom, 12, K::Error, "Selected name of discussion group does not exist.",
         "Zvolená diskuzní skupina neexistuje."},
        {mcRoom, drNoSuchRoom, 8, K::Forget, "", ""},
        {mcRoom, drWrongPassword, 8, K::Forget, "", ""},
        {mcRoom, drWrongPassword, 12, K::Error,
         "You provided wrong password for selected discussion group.",
         "Heslo pro zvolenou diskuzní skupinu je chybné."},
        {mcRoom, drNotOwner, 13, K::Error,
         "Discussion group does not exist or you are not an owner of it.",
         "Diskuzní skupina neexistuje nebo nejste zakladatelem."},
        {mcRoom, drFailed, 1, K::Error, "Discussion group could not be created, unknown reason.",
         "Diskuzní skupina nemohla být vytvořena, příčina neznámá."},
        {mcRoom, drFailed, 16, K::Nothing, "", ""},
        {mcRoom, drDone, 1, K::Information,
         "Discussion group has been created, you can join to this room now.",
         "Diskuzní skupina úspěšně vytvořena, můžete se nyní připojit."},
        {mcRoom, drDone, 18, K::Information,
         "Selected user has been assigned as new owner of discussion group.",
         "Vybraný uživatel byl zvolen jako nový zakladatel diskuzní skupiny."},
        {mcRoom, drDone, 16, K::Information,
         "Password of selected discussion group has been changed.",
         "Heslo pro zvolenou diskuzní skupinu bylo úspěšně změněno."},
        {mcRoom, drDone, 4, K::Nothing, "", ""},
        {mcPrivateNet, drNameExists, 1, K::Error,
         "Selected name of private network already exists.",
         "Zvolený název privátní sítě již existuje."},
        {mcPrivateNet, drNoSuchRoom, 8, K::Nothing, "", ""},
        {mcPrivateNet, drNoSuchRoom, 12, K::Error, "Selected private network does not exist.",
         "Zvolená privátní síť neexistuje."},
        {mcPrivateNet, drWrongPassword, 8, K::Nothing, "", ""},
        {mcPrivateNet, drDone, 16, K::Information,
         "Password of selected private network has been changed.",
         "Heslo pro zvolenou privátní síť bylo úspěšně změněno."},
        {mcPrivateNet, drJoined, 0, K::Nothing, "", ""},
        {mcPrivateNet, drDelete, 0, K::Nothing, "", ""},
    };
    // Runs the whole table in English (1) and then in Czech (0), assigning the texts again for
    // each language.
    for (int lang : {1, 0}) {
        LanguageIndex = lang;
        AssignUiTexts(lang);
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::to_string(c.Code) + "/" + std::to_string(c.Sub) + "/" +
                         std::to_string(c.Operation) + " lang " + std::to_string(lang));
            TNotice n = Notice(c.Sub, Id);
            // Notice always fills in mcRoom, so the code is replaced here to reach the private
            // network cases too.
            n.Code = c.Code;
            n.Operation = c.Operation;
            n.HasId = true;
            const TReplyAction a = RoomReply(n);
            EXPECT_EQ(a.Kind, c.Kind);
            EXPECT_EQ(a.Text, QString::fromUtf8(lang == 1 ? c.English : c.Czech));
            // Only a Forget action needs the room id, since the caller has to know which saved
            // room to drop.
            if (a.Kind == K::Forget) {
                EXPECT_EQ(a.Id, Id);
            }
        }
    }
}

TEST_F(RoomState, RequestsFromTheContactListAndTheRoomWindow) {
    // These five cover who can be invited: a contact must be online and have an id. Olga fails on
    // both, oto is offline despite his id, and nina is present without one. Bob and dave pass, as
    // away counts as online.
    const Tklient off = Contact("olga", 0, psOffline);
    const Tklient offWithId = Contact("oto", 5, psOffline);
    const Tklient bob = Contact("bob", 6, psPresent);
    const Tklient noId = Contact("nina", 0, psPresent);
    const Tklient dave = Contact("dave", 8, psAway);
    // Nobody in this selection can be invited, so no room is requested and the frame is empty.
    EXPECT_TRUE(TemporaryRoomFrame(1, "ChatRoom1234", "", {&off, &offWithId, &noId}).empty());
    const TBytes create = TemporaryRoomFrame(1, "ChatRoom1234", "", {&off, &bob, &noId, &dave});
    const auto q = roomframes::ParseRequest(create);
    ASSERT_TRUE(q);
    EXPECT_FALSE(q->Permanent);
    EXPECT_EQ(q->Invited, (std::vector<std::string>{"bob", "dave"}));

    const QString name = DefaultRoomName();
    // The eight letters of "ChatRoom" and four digits make 12 characters.
    ASSERT_EQ(name.size(), 12);
    EXPECT_TRUE(name.startsWith("ChatRoom"));
    for (int i = 8; i < 12; ++i) {
        EXPECT_TRUE(name[i].isDigit());
    }

    TChatWinState& w = Enter();
    const Tklient eve = Contact("eve", 9, psPresent);
    // The offline contact is skipped, and eve and dave get one frame each, in the order of the
    // selection.
    TAddToRoom add = AddSelectedToRoom(w, 1, {&off, &eve, &dave});
    EXPECT_FALSE(add.BringUp);
    ASSERT_EQ(add.Frames.size(), 2u);
    EXPECT_EQ(roomframes::ParseRequest(add.Frames[1])->Login, "dave");
    const Tklient carol = Contact("Carol", 7, psPresent);
    add = AddSelectedToRoom(w, 1, {&eve, &carol, &dave});  // carol is a member: stop there
    // Eve comes before carol and still gets her frame, while dave comes after and gets none.
    // "Carol" also matches the member "carol" without regard to case.
    EXPECT_TRUE(add.BringUp);
    EXPECT_EQ(add.Frames.size(), 1u);

    const TBytes leave = LeaveRoom(w, 1);
    ASSERT_EQ(leave.size(), 12u);
    EXPECT_EQ(leave[1], drLeave);
    EXPECT_EQ(leave[11], 0);
    // LeaveRoom does more than build the frame: it unbinds the window, so RoomWindow no longer
    // finds the room. RoomClosed, in contrast, keeps IsRoom set.
    EXPECT_FALSE(w.IsRoom);
    EXPECT_EQ(w.RoomId, TRoomId{});
    EXPECT_TRUE(w.RoomMembers.empty());
    EXPECT_EQ(RoomWindow(Pool, Id), 0);
}

TEST(RoomInput, NameAndPasswordLengths) {
    LanguageIndex = 1;
    // The limits include their ends: a name may have 5 to 30 characters and a password up to 30,
    // with an empty one allowed. An empty warning means that the input is accepted.
    const struct {
        int Name, Password;
        const char* Warning;
    } cases[] = {
        {5, 30, ""},
        {30, 0, ""},
        {4, 0, "Name of discussion group must be created by at least 5 chars."},
        {31, 0, "Name of discussion group can have 30 chars maximally."},
        {5, 31, "Password for enter to discussion group can have 30 chars maximally."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Name) + "/" + std::to_string(c.Password));
        EXPECT_EQ(CheckRoomInput(QString(c.Name, 'n'), QString(c.Password, 'p')),
                  QString::fromUtf8(c.Warning));
    }
    LanguageIndex = 0;
    EXPECT_EQ(CheckRoomInput("abcd", ""),
              QStringLiteral("Název diskuzní skupiny musí mít délku alespoň 5 znaků."));
    // This is a plain TEST with no fixture to clean up, so it sets the language index back itself.
    LanguageIndex = -1;
    EXPECT_FALSE(HasNonLatinName("Pokec 123"));
    EXPECT_TRUE(HasNonLatinName(QStringLiteral("Pokeč")));
}

TEST(RoomMemberColors, ChainParsing) {
    // The header colour fills in wherever the chain gives no usable number. It replaces the bad
    // line in place, so "x" and "5" give {255, 5} and the colours after it keep their positions.
    const int head = 255;
    const struct {
        const char* Name;
        QByteArray Lines;
        std::vector<int> Colors;
    } cases[] = {
        {"no chain", "", {255}},
        {"two colours", "16711680\r\n65280\r\n", {16711680, 65280}},
        {"a line that is no number keeps the header colour",
         "100\r\nred\r\n300\r\n",
         {100, 255, 300}},
        {"first line not a number", "x\r\n5\r\n", {255, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The stored form is Base64 over decimal numbers, each followed by CR LF. The table keeps
        // the lines readable and encodes them only here.
        const QString chain = QString::fromLatin1(c.Lines.toBase64());
        EXPECT_EQ(ParseMemberColors(chain, head), c.Colors);
    }
    const std::vector<int> colors{1, 2, 3};
    // Building a chain and parsing it again must return the same colours, so the two functions
    // have to change together.
    EXPECT_EQ(ParseMemberColors(BuildMemberColorChain(colors), head), colors);
    EXPECT_EQ(BuildMemberColorChain({7}), QString::fromLatin1(QByteArray("7\r\n").toBase64()));
}

namespace {

const TPasswordKey kKey{3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};

class RoomFile : public ::testing::Test {
protected:
    // The settings are reset first and the paths set afterwards, so that the reset cannot undo
    // them. IniPath and ProfileDir point to the temporary directory, where Write and Read open the
    // same file as the room functions. The section belongs to one login and address, the pair the
    // tests pass on.
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        ResetSettingsToDefaults();
        SetSavedPasswordKey(kKey);
        IniPath = Dir.filePath("Vantok.ini");
        ProfileDir = Dir.path() + "/";
        Section = AccountSectionName("alice", "127.0.0.101");
    }
    void TearDown() override {
        ResetSettingsToDefaults();
        ResetSavedPasswordKey();
    }
    // Loads the file before writing, so that each call keeps the keys of the calls before it.
    // Saving a fresh TIniText would leave only the last entry.
    void Write(const QString& key, const QString& value) {
        TIniText ini;
        ini.LoadFromFile(Dir.filePath("Vantok.dcr"));
        ini.WriteString(Section, key, value);
        ASSERT_TRUE(ini.SaveToFile(Dir.filePath("Vantok.dcr")));
    }
    QString Read(const QString& key) {
        TIniText ini;
        ini.LoadFromFile(Dir.filePath("Vantok.dcr"));
        // The fallback word tells a key that is not there from one stored with an empty value.
        return ini.ReadString(Section, key, "missing");
    }
    QTemporaryDir Dir;
    QString Section;
};

}  // namespace

TEST_F(RoomFile, RejoinFromTheFileAndTheOlderForm) {
    Write("-5", "b2xkcGFzcw==");  // the older plain Base64 of "oldpass"
    // A key that is no number cannot be a room id, so this entry is passed over: three entries
    // give only two frames.
    Write("letters", "x");
    Write("77", NoRoomPassword);
    const std::vector<TBytes> frames = RejoinSavedRooms(3, "alice", "127.0.0.101");
    ASSERT_EQ(frames.size(), 2u);
    const auto first = roomframes::ParseRequest(frames[0]);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Sub, drRejoin);
    EXPECT_EQ(first->Own, 3);
    // The key is the room id as a signed 64-bit number in decimal, and the frame carries it with
    // the low byte first. So -5, or 0xFFFFFFFFFFFFFFFB, becomes FB followed by seven FF bytes.
    EXPECT_EQ(first->Id, (TRoomId{0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(first->Password, "oldpass");
    EXPECT_EQ(roomframes::ParseRequest(frames[1])->Password, "");  // NULLNULLNULL: none

    // The older value is now kept protected and still gives the password.
    const QString rewritten = Read("-5");
    EXPECT_TRUE(IsProtectedText(rewritten));
    EXPECT_EQ(StoredRoomPassword("alice", "127.0.0.101", -5), "oldpass");
    // The marker for "no password" is left as it is; only the older Base64 value was rewritten.
    EXPECT_EQ(Read("77"), NoRoomPassword);

    ForgetRoomPassword("alice", "127.0.0.101", first->Id);
    EXPECT_EQ(Read("-5"), "missing");
}

TEST_F(RoomFile, SteadyMembershipOnAndOff) {
    TChatPool pool;
    // The last argument makes the room permanent, which SetSteadyMember requires, as the end of
    // this test shows.
    TNotice n = Joined(Id, {{"alice", 2}, {"bob", 2}}, true);
    n.Password = "tajne";
    TChatWinState& w = pool.Window(RoomEntered(pool, n).Number);
    // Gives the decimal key under which the room is stored, so that the raw entry can be read past
    // the room functions.
    const QString key = QString::number(RoomIdFromBytes(Id.data()));

    EXPECT_FALSE(IsSteadyMember("alice", "127.0.0.101", Id));
    ASSERT_TRUE(SetSteadyMember("alice", "127.0.0.101", w));
    // The login is looked up without regard to case, so "ALICE" finds the entry saved for "alice".
    EXPECT_TRUE(IsSteadyMember("ALICE", "127.0.0.101", Id));
    EXPECT_TRUE(IsProtectedText(Read(key)));
    // Searches the raw file, because a check through the room functions would not show whether the
    // password had been written in clear text.
    EXPECT_FALSE(ReadAll(Dir.filePath("Vantok.dcr")).contains("tajne"));
    // Unticking writes the entry again: it stays.
    ASSERT_TRUE(SetSteadyMember("alice", "127.0.0.101", w));
    EXPECT_TRUE(IsSteadyMember("alice", "127.0.0.101", Id));

    // A room without a password is kept too and rejoined with an empty one.
    w.RoomPassword.clear();
    ASSERT_TRUE(SetSteadyMember("alice", "127.0.0.101", w));
    EXPECT_TRUE(IsSteadyMember("alice", "127.0.0.101", Id));
    const auto frames = RejoinSavedRooms(1, "alice", "127.0.0.101");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(roomframes::ParseRequest(frames[0])->Password, "");

    // Only permanent rooms are kept.
    w.RoomPermanent = false;
    EXPECT_FALSE(SetSteadyMember("alice", "127.0.0.101", w));
}
