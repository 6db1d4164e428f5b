/*
 * Lets a test operate the real client's windows through text lines on stdin, with one answer line
 * on stdout for each. The constructor fills the Commands table with handlers; Start() swaps the
 * sound player for a recorder, hooks the event filter, the dialog timer and stdin, and then
 * reports ready. From there ReadInput() cuts lines, Run() finds the handler and the answer is
 * flushed. Handlers work on the client's global forms and lists, so they run in the GUI thread. An
 * action that may open a modal window is put off with a zero timer until the answer is out, and
 * AnswerDialogs() then closes that window.
 */
#include "tests/e2e_client/driver.h"
#include "tests/e2e_client/replies.h"

#include <QAction>
#include <QCryptographicHash>
#include <QFile>
#include <QTimer>
#include <QPushButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSocketNotifier>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <unistd.h>

#include <cstdio>

#include "chat/chat_pool.h"
#include "ui/chat/chat_tab_container.h"
#include "chat/chat_tabs.h"
#include "ui/chat/chat_view.h"
#include "ui/chat/chat_window.h"
#include "ui/chat/chat_windows.h"
#include "chat/history_file.h"
#include "games/connect4_window.h"
#include "games/game_hub.h"
#include "games/game_window_parts.h"
#include "games/gomoku_window.h"
#include "games/reversi_window.h"
#include "ui/main/nat_probe_start.h"
#include "session/contacts/contact_record.h"
#include "session/session_state.h"
#include "ui/controls/contact_list_box.h"
#include "ui/controls/contact_rows.h"
#include "session/signin_state.h"
#include "ui/dialogs/account_window.h"
#include "ui/dialogs/admin_message_window.h"
#include "ui/dialogs/avatar_editor_window.h"
#include "ui/dialogs/auth_request_window.h"
#include "ui/dialogs/rename_group_window.h"
#include "ui/main/rename_menu.h"
#include "ui/dialogs/contact_search_window.h"
#include "ui/dialogs/custom_status_window.h"
#include "ui/dialogs/desktop_window.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/controls/page_ext_control.h"
#include "ui/dialogs/dlg_yes_no.h"
#include "ui/dialogs/info_windows.h"
#include "ui/dialogs/options_window.h"
#include "ui/dialogs/jabber_import_window.h"
#include "ui/dialogs/update_window.h"
#include "ui/dialogs/sign_in_window.h"
#include "ui/main/alerts.h"
#include "ui/main/desktop_handlers.h"
#include "media/udp_endpoint.h"
#include "ui/main/form1.h"
#include "ui/main/file_transfers_ui.h"
#include "ui/dialogs/transfers_window.h"
#include "ui/dialogs/file_exist_dialog.h"
#include "settings/settings_globals.h"

// Succeeds without touching any audio hardware; the device only keeps a log of what it is asked to
// play.
bool TRecordingSoundDevice::Initialize() {
    Open = true;
    return true;
}

// Only the wave number is kept, in order of playing. Repeats stay in the list, so a test can count
// how often a sound was played.
bool TRecordingSoundDevice::PlayWave(int Wave, double, bool) {
    Waves.push_back(Wave);
    return true;
}

// The handle is just a key to the file name. Nothing goes into Files yet, so a stream that is
// opened but not played doesn't show up as played.
int TRecordingSoundDevice::OpenStream(const QString& FileName) {
    Streams[NextStream] = FileName;
    return NextStream++;
}

// Turns the handle back into its file name and logs that; a handle that OpenStream() did not give
// out is refused.
bool TRecordingSoundDevice::PlayStream(int Stream, double, bool, bool) {
    const auto it = Streams.find(Stream);
    if (it == Streams.end())
        return false;
    Files << it->second;
    return true;
}

// One shared recorder, built at first use: Start() hands it to the sound player and the sounds
// command reads the logs from the same object.
TRecordingSoundDevice& RecordingSound() {
    static TRecordingSoundDevice device;
    return device;
}

namespace {

using driverreplies::Err;
using driverreplies::Ok;

// Each byte becomes the character of the same code, so no byte can fail to convert. The length is
// passed along, so a zero byte doesn't cut the text short.
QString Latin(const std::string& s) {
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

// The index in ContactList of a login (ASCII case ignored), 0 when none.
int ContactIndex(const QString& Login) {
    // ContactList is counted from 1, which leaves 0 free to mean that no contact was found;
    // callers test the result for that.
    const std::string l = Login.toLatin1().toStdString();
    for (int i = 1; i <= ContactCount; ++i)
        if (SameTextAscii(ContactList[size_t(i)].Login, l))
            return i;
    return 0;
}

// The row of the contact list box that shows ContactList[Index], -1 when none.
int ContactRow(int Index) {
    // A row number is not a contact index: the box has rows of other kinds too, whose Index may be
    // the same number, hence the test of Kind.
    for (size_t r = 0; r < ListRows.size(); ++r)
        if (ListRows[r].Kind == rkContact && ListRows[r].Index == Index)
            return int(r);
    return -1;
}

// The chat window bound to a login, nullptr when none.
// The chat window of a login, or of a Jabber id.
TForm2* ChatOf(const QString& Login) {
    // The login is looked up first and the Jabber id only when that finds nothing, so a window
    // found by login wins if a text fits both.
    const std::string l = Login.toLatin1().toStdString();
    const int n = ChatWinStates.FindByLogin(l);
    return ChatWindow(n ? n : ChatWinStates.FindByJid(l));
}

// The first word and the rest of a text.
std::pair<QString, QString> Split(const QString& Args) {
    // Only the first space separates, and later ones stay in the rest: "bert hello big world"
    // gives "bert" and "hello big world". A first argument taken this way can therefore hold no
    // space, while the last one can.
    const qsizetype at = Args.indexOf(' ');
    if (at < 0)
        return {Args, QString()};
    return {Args.left(at), Args.mid(at + 1)};
}

// Types Text into Target as key presses and releases.
// Types Text key by key; the two characters "\\n" are typed as Ctrl+Enter, the line break.
void TypeInto(QWidget* Target, const QString& Text) {
    // The events go straight to Target, but it gets the focus first as it would when a user types
    // into it.
    Target->setFocus();
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text[i];
        // The text a\nb, with a backslash and an n, is sent as a, Ctrl+Enter, b; the extra step of
        // i skips the n. A backslash before any other character is typed as itself.
        if (c == u'\\' && i + 1 < Text.size() && Text[i + 1] == u'n') {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
            QApplication::sendEvent(Target, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::ControlModifier);
            QApplication::sendEvent(Target, &release);
            ++i;
            continue;
        }
        // For Latin letters and digits the Qt key code equals the code of the upper-case
        // character, so 'a' gives 65, which is Qt::Key_A. Other characters have no such simple
        // rule and go out as unknown keys; the event's text still carries the character itself.
        const int key = c.isLetterOrNumber() ? int(c.toUpper().unicode()) : int(Qt::Key_unknown);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(Target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(Target, &release);
    }
}

// A click on a button after the current command has answered (the click may open a modal
// window whose loop would hold the answer back).
void ClickLater(QAbstractButton* Button) {
    // The button is also the timer's context object, so the click is dropped if the button is
    // destroyed before the event loop gets to it.
    QTimer::singleShot(0, Button, [Button] { Button->click(); });
}

// Describes chat window n as the user would see it. The window must exist, because w is used
// without a test; the chats command checks ChatWindow(n) before it calls this.
QJsonObject ChatJson(int n) {
    TForm2* w = ChatWindow(n);
    const TChatWinState& s = ChatWinStates.Window(n);
    QJsonObject o;
    o["number"] = n;
    o["login"] = Latin(s.ContactLogin);
    o["id"] = s.ContactId;
    // Seen by the user: its own window, or its page in the shown container.
    const bool tabbed = IsChatWinTabbed(n);
    o["visible"] = w->isVisible() || (tabbed && Form34->isVisible());
    o["tabbed"] = tabbed;
    o["window"] = w->isVisible();
    // Read back from the fill colour of the tab, so it tells what is on screen and not what some
    // flag says. TabIndex is used only for a tabbed window, which the first condition ensures.
    o["unseen"] = tabbed && Form34->TabSet1->GetPage(s.TabIndex)->Colors().InActivefill1 ==
                                TColorValue(ChatTabUnseenFill);
    o["shown"] = s.Shown();
    o["pending"] = int(s.PendingMsgs.size());
    o["text"] = w->RichView1->toPlainText();
    o["html"] = w->RichView1->toHtml();
    o["items"] = w->RichView1->ItemCount();
    // The links of a window are split by kind: kind 1 is listed under links, kind 2 under
    // commands. The gamelink and filelink commands search the second sort.
    QJsonArray links;
    for (const Tlnks& l : w->Links.All())
        if (l.Kind == 1)
            links.append(l.Command);
    o["links"] = links;
    QJsonArray commands;
    for (const Tlnks& l : w->Links.All())
        if (l.Kind == 2)
            commands.append(l.Command);
    o["commands"] = commands;
    // The label is reported only while the typing sign is up, so text left over in it doesn't
    // count.
    o["typing"] = s.TypingShown ? w->sLabel1->text() : QString();
    o["input"] = w->Memo2->toPlainText();
    o["caption"] = s.Caption;
    return o;
}

}  // namespace

// Only registers handlers, which look up the forms when they run, so the windows need not exist
// yet. The one thing changed at once is OpenUpdateFolder. A handler returns ok, ok with a JSON
// object, or an error text, and must not block.
TE2eDriver::TE2eDriver() {
    Commands["ping"] = [](const QString&) { return Ok(); };

    // Sign-in through the sign-in window: "signin LOGIN PASSWORD".
    Commands["signin"] = [](const QString& Args) {
        // The password is all that follows the first space, so it may contain spaces and the login
        // may not.
        const auto [login, password] = Split(Args);
        if (!Form11)
            return Err("no sign-in window");
        // The connect button signs out when the client is signed in, so it must not be pressed in
        // that state.
        if (Form1->ClientConnected())
            return Err("connected already");
        if (!Form11->isVisible())
            Form1->ButConnect->click();  // the connect button opens the sign-in window
        Form11->sComboBox1->setEditText(login);
        Form11->sEdit1->setText(password);
        // The click comes after the answer. An ok therefore says nothing about the login itself;
        // the caller polls the state command until the session value changes.
        ClickLater(Form11->sBitBtn1);
        return Ok();
    };
    // The connect button: signs out when signed in (the question is answered yes).
    Commands["connectbutton"] = [](const QString&) {
        ClickLater(Form1->ButConnect);
        return Ok();
    };
    // A snapshot of the session and the main window. Windows that may not have been created are
    // tested for null first and then count as not visible.
    Commands["state"] = [](const QString&) {
        QJsonObject o;
        o["session"] = SessionState;
        o["own"] = OwnSessionId;
        o["connected"] = Form1->ClientConnected();
        o["away"] = Form1->Away;
        o["autoaway"] = Form1->OwnStatus.AutoAway();
        o["statustext"] = Form1->CustomStatusText;
        o["login"] = OwnLogin;
        o["signin"] = Form11 && Form11->isVisible();
        o["customwindow"] = Form17 && Form17->isVisible();
        o["shownlogin"] = Form1->OwnLoginLabel->text();
        o["caption"] = Form1->windowTitle();
        o["nat"] = NatType;
        o["natdone"] = NatProbeDone;
        o["udpblocked"] = UdpBlocked;
        // isHidden() asks about the image's own setting, while isVisible() would also be false
        // whenever the main window around it is not shown.
        o["natwarning"] = Form1->Image5 && !Form1->Image5->isHidden();
        return Ok(o);
    };
    Commands["contacts"] = [](const QString&) {
        QJsonArray list;
        for (int i = 1; i <= ContactCount; ++i) {
            const Tklient& c = ContactList[size_t(i)];
            QJsonObject o;
            o["login"] = Latin(c.Login);
            o["id"] = c.Id;
            o["status"] = c.Status;
            o["text"] = c.StatusText;
            o["blocked"] = (c.Flags & cfBlocked) != 0;
            // This is -1 for a contact that the list box has no row for at the moment, though it
            // is in ContactList.
            o["row"] = ContactRow(i);
            o["alias"] = c.Alias;
            o["avatar"] = !c.Avatar.isNull();
            o["kind"] = c.Kind;
            o["jid"] = Latin(c.Jid);
            // GroupList is counted from 0, unlike ContactList, and an index outside it is reported
            // as an empty group name instead of being used.
            o["group"] = c.GroupIndex >= 0 && c.GroupIndex < int(GroupList.size())
                             ? Latin(GroupList[size_t(c.GroupIndex)].Name)
                             : QString();
            list.append(o);
        }
        QJsonObject o;
        o["contacts"] = list;
        return Ok(o);
    };

    // Search and add: "search TEXT", "results", "add LOGIN".
    Commands["search"] = [](const QString& Args) {
        if (!Form16)
            return Err("no search window");
        // trigger() runs the item's handler before it returns and does nothing on a disabled item,
        // so the visibility test right after it covers both cases.
        Form1->Pidatkontakt1->trigger();  // the main menu's add-contact item
        if (!Form16->isVisible())
            return Err("the search window did not open");
        Form16->sEdit1->setText(Args);
        Form16->sBitBtn1->click();
        return Ok();
    };
    Commands["results"] = [](const QString&) {
        QJsonArray names;
        // The window is tested in the loop condition, so without it the answer is an empty list
        // and an empty status, not an error.
        for (int i = 0; Form16 && i < Form16->sListBox1->count(); ++i)
            names.append(Form16->sListBox1->item(i)->text());
        QJsonObject o;
        o["results"] = names;
        o["status"] = Form16 ? Form16->sLabel2->text() : QString();
        return Ok(o);
    };
    Commands["add"] = [](const QString& Args) {
        // The whole text has to match and case is ignored, so "Bert" finds "bert" but not "bert2".
        // The search must have filled the list before this.
        const auto found = Form16->sListBox1->findItems(Args, Qt::MatchFixedString);
        if (found.isEmpty())
            return Err("not in the results");
        // Making an item current from code is not a mouse click, so the list's click handler is
        // called by hand before the add button is pressed.
        Form16->sListBox1->setCurrentItem(found.first());
        Form16->sListBox1Click();
        Form16->sBitBtn2->click();
        return Ok();
    };
    // Authorization windows on screen: "authwins", "authorize LOGIN".
    Commands["authwins"] = [](const QString&) {
        QJsonArray names;
        // The collection can hold windows that are not on screen, and these are left out; a
        // request that has been dealt with must not be listed.
        for (TForm19* w : AuthWindows.Windows)
            if (w->isVisible())
                names.append(w->Requester());
        QJsonObject o;
        o["requests"] = names;
        return Ok(o);
    };
    Commands["authorize"] = [](const QString& Args) {
        for (TForm19* w : AuthWindows.Windows)
            if (w->isVisible() && w->Requester().compare(Args, Qt::CaseInsensitive) == 0) {
                // Put off until the answer is out, so the caller has to watch the contacts or
                // authwins for the effect.
                ClickLater(w->sBitBtn1);
                return Ok();
            }
        return Err("no request of " + Args);
    };

    // The update: "updatestart" (the main menu's entry), "update" (the window and the
    // folders the kept files were shown in, never opened here).
    static QStringList updateFolders;
    // Folders are noted in place of being opened on the desktop. The list is static because this
    // handler and the update command both use it after the constructor has returned.
    OpenUpdateFolder = [](const QString& folder) { updateFolders << folder; };
    Commands["updatestart"] = [](const QString&) {
        if (!Form1->Aktualizovat1->isEnabled())
            return Err("the update entry is disabled");
        // Form1 is the context object, so nothing is triggered if the main window is destroyed
        // before the timer fires.
        QTimer::singleShot(0, Form1, [] { Form1->Aktualizovat1->trigger(); });
        return Ok();
    };
    Commands["update"] = [](const QString&) {
        QJsonObject o;
        o["menu"] = Form1->Aktualizovat1->isEnabled();
        o["visible"] = Form9 && Form9->isVisible();
        o["label"] = Form9 ? Form9->sLabel1->text() : QString();
        o["folders"] = QJsonArray::fromStringList(updateFolders);
        return Ok(o);
    };

    // The Jabber transport from the main menu: "jabberimport JID|PASSWORD|SSL 0/1" through
    // the import window, "jabber" (the state), "jabberdeactivate" (the question is answered
    // yes); "authadd JID" presses a request window's add button.
    Commands["jabberimport"] = [](const QString& Args) {
        // The bar separates the fields, so no field may contain one. Empty fields are kept by
        // split(): "id||0" still has three parts, with an empty password and SSL off.
        const QStringList p = Args.split('|');
        if (p.size() != 3)
            return Err("jabberimport JID|PASSWORD|SSL");
        if (!Form1->AktivovatJabber1->isEnabled())
            return Err("the menu entry is disabled");
        // The same menu item also deactivates an active account, which is why jabberdeactivate
        // triggers it too.
        Form1->AktivovatJabber1->trigger();
        if (!Form21 || !Form21->isVisible())
            return Err("the import window did not open");
        Form21->sEdit1->setText(p[0]);
        Form21->sEdit2->setText(p[1]);
        Form21->sCheckBox1->setChecked(p[2] == "1");
        Form21->sBitBtn1->click();
        return Ok();
    };
    Commands["jabber"] = [](const QString&) {
        QJsonObject o;
        o["account"] = JabberAccount;
        o["pending"] = JabberLoginPending;
        o["jid"] = OwnJid;
        o["menu"] = Form1->AktivovatJabber1->isEnabled();
        o["status"] = Form1->statusbar->text();
        return Ok(o);
    };
    Commands["jabberdeactivate"] = [](const QString&) {
        // With no account the item would open the import window instead, so the account is checked
        // before the item is triggered.
        if (!JabberAccount || !Form1->AktivovatJabber1->isEnabled())
            return Err("no active Jabber account");
        QTimer::singleShot(0, Form1, [] { Form1->AktivovatJabber1->trigger(); });
        return Ok();
    };
    Commands["authadd"] = [](const QString& Args) {
        for (TForm19* w : AuthWindows.Windows)
            if (w->isVisible() && w->Requester().compare(Args, Qt::CaseInsensitive) == 0) {
                // A disabled add button is reported as a requester who is a contact already.
                // click() would do nothing on it, and an ok would hide that.
                if (!w->sBitBtn3->isEnabled())
                    return Err("already a contact");
                ClickLater(w->sBitBtn3);
                return Ok();
            }
        return Err("no request of " + Args);
    };

    // The account editor from the main menu: "account FIRST|SURNAME|ADDRESS|EMAIL",
    // "privacy BIT" (the item checked, as after a yes), "avatar JPEG-FILE",
    // "password OLD NEW", and "own" for the own account's globals.
    Commands["account"] = [](const QString& Args) {
        // All four fields are required and an empty one is set as empty text: "Anna|||" has four
        // parts and clears the last three.
        const QStringList f = Args.split('|');
        if (f.size() != 4)
            return Err("four fields");
        Form1->Sprvatu1->trigger();
        if (!Form22 || !Form22->isVisible())
            return Err("the account editor did not open");
        Form22->sEdit1->setText(f[0]);
        Form22->sEdit2->setText(f[1]);
        Form22->sEdit3->setText(f[2]);
        Form22->sEdit4->setText(f[3]);
        // QLineEdit emits textEdited only for a user's edits, not for setText(), so the editor is
        // told of the change by hand before its save handler runs.
        Form22->State.FieldsChanged();
        Form22->sBitBtn3Click();
        return Ok();
    };
    Commands["privacy"] = [](const QString& Args) {
        Form1->Sprvatu1->trigger();
        if (!Form22 || !Form22->isVisible())
            return Err("the account editor did not open");
        // The item is set in the editor's state, so no question is asked. The value is always true
        // here: this command can switch an item on but not off.
        Form22->State.SetPrivacyItem(Args.toInt(), true);
        Form22->sBitBtn3Click();
        return Ok();
    };
    Commands["avatar"] = [](const QString& Args) {
        Form1->Sprvatu1->trigger();
        if (!Form22 || !Form22->isVisible())
            return Err("the account editor did not open");
        // The file chooser is replaced by a function that returns the given path. It has to be in
        // place before the picture button's handler runs, and it stays there for later use of the
        // editor.
        Form22->PickPicture = [Args] { return Args; };
        Form22->sBitBtn2Click();
        if (!Form37)
            return Err("the avatar editor did not open");
        Form37->sBitBtn1Click();
        Form37->sBitBtn3Click();
        // The picture goes through the avatar editor first; the account is saved only when the
        // editor's state shows that a new picture was taken over.
        if (!Form22->State.AvatarChanged)
            return Err("the picture was not taken");
        Form22->sBitBtn3Click();
        return Ok();
    };
    Commands["password"] = [](const QString& Args) {
        // The current password ends at the first space and the rest is the new one. That goes into
        // both remaining fields, so the two agree.
        const auto [current, next] = Split(Args);
        Form1->Sprvatu1->trigger();
        if (!Form22 || !Form22->isVisible())
            return Err("the account editor did not open");
        Form22->sBitBtn1Click();
        Form10->sEdit1->setText(current);
        Form10->sEdit2->setText(next);
        Form10->sEdit3->setText(next);
        Form10->sBitBtn1Click();
        return Form10->Sent == 1 ? Ok() : Err("not sent");
    };
    Commands["own"] = [](const QString&) {
        QJsonObject o;
        o["first"] = OwnFirstName;
        o["surname"] = OwnSurname;
        o["address"] = OwnAddress;
        o["email"] = QString::fromStdString(OwnEmail);
        o["avatar"] = !OwnAvatar.isNull();
        // Flag i becomes bit i of one number: with only flags 0 and 2 set the answer is 1 + 4 = 5.
        int privacy = 0;
        for (int i = 0; i < 7; ++i)
            privacy |= PrivacyFlags[size_t(i)] ? 1 << i : 0;
        o["privacy"] = privacy;
        return Ok(o);
    };
    // Rename and group of a contact through the contact menu's windows: "rename LOGIN NAME",
    // "group LOGIN NAME".
    Commands["rename"] = [](const QString& Args) {
        const auto [login, name] = Split(Args);
        const int i = ContactIndex(login);
        if (!i)
            return Err("no contact " + login);
        // The function that opens the window is given only the main form and no contact, so the
        // contact's row is made the current one first.
        Form1->ListBox1->SetItemIndex(ContactRow(i));
        OpenRenameWindow(*Form1);
        if (!Form32 || !Form32->isVisible())
            return Err("the rename window did not open");
        // Answers the window's question with yes directly, so no dialog appears and the handler
        // below runs to its end within this command.
        Form32->Ask = [](const QString&) { return true; };
        Form32->sEdit1->setText(name);
        Form32->sBitBtn1Click();
        return Ok();
    };
    Commands["group"] = [](const QString& Args) {
        const auto [login, name] = Split(Args);
        const int i = ContactIndex(login);
        if (!i)
            return Err("no contact " + login);
        // As for renaming, the group window learns its contact from the list's current row.
        Form1->ListBox1->SetItemIndex(ContactRow(i));
        OpenGroupWindow(*Form1);
        if (!Form33 || !Form33->isVisible())
            return Err("the group window did not open");
        Form33->sEdit1->setText(name);
        Form33->sBitBtn1Click();
        Form33->sBitBtn2Click();
        return Ok();
    };
    // The administrator's notice window.
    Commands["notice"] = [](const QString&) {
        // The window may not exist yet; it then counts as hidden with empty texts.
        QJsonObject o;
        o["visible"] = Form12 && Form12->isVisible();
        o["text"] = Form12 ? Form12->Memo1->toPlainText() : QString();
        o["caption"] = Form12 ? Form12->windowTitle() : QString();
        return Ok(o);
    };

    // The information windows opened from the main menu: "info" (connection information),
    // "help" and "about"; each answers what its window shows.
    Commands["info"] = [](const QString&) {
        // Opens the window, reads its labels and closes it again in one step, so the command
        // leaves no window behind and can be repeated.
        Form1->Infoopipojen1->trigger();
        if (!Form20 || !Form20->isVisible())
            return Err("the connection information did not open");
        QJsonObject o;
        o["account"] = Form20->infol1->text();
        o["server"] = Form20->infol2->text();
        o["encryption"] = Form20->infol3->text();
        // Both cipher labels must be shown for this to be true. The test is on the labels' own
        // hidden setting, not on their text.
        o["ciphers"] = !Form20->infol32->isHidden() && !Form20->infol33->isHidden();
        o["version"] = Form20->sLabel13->text();
        o["newest"] = Form20->sLabel14->text();
        o["nat"] = Form20->sLabel17->text();
        o["address"] = Form20->sLabel19->text();
        o["route"] = Form20->sLabel3->isHidden() ? QString() : Form20->sLabel3->text();
        Form20->close();
        return Ok(o);
    };
    Commands["help"] = [](const QString&) {
        Form1->Npovda1->trigger();
        if (!Form14 || !Form14->isVisible())
            return Err("the help did not open");
        QJsonObject o;
        // The topic number and the first line of the text are enough to tell which page is open
        // without sending the whole document.
        o["topic"] = Form14->CurrentTopic;
        o["first"] = Form14->RichView1->document()->firstBlock().text().trimmed();
        Form14->close();
        return Ok(o);
    };
    Commands["about"] = [](const QString&) {
        Form1->Minimalizovat1->trigger();
        if (!Form4 || !Form4->isVisible())
            return Err("the about window did not open");
        QJsonObject o;
        o["version"] = Form4->sLabel6->text();
        Form4->close();
        return Ok(o);
    };

    // Own status: "away", "present", "customstatus away|present TEXT".
    Commands["away"] = [](const QString&) {
        Form1->StavPry1->trigger();
        return Ok();
    };
    Commands["present"] = [](const QString&) {
        Form1->StavOnline1->trigger();
        return Ok();
    };
    Commands["customstatus"] = [](const QString& Args) {
        const auto [mode, text] = Split(Args);
        Form1->Nastavitstatus1->trigger();  // the main menu's custom status item
        if (!Form17 || !Form17->isVisible())
            return Err("the custom status window did not open");
        // Only "present" picks the first button; any other word counts as away. The text is set
        // before the confirm button is pressed and may contain spaces.
        Form17->sEdit1->setText(text);
        (mode == "present" ? Form17->sRadioButton1 : Form17->sRadioButton2)->click();
        Form17->sBitBtn1->click();
        return Ok();
    };
    // Moves the pointer: "pointer X Y".
    Commands["pointer"] = [](const QString& Args) {
        const auto [x, y] = Split(Args);
        // A missing or non-numeric part counts as 0, since toInt() gives 0 for it.
        QCursor::setPos(x.toInt(), y.toInt());
        return Ok();
    };

    // Contact list: "select LOGIN" (one selected row), "openchat LOGIN" (double click).
    Commands["select"] = [](const QString& Args) {
        // An unknown login gives index 0, for which no contact row is found, so both an unknown
        // and an unlisted contact end in the error below.
        const int row = ContactRow(ContactIndex(Args));
        if (row < 0)
            return Err("no row for " + Args);
        // An earlier selection is removed first, so that a menu opened next applies to this
        // contact alone. The row is made both current and selected, which are separate things in a
        // list with multiple selection.
        Form1->ListBox1->ClearSelection();
        Form1->ListBox1->SetItemIndex(row);
        Form1->ListBox1->SetSelected(row, true);
        return Ok();
    };
    Commands["openchat"] = [this](const QString& Args) {
        // Uses the select command through Run(), so its error text is passed on unchanged;
        // openchat and ContactMenu() both rely on the row it selects.
        const QString selected = Run("select " + Args);
        if (!selected.startsWith("ok"))
            return selected;
        const int row = ContactRow(ContactIndex(Args));
        QWidget* view = Form1->ListBox1->viewport();
        // The rectangle is in the coordinates of the viewport, and Qt's scrolling views take their
        // mouse events there, so the events are sent to the viewport and not to the list box.
        const QPoint at = Form1->ListBox1->ItemRect(row).center();
        // A double click reaches a widget as press, release, double click, release, and the four
        // events are sent in that order. On a release the last button argument is empty, because
        // the button is no longer held.
        QMouseEvent press(QEvent::MouseButtonPress, at, view->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, view->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &release);
        QMouseEvent dbl(QEvent::MouseButtonDblClick, at, view->mapToGlobal(at), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &dbl);
        QMouseEvent release2(QEvent::MouseButtonRelease, at, view->mapToGlobal(at), Qt::LeftButton,
                             Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &release2);
        // sendEvent() returns after the handlers have run, so a window opened by the double click
        // can be looked for at once.
        if (!ChatOf(Args))
            return Err("no chat window for " + Args);
        return Ok(ChatJson(ChatWinStates.FindByLogin(Args.toLatin1().toStdString())));
    };

    // The contact menu on one selected contact: "chime LOGIN", "block LOGIN".
    Commands["chime"] = [this](const QString& Args) { return ContactMenu(Args, Form1->Zazvonit1); };
    Commands["block"] = [this](const QString& Args) {
        return ContactMenu(Args, Form1->Blokovatvepchoz1);
    };

    // Chat windows: "type LOGIN TEXT", "send LOGIN", "closechat LOGIN", "clearview LOGIN" (the
    // view menu's "Clear contents", its question answered), "chats".
    Commands["type"] = [](const QString& Args) {
        const auto [login, text] = Split(Args);
        TForm2* w = ChatOf(login);
        if (!w)
            return Err("no chat window for " + login);
        // The text is typed and not set, so the input box gets the key events of a user. Nothing
        // is sent until the send command.
        TypeInto(w->Memo2, text);
        return Ok();
    };
    Commands["send"] = [](const QString& Args) {
        TForm2* w = ChatOf(Args);
        if (!w)
            return Err("no chat window for " + Args);
        // click() does nothing on a disabled button and the answer is still ok, so what was really
        // sent has to be read from chats.
        w->sBitBtn1->click();
        return Ok();
    };
    Commands["clearview"] = [](const QString& Args) {
        TForm2* w = ChatOf(Args);
        if (!w)
            return Err("no chat window for " + Args);
        // After the answer, like a click: the question is a modal window.
        QAction* item = w->RichView1->ClearItem;
        QTimer::singleShot(0, item, [item] { item->trigger(); });
        return Ok();
    };
    Commands["closechat"] = [](const QString& Args) {
        TForm2* w = ChatOf(Args);
        if (!w)
            return Err("no chat window for " + Args);
        w->sBitBtn2->click();
        // A tab goes on the window's next timer tick: the answer waits for it.
        QElapsedTimer t;
        t.start();
        // Ends when the closing timer is off, at once if it was never started, and after two
        // seconds at the latest. processEvents() also serves stdin, so the caller must wait for
        // this answer before it sends another command.
        while (w->tabcloser.Enabled() && t.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return Ok();
    };
    Commands["chats"] = [](const QString&) {
        QJsonArray list;
        // Pool numbers start at 1. A window is listed when it is in use or still bound to a login,
        // and only if it exists, because ChatJson() needs it.
        for (int n = 1; n <= ChatPoolSize; ++n)
            if ((ChatWinStates.Window(n).InUse || !ChatWinStates.Window(n).ContactLogin.empty()) &&
                ChatWindow(n))
                list.append(ChatJson(n));
        QJsonObject o;
        o["chats"] = list;
        return Ok(o);
    };
    // The tabbed container: "tabs" (its pages by login, the current one, shown, flashing),
    // "detach LOGIN" (a double click on that tab), "dock LOGIN" (the window's dock-back
    // button), "chattabs on|off" (the option switched as the options window does).
    Commands["tabs"] = [](const QString&) {
        QJsonObject o;
        QJsonArray pages;
        // Without a container the answer has an empty page list and lacks the other keys, which a
        // reader of the JSON then sees as false or empty.
        if (Form34) {
            for (int tag : Form34->PageTags())
                pages.append(Latin(ChatWinStates.Window(tag).ContactLogin));
            // A current window of 0 means there is none and is not looked up.
            const int current = Form34->CurrentWindow();
            o["current"] = current ? Latin(ChatWinStates.Window(current).ContactLogin) : QString();
            o["visible"] = Form34->isVisible();
            o["flashing"] = Form34->Flashing;
            o["caption"] = Form34->windowTitle();
        }
        o["pages"] = pages;
        return Ok(o);
    };
    Commands["detach"] = [](const QString& Args) {
        TForm2* w = ChatOf(Args);
        if (!w || !Form34 || !IsChatWinTabbed(w->Number()))
            return Err("no tab for " + Args);
        TPageExtControl* tabs = Form34->TabSet1;
        // The contact's tab is made the current one first, so the rectangle taken for the click is
        // that of the right tab.
        tabs->SetTabIndex(w->State().TabIndex);
        const QPoint at = tabs->TabRect(tabs->GetTabIndex()).center();
        QMouseEvent dbl(QEvent::MouseButtonDblClick, at, tabs->mapToGlobal(at), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tabs, &dbl);
        return Ok();
    };
    Commands["dock"] = [](const QString& Args) {
        TForm2* w = ChatOf(Args);
        // The dock-back button is hidden when the window has nowhere to dock; click() would work
        // on a hidden button, so this is tested here.
        if (!w || w->posemail->isHidden())
            return Err("no dock button for " + Args);
        w->posemail->click();
        return Ok();
    };
    Commands["chattabs"] = [](const QString& Args) {
        const bool on = Args.trimmed() == "on";
        // When the option already has the wanted value nothing is switched, so windows are
        // rearranged only on a real change.
        if (on == ofChatTabs)
            return Ok();
        ofChatTabs = on;
        // The flag is up just for the length of the switch. It has to go down again afterwards, or
        // the client would go on as if the switch were still under way.
        ChatModeSwitch = true;
        SwitchChatWindowMode(on);
        ChatModeSwitch = false;
        return Ok();
    };
    // The own history file's records with a contact: "history LOGIN".
    Commands["history"] = [](const QString& Args) {
        THistoryFile file;
        const std::string key = HistoryKeyText(OwnLogin);
        // The key has to be set before the file is loaded. It is derived from the own login, so
        // the command needs a login to have been made.
        file.SetKey(key.data(), int(key.size()));
        file.Load(ChatHistoryFile(OwnLogin, Form1->ServerHost), Args);
        QJsonArray records;
        for (const TChatMess& m : file.Records) {
            QJsonObject r;
            r["own"] = m.Own;
            r["name"] = m.Name;
            r["text"] = m.Text;
            records.append(r);
        }
        QJsonObject o;
        o["records"] = records;
        o["file"] = ChatHistoryFile(OwnLogin, Form1->ServerHost);
        return Ok(o);
    };

    // Feedback: "alerts", "sounds", "messages".
    Commands["alerts"] = [this](const QString&) {
        QJsonObject o;
        // Collected by eventFilter() as the alert windows show up, so alerts that have gone from
        // the screen are still in the list.
        o["alerts"] = Alerts;
        o["count"] = GlobalHinter.AlertCount;
        return Ok(o);
    };
    Commands["sounds"] = [](const QString&) {
        QJsonArray waves;
        for (int w : RecordingSound().Waves)
            waves.append(w);
        QJsonObject o;
        o["waves"] = waves;
        o["files"] = QJsonArray::fromStringList(RecordingSound().Files);
        return Ok(o);
    };
    Commands["messages"] = [this](const QString&) {
        QJsonObject o;
        // Three logs: shown is kept by the message window itself, closed is filled by
        // AnswerDialogs() as it closes each message, and questions by eventFilter() as each
        // question appears.
        o["shown"] = QJsonArray::fromStringList(DlgWin.Shown());
        o["closed"] = QJsonArray::fromStringList(Messages);
        o["questions"] = QJsonArray::fromStringList(Questions);
        return Ok(o);
    };
    // "answer yes" or "answer no": how the questions are answered from now on.
    Commands["answer"] = [this](const QString& Args) {
        // Anything other than "no" means yes. It holds until the next such command and must be
        // sent before the action that raises the question.
        AnswerNo = Args.trimmed() == "no";
        return Ok();
    };
    // The main menu's quit item, after the answer has gone out.
    AddGameCommands();
    // The other groups add to the same table. Assigning to a name that exists replaces its
    // handler, so names must differ between the groups.
    AddRoomCommands();
    AddDesktopCommands();
    AddCallCommands();
    AddVideoCommands();
    AddCallWindowCommands();
    AddGroupCallCommands();

    Commands["quit"] = [](const QString&) {
        // The quit runs from the event loop after ok has been flushed; the test reads that answer
        // first and then waits for the process to end.
        QTimer::singleShot(0, Form1, [] { Form1->Ukonit1->trigger(); });
        return Ok();
    };
}

// Defined here, where the timer and notifier types are complete, as the destructor of a unique_ptr
// needs.
TE2eDriver::~TE2eDriver() = default;

// Runs one item of the contact menu as a user could: selects the contact, opens the menu by right
// click, and triggers the item only if it is offered. A failed selection is returned as its own
// error.
QString TE2eDriver::ContactMenu(const QString& Login, QAction* Item) {
    const QString selected = Run("select " + Login);
    if (!selected.startsWith("ok"))
        return selected;
    // A right click on the contact's row opens the menu.
    const int row = ContactRow(ContactIndex(Login));
    QWidget* view = Form1->ListBox1->viewport();
    const QPoint at = Form1->ListBox1->ItemRect(row).center();
    // Normally the platform adds the context menu event to a right click. Events sent by hand get
    // no such addition, so press and release are followed by that event explicitly.
    QMouseEvent press(QEvent::MouseButtonPress, at, view->mapToGlobal(at), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(view, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, view->mapToGlobal(at), Qt::RightButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &release);
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, view->mapToGlobal(at));
    QApplication::sendEvent(view, &click);
    // The menu has to be open without a loop of its own at this point, otherwise sendEvent() would
    // not have returned until it closed.
    if (!Form1->PopupMenu2->isVisible())
        return Err("the contact menu did not open");
    // Tested while the menu is open, because opening it is what brings the items up to date for
    // the selected contact. The result is kept, as the item's action may change its state.
    const bool offered = Item->isVisible() && Item->isEnabled();
    if (offered)
        Item->trigger();
    // Nobody clicks into the menu, so it is closed by hand, whether the item was triggered or not.
    Form1->PopupMenu2->hide();
    return offered ? Ok() : Err("the item is not offered");
}

// Called once the main window exists. The recorder, filter and timer are in place before ready is
// printed, because the test sends its first command as soon as it reads that line.
void TE2eDriver::Start() {
    // The client's sounds go to the recorder from now on.
    Form1->Sounds = std::make_unique<TSoundPlayer>(RecordingSound());
    // The assignment above has freed the old player, so the global pointer must be moved to the
    // new one before anything plays a sound.
    SoundPlayer = Form1->Sounds.get();
    Form1->Sounds->InitAtStart();

    // Installed on the application object, the filter sees the events of all widgets, including
    // windows created later.
    qApp->installEventFilter(this);
    DialogTimer = std::make_unique<QTimer>();
    // Timers go on firing inside the loop of a modal window, so a dialog that holds up its caller
    // is still answered within about 20 milliseconds.
    DialogTimer->setInterval(20);
    connect(DialogTimer.get(), &QTimer::timeout, this, [this] { AnswerDialogs(); });
    DialogTimer->start();

    Input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    connect(Input.get(), &QSocketNotifier::activated, this, [this] { ReadInput(); });
    // TDriverClient::Start() looks for exactly this line. stdout is a pipe and therefore fully
    // buffered, so without the flush the line would stay in this process and the test would time
    // out.
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
}

// Also called by handlers that build on another command, such as openchat on select. The line is
// trimmed, so spaces at the end of the arguments are lost.
QString TE2eDriver::Run(const QString& Line) {
    const auto [name, args] = Split(Line.trimmed());
    const auto it = Commands.find(name);
    if (it == Commands.end())
        return Err("unknown command " + name);
    // Many handlers use Form1 without a test, so none may run while there is no main window.
    if (!Form1)
        return Err("no main window");
    return it->second(args);
}

// A read can bring part of a line or several lines. Pending keeps what is unfinished: after
// "ping\nsta" the ping is answered and "sta" waits for the rest.
void TE2eDriver::ReadInput() {
    char buf[4096];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
        // The test has gone: end without a close that could wait for anyone.
        Input->setEnabled(false);
        std::_Exit(0);
    }
    Pending.append(buf, n);
    qsizetype at;
    while ((at = Pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(Pending.left(at));
        // The line is taken out before it runs. A handler that processes events can bring control
        // back into this method, which would otherwise run the same line again.
        Pending.remove(0, at + 1);
        // An answer has to be one line, because the reader stops at the first line break; breaks
        // inside an error text become spaces.
        const QString answer = Run(line).replace('\n', ' ');
        std::fputs((answer + "\n").toUtf8().constData(), stdout);
        std::fflush(stdout);
    }
}

// Called by the timer. A dialog is hidden once it is answered, so the next tick passes it by and
// each showing is handled once.
void TE2eDriver::AnswerDialogs() {
    if (DlgYesNo && DlgYesNo->isVisible())
        (AnswerNo ? DlgYesNo->sBitBtn2 : DlgYesNo->sBitBtn1)->click();  // yes unless told
    if (TDlgWinForm* box = DlgWin.Form(); box && box->isVisible()) {
        // The text is noted before the box is closed, so the messages command can still report it
        // later.
        Messages << DlgWin.LastText();
        box->done(0);
    }
}

// Only takes notes when a window is shown and passes the event on, so the client behaves as it
// would without the filter. Texts are read at that moment and must be set before the window is
// shown; a window shown twice is noted twice.
bool TE2eDriver::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::Show) {
        if (Watched == DlgYesNo) {
            QStringList lines;
            for (QLabel* l : DlgYesNo->Lines)
                if (l && !l->text().isEmpty())
                    lines << l->text();
            // The question's lines are joined with spaces and empty ones are left out, so a test
            // can search one plain text.
            Questions << lines.join(' ');
        }
        if (auto* alert = dynamic_cast<TAlertWindow*>(Watched)) {
            QJsonObject o;
            o["caption"] = alert->Caption;
            o["text"] = alert->Text;
            Alerts.append(o);
        }
    }
    return QObject::eventFilter(Watched, Event);
}

namespace {

// A left click at a pixel of a widget.
void ClickAt(QWidget* Target, int X, int Y) {
    // The coordinates are those of the widget itself, and the events go straight to it, even if
    // another window covers it.
    const QPoint at(X, Y);
    QMouseEvent press(QEvent::MouseButtonPress, at, Target->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, Target->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(Target, &release);
}

// One snapshot of all three games. The state of play comes from the rules objects, visibility and
// score from the windows, so a test can compare what is played with what is shown.
QJsonObject GamesJson() {
    const TGameController& g = Games();
    QJsonObject o;
    QJsonObject gk;
    const TGomokuRules& r = g.Gomoku();
    gk["id"] = g.GomokuId();
    gk["visible"] = PiskvorkyWindow()->isVisible();
    gk["running"] = r.Running();
    gk["over"] = r.GameOver();
    gk["turn"] = r.CurrentTurn();
    gk["own"] = g.GomokuOwnNumber();
    gk["size"] = r.FieldSize();
    gk["ready"] = r.ReadyCount();
    gk["canstart"] = g.GomokuCanStart();
    QJsonArray players;
    for (const auto& p : r.PlayerList())
        players.append(Latin(p.Login));
    gk["players"] = players;
    QJsonArray cells;
    // Only occupied cells are listed, as column, row and value: a 1 at x = 3, y = 4 reads "3,4:1".
    // An empty field gives an empty list.
    for (int y = 0; y < r.FieldSize(); ++y)
        for (int x = 0; x < r.FieldSize(); ++x)
            if (r.Cell(x, y))
                cells.append(QStringLiteral("%1,%2:%3").arg(x).arg(y).arg(r.Cell(x, y)));
    gk["cells"] = cells;
    o["gomoku"] = gk;

    QJsonObject rv;
    const TReversiRules& v = g.Reversi();
    rv["id"] = g.ReversiSide().GameId;
    rv["visible"] = ReversiWindow()->isVisible();
    rv["running"] = v.Running();
    rv["over"] = v.GameOver();
    rv["own"] = v.OwnColour();
    rv["tomove"] = v.ColourToMove();
    rv["animating"] = g.Flip().Active();
    rv["black"] = v.CountStones(TReversiRules::Black);
    rv["white"] = v.CountStones(TReversiRules::White);
    rv["score"] = ReversiWindow()->sLabel_score->text();
    // 64 characters, row after row, so cell (x, y) is at y * 8 + x, for example 19 for (3, 2). The
    // cell value picks the character: 0 is a dot, 1 is W and 2 is B.
    QString board;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            board += QChar(".WB"[v.Cell(x, y)]);
    rv["board"] = board;
    QJsonArray legal;
    // These are the moves of the colour whose turn it is, which need not be this client's own.
    for (const TCellPos& c : v.LegalMoves(v.ColourToMove()))
        legal.append(QStringLiteral("%1,%2").arg(c.X).arg(c.Y));
    rv["legal"] = legal;
    o["reversi"] = rv;

    QJsonObject c4;
    const TConnect4Rules& c = g.Connect4();
    c4["id"] = g.Connect4Side().GameId;
    c4["visible"] = FourConnectWindow()->isVisible();
    c4["running"] = c.Running();
    c4["over"] = c.GameOver();
    c4["own"] = c.OwnColour();
    c4["tomove"] = c.ColourToMove();
    c4["falling"] = g.Falling();
    c4["score"] = FourConnectWindow()->sLabel_score->text();
    // Row after row again, with cell (col, row) at row * Columns + col; 0 is a dot, 1 is R and 2
    // is B.
    QString holes;
    for (int row = 0; row < TConnect4Rules::Rows; ++row)
        for (int col = 0; col < TConnect4Rules::Columns; ++col)
            holes += QChar(".RB"[c.Cell(col, row)]);
    c4["board"] = holes;
    o["connect4"] = c4;
    return o;
}

}  // namespace

// Games: "gomoku LOGIN [LOGIN...]" (contact menu on the selected rows), "gomokuinvite SIZE WIN",
// "gomokustart", "gomokumove X Y", "reversi LOGIN", "reversimove X Y", "reversinew",
// "connect4 LOGIN", "connect4move COLUMN", "connect4new", "closegame gomoku|reversi|connect4",
// "gamelink LOGIN yes|no" (the invitation link in that chat window), "rawframe HEX" (sent as
// this client, as a faulty peer would), "games".
void TE2eDriver::AddGameCommands() {
    Commands["gomoku"] = [](const QString& Args) {
        // Several contacts can be invited at once, so the rows are selected here one by one;
        // ContactMenu() can't be used, as it reduces the selection to a single row.
        Form1->ListBox1->ClearSelection();
        int focus = -1;
        for (const QString& login : Args.split(' ', Qt::SkipEmptyParts)) {
            const int row = ContactRow(ContactIndex(login));
            if (row < 0)
                return Err("no row for " + login);
            Form1->ListBox1->SetSelected(row, true);
            focus = row;
        }
        // The last login named becomes the current row, as it would be for a user who adds rows
        // one after another.
        Form1->ListBox1->SetItemIndex(focus);
        // No mouse event is sent here, so the two flags that tell what the menu was opened on are
        // set by hand before the menu's popup handler runs.
        Form1->MenuOnContact = true;
        Form1->MenuOnGroup = false;
        if (!Form1->PopupMenu2Popup())
            return Err("the contact menu did not open");
        if (!Form1->Pikvorky1->isEnabled())
            return Err("the item is not offered");
        Form1->Pikvorky1->trigger();
        return Ok(GamesJson());
    };
    Commands["gomokuinvite"] = [](const QString& Args) {
        const QStringList a = Args.split(' ', Qt::SkipEmptyParts);
        if (a.size() != 2)
            return Err("gomokuinvite SIZE WIN");
        TPiskvorkyForm* w = PiskvorkyWindow();
        // The list of sizes begins at 10 in steps of 5 and the winning lengths begin at 4: "15 5"
        // selects index (15 - 10) / 5 = 1 and index 5 - 4 = 1.
        w->sComboBox1->setCurrentIndex((a[0].toInt() - 10) / 5);
        w->sComboBox2->setCurrentIndex(a[1].toInt() - 4);
        if (!w->sPanel2->isVisible())
            return Err("no settings panel");
        w->sBitBtn3->click();
        return Ok(GamesJson());
    };
    Commands["gomokustart"] = [](const QString&) {
        QPushButton* b = PiskvorkyWindow()->sBitBtn1;
        // click() refuses only a disabled button and would work on a hidden one, so visibility is
        // tested as well.
        if (!b->isVisible() || !b->isEnabled())
            return Err("start is not offered");
        b->click();
        return Ok(GamesJson());
    };
    Commands["gomokumove"] = [](const QString& Args) {
        const QStringList a = Args.split(' ', Qt::SkipEmptyParts);
        if (a.size() != 2)
            return Err("gomokumove X Y");
        // Aims at the middle of the cell: with cells of 20 pixels, cell 3 would be hit at 3 * 20 +
        // 10 = 70. The window decides whether the move counts, and the answer shows the state
        // after it.
        const int c = TPiskvorkyForm::CellPixels;
        ClickAt(PiskvorkyWindow()->Image4, a[0].toInt() * c + c / 2, a[1].toInt() * c + c / 2);
        return Ok(GamesJson());
    };
    Commands["reversi"] = [this](const QString& Args) {
        return ContactMenu(Args, Form1->Reversi1);
    };
    Commands["connect4"] = [this](const QString& Args) {
        return ContactMenu(Args, Form1->N4Connect1);
    };
    Commands["reversimove"] = [](const QString& Args) {
        const QStringList a = Args.split(' ', Qt::SkipEmptyParts);
        if (a.size() != 2)
            return Err("reversimove X Y");
        const int c = TForm_reversi::CellPixels;
        ClickAt(ReversiWindow()->Image_desk, a[0].toInt() * c + c / 2, a[1].toInt() * c + c / 2);
        return Ok(GamesJson());
    };
    Commands["connect4move"] = [](const QString& Args) {
        const int c = TFourConnectForm::CellPixels;
        // A click on the top hole of the column.
        ClickAt(FourConnectWindow()->Image_desk, Args.toInt() * c + c / 2, c / 2);
        return Ok(GamesJson());
    };
    Commands["reversinew"] = [](const QString&) {
        // The answer goes out before the click, so it carries no game state; the caller asks for
        // that with the games command.
        ClickLater(ReversiWindow()->sbutton_newgame);
        return Ok();
    };
    Commands["connect4new"] = [](const QString&) {
        ClickLater(FourConnectWindow()->sbutton_newgame);
        return Ok();
    };
    Commands["closegame"] = [](const QString& Args) {
        // Any name other than the first two closes the third game's window.
        QWidget* w = Args == "gomoku"    ? static_cast<QWidget*>(PiskvorkyWindow())
                     : Args == "reversi" ? static_cast<QWidget*>(ReversiWindow())
                                         : static_cast<QWidget*>(FourConnectWindow());
        w->close();
        return Ok(GamesJson());
    };
    Commands["gamelink"] = [](const QString& Args) {
        const auto [login, which] = Split(Args);
        TForm2* w = ChatOf(login);
        if (!w)
            return Err("no chat window for " + login);
        // Only "yes" accepts; any other word follows the refusing link. The first link with that
        // command is taken, so with several invitations in one window the lowest index counts.
        const QString command = which == "yes" ? "gameyes" : "gameno";
        const auto& links = w->Links.All();
        for (int i = 0; i < int(links.size()); ++i) {
            if (links[size_t(i)].Kind == 2 && links[size_t(i)].Command == command) {
                // Follows the link by emitting the view's own signal with the link's index. The
                // method returns right after it, because the handlers may change the list that the
                // loop refers to.
                emit w->RichView1->Jump(i);
                return Ok(GamesJson());
            }
        }
        return Err("no " + command + " link");
    };
    Commands["rawframe"] = [](const QString& Args) {
        // fromHex() skips characters that are not hex digits, so the bytes may be written with
        // spaces between them; a text without any digits is turned down.
        const QByteArray bytes = QByteArray::fromHex(Args.toLatin1());
        if (bytes.isEmpty())
            return Err("rawframe HEX");
        // The bytes go out as they are, without any check of their form, which is what lets a test
        // see how the other side treats a bad frame.
        GameFrameSink(TBytes(bytes.begin(), bytes.end()));
        return Ok();
    };
    Commands["games"] = [](const QString&) { return Ok(GamesJson()); };

    // File transfer: "fileopts DIR CONFIRM" (download folder; 1: offers wait for the links),
    // "sendfile LOGIN PATH", "filelink LOGIN accp|refs", "transfers", "stoptransfer N".
    // "nointerfaces": the client announces no local addresses (a machine without a LAN).
    Commands["nointerfaces"] = [](const QString&) {
        // The replacement stays for the rest of the process, so it has to be set before the
        // connection whose addresses matter.
        SetSystemInterfaceSource([] { return std::vector<std::string>{}; });
        return Ok();
    };
    Commands["fileopts"] = [](const QString& Args) {
        // The folder ends at the first space, so its path can't contain one. The options are set
        // directly, without the options window.
        const auto [dir, confirm] = Split(Args);
        DownloadDir = dir;
        ofAskLocation = false;
        ofConfirmReception = confirm == "1";
        ofAlwaysSaveFolder = confirm == "1";
        ofPerUserSubfolder = false;
        return Ok();
    };
    Commands["sendfile"] = [](const QString& Args) {
        const auto [login, path] = Split(Args);
        const int i = ContactIndex(login);
        if (i == 0)
            return Err("no contact " + login);
        // The path is the rest of the line and may contain spaces; the contact is passed as its
        // index in ContactList.
        return OfferFile(path, i) ? Ok() : Err("not offered");
    };
    Commands["filelink"] = [](const QString& Args) {
        const auto [login, which] = Split(Args);
        TForm2* w = ChatOf(login);
        if (!w)
            return Err("no chat window for " + login);
        const auto& links = w->Links.All();
        // Works like gamelink: the first link with the wanted command is followed, and the method
        // returns at once, as the handlers may change the list.
        for (int i = 0; i < int(links.size()); ++i)
            if (links[size_t(i)].Kind == 2 && links[size_t(i)].Command == which) {
                emit w->RichView1->Jump(i);
                return Ok();
            }
        return Err("no " + which + " link");
    };
    Commands["transfers"] = [](const QString&) {
        // Polled before the table is read, so the answer doesn't depend on when the client last
        // did so itself.
        ClientTransfers().Poll();
        QJsonArray list;
        for (const TTransRow& r : ClientTransfers().Table().Rows()) {
            // A row whose transfer can't be found is left out. Positions in this answer can then
            // differ from those of stoptransfer, which counts the table's rows.
            const TTrans* t = ClientTransfers().Find({r.IdHi, r.IdLo});
            if (!t)
                continue;
            const TTransferProgress p = ClientTransfers().Progress(t->Id());
            QJsonObject o;
            o["direction"] = t->Direction;
            o["state"] = int(t->State);
            o["path"] = QString::fromStdString(t->FilePath);
            // Sizes are sent as doubles, the number type of JSON in Qt, which hold whole numbers
            // exactly up to 2^53.
            o["size"] = double(t->Size);
            o["done"] = double(p.Done);
            o["relay"] = p.Relay;
            o["offset"] = double(t->ResumeOffset);
            o["removed"] = r.Removed;
            list.append(o);
        }
        QJsonObject o;
        o["transfers"] = list;
        o["listed"] = Form3 ? int(Form3->RowMap().size()) : 0;
        return Ok(o);
    };
    // "fileexist N": the file-exists dialog is answered with choice N (0..3) whenever it shows.
    Commands["fileexist"] = [](const QString& Args) {
        // The timer and the choice are static: the first call creates the one timer, and later
        // calls only change the choice that it reads. A number outside 0 to 3 is moved to the
        // nearer end.
        static QTimer* answer = nullptr;
        static uint8_t choice = 3;
        choice = uint8_t(std::clamp(Args.toInt(), 0, 3));
        if (!answer) {
            answer = new QTimer(qApp);
            QObject::connect(answer, &QTimer::timeout, [] {
                if (!FileExistDlg || !FileExistDlg->isVisible())
                    return;
                // The order of this array gives the choices their meaning, so it must stay in step
                // with the numbers that the tests send.
                QPushButton* b[4] = {FileExistDlg->sBitBtn3, FileExistDlg->sBitBtn2,
                                     FileExistDlg->sBitBtn4, FileExistDlg->sBitBtn1};
                b[choice]->click();
            });
            // The timer also fires while the dialog runs its own modal loop, and that is how the
            // dialog gets answered.
            answer->start(50);
        }
        return Ok();
    };
    // "fill PATH BYTES": a file of zeros there (0 removes it), to take a disk's space.
    Commands["fill"] = [](const QString& Args) {
        // The path ends at the first space. A count that is missing, not a number or not above
        // zero removes the file.
        const auto [path, bytes] = Split(Args);
        if (bytes.toLongLong() <= 0)
            return QFile::remove(path) ? Ok() : Err("not removed");
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return Err("cannot open " + path);
        const QByteArray block(1 << 16, '\0');
        // Written in blocks of 65536 bytes with a shorter last one: 100000 bytes take 65536 and
        // then 34464. A write that fails ends the loop without an error, since a full disk is a
        // state the command may be meant to reach.
        for (qint64 left = bytes.toLongLong(); left > 0; left -= block.size())
            if (f.write(block.constData(), std::min<qint64>(left, block.size())) <= 0)
                break;
        return Ok();
    };
    // "sha256 PATH": the file's digest in hex and its size, as this client's mounts see it.
    Commands["sha256"] = [](const QString& Args) {
        // The whole argument is the path, so it may contain spaces. The file is read by this
        // process, which may see other mounts than the test does when it runs under a prefix.
        QFile f(Args);
        QCryptographicHash h(QCryptographicHash::Sha256);
        if (!f.open(QIODevice::ReadOnly) || !h.addData(&f))
            return Err("cannot read " + Args);
        QJsonObject o;
        o["sha256"] = QString::fromLatin1(h.result().toHex());
        o["size"] = double(f.size());
        return Ok(o);
    };
    // "transferview N": line N of the transfers window selected; its detail labels.
    Commands["transferview"] = [](const QString& Args) {
        if (!Form3)
            return Err("no transfers window");
        // Lines are counted from 0, and text that is not a number counts as 0 as well.
        const int n = Args.toInt();
        if (n < 0 || n >= Form3->sListBox1->count())
            return Err("no line " + Args);
        Form3->sListBox1->setCurrentRow(n);
        // Selecting a row from code doesn't count as a click, so the handler is called to fill the
        // detail labels before they are read.
        Form3->sListBox1Click();
        QJsonObject o;
        o["direction"] = Form3->infsmer->text();
        o["connection"] = Form3->inftype->text();
        o["speed"] = Form3->infrych->text();
        o["speedlabel"] = Form3->sLabel5->text();
        o["elapsed"] = Form3->infuplcas->text();
        o["transferred"] = Form3->infprenes->text();
        return Ok(o);
    };
    Commands["stoptransfer"] = [](const QString& Args) {
        const auto& rows = ClientTransfers().Table().Rows();
        // The number is the position in the table's rows, counted from 0, with removed rows
        // included.
        const int n = Args.toInt();
        if (n < 0 || n >= int(rows.size()))
            return Err("no transfer " + Args);
        ClientTransfers().StopTransfer({rows[size_t(n)].IdHi, rows[size_t(n)].IdLo});
        return Ok();
    };
}

// The shared desktop: "desktop-offer LOGIN" (the contact menu), "desktop" (the window's
// state), "desktop-activate", "desktop-allow 0|1", "desktop-mouse X Y BUTTON ACTION" (what
// the picture's mouse events send), "desktop-region X Y W H" (mean colour of the picture)
// and "desktop-close" (the window's close).
void TE2eDriver::AddDesktopCommands() {
    Commands["desktop-offer"] = [this](const QString& Args) {
        return ContactMenu(Args, Form1->Sdlenplochy1);
    };
    Commands["desktop"] = [](const QString&) {
        TForm13* f = DesktopWindow();
        if (!f)
            return Err("no desktop window");
        // Role, size and texts are read from the window itself, so they describe what it shows
        // now; without a picture QImage gives a width and height of 0.
        QJsonObject o;
        o["visible"] = f->isVisible();
        o["role"] = f->ShownRole();
        o["width"] = f->ShownPicture().width();
        o["height"] = f->ShownPicture().height();
        o["control"] = f->ControlText();
        o["state"] = f->StateLabel()->text();
        return Ok(o);
    };
    Commands["desktop-activate"] = [](const QString&) {
        TForm13* f = DesktopWindow();
        // The callback is tested as well as the window, because calling an empty std::function
        // would throw.
        if (!f || !f->OnActivate)
            return Err("no desktop window");
        f->OnActivate();
        return Ok();
    };
    Commands["desktop-allow"] = [](const QString& Args) {
        TForm13* f = DesktopWindow();
        if (!f)
            return Err("no desktop window");
        f->SetAllowControlChecked(Args.trimmed() == "1");
        return Ok();
    };
    Commands["desktop-mouse"] = [](const QString& Args) {
        const QStringList a = Args.split(' ', Qt::SkipEmptyParts);
        TForm13* f = DesktopWindow();
        if (!f || !f->OnInput || a.size() != 4)
            return Err("usage: X Y BUTTON ACTION");
        // The input goes straight to the window's callback, so X and Y are not scaled from screen
        // positions. Button and action are cut to one byte.
        sd::TInput in;
        in.Command = sd::icMouse;
        in.X = a[0].toInt();
        in.Y = a[1].toInt();
        in.Button = uint8_t(a[2].toInt());
        in.Action = uint8_t(a[3].toInt());
        f->OnInput(in);
        return Ok();
    };
    Commands["desktop-region"] = [](const QString& Args) {
        const QStringList a = Args.split(' ', Qt::SkipEmptyParts);
        TForm13* f = DesktopWindow();
        if (!f || a.size() != 4)
            return Err("usage: X Y W H");
        // A copy of the picture is measured, so all pixels come from the same frame. The rectangle
        // must lie wholly inside it, since pixel() needs valid positions.
        const QImage img = f->ShownPicture();
        const QRect r(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt());
        if (img.isNull() || !img.rect().contains(r))
            return Err("outside the picture");
        long sum[3] = {0, 0, 0};
        // bottom() and right() are the last row and column inside the rectangle, hence the <=: "10
        // 20 4 2" covers x 10 to 13 and y 20 to 21, which are the 8 pixels that n counts. The
        // means are cut to whole numbers.
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QRgb p = img.pixel(x, y);
                sum[0] += qRed(p);
                sum[1] += qGreen(p);
                sum[2] += qBlue(p);
            }
        const long n = long(r.width()) * r.height();
        QJsonObject o;
        o["r"] = int(sum[0] / n);
        o["g"] = int(sum[1] / n);
        o["b"] = int(sum[2] / n);
        return Ok(o);
    };
    Commands["desktop-close"] = [](const QString&) {
        TForm13* f = DesktopWindow();
        if (!f)
            return Err("no desktop window");
        // close() goes through the window's own close handling, as its title bar button would, and
        // not just through hiding it.
        f->close();
        return Ok();
    };
}
