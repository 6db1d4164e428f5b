// The contact menu's games submenu: the selected contacts go to the game windows.
#include <QAction>

#include "games/game_hub.h"
#include "ui/controls/contact_list_box.h"
#include "ui/controls/contact_rows.h"
#include "ui/main/form1.h"

void TForm1::ConnectGameEntries() {
    connect(Pikvorky1, &QAction::triggered, this, [this] { Pikvorky1Click(); });
    connect(Reversi1, &QAction::triggered, this, [this] { Reversi1Click(); });
    connect(N4Connect1, &QAction::triggered, this, [this] { N4Connect1Click(); });
}

// Gomoku takes several players, so all selected rows are gathered. The row number is checked
// against ListRows before use, and rows that are not contacts are passed over.
void TForm1::Pikvorky1Click() {
    std::vector<int> contacts;
    for (int r = 0; r < ListBox1->RowCount(); ++r) {
        if (ListBox1->Selected(r) && r < int(ListRows.size()) &&
            ListRows[size_t(r)].Kind == rkContact) {
            contacts.push_back(ListRows[size_t(r)].Index);
        }
    }
    // With no contact selected the controller is not called at all.
    if (!contacts.empty()) {
        GomokuFromContacts(contacts);
    }
}

void TForm1::Reversi1Click() {
    // MenuContact checks the returned index, so one that names no usable contact starts nothing.
    ReversiWithContact(ListBox1->GetSelectedContact());
}

void TForm1::N4Connect1Click() {
    Connect4WithContact(ListBox1->GetSelectedContact());
}
