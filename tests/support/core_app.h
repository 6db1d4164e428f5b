// The one QCoreApplication of a test process without widgets (the event loop that the
// session's timers and threads need).
#pragma once

#include <QCoreApplication>

inline QCoreApplication* EnsureCoreApp() {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "vantok-test";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
    return QCoreApplication::instance();
}
