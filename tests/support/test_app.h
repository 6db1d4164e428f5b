// The one QApplication of a test process, on the offscreen platform.
#pragma once

#include <QApplication>
#include <QtGlobal>

inline QApplication* EnsureTestApp() {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "vantok-test";
        static char* argv[] = {name, nullptr};
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        new QApplication(argc, argv);
        qApp->setQuitOnLastWindowClosed(false);
    }
    return qobject_cast<QApplication*>(QCoreApplication::instance());
}
