// The contact information popup: the status text's wrapping, the status names and the alias
// that equals the login.
#include <gtest/gtest.h>

#include <QLabel>

#include "session/contacts/contact_record.h"
#include "settings/settings_globals.h"
#include "tests/support/test_app.h"
#include "ui/dialogs/contact_info_window.h"

namespace {

// Ten pixels per character.
int Width(const QString& s) {
    return int(s.size()) * 10;
}

TEST(ContactInfo, WrapsAtBlanksAfterWideLines) {
    const struct {
        QString Text, Wrapped;
    } cases[] = {
        {"", ""},
        {"short text", "short text"},
        {QString(60, 'x'), QString(60, 'x')},  // no blank: one line
        {QString(21, 'a') + " b", QString(21, 'a') + "\rb"},
        {QString(20, 'a') + " b", QString(20, 'a') + " b"},  // 200 pixels is not wider
        {QString(21, 'a') + " " + QString(21, 'b') + " c",
         QString(21, 'a') + "\r" + QString(21, 'b') + "\rc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WrapStatusText(c.Text, Width), c.Wrapped) << c.Text.toStdString();
}

TEST(ContactInfo, StatusNamesAndAlias) {
    EXPECT_EQ(ContactStatusName(psPresent, 0), QString::fromUtf8("Přítomen"));
    EXPECT_EQ(ContactStatusName(psAway, 1), "Away");
    EXPECT_EQ(ContactStatusName(psOffline, 1), "Offline");
    EXPECT_EQ(ContactStatusName(7, 1), QString());
    EXPECT_EQ(ContactStatusName(psPresent, 5), QString());

    EnsureTestApp();
    LanguageIndex = 1;
    TForm8 w;
    w.ShowContactInfo(0, 0, "bob", "bob", "Bob", "B", "b@x.cz", "", psAway, "", QImage());
    EXPECT_TRUE(w.Label14->isHidden());  // an alias equal to the login is not shown
    EXPECT_EQ(w.Label3->text(), "Away");
    w.ShowContactInfo(0, 0, "bob", "Bobby", "Bob", "B", "b@x.cz", "", psPresent, "", QImage());
    EXPECT_FALSE(w.Label14->isHidden());
    EXPECT_EQ(w.Label14->text(), "Bobby ");
    w.close();
}

}  // namespace
