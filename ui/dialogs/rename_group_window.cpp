/*
 * Two dialogs that change names and groups in the shared contact list and pass the changes on as
 * frames. Open stores which entry is meant and fills the window; the OK handlers then change
 * GroupList and ContactList under ContactListLock, send the resulting frames once the lock is
 * released, call Changed and close. The group window treats its list box as a draft: added and
 * moved rows reach the shared lists only through its OK button. Send and Ask are replaceable hooks
 * whose defaults the constructors set.
 */
#include "ui/dialogs/rename_group_window.h"
#include "ui/dialogs/dialog_common.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <mutex>

#include "app/utils/wire_text.h"
#include "lang/ui_texts.h"
#include "session/contacts/rename_group.h"
#include "session/frame_sender.h"
#include "session/session_state.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/dialogs/dlg_yes_no.h"

TForm32* Form32 = nullptr;
TForm33* Form33 = nullptr;

namespace {

QString Tr(const char* czech, const char* english) {
    return QString::fromUtf8(LanguageIndex == 1 ? english : czech);
}

void Warn(const QString& text) {
    DlgWin.ShowMsg(3, false, text);
}

void SendDefault(const TAccountFrame& f) {
    SendFrame(f.data(), int(f.size()));
}

// Answers yes when there is no question window, so a missing DlgYesNo does not block a rename.
bool AskDefault(const QString& q) {
    return !DlgYesNo || DlgYesNo->Ask(q);
}

// The name rules with the window's length message; false when a warning was shown.
bool NamePasses(const QString& name, bool checkLength, const QString& lengthText) {
    // Shows at most one warning itself, so callers just return on false and leave the window open
    // with the text still in it.
    switch (CheckContactName(name, checkLength)) {
        case TNameCheck::BadLength:
            Warn(lengthText);
            return false;
        case TNameCheck::BadChars:
            Warn(sNameInvalidChars);
            return false;
        case TNameCheck::Ok:
            break;
    }
    return true;
}

}  // namespace

// ---- TForm32 ----

TForm32::TForm32(QWidget* parent) : QWidget(parent, Qt::Dialog) {
    sLabel4 = new QLabel(this);
    sLabel5 = new QLabel(this);
    sEdit1 = new QLineEdit(this);
    sBitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    sBitBtn2 = new QPushButton(this);
    sBitBtn3 = new QPushButton(this);
    auto* grid = new QGridLayout(this);
    // The array order is the row order: Captions[i] lands beside values[i], so Open has to set the
    // caption texts in the same order.
    QWidget* values[3] = {sLabel4, sLabel5, sEdit1};
    for (int i = 0; i < 3; ++i) {
        Captions[i] = new QLabel(this);
        grid->addWidget(Captions[i], i, 0);
        grid->addWidget(values[i], i, 1);
    }
    auto* row = new QHBoxLayout;
    for (QPushButton* b : {sBitBtn1, sBitBtn3, sBitBtn2})
        row->addWidget(b);
    grid->addLayout(row, 3, 0, 1, 2);
    // The lambda drops the bool that clicked carries; a direct connection would hand its false to
    // checkLength and switch the length rule off.
    connect(sBitBtn1, &QPushButton::clicked, this, [this] { sBitBtn1Click(); });
    connect(sBitBtn2, &QPushButton::clicked, this, [this] { close(); });
    connect(sBitBtn3, &QPushButton::clicked, this, [this] { sBitBtn3Click(); });
    connect(sEdit1, &QLineEdit::returnPressed, this, [this] { sBitBtn1Click(); });
    Send = SendDefault;
    Ask = AskDefault;
}

void TForm32::Open(uint8_t kind, const std::string& identifier, const QString& currentName) {
    Kind = kind;
    Identifier = identifier;
    // Kept in the 8-bit form that GroupList uses for names, because RenameGroup gets it as the old
    // name.
    OldName = ToCp1250(currentName);
    if (kind == RenameGroupKind)
        setWindowTitle(Tr("Přejmenování skupiny", "Group rename"));
    else if (kind == ckJabber)
        setWindowTitle(Tr("Přejmenování kontaktu - Jabber", "Contact rename - Jabber"));
    else
        setWindowTitle(Tr("Přejmenování kontaktu - Vantok", "Contact rename - Vantok"));
    setMinimumWidth(dialogs::TitleFitWidth(windowTitle()));
    Captions[0]->setText(Tr("Uživatel:", "User:"));
    Captions[1]->setText(Tr("Aktuální jméno:", "Actual name:"));
    Captions[2]->setText(Tr("Přejmenovat na:", "Rename to:"));
    sBitBtn2->setText(Tr("Zavřít", "Close"));
    sBitBtn3->setText(Tr("Původní jméno", "Original name"));
    sLabel4->setText(kind == RenameGroupKind ? QStringLiteral("---") : FromCp1250(identifier));
    sLabel5->setText(currentName);
    sEdit1->clear();
    // Only a contact with a name of its own can go back to the original one; a group (255) or an
    // empty current name turns the button off.
    sBitBtn3->setEnabled(kind < RenameGroupKind && !currentName.isEmpty());
    show();
    raise();
    sEdit1->setFocus();
}

// Submits an empty name, with the length rule off because the field is empty on purpose. An empty
// name also skips the duplicate questions in sBitBtn1Click.
void TForm32::sBitBtn3Click() {
    sEdit1->clear();
    sBitBtn1Click(false);
}

void TForm32::sBitBtn1Click(bool checkLength) {
    const QString name = sEdit1->text();
    if (!NamePasses(name, checkLength, sContactNameLength))
        return;
    if (Kind == RenameGroupKind) {
        bool exists = false;
        std::vector<TAccountFrame> frames;
        {
            // The lock covers just the list change. The frames are collected here and sent after
            // it is released, so a slow send does not hold up other users of the lists.
            std::lock_guard<std::mutex> guard(ContactListLock);
            frames = RenameGroup(GroupList, ContactList, ContactCount, OwnSessionId, OldName,
                                 name, exists);
        }
        if (exists) {
            Warn(sGroupNameExists);
            return;
        }
        for (const TAccountFrame& f : frames)
            Send(f);
    } else {
        if (!name.isEmpty()) {
            bool aliasTaken = false, loginTaken = false;
            // Contacts count from 1, and the second bound stops at the vector's end should
            // ContactCount reach beyond it: with a count of 3 and a size of 3, only entries 1 and
            // 2 are read.
            for (int i = 1; i <= ContactCount && i < int(ContactList.size()); ++i) {
                const Tklient& c = ContactList[size_t(i)];
                aliasTaken = aliasTaken || c.Alias.compare(name, Qt::CaseInsensitive) == 0;
                loginTaken = loginTaken ||
                             FromCp1250(c.Login).compare(name, Qt::CaseInsensitive) == 0;
            }
            // The loop gathers the matches first, so each question comes at most once however many
            // contacts match. A no to either one leaves before anything is changed.
            if (aliasTaken && !Ask(sAliasExistsQuery))
                return;
            if (loginTaken && !Ask(sOriginalNameExistsQuery))
                return;
        }
        TAccountFrame f;
        {
            std::lock_guard<std::mutex> guard(ContactListLock);
            f = RenameContact(ContactList, ContactCount, OwnSessionId, Kind, Identifier, name);
        }
        Send(f);
    }
    // Called with the lock already released: std::mutex is not recursive, so a callback that takes
    // ContactListLock could otherwise deadlock.
    if (Changed)
        Changed();
    close();
}

// ---- TForm33 ----

TForm33::TForm33(QWidget* parent) : QWidget(parent, Qt::Dialog) {
    sLabel4 = new QLabel(this);
    sLabel5 = new QLabel(this);
    sListBox1 = new QListWidget(this);
    sEdit1 = new QLineEdit(this);
    for (auto& b : Buttons)
        b = new QPushButton(this);
    auto* grid = new QGridLayout(this);
    for (auto& c : Captions)
        c = new QLabel(this);
    grid->addWidget(Captions[0], 0, 0);
    grid->addWidget(sLabel4, 0, 1);
    grid->addWidget(Captions[1], 1, 0);
    grid->addWidget(sLabel5, 1, 1);
    grid->addWidget(Captions[2], 2, 0, 1, 2);
    grid->addWidget(sListBox1, 3, 0, 3, 2);
    grid->addWidget(Buttons[4], 3, 2);
    grid->addWidget(Buttons[5], 4, 2);
    grid->addWidget(Buttons[3], 5, 2);
    grid->addWidget(Captions[3], 6, 0);
    grid->addWidget(sEdit1, 6, 1);
    grid->addWidget(Buttons[0], 6, 2);
    auto* row = new QHBoxLayout;
    row->addWidget(Buttons[1]);
    row->addWidget(Buttons[2]);
    grid->addLayout(row, 7, 0, 1, 3);
    connect(Buttons[0], &QPushButton::clicked, this, [this] { sBitBtn1Click(); });
    connect(Buttons[1], &QPushButton::clicked, this, [this] { sBitBtn2Click(); });
    connect(Buttons[2], &QPushButton::clicked, this, [this] { close(); });
    connect(Buttons[3], &QPushButton::clicked, this, [this] { sBitBtn4Click(); });
    connect(Buttons[4], &QPushButton::clicked, this, [this] { Move(-1); });
    connect(Buttons[5], &QPushButton::clicked, this, [this] { Move(1); });
    connect(sListBox1, &QListWidget::itemDoubleClicked, this, [this] { sBitBtn2Click(); });
    Send = SendDefault;
}

void TForm33::Open(uint8_t kind, const std::string& identifier, const QString& ownName) {
    Kind = kind;
    Identifier = identifier;
    setWindowTitle(kind == ckJabber
                       ? Tr("Zařazení do skupiny - Jabber", "Assign to group - Jabber")
                       : Tr("Zařazení do skupiny - Vantok", "Assign to group - Vantok"));
    Captions[0]->setText(Tr("Uživatel:", "User:"));
    Captions[1]->setText(Tr("Vlastní jméno:", "Own name:"));
    Captions[2]->setText(Tr("Zařadit do skupiny:", "Assign to group:"));
    Captions[3]->setText(Tr("Nová skupina:", "New group:"));
    const char* cz[6] = {"Přidat novou skupinu", "OK", "Zavřít", "Odstranit ze skupiny",
                         "Posunout výše", "Posunout níže"};
    const char* en[6] = {"Add new group", "OK", "Close", "Remove from group", "Move higher",
                         "Move lower"};
    for (int i = 0; i < 6; ++i)
        Buttons[i]->setText(Tr(cz[i], en[i]));
    sLabel4->setText(FromCp1250(identifier));
    sLabel5->setText(ownName);
    sListBox1->clear();
    // Sorting a copy leaves GroupList untouched until OK. The stable sort keeps equal Order values
    // in list order: A, B, C with Order 2, 1, 1 show as B, C, A.
    std::vector<TGroupItem> sorted = GroupList;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TGroupItem& a, const TGroupItem& b) { return a.Order < b.Order; });
    for (const TGroupItem& g : sorted)
        sListBox1->addItem(FromCp1250(g.Name));
    if (sListBox1->count() > 0)
        sListBox1->setCurrentRow(0);
    Buttons[3]->setEnabled(sListBox1->currentRow() >= 0);
    sEdit1->clear();
    show();
    raise();
    sEdit1->setFocus();
}

void TForm33::sBitBtn1Click() {
    const QString name = sEdit1->text();
    if (!NamePasses(name, true, sGroupNameLength))
        return;
    // A name already listed, in whatever case, adds no second row; the field is just cleared.
    for (int i = 0; i < sListBox1->count(); ++i)
        if (sListBox1->item(i)->text().compare(name, Qt::CaseInsensitive) == 0) {
            sEdit1->clear();
            return;
        }
    sListBox1->addItem(name);
    sListBox1->setCurrentRow(sListBox1->count() - 1);
    sEdit1->clear();
}

void TForm33::Move(int delta) {
    const int row = sListBox1->currentRow();
    const int to = row + delta;
    // The row test is needed on its own: with nothing selected (-1) a move down gives 0, which
    // passes the other two. In a list of 3, row 2 moved down gives 3 and is refused.
    if (row < 0 || to < 0 || to >= sListBox1->count())
        return;
    // takeItem hands the item to the caller and insertItem gives it back to the list. The list is
    // one shorter in between, so moving row 1 of 3 down inserts at 2, the end.
    QListWidgetItem* item = sListBox1->takeItem(row);
    sListBox1->insertItem(to, item);
    sListBox1->setCurrentRow(to);
}

void TForm33::sBitBtn2Click() {
    if (sListBox1->currentRow() < 0) {
        DlgWin.ShowMsg(2, false,
                       Tr("Vyberte skupinu, do které bude uživatel přiřazen.",
                          "Choose the group to assign the user to."));
        return;
    }
    const QString name = sListBox1->currentItem()->text();
    TAccountFrame f;
    {
        std::lock_guard<std::mutex> guard(ContactListLock);
        // The assignment and the new order happen under one lock, so no other holder of it sees
        // one without the other.
        f = AssignGroup(GroupList, ContactList, ContactCount, OwnSessionId, Kind, Identifier,
                        name);
        // The groups take the window's order.
        QStringList order;
        for (int i = 0; i < sListBox1->count(); ++i)
            order << sListBox1->item(i)->text();
        ApplyGroupOrder(GroupList, ContactList, ContactCount, order);
    }
    Send(f);
    if (Changed)
        Changed();
    close();
}

// The empty group name means no group. The rows are not read here, so groups added or moved in the
// window are dropped.
void TForm33::sBitBtn4Click() {
    TAccountFrame f;
    {
        std::lock_guard<std::mutex> guard(ContactListLock);
        f = AssignGroup(GroupList, ContactList, ContactCount, OwnSessionId, Kind, Identifier,
                        QString());
    }
    Send(f);
    if (Changed)
        Changed();
    close();
}
