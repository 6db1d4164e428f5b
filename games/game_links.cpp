#include "games/game_links.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTime>

#include "app/utils/wire_text.h"
#include "chat/chat_view.h"
#include "chat/chat_view_styles.h"
#include "chat/chat_window.h"
#include "chat/chat_windows.h"
#include "games/game_hub.h"
#include "lang/ui_texts.h"
#include "platform/clock.h"
#include "session/contacts/contact_record.h"
#include "session/session_state.h"
#include "session/wire/message_codes.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/main/alerts.h"

namespace {

constexpr int InvitationAlertPicture = 24;

QString Tr(const char* cz, const char* en) {
    return QString::fromUtf8(LanguageIndex == 1 ? en : cz);
}

// The last contact with this session id, 0 when none.
int ContactOf(uint8_t id) {
    const int last = std::min(ContactCount, int(ContactList.size()) - 1);
    for (int i = last; i >= 1; --i) {
        if (id != 0 && ContactList[size_t(i)].Id == id) {
            return i;
        }
    }
    return 0;
}

// Removes the pair of links that starts at jump id first and its three view items.
void RemoveLinkPair(TForm2& w, int first) {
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

}  // namespace

void InviteGame(uint8_t sender, int32_t gameId, const TBytes& frame, uint8_t gameType) {
    const int k = ContactOf(sender);
    if (k == 0) {
        const uint8_t note[2] = {mcUnknownSender, OwnSessionId};
        if (GameFrameSink) {
            GameFrameSink(TBytes(note, note + 2));
        }
        return;
    }
    const Tklient& c = ContactList[size_t(k)];
    const TChatPick pick = ChatWinStates.PickForContact(sender);
    TForm2* w = ChatWindow(pick.Number);
    if (pick.Rule == TPickRule::None || !w) {
        DlgWin.ShowMsg(2, false, sChatWindowLimit);
        return;
    }
    TChatWinState& s = w->State();
    if (pick.Reset) {
        w->RichView1->ClearView();
        w->Links.Clear();
    }
    const QString login = FromCp1250(c.Login);
    s.Proto = cpNative;
    s.ContactId = sender;
    BindContact(s, c.Login);
    s.CaptionText = login;
    s.Caption = c.StatusText.isEmpty() ? login : login + QStringLiteral(" - ") + c.StatusText;
    w->RefreshCaption();

    TChatView* v = w->RichView1;
    v->AddText(csSpacer, QStringLiteral(" "), true);
    const QString name = c.Alias.isEmpty() ? login : c.Alias;
    v->AddText(
        csPartnerHeader,
        name + QStringLiteral(" (") + ChatTimeText(CurrentTime()) + QStringLiteral(") :"),
        true);
    w->remtype.Stop();
    TypingNoticeExpired(s);
    w->sLabel1->clear();
    if (!c.Alias.isEmpty()) {
        v->AddText(csNote,
                   Tr("# Uživatel \"", "# User \"") + c.Alias + QStringLiteral("\" (") + login +
                       Tr(") Vás zve k účasti na hře", ") is inviting you to play game"),
                   true);
    } else {
        v->AddText(csNote,
                   Tr("# Uživatel \"", "# User \"") + login +
                       Tr("\" Vás zve k účasti na hře", "\" is inviting you to play game"),
                   true);
    }
    const QString game = GameName(gameType);
    v->AddText(csNote, Tr("# Hra: ", "# Name: ") + game, true);
    GlobalHinter.ShowAlert(InvitationAlertPicture, Tr("Pozvánka ke hře", "Game invitation"),
                           game + Tr(" od ", " from ") + login, -1);

    v->AddText(csSpacer, QStringLiteral("  "), true);
    Tlnks link;
    link.Kind = 2;
    link.PeerId = sender;
    link.Byte1 = uint8_t(std::min<size_t>(frame.size(), 255));
    link.Byte2 = gameType;
    link.Value = int64_t(uint32_t(gameId));
    link.Payload = frame;
    link.ItemNo = v->ItemCount();
    link.Command = QStringLiteral("gameyes");
    v->AddText(csCommandLink, Tr("Vstoupit", "Enter"), false);
    v->AddText(csMessageText, QStringLiteral("   "), false);
    v->AddText(csCommandLink, Tr("Odmítnout", "Refuse"), false);
    w->Links.Append(link);
    link.Command = QStringLiteral("gameno");
    w->Links.Append(link);
    v->FormatView();
    v->ScrollToEnd();

    s.PartnerOnline = true;
    s.Pending = true;
    s.SendEnabled = true;
    s.InUse = true;
    s.ViewEmpty = false;
    w->SyncFromState();
    TChatAlertPlan plan;
    plan.ShowInactive = true;
    plan.Flash = true;
    w->ApplyAlert(plan);
}

bool FollowGameLink(TForm2& w, int jumpId) {
    Tlnks* link = w.Links.At(jumpId);
    if (!link || link->Kind != 2 ||
        (link->Command != QLatin1String("gameyes") && link->Command != QLatin1String("gameno"))) {
        return false;
    }
    const bool accept = link->Command == QLatin1String("gameyes");
    const int first = accept ? jumpId : jumpId - 1;
    const uint8_t type = link->Byte2;
    const uint8_t inviter = uint8_t(link->PeerId);
    const int32_t gameId = int32_t(uint32_t(link->Value));
    const TBytes frame = link->Payload;
    const bool bound = w.State().ContactId > 0;
    // The links go first, then the answer (accepting may open a game window).
    RemoveLinkPair(w, first);
    if (!bound) {
        return true;
    }
    if (accept) {
        Games().AcceptInvitation(type, inviter, gameId, frame);
    } else {
        Games().RefuseInvitation(type, inviter, gameId);
        w.Memo2->setFocus();
    }
    return true;
}

void WithdrawGameInvitation(uint8_t gameType, uint8_t sender, int32_t gameId) {
    for (int n = 1; n <= ChatPoolSize; ++n) {
        TForm2* w = ChatWindow(n);
        if (!w) {
            continue;
        }
        const auto& all = w->Links.All();
        for (int i = 0; i < int(all.size()); ++i) {
            const Tlnks& l = all[size_t(i)];
            if (l.Kind == 2 && l.Command == QLatin1String("gameno") && l.PeerId == sender &&
                int32_t(uint32_t(l.Value)) == gameId && l.Byte2 == gameType) {
                FollowGameLink(*w, i);
                const QString game =
                    gameType == gtGomoku ? Tr("Piškvorky", "Connect Five") : GameName(gameType);
                w->AddNoteLine(LanguageIndex == 1
                                   ? QStringLiteral("# User has cancelled ") + game +
                                         QStringLiteral(" game invitation.")
                                   : QStringLiteral("# Uživatel zrušil pozvánku ke hře ") + game +
                                         QStringLiteral("."));
                break;
            }
        }
    }
}
