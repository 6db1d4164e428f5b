/*
 * Captures the X11 screen and replays mouse and keyboard input through XTest. Both factories go
 * through OpenOwnDisplay, which refuses wherever ScreenControlUnavailable gives a reason, and hand
 * the new connection to an object that closes it in its destructor. The capture object and the
 * input object share no connection; Capture and the input methods hold their own object's mutex
 * while they use Xlib. A key travels from Windows code to keysym to X key code, and is dropped if
 * either step finds nothing. Built without X11, the factories return null.
 */
#include "platform/screen_control.h"

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <mutex>

#if defined(VANTOK_HAVE_X11)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#endif

std::string ScreenControlUnavailable() {
    // Wayland is tested before DISPLAY because a Wayland session often sets DISPLAY too, for
    // XWayland, and a connection there would not show the whole desktop.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
        qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland"))
        return "Wayland";
#if defined(VANTOK_HAVE_X11)
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return "no X11 display";
    return {};
#else
    return "no X11 support";
#endif
}

// Letters, digits, keypad digits and function keys run without gaps in both numberings, so an
// offset converts them: 0x72 is 0x70 + 2, giving XK_F1 + 2, which is F3. Letters map to the
// lower-case keysym, leaving capitals to a Shift key sent separately. Other codes are looked up in
// the table.
unsigned long KeysymOfVirtualKey(uint16_t vk) {
#if defined(VANTOK_HAVE_X11)
    if (vk >= 'A' && vk <= 'Z')
        return XK_a + (vk - 'A');
    if (vk >= '0' && vk <= '9')
        return XK_0 + (vk - '0');
    if (vk >= 0x60 && vk <= 0x69)  // numeric keypad 0-9
        return XK_KP_0 + (vk - 0x60);
    if (vk >= 0x70 && vk <= 0x87)  // F1-F24
        return XK_F1 + (vk - 0x70);
    struct TPair {
        uint16_t Vk;
        unsigned long Sym;
    };
    static const TPair table[] = {
        {0x08, XK_BackSpace}, {0x09, XK_Tab},       {0x0D, XK_Return},    {0x10, XK_Shift_L},
        {0x11, XK_Control_L}, {0x12, XK_Alt_L},     {0x1B, XK_Escape},    {0x20, XK_space},
        {0x21, XK_Prior},     {0x22, XK_Next},      {0x23, XK_End},       {0x24, XK_Home},
        {0x25, XK_Left},      {0x26, XK_Up},        {0x27, XK_Right},     {0x28, XK_Down},
        {0x2D, XK_Insert},    {0x2E, XK_Delete},    {0x5B, XK_Super_L},   {0x5C, XK_Super_R},
        {0x5D, XK_Menu},      {0x6A, XK_KP_Multiply}, {0x6B, XK_KP_Add},  {0x6D, XK_KP_Subtract},
        {0x6E, XK_KP_Decimal}, {0x6F, XK_KP_Divide}, {0x90, XK_Num_Lock}, {0xBA, XK_semicolon},
        {0xBB, XK_equal},     {0xBC, XK_comma},     {0xBD, XK_minus},     {0xBE, XK_period},
        {0xBF, XK_slash},     {0xC0, XK_grave},     {0xDB, XK_bracketleft}, {0xDC, XK_backslash},
        {0xDD, XK_bracketright}, {0xDE, XK_apostrophe},
    };
    for (const TPair& p : table)
        if (p.Vk == vk)
            return p.Sym;
#else
    (void)vk;
#endif
    return 0;
}

#if defined(VANTOK_HAVE_X11)

namespace {

Display* OpenOwnDisplay() {
    if (!ScreenControlUnavailable().empty())
        return nullptr;
    return XOpenDisplay(nullptr);
}

// Position of the lowest set bit: a mask of 0xFF00 gives 8. A zero mask gives 0 instead of looping
// for ever.
int ShiftOf(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

class TX11Screen : public TScreenSource {
public:
    explicit TX11Screen(Display* d) : D(d) {}
    ~TX11Screen() override { XCloseDisplay(D); }
    int ScreenWidth() const override { return DisplayWidth(D, DefaultScreen(D)); }
    int ScreenHeight() const override { return DisplayHeight(D, DefaultScreen(D)); }
    bool Capture(TRgbPicture& into) override {
        std::lock_guard<std::mutex> lock(Lock);
        // Only the overlap of screen and picture is copied: a 1920-wide screen and a 1280-wide
        // picture give 1280 columns.
        const int w = std::min(ScreenWidth(), into.Width);
        const int h = std::min(ScreenHeight(), into.Height);
        if (w <= 0 || h <= 0 || into.Pixels.size() < size_t(into.Width) * into.Height * 3)
            return false;
        XImage* img = XGetImage(D, DefaultRootWindow(D), 0, 0, unsigned(w), unsigned(h), AllPlanes,
                                ZPixmap);
        if (!img)
            return false;
        const int rs = ShiftOf(img->red_mask), gs = ShiftOf(img->green_mask),
                  bs = ShiftOf(img->blue_mask);
        for (int y = 0; y < h; ++y) {
            uint8_t* out = &into.Pixels[(size_t(y) * into.Width) * 3];
            for (int x = 0; x < w; ++x) {
                const unsigned long p = XGetPixel(img, x, y);
                *out++ = uint8_t((p & img->red_mask) >> rs);
                *out++ = uint8_t((p & img->green_mask) >> gs);
                *out++ = uint8_t((p & img->blue_mask) >> bs);
            }
        }
        XDestroyImage(img);
        return true;
    }

private:
    Display* D;
    std::mutex Lock;
};

class TX11Input : public TInputSink {
public:
    explicit TX11Input(Display* d) : D(d) {}
    ~TX11Input() override { XCloseDisplay(D); }
    void MoveTo(int x, int y) override {
        std::lock_guard<std::mutex> lock(Lock);
        const int sw = DisplayWidth(D, DefaultScreen(D)), sh = DisplayHeight(D, DefaultScreen(D));
        // Positions outside the screen land on its edge: x = -5 becomes 0, and on a 1920-wide
        // screen 3000 becomes 1919.
        XTestFakeMotionEvent(D, DefaultScreen(D), std::clamp(x, 0, sw - 1),
                             std::clamp(y, 0, sh - 1), CurrentTime);
        // XTest requests wait in Xlib's output buffer; without the flush the pointer would not
        // move until some later call sent them.
        XFlush(D);
    }
    void Button(TMouseButton b, bool down) override {
        std::lock_guard<std::mutex> lock(Lock);
        // X numbers the buttons 1 left, 2 middle, 3 right, unlike the order of TMouseButton.
        const unsigned n = b == TMouseButton::Left ? 1 : b == TMouseButton::Middle ? 2 : 3;
        XTestFakeButtonEvent(D, n, down ? True : False, CurrentTime);
        XFlush(D);
    }
    void Key(uint16_t vk, bool down) override {
        const unsigned long sym = KeysymOfVirtualKey(vk);
        if (!sym)
            return;
        std::lock_guard<std::mutex> lock(Lock);
        const KeyCode code = XKeysymToKeycode(D, sym);
        if (!code)
            return;
        XTestFakeKeyEvent(D, code, down ? True : False, CurrentTime);
        XFlush(D);
    }

private:
    Display* D;
    std::mutex Lock;
};

}  // namespace

std::unique_ptr<TScreenSource> OpenX11Screen() {
    Display* d = OpenOwnDisplay();
    if (!d)
        return nullptr;
    return std::make_unique<TX11Screen>(d);
}

std::unique_ptr<TInputSink> OpenX11Input() {
    Display* d = OpenOwnDisplay();
    if (!d)
        return nullptr;
    int event = 0, error = 0, major = 0, minor = 0;
    // No object owns the connection yet, so it has to be closed by hand on this path.
    if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
        XCloseDisplay(d);
        return nullptr;
    }
    return std::make_unique<TX11Input>(d);
}

#else

std::unique_ptr<TScreenSource> OpenX11Screen() { return nullptr; }
std::unique_ptr<TInputSink> OpenX11Input() { return nullptr; }

#endif
