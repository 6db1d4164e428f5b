// System-wide hot keys: the Windows key (Mod4) with a letter, grabbed on the X11 root window
// through a connection of our own that a small thread watches. Where there is no X11 display
// (or in a Wayland session) nothing can be registered and nothing else happens.
#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

constexpr int HotkeyIdWinZDefault = 38963;
constexpr int HotkeyIdWinYDefault = 38964;
constexpr int HotkeyIdDesktopDefault = 38963;  // Win+F12 of the shared-desktop window

class TGlobalHotkeys {
public:
    // onPressed runs in the thread that created the object (its event loop), with the id of
    // the hot key pressed.
    explicit TGlobalHotkeys(std::function<void(int id)> onPressed);
    ~TGlobalHotkeys();  // unregisters every key
    TGlobalHotkeys(const TGlobalHotkeys&) = delete;
    TGlobalHotkeys& operator=(const TGlobalHotkeys&) = delete;

    // Win + key ('A'..'Z') under the id. False when there is no display, the id is already
    // used, or another program holds the key.
    bool Register(int id, char key);
    // Win + Fn (n 1..12), as Register.
    bool RegisterFunctionKey(int id, int n);
    void Unregister(int id);
    bool Registered(int id) const;

private:
    struct TXState;
    bool RegisterSym(int id, unsigned long keysym);
    void Watch();
    void Wake();

    std::function<void(int)> OnPressed;
    std::unique_ptr<QObject> Context;  // delivers presses into the owner's thread
    std::unique_ptr<TXState> X;
    mutable std::mutex Lock;           // every Xlib call on our connection
    std::map<int, unsigned int> Keys;  // id -> key code
    std::thread Watcher;
    std::atomic<bool> Stopping{false};
    int WakePipe[2] = {-1, -1};
};

// The main window's two hot keys: Win+Z under 38963 and Win+Y under 38964; a refused key is
// tried once more under its id + a random number below 10,000; refused again, its id is 0.
void RegisterMainHotkeys(TGlobalHotkeys& keys, int& idWinZ, int& idWinY);
// tryId under the id; refused, once more under the id + a random number below 10,000. The id
// that took, or 0.
int RegisterWithRetry(int id, const std::function<bool(int id)>& tryId);
// The shared-desktop window's Win+F12 by the same rule from 38963; its id, or 0.
int RegisterDesktopHotkey(TGlobalHotkeys& keys);
