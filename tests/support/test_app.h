// The one QApplication of a test process, on the offscreen platform.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <QtGlobal>

#include <functional>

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

// Runs act on the modal window once it is up (the test then runs the modal loop).
inline void WhenModal(std::function<void(QWidget*)> act) {
    QTimer::singleShot(10, [act] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            act(w);
        } else {
            WhenModal(act);
        }
    });
}
