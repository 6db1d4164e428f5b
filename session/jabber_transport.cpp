/*
 * Builds the Jabber requests as byte frames and applies the server's Jabber messages to the window
 * and the session's Jabber globals. The frame builders only return bytes; sending them is up to
 * the caller. HandleJabberTransportFrame switches on the first byte, updates the globals and
 * reports through TJabberTransportView, so it touches no window itself. A lost account and a
 * failed import arrive as the same message and are told apart by JabberAccount.
 */
#include "session/jabber_transport.h"

#include "app/utils/wire_text.h"
#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "session/session_state.h"
#include "session/signin_state.h"
#include "session/wire/message_codes.h"

#include <algorithm>
#include <string>

namespace {

bool IdChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-';
}

void AppendText(std::vector<uint8_t>& Out, const QString& Text) {
    const std::string bytes = ToCp1250(Text);
    Out.insert(Out.end(), bytes.begin(), bytes.end());
}

}  // namespace

TJabberAccountFrame ParseJabberAccountFrame(std::span<const uint8_t> Payload) {
    TJabberAccountFrame f;
    // A shorter frame leaves Full false; the handlers then stop after marking the account active,
    // with OwnJid empty.
    if (Payload.size() < 3)
        return f;
    f.Full = true;
    size_t start = 1;
    // FF is also the mark that ends the id, so in first place it is read as the flag. After the
    // code, the bytes FF 61 40 62 FF give an unencrypted account with the id a@b.
    if (Payload[1] == 0xFF) {
        f.Unencrypted = true;
        start = 2;
    }
    // With no closing FF the id runs to the end of the payload.
    auto end = std::find(Payload.begin() + start, Payload.end(), uint8_t(0xFF));
    f.Jid = FromCp1250(std::string_view(reinterpret_cast<const char*>(Payload.data()) + start,
                                        size_t(end - (Payload.begin() + start))));
    return f;
}

bool IsValidImportJid(const QString& Jid) {
    for (QChar c : Jid)
        if (!IdChar(c) && c != u'.' && c != u'@')
            return false;
    const qsizetype n = Jid.size();
    const qsizetype at = Jid.indexOf(u'@');
    const qsizetype dot = Jid.lastIndexOf(u'.');
    if (dot < 0 || at <= 0 || Jid.count(u'@') != 1 || dot < at || dot == n - 1)
        return false;
    // at < dot < n - 1, so every neighbour below lies inside the text
    return IdChar(Jid[dot - 1]) && IdChar(Jid[dot + 1]) && IdChar(Jid[at - 1]) &&
           IdChar(Jid[at + 1]);
}

std::vector<uint8_t> JabberImportFrame(uint8_t Own, const QString& Jid, const QString& Password,
                                       bool UseSsl) {
    std::vector<uint8_t> f{mcJabberImport, Own};
    AppendText(f, Jid);
    f.push_back(0xFF);
    AppendText(f, Password);
    f.push_back(0xFF);
    f.push_back(UseSsl ? 1 : 0);
    return f;
}

std::vector<uint8_t> JabberDeactivateFrame(uint8_t Own) {
    return {mcJabberDeactivate, Own};
}

std::vector<uint8_t> JabberAgentFrame(uint8_t Own, bool Activate, const QString& AgentJid) {
    // Here the action byte, 1 or 2, comes before Own, and the id runs to the end of the frame
    // without a closing FF.
    std::vector<uint8_t> f{mcJabberAgent, uint8_t(Activate ? 1 : 2), Own};
    AppendText(f, AgentJid);
    return f;
}

QString JabberDeactivateQuestion(bool Unencrypted, const QString& Jid) {
    QString q = LangText("Máte importován a aktivován ", "You have imported and activated ");
    if (Unencrypted)
        q += LangText("(nešifrovaně)", "(not encrypted)");
    q += LangText(" jabber účet ", " jabber account ");
    q += QLatin1Char('"') + Jid + QLatin1Char('"');
    q += LangText(", chcete jej odpojit?", ", do you want to deactivate it?");
    return q;
}

QString JabberAgentQuestion(bool AgentOnline, const QString& AgentJid) {
    return (AgentOnline ? sDeactivateAgentQuery : sActivateAgentQuery) + AgentJid +
           QStringLiteral("\"?");
}

QString JabberDownReasonText(int Reason) {
    switch (Reason) {
        case 1: return sJabberErrDisconnected;
        case 2: return sJabberErrOverloaded;
        case 3: return sJabberErrAuthType;
        case 4: return sJabberErrInternal;
        case 5: return sJabberErrUnreachable;
        case 10: return sJabberErrCredentials;
        case 0xFF: return sJabberErrDisabled;
        default: return {};
    }
}

void RestoreStatusRuleA(TJabberTransportView& View, const QString& CustomStatusText) {
    if (SessionState == 2)
        View.SetStatusText(CustomStatusText.isEmpty()
                               ? sStatusLoggedIn
                               : QStringLiteral("Status: ") + CustomStatusText);
    View.RecolourStatusText();
}

void RestoreStatusRuleB(TJabberTransportView& View) {
    // Searching without the first letter matches both Status and status, so a custom line such as
    // Status: away is left as it is.
    if (SessionState == 2 && !View.StatusText().contains(QStringLiteral("tatus")))
        View.SetStatusText(sStatusLoggedIn);
    View.RecolourStatusText();
}

namespace {

constexpr int kAlertLoggedIn = 5;
constexpr int kAlertInactive = 6;

void JabberDown(std::span<const uint8_t> Payload, TJabberTransportView& View,
                const QString& CustomStatusText) {
    // A frame without a reason byte counts as reason 0, which has no text, so a general message is
    // shown.
    const int reason = Payload.size() >= 2 ? Payload[1] : 0;
    const QString known = JabberDownReasonText(reason);
    // JabberAccount still holds the state from before this message and must be tested before it is
    // cleared. When true, an active account went down, and OwnJid is kept; when false, an import
    // failed, and the status is restored only if it still shows the activation text.
    if (JabberAccount) {
        RestoreStatusRuleA(View, CustomStatusText);
        JabberLoginPending = false;
        View.EnableJabberMenu(true);
        JabberAccount = false;
        if (known.isEmpty())
            View.ShowNote(TJabberNote::Warning, sJabberWentOffline);
        else
            View.ShowNote(TJabberNote::Error, known);
        View.ShowAlert(kAlertInactive, sAlertJabberTitle, sAlertJabberInactive);
        return;
    }
    // an import that failed
    if (View.StatusText() == sStatusActivatingJabber)
        RestoreStatusRuleA(View, CustomStatusText);
    JabberLoginPending = false;
    View.EnableJabberMenu(true);
    JabberAccount = false;
    OwnJid.clear();
    View.ShowNote(TJabberNote::Error, known.isEmpty() ? sJabberImportFailed : known);
}

}  // namespace

void HandleJabberTransportFrame(std::span<const uint8_t> Payload, TJabberTransportView& View,
                                const QString& CustomStatusText) {
    if (Payload.empty())
        return;
    switch (Payload[0]) {
        case mcJabberImported: {
            View.EnableJabberMenu(true);
            JabberAccount = true;
            // Cleared before parsing, so a short frame cannot leave the id of an earlier account
            // beside the new one.
            OwnJid.clear();
            const TJabberAccountFrame f = ParseJabberAccountFrame(Payload);
            if (!f.Full)
                return;
            JabberUnencrypted = f.Unencrypted;
            OwnJid = f.Jid;
            View.ShowNote(TJabberNote::Information, sJabberImported);
            return;
        }
        case mcJabberDeactivated:
            View.EnableJabberMenu(true);
            JabberAccount = false;
            OwnJid.clear();
            View.ShowNote(TJabberNote::Information, sJabberDeactivated);
            return;
        case mcJabberDeactivateFailed:
            // The account stays active; only the menu is released for another try.
            View.EnableJabberMenu(true);
            View.ShowNote(TJabberNote::Error, sJabberDeactivateFailed);
            return;
        case mcJabberLoggedIn: {
            JabberLoginPending = false;
            RestoreStatusRuleB(View);
            View.EnableJabberMenu(true);
            OwnJid.clear();
            JabberAccount = true;
            const TJabberAccountFrame f = ParseJabberAccountFrame(Payload);
            if (!f.Full)
                return;
            JabberUnencrypted = f.Unencrypted;
            OwnJid = f.Jid;
            View.ShowAlert(kAlertLoggedIn, sAlertJabberLoggedIn, OwnJid);
            return;
        }
        case mcJabberLoginFailed:
            if (!JabberAccount)
                return;
            JabberLoginPending = false;
            RestoreStatusRuleB(View);
            View.EnableJabberMenu(true);
            JabberAccount = false;
            View.ShowAlert(kAlertInactive, sAlertJabberTitle, sAlertJabberLoginFailed);
            return;
        case mcJabberDown:
            JabberDown(Payload, View, CustomStatusText);
            return;
        default:
            return;
    }
}
