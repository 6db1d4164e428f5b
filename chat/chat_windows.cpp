/*
 * Keeps a fixed pool of window pointers and converts between window numbers, which start at 1, and
 * array entries, which start at 0. Lookups give null or 0 when nothing matches, so they also work
 * before creation and after freeing.
 */
#include "chat/chat_windows.h"

#include <QPlainTextEdit>

#include "chat/chat_tab_container.h"
#include "chat/chat_window.h"
#include "chat/smiley_picker.h"

std::array<TForm2*, ChatPoolSize> ChatWindows{};

void CreateChatWindows() {
    // Entry 0 answers for the whole pool: the loop below fills it first, and FreeChatWindows
    // clears it with the rest.
    if (ChatWindows[0]) {
        return;
    }
    for (int n = 1; n <= ChatPoolSize; ++n) {
        ChatWindows[size_t(n - 1)] = new TForm2(n);
    }
    if (!Form34) {
        Form34 = new TForm34();
    }
    if (Form7) {
        Form7->InputBoxOf = ChatInputBoxOf;
    }
}

void FreeChatWindows() {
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
    return ChatWindows[size_t(Number - 1)];
}

int ChatWindowNumberOf(const QWidget* Widget) {
    // Climbs through the parents, so a widget nested inside a window finds that window; a null
    // Widget gives 0.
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
