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
    // The fixed width replaces real font metrics, so the expected breaks don't depend on the fonts
    // installed.
    return int(s.size()) * 10;
}

// A blank turns into \r only once the line before it is wider than 200 pixels: 21 characters
// measure 210 and break, 20 measure exactly 200 and don't. The blank itself is replaced, not kept
// beside the break.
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
    // An unknown status or language index must give an empty string; a null QString compares equal
    // to an empty one.
    EXPECT_EQ(ContactStatusName(7, 1), QString());
    EXPECT_EQ(ContactStatusName(psPresent, 5), QString());

    // Qt needs the application object before the first widget is constructed.
    EnsureTestApp();
    LanguageIndex = 1;
    TForm8 w;
    w.ShowContactInfo(0, 0, "bob", "bob", "Bob", "B", "b@x.cz", "", psAway, "", QImage());
    EXPECT_TRUE(w.Label14->isHidden());  // an alias equal to the login is not shown
    EXPECT_EQ(w.Label3->text(), "Away");
    // The same window is filled again, so the alias label hidden by the first call has to come
    // back.
    w.ShowContactInfo(0, 0, "bob", "Bobby", "Bob", "B", "b@x.cz", "", psPresent, "", QImage());
    EXPECT_FALSE(w.Label14->isHidden());
    EXPECT_EQ(w.Label14->text(), "Bobby ");
    w.close();
}

TEST(ContactInfo, PlaceFollowsTheWidestLineAndTheScreen) {
    const QRect screen(0, 0, 1000, 700);
    const struct {
        const char* what;
        TContactInfoMeasures m;
        int x, y;
        QRect frame;
    } cases[] = {
        {"names and the avatar", {100, 120, 150, 120, 90, 200}, 10, 20, QRect(10, 20, 239, 208)},
        {"a long status text", {100, 400, 150, 120, 90, 200}, 10, 20, QRect(10, 20, 416, 208)},
        {"a long e-mail", {100, 120, 150, 300, 90, 200}, 10, 20, QRect(10, 20, 316, 208)},
        {"past the right edge", {100, 120, 150, 120, 90, 200}, 900, 20,
         QRect(761, 20, 239, 208)},
        {"past the bottom edge", {100, 120, 150, 120, 90, 200}, 10, 600,
         QRect(10, 462, 239, 208)},
    };
    // The frame is 8 higher than the last measure (200 gives 208), and a wide second or fourth
    // measure adds 16 (400 gives 416). Past the right edge the frame moves left until it ends at
    // the screen's edge, 1000 - 239 = 761; past the bottom it ends 30 pixels above it, 462 + 208 =
    // 670.
    for (const auto& c : cases) {
        const TContactInfoPlace p = ContactInfoPlace(c.m, c.x, c.y, screen);
        EXPECT_EQ(p.Frame, c.frame) << c.what;
        EXPECT_EQ(p.AvatarLeft, c.frame.width() - 81) << c.what;
    }
}

TEST(ContactInfo, PopupLaysOutItsLines) {
    EnsureTestApp();
    LanguageIndex = 1;
    TForm8 w;
    w.ShowContactInfo(0, 0, "bob", "", "Bob", "Builder", "bob@example.com", "Street 1",
                      psPresent, QString(40, 'x') + " " + QString(40, 'y'), QImage());
    // No avatar: the default picture; no alias: the login lower.
    ASSERT_FALSE(w.Image2->pixmap().isNull());
    EXPECT_EQ(w.Label1->y(), 16);
    EXPECT_EQ(w.Image2->x(), w.width() - 81);
    // QRect::bottom() is top + height - 1, hence the + 1 before the 8 pixel margin; right() below
    // works the same way.
    EXPECT_EQ(w.height(), w.Label5->geometry().bottom() + 1 + 8);
    EXPECT_GE(w.width(), w.Label12->geometry().right() + 1 + 16);
    EXPECT_GE(w.width(), w.Label5->geometry().right() + 1 + 16);
    // WrapStatusText marks a break with \r, but the label's text has to hold \n.
    EXPECT_TRUE(w.Label5->text().contains('\n'));  // the long status text wraps
    // With an alias shown, the login label moves up from 16 to 10, also in a window already laid
    // out without one.
    w.ShowContactInfo(0, 0, "bob", "Bobby", "Bob", "", "", "", psAway, "", QImage());
    EXPECT_EQ(w.Label1->y(), 10);
    w.close();
}

}  // namespace
