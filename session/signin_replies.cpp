/*
 * Handles the server's replies to a registration or sign-in other than the acceptance.
 * HandleSignInReply branches on the first byte of the received frame. Registration results and
 * account or password refusals drop the connection, show a message and open the sign-in window
 * again, while a full server ends with the message. A protocol mismatch or a rejected client also
 * stops the reconnecting and resets the buttons. Server terms are the exception: the connection
 * stays up for the user's answer.
 */
#include "session/signin_replies.h"

#include "app/utils/wire_text.h"
#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "session/dispatcher.h"
#include "session/session_client.h"
#include "session/session_state.h"
#include "session/session_view.h"
#include "session/signin_checks.h"
#include "session/signin_messages.h"
#include "session/signin_state.h"
#include "session/wire/frame_reader.h"
#include "session/wire/message_codes.h"
#include "settings/settings_globals.h"

namespace {

// The text is taken by value, so the replacing works on a copy; a placeholder that is absent
// changes nothing.
QString Fill(QString text, const QString& login, const QString& server) {
    return text.replace(QStringLiteral("{login}"), login)
        .replace(QStringLiteral("{server}"), server);
}

// Both have to go: SignInOkChecks reuses a stored hash without looking at the flag, so a hash left
// behind could bring the refused password back.
void ForgetSavedPassword() {
    UseSavedPassword = false;
    SavedPasswordHash.clear();
}

}  // namespace

// Ends an attempt that the server has answered. NoAutoReconnect is raised before the disconnect,
// so that it already holds when the connection goes.
void TSessionClient::TearDownSignIn() {
    LogBlink.Stop();
    ViewRef.ShowSignInProgress(false);
    NoAutoReconnect = true;
    DisconnectClient();
}

// Touches the window only; its callers have disconnected before.
void TSessionClient::ResetToSignedOut() {
    ViewRef.SetConnectButtonText(LangText("Připojit", "Log in"));
    ViewRef.ShowStatusText(sStatusNotConnected);
    ViewRef.ContactButtonsEnabled(false);
    ViewRef.EnableConnectButton(true);
}

// Puts the server's terms to the user and sends back the typed code. A frame that does not parse
// is dropped without an answer, and the connection stays as it was.
void TSessionClient::OnServerTerms() {
    std::optional<TServerTermsMsg> terms = ParseServerTerms(RecvBuffer.data(), FrameLength);
    if (!terms)
        return;
    // Filled before the question, because AskServerTerms is handed only the place for the code.
    // The picture is moved out, while the token stays in terms for the answer.
    RegImage = std::move(terms->Picture);
    ServerEulaTitle = terms->Title;
    ServerEulaText2 = terms->Owner;
    ServerEulas = std::move(terms->Eulas);
    QString code;
    const bool agreed = ViewRef.AskServerTerms(code);
    RegImage.clear();
    // clear() alone keeps the capacity; this asks for the picture's memory back.
    RegImage.shrink_to_fit();
    if (!agreed) {
        // The connection may have ended while the question was open, and then there is nothing to
        // log out of.
        if (ClientConnected())
            SignInLogout();
        return;
    }
    // The token goes back exactly as received, with the code in CP1250.
    const std::vector<uint8_t> answer = BuildServerTermsAnswer(terms->Token, ToCp1250(code));
    SendFrame(answer.data(), static_cast<int>(answer.size()));
}

QString RegisteredText(const QString& login, const QString& server) {
    const bool official = IsOfficialServer(server);
    QStringList lines;
    if (official)
        lines << LangText("Váš účet \"{login}\" na oficiálním serveru byl úspěšně vytvořen.",
                          "Your account \"{login}\" on official server was successfully created.");
    else
        lines << LangText(
            "Váš účet \"{login}\" na serveru \"{server}\" byl úspěšně vytvořen.",
            "Your account \"{login}\" on server \"{server}\" was successfully created.");
    // The empty string makes a blank line before the warning once the lines are joined.
    lines << LangText("Nyní se můžete přihlásit.", "You can log in now.") << QString();
    // The warning exists for language indexes 0 and 1; with another index the text ends after the
    // blank line.
    if (LanguageIndex == 0) {
        if (official)
            lines << QString::fromUtf8(
                         "* Upozornění * : Z důvodu bezpečného uložení hesla (jednosměrný hash) na "
                         "serveru není možné jej Vám")
                  << QString::fromUtf8(
                         "v případě zapomenutí sdělit. Pokud však uvedete v osobních informacích "
                         "svůj email, a pošlete z něj žádost,")
                  << QString::fromUtf8(
                         "může být vaše heslo nastaveno na jiné a odesláno na tento email. Heslo "
                         "si pak po přihlášení můžete změnit.");
        else
            lines << QString::fromUtf8(
                         "* Upozornění * : Z důvodu bezpečného uložení hesla (jednosměrný hash) na "
                         "serveru není možné jej Vám v připadě zapomenutí sdělit.")
                  << QString::fromUtf8(
                         "Pokud však uvedete v osobních informacích svůj email, a pošlete z něj "
                         "žádost, může být vaše heslo")
                  << QString::fromUtf8(
                         "nastaveno na jiné a odesláno na tento email. Heslo si pak po přihlášení "
                         "můžete změnit.");
    } else if (LanguageIndex == 1) {
        // The + binds tighter than <<, so SupportEmail is appended to the second line and does not
        // become a line of its own.
        lines << QStringLiteral(
                     "* Warning * : resetting your password is only possible by an e-mail message "
                     "sent from your e-mail account,")
              << QStringLiteral(
                     "the one given in your account information; if you forget your password, "
                     "send a message from it to ") +
                     SupportEmail
              << QStringLiteral(
                     "and the new password will be sent back to you. Password is processed by "
                     "oneway hash.");
    }
    // Filled after the joining, so one pass covers all the lines. The official wording has no
    // {server}, and the server name then goes unused.
    return Fill(lines.join('\r'), login, server);
}

QString RegisterFailedText(bool wrongCode, const QString& login, const QString& server) {
    // This text names neither login nor server, so it needs no filling.
    if (wrongCode)
        return LangText("Registrace neuspěla. Špatně jste opsali kontrolní kód z obrázku.",
                        "Registration failed. You have typed in wrong captcha code.");
    if (IsOfficialServer(server))
        return Fill(LangText("Oficiální server odmítl vytvořit účet s názvem \"{login}\", "
                             "pravděpodobně již tento název existuje, nebo tento název účtu je "
                             "blokován.",
                             "Official server refused to create your account \"{login}\", "
                             "probably another account with same name already exists or this "
                             "account name is blocked."),
                    login, server);
    return Fill(LangText("Server \"{server}\" odmítl vytvořit účet s názvem \"{login}\", "
                         "pravděpodobně již tento název existuje, nebo tento název účtu je "
                         "blokován.",
                         "Server \"{server}\" refused to create account \"{login}\", probably "
                         "another account with same name already exists or this account name "
                         "is blocked."),
                login, server);
}

// The client's 0.15 is written out in both languages and has to change together with
// ClientProtocolMajor and ClientProtocolMinor, which the login frame sends. The server's part is
// built from the arguments: 0 and 16 give "0.16".
QString ProtocolMismatchText(uint8_t major, uint8_t minor) {
    const QString server = QString::number(major) + '.' + QString::number(minor);
    const QString site = QStringLiteral("http://") + WebSiteHost;
    if (LanguageIndex == 1)
        return QStringLiteral(
                   "This client application is not compatible with server!\r"
                   "This RZTP protocol version: 0.15\r"
                   "Server RZTP protocol version: ") +
               server + QStringLiteral("\rPlease download the current version from ") + site;
    return QString::fromUtf8(
               "Tento klient neni kompatibilní se serverem!\r"
               "Verze RZTP protokolu klienta: 0.15\r"
               "Verze RZTP protokolu serveru: ") +
           server + QString::fromUtf8("\rStáhněte si prosím aktuální verzi z ") + site;
}

QString ClientRejectedText() {
    const QString site = QStringLiteral("http://") + WebSiteHost;
    if (LanguageIndex == 1)
        return QStringLiteral(
                   "This version of the client is not supported by the server.\r"
                   "Please update the application to the latest version from ") +
               site;
    return QString::fromUtf8(
               "Tato verze klienta není serverem podporována.\r"
               "Aktualizujte prosím aplikaci na poslední verzi z ") +
           site;
}

// Gives up the sign-in at the user's wish. It goes further than TearDownSignIn: it also stops
// ConnToLogchecker, clears the events and resets the call state and the previous contact count.
void TSessionClient::SignInLogout() {
    LogBlink.Stop();
    ConnToLogchecker.Stop();
    ViewRef.ShowSignInProgress(false);
    ViewRef.ClearImportantEvents();
    PrevContactCount = 0;
    // Kept disabled until the disconnect is through, so that a press cannot start a new attempt in
    // between.
    ViewRef.EnableConnectButton(false);
    ViewRef.SignInAbandoned();
    NoAutoReconnect = true;
    CallState = 0;
    DisconnectClient();
    ViewRef.SetConnectButtonText(LangText("Připojit", "Log in"));
    ViewRef.EnableConnectButton(true);
}

void TSessionClient::ShowProtocolMismatch(uint8_t major, uint8_t minor) {
    // Reconnecting is switched off before the message, so that it is already off while the message
    // shows; another attempt would meet the same protocol version.
    AutoReconnecting = false;
    AutoReconnecter.Stop();
    ViewRef.ShowReconnectPanel(false);
    ViewRef.ShowMessage(3, true, ProtocolMismatchText(major, minor));
    NoAutoReconnect = true;
    DisconnectClient();
    ResetToSignedOut();
}

// Takes the same steps in the same order as ShowProtocolMismatch, but its text needs nothing from
// the frame.
void TSessionClient::ShowClientRejected() {
    AutoReconnecting = false;
    AutoReconnecter.Stop();
    ViewRef.ShowReconnectPanel(false);
    ViewRef.ShowMessage(3, true, ClientRejectedText());
    NoAutoReconnect = true;
    DisconnectClient();
    ResetToSignedOut();
}

// Works out the login and server names first, then acts on the reply code. Whatever a case needs
// from the frame is read before it disconnects, because the reader works on RecvBuffer.
void TSessionClient::HandleSignInReply() {
    TFrameReader r(RecvBuffer.data(), FrameLength);
    QString windowLogin = LoginName, windowServer = ServerHost;
    {
        QString login, server;
        // An open sign-in window wins over the values of the attempt, so the messages and the
        // reopened window show what the user has typed there.
        if (ViewRef.SignInWindowOpen(login, server)) {
            windowLogin = login;
            windowServer = server;
        }
    }
    uint8_t code = 0;
    // An empty frame is ignored and the connection stays.
    if (!r.U8(code))
        return;
    switch (code) {
        case mcRegistered: {
            const QString text = RegisteredText(windowLogin, windowServer);
            TearDownSignIn();
            ViewRef.ShowMessage(2, true, text);
            // With false the window opens on the sign-in face, where the new account can be used
            // at once.
            ViewRef.ShowSignInAgain(windowLogin, windowServer, false);
            break;
        }
        case mcRegisterFailed: {
            uint8_t why = 0;
            // Only a reason byte of 1 means a mistyped code; another value or a missing byte gives
            // the general refusal.
            const bool wrongCode = r.U8(why) && why == 1;
            const QString text = RegisterFailedText(wrongCode, windowLogin, windowServer);
            TearDownSignIn();
            ViewRef.ShowMessage(3, true, text);
            // With true the user returns to the registration face to try again.
            ViewRef.ShowSignInAgain(windowLogin, windowServer, true);
            break;
        }
        case mcLoginNoAccount:
            TearDownSignIn();
            // Forgotten before the window opens again, so that the next attempt cannot fall back
            // on the stored hash.
            ForgetSavedPassword();
            ViewRef.ShowMessage(3, true, sLoginNoSuchAccount);
            ViewRef.ShowSignInAgain(windowLogin, windowServer, false);
            break;
        // The saved password is kept here, since an account in use says nothing against it.
        case mcLoginInUse:
            TearDownSignIn();
            ViewRef.ShowMessage(3, true, sLoginAccountInUse);
            ViewRef.ShowSignInAgain(windowLogin, windowServer, false);
            break;
        case mcLoginBadPassword:
            TearDownSignIn();
            ForgetSavedPassword();
            ViewRef.ShowMessage(3, true, sLoginBadPassword);
            ViewRef.ShowSignInAgain(windowLogin, windowServer, false);
            break;
        // One code answers both kinds of attempt, so LoginMode picks the text. The sign-in window
        // is not opened again.
        case mcServerFull:
            TearDownSignIn();
            ViewRef.ShowMessage(4, true, LoginMode == 2 ? sRegisterServerFull : sLoginServerFull);
            break;
        case mcProtocolMismatch: {
            // Zeros stand in for version bytes that the frame lacks, so a frame with the code
            // alone is reported as 0.0.
            uint8_t major = 0, minor = 0;
            r.U8(major);
            r.U8(minor);
            ShowProtocolMismatch(major, minor);
            break;
        }
        case mcClientRejected:
            ShowClientRejected();
            break;
        // No teardown here, because the answer has to travel over this same connection.
        case mcServerTerms:
            OnServerTerms();
            break;
        // Other codes change nothing and leave the connection open.
        default:
            break;
    }
}
