// The help, connection information, about and agreement windows over their texts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTreeWidget>

#include "ui/dialogs/licence_window.h"
#include "lang/help_markup.h"
#include "lang/help_texts.h"
#include "lang/languages.h"
#include "session/nat_info.h"
#include "session/wire/message_codes.h"
#include "session/signin_state.h"
#include "settings/settings_globals.h"
#include "tests/support/test_app.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/dialogs/info_windows.h"

namespace {

// The character format at the start of the text that equals word in the help view.
QTextCharFormat FormatOf(QTextEdit* view, const QString& word) {
    QTextCursor found = view->document()->find(word);
    EXPECT_FALSE(found.isNull()) << word.toStdString();
    QTextCursor at(view->document());
    // charFormat() gives the format of the character before the cursor. At the start of the word
    // that would be the preceding text, so the cursor goes one character further in.
    at.setPosition(found.selectionStart() + 1);
    return at.charFormat();
}

TEST(HelpTexts, EveryTopicParsesToClosedSpans) {
    // The lists name entries that must be present; further headings or marks in a text do not fail
    // the test.
    const struct {
        int topic;
        std::vector<const char*> headings, subheadings, marks;
    } cases[] = {
        {0, {"Hlavní menu"}, {}, {"Přidat kontakt", "Jabber transport", "Nastavit status",
                                  "Správa účtu", "Nápověda", "Info o připojení", "Aktualizovat",
                                  "Ukončit"}},
        {1, {"Info o připojení"}, {"Přihlášen pod účtem", "Server", "Šifrování spojení",
                                   "Tato aplikace", "Aktuálně dostupná", "Chování NAT"},
         {"Typ A (zelená)", "Typ B (tyrkysová)", "Typ C (oranžová)", "Typ D (purpurová)",
          "Typ E (červená)"}},
        {2, {"Hovor", "Okno hovoru - Telefon"},
         {"Zahájení hovoru", "Konferenční hovor", "Nastavení zvuku"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.topic);
        QString text;
        ASSERT_TRUE(HelpResourceText(HelpTopicResource(c.topic).toUpper(), text));
        // Finds a line feed without a carriage return before it. The help texts have to use CR LF
        // throughout.
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[^\r]\n"))));
        QStringList headings, subheadings, marks;
        int jumps = 0;
        for (const THelpPiece& p : ParseHelpMarkup(text)) {
            // The parser consumes the mark-up characters, so one left in a piece points to a mark
            // in the text that is not written properly.
            EXPECT_FALSE(p.Text.contains('^') || p.Text.contains('$')) << p.Text.toStdString();
            if (p.Style == hsHeading)
                headings << p.Text;
            if (p.Style == hsSubheading)
                subheadings << p.Text;
            if (p.Style == hsMark)
                marks << p.Text;
            // The comparison adds 1 for a jump and 0 otherwise. Only topic 0 contains one.
            jumps += p.Style == hsJump;
        }
        for (const char* h : c.headings)
            EXPECT_TRUE(headings.contains(QString::fromUtf8(h))) << h;
        for (const char* s : c.subheadings)
            EXPECT_TRUE(subheadings.contains(QString::fromUtf8(s))) << s;
        for (const char* m : c.marks)
            EXPECT_TRUE(marks.contains(QString::fromUtf8(m))) << m;
        EXPECT_EQ(jumps, c.topic == 0 ? 1 : 0);
    }
    QString none;
    // Topics run from 0 to 2. Past them the resource name is empty, and a name that does not exist
    // makes the lookup return false.
    EXPECT_TRUE(HelpTopicResource(3).isEmpty());
    EXPECT_FALSE(HelpResourceText(QStringLiteral("vantokhelp_other"), none));
}

// The windows live in global pointers that outlast a test. TearDown deletes them and sets them to
// null, so each test starts without windows; deleting a null pointer does nothing.
class InfoWindows : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureTestApp();
        LanguageIndex = 1;
        ApplyEnglishTexts();
    }
    // The windows go with each test, and so do the messages it left queued.
    void TearDown() override {
        delete Form14;
        delete Form20;
        delete Form4;
        delete Form6;
        delete Form24;
        delete Form27;
        Form14 = nullptr;
        Form20 = nullptr;
        Form4 = nullptr;
        Form6 = nullptr;
        Form24 = nullptr;
        Form27 = nullptr;
        // DlgWin is shared by the whole program, so a message left waiting here would turn up in a
        // later test. Front() returns null once the queue is empty, which ends the loop.
        while (DlgWin.Queue.Front())
            DlgWin.Queue.PopFront();
    }
};

TEST_F(InfoWindows, HelpTopicsFromMenuTreeAndConnectionWindow) {
    ShowHelpTopic(0);
    ASSERT_NE(Form14, nullptr);
    EXPECT_TRUE(Form14->isVisible());
    EXPECT_EQ(Form14->CurrentTopic, 0);
    QTextEdit* view = Form14->RichView1;
    EXPECT_EQ(view->document()->firstBlock().text().trimmed(), QString::fromUtf8("Hlavní menu"));
    const QTextCharFormat heading = FormatOf(view, QString::fromUtf8("Hlavní menu"));
    EXPECT_EQ(heading.font().pointSize(), 12);
    EXPECT_TRUE(heading.font().bold());
    EXPECT_EQ(heading.foreground().color(), QColor(128, 0, 128));
    // The jump shows underlined in green within its sentence.
    const QTextCharFormat jump = FormatOf(view, QStringLiteral("zde"));
    EXPECT_TRUE(jump.font().underline());
    EXPECT_EQ(jump.foreground().color(), QColor(0, 128, 0));
    // The jump is only formatted like a link; the document holds no anchor for it.
    EXPECT_FALSE(jump.isAnchor());

    // The tree loads topic 1; a second click on the same node does not reload it.
    QTreeWidgetItem* main = Form14->TreeView1->topLevelItem(0);
    QTreeWidgetItem* info = main->child(0);
    Form14->TreeView1->setCurrentItem(info);
    // Read after the node is selected, so the increase by one shows that the click does the
    // loading.
    const int loads = Form14->Loads;
    // The handler is called directly and works on the current item, so no mouse event is needed.
    Form14->TreeView1Click();
    EXPECT_EQ(Form14->CurrentTopic, 1);
    EXPECT_EQ(Form14->Loads, loads + 1);
    Form14->TreeView1Click();
    EXPECT_EQ(Form14->Loads, loads + 1);

    // From the connection window: topic 1 again, the selected node collapsed.
    Form14->TreeView1->setCurrentItem(main);
    main->setExpanded(true);
    ShowHelpTopic(1);
    EXPECT_FALSE(main->isExpanded());
    EXPECT_EQ(view->document()->firstBlock().text().trimmed(), QString::fromUtf8("Info o připojení"));

    // There is no topic 7. The window hides and the reason goes to DlgWin, where LastText can be
    // read without running the event loop. The message is in Czech although the fixture sets
    // English.
    ShowHelpTopic(7);
    EXPECT_FALSE(Form14->isVisible());
    EXPECT_EQ(DlgWin.LastText(), QString::fromUtf8("Zdroj pro vybranou nápovědu nebyl nalezen."));
}

TEST_F(InfoWindows, ConnectionInfoFillsFromFactsAndFollowsNatResult) {
    ShowConnectionInfo();
    ASSERT_NE(Form20, nullptr);
    TConnectionFacts f;
    f.Language = 1;
    f.Connected = true;
    f.SessionState = 2;
    f.PublicIP = "198.51.100.20";
    f.NatType = 5;
    f.LoginName = QStringLiteral("alice");
    f.ChannelEncrypted = false;
    f.OwnVersion = {1, 2, 3, 4};
    Form20->Facts = [f] { return f; };
    // The window was filled when it first opened, before Facts was replaced. Closing and showing
    // it again makes it read the new facts.
    Form20->close();
    Form20->show();
    EXPECT_EQ(Form20->windowTitle(), "Connection info");
    EXPECT_EQ(Form20->infol1->text(), "alice");
    EXPECT_EQ(Form20->infol3->text(), "No");
    // Without encryption the first label says "No" and the second one is hidden.
    EXPECT_TRUE(Form20->infol32->isHidden());
    // Version {1, 2, 3, 4} is written "1.2.3 b4" here, while the about window writes "1.2.3 build
    // 4".
    EXPECT_EQ(Form20->sLabel13->text(), "1.2.3 b4");
    // NatType 5 is type E, the fifth letter.
    EXPECT_EQ(Form20->sLabel17->text(), "Quite random (type E)");
    EXPECT_EQ(Form20->sLabel19->text(), "198.51.100.20");
    EXPECT_TRUE(NatLabels.Visible);

    // A NAT result while the window shows rewrites its labels.
    const uint8_t natB[] = {mcNatInfo, niNatClass, ncPredictable};
    // The message holds three bytes: the message code, the kind of NAT information and the class.
    // The labels change at once, without the window being closed and shown again.
    ApplyNatInfo(natB, true, 1, [](std::string_view) { return false; });
    EXPECT_EQ(Form20->sLabel17->text(), "Predictable (type B)");
    EXPECT_EQ(Form20->sLabel20->text(), "Troubled NAT. Success of direct");

    // A double click on the address copies it to Edit1 and to the clipboard. Edit1 is checked in
    // any case, the clipboard only where the platform provides one.
    Form20->sLabel19DblClick();
    EXPECT_EQ(Form20->Edit1->text(), "198.51.100.20");
    if (!QGuiApplication::clipboard()->text().isEmpty()) {  // offscreen may have none
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "198.51.100.20");
    }
    Form20->close();
    // The flag follows the window: set while it shows and cleared when it closes.
    EXPECT_FALSE(NatLabels.Visible);
}

TEST_F(InfoWindows, AboutWindowAndItsSubWindows) {
    OwnVersion = {1, 2, 3, 4};
    DateFormatIndex = 2;
    ShowAboutWindow();
    ASSERT_NE(Form4, nullptr);
    EXPECT_EQ(Form4->sLabel6->text(), "Ver.: 1.2.3 build 4");
    // The expected text comes from the same formatting function, so a new release date does not
    // break the test. The slash checked next belongs to date format 2.
    EXPECT_EQ(Form4->sLabel19->text(), ReleaseDateText(ReleaseDate(), 2));
    EXPECT_TRUE(Form4->sLabel19->text().contains('/'));
    EXPECT_EQ(Form4->sLabelProtocol->text(), "Protocol: 0.15");

    const struct {
        QPushButton* link;
        // A function and not a pointer, so the window is asked for only after the click on its
        // link.
        TAboutSubWindow* (*window)();
        const char* firstLine;
    } subs[] = {
        {Form4->sWebLabel1, ChangeLogWindow, "- "},
        {Form4->sWebLabel4, ComponentsWindow, "Aplikace Vantok"},
    };
    for (const auto& s : subs) {
        s.link->click();
        // The about window is disabled while a sub-window is open and enabled again when that
        // closes. This blocks it like a modal window would, but click() returns and the test can
        // go on.
        EXPECT_FALSE(Form4->isEnabled());
        TAboutSubWindow* w = s.window();
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(w->Memo1->toPlainText().startsWith(QString::fromUtf8(s.firstLine)));
        w->sBitBtn1->click();
        EXPECT_TRUE(Form4->isEnabled());
    }
    // Every component with its licence, one line each.
    const QString components = ComponentsWindow()->Memo1->toPlainText();
    for (const char* line :
         {"> Indy (Internet Direct 9) - BSD licence", "> JEDI knihovny (JCL, JVCL) - MPL 1.1",
          "> Speex - BSD licence", "> Theora - BSD licence", "> DCPcrypt 2 - MIT licence",
          "> FastMM - MPL 1.1", "> BTMemoryModule - MPL 1.1", "> DSPack - MPL 1.1",
          "> Qt 6 - LGPL 3"})
        EXPECT_TRUE(components.contains(QString::fromUtf8(line))) << line;

    // From the about window the agreement only shows its text.
    EulaAccepted = false;
    // EulaAccepted is false at this point and must still be false at the end: reading the
    // agreement and closing it does not count as accepting it.
    Form4->sWebLabel5->click();
    ASSERT_NE(Form27, nullptr);
    EXPECT_TRUE(Form27->isVisible());
    // A modal window could hold up the click; this one must leave the about window's caller
    // running.
    EXPECT_FALSE(Form27->isModal());
    // Of the three buttons only the third, captioned "Close", remains when the agreement is merely
    // shown.
    EXPECT_TRUE(Form27->sBitBtn1->isHidden());
    EXPECT_TRUE(Form27->sBitBtn2->isHidden());
    EXPECT_FALSE(Form27->sBitBtn3->isHidden());
    EXPECT_TRUE(Form27->Memo2->isVisible());
    EXPECT_FALSE(Form27->Memo1->isVisible());
    EXPECT_EQ(Form27->sBitBtn3->text(), "Close");
    Form27->sBitBtn3->click();
    EXPECT_FALSE(Form27->isVisible());
    EXPECT_FALSE(EulaAccepted);
}

}  // namespace
