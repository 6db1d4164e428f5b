// The update window over the flow: showing it disables the main window; every way the user
// closes it (the abort button, Escape, the close box) ends the update and gives the main
// window back; a late HTTP answer of the ended run is dropped.
#include <gtest/gtest.h>

#include <QPushButton>

#include <memory>

#include "tests/support/test_app.h"
#include "tests/support/wait_until.h"
#include "ui/dialogs/update_window.h"
#include "ui/main/form1.h"

namespace {

TEST(UpdateWindow, EveryWayTheUserClosesItEndsTheUpdateAndFreesTheMainWindow) {
    EnsureTestApp();
    auto main = std::make_unique<TForm1>();
    struct Case {
        const char* Name;
        void (*Close)(TForm9&);
    } cases[] = {
        {"abort button", [](TForm9& w) { w.sBitBtn1->click(); }},
        {"Escape", [](TForm9& w) { w.reject(); }},
        {"close box", [](TForm9& w) { w.close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TForm9 w(*main);
        // An address nothing listens on: the HTTP attempt runs on its own thread.
        w.Flow().Start({QStringLiteral("http://127.0.0.1:9/Vantok.exe")}, 3);
        ASSERT_TRUE(w.isVisible());
        EXPECT_FALSE(main->isEnabled());
        EXPECT_TRUE(w.Flow().Active());
        c.Close(w);
        EXPECT_FALSE(w.isVisible());
        EXPECT_TRUE(main->isEnabled());
        EXPECT_FALSE(w.Flow().Active());
        WaitUntil([] { return false; }, 300);  // a late answer would arrive here
        EXPECT_FALSE(w.Flow().Active());
        EXPECT_TRUE(w.Flow().KeptPath().isEmpty());
    }
}

}  // namespace
