/*
 * Shows game invitations in chat windows as a pair of links and turns a click on one of them into
 * an answer to the controller. InviteGame stores the game type, inviter, game id and original
 * frame in the link, so FollowGameLink can answer without any other record of the invitation. A
 * withdrawal looks for the matching refuse link and follows it as a click would. The accept link
 * has to come directly before its refuse link, because the position of the pair is worked out from
 * that.
 */
#include "games/game_links.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTime>

#include "app/utils/wire_text.h"
#include "ui/chat/chat_view.h"
#include "chat/chat_view_styles.h"
#include "ui/chat/chat_window.h"
#include "ui/chat/chat_windows.h"
#include "ui/chat/offer_links.h"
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

}  // namespace

void InviteGame(uint8_t sender, int32_t gameId, const TBytes& frame, uint8_t gameType) {
    const int k = ContactOfId(sender);
    if (k == 0) {
        // The reply is two bytes, the code and the own session id, and goes through the same sink
        // as the game frames.
        const uint8_t note[2] = {mcUnknownSender, OwnSessionId};
        if (GameFrameSink) {
            GameFrameSink(TBytes(note, note + 2));
        }
        return;
    }
    const Tklient& c = ContactList[size_t(k)];
    TForm2* w = OpenOfferWindow(c, sender, FromCp1250(c.Login));
    if (!w) {
        return;
    }
    TChatView* v = w->RichView1;
    const QString login = FromCp1250(c.Login);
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

    Tlnks link;
    link.Kind = 2;
    link.PeerId = sender;
    // The length is capped to fit one byte: a frame of 300 bytes gives 255, while Payload still
    // holds all 300.
    link.Byte1 = uint8_t(std::min<size_t>(frame.size(), 255));
    link.Byte2 = gameType;
    // Going through uint32_t keeps the 32 bits without sign extension: game id -1 is stored as
    // 4294967295, and the reverse casts below give -1 again.
    link.Value = int64_t(uint32_t(gameId));
    link.Payload = frame;
    AddOfferLinks(*w, link, QStringLiteral("gameyes"), Tr("Vstoupit", "Enter"),
                  QStringLiteral("gameno"), Tr("Odmítnout", "Refuse"));
}

bool FollowGameLink(TForm2& w, int jumpId) {
    Tlnks* link = w.Links.At(jumpId);
    // Links of another kind or command are left untouched and reported as not handled.
    if (!link || link->Kind != 2 ||
        (link->Command != QLatin1String("gameyes") && link->Command != QLatin1String("gameno"))) {
        return false;
    }
    const bool accept = link->Command == QLatin1String("gameyes");
    // Finds the first link of the pair. With accept at 4 and refuse at 5, a click on either gives
    // 4.
    const int first = accept ? jumpId : jumpId - 1;
    const uint8_t type = link->Byte2;
    const uint8_t inviter = uint8_t(link->PeerId);
    const int32_t gameId = int32_t(uint32_t(link->Value));
    // A copy, like the values above, because the link must not be read once RemoveOfferLinks has
    // run.
    const TBytes frame = link->Payload;
    const bool bound = w.State().ContactId > 0;
    // The links go first, then the answer (accepting may open a game window).
    RemoveOfferLinks(w, first);
    // Without a bound contact the links still disappear and the click counts as handled, but no
    // answer reaches the controller.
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
    // Window numbers start at 1, and numbers without a created window are skipped.
    for (int n = 1; n <= ChatPoolSize; ++n) {
        TForm2* w = MadeChatWindow(n);
        if (!w) {
            continue;
        }
        const auto& all = w->Links.All();
        for (int i = 0; i < int(all.size()); ++i) {
            const Tlnks& l = all[size_t(i)];
            // Inviter, game id and type must all agree, so other invitations from the same contact
            // stay open.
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
                // Following the link removed entries from the list being walked, so neither the
                // loop nor l may be used further. Only this window's search ends; the next windows
                // are still examined.
                break;
            }
        }
    }
}
