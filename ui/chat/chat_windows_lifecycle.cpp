// The chat lifecycle's rules (chat_lifecycle.h) applied to the chat windows and the
// unsent-messages window.
#include "ui/chat/chat_windows_lifecycle.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "ui/chat/chat_handlers.h"
#include "chat/chat_lifecycle.h"
#include "ui/chat/chat_tab_container.h"
#include "ui/chat/chat_window.h"
#include "ui/chat/chat_windows.h"
#include "ui/chat/offer_links.h"
#include "session/session_state.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/unsent_messages_window.h"
#include "ui/main/form1.h"
#include "ui/main/signin_later.h"

namespace {

// The input box and the buttons that a session allows.
void EnableSessionControls(TForm2& w) {
    // Cleared before SyncFromState, which sets the send button from this state.
    w.State().Disconnected = false;
    w.Memo2->setEnabled(true);
    w.sBitBtn3->setEnabled(true);
    w.SyncFromState();
}

void KeepWindows() {
    for (int n = 1; n <= ChatPoolSize; ++n) {
        TChatWinState& W = ChatWinStates.Window(n);
        // Runs for each number, made or not, so it has to come before the null check: a window
        // made later starts from this state.
        const bool room = KeepChatWindowAfterSignIn(W);
        TForm2* w = MadeChatWindow(n);
        if (!w) {
            continue;
        }
        // A room standing alone is closed if visible, a docked one loses its tab. Either way the
        // window object stays in its slot and its controls are enabled below for the next use.
        if (room && !W.Docked() && w->isVisible()) {
            w->close();
        } else if (room && W.Docked() && Form34) {
            Form34->RemoveChatTab(n);
        }
        EnableSessionControls(*w);
    }
}

void ClearWindows() {
    // Every panel back into its window and every page freed.
    if (Form34) {
        Form34->CloseAllTabs(ofChatTabs);
    }
    // A fresh pool: every window unbound and none handed out.
    TChatPool fresh;
    for (int n = 1; n <= ChatPoolSize; ++n) {
        // Each state is moved out, cleared and placed in the fresh pool under its old number, so
        // window 7 still finds its state at 7.
        TChatWinState W = ChatWinStates.Window(n);
        ClearChatWindowAfterSignIn(W);
        fresh.Window(n) = std::move(W);
    }
    // Has to come before the second loop: State() looks its number up in ChatWinStates on each
    // call, so SyncFromState there reads the new states.
    ChatWinStates = std::move(fresh);
    for (int n = 1; n <= ChatPoolSize; ++n) {
        TForm2* w = MadeChatWindow(n);
        if (!w) {
            continue;
        }
        // Stopped so that no tick left from the old session acts on the emptied window.
        w->typing.Stop();
        w->remtype.Stop();
        w->antispam.Stop();
        w->hide();
        w->RichView1->ClearView();
        w->Memo2->clear();
        w->sLabel1->clear();
        w->Image1->hide();
        w->Links.Clear();
        // Comes last because SyncFromState also takes the emptiness of the view, cleared above,
        // into the state.
        EnableSessionControls(*w);
    }
}

}  // namespace

void ResetChatWindowsAfterSignIn(const QString& server, const QString& login) {
    TForm26* lost = Form26;
    // Only a sign-in to the account and server stored at the disconnect keeps the windows. Without
    // Form26 there is nothing to compare, so they are cleared.
    if (lost && SameLostAccount(lost->LostServer, lost->LostLogin, server, login)) {
        if (!lost->Messages.empty()) {
            lost->sBitBtn2Click();
        }
        KeepWindows();
        // Room messages that could not go out stay listed for copying.
        if (lost->Messages.empty()) {
            lost->hide();
        }
        return;
    }
    if (lost) {
        lost->sBitBtn2->setEnabled(false);
        lost->hide();
    }
    ClearWindows();
}

void ChatWindowsAfterDisconnect(const QString& OwnLogin, const QString& ServerHost) {
    TForm26* lost = Form26;
    if (lost) {
        lost->EmptyList();
        lost->close();
    }
    std::vector<TlostmsgW> taken = TakeUnsentMessages(ChatWinStates);
    for (int n = 1; n <= ChatPoolSize; ++n) {
        // The windows in use are made (their buttons change); the rest take their state later.
        if (TForm2* w = n <= ChatWinStates.Count() ? ChatWindow(n) : MadeChatWindow(n)) {
            // File offers cannot be answered without the session.
            for (int i = w->Links.Count() - 2; i >= 0; --i) {
                // The loop starts at Count() - 2 because each step also looks at entry i + 1: with
                // 5 links it begins at 3, with none or one it does not run. Going down leaves the
                // lower indexes unshifted when a pair is removed.
                const Tlnks* link = w->Links.At(i);
                if (link->Kind == 2 && link->Command == QLatin1String("accp") &&
                    w->Links.At(i + 1)->Command == QLatin1String("refs")) {
                    RemoveOfferLinks(*w, i);
                }
            }
            // Off for the numbers up to Count(), on for the rest: with a count of 3, windows 1 to
            // 3 lose the button and a made window 4 keeps it.
            w->sBitBtn3->setEnabled(n > ChatWinStates.Count());
            w->RefreshCaption();
            w->SyncFromState();
        }
    }
    if (!lost) {
        return;
    }
    lost->Messages = std::move(taken);
    // ResetChatWindowsAfterSignIn compares this login and server with those of the next sign-in.
    lost->LostLogin = OwnLogin;
    lost->LostServer = ServerHost;
    lost->sBitBtn2->setEnabled(false);
    if (!lost->Messages.empty()) {
        lost->ShowInactive();
    }
}

void ChatWindowsDisconnected() {
    ChatWindowsAfterDisconnect(OwnLogin, Form1 ? Form1->ServerHost : QString());
}

std::vector<int> WriteDateLines(TDaySeparator& Separator) {
    // An empty result means either that the day has not changed or that no window was due a line.
    if (!Separator.DayChanged()) {
        return {};
    }
    const std::vector<int> windows = DateLineWindows(ChatWinStates);
    for (int n : windows) {
        if (TForm2* w = ChatWindow(n)) {
            w->AddDateLine();
        }
    }
    return windows;
}

void BringUpChatWindow(int Number) {
    TForm2* w = ChatWindow(Number);
    if (!w) {
        return;
    }
    // A tabbed window has its panel in a page of Form34, so the container is brought up and the
    // tab selected instead of the window itself.
    if (Form34 && IsChatWinTabbed(Number)) {
        Form34->showNormal();
        Form34->raise();
        Form34->activateWindow();
        Form34->SelectChatTab(Number);
        return;
    }
    w->showNormal();
    w->setVisible(true);
    w->raise();
    w->activateWindow();
}
