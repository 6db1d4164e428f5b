// Discussion rooms through the real windows: the group-chat submenu, the join window, the room
// windows with their member panel and menus.
#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "app/utils/wire_text.h"
#include "chat/chat_pool.h"
#include "ui/chat/chat_tab_container.h"
#include "ui/chat/chat_view.h"
#include "ui/chat/chat_window.h"
#include "ui/chat/chat_windows.h"
#include "chat/room_state.h"
#include "ui/chat/room_window.h"
#include "session/contacts/contact_record.h"
#include "session/session_state.h"
#include "tests/e2e_client/driver.h"
#include "tests/e2e_client/replies.h"
#include "ui/controls/contact_list_box.h"
#include "ui/controls/contact_rows.h"
#include "ui/controls/page_ext_control.h"
#include "ui/dialogs/input_win.h"
#include "ui/dialogs/room_join_window.h"
#include "ui/dialogs/two_edit_box.h"
#include "ui/main/form1.h"

namespace {

using driverreplies::Err;
using driverreplies::Ok;

QStringList Words(const QString& Args) {
    return Args.split(u' ', Qt::SkipEmptyParts);
}

// The room window of a room name (also a closed one), nullptr when none.
TForm2* RoomOf(const QString& Name) {
    for (int n = 1; n <= ChatPoolSize; ++n) {
        const TChatWinState& s = ChatWinStates.Window(n);
        if (s.IsRoom && s.RoomName == Name)
            return ChatWindow(n);
    }
    return nullptr;
}

// Fills a modal input once it shows (inside its own loop), then accepts it.
void WhenShown(std::function<bool()> Fill) {
    auto* t = new QTimer(qApp);
    t->setInterval(20);
    auto tries = std::make_shared<int>(0);
    QObject::connect(t, &QTimer::timeout, t, [t, Fill, tries] {
        if (Fill() || ++*tries > 250) {
            t->stop();
            t->deleteLater();
        }
    });
    t->start();
}

void SelectContacts(const QStringList& Logins) {
    Form1->ListBox1->ClearSelection();
    for (const QString& l : Logins) {
        const std::string login = l.toLatin1().toStdString();
        for (size_t r = 0; r < ListRows.size(); ++r) {
            const TListRow& row = ListRows[r];
            if (row.Kind == rkContact && row.Index > 0 && row.Index < int(ContactList.size()) &&
                SameTextAscii(ContactList[size_t(row.Index)].Login, login)) {
                Form1->ListBox1->SetSelected(int(r), true);
            }
        }
    }
}

QJsonObject RoomJson(int n) {
    const TChatWinState& s = ChatWinStates.Window(n);
    TForm2* w = ChatWindow(n);
    QJsonObject o;
    o["number"] = n;
    o["name"] = s.RoomName;
    o["founder"] = FromCp1250(s.RoomFounder);
    o["permanent"] = s.RoomPermanent;
    o["deleted"] = s.RoomDeleted;
    o["pending"] = int(s.PendingMsgs.size());
    o["send"] = w && w->sBitBtn1->isEnabled();
    o["tabbed"] = w && IsChatWinTabbed(w->Number());
    o["text"] = w ? w->RichView1->toPlainText() : QString();
    QJsonArray members;
    const int colours = w ? w->RichView1->StyleCount() - 10 : 0;
    for (size_t i = 0; i < s.RoomMembers.size(); ++i) {
        QJsonObject m;
        m["login"] = FromCp1250(s.RoomMembers[i].Name);
        m["state"] = s.RoomMembers[i].State;
        m["style"] = rooms::MemberPanelStyle(s.RoomMembers, ToCp1250(OwnLogin), i, colours);
        members.append(m);
    }
    o["members"] = members;
    // The header styles used in the view, in order.
    QJsonArray headers;
    if (w) {
        for (const auto& item : w->RichView1->Items())
            if (item.Style >= 10 || item.Style == 2)
                headers.append(item.Style);
    }
    o["headers"] = headers;
    if (TRoomPanel* p = w ? RoomPanelOf(*w, false) : nullptr) {
        o["panel"] = p->isVisible();
        o["steady"] = p->SteadyMember->isChecked();
        o["founderentries"] = p->ChangePassword->isEnabled();
    }
    return o;
}

}  // namespace

// "newroom NAME LOGIN..." ("Nový" on the selected contacts), "createroom NAME PASSWORD",
// "joinroom NAME PASSWORD" (the join window), "roomsay NAME TEXT", "rooms", "leaveroom NAME"
// (closes the window), "kick NAME LOGIN", "appoint NAME LOGIN", "steady NAME on|off",
// "roompassword NAME PASSWORD", "deleteroom NAME PASSWORD".
void TE2eDriver::AddRoomCommands() {
    Commands["newroom"] = [](const QString& Args) {
        QStringList w = Words(Args);
        if (w.size() < 2)
            return Err("newroom NAME LOGIN...");
        const QString name = w.takeFirst();
        SelectContacts(w);
        if (!Form1->Nov1->isEnabled())
            return Err("Nový is disabled");
        WhenShown([name] {
            if (!TwoEditBox || !TwoEditBox->isVisible())
                return false;
            TwoEditBox->TntEdit1->setText(name);
            TwoEditBox->sBitBtn1->click();
            return true;
        });
        QTimer::singleShot(0, Form1, [] { Form1->Nov1->trigger(); });
        return Ok();
    };
    auto form38 = [](const QString& Args, bool create) {
        const QStringList w = Words(Args);
        if (w.isEmpty())
            return Err("NAME [PASSWORD]");
        if (!Form1->Vstoupitdodiskuze1->isEnabled())
            return Err("Diskuzní skupiny is disabled");
        Form1->Vstoupitdodiskuze1->trigger();
        if (!Form38 || !Form38->isVisible())
            return Err("the join window did not open");
        Form38->TntEdit1->setText(w[0]);
        Form38->TntEdit2->setText(w.size() > 1 ? w[1] : QString());
        QPushButton* b = create ? Form38->sBitBtn3 : Form38->sBitBtn1;
        QTimer::singleShot(0, b, [b] { b->click(); });
        return Ok();
    };
    Commands["createroom"] = [form38](const QString& Args) { return form38(Args, true); };
    Commands["joinroom"] = [form38](const QString& Args) { return form38(Args, false); };
    Commands["roomsay"] = [](const QString& Args) {
        const qsizetype at = Args.indexOf(u' ');
        TForm2* w = RoomOf(Args.left(at));
        if (!w || at < 0)
            return Err("no room window " + Args.left(at));
        w->Memo2->setPlainText(Args.mid(at + 1));
        if (!w->sBitBtn1->isEnabled())
            return Err("sending is disabled");
        w->sBitBtn1->click();
        return Ok(RoomJson(w->Number()));
    };
    Commands["rooms"] = [](const QString&) {
        QJsonArray list;
        for (int n = 1; n <= ChatPoolSize; ++n)
            if (ChatWinStates.Window(n).IsRoom)
                list.append(RoomJson(n));
        QJsonObject o;
        o["rooms"] = list;
        int entries = 0;
        if (QMenu* m = Form1->Skuzpinovchat1->menu())
            entries = int(m->actions().size()) - 2;
        o["menuentries"] = entries;
        return Ok(o);
    };
    Commands["leaveroom"] = [](const QString& Args) {
        TForm2* w = RoomOf(Args);
        if (!w)
            return Err("no room window " + Args);
        if (Form34 && IsChatWinTabbed(w->Number())) {
            // A docked room: its tab's close button, as the user closes it.
            TPageExtControl* tabs = Form34->TabSet1;
            const QPoint at = tabs->GetCloseRect(w->State().TabIndex).center();
            for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                QMouseEvent e(t, at, tabs->mapToGlobal(at), Qt::LeftButton,
                              t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
                QApplication::sendEvent(tabs, &e);
            }
            return Ok();
        }
        w->close();
        return Ok();
    };
    auto member = [](const QString& Args, bool kick) {
        const QStringList w = Words(Args);
        TForm2* win = w.size() == 2 ? RoomOf(w[0]) : nullptr;
        TRoomPanel* p = win ? RoomPanelOf(*win, false) : nullptr;
        if (!p)
            return Err("no room window");
        p->MenuLogin = ToCp1250(w[1]);
        (kick ? p->Kick : p->Appoint)->trigger();  // the question is answered yes
        return Ok();
    };
    Commands["kick"] = [member](const QString& Args) { return member(Args, true); };
    Commands["appoint"] = [member](const QString& Args) { return member(Args, false); };
    Commands["steady"] = [](const QString& Args) {
        const QStringList w = Words(Args);
        TForm2* win = w.size() == 2 ? RoomOf(w[0]) : nullptr;
        TRoomPanel* p = win ? RoomPanelOf(*win, false) : nullptr;
        if (!p || !p->SteadyMember->isEnabled())
            return Err("no steady-member entry");
        p->SteadyMember->setChecked(w[1] == "on");
        return Ok(RoomJson(win->Number()));
    };
    auto inputAction = [](const QString& Args, bool remove) {
        const QStringList w = Words(Args);
        TForm2* win = w.size() == 2 ? RoomOf(w[0]) : nullptr;
        TRoomPanel* p = win ? RoomPanelOf(*win, false) : nullptr;
        QAction* a = p ? (remove ? p->DeleteRoom : p->ChangePassword) : nullptr;
        if (!a || !a->isEnabled())
            return Err("the founder's entry is not offered");
        const QString value = w[1];
        WhenShown([value] {
            if (!InputWin || !InputWin->isVisible())
                return false;
            InputWin->TntEdit1->setText(value);
            InputWin->sBitBtn1->click();
            return true;
        });
        QTimer::singleShot(0, a, [a] { a->trigger(); });
        return Ok();
    };
    Commands["roompassword"] = [inputAction](const QString& Args) {
        return inputAction(Args, false);
    };
    Commands["deleteroom"] = [inputAction](const QString& Args) { return inputAction(Args, true); };
}
