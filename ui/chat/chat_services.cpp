/*
 * Turns a chat window's services menu, and the matching actions for a room member, into file
 * offers, voice and video calls and desktop sharing. A partner is looked up by the window's
 * session id and a member by login; both lookups give an index into the shared ContactList, where
 * 0 means nobody. The entry found then goes to the transfer, call or desktop code. Sending a file
 * runs a dialog in between, so the contact is searched for a second time before the offer is made.
 */
#include "ui/chat/chat_services.h"

#include <QCursor>
#include <QFileDialog>
#include <QMenu>
#include <QPushButton>

#include <algorithm>

#include "ui/chat/chat_window.h"
#include "session/contacts/contact_record.h"
#include "settings/settings_globals.h"
#include "lang/ui_texts.h"
#include "session/session_state.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/main/call_handlers.h"
#include "ui/main/desktop_handlers.h"
#include "ui/main/file_transfers_ui.h"
#include "ui/main/form1.h"

std::function<QString(QWidget* Parent)> ChooseFileToSend = [](QWidget* Parent) {
    return QFileDialog::getOpenFileName(Parent, QString(), QStringLiteral("*.*"),
                                        LanguageIndex == 1 ? QStringLiteral("All (*)")
                                                           : QStringLiteral("Vše (*)"));
};

namespace {

QString Tr(const char* cz, const char* en) {
    return QString::fromUtf8(LanguageIndex == 1 ? en : cz);
}

// Contacts are scanned from index 1. With ContactCount 5 and a list of 4 entries this gives 3, the
// last index that exists; an empty list gives -1 and the loops below do not run.
int LastContact() { return std::min(ContactCount, int(ContactList.size()) - 1); }

int ContactWithId(int id) {
    return id > 0 ? FindContactBySessionId(ContactList, ContactCount, id) : 0;
}

bool Online(const Tklient& c) { return c.Id > 0 && c.Status != psOffline; }

// The file dialog, then the offer to the contact found again by login and session id: the
// list may have been rebuilt while the dialog was open.
void ChooseAndOffer(TForm2& w, const Tklient& c, bool needBoundWindow) {
    const std::string login = c.Login;
    const int id = c.Id;
    const QString file = ChooseFileToSend(&w);
    // The window may lose its partner while the dialog is open, so its binding is read again here.
    // A file for a room member does not depend on that binding.
    if (file.isEmpty() || (needBoundWindow && w.State().ContactId <= 0))
        return;
    for (int i = 1; i <= LastContact(); ++i) {
        const Tklient& now = ContactList[size_t(i)];
        // Id and login must both still match, so an entry that has since gone offline or belongs
        // to another session gets no offer.
        if (now.Id == id && now.Kind == ckNative && Online(now) &&
            SameTextNoCase(now.Login, login)) {
            OfferFile(file, i);
            return;
        }
    }
}

}  // namespace

int OnlineMemberContact(const std::string& Login) {
    for (int i = 1; i <= LastContact(); ++i) {
        const Tklient& c = ContactList[size_t(i)];
        if (c.Kind == ckNative && Online(c) && SameTextNoCase(c.Login, Login))
            return i;
    }
    return 0;
}

void SetUpChatServices(TForm2& w) {
    QAction* sendFile = w.PopupMenu1->addAction(Tr("Zaslat soubor", "Send file"));
    sendFile->setObjectName(QStringLiteral("Odeslatsoubor1"));
    // Passing w as the context object ends the connection when the window is destroyed, so the
    // captured reference cannot outlive it.
    QObject::connect(sendFile, &QAction::triggered, &w, [&w] { SendFileToPartner(w); });
    QAction* call = w.PopupMenu1->addAction(Tr("Volat", "Call"));
    call->setObjectName(QStringLiteral("Volat1"));
    QObject::connect(call, &QAction::triggered, &w, [&w] { CallPartner(w); });
    // The captions follow the main window's contact menu.
    QObject::connect(w.PopupMenu1, &QMenu::aboutToShow, &w, [sendFile, call] {
        if (Form1 && Form1->Zaslatsoubor1)
            sendFile->setText(Form1->Zaslatsoubor1->text());
        if (Form1 && Form1->Volat1)
            call->setText(Form1->Volat1->text());
    });
}

bool ChatServicesClick(TForm2& w) {
    const TChatWinState& s = w.State();
    // Tests the window's own binding and protocol; the contact itself is looked up later, when a
    // menu item is chosen.
    if (s.ContactId <= 0 || s.Proto != cpNative) {
        DlgWin.ShowMsg(2, false,
                       Tr("Tyto služby lze využít jen s uživatelem, který používá Vantok a je "
                          "přítomen.",
                          "These services can be used only if remote user is using Vantok and "
                          "is online."));
        return false;
    }
    if (w.PopupMenu1->isEmpty())
        return false;
    // popup returns at once, so true means that the menu was opened, not that an item was picked.
    w.PopupMenu1->popup(QCursor::pos());
    return true;
}

void SendFileToPartner(TForm2& w) {
    const int k = ContactWithId(w.State().ContactId);
    if (k == 0)
        return;
    // A copy rather than a reference, because the list may be rebuilt during the file dialog.
    const Tklient c = ContactList[size_t(k)];
    if (c.Kind != ckNative) {
        DlgWin.ShowMsg(2, false, Tr("Poslat soubor je možné pouze uživateli používající Vantok.",
                                    "You can send file only to Vantok user."));
        return;
    }
    if (!c.CanFiles) {
        DlgWin.ShowMsg(2, false,
                       Tr("Klient zvoleného uživatele neumožňuje přenos souborů.",
                          "Client of selected user does not allow to use file transfer."));
        return;
    }
    if (!Online(c))
        return;
    ChooseAndOffer(w, c, true);
}

void SendFileToMember(TForm2& w, const std::string& Login) {
    const int k = OnlineMemberContact(Login);
    if (k == 0)
        return;
    const Tklient c = ContactList[size_t(k)];
    if (!c.CanFiles) {
        DlgWin.ShowMsg(2, false,
                       Tr("Klient zvoleného uživatele neumožňuje přenos souborů.",
                          "Client of selected user does not allow to use file transfer."));
        return;
    }
    ChooseAndOffer(w, c, false);
}

void ShareDesktopWithMember(const std::string& Login) {
    const int k = OnlineMemberContact(Login);
    // Index 0 is turned into nullptr here, otherwise slot 0 would be passed on as if it were a
    // contact.
    ShareDesktopWith(TDesktopOfferSource::RoomMember, k ? &ContactList[size_t(k)] : nullptr);
}

void CallPartner(const TForm2& w) {
    CallContact(TCallStartSource::ChatWindow, PartnerContact(w));
}

void CallMember(const std::string& Login) {
    const int k = OnlineMemberContact(Login);
    CallContact(TCallStartSource::RoomMember, k ? &ContactList[size_t(k)] : nullptr);
}

void VideoCallMember(const std::string& Login) {
    const int k = OnlineMemberContact(Login);
    StartVideoCall(TVideoCallSource::RoomMember, k ? &ContactList[size_t(k)] : nullptr);
}

// The pointer leads into ContactList itself, so use it at once and do not keep it across a rebuild
// of the list.
const Tklient* PartnerContact(const TForm2& w) {
    const int k = ContactWithId(w.State().ContactId);
    return k ? &ContactList[size_t(k)] : nullptr;
}
