// mcNatInfo: the NAT class with its labels, warning picture and alert, the public address and
// the alternative-port flag.
#include <gtest/gtest.h>

#include <QLabel>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lang/ui_texts.h"
#include "session/nat_info.h"
#include "session/session_state.h"
#include "session/wire/message_codes.h"
#include "settings/settings_globals.h"
#include "tests/support/dispatch_fixture.h"
#include "tests/support/test_app.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/main/alerts.h"
#include "ui/main/form1.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The class travels as one byte after the message code and the selector, with no terminator.
// Frames lacking that byte are spelled out by hand in RelayFlagAndIgnoredFrames.
Bytes ClassFrame(uint8_t Class) {
    return {mcNatInfo, niNatClass, Class};
}

// With Terminated false the closing 0xFF byte is left off, which gives the form in which the
// address runs to the end of the frame. An empty Address with the terminator makes a three-byte
// frame: code, selector, 0xFF.
Bytes AddressFrame(const std::string& Address, bool Terminated = true) {
    const std::string F =
        std::string{char(mcNatInfo), char(niPublicAddress)} + Address + (Terminated ? "\xFF" : "");
    return Bytes(F.begin(), F.end());
}

const std::string OwnIp = "192.0.2.7";  // the machine's own address in these tests

// Passed to ApplyNatInfo as its test for the machine's own address, so the outcome depends on
// OwnIp alone and not on the network interfaces of the computer that runs the tests.
bool IsOwn(std::string_view Ip) {
    return Ip == OwnIp;
}

class NatInfoTest : public ::testing::Test {
protected:
    // ApplyNatInfo leaves its results in these globals, so each test starts from known values.
    // Assigning a fresh TNatLabels also drops the Visible flag and the Changed callback of an
    // earlier test, whose callback refers to a local counter of that test.
    void SetUp() override {
        NatType = 0;
        PublicIP.clear();
        RelayViaAltPort = false;
        NatLabels = TNatLabels();
    }
    // Language 1 selects the English texts and 0 the Czech ones. Connected matters for class 0,
    // where it decides between "was not successful" and "was not tested".
    TNatInfoResult Apply(const Bytes& Payload, int Language = 1, bool Connected = true) {
        return ApplyNatInfo(Payload, Connected, Language, IsOwn);
    }
};

}  // namespace

// Runs one class frame per row and compares the stored class, the labels and the returned result.
// The alert is expected for classes 2 to 5, the warning picture for class 5 alone.
TEST_F(NatInfoTest, ClassLabelsWarningAndAlert) {
    struct TCase {
        uint8_t Class;
        int Language;
        bool Connected;
        std::string Address;  // PublicIP before the class arrives
        const char* Label;
        QColor Color;
        const char* Line1;
        bool Warning;
        bool Alert;
    };
    const TCase Cases[] = {
        {1, 1, true, "203.0.113.5", "Fair (type A)", QColor(0, 128, 0),
         "Your connection is friendly", false, false},
        {1, 0, true, "203.0.113.5", "Bezproblémové (typ A)", QColor(0, 128, 0),
         "Z Vaší strany nic nebrání ve vytvoření", false, false},
        {1, 1, true, OwnIp, "No NAT", QColor(0, 0, 255), "If you have well configured firewall,",
         false, false},
        {1, 0, true, OwnIp, "Žádný NAT", QColor(0, 0, 255), "Pokud máte spravně nakonfigurovaný",
         false, false},
        {2, 1, true, "", "Predictable (type B)", QColor(0, 128, 128),
         "Troubled NAT. Success of direct", false, true},
        {3, 1, true, "", "Unwarranted (type C)", QColor(198, 129, 0),
         "Your NAT brings complications for", false, true},
        {4, 0, true, "", "Problémové (typ D)", QColor(255, 0, 255),
         "Velice komplikovaný NAT. Bohužel je jen", false, true},
        {5, 1, true, "", "Quite random (type E)", QColor(255, 0, 0),
         "Unpassable NAT. With this NAT is not", true, true},
        {5, 0, true, OwnIp, "Zcela náhodné (typ E)", QColor(255, 0, 0),
         "Nepřekonatelný NAT, přes tento NAT nelze", true, true},
        {0, 1, true, "", "Unknown", QColor(0, 0, 0), "Testing of NAT was not successful.", false,
         false},
        {0, 1, false, "", "Unknown", QColor(0, 0, 0), "NAT was not tested.", false, false},
        {0, 0, false, "", "Neznámé", QColor(0, 0, 0), "NAT netestován.", false, false},
    };
    for (const TCase& C : Cases) {
        // Every row needs clean labels, or texts left by the row before could satisfy the checks.
        // It has to come before PublicIP is filled, because SetUp clears that too.
        SetUp();
        PublicIP = C.Address;
        const TNatInfoResult R = Apply(ClassFrame(C.Class), C.Language, C.Connected);
        const std::string What = "class " + std::to_string(C.Class) + " lang " +
                                 std::to_string(C.Language) + " at " + C.Address;
        EXPECT_TRUE(R.Applied) << What;
        EXPECT_EQ(NatType, C.Class) << What;
        EXPECT_EQ(NatLabels.sLabel17, QString::fromUtf8(C.Label)) << What;
        EXPECT_EQ(NatLabels.sLabel17Color, C.Color) << What;
        EXPECT_EQ(NatLabels.sLabel20, QString::fromUtf8(C.Line1)) << What;
        // The second line of the explanation is checked for presence only; its wording is not
        // pinned here.
        EXPECT_FALSE(NatLabels.sLabel21.isEmpty()) << What;
        EXPECT_EQ(R.ShowWarning, C.Warning) << What;
        EXPECT_EQ(R.Alert, C.Alert) << What;
        // The alert carries the same text as the label, while its caption follows the row's
        // language.
        if (C.Alert) {
            EXPECT_EQ(R.AlertText, QString::fromUtf8(C.Label)) << What;
            EXPECT_EQ(R.AlertCaption, C.Language == 0
                                          ? QString::fromUtf8("Detekován problémový NAT")
                                          : QStringLiteral("Troubled NAT detected"))
                << What;
        }
    }
}

// A class without texts, or a language without them, must leave the earlier labels as they were
// and raise no alert, yet the class itself is still stored.
TEST_F(NatInfoTest, ClassAboveFiveOrNoLanguageLeavesTheLabels) {
    // Class 2 fills the labels first, so that "unchanged" is compared with real text and not with
    // empty strings.
    Apply(ClassFrame(2));
    const TNatLabels Before = NatLabels;
    struct TCase {
        uint8_t Class;
        int Language;
        bool Warning;
    };
    for (const TCase C :
         {TCase{6, 1, false}, TCase{255, 0, false}, TCase{5, -1, true}, TCase{3, 2, false}}) {
        const TNatInfoResult R = Apply(ClassFrame(C.Class), C.Language);
        // The raw byte is stored even for 6 and 255, so code that reads NatType has to cope with
        // values above five.
        EXPECT_EQ(NatType, C.Class);
        EXPECT_EQ(NatLabels.sLabel17, Before.sLabel17) << int(C.Class);
        EXPECT_EQ(NatLabels.sLabel20, Before.sLabel20) << int(C.Class);
        EXPECT_FALSE(R.Alert) << int(C.Class);
        // The picture depends on the class and not on the texts: class 5 with language -1 still
        // asks for it, although no label or alert can be made.
        EXPECT_EQ(R.ShowWarning, C.Warning) << int(C.Class);
    }
}

TEST_F(NatInfoTest, PublicAddressIsStoredAndShownOnlyInTheVisibleWindow) {
    int Repaints = 0;
    // Counts the repaint requests. The hidden window must ask for none, and the first address that
    // arrives while it is visible must ask for exactly one.
    NatLabels.Changed = [&] { ++Repaints; };
    Apply(AddressFrame("203.0.113.5", false));  // no terminator: up to the end
    EXPECT_EQ(PublicIP, "203.0.113.5");
    EXPECT_TRUE(NatLabels.sLabel19.isEmpty());  // hidden window: only stored
    EXPECT_EQ(Repaints, 0);

    NatLabels.Visible = true;
    Apply(AddressFrame("198.51.100.1"));
    EXPECT_EQ(PublicIP, "198.51.100.1");
    EXPECT_EQ(NatLabels.sLabel19, QStringLiteral("198.51.100.1"));
    EXPECT_EQ(Repaints, 1);

    // An empty address is shown as dashes, so the label does not go blank.
    Apply(AddressFrame(""));
    EXPECT_EQ(NatLabels.sLabel19, QStringLiteral("---"));

    // Class 2 in English comes first, then an own address in Czech. The address alone rewrites the
    // class label and its colour, while the explanation line keeps the English text of class 2,
    // which shows that the address does not redo the whole set.
    Apply(ClassFrame(2));
    Apply(AddressFrame(OwnIp), 0);
    EXPECT_EQ(NatLabels.sLabel17, QString::fromUtf8("Žádný NAT"));
    EXPECT_EQ(NatLabels.sLabel17Color, QColor(0, 0, 255));
    EXPECT_EQ(NatLabels.sLabel20, QStringLiteral("Troubled NAT. Success of direct"));
}

TEST_F(NatInfoTest, RelayFlagAndIgnoredFrames) {
    struct TCase {
        const char* What;
        Bytes Payload;
        bool Applied;
        bool Relay;
    };
    // Only the value 1 switches the flag on; 2 counts as off just like 0. A frame too short for
    // its selector must be refused without reading past its end.
    const TCase Cases[] = {
        {"value 1 sets it", {mcNatInfo, niRelayViaAltPort, 1}, true, true},
        {"value 2 clears it", {mcNatInfo, niRelayViaAltPort, 2}, true, false},
        {"value 0 clears it", {mcNatInfo, niRelayViaAltPort, 0}, true, false},
        {"no value byte", {mcNatInfo, niRelayViaAltPort}, false, true},
        {"unknown selector", {mcNatInfo, 3, 1}, false, true},
        {"class without its byte", {mcNatInfo, niNatClass}, false, true},
        {"code alone", {mcNatInfo}, false, true},
    };
    for (const TCase& C : Cases) {
        // The flag starts as true, so a refused frame shows up as "still true" and a cleared one
        // as false. For the value 1 the flag looks the same either way, and R.Applied tells the
        // two apart.
        RelayViaAltPort = true;
        // None of these frames carries a class, so the 4 must still be there afterwards.
        NatType = 4;
        const TNatInfoResult R = Apply(C.Payload);
        EXPECT_EQ(R.Applied, C.Applied) << C.What;
        EXPECT_EQ(RelayViaAltPort, C.Relay) << C.What;
        EXPECT_EQ(NatType, 4) << C.What;
        EXPECT_FALSE(R.Alert) << C.What;
    }
}

// Through the dispatcher: class 5 shows the main window's warning picture with its hint and
// raises the alert; class 0 neither.
class NatInfoHandler : public TEncryptedWindowTest {
protected:
    // The two globals are set after the base SetUp, so that they hold whatever the base leaves in
    // them.
    void SetUp() override {
        TEncryptedWindowTest::SetUp();
        SessionState = 2;
        NatLabels = TNatLabels();
    }
    void TearDown() override {
        TEncryptedWindowTest::TearDown();
        // The test ends with class 5 in the global, which would otherwise reach later tests.
        NatType = 0;
    }
};

TEST_F(NatInfoHandler, WarningPictureAndAlert) {
    // The hinter is shared by the whole test program, so alerts are counted from this starting
    // value.
    const int Alerts = GlobalHinter.AlertCount;
    Dispatch(ClassFrame(0));
    // isHidden asks about the picture's own state. isVisible would also be false whenever the main
    // window itself is not shown.
    EXPECT_TRUE(Form->Image5->isHidden());
    EXPECT_EQ(GlobalHinter.AlertCount, Alerts);
    EXPECT_EQ(NatLabels.sLabel20, QStringLiteral("NAT was not tested."));  // no connection

    // A stale hint is planted first, to prove that class 5 writes its own hint and does not merely
    // show the picture.
    Form->Image5->setToolTip(QStringLiteral("proxy hint of an earlier session"));
    Dispatch(ClassFrame(5));
    EXPECT_EQ(NatType, 5);
    EXPECT_FALSE(Form->Image5->isHidden());
    EXPECT_EQ(Form->Image5->toolTip(), NatWarningHint(1));
    EXPECT_EQ(GlobalHinter.AlertCount, Alerts + 1);
    // The alert is kept as caption and text joined by a colon.
    EXPECT_EQ(GlobalHinter.LastAlert,
              QStringLiteral("Troubled NAT detected: Quite random (type E)"));
}
