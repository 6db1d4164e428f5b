// The main window's contact actions on the selected contact or the focused group row, and the
// server's e-mail result.
#include <QAction>
#include <QPushButton>

#include <algorithm>

#include "ui/chat/chat_handlers.h"
#include "lang/languages.h"
#include "settings/settings_globals.h"
#include "ui/controls/contact_list_box.h"
#include "ui/dialogs/msg_queue.h"
#include "ui/main/contact_actions.h"
#include "ui/main/form1.h"
#include "ui/main/frame_handlers.h"
#include "ui/main/signin_later.h"

namespace {

// The GroupList index of the focused row when it is a group header; else -1.
int FocusedGroup(const TsodListBox& list) {
    // A contact row also gives -1, so callers cannot tell it from no focused row.
    const int row = list.ItemIndex();
    if (row < 0 || row >= static_cast<int>(ListRows.size()))
        return -1;
    const TListRow& r = ListRows[static_cast<size_t>(row)];
    return r.Kind == rkGroup ? r.Index : -1;
}

}  // namespace

void TForm1::sButton2Click() {
    const int contact = ListBox1->GetSelectedContact();
    if (contact > 0)
        OpenChatWithContact(contact);
}

void TForm1::Odstranitkontakt1Click() {
    const int contact = ListBox1->GetSelectedContact();
    // The group is looked up only when the contact index is negative, so one call never names both
    // a contact and a group. The list is rebuilt only when the call returns true.
    if (RemoveContactOrGroup(contact, contact < 0 ? FocusedGroup(*ListBox1) : -1,
                             ContactActionHost))
        ListBox1->RebuildContactList();
}

void TForm1::Zazvonit1Click() {
    ChimeContact(ListBox1->GetSelectedContact(), ContactActionHost);
}

void TForm1::Znovuvydatautorizaci1Click() {
    ReRequestAuthorization(ListBox1->GetSelectedContact(), ContactActionHost);
}

void TForm1::Neviditelnprokontakt1Click() {
    // The item's current tick is passed as the wanted state and the returned value is written
    // back, so the tick shows the result of the call and not just the click. Blocking below works
    // the same way.
    Neviditelnprokontakt1->setChecked(SetInvisibility(
        ListBox1->GetSelectedContact(), Neviditelnprokontakt1->isChecked(), ContactActionHost));
    ListBox1->RefreshRows();
}

void TForm1::Blokovatvepchoz1Click() {
    Blokovatvepchoz1->setChecked(SetBlocking(ListBox1->GetSelectedContact(),
                                             Blokovatvepchoz1->isChecked(), ContactActionHost));
    ListBox1->RefreshRows();
}

void TForm1::Posunoutve1Click() {
    if (MoveGroup(FocusedGroup(*ListBox1), -1))
        ListBox1->RebuildContactList();
}

void TForm1::Posunoutne1Click() {
    if (MoveGroup(FocusedGroup(*ListBox1), 1))
        ListBox1->RebuildContactList();
}

void TForm1::PoslatEmail1Click() {
    SendEmailTo(ListBox1->GetSelectedContact(), ContactActionHost);
}

void TForm1::Skrtofflineuivatele1Click() {
    // Stored before the rebuild so that the list is built with the new setting.
    ofHideOffline = Skrtofflineuivatele1->isChecked();
    ListBox1->RebuildContactList();
}

void HandleEmailResult(TForm1& f) {
    // Takes the smaller of the frame length and the buffer size, so the span cannot run past the
    // buffer: a length of 300 against 256 bytes gives 256.
    const size_t len = std::min<size_t>(FrameLength, f.RecvBuffer.size());
    const std::optional<QString> text =
        EmailResultText(std::span<const uint8_t>(f.RecvBuffer.data(), len), LanguageIndex);
    if (text && !text->isEmpty() && ContactActionHost.ShowMsg)
        ContactActionHost.ShowMsg(mkInformation, *text);
}

void EnableContactButtons(bool enabled) {
    // Does nothing while the main window or its button does not exist.
    if (Form1 && Form1->sbutton2)
        Form1->SetContactButtons(enabled);
}
