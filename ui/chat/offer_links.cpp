/*
 * Puts an offer from a contact into a chat window. OpenOfferWindow comes first and picks, binds
 * and captions the window and writes the partner's header; AddOfferLinks then adds the two answers
 * and alerts the user. RemoveOfferLinks takes the answers out again, by the view position stored
 * with each link. The text view and w.Links therefore have to change together.
 */
#include "ui/chat/offer_links.h"

#include <QLabel>

#include <algorithm>

#include "app/utils/wire_text.h"
#include "chat/chat_incoming.h"
#include "ui/chat/chat_tab_container.h"
#include "ui/chat/chat_view.h"
#include "chat/chat_view_styles.h"
#include "ui/chat/chat_windows.h"
#include "lang/ui_texts.h"
#include "platform/clock.h"
#include "session/contacts/contact_record.h"
#include "session/session_state.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/dlg_win.h"

int ContactOfId(uint8_t id) {
    // Entry 0 is never searched, so 0 can mean "none". The size limit also covers an empty list,
    // where last is at most -1 and the loop does not run.
    const int last = std::min(ContactCount, int(ContactList.size()) - 1);
    for (int i = last; i >= 1; --i) {
        if (id != 0 && ContactList[size_t(i)].Id == id) {
            return i;
        }
    }
    return 0;
}

TForm2* OpenOfferWindow(const Tklient& c, uint8_t sender, const QString& captionText) {
    const TChatPick pick = ChatWinStates.PickForContact(sender);
    TForm2* w = ChatWindow(pick.Number);
    if (pick.Rule == TPickRule::None || !w) {
        DlgWin.ShowMsg(2, false, sChatWindowLimit);
        return nullptr;
    }
    TChatWinState& s = w->State();
    // The links hold item numbers of the view, so they lose their meaning once it is cleared.
    if (pick.Reset) {
        w->RichView1->ClearView();
        w->Links.Clear();
    }
    const QString login = FromCp1250(c.Login);
    s.Proto = cpNative;
    s.ContactId = sender;
    BindContact(s, c.Login);
    s.CaptionText = captionText;
    s.Caption =
        c.StatusText.isEmpty() ? captionText : captionText + QStringLiteral(" - ") + c.StatusText;
    w->RefreshCaption();

    TChatView* v = w->RichView1;
    v->AddText(csSpacer, QStringLiteral(" "), true);
    const QString name = c.Alias.isEmpty() ? login : c.Alias;
    v->AddText(
        csPartnerHeader,
        name + QStringLiteral(" (") + ChatTimeText(CurrentTime()) + QStringLiteral(") :"),
        true);
    // The offer ends a typing notice that is still showing, together with its timer.
    w->remtype.Stop();
    TypingNoticeExpired(s);
    w->sLabel1->clear();
    return w;
}

void AddOfferLinks(TForm2& w, Tlnks link, const QString& yesCommand, const QString& yesText,
                   const QString& noCommand, const QString& noText) {
    TChatView* v = w.RichView1;
    v->AddText(csSpacer, QStringLiteral("  "), true);
    // Taken after the spacer, so it is the number of the first link. With 7 items in the view, the
    // two links and the gap become items 7, 8 and 9, and both links store 7.
    link.ItemNo = v->ItemCount();
    link.Command = yesCommand;
    v->AddText(csCommandLink, yesText, false);
    v->AddText(csMessageText, QStringLiteral("   "), false);
    v->AddText(csCommandLink, noText, false);
    w.Links.Append(link);
    link.Command = noCommand;
    w.Links.Append(link);
    v->FormatView();
    v->ScrollToEnd();

    TChatWinState& s = w.State();
    s.PartnerOnline = true;
    s.Pending = true;
    s.SendEnabled = true;
    s.InUse = true;
    s.ViewEmpty = false;
    w.SyncFromState();
    // A window of its own is shown without activation and flashed; a docked one becomes a
    // flashing tab of the container.
    const int n = w.Number();
    const bool watched = Form34 && IsChatWinTabbed(n) && Form34->Watching(n);
    const TChatAlertPlan plan =
        DecideChatAlert(s, TAlertKind::ChatMessage, ofChatTabs && Form34, ofChatMinimized, watched);
    // A docked window is flashed as a tab, so the alert for a separate window is skipped.
    if (plan.DockTab) {
        Form34->AddChatTab(&w, n);
        if (plan.FlashTab) {
            Form34->FlashChatTab(n);
        }
        return;
    }
    w.ApplyAlert(plan);
}

void RemoveOfferLinks(TForm2& w, int first) {
    Tlnks* link = w.Links.At(first);
    if (!link) {
        return;
    }
    w.RichView1->DeleteItems(link->ItemNo, 3);
    w.Links.RemovePair(first);
    w.RichView1->FormatView();
    w.RichView1->RepaintView();
    w.RichView1->ScrollToEnd();
}
