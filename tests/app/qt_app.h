// One QApplication for the tests that need fonts or widgets.
#pragma once

#include <QApplication>

inline QApplication& TestApp() {
    static int Argc = 1;
    static char Name[] = "test_utils";
    static char* Argv[] = {Name, nullptr};
    static QApplication App(Argc, Argv);
    return App;
}
