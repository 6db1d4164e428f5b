// The main window follows a language switch.
#include <gtest/gtest.h>

#include <QPushButton>

#include "lang/languages.h"
#include "tests/support/test_app.h"
#include "ui/main/form1.h"

TEST(MainWindowLanguage, SwitchRewritesTheConnectButton) {
    EnsureTestApp();
    ApplyCzechTexts();
    auto* form = new TForm1();
    EXPECT_EQ(form->ButConnect->text(), QString::fromUtf8("Připojit"));
    // The window already exists here, so its button can change only if the switch reaches windows
    // that are already built. Going back to Czech checks the other direction.
    ApplyEnglishTexts();
    EXPECT_EQ(form->ButConnect->text(), QStringLiteral("Log in"));
    ApplyCzechTexts();
    EXPECT_EQ(form->ButConnect->text(), QString::fromUtf8("Připojit"));
    delete form;
}
