/*
 * Fills the tabbed chat container with invented conversations, hands it to Shoot twice, and then
 * empties what it used. The first picture has three conversations with text, the second adds
 * windows 4 to 20 so that the tab strip overflows. The function works on the shared Form34 and the
 * numbered chat windows, so the cleanup decides what a later user of those windows finds.
 */
#include "tools/screenshots/sample_chat_tabs.h"

#include <QPlainTextEdit>

#include "ui/chat/chat_tab_container.h"
#include "ui/chat/chat_window.h"
#include "ui/chat/chat_windows.h"
#include "settings/settings_globals.h"

void ShootSampleChatTabs(const QString& Lang,
                         const std::function<void(QWidget*, const QString&)>& Shoot) {
    if (!Form34) {
        return;
    }
    const bool czech = Lang == QStringLiteral("cs");
    struct TChat {
        int Number;
        const char* Login;
        const char* Caption;
        int ContactId;
        const char* Partner;
        const char* Own;
    };
    const TChat chats[] = {
        {1, "bob", "Bob", 5, "Ahoj Alice, máš chvilku?", "Jasně, co potřebuješ?"},
        {2, "carol", "Karolína", 6, "Posílám fotky z výletu :-)", "Díky!"},
        {3, "dana", "dana", 0, "Zítra se ozvu.", "Dobře, měj se."},
    };
    const QString me = czech ? QStringLiteral("Já") : QStringLiteral("Me");
    for (const TChat& c : chats) {
        TForm2* w = ChatWindow(c.Number);
        if (!w) {
            return;
        }
        TChatWinState& W = w->State();
        W.ContactLogin = c.Login;
        W.ContactId = c.ContactId;
        W.CaptionText = QString::fromUtf8(c.Caption);
        W.Caption = W.CaptionText;
        W.TabIndex = TabNotDocked;
        w->RichView1->ClearView();
        w->RichView1->AddText(2, W.CaptionText + QStringLiteral(" (10:41:07) :"), true);
        w->AddRichText(QString::fromUtf8(c.Partner), 0);
        w->RichView1->AddText(1, me + QStringLiteral(" (10:42:15):"), true);
        w->AddRichText(QString::fromUtf8(c.Own), 0);
        w->RichView1->FormatView();
        Form34->AddChatTab(w, c.Number);
    }
    ChatWindow(1)->Memo2->setPlainText(czech ? QStringLiteral("Potřebuji poradit s ")
                                             : QStringLiteral("I need a hand with "));
    Form34->SelectChatTab(1);
    // Tab 1 was selected just before, so the flashing tab is one that is not in front.
    Form34->FlashChatTab(2);
    Form34->resize(560, 440);
    Shoot(Form34, QStringLiteral("TForm34_") + Lang);

    // Twenty chats: the strip scrolls, the current tab in view.
    for (int n = 4; n <= 20; ++n) {
        TForm2* w = ChatWindow(n);
        // A missing window ends the filling early, yet the second picture is still taken with the
        // tabs added so far.
        if (!w) {
            break;
        }
        TChatWinState& W = w->State();
        W.ContactLogin = "contact" + std::to_string(n);
        W.ContactId = 100 + n;
        W.CaptionText = QString::fromStdString(W.ContactLogin);
        W.Caption = W.CaptionText;
        W.TabIndex = TabNotDocked;
        Form34->AddChatTab(w, n);
    }
    Form34->resize(500, 440);
    Form34->SelectChatTab(12);
    Shoot(Form34, QStringLiteral("TForm34_many_") + Lang);
    Form34->CloseAllTabs(ofChatTabs);
    for (int n = 4; n <= 20; ++n) {
        if (TForm2* w = ChatWindow(n)) {
            // Assigning a default TChatWinState wipes the window's number along with the rest, so
            // it is written back at once.
            w->State() = TChatWinState{};
            w->State().Number = n;
        }
    }
    for (const TChat& c : chats) {
        TForm2* w = ChatWindow(c.Number);
        // These windows also hold message text, and window 1 a half-typed line, which resetting
        // the state alone would not remove.
        w->RichView1->ClearView();
        w->Memo2->clear();
        w->State() = TChatWinState{};
        w->State().Number = c.Number;
    }
}
