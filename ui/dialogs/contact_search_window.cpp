/*
 * Looks up users and adds contacts by sending one short text frame per request, and shows what the
 * server answers. Find and Add check the typed text, then go through SendText, which disables both
 * buttons; ShowResults, ShowNotFound or ContactAnswered set them again when the answer is handed
 * in. The window's state shows in its fixed height, which uncovers or cuts off the status line and
 * the result list. LastSearchText and LastSearchTick hold back a quick repeat of the same search,
 * and FormShow resets the form at each showing.
 */
#include "ui/dialogs/contact_search_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>

#include "app/utils/wire_text.h"
#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "platform/clock.h"
#include "session/frame_sender.h"
#include "session/session_state.h"
#include "session/wire/frame_reader.h"
#include "ui/dialogs/dlg_win.h"

TForm16* Form16 = nullptr;

namespace {

// The heights follow the constructor's coordinates: the status line ends at 132 and the list at
// 366, so 159 has room for the first and 375 for both.
constexpr int WindowWidth = 330;
constexpr int HeightIdle = 144;
constexpr int HeightBusy = 159;
constexpr int HeightNotFound = 160;
constexpr int HeightResults = 375;
constexpr int HeightDone = 128;
constexpr uint32_t RepeatSearchMs = 10000;

// ASCII only: accented letters, which QChar::isLetter() would accept, are refused.
bool IsNameChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' ||
           u == '_';
}

void Warn(uint8_t kind, const QString& text) {
    DlgWin.ShowMsg(kind, false, text);
}

}  // namespace

TContactFrameSend DefaultContactFrameSend() {
    return [](const void* buf, int len) { SendFrame(buf, len); };
}

std::vector<uint8_t> BuildContactTextFrame(uint8_t Code, uint8_t Own, const QString& Text) {
    const std::string bytes = ToCp1250(Text);
    // Sized by the encoded bytes, not by the characters of Text. "Eva1" gives 6 bytes: the code,
    // the own id, then 45 76 61 31 in hex.
    std::vector<uint8_t> frame(bytes.size() + 2);
    frame[0] = Code;
    frame[1] = Own;
    std::copy(bytes.begin(), bytes.end(), frame.begin() + 2);
    return frame;
}

QStringList ParseSearchResult(std::span<const uint8_t> Payload) {
    QStringList names;
    TFrameReader r(Payload);
    if (!r.Skip(1)) {
        return names;
    }
    std::string name;
    while (r.TerminatedField(name)) {
        names << FromCp1250(name);
    }
    return names;
}

bool HasIllegalSearchChars(const QString& Text) {
    static const QString illegal = QStringLiteral("'\\/?^);(\"");
    for (QChar c : Text) {
        if (illegal.contains(c)) {
            return true;
        }
    }
    return false;
}

bool IsValidJabberId(const QString& Id) {
    const qsizetype n = Id.size();
    for (QChar c : Id) {
        if (!IsNameChar(c) && c != u'.' && c != u'@') {
            return false;
        }
    }
    const qsizetype at = Id.indexOf(u'@');
    const qsizetype dot = Id.lastIndexOf(u'.');
    if (dot < 0 || at <= 0 || Id.count(u'@') != 1) {
        return false;
    }
    if (dot < at || dot == n - 1) {
        return false;
    }
    // around the last dot and the @ (both stand inside the text here)
    return IsNameChar(Id[dot - 1]) && IsNameChar(Id[dot + 1]) && IsNameChar(Id[at - 1]) &&
           IsNameChar(Id[at + 1]);
}

TForm16::TForm16(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    sLabel1 = new QLabel(this);
    sLabel1->setGeometry(8, 12, 80, 20);
    sEdit1 = new QLineEdit(this);
    sEdit1->setGeometry(90, 10, 230, 22);
    sEdit1->installEventFilter(this);
    sLabel3 = new QLabel(this);
    sLabel3->setGeometry(8, 44, 90, 20);
    sRadioButton1 = new QCheckBox(QStringLiteral("Vantok"), this);
    sRadioButton1->setGeometry(100, 44, 80, 20);
    sRadioButton2 = new QCheckBox(QStringLiteral("Jabber"), this);
    sRadioButton2->setGeometry(190, 44, 80, 20);
    sBitBtn1 = new QPushButton(this);
    sBitBtn1->setGeometry(90, 76, 110, 28);
    sBitBtn2 = new QPushButton(this);
    sBitBtn2->setGeometry(210, 76, 110, 28);
    // A QDialog would otherwise let Enter press one of these buttons; eventFilter handles Enter in
    // the edit line.
    for (QPushButton* b : {sBitBtn1, sBitBtn2}) {
        b->setAutoDefault(false);
    }
    sLabel2 = new QLabel(this);
    sLabel2->setGeometry(8, 112, 310, 20);
    sListBox1 = new QListWidget(this);
    sListBox1->setGeometry(8, 136, 312, 230);
    sListBox1->setUniformItemSizes(true);

    connect(sBitBtn1, &QPushButton::clicked, this, [this] { sBitBtn1Click(); });
    connect(sBitBtn2, &QPushButton::clicked, this, [this] { sBitBtn2Click(); });
    // the boxes act as a radio group: a click never leaves both unchecked
    connect(sRadioButton1, &QCheckBox::clicked, this, [this] { sRadioButton1Click(); });
    connect(sRadioButton2, &QCheckBox::clicked, this, [this] { sRadioButton2Click(); });
    connect(sListBox1, &QListWidget::itemClicked, this, [this] { sListBox1Click(); });
    connect(sListBox1, &QListWidget::itemDoubleClicked, this, [this] { sListBox1DblClick(); });

    setFixedSize(WindowWidth, HeightIdle);
    Retranslate();
    RegisterLanguageWindow(this, [this] { Retranslate(); });
}

void TForm16::Retranslate() {
    const QString caption = LangText("Přidání uživatele do seznamu", "Add user to contact list");
    if (caption.isEmpty()) {
        return;
    }
    setWindowTitle(caption);
    sLabel1->setText(LangText("Uživatel:", "Username:"));
    sBitBtn1->setText(LangText("Vyhledat", "Find"));
    sBitBtn2->setText(LangText("Přidat", "Add"));
    sLabel3->setText(LangText("Typ kontaktu:", "Kind of user:"));
}

void TForm16::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Spontaneous show events come from the window system, for instance on restoring a minimised
    // window; a reset then would lose the typed text and the results.
    if (!e->spontaneous()) {
        FormShow();
    }
}

void TForm16::FormShow() {
    setFixedHeight(HeightIdle);
    sLabel2->hide();
    sListBox1->hide();
    sEdit1->clear();
    // Checked before SetButtons, which reads this box to decide on Find. Without JabberAccount
    // both boxes are disabled and this choice stands.
    sRadioButton1->setChecked(true);
    sRadioButton2->setChecked(false);
    SetButtons(true);
    sRadioButton1->setEnabled(JabberAccount);
    sRadioButton2->setEnabled(JabberAccount);
    ResetLastSearch();
    if (QScreen* s = screen()) {
        move(s->availableGeometry().center() - rect().center());
    }
    sEdit1->setFocus();
}

void TForm16::SetButtons(bool On) {
    sBitBtn1->setEnabled(On && sRadioButton1->isChecked());
    sBitBtn2->setEnabled(On);
}

void TForm16::ResetLastSearch() {
    // An empty text is enough to lift the repeat limit: a search needs at least four characters,
    // so its text never equals this one.
    LastSearchText.clear();
    LastSearchTick = 0;
}

void TForm16::SendText(uint8_t Code, const QString& Text, const QString& Status) {
    // The buttons go off before the frame is sent; besides the server's answer, showing the window
    // anew restores them.
    sBitBtn1->setEnabled(false);
    sBitBtn2->setEnabled(false);
    const std::vector<uint8_t> frame = BuildContactTextFrame(Code, OwnSessionId, Text);
    if (Send) {
        Send(frame.data(), static_cast<int>(frame.size()));
    }
    setFixedHeight(HeightBusy);
    sLabel2->setText(Status);
    sLabel2->show();
}

void TForm16::sBitBtn1Click() {
    const QString text = sEdit1->text();
    if (text.size() <= 3) {
        Warn(mkWarning, sSearchNameTooShort);
        return;
    }
    if (HasIllegalSearchChars(text)) {
        Warn(mkWarning, sIllegalCharacters);
        return;
    }
    // GetTickCount's 32-bit value starts again from 0 after about 49.7 days; a reading below the
    // stored one is taken as that.
    const uint32_t now = GetTickCount();
    if (now < LastSearchTick) {
        LastSearchTick = 0;
    }
    // After a search at 5000, the same text is refused with a beep up to 14999 and sent again from
    // 15000. A refusal does not store a new tick, so pressing again does not extend the wait.
    if (text == LastSearchText && now - LastSearchTick < RepeatSearchMs) {
        QApplication::beep();
        return;
    }
    SendText(mcSearchUsers, text, sSearching);
    LastSearchText = text;
    LastSearchTick = now;
}

void TForm16::sBitBtn2Click() {
    const QString text = sEdit1->text();
    if (text.size() <= 3) {
        Warn(mkWarning, sSearchNameTooShort);
        return;
    }
    if (sRadioButton1->isChecked()) {
        SendText(mcAddContact, text, sAddingContact);
        return;
    }
    // The boxes were enabled from JabberAccount when the window was shown; the test here covers a
    // change since then.
    if (!JabberAccount) {
        Warn(mkWarning, sJabberAddNeedsTransport);
        return;
    }
    if (!IsValidJabberId(text)) {
        Warn(mkError, sJabberIdInvalid);
        return;
    }
    SendText(mcJabberAddContact, text, sAddingContact);
}

void TForm16::sListBox1Click() {
    if (QListWidgetItem* item = sListBox1->currentItem()) {
        sEdit1->setText(item->text());
    }
}

void TForm16::sListBox1DblClick() {
    // The row's name replaces the typed text first, because sBitBtn2Click adds what the edit line
    // holds.
    sListBox1Click();
    sBitBtn2Click();
}

// The click has already toggled the box, so clicking a checked one unchecks it; setting both
// states restores the pair. setChecked() does not emit clicked, so the two handlers do not set
// each other off.
void TForm16::sRadioButton1Click() {
    sRadioButton1->setChecked(true);
    sRadioButton2->setChecked(false);
    sBitBtn1->setEnabled(true);
}

// Find serves the own network only, so it goes off here and the results of an earlier search are
// hidden.
void TForm16::sRadioButton2Click() {
    sRadioButton2->setChecked(true);
    sRadioButton1->setChecked(false);
    ResetLastSearch();
    sBitBtn1->setEnabled(false);
    setFixedHeight(HeightIdle);
    sLabel2->hide();
    sListBox1->hide();
}

bool TForm16::eventFilter(QObject* watched, QEvent* event) {
    if (watched == sEdit1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (sBitBtn1->isEnabled()) {
                sBitBtn1Click();
            }
            // Enter is consumed even while Find is disabled, so it does not travel on to the
            // dialog.
            return true;
        }
        if (key == Qt::Key_Escape) {
            close();
            return true;
        }
        // Other keys, even an arrow, lift the repeat limit before the edit line sees them, so the
        // ten seconds bind only while no key is pressed there.
        ResetLastSearch();
    }
    return QDialog::eventFilter(watched, event);
}

void TForm16::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TForm16::ShowResults(const QStringList& Names) {
    setFixedHeight(HeightResults);
    // Cleared first because addItems appends to the rows of an earlier search.
    sListBox1->clear();
    sListBox1->addItems(Names);
    sListBox1->show();
    SetButtons(true);
    sLabel2->setText(LangText("Nalezení uživatelé:", "Matching records:"));
    sLabel2->show();
}

void TForm16::ShowNotFound(bool NoSuchUser) {
    setFixedHeight(HeightNotFound);
    sListBox1->hide();
    sLabel2->setText(NoSuchUser ? sUserNotFound : sSearchNoMatch);
    sLabel2->show();
    SetButtons(true);
}

// May run with the window already hidden; the message still appears and names the login, so it can
// be understood without the form.
void TForm16::ContactAnswered(const QString& Login, bool Added) {
    setFixedHeight(HeightDone);
    sListBox1->hide();
    sLabel2->hide();
    SetButtons(true);
    close();
    const QString tail = Added ? LangText(" byl úspěšně přidán do Vašeho seznamu kontaktů.",
                                          " was successfully added to your contactlist.")
                               : LangText(" již existuje ve Vašem seznamu kontaktů.",
                                          " already exists in your contactlist.");
    DlgWin.ShowMsg(mkInformation, false,
                   LangText("Uživatel ", "User ") + u'"' + Login + u'"' + tail);
}
