// The chat view widget (styles in the document, clickable items and their numbering), the
// link opener and the smiley picker.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include "tests/support/test_app.h"
#include "ui/chat/chat_view.h"
#include "ui/chat/chat_view_input_menu.h"
#include "ui/chat/smiley_picker.h"
#include "chat/smileys.h"
#include "settings/settings_globals.h"

namespace {

// Exercises the chat view, its link list, the input box menu, the link opener and the smiley
// picker, most of them as real widgets, which need an application object before the first is
// built. The view tests put text in and read the finished document back through Runs, a flat list
// that can be compared by style, text, link and colour. Links are followed through three
// numberings: the jump number in the document, the position in TChatLinks and the item number in
// the view. Looks, the chime sound and the link opener are global, so the view fixture resets the
// settings and the tests clear the hooks they install.
void EnsureApp() {
    EnsureTestApp();
}

// One stretch of text with a single format, or one picture. For a picture, Text holds the name of
// the image resource and the link and colour stay empty.
struct TRun {
    int Style;  // -1 for a picture
    QString Text;
    QString Href;
    QColor Color;
    bool Underline;
};

// The document's text runs, block by block (blocks separated by an entry with Style -2).
std::vector<TRun> Runs(const TChatView& View) {
    std::vector<TRun> out;
    for (QTextBlock b = View.document()->begin(); b.isValid(); b = b.next()) {
        // The separator goes before each block except the first, so n blocks give n - 1
        // separators, and an empty block in the middle shows as two in a row.
        if (b != View.document()->begin()) {
            out.push_back({-2, {}, {}, {}, false});
        }
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat cf = f.charFormat();
            if (cf.isImageFormat()) {
                out.push_back({-1, cf.toImageFormat().name(), {}, {}, false});
            } else {
                // The style number is read from UserProperty of the character format, so the view
                // has to store it there for each run. A run without the property would read as
                // style 0, because an invalid QVariant converts to 0.
                out.push_back({cf.property(QTextFormat::UserProperty).toInt(), f.text(),
                               cf.anchorHref(), cf.foreground().color(), cf.fontUnderline()});
            }
        }
    }
    return out;
}

class ChatViewWidget : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApp();
        ResetSettingsToDefaults();
        // The search for a picture run in RichTextLinksAndJumpNumbers depends on this setting.
        ofSmileyPictures = true;
    }
    void TearDown() override { ResetSettingsToDefaults(); }
};

// Adds one run for each built-in style and one for an added style 10, then checks that they come
// back in order with their text, colour and underline. Only the two link styles may carry an
// anchor, numbered jump:0 and jump:1 in document order.
TEST_F(ChatViewWidget, EachStyleGivesItsRun) {
    TChatView view;
    for (int s = 0; s <= 9; ++s) {
        view.AddText(s, QStringLiteral("s%1").arg(s), s != 3);  // style 3 continues the line
    }
    view.SetStyle(10,
                  TChatTextStyle{QStringLiteral("Arial"), QColor(1, 2, 3), true, false, false, 10});
    view.AddText(10, QStringLiteral("member"), true);
    const auto runs = Runs(view);
    std::vector<int> styles;
    int jumps = 0;
    for (const TRun& r : runs) {
        // Separators and pictures have negative numbers and no look to compare.
        if (r.Style < 0) {
            continue;
        }
        styles.push_back(r.Style);
        EXPECT_EQ(r.Text,
                  r.Style == 10 ? QStringLiteral("member") : QStringLiteral("s%1").arg(r.Style));
        EXPECT_EQ(r.Color, view.Style(r.Style).Color) << r.Style;
        EXPECT_EQ(r.Underline, view.Style(r.Style).Underline) << r.Style;
        if (IsJumpStyle(r.Style)) {
            EXPECT_EQ(r.Href, QStringLiteral("jump:%1").arg(jumps++));
        } else {
            EXPECT_TRUE(r.Href.isEmpty()) << r.Style;
        }
    }
    EXPECT_EQ(styles, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // Eleven runs, less the one that continues a line, make ten blocks. An empty block ahead of
    // the first text would make this eleven.
    EXPECT_EQ(view.document()->blockCount(), 10);  // styles 2 and 3 share a line
    EXPECT_EQ(view.JumpCount(), 2);
    EXPECT_EQ(view.Style(10).Color, QColor(1, 2, 3));
    // Drops the styles past the built-in ten, here just style 10.
    view.TruncateStyles();
    EXPECT_EQ(view.StyleCount(), 10);
}

// Web links get both a jump number and an entry in the attached TChatLinks, while a command link
// added through AddText gets a jump number only. The two numberings therefore drift apart: the ftp
// link is entry 2 of the list but jump 3 of the view.
TEST_F(ChatViewWidget, RichTextLinksAndJumpNumbers) {
    TChatView view;
    TChatLinks links;
    view.SetLinks(&links);
    view.AddText(csSpacer, QStringLiteral(" "), true);
    view.AddText(csPartnerHeader, QStringLiteral("eva (10:00) :"), true);
    view.AddRichText(QStringLiteral("look www.a.cz :) and\r\nhttp://b.org/x."), 0);
    view.AddText(csCommandLink, QStringLiteral("Accept"), true);
    view.AddRichText(QStringLiteral("ftp://c.net/f"), 1);

    ASSERT_EQ(links.Count(), 3);
    EXPECT_EQ(view.JumpCount(), 4);  // three web links and one command link
    EXPECT_EQ(links.At(0)->Command, QStringLiteral("www.a.cz"));
    // The closing full stop is cut off because a blank is appended to the text, and punctuation
    // before a blank does not belong to the link.
    EXPECT_EQ(links.At(1)->Command, QStringLiteral("http://b.org/x"));  // end of text
    EXPECT_EQ(links.At(2)->Command, QStringLiteral("ftp://c.net/f"));
    for (int i = 0; i < links.Count(); ++i) {
        const Tlnks* l = links.At(i);
        EXPECT_EQ(l->Kind, 1);
        // ItemNo must lead back to the view item that shows the same text. A number counted from
        // the start of the AddRichText call, without the items already in the view, would point
        // elsewhere.
        const TChatItem& item = view.Items()[static_cast<size_t>(l->ItemNo)];
        EXPECT_EQ(item.Style, csWebLink);
        EXPECT_EQ(item.Text, l->Command);
    }
    EXPECT_EQ(view.JumpItem(0), links.At(0)->ItemNo);
    EXPECT_EQ(view.JumpItem(1), links.At(1)->ItemNo);
    EXPECT_EQ(view.JumpItem(3), links.At(2)->ItemNo);  // the command link is jump 2
    // Jumps run from 0 to 3 and links from 0 to 2. A number outside gives -1 for a jump and
    // nullptr for a link.
    EXPECT_EQ(view.JumpItem(4), -1);
    EXPECT_EQ(links.At(3), nullptr);
    EXPECT_EQ(links.At(-1), nullptr);

    // The smiley is a picture of the smiley list.
    bool picture = false;
    // The resource name carries the list and the index, here picture 0 for ":)".
    for (const TRun& r : Runs(view)) {
        picture |= r.Style == -1 && r.Text == QStringLiteral("chatimg://smiley/0");
    }
    EXPECT_TRUE(picture);

    std::vector<int> jumped;
    QObject::connect(&view, &TChatView::Jump, [&](int Id) { jumped.push_back(Id); });
    // The signal is emitted by hand in place of a mouse click. An address of the form jump:N is
    // passed on as its number, while the http address in the next line must not raise Jump.
    emit view.anchorClicked(QUrl(QStringLiteral("jump:2")));
    emit view.anchorClicked(QUrl(QStringLiteral("http://evil.example/")));
    EXPECT_EQ(jumped, std::vector<int>{2});

    // Deleting items renumbers the jumps in the document.
    view.DeleteItems(view.JumpItem(0), 1);
    EXPECT_EQ(view.JumpCount(), 3);
    // Starts at -1 so that a document without a jump:0 run fails after the loop, where the text
    // comparison would never have run.
    int first = -1;
    for (const TRun& r : Runs(view)) {
        if (r.Href == QStringLiteral("jump:0")) {
            first = 1;
            EXPECT_EQ(r.Text, QStringLiteral("http://b.org/x"));
        }
    }
    EXPECT_EQ(first, 1);
    view.ClearView();
    EXPECT_EQ(view.ItemCount(), 0);
    EXPECT_EQ(view.JumpCount(), 0);
}

// RemovePair takes the index of the first of two neighbouring entries that belong to one item.
// Removing accp and refs at index 1 lowers the ItemNo of the later links by three, 9 to 6 and 12
// to 9, while the earlier link keeps its 2.
TEST_F(ChatViewWidget, ChatLinksRemovePair) {
    TChatLinks links;
    auto add = [&](uint8_t kind, const char* cmd, int item) {
        Tlnks l;
        l.Kind = kind;
        l.Command = QString::fromLatin1(cmd);
        l.ItemNo = item;
        links.Append(l);
    };
    add(1, "www.a.cz", 2);
    add(2, "accp", 5);
    add(2, "refs", 5);
    add(1, "www.b.cz", 9);
    add(2, "gameyes", 12);
    add(2, "gameno", 12);
    // Index 5 is the last entry and has no second one behind it, and -1 lies before the list. Both
    // calls must leave the six entries as they are, since the checks below count on them.
    EXPECT_FALSE(links.RemovePair(5));
    EXPECT_FALSE(links.RemovePair(-1));
    ASSERT_TRUE(links.RemovePair(1));
    ASSERT_EQ(links.Count(), 4);
    EXPECT_EQ(links.At(0)->ItemNo, 2);
    EXPECT_EQ(links.At(1)->Command, QStringLiteral("www.b.cz"));
    EXPECT_EQ(links.At(1)->ItemNo, 6);
    EXPECT_EQ(links.At(2)->ItemNo, 9);
    EXPECT_EQ(links.At(3)->ItemNo, 9);
}

TEST_F(ChatViewWidget, InformationalLinesAndChime) {
    TChatView view;
    int chimes = 0;
    PlayChimeSound = [&] { ++chimes; };
    sfSoundSystem = false;
    view.AddChimeReceivedLine(QStringLiteral("1:00"));
    sfSoundSystem = true;
    view.AddChimeReceivedLine(QStringLiteral("1:01"));
    view.AddChimeSentLine(QStringLiteral("1:02"));
    // The hook refers to the local counter, so it is cleared before the first ASSERT, which could
    // leave the test early.
    PlayChimeSound = nullptr;
    // Three chime lines give one sound: the first arrives with sfSoundSystem off, and the last is
    // a chime sent, not received.
    EXPECT_EQ(chimes, 1);
    view.AddDateLine();
    view.AddMemberJoinedLine(QStringLiteral("eva"));
    // Three chime lines, four items for the date line and one for the joined member. So items 0 to
    // 2 and 7 are single info lines, and item 3 is the break that opens the date line.
    ASSERT_EQ(view.ItemCount(), 3 + 4 + 1);
    for (int i : {0, 1, 2, 7}) {
        EXPECT_EQ(view.Items()[static_cast<size_t>(i)].Style, csInfoLine);
        EXPECT_TRUE(view.Items()[static_cast<size_t>(i)].NewLine);
    }
    EXPECT_EQ(view.Items()[3].Kind, TChatItem::ikBreak);
    EXPECT_TRUE(view.Items()[7].Text.contains(QStringLiteral("\"eva\"")));

    // The date line's status picture is a real one, not an empty placeholder.
    bool drawn = false;
    for (const TRun& r : Runs(view)) {
        if (r.Style != -1 || !r.Text.contains(QStringLiteral("status")))
            continue;
        const QImage img = view.document()
                               ->resource(QTextDocument::ImageResource, QUrl(r.Text))
                               .value<QImage>();
        ASSERT_FALSE(img.isNull());
        // The search stops at the first pixel that is not fully transparent; a picture with no
        // such pixel counts as empty.
        for (int y = 0; y < img.height() && !drawn; ++y)
            for (int x = 0; x < img.width() && !drawn; ++x)
                drawn = qAlpha(img.pixel(x, y)) > 0;
    }
    EXPECT_TRUE(drawn);
}

// The look is shared: a change made through view a has to reach view b and the global settings,
// and the defaults restored through b have to reach a.
TEST_F(ChatViewWidget, AppearanceAppliesToAllViews) {
    TChatView a, b;
    TChatTextStyle big{QStringLiteral("Arial"), QColor(0, 0x80, 0), true, true, false, 14};
    a.ApplyStyleToAll(csOwnHeader, big);
    EXPECT_EQ(b.Style(csOwnHeader), big);
    EXPECT_EQ(OutHeadStyle.Size, 14);
    EXPECT_EQ(OutHeadStyle.Color, 0x008000);
    a.ApplyBackgroundToAll(QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(b.Background(), QColor(0x10, 0x20, 0x30));
    // The setting keeps blue in the high byte, so red 0x10, green 0x20 and blue 0x30 become
    // 0x302010. The header colour above could not show this order, as green sits in the middle
    // byte either way.
    EXPECT_EQ(ChatBackground, 0x302010);
    b.RestoreDefaultLook();
    EXPECT_EQ(a.Style(csOwnHeader).Color, QColor(0, 0, 0xFF));
    EXPECT_EQ(a.Style(csPartnerHeader).Color, QColor(0xFF, 0, 0));
    EXPECT_TRUE(a.Style(csPartnerHeader).Bold);
    EXPECT_EQ(a.Background(), QColor(Qt::white));
}

// ApplyInputBoxStyle and ApplyInputBoxColor are not told which box to change. They have to reach
// each box that AttachInputBoxMenu was called for, so the checks look at both a and b.
TEST_F(ChatViewWidget, InputBoxLookAppliesToAllBoxes) {
    QPlainTextEdit a, b;
    QMenu* menu = AttachInputBoxMenu(&a);
    AttachInputBoxMenu(&b);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().size(), 6);  // five entries and a separator
    // Red is the low byte here too: 0x0000FF is red text, and 0x00FFFF in the next line is a
    // yellow background.
    ApplyInputBoxStyle(TChatMod{QStringLiteral("Courier New"), 0x0000FF, csBold, 12});
    ApplyInputBoxColor(0x00FFFF);
    EXPECT_EQ(b.font().family(), QStringLiteral("Courier New"));
    EXPECT_TRUE(b.font().bold());
    EXPECT_EQ(b.palette().color(QPalette::Base), QColor(0xFF, 0xFF, 0));
    EXPECT_EQ(a.palette().color(QPalette::Text), QColor(0xFF, 0, 0));
    RestoreInputBoxDefaults();
    EXPECT_EQ(a.font().family(), QStringLiteral("Arial"));
    EXPECT_FALSE(a.font().bold());
    EXPECT_EQ(b.palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(InputBoxColor, 0xFFFFFF);
}

// Records the address instead of starting a browser. It reports success for each call, so a false
// result from OpenWebLink comes from that function's own checks.
class TRecordingOpener : public TLinkOpener {
public:
    bool Open(const QUrl& Url) override {
        Opened.push_back(Url.toString());
        return true;
    }
    std::vector<QString> Opened;
};

TEST(ChatLinkOpener, OnlyWebAddressesOpen) {
    TRecordingOpener rec;
    SetLinkOpener(&rec);
    struct Case {
        const char* Command;
        const char* Opened;  // empty: refused
    } cases[] = {
        {"http://a.cz/x?y=1", "http://a.cz/x?y=1"},
        {"HTTPS://a.cz", "https://a.cz"},
        {"ftp://files.a.cz/f.zip", "ftp://files.a.cz/f.zip"},
        {"www.a.cz", "http://www.a.cz"},
        {"WWW.a.cz/p", "http://WWW.a.cz/p"},
        {"ftps://a.cz", "ftps://a.cz"},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"mailto:a@b.cz", ""},
        {"smb://host/share", ""},
        {"http://", ""},
        {"a.cz", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        rec.Opened.clear();
        const bool opened = OpenWebLink(QString::fromUtf8(c.Command));
        const std::string want = c.Opened;
        EXPECT_EQ(opened, !want.empty()) << c.Command;
        if (want.empty()) {
            EXPECT_TRUE(rec.Opened.empty()) << c.Command;
        } else {
            ASSERT_EQ(rec.Opened.size(), 1u) << c.Command;
            // Both sides go through QUrl, so a spelling that it normalises, such as an upper-case
            // scheme, makes no difference.
            EXPECT_EQ(QUrl(rec.Opened[0]), QUrl(QString::fromUtf8(c.Opened))) << c.Command;
        }
    }
    // rec is a local object, so the global must stop pointing at it before the test returns.
    SetLinkOpener(nullptr);
    EXPECT_NE(&CurrentLinkOpener(), &rec);
}

// The right limit is 1000 - 210 = 790 and the bottom limit 800 - 175 = 625. Beyond the right limit
// x becomes 790 itself, but beyond the bottom limit y becomes 595, 30 less than the limit. A point
// exactly on both limits stays where it is.
TEST(SmileyPicker, Position) {
    const QSize picker(210, 175), screen(1000, 800);
    struct Case {
        QPoint Mouse, Expected;
    } cases[] = {
        {{100, 100}, {100, 100}}, {{900, 100}, {790, 100}},  // kept inside the width
        {{100, 700}, {100, 595}},                            // 30 above the bottom limit
        {{999, 799}, {790, 595}}, {{790, 625}, {790, 625}},  // exactly at the limits: unchanged
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SmileyPickerPos(c.Mouse, picker, screen), c.Expected) << c.Mouse.x();
    }
}

class SmileyPickerWidget : public ::testing::Test {
protected:
    // The application must exist before the first widget.
    static void SetUpTestSuite() { EnsureApp(); }
    void SetUp() override {
        // Only window number 3 has an input box; any other number gives nullptr, the case of a
        // window that does not exist.
        picker.InputBoxOf = [this](int No) -> QWidget* { return No == 3 ? &box : nullptr; };
    }
    // Declared before picker and so destroyed after it, because the picker's lookup hands out the
    // address of this box.
    QPlainTextEdit box;
    TForm7 picker;
};

TEST_F(SmileyPickerWidget, Layout) {
    EXPECT_EQ(picker.size(), QSize(210, 175));
    const auto& entries = SmileyPickerEntries();
    const int xs[] = {5, 85, 157};
    const int lx[] = {32, 112, 184};
    for (size_t i = 0; i < 21; ++i) {
        // Columns and rows count from 1. Row 1 lies at y = 3 and each further row 24 lower, so row
        // 7 would lie at 147. A label stands 27 to the right of its picture, as 5 and 32 show.
        const int y = 3 + 24 * (entries[i].Row - 1);
        EXPECT_EQ(picker.Images[i]->geometry(), QRect(xs[entries[i].Column - 1], y, 25, 20)) << i;
        EXPECT_EQ(picker.Labels[i]->pos(), QPoint(lx[entries[i].Column - 1], y)) << i;
        EXPECT_EQ(picker.Labels[i]->text(), entries[i].Code);
    }
}

TEST_F(SmileyPickerWidget, ClickInsertsCodeBeforeSelection) {
    box.setPlainText(QStringLiteral("hello world"));
    QTextCursor c = box.textCursor();
    // The anchor stays at 6 while the next call moves the caret to 11. Inserting at the caret
    // would give "hello worldO:)", so the picker has to take the start of the selection.
    c.setPosition(6);
    c.setPosition(11, QTextCursor::KeepAnchor);  // "world" selected
    box.setTextCursor(c);
    picker.OpenFor(3, QPoint(10, 10));
    EXPECT_TRUE(picker.isVisible());
    EXPECT_EQ(picker.ChatWinNo, 3);
    std::vector<std::pair<int, QString>> inserted;
    QObject::connect(&picker, &TForm7::SmileyInserted, [&](int No, const QString& Code) {
        inserted.push_back({No, Code});
    });
    // ImageClick counts entries from 1, unlike Images and Labels, which are indexed from 0. The
    // last entry is therefore 21.
    picker.ImageClick(5);  // entry 5: "O:)"
    EXPECT_EQ(box.toPlainText(), QStringLiteral("hello O:)world"));
    // The selected word is kept, not replaced, and the caret ends behind the new code: 6 + 3 = 9.
    EXPECT_EQ(box.textCursor().position(), 9);
    EXPECT_FALSE(box.textCursor().hasSelection());
    // CaretPos and InputText hold the position and the text from before the insertion.
    EXPECT_EQ(picker.CaretPos, 6);
    EXPECT_EQ(picker.InputText, QStringLiteral("hello world"));
    EXPECT_FALSE(picker.isVisible());
    ASSERT_EQ(inserted.size(), 1u);
    EXPECT_EQ(inserted[0], std::make_pair(3, QStringLiteral("O:)")));
}

TEST_F(SmileyPickerWidget, CaretAtEndAndDeactivation) {
    box.setPlainText(QStringLiteral("hi "));
    box.moveCursor(QTextCursor::End);
    picker.OpenFor(3, QPoint(0, 0));
    picker.ImageClick(21);
    EXPECT_EQ(box.toPlainText(), QString::fromUtf8("hi \u00A7)"));
    // Three characters and a code of two give 5. The section sign takes two bytes in UTF-8 but
    // counts as one QChar.
    EXPECT_EQ(box.textCursor().position(), 5);

    picker.OpenFor(0, QPoint(0, 0));  // no window: nothing happens
    // With no box to write to, the picker must stay hidden.
    EXPECT_FALSE(picker.isVisible());
    picker.OpenFor(3, QPoint(0, 0));
    // The event is sent directly, so the test does not depend on a window manager. Losing
    // activation closes the picker and inserts nothing.
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&picker, &deactivate);
    EXPECT_FALSE(picker.isVisible());
    EXPECT_EQ(box.toPlainText(), QString::fromUtf8("hi \u00A7)"));
}

}  // namespace
