/*
 * Carries the Jabber transport between the session and the main window in both directions.
 * Incoming transport frames go to HandleJabberTransportFrame, which acts on the window through a
 * small view adapter. Outgoing requests start at a menu entry, pass the session or contact checks,
 * ask the user, and leave as a frame through the contact action host. Both directions meet in the
 * main menu's Jabber entry, which a request disables and the view can enable again.
 */
#include "ui/main/jabber_actions.h"

#include <QLabel>

#include "app/utils/wire_text.h"
#include "lang/ui_texts.h"
#include "session/contacts/contact_record.h"
#include "session/jabber_transport.h"
#include "session/session_client.h"
#include "session/session_state.h"
#include "session/signin_state.h"
#include "session/wire/message_codes.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/dialogs/jabber_import_window.h"
#include "ui/dialogs/msg_queue.h"
#include "ui/main/alerts.h"
#include "ui/main/form1.h"
#include "ui/main/frame_handlers.h"

namespace {

// Holds only a reference to the window, so a view is cheap enough to be made for each frame and
// must not outlive the window.
class TMainJabberView : public TJabberTransportView {
public:
    explicit TMainJabberView(TForm1& f) : F(f) {}
    QString StatusText() const override { return F.statusbar->text(); }
    void SetStatusText(const QString& Text) override { F.statusbar->setText(Text); }
    void RecolourStatusText() override {}  // the status line keeps the skin's palette
    void EnableJabberMenu(bool Enabled) override { F.AktivovatJabber1->setEnabled(Enabled); }
    void ShowNote(TJabberNote Kind, const QString& Text) override {
        const uint8_t kind = Kind == TJabberNote::Information ? mkInformation
                             : Kind == TJabberNote::Warning   ? mkWarning
                                                              : mkError;
        DlgWin.ShowMsg(kind, false, Text);
    }
    void ShowAlert(int Image, const QString& Caption, const QString& Text) override {
        GlobalHinter.ShowAlert(Image, Caption, Text, -1);
    }

private:
    TForm1& F;
};

}  // namespace

void RegisterJabberHandlers(TSessionClient& session, TForm1& f) {
    // One handler serves all six codes; the payload goes on whole, and the called function tells
    // the messages apart.
    for (uint8_t code : {mcJabberDown, mcJabberImported, mcJabberDeactivated,
                         mcJabberDeactivateFailed, mcJabberLoginFailed, mcJabberLoggedIn})
        session.RegisterHandler(code, [&f](TSessionClient& s) {
            TMainJabberView view(f);
            HandleJabberTransportFrame(s.Payload(), view, f.CustomStatusText);
        });
}

void JabberTransportMenuClick(TForm1& f) {
    if (SessionState != 2 || !f.Session.ClientConnected())
        return;
    // Only an existing account with language index 0 or 1 goes on to deactivation; the other cases
    // end with the import window.
    if (!JabberAccount || (LanguageIndex != 0 && LanguageIndex != 1)) {
        ShowJabberImportWindow(&f, [&f] {
            f.AktivovatJabber1->setEnabled(false);
            // The session is checked again because this runs as a callback. The text is replaced
            // only while it is the plain signed-in one, so a custom status stays.
            if (SessionState == 2 && (f.statusbar->text() == QStringLiteral(" Připojeno") ||
                                      f.statusbar->text() == QStringLiteral(" Logged in")))
                f.statusbar->setText(sStatusActivatingJabber);
        });
        return;
    }
    // An unset Ask counts as a refusal, and nothing has been changed by then.
    if (!ContactActionHost.Ask ||
        !ContactActionHost.Ask(JabberDeactivateQuestion(JabberUnencrypted, OwnJid)))
        return;
    // Disabled before the frame goes out, so a second click cannot send the request twice.
    f.AktivovatJabber1->setEnabled(false);
    const auto frame = JabberDeactivateFrame(OwnSessionId);
    if (ContactActionHost.Send)
        ContactActionHost.Send(TActionFrame(frame.begin(), frame.end()));
}

void JabberAgentClick(int contact, const TContactActionHost& host) {
    // A negative index, such as one for no selection, is turned away before the list is read.
    if (!JabberAccount || contact < 0 || contact >= int(ContactList.size()))
        return;
    const Tklient& c = ContactList[size_t(contact)];
    if (c.Kind != ckJabber)
        return;
    const bool online = c.Status != psOffline;
    const QString jid = FromCp1250(c.Jid);
    if (!host.Ask || !host.Ask(JabberAgentQuestion(online, jid)))
        return;
    // The question gets the present state and the frame the wanted one: for an online agent, true
    // and false.
    const auto frame = JabberAgentFrame(OwnSessionId, !online, jid);
    if (host.Send)
        host.Send(TActionFrame(frame.begin(), frame.end()));
}
