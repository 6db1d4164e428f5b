// The room codes of the session (mcRoom, mcPrivateNet): room_state decides, this file shows
// the result in the room windows, sends what follows and alerts the user.
#include <QFont>
#include <QFontMetrics>
#include <QPushButton>

#include <span>

#include "app/utils/wire_text.h"
#include "chat/chat_incoming.h"
#include "ui/chat/chat_view.h"
#include "chat/chat_view_styles.h"
#include "ui/chat/chat_window.h"
#include "ui/chat/chat_windows.h"
#include "chat/room_state.h"
#include "ui/chat/room_window.h"
#include "lang/ui_texts.h"
#include "platform/clock.h"
#include "session/session_client.h"
#include "session/session_state.h"
#include "session/wire/message_codes.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/dialogs/member_colors_window.h"
#include "ui/main/alerts.h"
#include "ui/main/form1.h"
#include "ui/main/frame_handlers.h"
#include "ui/main/room_menu.h"
#include "ui/main/signin_later.h"
#include "ui/main/sounds.h"

namespace {

constexpr int RoomAlertPicture = 26;

// An empty frame means there is nothing to send, and the sink may not be set; both cases are
// passed over quietly.
void Send(const std::vector<uint8_t>& frame) {
    if (!frame.empty() && ChatFrameSink) {
        ChatFrameSink(frame.data(), int(frame.size()));
    }
}

std::string OwnLogin8() {
    return ToCp1250(OwnLogin);
}

// The panel goes first because UpdateRoomPanel works out SendEnabled again in the window's state,
// and SyncFromState then runs on the new value.
void Refresh(TForm2& w) {
    if (TRoomPanel* p = RoomPanelOf(w)) {
        p->UpdateRoomPanel();
    }
    w.SyncFromState();
}

void Finish(TForm2& w) {
    // The layout is redone before scrolling, so that the end includes the lines just added.
    w.RichView1->FormatView();
    w.RichView1->ScrollToEnd();
}

// Shows a room the user has entered. RoomEntered settles the window number and the state; this
// function carries out what it reports, and at the window limit it stops before anything is sent
// or changed on screen.
void Entered(const rooms::TNotice& n) {
    const rooms::TEntered e = rooms::RoomEntered(ChatWinStates, n);
    if (e.Limit) {
        DlgWin.ShowMsg(2, false, sChatWindowLimit);
        return;
    }
    // Entering this room gave up another one, so a leave request with that room's id goes to the
    // server.
    if (e.LeftRoom) {
        roomframes::TRequest q;
        q.Sub = drLeave;
        q.Own = OwnSessionId;
        q.Id = *e.LeftRoom;
        Send(roomframes::BuildRequest(q));
    }
    TForm2* w = ChatWindow(e.Number);
    if (!w) {
        return;
    }
    // An open room is just brought up; its text, panel and menu entry stay as they are.
    if (e.AlreadyOpen) {
        ShowRoomWindow(*w, true);
        return;
    }
    if (e.Reset) {
        w->RichView1->ClearView();
        w->Links.Clear();
    }
    w->RichView1->IsRoomView = true;
    // Member lines use styles from 10 up, so these must be in the view before the first message is
    // written.
    ApplyMemberStyles(*w->RichView1);
    TRoomPanel* panel = RoomPanelOf(*w);
    panel->UpdateRoomPanel();
    panel->UpdateSavedPasswordMark();
    panel->show();
    AddRoomMenuEntry(e.Number, w->State().Caption);
    w->RefreshCaption();
    w->SyncFromState();
    // Shown last, when caption, panel and state are complete.
    ShowRoomWindow(*w, false);
}

// Writes a room message into its window, then alerts by window, sound and pop-up, each under its
// own settings. RoomMessage is called even without a window, but nothing is shown then.
void Message(TForm1& f, const rooms::TNotice& n) {
    TForm2* w = ChatWindow(rooms::RoomWindow(ChatWinStates, n.Id));
    // Styles from 10 up are the member colours, so a view with 18 styles offers 8 of them.
    const int colours = w ? w->RichView1->StyleCount() - 10 : 0;
    const rooms::TRoomLine line =
        rooms::RoomMessage(ChatWinStates, n, OwnSessionId, OwnLogin8(), colours);
    if (line.Kind != rooms::TRoomLine::TKind::Show || !w) {
        return;
    }
    const QString time = ChatTimeText(CurrentTime());
    // The compact form puts time, login and text after one another; the other form gives the
    // header a line of its own after a spacer.
    if (ofCompactRoom) {
        w->RichView1->AddText(line.Style, time + u' ' + line.Login + QStringLiteral(": "), true);
        w->RichView1->AddRichText(line.Text, 1);
    } else {
        w->RichView1->AddText(6, QStringLiteral(" "), true);
        w->RichView1->AddText(
            line.Style, line.Login + QStringLiteral(" (") + time + QStringLiteral(") :"), true);
        w->RichView1->AddRichText(line.Text, 0);
    }
    Finish(*w);
    TChatWinState& W = w->State();
    W.Pending = true;
    AlertRoomWindow(*w);
    if (sfSoundSystem && ofRoomSound && sfMessageOn) {
        // With an own sound file chosen but no player there is silence; the standard sound does
        // not step in.
        if (sfMessageOwnFile) {
            if (SoundPlayer) {
                SoundPlayer->ExtPlayer.Play(SoundFiles[1], SoundVolumes[1]);
            }
        } else {
            f.PlayMessageSound();
        }
    }
    if (ofRoomAlerts) {
        const QString caption =
            line.Login + (LanguageIndex == 0 ? QStringLiteral(" píše:") : QStringLiteral(" says:"));
        // The shortening is given a function that measures in 11 pixel Tahoma, so it can go by the
        // drawn width instead of the number of characters.
        GlobalHinter.ShowAlert(RoomAlertPicture, caption,
                               ShortAlertText(line.Text,
                                              [](const QString& t) {
                                                  QFont font(QStringLiteral("Tahoma"));
                                                  font.setPixelSize(11);
                                                  return QFontMetrics(font).horizontalAdvance(t);
                                              }),
                               w->Number());
    }
}

// Takes one frame apart and hands it to the matching rooms function, which updates ChatWinStates
// and names the window concerned. Without a window for it the screen is left alone, and a frame
// that cannot be parsed is dropped.
void HandleRoomFrame(TForm1& f, std::span<const uint8_t> payload) {
    const auto n = roomframes::ParseNotice(payload);
    if (!n) {
        return;
    }
    // Replies under this code lead at most to a message box, so they never reach the switch on
    // Sub.
    if (n->Code == mcPrivateNet) {
        const rooms::TReplyAction a = rooms::RoomReply(*n);
        if (a.Kind == rooms::TReplyAction::TKind::Error) {
            DlgWin.ShowMsg(4, false, a.Text);
        } else if (a.Kind == rooms::TReplyAction::TKind::Information) {
            DlgWin.ShowMsg(2, false, a.Text);
        }
        return;
    }
    switch (n->Sub) {
        case drJoined:
            Entered(*n);
            return;
        case drAddMember:
            if (TForm2* w = ChatWindow(rooms::RoomMemberJoined(ChatWinStates, *n))) {
                w->RichView1->AddMemberJoinedLine(FromCp1250(n->Login));
                Finish(*w);
                Refresh(*w);
            }
            return;
        case drMemberLeft: {
            const rooms::TMemberLeft left = rooms::RoomMemberLeft(ChatWinStates, *n, OwnLogin8());
            if (TForm2* w = ChatWindow(left.Number)) {
                w->RichView1->AddMemberLeftLine(FromCp1250(left.Name));
                Finish(*w);
                Refresh(*w);
            }
            return;
        }
        case drMemberState:
            if (TForm2* w = ChatWindow(rooms::RoomMemberState(ChatWinStates, *n))) {
                Refresh(*w);
            }
            return;
        case drSetCreator:
            if (TForm2* w = ChatWindow(rooms::RoomFounderChanged(ChatWinStates, *n))) {
                Refresh(*w);
            }
            return;
        // The window stays open so the conversation can still be read; just the panel disappears.
        case drDelete:
            if (TForm2* w = ChatWindow(rooms::RoomClosed(ChatWinStates, *n))) {
                w->RichView1->AddRoomDeletedLine();
                Finish(*w);
                Refresh(*w);
                if (TRoomPanel* p = RoomPanelOf(*w, false)) {
                    // Done after Refresh, because UpdateRoomPanel sets the state of this button
                    // itself.
                    p->gpsetts->setEnabled(false);
                    p->hide();
                }
            }
            return;
        case drMessage:
            Message(f, *n);
            return;
        // Any other sub code is treated as the reply to a request.
        default: {
            const rooms::TReplyAction a = rooms::RoomReply(*n);
            switch (a.Kind) {
                // Drops the password saved for this room under the current login and server.
                case rooms::TReplyAction::TKind::Forget:
                    rooms::ForgetRoomPassword(OwnLogin, f.ServerHost, a.Id);
                    break;
                case rooms::TReplyAction::TKind::Error:
                    DlgWin.ShowMsg(4, false, a.Text);
                    break;
                case rooms::TReplyAction::TKind::Information:
                    DlgWin.ShowMsg(2, false, a.Text);
                    break;
                case rooms::TReplyAction::TKind::Nothing:
                    break;
            }
            return;
        }
    }
}

}  // namespace

// Connects room traffic and the leave hook once a session object exists. The handlers keep a
// reference to f, so f must live as long as they can be called.
void RegisterRoomHandlers(TSessionClient& session, TForm1& f) {
    OpenRoomColors = [] { OpenMemberColors(); };
    UseRoomLeave();
    for (uint8_t code : {mcRoom, mcPrivateNet}) {
        session.RegisterHandler(code, [&f](TSessionClient& s) {
            // The span just points at the bytes, so this local has to stay alive during the call.
            const auto payload = s.Payload();
            HandleRoomFrame(f, std::span<const uint8_t>(payload.data(), payload.size()));
        });
    }
}

void RejoinSavedRooms() {
    // The saved rooms are looked up by login and server, and the server name comes from Form1.
    if (!Form1) {
        return;
    }
    for (const auto& frame : rooms::RejoinSavedRooms(OwnSessionId, OwnLogin, Form1->ServerHost)) {
        Send(frame);
    }
}
