// The X11 screen capture and XTest input on an Xvfb display the test starts itself: a window
// of known colour is captured, and an injected move and click reach that window.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/screen_control.h"
#include "tests/support/xvfb.h"

#if defined(VANTOK_HAVE_X11)
#include <X11/Xlib.h>

TEST(ScreenControlX11, CaptureAndInjectOnXvfb) {
    TXvfb xvfb;
    if (xvfb.Display.empty()) {
        GTEST_SKIP() << "Xvfb could not be started";
    }
    // Must come before the first XOpenDisplay(nullptr), which takes the display name from this
    // variable. The Wayland and session variables are cleared so that the desktop running the test
    // has no say in the check below.
    setenv("DISPLAY", xvfb.Display.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("XDG_SESSION_TYPE");
    ASSERT_EQ(ScreenControlUnavailable(), "");

    ::Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const Window root = DefaultRootWindow(d);
    XSetWindowAttributes attrs{};
    attrs.background_pixel = 0x20C040;  // TrueColor 24 bits: 0xRRGGBB
    // Keeps a window manager from moving or framing the window; the coordinates below count on its
    // corner being at 100,50.
    attrs.override_redirect = True;
    const Window w = XCreateWindow(d, root, 100, 50, 200, 100, 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWBackPixel | CWOverrideRedirect, &attrs);
    XSelectInput(d, w, ButtonPressMask | ButtonReleaseMask | ExposureMask);
    XMapRaised(d, w);
    // Waits until the server has handled the requests so far; the pause then leaves time for the
    // background to be painted before the capture.
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    auto screen = OpenX11Screen();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->ScreenWidth(), 640);
    EXPECT_EQ(screen->ScreenHeight(), 480);
    TRgbPicture pic;
    pic.Width = 640;
    pic.Height = 480;
    pic.Pixels.assign(size_t(640) * 480 * 3, 0);
    ASSERT_TRUE(screen->Capture(pic));
    // Row 100, column 200, three bytes a pixel. The window covers columns 100 to 299 and rows 50
    // to 149, so this point is well inside.
    const uint8_t* inside = &pic.Pixels[(size_t(100) * 640 + 200) * 3];
    EXPECT_EQ(inside[0], 0x20);
    EXPECT_EQ(inside[1], 0xC0);
    EXPECT_EQ(inside[2], 0x40);

    auto input = OpenX11Input();
    ASSERT_TRUE(input);
    input->MoveTo(150, 80);
    input->Button(TMouseButton::Left, true);
    input->Button(TMouseButton::Left, false);
    Window r = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(XQueryPointer(d, root, &r, &child, &rx, &ry, &wx, &wy, &mask));
    EXPECT_EQ(rx, 150);
    EXPECT_EQ(ry, 80);
    bool pressed = false;
    // Polls for about half a second. XPending guards XNextEvent, which would block on an empty
    // queue. The click at 150,80 on the screen is 50,30 from the window's corner.
    for (int i = 0; i < 50 && !pressed; ++i) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == ButtonPress && e.xbutton.button == 1 && e.xbutton.x == 50 &&
                e.xbutton.y == 30)
                pressed = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(pressed) << "the click landed in the window at its own 50,30";
    // Moves off the screen stay on it.
    input->MoveTo(5000, -20);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(XQueryPointer(d, root, &r, &child, &rx, &ry, &wx, &wy, &mask));
    // 5000 is held to the last column, 640 - 1, and -20 to row 0.
    EXPECT_EQ(rx, 639);
    EXPECT_EQ(ry, 0);
    XCloseDisplay(d);
}

#endif
