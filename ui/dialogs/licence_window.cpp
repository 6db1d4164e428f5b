/*
 * Shows the licence conditions in one reusable window with two modes. ShowModal blocks and asks
 * for agreement, while ShowTextOnly displays the text and returns at once; each sets the buttons
 * and the modality for its mode before showing. The showEvent handler then picks the memo and the
 * captions from LanguageIndex, so a new language takes effect at the next show. The answer leaves
 * the window only through the global EulaAccepted.
 */
#include "ui/dialogs/licence_window.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "settings/settings_globals.h"

TForm27* Form27 = nullptr;

// The text is decoded from UTF-8 at run time, so the source has to be compiled with UTF-8 strings.
// A blank line separates the numbered points; single lines are not broken here, because the memo
// wraps them to its width.
QString LicenceTextCzech() {
    return QString::fromUtf8(
        "LICENČNÍ PODMÍNKY APLIKACE VANTOK\n"
        "\n"
        "1. Aplikaci Vantok smíte zdarma instalovat a používat pro soukromé i komerční účely "
        "na libovolném počtu počítačů.\n"
        "\n"
        "2. Aplikaci smíte šířit jen v nezměněné podobě a bez úplaty. Je zakázáno ji "
        "upravovat, rozkládat na zdrojový kód nebo z ní odstraňovat údaje o autorech.\n"
        "\n"
        "3. Aplikace slouží ke komunikaci přes servery sítě Vantok. Používáním služby "
        "souhlasíte s tím, že nebudete šířit obsah, který porušuje zákon nebo práva jiných, "
        "ani obtěžovat jiné uživatele.\n"
        "\n"
        "4. Server uchovává údaje Vašeho účtu, seznam kontaktů a zprávy pro nepřihlášené "
        "kontakty do jejich doručení.\n"
        "\n"
        "5. Aplikace je poskytována tak, jak je, bez jakékoli záruky. Autoři neodpovídají za "
        "škody vzniklé jejím používáním nebo nemožností ji používat, ani za ztrátu dat.\n"
        "\n"
        "6. Použité komponenty třetích stran podléhají svým vlastním licencím; jejich seznam "
        "najdete v okně O aplikaci.\n"
        "\n"
        "Stisknutím tlačítka Souhlasím potvrzujete, že jste tyto podmínky přečetli a "
        "souhlasíte s nimi. Pokud nesouhlasíte, aplikace se ukončí.\n");
}

QString LicenceTextEnglish() {
    return QStringLiteral(
        "LICENSING CONDITIONS OF VANTOK\n"
        "\n"
        "1. You may install and use Vantok free of charge, for private and commercial purposes, "
        "on any number of computers.\n"
        "\n"
        "2. You may distribute the application only unchanged and free of charge. You may not "
        "modify it, decompile it or remove the names of its authors.\n"
        "\n"
        "3. The application communicates through the servers of the Vantok network. By using "
        "the service you agree not to spread content that breaks the law or the rights of "
        "others, and not to harass other users.\n"
        "\n"
        "4. The server keeps the data of your account, your contact list and the messages for "
        "contacts who are not signed in until they are delivered.\n"
        "\n"
        "5. The application is provided as is, without any warranty. The authors are not "
        "liable for damage caused by its use or by the impossibility to use it, nor for lost "
        "data.\n"
        "\n"
        "6. Components of third parties are subject to their own licences; their list is in "
        "the About window.\n"
        "\n"
        "By pressing Agree you confirm that you have read these conditions and agree with "
        "them. If you refuse, the application ends.\n");
}

TForm27::TForm27(QWidget* parent) : QDialog(parent) {
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // Both texts are loaded once and stay in their memos. A change of language only swaps which
    // memo is visible.
    Memo1 = new QPlainTextEdit(LicenceTextCzech(), this);
    Memo2 = new QPlainTextEdit(LicenceTextEnglish(), this);
    for (QPlainTextEdit* m : {Memo1, Memo2}) {
        m->setReadOnly(true);
        m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
    Image1 = new QLabel(this);
    const QIcon logo = QApplication::windowIcon();
    if (!logo.isNull())
        Image1->setPixmap(logo.pixmap(32, 32));
    sWebLabel1 = new QPushButton(this);
    sWebLabel1->setFlat(true);
    sWebLabel1->setCursor(Qt::PointingHandCursor);
    sBitBtn1 = new QPushButton(this);
    sBitBtn2 = new QPushButton(this);
    sBitBtn3 = new QPushButton(this);
    // The window starts out in the asking mode, with Close hidden, until one of the two show
    // methods sets the buttons.
    sBitBtn3->hide();

    auto* v = new QVBoxLayout(this);
    // Both memos have stretch 1, but a layout gives no room to a hidden widget, so the visible one
    // takes all the height above the button row.
    v->addWidget(Memo1, 1);
    v->addWidget(Memo2, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(Image1);
    row->addWidget(sWebLabel1);
    row->addStretch(1);
    row->addWidget(sBitBtn1);
    row->addWidget(sBitBtn2);
    row->addWidget(sBitBtn3);
    v->addLayout(row);
    resize(520, 400);

    connect(sBitBtn1, &QPushButton::clicked, this, [this] {
        // This is the one place in the window that writes EulaAccepted, and it is set before
        // accept() ends exec(). Refuse and closing do not reset it, so a value that was already
        // true stays true.
        EulaAccepted = true;
        accept();
    });
    connect(sBitBtn2, &QPushButton::clicked, this, [this] { reject(); });
    connect(sBitBtn3, &QPushButton::clicked, this, [this] { close(); });
    connect(sWebLabel1, &QPushButton::clicked, this, [] {
        // WebSiteHost is read at the click, not when the window is built. It must be a bare host
        // name, since the scheme and the final slash are added here; an empty host makes the click
        // do nothing.
        if (!WebSiteHost.isEmpty())
            QDesktopServices::openUrl(QUrl(QStringLiteral("https://") + WebSiteHost + '/'));
    });
}

// Index 1 selects English and any other value Czech, so exactly one memo is visible. The captions
// are set here and not in the constructor because the same window may be shown again in another
// language.
void TForm27::showEvent(QShowEvent* e) {
    // Both memos take one place; the language picks which one shows.
    const bool english = LanguageIndex == 1;
    Memo1->setVisible(!english);
    Memo2->setVisible(english);
    if (english) {
        sBitBtn1->setText(QStringLiteral("Agree"));
        sBitBtn2->setText(QStringLiteral("Refuse"));
        sBitBtn3->setText(QStringLiteral("Close"));
        setWindowTitle(QStringLiteral("Licensing conditions"));
    } else {
        sBitBtn1->setText(QString::fromUtf8("Souhlasím"));
        sBitBtn2->setText(QString::fromUtf8("Nesouhlasím"));
        sBitBtn3->setText(QString::fromUtf8("Zavřít"));
        setWindowTitle(QString::fromUtf8("Licenční podmínky"));
    }
    sWebLabel1->setText(WebSiteHost);
    QDialog::showEvent(e);
}

// Restores the asking buttons, since an earlier ShowTextOnly may have hidden them. The result of
// exec() is dropped, so the caller has to read EulaAccepted afterwards.
void TForm27::ShowModal() {
    sBitBtn1->show();
    sBitBtn2->show();
    sBitBtn3->hide();
    setModal(true);
    exec();
}

void TForm27::ShowTextOnly() {
    sBitBtn1->hide();
    sBitBtn2->hide();
    sBitBtn3->show();
    // The window may have been modal before. Modality has to be changed while the window is
    // hidden, so this comes before show().
    setModal(false);
    show();
    raise();
}
