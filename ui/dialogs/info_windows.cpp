/*
 * Builds the help, connection-information and about windows, each created by a function on first
 * use, kept in a global pointer and shown again from then on. The help window turns marked-up
 * topic text into formatted paragraphs. The connection window takes a snapshot of the session
 * state whenever it shows and, while visible, also accepts NAT results through the shared
 * NatLabels. The about window disables itself while one of its two text windows is open, and the
 * hiding of that window enables it again. In both dialogs Retranslate sets the fixed captions and
 * Fill sets the values at each show.
 */
#include "ui/dialogs/info_windows.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/dialogs/licence_window.h"
#include "app/utils/local_interfaces.h"
#include "lang/help_markup.h"
#include "lang/help_texts.h"
#include "lang/languages.h"
#include "session/session_state.h"
#include "session/signin_state.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/dialog_common.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/main/form1.h"

// Null until the matching function first needs the window. The windows do not set
// WA_DeleteOnClose, so closing one only hides it and its pointer stays valid for the next call.
TForm14* Form14 = nullptr;
TForm20* Form20 = nullptr;
TForm4* Form4 = nullptr;
TForm6* Form6 = nullptr;
TForm24* Form24 = nullptr;

namespace {

// A flat push button drawn as underlined text, so a click runs the caller's handler instead of
// opening an address as a QLabel link would. The parent owns the button.
QPushButton* LinkButton(QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { color: #0000c0; text-decoration: underline; "
                                    "border: none; text-align: left; padding: 0; }"));
    return b;
}

// The help view's styles: normal, heading, subheading, mark, jump.
QTextCharFormat HelpFormat(int style) {
    QTextCharFormat f;
    QFont font(QStringLiteral("Arial"), 10);
    // Normal text takes the palette's colour and so follows the desktop theme; the special styles
    // below replace it with fixed colours.
    QColor colour = QApplication::palette().color(QPalette::WindowText);
    switch (style) {
    case hsHeading:
        font.setPointSize(12);
        font.setBold(true);
        colour = QColor(128, 0, 128);
        break;
    case hsSubheading:
        font.setBold(true);
        colour = QColor(0, 0, 128);
        break;
    case hsMark:
        font.setItalic(true);
        colour = QColor(128, 0, 0);
        break;
    case hsJump:
        font.setUnderline(true);
        colour = QColor(0, 128, 0);
        break;
    // A style without a case of its own comes out as normal 10-point text.
    default:
        break;
    }
    f.setFont(font);
    f.setForeground(colour);
    return f;
}

// Gathers the global session state and Form1's fields into one value, which TForm20::Fill passes
// to ConnectionTexts. This is only the default of TForm20::Facts; another source can be assigned
// there. Form1 may be null: Connected is then false, and the login name and server host keep their
// defaults.
TConnectionFacts Form1Facts() {
    TConnectionFacts f;
    f.Language = LanguageIndex;
    f.Connected = Form1 && Form1->ClientConnected();
    f.SessionState = SessionState;
    f.PublicIP = PublicIP;
    // The test for empty comes first, so an address that is not known yet is neither looked up nor
    // counted as an own one.
    f.PublicIsOwn = !PublicIP.empty() && IsOwnAddress(PublicIP);
    f.NatType = NatType;
    if (Form1) {
        f.LoginName = Form1->LoginName;
        f.ServerHost = Form1->ServerHost;
    }
    f.DefaultServerHost = DefaultServerHost;
    f.ChannelEncrypted = ChannelEncrypted;
    f.RsaKeyBits = RsaKeyBits;
    f.OwnVersion = OwnVersion;
    f.NewestVersion = NewestVersion;
    f.DefaultServerPort = DefaultServerPort;
    f.AltServerPort = AltServerPort;
    // Zero means that there is no alternative port. With DefaultServerPort 5000, an AltServerPort
    // of 0 gives 5000 and one of 8080 gives 8080.
    f.ConnectedPort = AltServerPort != 0 ? AltServerPort : DefaultServerPort;
    f.ProxyInUse = !ProxyInUse.isEmpty();
    f.ProxyHost = ProxyHost;
    f.ProxyPort = ProxyPort;
    f.RelayViaAltPort = RelayViaAltPort;
    return f;
}

}  // namespace

// ---- TForm14: help

TForm14::TForm14(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QString::fromUtf8("Nápověda"));
    setMinimumSize(450, 350);
    sPanel1 = new QWidget(this);
    sPanel1->setFixedWidth(189);
    sLabel1 = new QLabel(QString::fromUtf8("Téma:"), sPanel1);
    QFont bold = sLabel1->font();
    bold.setBold(true);
    sLabel1->setFont(bold);
    TreeView1 = new QTreeWidget(sPanel1);
    TreeView1->setHeaderHidden(true);
    auto* main = new QTreeWidgetItem(TreeView1, {QString::fromUtf8("Hlavní menu")});
    // Each tree entry carries its topic number in Qt::UserRole. TreeView1Click reads it back and
    // passes it to ShowHelp, so a new entry needs a number that HelpTopicResource knows. Number 1
    // is also the topic that the "?" button of TForm20 asks for.
    main->setData(0, Qt::UserRole, 0);
    auto* info = new QTreeWidgetItem(main, {QString::fromUtf8("Info o připojení")});
    info->setData(0, Qt::UserRole, 1);
    auto* call = new QTreeWidgetItem(TreeView1, {QString::fromUtf8("Hovor")});
    call->setData(0, Qt::UserRole, 2);
    main->setExpanded(true);
    sBitBtn1 = new QPushButton(QString::fromUtf8("Zavřít"), sPanel1);
    auto* pv = new QVBoxLayout(sPanel1);
    pv->setContentsMargins(4, 4, 4, 4);
    pv->addWidget(sLabel1);
    pv->addWidget(TreeView1, 1);
    pv->addWidget(sBitBtn1);
    RichView1 = new QTextEdit(this);
    RichView1->setReadOnly(true);
    // Must come after setReadOnly, which chooses interaction flags of its own and would overwrite
    // these.
    RichView1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    RichView1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichView1->document()->setDocumentMargin(5);
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(sPanel1);
    h->addWidget(RichView1, 1);
    resize(640, 480);
    connect(TreeView1, &QTreeWidget::itemClicked, this, [this] { TreeView1Click(); });
    connect(sBitBtn1, &QPushButton::clicked, this, [this] { close(); });
}

// Loads the topic of the clicked entry. A click on the topic already on display is ignored;
// loading it again would throw the reader back to the top of the text.
void TForm14::TreeView1Click() {
    QTreeWidgetItem* node = TreeView1->currentItem();
    if (!isVisible() || !node)
        return;
    const int topic = node->data(0, Qt::UserRole).toInt();
    if (topic != CurrentTopic)
        ShowHelp(topic, true);
}

// The text is fetched before CurrentTopic and Loads change, so a topic without a resource leaves
// both as they were, closes the window and reports the error.
void TForm14::ShowHelp(int Topic, bool FromTree) {
    RichView1->clear();
    // The view stays hidden while the pieces go in, so it does not repaint for each of them.
    RichView1->hide();
    const QString resource = HelpTopicResource(Topic);
    QString text;
    if (resource.isEmpty() || !HelpResourceText(resource, text)) {
        close();
        DlgWin.ShowMsg(4, false, QString::fromUtf8("Zdroj pro vybranou nápovědu nebyl nalezen."));
        return;
    }
    // A call from outside the tree folds the current entry and everything below it. A call from
    // the tree skips this, so the branch the user has just clicked in stays open.
    if (!FromTree) {
        if (QTreeWidgetItem* node = TreeView1->currentItem()) {
            // The vector works as a stack: take the last node, fold it, push its children, and
            // repeat until none is left. With "Hlavní menu" current, that entry is folded first
            // and then its one child.
            std::vector<QTreeWidgetItem*> todo{node};
            while (!todo.empty()) {
                QTreeWidgetItem* n = todo.back();
                todo.pop_back();
                n->setExpanded(false);
                for (int i = 0; i < n->childCount(); ++i)
                    todo.push_back(n->child(i));
            }
        }
    }
    CurrentTopic = Topic;
    ++Loads;
    QTextCursor cur(RichView1->document());
    bool first = true;
    for (const THelpPiece& p : ParseHelpMarkup(text)) {
        // An empty document already holds one block, and the first piece goes into it even when it
        // is marked as a new paragraph. Without this test the help would begin with a blank line.
        if (p.NewParagraph && !first)
            cur.insertBlock();
        cur.insertText(p.Text, HelpFormat(p.Style));
        first = false;
    }
    RichView1->show();
    // Each topic starts at its top, wherever the previous one was scrolled to. The insertion used
    // a separate cursor, so the view's own cursor is moved here.
    RichView1->moveCursor(QTextCursor::Start);
    RichView1->verticalScrollBar()->setValue(0);
    show();
    raise();
    // Focus goes to the text last, once the window is shown, so that the keyboard acts on the help
    // and not on the tree.
    RichView1->setFocus();
}

// The way into the help from outside its window. Centring happens only at creation, so later calls
// leave the window where the user has moved it.
void ShowHelpTopic(int Topic) {
    if (!Form14) {
        Form14 = new TForm14();
        dialogs::CentreOnScreen(Form14);
    }
    Form14->ShowHelp(Topic, false);
}

// ---- TForm20: connection information

TForm20::TForm20(QWidget* parent) : QDialog(parent) {
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    Facts = Form1Facts;
    const auto label = [this] { return new QLabel(this); };
    infol1 = label();
    infol2 = label();
    infol3 = label();
    infol32 = new QLabel(QStringLiteral("TwoFish 256bit"), this);
    infol33 = new QLabel(QStringLiteral("ARCfour 2048bit"), this);
    sLabel13 = label();
    sLabel14 = label();
    sLabel17 = new QLabel(QString::fromUtf8("Bezproblémové (typ A)"), this);
    QFont bold = sLabel17->font();
    bold.setBold(true);
    sLabel17->setFont(bold);
    sLabel19 = label();
    // QLabel has no double-click signal, so eventFilter watches this label's events instead.
    sLabel19->installEventFilter(this);
    sLabel20 = new QLabel(QStringLiteral("- - -"), this);
    sLabel21 = new QLabel(QStringLiteral("- - -"), this);
    sLabel3 = label();
    sLabel4 = label();
    sWebLabel1 = new QLabel(this);
    sWebLabel1->setOpenExternalLinks(true);
    // Stays hidden; sLabel19DblClick uses it to put the address on the clipboard.
    Edit1 = new QLineEdit(this);
    Edit1->hide();
    sBitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    sBitBtn2 = new QPushButton(QStringLiteral("?"), this);
    sBitBtn2->setFixedWidth(28);

    auto* form = new QFormLayout;
    // Adds a row with an empty caption and remembers the caption in Captions. Retranslate fills
    // the captions by index, so the order of the row calls must match its text arrays: index 0 is
    // the account, 5 the public address, 6 the NAT box.
    const auto row = [this, form](QWidget* field) {
        auto* caption = new QLabel(this);
        Captions.push_back(caption);
        form->addRow(caption, field);
    };
    row(infol1);
    row(infol2);
    auto* cipher = new QVBoxLayout;
    cipher->setSpacing(0);
    cipher->addWidget(infol3);
    cipher->addWidget(infol32);
    cipher->addWidget(infol33);
    auto* cipherBox = new QWidget(this);
    cipherBox->setLayout(cipher);
    cipher->setContentsMargins(0, 0, 0, 0);
    row(cipherBox);
    row(sLabel13);
    row(sLabel14);
    row(sLabel19);
    auto* nat = new QVBoxLayout;
    nat->setSpacing(0);
    nat->setContentsMargins(0, 0, 0, 0);
    nat->addWidget(sLabel17);
    nat->addWidget(sLabel20);
    nat->addWidget(sLabel21);
    auto* natBox = new QWidget(this);
    natBox->setLayout(nat);
    row(natBox);
    auto* v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addWidget(sWebLabel1);
    v->addWidget(sLabel3);
    v->addWidget(sLabel4);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(sBitBtn2);
    buttons->addStretch(1);
    buttons->addWidget(sBitBtn1);
    v->addLayout(buttons);
    // Ties the dialog to its layout's size hint: it grows and shrinks as Fill shows or hides
    // lines, and the user cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    connect(sBitBtn1, &QPushButton::clicked, this, [this] { close(); });
    connect(sBitBtn2, &QPushButton::clicked, this, [] { ShowHelpTopic(1); });
    Retranslate();
    RegisterLanguageWindow(this, [this] { Retranslate(); });
}

// Needed besides hideEvent: if the dialog is still visible when destroyed, the base class hides it
// after the TForm20 part is gone, and the override here no longer runs. Changed captures this, so
// it must not outlive the window.
TForm20::~TForm20() {
    // The NAT result must not repaint a window that is gone.
    NatLabels.Visible = false;
    NatLabels.Changed = nullptr;
}

// Index 0 is Czech and 1 is English; any other index leaves the texts as they are. The values set
// by Fill are not touched and follow the language at the next show.
void TForm20::Retranslate() {
    const bool en = LanguageIndex == 1;
    if (LanguageIndex != 0 && !en)
        return;
    setWindowTitle(en ? QStringLiteral("Connection info")
                      : QString::fromUtf8("Informace o připojení"));
    const char* cs[] = {"Přihlášen pod účtem:", "Server:", "Šifrování spojení:",
                        "Tato aplikace:", "Aktuálně dostupná:", "Veřejná IP adresa:",
                        "Chování NAT:"};
    const char* enTexts[] = {"Logged in as:", "Server:", "Connection encryption:",
                             "This application:", "Currently available:", "Public IP address:",
                             "NAT behaviour:"};
    // The double bound keeps the index inside both Captions and the seven-entry arrays. A new row
    // needs a text in each array and a higher limit.
    for (size_t i = 0; i < Captions.size() && i < 7; ++i)
        Captions[i]->setText(QString::fromUtf8(en ? enTexts[i] : cs[i]));
    sLabel19->setToolTip(en ? QStringLiteral("Double click for copy to clipboad")
                            : QString::fromUtf8("Dvojklikem zkopírujete do schránky"));
}

// Reads the state anew and spreads the resulting texts over the labels. An unset Facts gives
// default facts here, since calling an empty std::function would throw.
void TForm20::Fill() {
    const TConnectionTexts t = ConnectionTexts(Facts ? Facts() : TConnectionFacts{});
    sLabel19->setText(t.Address);
    infol1->setText(t.Account);
    infol2->setText(t.Server);
    infol3->setText(t.Encryption);
    infol32->setVisible(t.CipherLinesVisible);
    infol33->setVisible(t.CipherLinesVisible);
    sLabel13->setText(t.ThisVersion);
    sLabel14->setText(t.NewestVersion);
    // While the NAT type is unknown, the labels and NatLabels keep what they held. Once it is
    // known both get the same values, because Changed later copies from NatLabels and would
    // otherwise bring old text back.
    if (t.NatKnown) {
        NatLabels.sLabel17 = t.Nat.Label;
        NatLabels.sLabel17Color = t.Nat.Color;
        NatLabels.sLabel20 = t.Nat.Line1;
        NatLabels.sLabel21 = t.Nat.Line2;
        sLabel17->setText(t.Nat.Label);
        // QColor::name gives the hexadecimal form, so QColor(0, 128, 0) becomes "color: #008000".
        sLabel17->setStyleSheet(QStringLiteral("color: %1").arg(t.Nat.Color.name()));
        sLabel20->setText(t.Nat.Line1);
        sLabel21->setText(t.Nat.Line2);
    }
    NatLabels.sLabel19 = t.Address;
    sLabel3->setText(t.Route1);
    sLabel4->setText(t.Route2);
    sLabel3->setVisible(t.Route1Visible);
    sLabel4->setVisible(t.Route2Visible);
    const QString article = LanguageIndex == 1
                                ? QStringLiteral("https://en.wikipedia.org/wiki/Network_address_translation")
                                : QStringLiteral("https://cs.wikipedia.org/wiki/Network_address_translation");
    // The label reads this as HTML, so the caption is escaped; a "&" or "<" in it would otherwise
    // be taken as markup. Any language index other than 1 links to the Czech article.
    sWebLabel1->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(article, t.NatLink.toHtmlEscaped()));
}

// The snapshot comes first and live updates are switched on after it. Changed then copies
// NatLabels to the labels without asking Facts again.
void TForm20::showEvent(QShowEvent* e) {
    Fill();
    NatLabels.Visible = true;
    NatLabels.Changed = [this] {
        sLabel17->setText(NatLabels.sLabel17);
        sLabel17->setStyleSheet(QStringLiteral("color: %1").arg(NatLabels.sLabel17Color.name()));
        sLabel20->setText(NatLabels.sLabel20);
        sLabel21->setText(NatLabels.sLabel21);
        // An empty stored address does not wipe the one on display.
        if (!NatLabels.sLabel19.isEmpty())
            sLabel19->setText(NatLabels.sLabel19);
    };
    QDialog::showEvent(e);
}

// Ends the live updates while the window is out of sight. The next showEvent calls Fill before it
// sets Changed again, so the window reopens with current values.
void TForm20::hideEvent(QHideEvent* e) {
    NatLabels.Visible = false;
    NatLabels.Changed = nullptr;
    QDialog::hideEvent(e);
}

// Returning true ends the handling of the double click; other events pass on to QDialog.
bool TForm20::eventFilter(QObject* o, QEvent* e) {
    if (o == sLabel19 && e->type() == QEvent::MouseButtonDblClick) {
        sLabel19DblClick();
        return true;
    }
    return QDialog::eventFilter(o, e);
}

// QLineEdit::copy takes only the selected text, hence selectAll. With an empty address nothing is
// selected and the clipboard keeps its content.
void TForm20::sLabel19DblClick() {
    Edit1->setText(sLabel19->text());
    Edit1->selectAll();
    Edit1->copy();
}

// On a window that is already visible, show() sends no new show event, so Fill does not run again
// and the call only raises the window.
void ShowConnectionInfo() {
    if (!Form20) {
        Form20 = new TForm20();
        dialogs::CentreOnScreen(Form20);
    }
    Form20->show();
    Form20->raise();
}

// ---- TForm4: about, TForm6: change log, TForm24: components

QDate ReleaseDate() {
    // A constant, not the build machine's clock: a new release needs this line changed.
    // TForm4::Fill formats it by DateFormatIndex.
    return QDate(2026, 12, 27);
}

// ChangeLogWindow passes this text on once, when it creates the window.
QString ChangeLogText() {
    return QString::fromUtf8(
        "- 0.1.0\n"
        "Účet: úprava údajů, soukromí, změna hesla a vlastní avatar s výřezem.\n"
        "Přejmenování kontaktů a skupin, zařazení do skupin.\n"
        "Zprávy administrátora serveru, nápověda, informace o připojení, okno O aplikaci.\n"
        "Hlasové hovory, konference, záznam hovorů a jejich přehrávač.\n"
        "Přenosy souborů přímým spojením i přes server.\n"
        "Jabber transport, diskuzní skupiny a síťové hry.\n"
        "\n"
        "- 0.0.9\n"
        "První veřejná zkušební verze: přihlášení a registrace, šifrované spojení, seznam "
        "kontaktů, chat a historie zpráv.\n");
}

QString ComponentsText() {
    // Adjacent literals join into one string, so a line ends only at an explicit \n and the long
    // licence paragraphs are left to the memo's wrapping. The memo is plain text and shows the ">"
    // marks as typed.
    return QString::fromUtf8(
        "Aplikace Vantok je sestavena pouze z níže uvedených komponent a vlastního kódu.\n"
        "\n"
        "> Indy (Internet Direct 9) - BSD licence\n"
        "> JEDI knihovny (JCL, JVCL) - MPL 1.1\n"
        "> AlphaControls Lite Edition - zdarma pro jakýkoli projekt bez omezení\n"
        "> Speex - BSD licence\n"
        "> Theora - BSD licence\n"
        "> DCPcrypt 2 - MIT licence\n"
        "> FastMM - MPL 1.1\n"
        "> BTMemoryModule - MPL 1.1\n"
        "> DSPack - MPL 1.1\n"
        "> Qt 6 - LGPL 3\n"
        "> libgcrypt - LGPL 2.1\n"
        "> SpeexDSP - BSD licence\n"
        "> libjpeg-turbo - BSD licence (IJG)\n"
        "> libcurl - MIT licence (curl)\n"
        "> SQLite - volné dílo (public domain)\n"
        "> libstrophe - MIT licence\n"
        "\n"
        "Některé obrázky a zvuky pocházejí od jiných autorů, kteří je uvolnili k volnému "
        "použití.\n"
        "\n"
        "MIT licence\n"
        "\n"
        "Permission is hereby granted, free of charge, to any person obtaining a copy of this "
        "software and associated documentation files (the \"Software\"), to deal in the "
        "Software without restriction, including without limitation the rights to use, copy, "
        "modify, merge, publish, distribute, sublicense, and/or sell copies of the Software, "
        "and to permit persons to whom the Software is furnished to do so, subject to the "
        "following conditions:\n"
        "\n"
        "The above copyright notice and this permission notice shall be included in all "
        "copies or substantial portions of the Software.\n"
        "\n"
        "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, "
        "INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A "
        "PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT "
        "HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF "
        "CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE "
        "OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.\n"
        "\n"
        "BSD licence\n"
        "\n"
        "Redistribution and use in source and binary forms, with or without modification, are "
        "permitted provided that the following conditions are met:\n"
        "\n"
        "1. Redistributions of source code must retain the above copyright notice, this list "
        "of conditions and the following disclaimer.\n"
        "2. Redistributions in binary form must reproduce the above copyright notice, this "
        "list of conditions and the following disclaimer in the documentation and/or other "
        "materials provided with the distribution.\n"
        "3. Neither the name of the copyright holder nor the names of its contributors may be "
        "used to endorse or promote products derived from this software without specific "
        "prior written permission.\n"
        "\n"
        "THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS \"AS IS\" AND ANY "
        "EXPRESS OR IMPLIED WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE IMPLIED WARRANTIES "
        "OF MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE ARE DISCLAIMED. IN NO EVENT "
        "SHALL THE COPYRIGHT HOLDER OR CONTRIBUTORS BE LIABLE FOR ANY DIRECT, INDIRECT, "
        "INCIDENTAL, SPECIAL, EXEMPLARY, OR CONSEQUENTIAL DAMAGES (INCLUDING, BUT NOT LIMITED "
        "TO, PROCUREMENT OF SUBSTITUTE GOODS OR SERVICES; LOSS OF USE, DATA, OR PROFITS; OR "
        "BUSINESS INTERRUPTION) HOWEVER CAUSED AND ON ANY THEORY OF LIABILITY, WHETHER IN "
        "CONTRACT, STRICT LIABILITY, OR TORT (INCLUDING NEGLIGENCE OR OTHERWISE) ARISING IN "
        "ANY WAY OUT OF THE USE OF THIS SOFTWARE, EVEN IF ADVISED OF THE POSSIBILITY OF SUCH "
        "DAMAGE.\n"
        "\n"
        "MPL 1.1\n"
        "\n"
        "Komponenty pod licencí Mozilla Public License 1.1 jsou použity beze změn; úplné znění "
        "licence je na https://www.mozilla.org/MPL/1.1/\n"
        "\n"
        "LGPL\n"
        "\n"
        "Knihovny pod licencí GNU Lesser General Public License jsou připojeny dynamicky a beze "
        "změn; úplné znění licence je na https://www.gnu.org/licenses/lgpl-3.0.html\n");
}

TAboutSubWindow::TAboutSubWindow(const QString& caption, const QString& label,
                                 const QString& text, QWidget* parent)
    : QDialog(parent) {
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowTitle(caption);
    sLabel1 = new QLabel(label, this);
    // The component list passes no label; hiding the empty one leaves its room to the memo.
    sLabel1->setVisible(!label.isEmpty());
    Memo1 = new QPlainTextEdit(text, this);
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    sBitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    auto* v = new QVBoxLayout(this);
    v->addWidget(sLabel1);
    v->addWidget(Memo1, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(sBitBtn1);
    v->addLayout(row);
    setFixedSize(480, 380);
    connect(sBitBtn1, &QPushButton::clicked, this, [this] { close(); });
}

// Uses the hide event and not the close event because Escape makes QDialog hide without a close
// event, and the about window would then stay disabled. Form4 can be null, since ChangeLogWindow
// and ComponentsWindow do not depend on it.
void TAboutSubWindow::hideEvent(QHideEvent* e) {
    if (Form4)
        Form4->setEnabled(true);
    QDialog::hideEvent(e);
}

TForm6* ChangeLogWindow() {
    if (!Form6) {
        Form6 = new TAboutSubWindow(QStringLiteral("Vantok - Changelog"),
                                    QString::fromUtf8("Novinky a změny jednotlivých verzí:"),
                                    ChangeLogText());
        dialogs::CentreOnScreen(Form6);
    }
    return Form6;
}

TForm24* ComponentsWindow() {
    if (!Form24) {
        Form24 = new TAboutSubWindow(QString::fromUtf8("Použité komponenty a jejich licence"),
                                     QString(), ComponentsText());
        dialogs::CentreOnScreen(Form24);
    }
    return Form24;
}

TForm4::TForm4(QWidget* parent) : QDialog(parent) {
    // Asks for a title bar without the system's close button, which leaves OK as the visible way
    // out.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(QStringLiteral("Vantok"));
    auto* name = new QLabel(QStringLiteral("Vantok"), this);
    QFont big = name->font();
    big.setPointSize(big.pointSize() + 8);
    big.setBold(true);
    name->setFont(big);
    sLabelTagline = new QLabel(this);
    sLabel6 = new QLabel(this);
    sWebLabel1 = LinkButton(this);
    sLabel19 = new QLabel(this);
    sLabelProtocol = new QLabel(this);
    sWebLabel4 = LinkButton(this);
    sWebLabel5 = LinkButton(this);
    sWebLabelSite = LinkButton(this);
    sWebLabelMail = LinkButton(this);
    sBitBtn1 = new QPushButton(QStringLiteral("OK"), this);

    auto* v = new QVBoxLayout(this);
    v->addWidget(name);
    v->addWidget(sLabelTagline);
    auto* version = new QHBoxLayout;
    version->setSpacing(8);
    version->addWidget(sLabel6);
    version->addWidget(sWebLabel1);
    version->addStretch(1);
    v->addLayout(version);
    v->addWidget(sLabel19);
    v->addWidget(sLabelProtocol);
    auto* credits = new QFormLayout;
    const char* names[] = {"Vantok team", "Vantok team", "Vantok team",
                           "Vantok community"};
    // The role captions start empty and Retranslate fills them by index, so the names must keep
    // the order of its role arrays: the fourth name, "Vantok community", belongs to "Testing
    // assistants:".
    for (const char* n : names) {
        auto* role = new QLabel(this);
        Roles.push_back(role);
        credits->addRow(role, new QLabel(QString::fromUtf8(n), this));
    }
    v->addLayout(credits);
    v->addWidget(sWebLabel4);
    v->addWidget(sWebLabel5);
    v->addWidget(sWebLabelSite);
    v->addWidget(sWebLabelMail);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(sBitBtn1);
    v->addLayout(row);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    connect(sWebLabel1, &QPushButton::clicked, this, [this] { sWebLabel1Click(); });
    connect(sWebLabel4, &QPushButton::clicked, this, [this] { sWebLabel4Click(); });
    connect(sWebLabel5, &QPushButton::clicked, this, [this] { sWebLabel5Click(); });
    // WebSiteHost is read at the click, not when the window is built. Scheme and closing slash are
    // added here, so it has to hold a bare host name.
    connect(sWebLabelSite, &QPushButton::clicked, this, [] {
        if (!WebSiteHost.isEmpty())
            QDesktopServices::openUrl(QUrl(QStringLiteral("https://") + WebSiteHost + '/'));
    });
    connect(sWebLabelMail, &QPushButton::clicked, this, [] {
        if (!SupportEmail.isEmpty())
            QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + SupportEmail));
    });
    connect(sBitBtn1, &QPushButton::clicked, this, [this] { close(); });
    Retranslate();
    RegisterLanguageWindow(this, [this] { Retranslate(); });
}

// Follows the same language rule as TForm20::Retranslate. Version, date and the two contact links
// belong to Fill.
void TForm4::Retranslate() {
    const bool en = LanguageIndex == 1;
    if (LanguageIndex != 0 && !en)
        return;
    sLabelTagline->setText(en ? QStringLiteral("Chat, data, voice and video communicator")
                              : QString::fromUtf8("Textový, datový, hlasový a video komunikační software"));
    sLabelProtocol->setText((en ? QStringLiteral("Protocol: ") : QStringLiteral("Protokol: ")) +
                            QStringLiteral("0.15"));
    sWebLabel1->setText(en ? QStringLiteral("changes") : QString::fromUtf8("změny"));
    sWebLabel4->setText(en ? QStringLiteral("Components and their licences")
                           : QString::fromUtf8("Použité komponenty a jejich licence"));
    sWebLabel5->setText(en ? QStringLiteral("Licensing conditions of Vantok")
                           : QString::fromUtf8("Licenční podmínky aplikace Vantok"));
    const char* cs[] = {"Autor:", "Architektura a protokol:", "Jabber plugin serveru a hry:",
                        "K testování přispěli:"};
    const char* enRoles[] = {"Author:", "Architecture and protocol:",
                             "Jabber plugin of server, games:", "Testing assistants:"};
    for (size_t i = 0; i < Roles.size() && i < 4; ++i)
        Roles[i]->setText(QString::fromUtf8(en ? enRoles[i] : cs[i]));
}

// Reads the globals at each show, so a changed language, date format or contact appears the next
// time the window opens. A contact link with no text is hidden, as it would have nothing to open.
void TForm4::Fill() {
    sLabel6->setText(AboutVersionText(OwnVersion, LanguageIndex));
    sLabel19->setText(ReleaseDateText(ReleaseDate(), DateFormatIndex));
    sWebLabelSite->setText(WebSiteHost);
    sWebLabelSite->setVisible(!WebSiteHost.isEmpty());
    sWebLabelMail->setText(SupportEmail);
    sWebLabelMail->setVisible(!SupportEmail.isEmpty());
}

void TForm4::showEvent(QShowEvent* e) {
    Fill();
    QDialog::showEvent(e);
}

// Gives Form1 its input back in case it was disabled while this window was open; on an enabled
// Form1 the call changes nothing.
void TForm4::closeEvent(QCloseEvent* e) {
    if (Form1)
        Form1->setEnabled(true);
    QDialog::closeEvent(e);
}

// Disabling the about window makes the change log act as modal to it without a nested event loop.
// TAboutSubWindow::hideEvent is the counterpart that enables it again; sWebLabel4Click relies on
// the same pair.
void TForm4::sWebLabel1Click() {
    setEnabled(false);
    TForm6* w = ChangeLogWindow();
    w->show();
    w->raise();
}

void TForm4::sWebLabel4Click() {
    setEnabled(false);
    TForm24* w = ComponentsWindow();
    w->show();
    w->raise();
}

// Unlike the two handlers above, this one leaves the about window enabled. An existing Form27 is
// reused.
void TForm4::sWebLabel5Click() {
    if (!Form27)
        Form27 = new TForm27();
    Form27->ShowTextOnly();
}

void ShowAboutWindow() {
    if (!Form4) {
        Form4 = new TForm4();
        dialogs::CentreOnScreen(Form4);
    }
    Form4->show();
    Form4->raise();
}
