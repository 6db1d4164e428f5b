/*
 * Edits the colours of room members and the font of incoming headers. Rows and MemberColors run in
 * step, index for index: AddRow and sBitBtn3Click change both at the end, and a picked colour goes
 * straight into MemberColors. The font is edited in the copy Working and reaches InHeadStyle only
 * with OK. OK also rebuilds RoomColorChain and restyles the open chat windows. PlaceButtons has to
 * follow every change in the number of rows.
 */
#include "ui/dialogs/member_colors_window.h"

#include <QColorDialog>

#include <algorithm>

#include <QFontDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>

#include "ui/chat/chat_view.h"
#include "chat/chat_view_styles.h"
#include "ui/chat/chat_window.h"
#include "ui/chat/chat_windows.h"
#include "chat/room_state.h"
#include "ui/chat/room_window.h"
#include "ui/dialogs/dialog_common.h"

TForm39* Form39 = nullptr;

namespace {

constexpr int RowStep = 33;
constexpr int FirstRowTop = 40;

// Index 0 gives Czech and every other value English.
QString Lang(const char* czech, const char* english) {
    return QString::fromUtf8(LanguageIndex == 0 ? czech : english);
}

int MaximizedHeight() {
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry().height() : 768;
}

}  // namespace

TForm39::TForm39(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("Form39"));
    dialogs::UseDialogFont(this);
    sLabel1 = new QLabel(this);
    sLabel1->setGeometry(12, 8, 300, 28);
    sLabel1->setWordWrap(true);
    sBitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    sBitBtn2 = new QPushButton(this);
    sBitBtn3 = new QPushButton(this);
    sBitBtn4 = new QPushButton(QStringLiteral("Font"), this);
    connect(sBitBtn1, &QPushButton::clicked, this, [this] { sBitBtn1Click(); });
    connect(sBitBtn2, &QPushButton::clicked, this, [this] { sBitBtn2Click(); });
    connect(sBitBtn3, &QPushButton::clicked, this, [this] { sBitBtn3Click(); });
    connect(sBitBtn4, &QPushButton::clicked, this, [this] { sBitBtn4Click(); });
    // FormCreate: the colours of the setting, at least one row.
    LoadMemberColors();
    // AddRow appends to MemberColors only when the row has no colour there yet. In this loop each
    // row already has one, so the vector does not grow while it is being walked.
    for (int c : MemberColors) {
        AddRow(c);
    }
    PlaceButtons();
}

void TForm39::AddRow(int color) {
    const int i = int(Rows.size());
    TRow r;
    r.Label = new QLabel(QString::number(i + 1), this);
    r.Label->setGeometry(12, FirstRowTop + i * RowStep + 6, 20, 16);
    r.Panel = new QPushButton(this);
    r.Panel->setObjectName(QStringLiteral("usercolorbtn"));
    r.Panel->setGeometry(36, FirstRowTop + i * RowStep, 120, 25);
    r.Panel->setFlat(true);
    r.Panel->setAutoFillBackground(true);
    // A child made after its window is visible stays hidden until shown, which matters for rows
    // added by the button.
    r.Label->show();
    r.Panel->show();
    // The row number is captured by value. It stays right because rows are removed only from the
    // end; removing one in the middle would leave later buttons with wrong numbers.
    connect(r.Panel, &QPushButton::clicked, this, [this, i] { usercolorbtnClick(i); });
    Rows.push_back(r);
    if (size_t(i) >= MemberColors.size()) {
        MemberColors.push_back(color);
    }
    PaintRow(size_t(i));
}

void TForm39::PaintRow(size_t i) {
    QPalette p = Rows[i].Panel->palette();
    p.setColor(QPalette::Button, ChatColor(MemberColors[i]));
    Rows[i].Panel->setPalette(p);
    Rows[i].Panel->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid gray;")
                                     .arg(ChatColor(MemberColors[i]).name()));
}

bool TForm39::RoomForAnother() const {
    return height() + RowStep < MaximizedHeight();
}

void TForm39::PlaceButtons() {
    // Counts at least two rows, because the add and delete buttons stand beside the first two. Two
    // rows give top 114 and a window height of 152; five give 213 and 251.
    const int top = FirstRowTop + int(std::max<size_t>(Rows.size(), 2)) * RowStep + 8;
    sBitBtn2->setGeometry(170, FirstRowTop, 130, 26);
    sBitBtn3->setGeometry(170, FirstRowTop + RowStep, 130, 26);
    sBitBtn4->setGeometry(12, top, 80, 26);
    sBitBtn1->setGeometry(220, top, 80, 26);
    setFixedSize(312, top + 38);
    if (y() + height() > MaximizedHeight()) {
        // Moves a window that reaches below the usable height up, leaving 10 pixels but never
        // going above 0. With 768 usable, a height of 251 and y at 600, the new y is 507.
        move(x(), std::max(0, MaximizedHeight() - height() - 10));
    }
    sBitBtn3->setEnabled(Rows.size() > 1);
    // RoomForAnother reads height(), so this must come after setFixedSize.
    sBitBtn2->setEnabled(RoomForAnother());
}

void TForm39::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    setWindowTitle(Lang("Nastavení barev", "Color settings"));
    sLabel1->setText(Lang("Barva hlavičky zprávy podle pořadí uživatele v mísnosti.",
                          "Color of text header according to order of participant."));
    sBitBtn2->setText(Lang("Určit další...", "Specify next..."));
    sBitBtn3->setText(Lang("Smazat poslední", "Delete last"));
    // Starts again from the font in use, so a font picked earlier without OK is dropped.
    Working = InHeadStyle;
}

void TForm39::usercolorbtnClick(int row) {
    if (row < 0 || size_t(row) >= MemberColors.size()) {
        return;
    }
    const QColor c = QColorDialog::getColor(ChatColor(MemberColors[size_t(row)]), this);
    if (!c.isValid()) {
        return;
    }
    // Packs the colour with red in the lowest byte: red 255, green 128, blue 0 gives 255 + 128 *
    // 256 = 33023.
    MemberColors[size_t(row)] = c.red() | (c.green() << 8) | (c.blue() << 16);
    PaintRow(size_t(row));
}

void TForm39::sBitBtn2Click() {
    if (!RoomForAnother()) {
        return;
    }
    AddRow(InHeadStyle.Color);
    PlaceButtons();
}

void TForm39::sBitBtn3Click() {
    if (Rows.size() <= 1) {
        return;
    }
    // Deleting the widgets also takes them out of the window's children. The row is popped next,
    // so no dangling pointers stay in Rows.
    delete Rows.back().Label;
    delete Rows.back().Panel;
    Rows.pop_back();
    MemberColors.resize(Rows.size());
    PlaceButtons();
}

void TForm39::sBitBtn4Click() {
    QFont preset(Working.FontName, Working.Size);
    preset.setBold(Working.Style & csBold);
    preset.setItalic(Working.Style & csItalic);
    preset.setUnderline(Working.Style & csUnderline);
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, preset, this);
    if (!ok) {
        return;
    }
    Working.FontName = f.family();
    // pointSize() is -1 for a font sized in pixels; the former size is kept then.
    Working.Size = f.pointSize() > 0 ? f.pointSize() : Working.Size;
    Working.Style =
        (f.bold() ? csBold : 0) | (f.italic() ? csItalic : 0) | (f.underline() ? csUnderline : 0);
}

void TForm39::sBitBtn1Click() {
    InHeadStyle = Working;
    RoomColorChain = rooms::BuildMemberColorChain(MemberColors);
    for (int n = 1; n <= ChatPoolSize; ++n) {
        // Pool numbers start at 1, and a number without a window is skipped.
        if (TForm2* w = ChatWindow(n)) {
            // Member styles copy style 2 as it was; then style 2 takes the new font.
            ApplyMemberStyles(*w->RichView1);
            w->RichView1->ApplyChatSettings();
            w->RichView1->FormatView();
            w->RichView1->RepaintView();
            if (TRoomPanel* p = RoomPanelOf(*w, false)) {
                p->MembList->viewport()->update();
            }
        }
    }
    close();
}

void OpenMemberColors() {
    if (!Form39) {
        Form39 = new TForm39();
    }
    Form39->show();
    Form39->raise();
}
