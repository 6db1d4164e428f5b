/*
 * Runs the group-chat submenu, whose room entries are keyed by the window number stored as action
 * data. Creating a room and inviting into one both turn the selected contact rows into frames and
 * pass them to ChatFrameSink. A room entry captures only the number, so a click looks the window
 * up afresh and does nothing if there is none. Adding and removing both find an existing entry
 * through RoomEntry.
 */
#include "ui/main/room_menu.h"

#include <QAction>
#include <QMenu>

#include "ui/chat/chat_window.h"
#include "ui/chat/chat_windows.h"
#include "ui/chat/chat_windows_lifecycle.h"
#include "chat/room_state.h"
#include "session/contacts/contact_record.h"
#include "session/session_state.h"
#include "settings/settings_globals.h"
#include "ui/controls/contact_list_box.h"
#include "ui/controls/contact_rows.h"
#include "ui/dialogs/room_join_window.h"
#include "ui/dialogs/two_edit_box.h"
#include "ui/main/form1.h"

namespace {

QString Lang(const char* czech, const char* english) {
    return QString::fromUtf8(LanguageIndex == 0 ? czech : english);
}

void Send(const std::vector<uint8_t>& frame) {
    // An empty frame, or a missing sink, means that nothing is sent and the caller is not told.
    if (!frame.empty() && ChatFrameSink) {
        ChatFrameSink(frame.data(), int(frame.size()));
    }
}

// The selected contact rows in list order.
std::vector<const Tklient*> SelectedContacts(TForm1& f) {
    // The pointers lead into ContactList itself, so they must be used before that list changes.
    std::vector<const Tklient*> out;
    for (int r = 0; r < f.ListBox1->RowCount(); ++r) {
        if (!f.ListBox1->Selected(r) || r >= int(ListRows.size()) ||
            ListRows[size_t(r)].Kind != rkContact) {
            continue;
        }
        const int i = ListRows[size_t(r)].Index;
        if (i > 0 && i < int(ContactList.size())) {
            out.push_back(&ContactList[size_t(i)]);
        }
    }
    return out;
}

QMenu* GroupChatMenu() {
    return Form1 && Form1->Skuzpinovchat1 ? Form1->Skuzpinovchat1->menu() : nullptr;
}

QAction* RoomEntry(int number) {
    QMenu* m = GroupChatMenu();
    if (!m) {
        return nullptr;
    }
    const QList<QAction*> list = m->actions();
    // The search starts at 2, so the menu's first two entries are never taken for a room and
    // cannot be removed by number.
    for (int i = 2; i < list.size(); ++i) {
        if (list[i]->data().toInt() == number) {
            return list[i];
        }
    }
    return nullptr;
}

}  // namespace

void ConnectRoomEntries(TForm1& f) {
    f.Nov1->setEnabled(true);
    QObject::connect(f.Nov1, &QAction::triggered, &f, [&f] { Nov1Click(f); });
    QObject::connect(f.Vstoupitdodiskuze1, &QAction::triggered, &f,
                     [] { Vstoupitdodiskuze1Click(); });
}

void Nov1Click(TForm1& f) {
    if (!TwoEditBox) {
        return;
    }
    QString name = rooms::DefaultRoomName();
    QString password;
    if (!TwoEditBox->Execute(Lang("Založení diskuzní skupiny", "Establish discussion group"),
                             Lang("Název diskuzní skupiny:", "Name of discussion group:"),
                             Lang("Vstupní heslo:", "Password:"), Lang("Založit", "Create"),
                             Lang("Zavřít", "Cancel"), name, password)) {
        return;
    }
    Send(rooms::TemporaryRoomFrame(OwnSessionId, name, password, SelectedContacts(f)));
}

void AddRoomMenuEntry(int number, const QString& caption) {
    QMenu* m = GroupChatMenu();
    // A second call with the same number changes nothing, not even the caption.
    if (!m || RoomEntry(number)) {
        return;
    }
    QAction* a = m->addAction(caption);
    a->setData(number);
    QObject::connect(a, &QAction::triggered, Form1, [number] {
        TForm2* w = ChatWindow(number);
        if (!w || !Form1) {
            return;
        }
        const rooms::TAddToRoom add =
            rooms::AddSelectedToRoom(w->State(), OwnSessionId, SelectedContacts(*Form1));
        for (const auto& frame : add.Frames) {
            Send(frame);
        }
        if (add.BringUp) {
            BringUpChatWindow(number);
        }
    });
}

void RemoveRoomMenuEntry(int number) {
    if (QAction* a = RoomEntry(number)) {
        // The deletion waits for the event loop, so the action is still valid for removeAction
        // below, and also when its own click led here.
        a->deleteLater();
        if (QMenu* m = GroupChatMenu()) {
            m->removeAction(a);
        }
    }
}
