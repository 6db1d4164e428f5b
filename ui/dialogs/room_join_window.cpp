/*
 * A small dialog that joins a discussion room or creates a permanent one from a typed name and
 * password. Vstoupitdodiskuze1Click opens it only in a connected session, and each showing starts
 * with empty fields and texts in the current language. Join and Create both go through CheckInput
 * first, then build a frame with the rooms helpers, pass it to ChatFrameSink through Send, and
 * close. The dialog does not wait for an answer.
 */
#include "ui/dialogs/room_join_window.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui/chat/chat_window.h"
#include "chat/room_state.h"
#include "session/session_state.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/dialog_common.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/dialogs/dlg_yes_no.h"
#include "ui/main/form1.h"

TForm38* Form38 = nullptr;

namespace {

QString Lang(const char* czech, const char* english) {
    return QString::fromUtf8(LanguageIndex == 0 ? czech : english);
}

void Send(const std::vector<uint8_t>& frame) {
    // An empty frame or an unset sink drops the request without a message.
    if (!frame.empty() && ChatFrameSink) {
        ChatFrameSink(frame.data(), int(frame.size()));
    }
}

}  // namespace

TForm38::TForm38(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("Form38"));
    dialogs::UseDialogFont(this);
    setFixedSize(330, 150);
    sLabel1 = new QLabel(this);
    sLabel1->setGeometry(12, 10, 306, 16);
    TntEdit1 = new QLineEdit(this);
    TntEdit1->setGeometry(12, 28, 306, 22);
    sLabel2 = new QLabel(this);
    sLabel2->setGeometry(12, 58, 306, 16);
    TntEdit2 = new QLineEdit(this);
    TntEdit2->setGeometry(12, 76, 306, 22);
    TntEdit2->setEchoMode(QLineEdit::Password);
    sBitBtn1 = new QPushButton(this);
    // Three buttons 96 wide with gaps of 9 fill the width of the fields: 12+96=108, 117+96=213,
    // 222+96=318, which leaves the same 12 on the right of the 330.
    sBitBtn1->setGeometry(12, 112, 96, 26);
    // Enter in either field presses Join.
    sBitBtn1->setDefault(true);
    sBitBtn3 = new QPushButton(this);
    sBitBtn3->setGeometry(117, 112, 96, 26);
    sBitBtn2 = new QPushButton(this);
    sBitBtn2->setGeometry(222, 112, 96, 26);
    connect(sBitBtn1, &QPushButton::clicked, this, [this] { sBitBtn1Click(); });
    connect(sBitBtn2, &QPushButton::clicked, this, [this] { sBitBtn2Click(); });
    connect(sBitBtn3, &QPushButton::clicked, this, [this] { sBitBtn3Click(); });
}

void TForm38::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    setWindowTitle(Lang("Vstup do diskuzní skupiny", "Enter to discussion group"));
    sLabel1->setText(Lang("Název diskuzní skupiny:", "Name of discussion group:"));
    sLabel2->setText(Lang("Vstupní heslo:", "Password:"));
    sBitBtn1->setText(Lang("Vstoupit", "Join"));
    sBitBtn2->setText(Lang("Zavřít", "Cancel"));
    sBitBtn3->setText(Lang("Založit", "Create"));
    // Cleared at each showing, so no password is left over from the last use.
    TntEdit1->clear();
    TntEdit2->clear();
    dialogs::CentreOnScreen(this);
}

bool TForm38::CheckInput() {
    // CheckRoomInput answers with the warning text itself; an empty one means both fields pass.
    const QString warning = rooms::CheckRoomInput(TntEdit1->text(), TntEdit2->text());
    if (warning.isEmpty()) {
        return true;
    }
    DlgWin.ShowMsg(3, true, warning);
    return false;
}

void TForm38::sBitBtn1Click() {
    if (!CheckInput()) {
        return;
    }
    Send(rooms::JoinFrame(OwnSessionId, TntEdit1->text(), TntEdit2->text()));
    close();
}

void TForm38::sBitBtn2Click() {
    close();
}

void TForm38::sBitBtn3Click() {
    if (!CheckInput()) {
        return;
    }
    // Taken once, so the question shows the same name that the frame carries.
    const QString name = TntEdit1->text();
    if (rooms::HasNonLatinName(name)) {
        const QString q = LanguageIndex == 0
                              ? QStringLiteral(
                                    "Název diskuzní skupiny je tvořen znaky nelatinské abecedy.\r"
                                    "Toto je dovoleno, avšak pro můžete tím znemožnost vstup pro "
                                    "cizí uživatele.\rPřesto pokračovat?")
                              : QStringLiteral(
                                    "Name of discussion group is created by non latin characters.\r"
                                    "This is allowed, but you can prevent other users to join this "
                                    "group.\rContinue anyway?");
        // A no at either question returns with the fields kept, so the name can be changed;
        // without DlgYesNo the questions are passed over.
        if (DlgYesNo && !DlgYesNo->Ask(q)) {
            return;
        }
    }
    const QString q =
        LanguageIndex == 0
            ? QStringLiteral("Na serveru bude vytvořena nová TRVALÁ diskuzní skupina \"") + name +
                  QStringLiteral("\", pokračovat?")
            : QStringLiteral("A new PERMANENT discussion room \"") + name +
                  QStringLiteral("\" will be created on the server, continue?");
    if (DlgYesNo && !DlgYesNo->Ask(q)) {
        return;
    }
    Send(rooms::CreatePermanentFrame(OwnSessionId, name, TntEdit2->text()));
    close();
}

void Vstoupitdodiskuze1Click() {
    if (!Form1 || !Form1->ClientConnected() || SessionState != 2) {
        return;
    }
    if (!Form38) {
        // Made at first use and then reused; Form1 is the parent and deletes it.
        Form38 = new TForm38(Form1);
    }
    // On a hidden window this runs showEvent, which clears the fields; on a visible one it does
    // not, so typed text stays.
    Form38->show();
    Form38->raise();
    Form38->activateWindow();
    Form38->TntEdit1->setFocus();
}
