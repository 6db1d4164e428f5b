// The dispatcher's chat codes: the plain handlers of chat_incoming decide, this file sends
// their frames, shows the result in the chat window and alerts the user.
#include <QFont>
#include <QPlainTextEdit>
#include <QPointer>
#include <QFontMetrics>
#include <QTime>

#include <span>

#include "app/utils/wire_text.h"
#include "ui/chat/chat_handlers.h"
#include "chat/chat_incoming.h"
#include "chat/chat_pool.h"
#include "ui/chat/chat_tab_container.h"
#include "ui/chat/chat_view.h"
#include "chat/chat_view_styles.h"
#include "ui/chat/chat_window.h"
#include "ui/chat/chat_windows.h"
#include "lang/ui_texts.h"
#include "platform/clock.h"
#include "session/contacts/contact_record.h"
#include "session/session_client.h"
#include "session/wire/message_codes.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/main/alerts.h"
#include "ui/controls/contact_list_box.h"
#include "ui/main/form1.h"
#include "ui/main/frame_handlers.h"
#include "ui/main/sounds.h"

namespace {

// A window opened by the user: its own window, or its tab brought to the front.
void ShowOpenedChat(TForm2& w, int n) {
    // Also taken when the tab container does not exist, whatever the tab index says.
    if (w.State().TabIndex >= TabOwnWindow || !Form34) {
        w.showNormal();
        w.raise();
        w.activateWindow();
        w.Memo2->setFocus();
        return;
    }
    // The tab is added before it is selected, since the window may not be in the container yet.
    Form34->AddChatTab(&w, n);
    Form34->showNormal();
    Form34->raise();
    Form34->activateWindow();
    Form34->SelectChatTab(n);
}

constexpr int ChimeAlertPicture = 19;
constexpr int JabberAlertPicture = 5;
constexpr int ChatAlertPicture = 0;

// Handed to ShortAlertText as its measure. The font size is in pixels, not points, so the width
// does not follow the screen's DPI setting.
int AlertTextWidth(const QString& Text) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    return QFontMetrics(font).horizontalAdvance(Text);
}

// Through the chat code's sink (SendFrame unless a test captures the frames).
void SendFrames(const TIncomingResult& R) {
    for (const TFrameBytes& Frame : R.Frames) {
        if (ChatFrameSink) {
            ChatFrameSink(Frame.data(), static_cast<int>(Frame.size()));
        }
    }
}

void PlayNewMessageSound(TForm1& f) {
    // With the own-file setting on but no player, nothing sounds; there is no fallback to the
    // standard sound.
    if (sfMessageOwnFile) {
        if (SoundPlayer) {
            SoundPlayer->ExtPlayer.Play(SoundFiles[1], SoundVolumes[1]);
        }
        return;
    }
    f.PlayMessageSound();
}

// Gathers what the user can see now, lets DecideChatAlert choose, then carries out the plan. Does
// nothing if the picked window does not exist.
void AlertUser(TForm1& f, const TIncomingResult& R, TAlertKind Kind) {
    TForm2* Window = ChatWindow(R.Pick.Number);
    if (!Window) {
        return;
    }
    TChatWinState& W = ChatWinStates.Window(R.Pick.Number);
    const bool watched = Form34 && IsChatWinTabbed(R.Pick.Number) && Form34->Watching(R.Pick.Number);
    const TChatAlertPlan Plan = DecideChatAlert(W, Kind, ofChatTabs, ofChatMinimized, watched);
    Window->ApplyAlert(Plan);
    if (Plan.DockTab && Form34) {
        Form34->AddChatTab(Window, R.Pick.Number);
        // Asked again after docking, since adding the tab can change what is being watched.
        // FlashTab has an effect only together with DockTab.
        if (Plan.FlashTab && !Form34->Watching(R.Pick.Number)) {
            Form34->FlashChatTab(R.Pick.Number);
        }
    }
    if (Plan.Sound) {
        PlayNewMessageSound(f);
    }
    if (Plan.DesktopAlert) {
        GlobalHinter.ShowAlert(W.Proto == cpJabber ? JabberAlertPicture : ChatAlertPicture,
                               ChatAlertCaption(W), ShortAlertText(R.Text, AlertTextWidth),
                               R.Pick.Number);
    }
}

void ShowChime(const TIncomingResult& R) {
    TForm2* Window = ChatWindow(R.Pick.Number);
    if (!Window) {
        return;
    }
    Window->RichView1->AddText(6, QStringLiteral(" "), true);
    Window->RichView1->AddChimeReceivedLine(ChatTimeText(CurrentTime()));
    QString login;
    // Contacts count from 1, so 0 means none: a list of size 5 allows 1 to 4. Otherwise the alert
    // still appears, with an empty name.
    if (R.Contact > 0 && R.Contact < static_cast<int>(ContactList.size())) {
        login = FromCp1250(ContactList[size_t(R.Contact)].Login);
    }
    GlobalHinter.ShowAlert(ChimeAlertPicture, sAlertChimeFrom, login, -1);
}

// Carries out what a plain handler decided. Frames and the blocked alert do not depend on Action,
// so a reply goes out even when no message is shown; the window and its alert follow only for
// Shown.
void Present(TForm1& f, const TIncomingResult& R, TAlertKind Kind) {
    SendFrames(R);
    if (R.BlockedAlert) {
        f.ShowBlockedAlert(R.AlertLogin, R.AlertText);
    }
    if (R.Action == TIncomingAction::NoWindow && !R.Error.isEmpty()) {
        DlgWin.ShowMsg(4, false, R.Error);
    }
    if (R.Action != TIncomingAction::Shown) {
        return;
    }
    if (Kind == TAlertKind::Chime) {
        ShowChime(R);
    } else {
        ShowIncomingMessage(R);
    }
    AlertUser(f, R, Kind);
}

}  // namespace

void HandleChatMessage(TForm1& f) {
    // At least one byte is needed for the code in P[0], and the length must not run past the
    // receive buffer.
    if (FrameLength < 1 || FrameLength > f.RecvBuffer.size()) {
        return;
    }
    // A view into the receive buffer, not a copy, so the buffer must keep this frame until the
    // handler is done.
    const std::span<const uint8_t> P(f.RecvBuffer.data(), FrameLength);
    switch (P[0]) {
        case mcChatDelivered:
        case mcOfflineMessageAck:
            HandleDeliveryAck(ChatWinStates, P);
            return;
        case mcTyping: {
            QString Note;
            const int n =
                HandleTyping(ChatWinStates, P, CurrentIncomingContext(f.ServerHost), Note);
            // The handler may return a number without a window; the typing note is then dropped.
            if (TForm2* Window = ChatWindow(n)) {
                Window->ShowTypingNote(Note);
            }
            return;
        }
        case mcChatMessage:
            // This overload takes the window states, the frame and the context, and only decides;
            // Present does the visible work.
            Present(f, HandleChatMessage(ChatWinStates, P, CurrentIncomingContext(f.ServerHost)),
                    TAlertKind::ChatMessage);
            return;
        case mcStoredMessage:
            Present(f, HandleStoredMessage(ChatWinStates, P, CurrentIncomingContext(f.ServerHost)),
                    TAlertKind::StoredMessage);
            return;
        case mcJabberMessage:
            Present(f, HandleJabberMessage(ChatWinStates, P, CurrentIncomingContext(f.ServerHost)),
                    TAlertKind::JabberMessage);
            return;
        case mcChime:
            Present(f, HandleChime(ChatWinStates, P, CurrentIncomingContext(f.ServerHost)),
                    TAlertKind::Chime);
            return;
        default:
            return;
    }
}

// Returns the chat window's number, or 0 when none was opened. The index counts from 1 and is held
// against both ContactCount and the list's real size, as the two are separate values.
int OpenChatWithContact(int Index) {
    if (Index < 1 || Index > ContactCount || Index >= int(ContactList.size()))
        return 0;
    // A copy, so the contact stays usable if the list changes while a dialog is open.
    const Tklient c = ContactList[Index];
    if (!c.CanChat) {
        DlgWin.ShowMsg(2, false, sPeerNoChat);
        return 0;
    }
    // The list takes no second open while this one runs (the blocked warning is modal).
    struct TListOff {
        // Becomes null if the list is destroyed meanwhile, so the destructor does not touch a dead
        // widget. That destructor enables the list again on each way out below.
        QPointer<QWidget> List;
        explicit TListOff(QWidget* L) : List(L) {
            if (List) {
                List->setEnabled(false);
            }
        }
        ~TListOff() {
            if (List) {
                List->setEnabled(true);
            }
        }
    } listOff(Form1 ? static_cast<QWidget*>(Form1->ListBox1) : nullptr);
    // Only a warning: the window opens afterwards all the same. Jabber contacts skip it.
    if (c.Kind != ckJabber && (c.Flags & cfBlocked)) {
        DlgWin.ShowMsg(3, true, sChatWithBlockedUser);
    }
    const bool jabber = c.Kind == ckJabber;
    // A Jabber contact's window is bound to its Jabber id, which its roster name may hide.
    const TChatPick pick = ChatWinStates.PickForOpen(jabber, c.Id, jabber ? c.Jid : c.Login);
    TForm2* w = pick.Number > 0 ? ChatWindow(pick.Number) : nullptr;
    if (!w) {
        DlgWin.ShowMsg(2, false, sChatWindowLimit);
        return 0;
    }
    // The window is being reused, so the old text and links go before the new contact is bound to
    // it.
    if (pick.Reset) {
        w->RichView1->ClearView();
        w->Links.Clear();
    }
    // The state is bound first because the caption and the controls are then refreshed for the new
    // contact.
    BindForOpen(w->State(), c);
    w->RefreshCaption();
    w->SyncFromState();
    ShowOpenedChat(*w, pick.Number);
    // History is loaded only into an empty view, so reopening a window that still shows its
    // conversation does not add the old lines again.
    if (w->RichView1->ItemCount() == 0) {
        w->LoadLastFromHistory(HistoryLinesShown);
    }
    return pick.Number;
}

void RegisterChatHandlers(TSessionClient& session, TForm1& f) {
    // Needs to match the switch in HandleChatMessage, which reads the code from the frame again: a
    // code missing here is not routed there, and one without a case is ignored. The handlers hold
    // f by reference, so the form must outlive them.
    for (uint8_t code : {mcChatMessage, mcChatDelivered, mcChime, mcTyping, mcStoredMessage,
                         mcOfflineMessageAck, mcJabberMessage})
        session.RegisterHandler(code, [&f](TSessionClient&) { HandleChatMessage(f); });
}
