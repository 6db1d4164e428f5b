// The chat window TForm2: a thin window over the pool state of its number (ChatWinStates),
// the send action and the incoming-message results. It renders into its TChatView and keeps
// Visible, Active, Minimized, Draft and ViewEmpty of its TChatWinState in step.
#pragma once

#include <QWidget>

#include <functional>
#include <string>

#include "chat/chat_incoming.h"
#include "chat/chat_pool.h"
#include "chat/chat_send.h"
#include "ui/chat/chat_view.h"
#include "chat/chat_view_links.h"
#include "platform/clock.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

// Where the chat windows hand their frames (sent messages, typing notices); SendFrame by
// default.
extern std::function<void(const void* Buf, int Len)> ChatFrameSink;

// Ctrl+Backspace in the input box: the text and caret after deleting the word (with the
// blank run before it) or the trailing blanks in front of Caret.
struct TInputEdit {
    QString Text;
    int Caret = 0;
};
TInputEdit DeleteWordBefore(const QString& Text, int Caret);

class TForm2 : public QWidget {
    Q_OBJECT
public:
    // Number: 1..20, the window's place in ChatWindows and ChatWinStates.
    explicit TForm2(int Number, QWidget* parent = nullptr);
    ~TForm2() override;

    int Number() const { return No; }
    TChatWinState& State() const { return ChatWinStates.Window(No); }

    TChatLinks Links;

    // Controls.
    QWidget* Panel1 = nullptr;  // everything but timers and menus (moved into a tab page)
    TChatView* RichView1 = nullptr;
    QWidget* Panel2 = nullptr;
    QWidget* sPanel2 = nullptr;       // toolbar
    QLabel* sLabel1 = nullptr;        // typing note
    QPushButton* sBitBtn3 = nullptr;  // smileys
    QPushButton* hisbut = nullptr;    // history viewer
    QPushButton* chatsoubbut = nullptr;      // services (files, calls, video, desktop)
    QPushButton* posemail = nullptr;         // dock back into the tabbed container
    QPushButton* unkuser = nullptr;          // add the partner to the contacts
    QPushButton* gpsetts = nullptr;          // room settings (where unkuser sits)
    QPushButton* membpanelshower = nullptr;  // shows the room member panel
    QWidget* membpanel = nullptr;            // room members, right of the view (hidden)
    class QMenu* PopupMenu1 = nullptr;       // services menu of chatsoubbut
    QPlainTextEdit* Memo2 = nullptr;
    QLabel* Image1 = nullptr;  // partner's picture
    QWidget* sPanel1 = nullptr;
    QPushButton* sBitBtn1 = nullptr;  // send
    QPushButton* sBitBtn2 = nullptr;  // close

    TTimer typing, remtype, antispam, tabcloser;

    // The send button: the send action on the input box text.
    void sBitBtn1Click();
    // The close button: stops typing and flashing and hides the window.
    void sBitBtn2Click();
    // The smiley button: opens Form7 for this window.
    void sBitBtn3Click();
    // The last Count history messages with the window's contact, oldest first, at the end
    // of the view (read through the history index); nothing for Count <= 0.
    void LoadLastFromHistory(int Count);

    // Renders an incoming message of TIncomingAction::Shown: the view is cleared first when
    // the pick says so, then the history lines, the spacer, the partner's header and the
    // text; the typing note goes, the window counts as in use and may send again.
    void ShowIncoming(const TIncomingResult& R);
    // The alert plan of the dispatcher, as far as the window itself goes: shows the window
    // (inactive, minimized) and flashes it. Docking, sound and desktop alert stay with the
    // caller.
    void ApplyAlert(const TChatAlertPlan& Plan);
    // Flashes the taskbar button for unread text (HasUnread, Pending set).
    void FlashUnread();
    // Stops the flashing: HasUnread cleared.
    void StopFlashing();
    // Also the tab container's, on a send, a click into the input box or the view, and the
    // first key after new text.
    void StopAllFlashing();
    // The viewports of the chat view and the input box, whose clicks stop the flashing.
    QObject* ViewArea = nullptr;
    QObject* InputArea = nullptr;

    // The partner's typing note (from TypingNoticeReceived); remtype restarts.
    void ShowTypingNote(const QString& Note);
    // The caption from State().Caption.
    void RefreshCaption();
    // Send button and view emptiness from the state and the view; a window bound to another
    // partner looks up the partner's picture again (hidden when the partner has no entry).
    void SyncFromState();
    // A contact's picture arrived or changed: shown again from the bound contact's entry.
    void RefreshAvatar();

    // View entry points of the other chat code.
    void AddRichText(const QString& Text, int Flag);
    void AddDateLine();
    void AddNoteLine(const QString& Text);

    // Fixed texts of the current language.
    void Retranslate();

    // Tabs: Panel1 moves into a page of the container and back into the window.
    void DockPanel(QWidget* Page);
    void TakeBackPanel();
    bool PanelDockedIn(const QWidget* Page) const;
    // The room member panel and the buttons that depend on the window's kind.
    void ArrangeRoomControls();
    // The dock-back button (shown on activation while tabs are on and the window stands
    // alone); a click closes the window and docks it as a tab.
    void ShowDockButton(bool Shown);
    void posemailClick();
    // The unknown-user button: hidden, mcAddContact sent for the partner.
    void unkuserClick();
    // Hides membpanelshower and shows the member panel of a room window.
    void membpanelshowerClick();
    // Hides the member panel and, for a room window, shows membpanelshower again.
    void membpanelhiderClick();
    // Takes the window out of the tabbed container (started by the close button).
    void tabcloserTimer();
    void StopTyping();
    bool Pending() const { return State().Pending; }
    // The input panel's height (the splitter; ChatTextPanelHeight on release).
    int InputPanelHeight() const;
    void SetInputPanelHeight(int Height);
    // A drag of the splitter from StartY to Y; the release stores the height.
    void SplitterDrag(int StartY, int Y);
    void SplitterReleased();
    // A double click on the picture: the input panel back to 133 pixels.
    void Image1DblClick();
    // Whether closing the window is to go on (asks before a room with others is left).
    bool CloseQuery();

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void closeEvent(class QCloseEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    // A visible window's new size becomes the size of every chat window.
    void resizeEvent(QResizeEvent* Event) override;

private:
    bool InputKeyPress(class QKeyEvent* Key);
    void InputKeyRelease(class QKeyEvent* Key);
    void InputTyped();
    void typingTimer();
    void remtypeTimer();
    void antispamTimer();
    void FinishView();
    void SendBytes(const TFrameBytes& Frame);
    void ShowPicture(int ContactIndex);

    int No = 0;
    int SplitterStartY = -1;
    int SplitterStartHeight = 0;
    bool SettingUp = true;
    std::string PictureLogin;  // the partner whose picture was last looked up
};
