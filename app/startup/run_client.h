// The client's start-up after the updater check: the platform checks, the settings, the two
// window groups, the tray icon and the message loop.
#pragma once

#include <functional>

class QApplication;

// Runs the client in app until the main window's close ends it; returns the exit code.
// started runs once start-up is done, just before the message loop (may be empty).
int RunClient(QApplication& app, const std::function<void()>& started = {});
