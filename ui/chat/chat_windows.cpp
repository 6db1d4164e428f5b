/*
 * Keeps one slot per chat window number and fills it lazily: ChatWindow makes the window on first
 * request while PoolOpen is set, MadeChatWindow only looks. Incoming messages, note lines and the
 * input box lookup take the creating path, caption refreshes the looking one. CreateChatWindows
 * has to run first, since until then an empty slot stays nullptr and a message for it is not
 * rendered.
 */
#include "ui/chat/chat_windows.h"

#include <QPlainTextEdit>

#include "chat/chat_presence.h"
#include "ui/chat/chat_tab_container.h"
#include "ui/chat/chat_window.h"
#include "ui/chat/smiley_picker.h"

std::array<TForm2*, ChatPoolSize> ChatWindows{};

namespace {

bool PoolOpen = false;  // from CreateChatWindows to FreeChatWindows

class TPoolPresenceView : public TChatPresenceView {
public:
    void AddNoteLine(int Window, const QString& Text) override {
        if (TForm2* W = ChatWindow(Window)) {
            W->AddNoteLine(Text);
        }
    }
    void RefreshCaptions() override {
        for (int n = 1; n <= ChatWinStates.Count(); ++n) {
            if (TForm2* W = MadeChatWindow(n)) {
                W->RefreshCaption();
            }
        }
    }
};

}  // namespace

void CreateChatWindows() {
    if (PoolOpen) {
        return;
    }
    PoolOpen = true;
    if (!Form34) {
        Form34 = new TForm34();
    }
    // Form7 has to exist by now: a later call returns early above and would not set the hook.
    if (Form7) {
        Form7->InputBoxOf = ChatInputBoxOf;
    }
}

void FreeChatWindows() {
    // Cleared before the deletes, so a ChatWindow call made during them cannot fill a slot again.
    PoolOpen = false;
    delete Form34;
    Form34 = nullptr;
    for (TForm2*& W : ChatWindows) {
        delete W;
        W = nullptr;
    }
    if (Form7) {
        Form7->InputBoxOf = nullptr;
    }
}

TForm2* ChatWindow(int Number) {
    if (Number < 1 || Number > ChatPoolSize) {
        return nullptr;
    }
    TForm2*& W = ChatWindows[size_t(Number - 1)];
    if (!W && PoolOpen) {
        W = new TForm2(Number);  // its controls follow the window's state
    }
    return W;
}

TForm2* MadeChatWindow(int Number) {
    if (Number < 1 || Number > ChatPoolSize) {
        return nullptr;
    }
    return ChatWindows[size_t(Number - 1)];
}

int ChatWindowNumberOf(const QWidget* Widget) {
    // Tests Widget itself first, then climbs its parents; a null Widget gives 0 at once.
    for (; Widget; Widget = Widget->parentWidget()) {
        for (int n = 1; n <= ChatPoolSize; ++n) {
            if (ChatWindows[size_t(n - 1)] == Widget) {
                return n;
            }
        }
    }
    return 0;
}

QWidget* ChatInputBoxOf(int Number) {
    TForm2* W = ChatWindow(Number);
    return W ? W->Memo2 : nullptr;
}

void ShowIncomingMessage(const TIncomingResult& R) {
    if (R.Action != TIncomingAction::Shown) {
        return;
    }
    if (TForm2* W = ChatWindow(R.Pick.Number)) {
        W->ShowIncoming(R);
    }
}

TChatPresenceView& ChatWindowsPresenceView() {
    static TPoolPresenceView View;
    return View;
}
