// mcNatInfo after the sign-in: the class of --nat-class and the client's address as the
// server sees it, read by the client's own code.
#include <QStringList>

#include "localserver/avatars.h"
#include "localserver/server_options.h"
#include "session/nat_info.h"
#include "session/session_state.h"
#include "tests/localserver/signed_in_client.h"

namespace {

using namespace signed_in;

// The two mcNatInfo frames that follow a sign-in on host with the given option.
void SignInAndReadNat(const std::string& host, uint8_t natClass, TBytes& address,
                      TBytes& classFrame, std::string& clientAddress) {
    TDataDir dir;
    MakeAccounts(dir.Path, {"alice"}, {});
    LocalServerOptions o = Options(host, dir.Path);
    o.NatClass = natClass;
    auto server = Start(o);
    TClient alice;
    // A failed ASSERT returns from this helper only, not from the test. The address is filled in
    // after the sign-in, so the caller finds it empty if the sign-in failed and stops there.
    ASSERT_TRUE(alice.SignIn(host, server->port(), "alice"));
    // The client's own end of the connection is the peer address the server sees on loopback, so
    // it serves as the expected value.
    clientAddress = alice.Raw.Socket.LocalAddress();
    // The size is tested first, so a frame shorter than two bytes is passed over without reading
    // its selector.
    auto isNat = [](uint8_t selector) {
        return [selector](const TBytes& p) {
            return p.size() >= 2 && p[0] == mcNatInfo && p[1] == selector;
        };
    };
    // The address is awaited before the class, the order in which BuildNatInfo returns the two
    // frames.
    ASSERT_TRUE(alice.ReadUntil(isNat(niPublicAddress), &address));
    ASSERT_TRUE(alice.ReadUntil(isNat(niNatClass), &classFrame));
}

}  // namespace

TEST(NatInfoServer, ClassOptionAndAddressAfterSignIn) {
    struct TCase {
        const char* Host;
        uint8_t Class;
    };
    for (const TCase c : {TCase{"127.0.0.111", 1}, TCase{"127.0.0.112", 5}}) {
        TBytes address, classFrame;
        std::string clientAddress;
        SignInAndReadNat(c.Host, c.Class, address, classFrame, clientAddress);
        ASSERT_FALSE(clientAddress.empty());
        EXPECT_EQ(classFrame, (TBytes{mcNatInfo, niNatClass, c.Class}));

        // The client's reading of the two frames.
        PublicIP.clear();
        // PublicIP and NatType are globals that outlive a loop pass; cleared, they cannot satisfy
        // the checks with values left by the case before.
        NatType = 0;
        EXPECT_TRUE(ApplyNatInfo(address, true, 1, nullptr).Applied);
        EXPECT_EQ(PublicIP, clientAddress);
        const TNatInfoResult r = ApplyNatInfo(classFrame, true, 1, nullptr);
        EXPECT_EQ(NatType, c.Class);
        // Class 1 must give neither alert nor warning, class 5 both.
        EXPECT_EQ(r.Alert, c.Class == 5) << c.Host;
        EXPECT_EQ(r.ShowWarning, c.Class == 5) << c.Host;
    }
}

TEST(NatInfoServer, PayloadsAndPeerAddress) {
    const auto frames = BuildNatInfo(3, "203.0.113.9");
    ASSERT_EQ(frames.size(), 2u);
    const std::string text = "203.0.113.9";
    // The address travels as bare text after the code and selector, with no length, and a 0xFF
    // byte ends it.
    TBytes address{mcNatInfo, niPublicAddress};
    address.insert(address.end(), text.begin(), text.end());
    address.push_back(0xFF);
    EXPECT_EQ(frames[0], address);
    EXPECT_EQ(frames[1], (TBytes{mcNatInfo, niNatClass, 3}));
    // A 0xFF inside the address is not doubled: "1.2" plus 0xFF still gives a single end byte.
    EXPECT_EQ(BuildNatInfo(1, "1.2\xFF")[0],
              (TBytes{mcNatInfo, niPublicAddress, '1', '.', '2', 0xFF}));

    // The port is cut off at the colon; text without one, even empty, comes back unchanged.
    EXPECT_EQ(AddressOfPeer("127.0.0.1:40000"), "127.0.0.1");
    EXPECT_EQ(AddressOfPeer("10.0.0.2"), "10.0.0.2");
    EXPECT_EQ(AddressOfPeer(""), "");
}

TEST(NatInfoServer, NatClassOption) {
    struct TCase {
        QStringList Args;
        bool Ok;
        int Class;
    };
    // Without the option the class is 1. Both ends of the range, 0 and 5, are taken, while 6, -1
    // and a letter are refused.
    const TCase cases[] = {
        {{}, true, 1},
        {{"--nat-class", "0"}, true, 0},
        {{"--nat-class", "5"}, true, 5},
        {{"--nat-class", "6"}, false, 0},
        {{"--nat-class", "-1"}, false, 0},
        {{"--nat-class", "B"}, false, 0},
    };
    for (const TCase& c : cases) {
        LocalServerOptions o;
        std::string text;
        const QStringList args = QStringList{"vantok-localserver"} + c.Args;
        const TCommandLineResult r = ParseServerCommandLine(args, o, text);
        EXPECT_EQ(r == TCommandLineResult::Run, c.Ok) << args.join(' ').toStdString() << text;
        // For a refused command line the class is not compared, so the 0 in those rows is only a
        // filler.
        if (c.Ok) {
            EXPECT_EQ(o.NatClass, c.Class) << args.join(' ').toStdString();
        }
    }
}
