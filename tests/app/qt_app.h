// One QApplication for the tests that need fonts or widgets.
#pragma once

#include "tests/support/test_app.h"

inline QApplication& TestApp() {
    return *EnsureTestApp();
}
