#include "app/startup/window_groups.h"

#include <QWidget>

#include <functional>
#include <vector>

#include "ui/dialogs/licence_window.h"
#include "app/startup/sign_in_decision.h"
#include "ui/chat/chat_windows.h"
#include "ui/chat/smiley_picker.h"
#include "ui/dialogs/alt_port_window.h"
#include "ui/dialogs/auth_request_window.h"
#include "ui/dialogs/contact_search_window.h"
#include "ui/dialogs/custom_status_window.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/dialogs/dlg_yes_no.h"
#include "ui/dialogs/input_win.h"
#include "ui/dialogs/language_window.h"
#include "ui/dialogs/options_window.h"
#include "ui/dialogs/server_terms_window.h"
#include "ui/dialogs/sign_in_window.h"
#include "ui/dialogs/two_edit_box.h"
#include "ui/dialogs/unsent_messages_window.h"
#include "ui/dialogs/update_window.h"
#include "ui/main/form1.h"

namespace {

// How to free each created window, in creation order.
std::vector<std::function<void()>> Created;

// A window that something already made on demand is taken over, not made twice.
template <typename T>
void Create(T*& global) {
    if (global == nullptr) {
        global = new T();
    }
    Created.push_back([&global] {
        delete global;
        global = nullptr;
    });
}

// A window made when first needed (its own code makes it); freed here like the others.
template <typename T>
void MadeLater(T*& global) {
    Created.push_back([&global] {
        delete global;
        global = nullptr;
    });
}

void CreateMessageWindow() {
    DlgWin.Form();
    Created.push_back([] { DlgWin.FreeWindow(); });
}

}  // namespace

void CreateFirstWindowGroup() {
    Create(Form1);      // the main window
    MadeLater(Form27);  // licence conditions
    MadeLater(Form28);  // language choice
    // TForm13 (shared desktop) comes here.
    Create(InputWin);
    // TForm38 (rooms) comes here.
    Create(TwoEditBox);
    // Then, as their windows come: TForm29, TForm30, TForm31 (video), TForm32 (rename),
    // TForm33 (group), TForm34 (tabbed chat), TForm35 (call-record player).
    MadeLater(Form36);  // server terms
}

void CreateSecondWindowGroup() {
    // In this order, as their windows come: TForm24 first.
    MadeLater(Form25);  // alternative server port
    Create(Form26);  // unsent messages
    MadeLater(Form7);  // smiley picker, made by the first chat window that opens it
    CreateChatWindows();
    Created.push_back([] { FreeChatWindows(); });
    MadeLater(Form9);  // application update
    // Then, as their windows come: TForm10, TForm12, TForm14, TForm23, TForm6.
    Create(Form16);  // search and add contact
    Create(Form17);  // custom status
    // The authorization request windows (TForm19) are made per request by their pool.
    Created.push_back([] { AuthWindows.FreeWindows(); });
    // Then: TForm20, TFileExistDlg, TForm21, TForm22, TForm8.
    MadeLater(Form11);  // sign-in
    // TForm15 (call) comes here.
    Create(DlgYesNo);
    CreateMessageWindow();  // TDlgWin
    // Then: TForm3 (transfers), TForm4 (about), THistorie, TPiskvorkyForm, TForm_reversi,
    // TFourConnectForm, TForm39.

    // Last the options window (TForm5), whose creation ends with the sign-in decision.
    ApplyOptionsAndSignIn();
    Created.push_back([] {
        delete Form5;
        Form5 = nullptr;
    });
    // The chat windows' day separator runs from the end of start-up.
    if (Form1) {
        Form1->DaySeparatorTimer.Start();
    }
}

void FreeStartupWindows() {
    while (!Created.empty()) {
        Created.back()();
        Created.pop_back();
    }
}
