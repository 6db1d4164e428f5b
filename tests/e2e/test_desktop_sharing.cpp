// A shared desktop between two real clients through the local server: the sharer's client runs
// on an Xvfb display the test starts and draws on; the viewer sees the drawn window, moves the
// sharer's pointer and clicks into that window once control is allowed, is refused control
// when it is withdrawn, and either side ends the session.
#include <gtest/gtest.h>

#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <cstdlib>
#include <memory>

#include "session/contacts/contact_record.h"
#include "tests/e2e/call_clients.h"
#include "tests/e2e/two_clients_support.h"
#include "tests/support/xvfb.h"

#if defined(VANTOK_HAVE_X11)
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// Each test of the fixture on its own address, so they run side by side.
std::string HostFor(const char* test) {
    const std::string t(test);
    return std::string("127.0.0.") + (t == "SharerEndsTheSession"   ? "205"
                                      : t == "HotKeyEndsTheSession" ? "206"
                                                                    : "204");
}
constexpr unsigned long WindowColour = 0x20C040;  // 0xRRGGBB on a 24-bit TrueColor screen

class DesktopSharing : public ::testing::Test {
protected:
    using TUser = TClientUser;

    void SetUp() override {
        if (Xvfb.Display.empty()) {
            GTEST_SKIP() << "Xvfb could not be started";
        }
        X = XOpenDisplay(Xvfb.Display.c_str());
        ASSERT_NE(X, nullptr);
        XSetWindowAttributes a{};
        a.background_pixel = WindowColour;
        a.override_redirect = True;
        Target = XCreateWindow(X, DefaultRootWindow(X), 100, 50, 200, 100, 0, CopyFromParent,
                               InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &a);
        XSelectInput(X, Target, ButtonPressMask);
        XMapRaised(X, Target);
        XSync(X, False);

        const std::string host =
            HostFor(::testing::UnitTest::GetInstance()->current_test_info()->name());
        const char* const Host = host.c_str();
        ASSERT_TRUE(Data.isValid());
        for (const char* l : {"anna", "bert"})
            CreateAccount(Data.path(), l, std::string(l) + "pw12");
        ASSERT_TRUE(MakeContacts(Data.path(), "anna", "bert"));
        ASSERT_TRUE(Server.Start(Host, 38963, Data.path())) << Server.Output().toStdString();
        for (const char* l : {"anna", "bert"}) {
            TUser u;
            u.Login = l;
            u.Profile = std::make_unique<TClientProfile>();
            ASSERT_TRUE(u.Profile->Create(Host));
            u.Client = std::make_unique<TDriverClient>(l);
            if (u.Login == "anna")
                u.Client->Display = QString::fromStdString(Xvfb.Display);  // the sharer
            ASSERT_TRUE(u.Client->Start(*u.Profile)) << u.Client->Errors().toStdString();
            Users.push_back(std::move(u));
        }
        for (TUser& u : Users)
            ASSERT_TRUE(u.Client->SignIn(u.Login, u.Login + "pw12")) << Diagnostics();
        for (int i : {0, 1}) {
            const QString other = Users[size_t(1 - i)].Login;
            ASSERT_TRUE(C(i).WaitFor("contacts", [&](const QJsonObject& o) {
                const QJsonObject c = FindBy(o["contacts"].toArray(), "login", other);
                return !c.isEmpty() && c["status"].toInt() == psPresent;
            })) << Diagnostics();
        }
    }
    void TearDown() override {
        Users.clear();
        if (X)
            XCloseDisplay(X);
    }

    TDriverClient& C(int i) { return *Users[size_t(i)].Client; }
    std::string Diagnostics() { return UsersDiagnostics(Server, Users, {"desktop"}); }
    bool Role(int i, int role, int timeoutMs = 10000) {
        return C(i).WaitFor(
            "desktop", [&](const QJsonObject& o) { return o["role"].toInt() == role; }, timeoutMs);
    }
    // anna offers, bert activates, and bert's picture shows anna's screen.
    void Connect() {
        // Sharing waits for the NAT test like every direct path.
        ASSERT_TRUE(C(0).WaitFor(
            "state", [](const QJsonObject& o) { return o["natdone"].toBool(); }, 20000))
            << Diagnostics();
        ASSERT_TRUE(C(0).Command("desktop-offer bert").startsWith("ok")) << Diagnostics();
        ASSERT_TRUE(Role(1, 2)) << Diagnostics();
        ASSERT_TRUE(C(1).Command("desktop-activate").startsWith("ok"));
        ASSERT_TRUE(C(1).WaitFor(
            "desktop", [](const QJsonObject& o) { return o["width"].toInt() == 640; }, 20000))
            << Diagnostics();
    }
    QPoint Pointer() {
        Window r = 0, child = 0;
        int rx = -1, ry = -1, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(X, DefaultRootWindow(X), &r, &child, &rx, &ry, &wx, &wy, &mask);
        return {rx, ry};
    }
    bool WaitPointer(QPoint at, int timeoutMs = 5000) {
        for (int t = 0; t < timeoutMs; t += 20) {
            if (Pointer() == at)
                return true;
            QThread::msleep(20);
        }
        return false;
    }
    // A press of the left button inside the target window at its own (x, y).
    bool WaitClick(int x, int y, int timeoutMs = 5000) {
        for (int t = 0; t < timeoutMs; t += 20) {
            while (XPending(X)) {
                XEvent e;
                XNextEvent(X, &e);
                if (e.type == ButtonPress && e.xbutton.button == 1 && e.xbutton.x == x &&
                    e.xbutton.y == y)
                    return true;
            }
            QThread::msleep(20);
        }
        return false;
    }

    TXvfb Xvfb;
    ::Display* X = nullptr;
    Window Target = 0;
    QTemporaryDir Data;
    TServerProcess Server;
    std::vector<TUser> Users;
};

}  // namespace

TEST_F(DesktopSharing, ViewerSeesAndControlsOnlyWhileAllowed) {
    Connect();
    // The drawn window, inside and outside.
    ASSERT_TRUE(C(1).WaitFor("desktop-region 150 75 60 40", [](const QJsonObject& o) {
        return std::abs(o["r"].toInt() - 0x20) < 30 && std::abs(o["g"].toInt() - 0xC0) < 30 &&
               std::abs(o["b"].toInt() - 0x40) < 30;
    })) << Diagnostics();
    const QJsonObject outside = C(1).Query("desktop-region 400 300 40 40");
    EXPECT_LT(outside["g"].toInt(), 60) << "the root window is black";

    // Not allowed yet: the viewer's moves go nowhere.
    ASSERT_TRUE(C(1).Command("desktop-mouse 20 400 6 6").startsWith("ok"));
    QThread::msleep(500);
    EXPECT_NE(Pointer(), QPoint(20, 400));

    ASSERT_TRUE(C(0).Command("desktop-allow 1").startsWith("ok"));
    ASSERT_TRUE(C(1).WaitFor("desktop", [](const QJsonObject& o) {
        const QString c = o["control"].toString();
        return c.endsWith("YES") || c.endsWith("ANO");
    })) << Diagnostics();
    ASSERT_TRUE(C(1).Command("desktop-mouse 150 80 6 6").startsWith("ok"));
    EXPECT_TRUE(WaitPointer({150, 80})) << Diagnostics();
    ASSERT_TRUE(C(1).Command("desktop-mouse 150 80 2 5").startsWith("ok"));
    ASSERT_TRUE(C(1).Command("desktop-mouse 150 80 2 6").startsWith("ok"));
    EXPECT_TRUE(WaitClick(50, 30)) << Diagnostics();

    // Withdrawn: nothing lands any more.
    ASSERT_TRUE(C(0).Command("desktop-allow 0").startsWith("ok"));
    ASSERT_TRUE(C(1).WaitFor("desktop", [](const QJsonObject& o) {
        const QString c = o["control"].toString();
        return c.endsWith("NO") || c.endsWith("NE");
    })) << Diagnostics();
    ASSERT_TRUE(C(1).Command("desktop-mouse 300 300 6 6").startsWith("ok"));
    QThread::msleep(500);
    EXPECT_EQ(Pointer(), QPoint(150, 80));

    // The viewer ends: the sharer's window closes too.
    ASSERT_TRUE(C(1).Command("desktop-close").startsWith("ok"));
    EXPECT_TRUE(Role(1, 0));
    EXPECT_TRUE(C(0).WaitFor("desktop", [](const QJsonObject& o) { return !o["visible"].toBool(); }))
        << Diagnostics();
}

TEST_F(DesktopSharing, SharerEndsTheSession) {
    Connect();
    ASSERT_TRUE(C(0).Command("desktop-close").startsWith("ok"));
    EXPECT_TRUE(C(1).WaitFor("desktop", [](const QJsonObject& o) { return !o["visible"].toBool(); }))
        << Diagnostics();
    // A new session can follow at once.
    Connect();
}

// Win+F12 pressed on the sharer's display ends the session on both sides.
TEST_F(DesktopSharing, HotKeyEndsTheSession) {
    Connect();
    const KeyCode win = XKeysymToKeycode(X, XK_Super_L), f12 = XKeysymToKeycode(X, XK_F12);
    ASSERT_NE(win, 0);
    ASSERT_NE(f12, 0);
    XTestFakeKeyEvent(X, win, True, 0);
    XTestFakeKeyEvent(X, f12, True, 0);
    XTestFakeKeyEvent(X, f12, False, 0);
    XTestFakeKeyEvent(X, win, False, 0);
    XFlush(X);
    EXPECT_TRUE(C(0).WaitFor("desktop", [](const QJsonObject& o) { return !o["visible"].toBool(); }))
        << Diagnostics();
    EXPECT_TRUE(C(1).WaitFor("desktop", [](const QJsonObject& o) { return !o["visible"].toBool(); }))
        << Diagnostics();
}

#endif
