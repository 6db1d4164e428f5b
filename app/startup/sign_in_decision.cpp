/*
 * Finishes start-up in a fixed order: flags are parsed, the options window is made, a development
 * build may be offered, then the tray icon is added and the way to sign in is chosen. A fetched
 * build leaves early and sets StartupEndedByDevBuild, which RunClient checks once the second
 * window group exists.
 */
#include "app/startup/sign_in_decision.h"

#include "session/session_state.h"
#include "settings/saved_password.h"
#include "settings/settings_file.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/options_window.h"
#include "ui/dialogs/sign_in_window.h"
#include "ui/dialogs/update_window.h"
#include "ui/main/form1.h"

void ApplyOptionsAndSignIn() {
    ParseOptions2();
    ParseSoundString(true);
    if (!Form5) {
        Form5 = new TForm5();
    }
    StartupEndedByDevBuild = false;
    if (DevBuildOffer && OfferDevBuild(DevBuildFetch ? DevBuildFetch : CurlFetchText(ProxyHost, ProxyPort))) {
        StartupEndedByDevBuild = true;  // no main window, no tray icon, no sign-in
        return;
    }
    if (Form1)
        Form1->AddTrayIcon();
    SignInDecision();
}

bool StartupEndedByDevBuild = false;
TFetchText DevBuildFetch;

void SignInDecision() {
    // Looked at first, so it wins when ofAutoLogin is set too.
    if (ofLoginDialog) {
        Form1->ButConnectClick();
        return;
    }
    if (!ofAutoLogin) {
        return;
    }
    switch (CheckSavedPassword()) {
        case TSavedPasswordCheck::NotStored:
            return;
        case TSavedPasswordCheck::Valid:
            LoginMode = 1;
            Form1->LoginName = LastLogin;
            Form1->ServerHost = LastServer;
            Form1->PasswordText = QStringLiteral("000000");
            // Form11 is made only when first needed, so it can still be null here.
            if (Form11) Form11->SetAccountTexts(LastLogin, LastServer);
            Form1->StartConnection();
            return;
        case TSavedPasswordCheck::Failed:
            Form1->ButConnectClick();
            return;
    }
}
