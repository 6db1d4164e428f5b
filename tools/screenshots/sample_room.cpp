/*
 * Enters a chat room from an invented server notice, fills its window with members' lines and
 * pictures it, followed by the join window and the member-colour window. rooms::RoomEntered gives
 * the number of the chat window to use; with number 0 or no such window the room picture is
 * skipped and the other two are still taken. OwnLogin and LanguageIndex are shared settings,
 * changed for the run and put back at the end.
 */
#include "tools/screenshots/sample_room.h"

#include "ui/chat/chat_view.h"
#include "ui/chat/chat_window.h"
#include "ui/chat/chat_windows.h"
#include "chat/room_state.h"
#include "ui/chat/room_window.h"
#include "session/session_state.h"
#include "session/wire/message_codes.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/member_colors_window.h"
#include "ui/dialogs/room_join_window.h"

void ShootSampleRoom(const QString& Lang,
                     const std::function<void(QWidget*, const QString&)>& Shoot) {
    const bool czech = Lang == QStringLiteral("cs");
    const QString ownBefore = OwnLogin;
    const int languageBefore = LanguageIndex;
    LanguageIndex = czech ? 0 : 1;
    OwnLogin = QStringLiteral("alice");
    MemberColors = {0x0000C0, 0x008000, 0xC00000};

    rooms::TNotice n;
    n.Code = mcRoom;
    n.Sub = drJoined;
    n.Id = {7, 7, 7, 7, 7, 7, 7, 7};
    n.Permanent = true;
    n.Name = czech ? "Pokec u vody" : "Riverside chat";
    n.Founder = "bobby";
    n.Members = {{"bobby", 2}, {"alice", 2}, {"carol", 3}, {"dave", 2}};
    const rooms::TEntered e = rooms::RoomEntered(ChatWinStates, n);
    TForm2* w = e.Number ? ChatWindow(e.Number) : nullptr;
    if (w) {
        w->RichView1->ClearView();
        w->RichView1->IsRoomView = true;
        ApplyMemberStyles(*w->RichView1);
        TRoomPanel* panel = RoomPanelOf(*w);
        // The panel and the window may have been built under the other language, so both are
        // retranslated now that LanguageIndex is set.
        panel->Retranslate();
        panel->UpdateRoomPanel();
        panel->show();
        w->Retranslate();
        w->RefreshCaption();
        w->SyncFromState();
        const struct {
            const char* Login;
            const char* Czech;
            const char* English;
        } lines[] = {
            {"bobby", "Vítejte v místnosti!", "Welcome to the room!"},
            {"carol", "Ahoj všem, kdy se sejdeme?", "Hi all, when do we meet?"},
            {"dave", "Já můžu v sobotu.", "Saturday works for me."},
        };
        w->RichView1->AddMemberJoinedLine(QStringLiteral("dave"));
        for (const auto& l : lines) {
            // The header style is looked up in the window's member list, so the room has to be
            // entered before any line is added.
            const int style = rooms::MemberHeaderStyle(w->State().RoomMembers, "alice", l.Login,
                                                       w->RichView1->StyleCount() - 10);
            w->RichView1->AddText(6, QStringLiteral(" "), true);
            // The last digit of the minute is the line's index in the array: bobby's line gets
            // 10:20:00 and dave's, at index 2, gets 10:22:00. This needs l to be a reference into
            // lines, not a copy.
            w->RichView1->AddText(style,
                                  QString::fromLatin1(l.Login) + QStringLiteral(" (10:2") +
                                      QChar(u'0' + int(&l - lines)) + QStringLiteral(":00) :"),
                                  true);
            w->RichView1->AddRichText(QString::fromUtf8(czech ? l.Czech : l.English), 0);
        }
        w->RichView1->FormatView();
        w->resize(640, 420);
        Shoot(w, QStringLiteral("TForm2_room_") + Lang);
        // Back to a plain window without telling any server.
        const auto sink = ChatFrameSink;
        // With no sink set, a frame for leaving has nowhere to go; the previous sink returns as
        // soon as the window has left the room.
        ChatFrameSink = nullptr;
        LeaveRoomWindow(e.Number);
        ChatFrameSink = sink;
        w->RichView1->ClearView();
        w->RichView1->TruncateStyles();
    }

    if (!Form38) {
        Form38 = new TForm38();
    }
    Shoot(Form38, QStringLiteral("TForm38_") + Lang);
    OpenMemberColors();
    // Form39 is used without a check, so OpenMemberColors has to come first.
    Form39->hide();
    Shoot(Form39, QStringLiteral("TForm39_") + Lang);
    // Restored after the last picture, so that all three windows are shown under the sample login
    // and language.
    OwnLogin = ownBefore;
    LanguageIndex = languageBefore;
}
