#include "platform/pointer_position.h"

#include <QtGlobal>

#include <mutex>

#if defined(VANTOK_HAVE_X11)
#include <X11/Xlib.h>
#endif

namespace {

#if defined(VANTOK_HAVE_X11)
std::mutex PointerLock;
Display* PointerDisplay = nullptr;
bool PointerTried = false;

// One connection of our own, opened at the first read and kept for the run.
Display* OpenPointerDisplay() {
    if (!PointerTried) {
        PointerTried = true;
        if (!qEnvironmentVariableIsEmpty("DISPLAY") &&
            qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            PointerDisplay = XOpenDisplay(nullptr);
    }
    return PointerDisplay;
}
#endif

}  // namespace

std::optional<QPoint> GetPointerPosition() {
#if defined(VANTOK_HAVE_X11)
    std::lock_guard<std::mutex> guard(PointerLock);
    Display* d = OpenPointerDisplay();
    if (!d)
        return std::nullopt;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rootX, &rootY, &winX, &winY, &mask))
        return std::nullopt;  // the pointer is on another screen
    return QPoint(rootX, rootY);
#else
    return std::nullopt;
#endif
}
