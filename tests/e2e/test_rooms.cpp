// Discussion rooms with three real clients and the local server: a temporary room from the
// contact list, a permanent room by name and password with the founder's operations, steady
// membership across a new sign-in and the deletion.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "session/contacts/contact_record.h"
#include "tests/e2e/two_clients_support.h"

namespace {

// Drives three client processes through room commands and judges the result by polling their state
// as JSON. StartAll must run first in each test: it prepares accounts, contacts and profiles,
// starts the server and signs everybody in. After that a test sends a command to one client and
// waits, mostly through WaitRoom, until the windows of the clients concerned show the effect. The
// waits are needed because a change reaches the other clients through the server, some time after
// the command was answered.
class Rooms : public ::testing::Test {
protected:
    // The ASSERT macros only return from this method, so a test has to call it inside
    // ASSERT_NO_FATAL_FAILURE or it would go on with clients that never signed in. Accounts and
    // contacts are written into the data directory before the server starts on it.
    void StartAll(const QString& Host) {
        ASSERT_TRUE(Data.isValid());
        CreateAccount(Data.path(), "alice", "alicepw1");
        CreateAccount(Data.path(), "bobby", "bobpw123");
        CreateAccount(Data.path(), "carol", "carolpw1");
        ASSERT_TRUE(MakeContacts(Data.path(), "alice", "bobby"));
        ASSERT_TRUE(MakeContacts(Data.path(), "alice", "carol"));
        ASSERT_TRUE(MakeContacts(Data.path(), "bobby", "carol"));
        ASSERT_TRUE(Server.Start(Host, 38963, Data.path())) << Server.Output().toStdString();
        for (auto* p : {&AliceProfile, &BobProfile, &CarolProfile}) {
            // Three member colours: 255, 65280, 16711680.
            ASSERT_TRUE(p->Create(Host, "[ChatWins]\nGPColorChain=" +
                                            QString::fromLatin1(QByteArray("255\r\n65280\r\n"
                                                                           "16711680\r\n")
                                                                    .toBase64())));
        }
        ASSERT_TRUE(Alice.Start(AliceProfile)) << Alice.Errors().toStdString();
        ASSERT_TRUE(Bob.Start(BobProfile)) << Bob.Errors().toStdString();
        ASSERT_TRUE(Carol.Start(CarolProfile)) << Carol.Errors().toStdString();
        ASSERT_TRUE(Alice.SignIn("alice", "alicepw1")) << Diagnostics();
        ASSERT_TRUE(Bob.SignIn("bobby", "bobpw123")) << Diagnostics();
        ASSERT_TRUE(Carol.SignIn("carol", "carolpw1")) << Diagnostics();
        // A finished sign-in does not mean that the contact list already shows the others. Only
        // alice is waited for, since she is the one who opens a room from her contacts.
        for (const char* login : {"bobby", "carol"}) {
            ASSERT_TRUE(Alice.WaitFor("contacts", [&](const QJsonObject& o) {
                return FindBy(o["contacts"].toArray(), "login", login)["status"].toInt() ==
                       psPresent;
            })) << Diagnostics();
        }
    }
    // The room window of Name on Who ({} when none).
    static QJsonObject Room(TDriverClient& Who, const QString& Name) {
        return FindBy(Who.Query("rooms")["rooms"].toArray(), "name", Name);
    }
    // Polls until the room's window exists and Pred accepts it. The isEmpty check matters: a
    // missing field reads as 0, false or an empty string, so without it a test such as "pending is
    // 0" or "send is off" would pass with no window at all.
    static bool WaitRoom(TDriverClient& Who, const QString& Name,
                         const std::function<bool(const QJsonObject&)>& Pred) {
        return Who.WaitFor("rooms", [&](const QJsonObject& o) {
            const QJsonObject r = FindBy(o["rooms"].toArray(), "name", Name);
            return !r.isEmpty() && Pred(r);
        });
    }
    static QStringList Members(const QJsonObject& Room) {
        QStringList v;
        for (const QJsonValue& m : Room["members"].toArray())
            v << m.toObject()["login"].toString();
        return v;
    }
    // Compares the order too: {"bobby", "alice"} does not match {"alice", "bobby"}. The expected
    // lists must therefore name the members in the order in which the room lists them.
    static bool HasMembers(const QJsonObject& Room, const QStringList& Want) {
        return Members(Room) == Want;
    }
    // Text is matched as a substring, so a telling fragment of the message is enough.
    static bool MessageShown(TDriverClient& Who, const QString& Text) {
        return Who.WaitFor("messages", [&](const QJsonObject& o) {
            for (const QJsonValue& v : o["closed"].toArray())
                if (v.toString().contains(Text))
                    return true;
            return false;
        });
    }
    // Queries all three clients, which is slow, but a streamed operand of a gtest assertion is
    // evaluated only when the assertion fails.
    std::string Diagnostics() {
        QString s = "server:\n" + Server.Output();
        for (TDriverClient* c : {&Alice, &Bob, &Carol})
            s += "\n" + c->Name + ":\n" + c->Errors() +
                 QString::fromUtf8(QJsonDocument(c->Query("rooms")).toJson()) +
                 QString::fromUtf8(QJsonDocument(c->Query("messages")).toJson());
        return s.toStdString();
    }

    // Members are destroyed in reverse order: the clients go first, then the server, and the
    // directory it works on is removed last. Keep Data above Server.
    QTemporaryDir Data;
    TServerProcess Server;
    TClientProfile AliceProfile, BobProfile, CarolProfile;
    TDriverClient Alice{"alice"}, Bob{"bobby"}, Carol{"carol"};
};

}  // namespace

// Alice opens a room with bob and carol; they talk in their member colours, alice's message
// waits for its echo, carol leaves.
TEST_F(Rooms, TemporaryRoomFromTheContactList) {
    ASSERT_NO_FATAL_FAILURE(StartAll("127.0.0.101"));
    ASSERT_EQ(Alice.Command("newroom Pokec bobby carol"), "ok");
    const QStringList all{"alice", "bobby", "carol"};
    for (TDriverClient* c : {&Alice, &Bob, &Carol}) {
        ASSERT_TRUE(WaitRoom(*c, "Pokec",
                             [&](const QJsonObject& r) {
                                 // Waiting for the send flag here lets the next steps talk in the
                                 // room without another wait.
                                 return HasMembers(r, all) && r["founder"].toString() == "alice" &&
                                        r["panel"].toBool() && r["send"].toBool();
                             }))
            << c->Name.toStdString() << Diagnostics();
    }
    EXPECT_EQ(Alice.Query("rooms")["menuentries"].toInt(), 1);
    // The profiles keep tabs on: every room window is a tab of the container.
    for (TDriverClient* c : {&Alice, &Bob, &Carol})
        EXPECT_TRUE(Room(*c, "Pokec")["tabbed"].toBool()) << c->Name.toStdString();

    const QJsonObject sent = Alice.Query("roomsay Pokec Ahoj vsichni");
    ASSERT_FALSE(sent.isEmpty()) << Diagnostics();
    // The count comes with the answer to the command itself; a separate query could arrive after
    // the echo and already read 0.
    EXPECT_EQ(sent["pending"].toInt(), 1);  // until the server's echo
    EXPECT_TRUE(WaitRoom(Alice, "Pokec", [](const QJsonObject& r) {
        return r["pending"].toInt() == 0;
    })) << Diagnostics();
    for (TDriverClient* c : {&Bob, &Carol}) {
        EXPECT_TRUE(WaitRoom(
            *c, "Pokec",
            [](const QJsonObject& r) { return r["text"].toString().contains("Ahoj vsichni"); }))
            << c->Name.toStdString() << Diagnostics();
    }
    // alice is the first member: colour 0 for everybody else.
    EXPECT_TRUE(Room(Bob, "Pokec")["headers"].toArray().contains(10));

    ASSERT_FALSE(Bob.Query("roomsay Pokec Nazdar").isEmpty());
    // For carol bobby stands before her own entry: the second colour.
    EXPECT_TRUE(WaitRoom(Carol, "Pokec", [](const QJsonObject& r) {
        return r["text"].toString().contains("Nazdar") && r["headers"].toArray().contains(11);
    })) << Diagnostics();
    // The same message gets another colour here. Alice's own entry takes none, so bobby is her
    // first member and his header is 10; carol counts alice first, which makes bobby 11.
    EXPECT_TRUE(WaitRoom(Alice, "Pokec", [](const QJsonObject& r) {
        return r["text"].toString().contains("Nazdar") && r["headers"].toArray().contains(10);
    })) << Diagnostics();

    // Presence reaches the other members' panels.
    ASSERT_EQ(Bob.Command("away"), "ok");
    EXPECT_TRUE(WaitRoom(Carol, "Pokec", [](const QJsonObject& r) {
        return FindBy(r["members"].toArray(), "login", "bobby")["state"].toInt() == psAway;
    })) << Diagnostics();
    ASSERT_EQ(Bob.Command("present"), "ok");

    ASSERT_EQ(Carol.Command("leaveroom Pokec"), "ok");
    for (TDriverClient* c : {&Alice, &Bob}) {
        EXPECT_TRUE(WaitRoom(
            *c, "Pokec",
            [](const QJsonObject& r) {
                // Both conditions must hold in one snapshot: the list has shrunk and the room's
                // text names the member who left.
                return HasMembers(r, {"alice", "bobby"}) && r["text"].toString().contains("carol");
            }))
            << c->Name.toStdString() << Diagnostics();
    }
    EXPECT_TRUE(Carol.WaitFor("rooms", [](const QJsonObject& o) {
        return o["rooms"].toArray().isEmpty() && o["menuentries"].toInt() == 0;
    })) << Diagnostics();
    // Carol closed the room's tab: no page is left behind.
    EXPECT_TRUE(Carol.Query("tabs")["pages"].toArray().isEmpty()) << Diagnostics();
}

// Bob creates a permanent room; alice joins by name and password, becomes its founder and
// kicks carol; a steady member is back after a new sign-in; the deletion closes it for all.
TEST_F(Rooms, PermanentRoomFounderSteadyMembershipAndDeletion) {
    ASSERT_NO_FATAL_FAILURE(StartAll("127.0.0.102"));
    ASSERT_EQ(Bob.Command("createroom Salonek tajne"), "ok");
    // The room has to exist before anyone can join it, and creating it does not replace the join:
    // bob still enters with a command of his own.
    ASSERT_TRUE(MessageShown(Bob, "has been created")) << Diagnostics();
    ASSERT_EQ(Bob.Command("joinroom Salonek tajne"), "ok");
    ASSERT_TRUE(WaitRoom(Bob, "Salonek", [](const QJsonObject& r) {
        // Sending is off while bob is alone; with all three inside it is expected to be on.
        return r["permanent"].toBool() && HasMembers(r, {"bobby"}) && !r["send"].toBool();
    })) << Diagnostics();

    ASSERT_EQ(Alice.Command("joinroom Salonek spatne"), "ok");
    EXPECT_TRUE(MessageShown(Alice, "wrong password")) << Diagnostics();
    // A single query is enough, because the message box shows that the refusal has already
    // arrived.
    EXPECT_TRUE(Room(Alice, "Salonek").isEmpty());

    ASSERT_EQ(Alice.Command("joinroom Salonek tajne"), "ok");
    // Carol joins once alice is in, so that every list has the same order.
    ASSERT_TRUE(WaitRoom(Alice, "Salonek", [](const QJsonObject& r) {
        return HasMembers(r, {"bobby", "alice"});
    })) << Diagnostics();
    ASSERT_EQ(Carol.Command("joinroom Salonek tajne"), "ok");
    // Join order, so bobby leads here, while the founder led in the temporary room.
    const QStringList three{"bobby", "alice", "carol"};
    for (TDriverClient* c : {&Alice, &Bob, &Carol}) {
        ASSERT_TRUE(WaitRoom(
            *c, "Salonek",
            [&](const QJsonObject& r) { return HasMembers(r, three) && r["send"].toBool(); }))
            << c->Name.toStdString() << Diagnostics();
    }

    ASSERT_EQ(Bob.Command("appoint Salonek alice"), "ok");
    for (TDriverClient* c : {&Alice, &Bob, &Carol}) {
        EXPECT_TRUE(WaitRoom(
            *c, "Salonek", [](const QJsonObject& r) { return r["founder"].toString() == "alice"; }))
            << c->Name.toStdString() << Diagnostics();
    }
    EXPECT_TRUE(MessageShown(Bob, "new owner")) << Diagnostics();
    EXPECT_TRUE(Room(Alice, "Salonek")["founderentries"].toBool());

    ASSERT_EQ(Alice.Command("kick Salonek carol"), "ok");
    // A kicked member keeps the window, marked deleted and unable to send. After leaving by
    // choice, as in the other test, the window is gone.
    EXPECT_TRUE(WaitRoom(Carol, "Salonek", [](const QJsonObject& r) {
        return r["deleted"].toBool() && !r["send"].toBool();
    })) << Diagnostics();
    EXPECT_TRUE(WaitRoom(Bob, "Salonek", [](const QJsonObject& r) {
        return HasMembers(r, {"bobby", "alice"});
    })) << Diagnostics();

    // Steady membership: a new sign-in joins the room again by itself.
    const QJsonObject steady = Alice.Query("steady Salonek on");
    ASSERT_TRUE(steady["steady"].toBool()) << Diagnostics();
    Alice.Kill();
    // Bob must first see alice disappear. Otherwise his old list, still holding both, would
    // satisfy the check after her return without any new join.
    ASSERT_TRUE(WaitRoom(Bob, "Salonek", [](const QJsonObject& r) {
        return HasMembers(r, {"bobby"});
    })) << Diagnostics();
    ASSERT_TRUE(Alice.Start(AliceProfile)) << Alice.Errors().toStdString();
    ASSERT_TRUE(Alice.SignIn("alice", "alicepw1")) << Diagnostics();
    // No join command was sent since the restart, so the steady setting alone brought her back,
    // and she is still the founder.
    EXPECT_TRUE(WaitRoom(Alice, "Salonek", [](const QJsonObject& r) {
        return HasMembers(r, {"bobby", "alice"}) && r["steady"].toBool() &&
               r["founder"].toString() == "alice";
    })) << Diagnostics();
    EXPECT_TRUE(WaitRoom(Bob, "Salonek", [](const QJsonObject& r) {
        return HasMembers(r, {"bobby", "alice"});
    })) << Diagnostics();

    ASSERT_EQ(Alice.Command("deleteroom Salonek tajne"), "ok");
    // Carol is left out: the kick had already marked her window deleted, so it would prove nothing
    // here.
    for (TDriverClient* c : {&Alice, &Bob}) {
        EXPECT_TRUE(WaitRoom(*c, "Salonek",
                             [](const QJsonObject& r) {
                                 return r["deleted"].toBool() && r["members"].toArray().isEmpty();
                             }))
            << c->Name.toStdString() << Diagnostics();
    }
}
