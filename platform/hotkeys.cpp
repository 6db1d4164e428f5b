/*
 * Grabs the Windows key plus a letter or function key on the X root window, so presses arrive
 * whichever window has the focus, and reports them by id. Registering turns the key into a
 * keycode, grabs it and, if none runs yet, starts a watcher thread that polls the X connection and
 * a wake pipe. The watcher queues each press to Context's thread, where the callback runs. Lock
 * guards the key map and the X connection, which both threads use. The functions at the end
 * register the program's own keys, trying a second id if the first fails. Without X11 every
 * registration fails.
 */
#include "platform/hotkeys.h"

#include <QMetaObject>
#include <QRandomGenerator>
#include <QtGlobal>

#include <poll.h>
#include <unistd.h>
#include <cerrno>

#if defined(VANTOK_HAVE_X11)
#include <X11/Xlib.h>
#include <X11/keysym.h>
#endif

struct TGlobalHotkeys::TXState {
#if defined(VANTOK_HAVE_X11)
    Display* Dpy = nullptr;
#endif
};

namespace {

#if defined(VANTOK_HAVE_X11)
// The lock modifiers that must not stop a hot key: none, Caps Lock, Num Lock, both.
constexpr unsigned int LockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

// Xlib has one error handler per process and passes it no user data, so the state of a guarded run
// is global. Errors of other connections go on to the previous handler.
Display* GrabDisplay = nullptr;
bool GrabRefused = false;
XErrorHandler PreviousHandler = nullptr;

int GrabErrorHandler(Display* d, XErrorEvent* e) {
    if (d == GrabDisplay) {
        GrabRefused = true;
        return 0;
    }
    return PreviousHandler ? PreviousHandler(d, e) : 0;
}

// Runs fn and reports whether the server refused any request of it.
template <typename Fn>
bool WithoutErrors(Display* d, Fn fn) {
    GrabDisplay = d;
    GrabRefused = false;
    PreviousHandler = XSetErrorHandler(GrabErrorHandler);
    fn();
    // Requests are buffered and their errors come back later; the round trip collects them while
    // our handler is still installed.
    XSync(d, False);
    XSetErrorHandler(PreviousHandler);
    GrabDisplay = nullptr;
    return !GrabRefused;
}
#endif

}  // namespace

TGlobalHotkeys::TGlobalHotkeys(std::function<void(int id)> onPressed)
    : OnPressed(std::move(onPressed)),
      Context(std::make_unique<QObject>()),
      X(std::make_unique<TXState>()) {}

TGlobalHotkeys::~TGlobalHotkeys() {
    // The watcher is joined before Lock is taken, because it takes Lock itself, and before the
    // display it reads is closed.
    if (Watcher.joinable()) {
        Stopping = true;
        Wake();
        Watcher.join();
    }
#if defined(VANTOK_HAVE_X11)
    if (X->Dpy) {
        std::lock_guard<std::mutex> guard(Lock);
        for (const auto& [id, code] : Keys) {
            for (unsigned int extra : LockVariants)
                XUngrabKey(X->Dpy, static_cast<int>(code), Mod4Mask | extra,
                           DefaultRootWindow(X->Dpy));
        }
        XCloseDisplay(X->Dpy);
        X->Dpy = nullptr;
    }
#endif
    for (int fd : WakePipe) {
        if (fd >= 0)
            close(fd);
    }
}

bool TGlobalHotkeys::Register(int id, char key) {
    if (key < 'A' || key > 'Z')
        return false;
#if defined(VANTOK_HAVE_X11)
    // 'Z' gives XK_a + 25, which is XK_z.
    return RegisterSym(id, XK_a + static_cast<unsigned long>(key - 'A'));
#else
    (void)id;
    return false;
#endif
}

bool TGlobalHotkeys::RegisterFunctionKey(int id, int n) {
    if (n < 1 || n > 12)
        return false;
#if defined(VANTOK_HAVE_X11)
    return RegisterSym(id, XK_F1 + static_cast<unsigned long>(n - 1));
#else
    (void)id;
    return false;
#endif
}

bool TGlobalHotkeys::RegisterSym(int id, unsigned long sym) {
#if defined(VANTOK_HAVE_X11)
    std::lock_guard<std::mutex> guard(Lock);
    if (Keys.count(id))
        return false;
    if (!X->Dpy) {
        if (qEnvironmentVariableIsEmpty("DISPLAY") ||
            !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            return false;  // a grab under Wayland would not be global
        X->Dpy = XOpenDisplay(nullptr);
        if (!X->Dpy)
            return false;
    }
    Display* d = X->Dpy;
    const KeyCode code = XKeysymToKeycode(d, sym);
    if (code == 0)
        return false;
    // The server would not refuse a second grab of the same key by the same client, so duplicates
    // are caught here. Sharing a grab would also let one id's removal silence the other.
    for (const auto& [otherId, otherCode] : Keys) {
        if (otherCode == code)
            return false;  // one grab per key on our connection
    }
    const Window root = DefaultRootWindow(d);
    // A grab matches its modifiers exactly, so each lock combination needs its own.
    const bool granted = WithoutErrors(d, [&] {
        for (unsigned int extra : LockVariants)
            XGrabKey(d, code, Mod4Mask | extra, root, False, GrabModeAsync, GrabModeAsync);
    });
    if (!granted) {
        // Some of the four grabs may have succeeded before one was refused; all are released so
        // that no half-registered key remains.
        WithoutErrors(d, [&] {
            for (unsigned int extra : LockVariants)
                XUngrabKey(d, code, Mod4Mask | extra, root);
        });
        return false;
    }
    Keys[id] = code;
    if (!Watcher.joinable()) {
        if (pipe(WakePipe) != 0) {
            WakePipe[0] = WakePipe[1] = -1;
        } else {
            Watcher = std::thread([this] { Watch(); });
        }
    }
    Wake();  // XSync may have queued events the watcher's poll does not see
    return true;
#else
    (void)id;
    (void)sym;
    return false;
#endif
}

// The connection and the watcher stay up for later registrations. A press still queued for this
// key finds no entry in Keys and is ignored.
void TGlobalHotkeys::Unregister(int id) {
#if defined(VANTOK_HAVE_X11)
    std::lock_guard<std::mutex> guard(Lock);
    auto it = Keys.find(id);
    if (it == Keys.end() || !X->Dpy)
        return;
    Display* d = X->Dpy;
    const unsigned int code = it->second;
    WithoutErrors(d, [&] {
        for (unsigned int extra : LockVariants)
            XUngrabKey(d, static_cast<int>(code), Mod4Mask | extra, DefaultRootWindow(d));
    });
    Keys.erase(it);
#else
    (void)id;
#endif
}

bool TGlobalHotkeys::Registered(int id) const {
    std::lock_guard<std::mutex> guard(Lock);
    return Keys.count(id) != 0;
}

void TGlobalHotkeys::Wake() {
    if (WakePipe[1] >= 0) {
        const char b = 1;
        [[maybe_unused]] ssize_t n = write(WakePipe[1], &b, 1);
    }
}

void TGlobalHotkeys::Watch() {
#if defined(VANTOK_HAVE_X11)
    int xfd = -1;
    {
        std::lock_guard<std::mutex> guard(Lock);
        xfd = ConnectionNumber(X->Dpy);
    }
    while (!Stopping) {
        // The wait happens without Lock, so other threads can register and unregister meanwhile.
        pollfd fds[2] = {{xfd, POLLIN, 0}, {WakePipe[0], POLLIN, 0}};
        if (poll(fds, 2, 1000) < 0 && errno != EINTR)
            return;
        if (fds[1].revents & POLLIN) {
            char buf[16];
            [[maybe_unused]] ssize_t n = read(WakePipe[0], buf, sizeof buf);
        }
        if (fds[0].revents & (POLLERR | POLLHUP))
            return;
        std::lock_guard<std::mutex> guard(Lock);
        // Checked after every wake-up, not only when the socket is readable, since Xlib may
        // already hold events in its own queue.
        while (!Stopping && XPending(X->Dpy) > 0) {
            XEvent ev;
            XNextEvent(X->Dpy, &ev);
            if (ev.type != KeyPress)
                continue;
            // With Num Lock on, the state is Mod4Mask | Mod2Mask; dropping the lock bits leaves
            // Mod4Mask alone. Any other extra modifier rejects the press.
            const unsigned int state = ev.xkey.state & ~(LockMask | Mod2Mask);
            if (state != Mod4Mask)
                continue;
            for (const auto& [id, code] : Keys) {
                if (code != ev.xkey.keycode)
                    continue;
                const int pressed = id;
                // Queued rather than called here, where Lock is held: a callback that unregisters
                // a key would deadlock.
                QMetaObject::invokeMethod(
                    Context.get(),
                    [this, pressed] {
                        if (OnPressed)
                            OnPressed(pressed);
                    },
                    Qt::QueuedConnection);
            }
        }
    }
#endif
}

// Returns the id that worked, or 0 when both tries failed. The second id is up to 9999 above the
// first. Only the id changes, so a key held by another program fails both times.
int RegisterWithRetry(int id, const std::function<bool(int id)>& tryId) {
    if (tryId(id))
        return id;
    const int retry = id + static_cast<int>(QRandomGenerator::global()->bounded(10000));
    return tryId(retry) ? retry : 0;
}

// The two keys are independent: if one fails, its id becomes 0 and the other still works.
void RegisterMainHotkeys(TGlobalHotkeys& keys, int& idWinZ, int& idWinY) {
    auto one = [&keys](int id, char key) {
        return RegisterWithRetry(id, [&keys, key](int i) { return keys.Register(i, key); });
    };
    idWinZ = one(HotkeyIdWinZDefault, 'Z');
    idWinY = one(HotkeyIdWinYDefault, 'Y');
}

int RegisterDesktopHotkey(TGlobalHotkeys& keys) {
    return RegisterWithRetry(HotkeyIdDesktopDefault,
                             [&keys](int i) { return keys.RegisterFunctionKey(i, 12); });
}
