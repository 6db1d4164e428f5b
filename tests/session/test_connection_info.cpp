// What the connection information and about windows show for the session's state.
#include <gtest/gtest.h>

#include "session/connection_info.h"

namespace {

// Signed in on the default server port without proxy, NAT class A, encrypted.
TConnectionFacts SignedIn() {
    // Language stays at its default, which is why tests using these facts unchanged expect Czech
    // texts.
    TConnectionFacts f;
    f.Connected = true;
    // State 2 is what makes the account and the newest version appear. With 3 the account is empty
    // and the newest version is a dash, even though both facts are filled in.
    f.SessionState = 2;
    f.PublicIP = "203.0.113.7";
    f.NatType = 1;
    f.LoginName = QStringLiteral("alice");
    f.ServerHost = QStringLiteral("vantok.example");
    f.DefaultServerHost = QStringLiteral("official.example");
    f.ChannelEncrypted = true;
    f.RsaKeyBits = 1024;
    // The fourth number is the build. It is shown as a suffix, here b4, and dropped when it is 0.
    f.OwnVersion = {1, 2, 3, 4};
    f.NewestVersion = {1, 3, 0, 0};
    f.DefaultServerPort = 4000;
    // Must equal DefaultServerPort, otherwise the first route line would report an alternative
    // port.
    f.ConnectedPort = 4000;
    return f;
}

TEST(ConnectionInfo, FieldsBeforeAndAfterSigningIn) {
    TConnectionFacts before;
    before.Language = 1;
    before.LoginName = QStringLiteral("alice");  // kept from the last session
    before.OwnVersion = {1, 2, 3, 0};
    const TConnectionTexts b = ConnectionTexts(before);
    EXPECT_EQ(b.Address, "---");
    // The login name is present in the facts, yet it must not be shown before signing in.
    EXPECT_EQ(b.Account, "");
    EXPECT_EQ(b.Encryption, "No");
    EXPECT_FALSE(b.CipherLinesVisible);
    EXPECT_EQ(b.ThisVersion, "1.2.3");
    EXPECT_EQ(b.NewestVersion, "-");
    // An untested NAT still counts as known, so its label and lines are filled. Only a class
    // without texts, such as 9 in the next test, clears NatKnown.
    ASSERT_TRUE(b.NatKnown);
    EXPECT_EQ(b.Nat.Label, "Unknown");
    EXPECT_EQ(b.Nat.Line1, "NAT was not tested.");
    EXPECT_EQ(b.Nat.Line2, "Not connected to server.");
    EXPECT_FALSE(b.Route1Visible);
    EXPECT_FALSE(b.Route2Visible);

    const TConnectionTexts a = ConnectionTexts(SignedIn());
    EXPECT_EQ(a.Address, "203.0.113.7");
    EXPECT_EQ(a.Account, "alice");
    EXPECT_EQ(a.Server, "vantok.example");
    EXPECT_EQ(a.Encryption, "RSA 1024bit");
    EXPECT_TRUE(a.CipherLinesVisible);
    EXPECT_EQ(a.ThisVersion, "1.2.3 b4");
    EXPECT_EQ(a.NewestVersion, "1.3.0");
    EXPECT_EQ(a.Nat.Label, QString::fromUtf8("Bezproblémové (typ A)"));
    EXPECT_EQ(a.Nat.Color, QColor(0, 128, 0));
}

// Each table row changes one fact of a signed-in session and reads one text, so a failure points
// at a single rule. A newest version of 0, 0, 0 with build 7 counts as not available: the build
// alone does not make a version.
TEST(ConnectionInfo, ServerVersionAndNatRows) {
    const struct {
        const char* name;
        // A plain function pointer, so the lambdas in the rows must not capture anything.
        void (*change)(TConnectionFacts&);
        // A pointer to member lets one loop compare a different text field for each row.
        QString TConnectionTexts::*field;
        const char* expected;
    } cases[] = {
        {"official server", [](TConnectionFacts& f) { f.ServerHost = f.DefaultServerHost; },
         &TConnectionTexts::Server, "Oficiální server"},
        {"no newest version", [](TConnectionFacts& f) { f.NewestVersion = {0, 0, 0, 7}; },
         &TConnectionTexts::NewestVersion, "Není k dispozici"},
        {"newest while only accepted", [](TConnectionFacts& f) { f.SessionState = 3; },
         &TConnectionTexts::NewestVersion, "-"},
        {"account while only accepted", [](TConnectionFacts& f) { f.SessionState = 3; },
         &TConnectionTexts::Account, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TConnectionFacts f = SignedIn();
        c.change(f);
        EXPECT_EQ(ConnectionTexts(f).*c.field, QString::fromUtf8(c.expected));
    }

    TConnectionFacts own = SignedIn();
    // Takes precedence over the NAT class: NatType is still 1 here, but the label must say that
    // there is no NAT.
    own.PublicIsOwn = true;
    EXPECT_EQ(ConnectionTexts(own).Nat.Label, QString::fromUtf8("Žádný NAT"));
    EXPECT_EQ(ConnectionTexts(own).Nat.Color, QColor(0, 0, 255));
    TConnectionFacts unknown = SignedIn();
    // While connected, 0 reads as a failed test. The facts without a connection in the first test
    // get the wording for a NAT that was not tested.
    unknown.NatType = 0;
    EXPECT_EQ(ConnectionTexts(unknown).Nat.Line1, QString::fromUtf8("Testování NAT nebylo úspěšné."));
    TConnectionFacts c = SignedIn();
    c.NatType = 3;
    EXPECT_EQ(ConnectionTexts(c).Nat.Color, QColor(198, 129, 0));
    TConnectionFacts odd = SignedIn();
    odd.NatType = 9;  // the labels stay as they are
    EXPECT_FALSE(ConnectionTexts(odd).NatKnown);
}

TEST(ConnectionInfo, RouteLines) {
    const struct {
        const char* name;
        uint16_t port;
        bool proxy, relayAlt;
        bool route1, route2;
        // Compared only when the matching route flag is set, so the texts of hidden lines are left
        // empty.
        const char *text1, *text2;
    } cases[] = {
        {"default port", 4000, false, true, false, false, "", ""},
        {"alternative port", 443, false, false, true, false, "Connected to alternative port 443",
         ""},
        {"alternative port, relays through it", 443, false, true, true, true,
         "Connected to alternative port 443", "Relayed call connections throught alt. port."},
        {"proxy", 4000, true, false, true, true, "Connected through proxy proxy.example:3128",
         "You can not use videocalls."},
        {"proxy beside the alternative port", 443, true, true, true, true,
         "Connected through proxy proxy.example:3128", "You can not use videocalls."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TConnectionFacts f = SignedIn();
        f.Language = 1;
        f.ConnectedPort = c.port;
        // The row on port 4000 gets no alternative port but still sets relayAlt, which shows that
        // the relay flag alone must not bring up the second line.
        f.AltServerPort = c.port == 4000 ? 0 : c.port;
        f.ProxyInUse = c.proxy;
        // Host and port of the proxy are filled in for all rows, so only ProxyInUse may decide
        // whether they are shown. When a proxy and port 443 come together, the proxy texts take
        // both lines.
        f.ProxyHost = QStringLiteral("proxy.example");
        f.ProxyPort = 3128;
        f.RelayViaAltPort = c.relayAlt;
        const TConnectionTexts t = ConnectionTexts(f);
        EXPECT_EQ(t.Route1Visible, c.route1);
        EXPECT_EQ(t.Route2Visible, c.route2);
        if (c.route1) {
            EXPECT_EQ(t.Route1, c.text1);
        }
        if (c.route2) {
            EXPECT_EQ(t.Route2, c.text2);
        }
    }
    TConnectionFacts offline = SignedIn();
    // Port 443 would show the first route line in a live session. Without a connection it must
    // stay hidden.
    offline.Connected = false;
    offline.ConnectedPort = 443;
    EXPECT_FALSE(ConnectionTexts(offline).Route1Visible);
}

TEST(AboutTexts, VersionAndReleaseDate) {
    // The about window spells out the build, while VersionShort shortens it to b4. Both take the
    // same four numbers.
    EXPECT_EQ(AboutVersionText({1, 2, 3, 4}, 1), "Ver.: 1.2.3 build 4");
    EXPECT_EQ(AboutVersionText({1, 2, 3, 0}, 1), "Ver.: 1.2.3");
    EXPECT_EQ(AboutVersionText({0, 15, 2, 0}, 0), "Verze: 0.15.2");
    EXPECT_EQ(VersionShort({1, 2, 3, 4}), "1.2.3 b4");
    // A day and month below 10 that differ show both the order and the missing zero padding:
    // format 0 puts the day first, 1 the month first with dots, and 2 the month first with
    // slashes.
    const QDate d(2026, 3, 7);
    EXPECT_EQ(ReleaseDateText(d, 0), "7.3.2026");
    EXPECT_EQ(ReleaseDateText(d, 1), "3.7.2026");
    EXPECT_EQ(ReleaseDateText(d, 2), "3/7/2026");
    EXPECT_EQ(ReleaseDateText(QDate(2026, 12, 25), 0), "25.12.2026");
}

}  // namespace
