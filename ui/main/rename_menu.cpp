// The contact menu's rename and group entries: the windows open on the selected contact or
// the focused group row.
#include "ui/main/rename_menu.h"

#include "ui/controls/contact_rows.h"

#include <mutex>

#include "app/utils/wire_text.h"
#include "session/contacts/contact_record.h"
#include "ui/controls/contact_list_box.h"
#include "ui/controls/contact_rows.h"
#include "ui/dialogs/contact_info_window.h"
#include "ui/dialogs/rename_group_window.h"
#include "ui/main/form1.h"

namespace {

// Gives an index into GroupList, not a row number; -1 stands for no focus, a row outside ListRows
// or a row that is not a group.
int FocusedGroupRow(const TsodListBox& list) {
    const int row = list.ItemIndex();
    if (row < 0 || row >= static_cast<int>(ListRows.size()))
        return -1;
    const TListRow& r = ListRows[static_cast<size_t>(row)];
    return r.Kind == rkGroup ? r.Index : -1;
}

void Rebuild(TForm1& f) {
    if (f.ListBox1)
        f.ListBox1->RebuildContactList();
}

// Identifier and own name of a contact: login and alias, or Jabber id and its own name.
void Names(const Tklient& c, std::string& id, QString& own) {
    // For a Jabber contact Login holds the name to show and is converted from code page 1250; the
    // identifier is Jid.
    if (c.Kind == ckJabber) {
        id = c.Jid;
        own = FromCp1250(c.Login);
    } else {
        id = c.Login;
        own = c.Alias;
    }
}

}  // namespace

void OpenRenameWindow(TForm1& f) {
    if (!f.ListBox1)
        return;
    if (!Form32)
        Form32 = new TForm32();
    // Set at each opening because the one window is reused. It holds f by reference, so f must
    // outlive the callback's use.
    Form32->Changed = [&f] { Rebuild(f); };
    const int contact = f.ListBox1->GetSelectedContact();
    // Index 0 counts as no contact, as do negative values. A selected contact wins over the
    // focused group row.
    if (contact > 0 && contact < int(ContactList.size())) {
        std::string id;
        QString own;
        Names(ContactList[size_t(contact)], id, own);
        Form32->Open(ContactList[size_t(contact)].Kind, id, own);
        return;
    }
    const int group = FocusedGroupRow(*f.ListBox1);
    // A group has no identifier of its own, so "---" goes in its place and RenameGroupKind tells
    // the window what it renames.
    if (group >= 0 && group < int(GroupList.size()))
        Form32->Open(RenameGroupKind, "---", FromCp1250(GroupList[size_t(group)].Name));
}

void OpenGroupWindow(TForm1& f) {
    if (!f.ListBox1)
        return;
    const int contact = f.ListBox1->GetSelectedContact();
    // Unlike renaming, this has no use for a group row: without a valid contact the window is not
    // even created.
    if (contact <= 0 || contact >= int(ContactList.size()))
        return;
    if (!Form33)
        Form33 = new TForm33();
    Form33->Changed = [&f] { Rebuild(f); };
    std::string id;
    QString own;
    Names(ContactList[size_t(contact)], id, own);
    Form33->Open(ContactList[size_t(contact)].Kind, id, own);
}

void OpenContactInfo(TForm1& f) {
    if (!f.ListBox1)
        return;
    const int contact = f.ListBox1->GetSelectedContact();
    if (contact <= 0 || contact >= int(ContactList.size()))
        return;
    if (!Form8)
        Form8 = new TForm8();
    const Tklient& c = ContactList[size_t(contact)];
    // The popup is placed from the list's top left corner, converted to screen coordinates.
    const QPoint at = f.ListBox1->mapToGlobal(QPoint(0, 0));
    Form8->ShowContactInfo(at.x(), at.y(), FromCp1250(c.Login), c.Alias, c.FirstName,
                           c.Surname, c.Email, c.Address, c.Status, c.StatusText, c.Avatar,
                           StatusIconPicture(ContactStatusIcon(c)));
}
