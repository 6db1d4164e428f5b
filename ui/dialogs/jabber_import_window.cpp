/*
 * Collects a Jabber id, a password and the SSL choice, checks them and passes a frame to Send.
 * ShowJabberImportWindow makes one window on first use, stores the callback and shows it; showing
 * it from hidden runs FormShow, which resets the fields. Activate, or Enter in the password field,
 * leads to sBitBtn1Click, which validates, sends, clears the password field, closes and then calls
 * ImportSent. Retranslate and FitNotice set the texts and the layout again on the existing window.
 */
#include "ui/dialogs/jabber_import_window.h"

#include <algorithm>

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include <vector>

#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "session/frame_sender.h"
#include "session/jabber_transport.h"
#include "session/session_state.h"
#include "session/signin_state.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/dialogs/msg_queue.h"

TForm21* Form21 = nullptr;

TForm21::TForm21(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    sLabel1 = new QLabel(this);
    sLabel1->setGeometry(8, 12, 80, 20);
    sEdit1 = new QLineEdit(this);
    sEdit1->setGeometry(90, 10, 230, 22);
    sLabel2 = new QLabel(this);
    sLabel2->setGeometry(8, 42, 80, 20);
    sEdit2 = new QLineEdit(this);
    sEdit2->setGeometry(90, 40, 230, 22);
    sEdit2->setEchoMode(QLineEdit::Password);
    sEdit2->installEventFilter(this);
    sCheckBox1 = new QCheckBox(this);
    sCheckBox1->setGeometry(90, 68, 230, 20);
    sLabel3 = new QLabel(this);
    sLabel3->setGeometry(8, 94, 312, 64);
    sLabel3->setWordWrap(true);
    sBitBtn1 = new QPushButton(this);
    sBitBtn1->setGeometry(90, 164, 110, 28);
    sBitBtn2 = new QPushButton(this);
    sBitBtn2->setGeometry(210, 164, 110, 28);
    // QDialog lets Enter press an auto-default button. With that off, Enter in the id field sends
    // nothing, and Enter in the password field is handled by eventFilter alone.
    for (QPushButton* b : {sBitBtn1, sBitBtn2})
        b->setAutoDefault(false);
    connect(sBitBtn1, &QPushButton::clicked, this, [this] { sBitBtn1Click(); });
    connect(sBitBtn2, &QPushButton::clicked, this, [this] { sBitBtn2Click(); });
    Send = [](const void* buf, int len) { SendFrame(buf, len); };
    setFixedSize(330, 200);
    Retranslate();
    RegisterLanguageWindow(this, [this] { Retranslate(); });
}

void TForm21::Retranslate() {
    const QString caption = LangText("Importovat Jabber účet", "Import jabber account");
    if (caption.isEmpty())
        return;
    setWindowTitle(caption);
    sLabel1->setText(QStringLiteral("Jabber ID:"));
    sLabel2->setText(LangText("Heslo:", "Password:"));
    sBitBtn1->setText(LangText("Aktivovat", "Activate"));
    sBitBtn2->setText(LangText("Zavřít", "Close"));
    sCheckBox1->setText(LangText("Použít šifrované spojení SSL", "Use SSL connection"));
    // The notice is still empty when the constructor calls this, so it is left for FormShow to
    // fill. Later calls replace its text and fit the layout again, as the new text may need
    // another height.
    if (!sLabel3->text().isEmpty()) {
        sLabel3->setText(sJabberTransportNotice);
        FitNotice();
    }
}

// The notice takes the lines it needs below the SSL box; the buttons and the window follow.
void TForm21::FitNotice() {
    const int top = sCheckBox1->geometry().bottom() + 6;
    // The notice never gets less than 64 pixels. The box ends at 87, so top is 93; a height of 64
    // puts the buttons at 163 and makes the window 199 high, while a height of 100 gives 199 and
    // 235.
    const int height = std::max(64, sLabel3->heightForWidth(sLabel3->width()));
    sLabel3->setGeometry(sLabel3->x(), top, sLabel3->width(), height);
    const int buttons = top + height + 6;
    sBitBtn1->move(sBitBtn1->x(), buttons);
    sBitBtn2->move(sBitBtn2->x(), buttons);
    setFixedSize(330, buttons + sBitBtn1->height() + 8);
}

void TForm21::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // A spontaneous show comes from the window system, as after minimizing. Running FormShow then
    // would wipe what the user has typed.
    if (!e->spontaneous())
        FormShow();
}

void TForm21::FormShow() {
    sCheckBox1->setChecked(true);
    sLabel3->setText(sJabberTransportNotice);
    FitNotice();
    sEdit1->setText(OwnJid);
    sEdit2->clear();
    if (OwnJid.isEmpty())
        sEdit1->setFocus();
    else
        sEdit2->setFocus();
}

void TForm21::sBitBtn1Click() {
    const QString jid = sEdit1->text();
    const QString password = sEdit2->text();
    if (LanguageIndex == 0 || LanguageIndex == 1) {
        if (jid.isEmpty()) {
            DlgWin.ShowMsg(mkInformation, false,
                           LangText("Zadejte Jabber ID (název účtu)",
                                    "Enter Jabber ID (account name)"));
            return;
        }
        if (password.isEmpty()) {
            DlgWin.ShowMsg(mkInformation, false,
                           LangText("Zadejte heslo pro daný účet",
                                    "Enter password for your jabber account."));
            return;
        }
    }
    if (!IsValidImportJid(jid)) {
        DlgWin.ShowMsg(mkError, false,
                       LangText("Jabber ID obsahuje nepovolené znaky, nebo má chybný formát.",
                                "Jabber ID contains illegal character or is malformed."));
        return;
    }
    std::vector<uint8_t> frame =
        JabberImportFrame(OwnSessionId, jid, password, sCheckBox1->isChecked());
    if (Send)
        Send(frame.data(), static_cast<int>(frame.size()));
    // The frame was built from the password, so its bytes are overwritten before the vector is
    // freed. A function set as Send must therefore be done with the buffer when it returns.
    std::fill(frame.begin(), frame.end(), uint8_t(0));
    sEdit2->clear();
    close();
    if (ImportSent)
        ImportSent();
}

void TForm21::sBitBtn2Click() {
    sEdit2->clear();
    close();
}

void TForm21::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        // Escape takes the same path as Close, so the password field is cleared here too; the
        // QDialog handling would only reject.
        sBitBtn2Click();
        return;
    }
    QDialog::keyPressEvent(e);
}

bool TForm21::eventFilter(QObject* o, QEvent* e) {
    if (o == sEdit2 && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            close();
            sBitBtn1Click();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

void ShowJabberImportWindow(QWidget* parent, std::function<void()> importSent) {
    if (!Form21)
        Form21 = new TForm21(parent);
    // The callback is replaced on each call, but parent counts only when the window is first made.
    // If the window is already visible, show() does not run FormShow and the typed text stays.
    Form21->ImportSent = std::move(importSent);
    Form21->show();
    Form21->raise();
    Form21->activateWindow();
}
