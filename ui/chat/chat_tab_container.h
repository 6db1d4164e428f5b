// TForm34: the tabbed chat container. With tabs on, a chat window's content panel (Panel1)
// moves into a page of this window; the chat window stays hidden and keeps its state, text,
// draft and pending messages. The page Tags and the windows' TabIndex follow chat/chat_tabs.
#pragma once

#include <QWidget>

#include <functional>
#include <vector>

#include "platform/clock.h"

class TForm2;
class TPageExtControl;
class TTabExtSheet;

class TForm34 : public QWidget {
    Q_OBJECT
public:
    explicit TForm34(QWidget* parent = nullptr);
    ~TForm34() override;

    TPageExtControl* TabSet1 = nullptr;
    TTimer taballcloser, tabupdater;
    bool Starting = true;
    bool Flashing = false;

    // Shows window ChatWinNo as a page (only the caption when it has its page already);
    // nothing with 20 pages.
    void AddChatTab(TForm2* Form, int ChatWinNo);
    // The page of window ChatWinNo turns yellow and the container asks for attention.
    void FlashChatTab(int ChatWinNo);
    // The page of window ChatWinNo becomes current; the focus goes into its input box.
    void SelectChatTab(int ChatWinNo);
    // The tab changed (Focus: the focus may move into the input box), or only the caption.
    void TabSet1Change(bool Focus);
    // A double click: the current page becomes a window of its own.
    void DetachChatTab();
    // The page of window ChatWinNo goes (the chat window's own removal); the container
    // shows its current page again or closes.
    void RemoveChatTab(int ChatWinNo);
    // Window ChatWinNo's caption or state changed: its tab caption and picture, and the
    // container caption when it is the current tab.
    void RefreshTab(int ChatWinNo);
    // Every window back into its own window, every page freed (the mode switch, a sign-in
    // of another account).
    void CloseAllTabs(bool ChatTabs);

    // The Tags of the pages in page order.
    std::vector<int> PageTags() const;
    // The current page's window number, 0 for none.
    int CurrentWindow() const;
    // True when the container is active, not minimised and shows window n's page.
    bool Watching(int n) const;
    void StopFlashing();

protected:
    void closeEvent(class QCloseEvent* Event) override;
    void resizeEvent(class QResizeEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    void showEvent(class QShowEvent* Event) override;

private:
    void TabSet1TabClose(int TabIndex, bool& CanClose);
    void TabSet1TabAfterClose(int TabIndex, int Tag);
    void TabSet1TabDelete(int TabIndex);
    void TabSet1DragDrop();
    void TabSet1GetImageIndex(int TabIndex, int& ImageIndex);
    void FocusCurrentInput();
    void taballcloserTimer();
    void tabupdaterTimer();
    void ShowInactive(bool Minimized);

    TTabExtSheet* ClosingPage = nullptr;  // taken out by its close button, freed after
};

extern TForm34* Form34;

// Window ChatWinNo (1..20) sits on a page of the container.
bool IsChatWinTabbed(int ChatWinNo);
// Leaves the room shown in window ChatWinNo (the rooms code installs it); the default clears
// the window's room state.
extern std::function<void(int ChatWinNo)> ChatRoomLeave;
// Asks before rooms are left by closing (TDlgYesNo.Ask by default); true: go on.
extern std::function<bool(const QString& Question)> ChatRoomQuestion;
// The chat-window mode switch (ChatModeSwitch set by the caller). To tabs, every window shown
// on its own becomes a tab; to separate windows, every tab becomes a window of its own. Text,
// drafts and pending messages stay with the windows; rooms are left and their windows close.
void SwitchChatWindowMode(bool ToTabs);
