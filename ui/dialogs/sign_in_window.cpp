/*
 * The sign-in dialog, which also serves as the registration form; SignInDialogMode 1 or 2 picks
 * the face. Showing it runs FormShow, which refills the fields from the saved settings and
 * disables the main window, so what SetAccountTexts and ShowAgain set lasts only if they are
 * called after it is shown. The main button collects the fields, has SignInOkChecks judge them,
 * closes the window and hands over to Form1. A saved password appears as a dummy text tracked by
 * PasswordPlaceholder, and Filling separates changes made by code from the user's edits.
 */
#include "ui/dialogs/sign_in_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "session/session_state.h"
#include "session/signin_checks.h"
#include "session/signin_state.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/alt_port_window.h"
#include "ui/dialogs/dialog_common.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/main/form1.h"

TForm11* Form11 = nullptr;

namespace {

// Fills the password field when a password is saved. The flag PasswordPlaceholder marks it, not
// the text, so a user who types the same six zeros has entered a real password.
const char* const PlaceholderText = "000000";

QString OfficialServerItem() {
    return LangText("Oficiální server", "Official server");
}

}  // namespace

TForm11::TForm11(QWidget* parent) : QDialog(parent) {
    dialogs::UseDialogFont(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* grid = new QGridLayout;
    sLabel1 = new QLabel(this);
    sLabel2 = new QLabel(this);
    sLabel3 = new QLabel(this);
    sLabel4 = new QLabel(this);
    sComboBox2 = new QComboBox(this);
    sComboBox1 = new QComboBox(this);
    for (QComboBox* c : {sComboBox2, sComboBox1}) {
        c->setEditable(true);
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setMinimumWidth(200);
    }
    sEdit1 = new QLineEdit(this);
    sEdit2 = new QLineEdit(this);
    sEdit1->setEchoMode(QLineEdit::Password);
    sEdit2->setEchoMode(QLineEdit::Password);
    sCheckBox1 = new QCheckBox(this);
    grid->addWidget(sLabel1, 0, 0);
    grid->addWidget(sComboBox2, 1, 0);
    grid->addWidget(sLabel2, 2, 0);
    grid->addWidget(sComboBox1, 3, 0);
    grid->addWidget(sLabel3, 4, 0);
    grid->addWidget(sEdit1, 5, 0);
    grid->addWidget(sLabel4, 6, 0);
    grid->addWidget(sEdit2, 7, 0);
    grid->addWidget(sCheckBox1, 8, 0);

    sBitBtn1 = new QPushButton(this);
    sBitBtn3 = new QPushButton(this);
    // Enter is handled by eventFilter; a default button would be a second way to trigger the same
    // action.
    sBitBtn1->setAutoDefault(false);
    sBitBtn3->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(sBitBtn1);
    buttons->addWidget(sBitBtn3);

    Image1 = new QLabel(QStringLiteral("Proxy"), this);
    Image1->setFrameShape(QFrame::StyledPanel);
    sBitBtn2 = new QPushButton(this);
    sBitBtn4 = new QPushButton(QStringLiteral("Port"), this);
    sBitBtn2->setAutoDefault(false);
    sBitBtn4->setAutoDefault(false);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Image1);
    bottom->addStretch();
    bottom->addWidget(sBitBtn2);
    bottom->addWidget(sBitBtn4);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    layout->addLayout(bottom);
    // Ties the window to its size hint, so it grows and shrinks as ApplyFace shows and hides the
    // second password row.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(sBitBtn1, &QPushButton::clicked, this, [this] { sBitBtn1Click(); });
    connect(sBitBtn2, &QPushButton::clicked, this, [this] { sBitBtn2Click(); });
    connect(sBitBtn3, &QPushButton::clicked, this, [this] { sBitBtn3Click(); });
    connect(sBitBtn4, &QPushButton::clicked, this, [this] { sBitBtn4Click(); });
    connect(sCheckBox1, &QCheckBox::toggled, this, [this] { sCheckBox1Click(); });
    for (QComboBox* c : {sComboBox2, sComboBox1}) {
        connect(c, &QComboBox::editTextChanged, this, [this] { ComboEdited(); });
        connect(c, &QComboBox::currentIndexChanged, this, [this] { ComboEdited(); });
        // Keys typed into an editable combo box arrive at its inner line edit, so both objects are
        // watched.
        c->installEventFilter(this);
        if (c->lineEdit())
            c->lineEdit()->installEventFilter(this);
    }
    sEdit1->installEventFilter(this);
    sEdit2->installEventFilter(this);
    installEventFilter(this);

    Image1->setToolTip(QStringLiteral("Proxy"));
    RegisterLanguageWindow(this, [this] { Retranslate(); });
    Retranslate();
}

void TForm11::ShowSignIn() {
    if (!Form11)
        Form11 = new TForm11();
    // The dialog is not opened with exec, so disabling Form1 is what keeps the user out of the
    // main window; FormClose enables it again.
    if (Form1)
        Form1->setEnabled(false);
    Form11->show();
    Form11->raise();
    Form11->activateWindow();
}

void TForm11::SetAccountTexts(const QString& login, const QString& server) {
    // Without Filling, setEditText would end in ComboEdited, which drops the placeholder and
    // UseSavedPassword.
    Filling = true;
    sComboBox1->setEditText(login);
    sComboBox2->setEditText(server);
    Filling = false;
}

void TForm11::ShowAgain(const QString& login, const QString& server, bool registration) {
    // Switches the face only when it differs: asked for sign-in (false) while the mode is 2
    // (true), the two differ and sBitBtn2Click toggles back to 1.
    if (registration != (SignInDialogMode == 2))
        sBitBtn2Click();
    LoginMode = registration ? 2 : 1;
    Filling = true;
    sComboBox1->setEditText(login);
    if (IsOfficialServer(server)) {
        sComboBox2->setCurrentIndex(0);
        sComboBox2->setEditText(OfficialServerItem());
    } else {
        sComboBox2->setEditText(server);
    }
    sEdit1->clear();
    sEdit2->clear();
    // The field is empty now, so the flag has to go with it; left set, it would still tell the
    // checks that a saved password is shown.
    PasswordPlaceholder = false;
    PasswordEdited = false;
    Filling = false;
    FocusAsOnShow();
}

QString TForm11::LoginText() const {
    return sComboBox1->currentText();
}
QString TForm11::ServerText() const {
    return sComboBox2->currentText();
}

void TForm11::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormShow();
}

void TForm11::FormShow() {
    // Held until the refill is done, as filling the boxes emits the same signals as typing, and
    // ComboEdited would then reset UseSavedPassword.
    Filling = true;
    Image1->setVisible(!ProxyHost.isEmpty());
    sComboBox1->clear();
    sComboBox1->addItems(RecentLogins);
    sComboBox2->clear();
    sComboBox2->addItem(OfficialServerItem());
    sComboBox2->addItems(RecentServers);
    sComboBox1->setEditText(LastLogin);
    if (IsOfficialServer(LastServer)) {
        sComboBox2->setCurrentIndex(0);
        sComboBox2->setEditText(OfficialServerItem());
    } else {
        sComboBox2->setEditText(LastServer);
    }
    // Both are needed: automatic sign-in switched on and a hash of exactly 32 entries. Anything
    // else starts with an empty password.
    if (ofAutoLogin && SavedPasswordHash.size() == 32) {
        sEdit1->setText(QString::fromLatin1(PlaceholderText));
        PasswordPlaceholder = true;
        sCheckBox1->setChecked(true);
    } else {
        sEdit1->clear();
        PasswordPlaceholder = false;
        sCheckBox1->setChecked(false);
    }
    SignInDialogMode = 1;
    LoginMode = 1;
    sEdit2->clear();
    ApplyFace();
    if (Form1)
        Form1->setEnabled(false);
    PasswordEdited = false;
    // A port of 0 means none was chosen, as in sBitBtn4Click, so the button shows only for a port
    // that differs from the default.
    sBitBtn4->setVisible(AltServerPort != 0 && AltServerPort != DefaultServerPort);
    Filling = false;
    FocusAsOnShow();
    raise();
    activateWindow();
}

void TForm11::FocusAsOnShow() {
    // Goes to the login if it is empty, or to the password once login and server are there. With a
    // login but no server the focus stays where it was.
    if (LoginText().isEmpty())
        sComboBox1->setFocus();
    else if (!ServerText().isEmpty())
        sEdit1->setFocus();
}

void TForm11::ApplyFace() {
    const bool registration = SignInDialogMode == 2;
    sLabel4->setVisible(registration);
    sEdit2->setVisible(registration);
    sCheckBox1->setVisible(!registration);
    const QString title = registration ? LangText("Registrace nového účtu", "Registration")
                                       : LangText("Přihlášení", "Sign in");
    // The fixed-size window is as wide as its title needs.
    const int margins = layout() ? layout()->contentsMargins().left() +
                                       layout()->contentsMargins().right()
                                 : 0;
    // The column needs the title's width less the margins around it: with margins of 9+9, a title
    // needing 260 gives 242, and one needing 150 gives the floor of 200.
    sComboBox2->setMinimumWidth(std::max(200, dialogs::TitleFitWidth(title) - margins));
    if (registration) {
        setWindowTitle(title);
        sLabel4->setText(LangText("Ověření hesla:", "Password again:"));
        sBitBtn1->setText(LangText("Zaregistrovat", "Register"));
        sBitBtn2->setText(LangText("<< Přihlásit", "<< Sign in"));
    } else {
        setWindowTitle(title);
        sCheckBox1->setText(LangText("Zapamatovat heslo a automaticky přihlásit",
                                     "Save password and auto log in next time"));
        sBitBtn1->setText(LangText("Přihlásit", "Log In"));
        sBitBtn2->setText(LangText("Registrovat >>", "Registration >>"));
    }
}

void TForm11::Retranslate() {
    sLabel1->setText(LangText("Adresa serveru:", "Server address:"));
    sLabel2->setText(LangText("Přihlašovací jméno:", "Login name:"));
    sLabel3->setText(LangText("Heslo:", "Password:"));
    sBitBtn3->setText(LangText("Zavřít", "Close"));
    sBitBtn4->setToolTip(
        LangText("Máte zvolen nestandardní port pro připojení. Zde jej můžete změnit.",
                 "You have chosen a non-standard port for the connection. You can change it "
                 "here."));
    if (sComboBox2->count() > 0) {
        const bool was = Filling;
        Filling = true;  // replacing the item is no edit of the user's
        // A typed server leaves the index at 0: only the item's own text is replaced.
        const QString typed = sComboBox2->currentText();
        const bool official = IsOfficialServer(typed);
        sComboBox2->setItemText(0, OfficialServerItem());  // rewrites the edit text at index 0
        if (!official) {
            sComboBox2->setEditText(typed);
        } else {
            // Choosing index 0 while it is current changes nothing; the step through -1 makes the
            // box take up the renamed item.
            sComboBox2->setCurrentIndex(-1);
            sComboBox2->setCurrentIndex(0);
            sComboBox2->setEditText(OfficialServerItem());
        }
        Filling = was;
    }
    ApplyFace();
}

void TForm11::sBitBtn2Click() {
    SignInDialogMode = SignInDialogMode == 1 ? 2 : 1;
    ApplyFace();
    // Passwords do not carry over between the two faces; login and server do.
    sEdit1->clear();
    PasswordPlaceholder = false;
    sEdit2->clear();
    FocusAsOnShow();
}

void TForm11::sBitBtn1Click() {
    TSignInFields f;
    f.Mode = SignInDialogMode;
    f.Server = ServerText();
    f.Login = LoginText();
    f.Password = sEdit1->text();
    f.Password2 = sEdit2->text();
    f.Placeholder = PasswordPlaceholder;
    f.Remember = sCheckBox1->isChecked();
    f.PasswordEdited = PasswordEdited;
    if (const TSignInFault fault = SignInOkChecks(f); fault != TSignInFault::None) {
        DlgWin.ShowMsg(3, true, SignInFaultText(fault));
        return;
    }
    if (!Form1)
        return;
    // The last session's cleanup still uses its server and login.
    Form1->FinishPendingCleanup();
    if (SignInDialogMode == 1) {
        LoginMode = 1;
        Form1->LoginName = f.Login;
        Form1->ServerHost = f.Server;
        Form1->PasswordText = f.Password;
        // close() runs done and so FormClose: Form1 is enabled again before it starts to connect.
        close();
        AutoReconnecting = false;
        SignInFromDialog = true;
        Form1->StartConnection();
        return;
    }
    // Only a registration asks this. Without DlgYesNo the answer counts as no and the window stays
    // open.
    if (LoginHasNationalChars(f.Login) && !(DlgYesNo && DlgYesNo->Ask(sLoginNationalCharsQuery)))
        return;
    LoginMode = 2;
    close();
    NoAutoReconnect = true;
    SignInFromDialog = true;
    Form1->StartRegistration(f.Server, f.Login, f.Password);
}

void TForm11::sBitBtn3Click() {
    close();
}

void TForm11::sBitBtn4Click() {
    if (!Form25)
        Form25 = new TForm25();
    Form25->sEdit1->setText(
        QString::number(AltServerPort == 0 ? DefaultServerPort : AltServerPort));
    Form25->exec();
}

// The way out for the main button, Close, Escape and the title bar alike, since closing a visible
// QDialog rejects it. Without FormClose here the main window would stay disabled.
void TForm11::done(int r) {
    QDialog::done(r);
    destroy();  // the closed window's drawing surface, made again when it is next shown
    FormClose();
}

void TForm11::FormClose() {
    if (Form1)
        Form1->setEnabled(true);
}

void TForm11::ClearPlaceholder() {
    // The early return protects a typed password: only the dummy text may be wiped.
    if (!PasswordPlaceholder)
        return;
    PasswordPlaceholder = false;
    sEdit1->clear();
}

void TForm11::sCheckBox1Click() {
    // Unticking the box by hand gives up the saved password, so its dummy text goes too; changes
    // made during FormShow are held off by Filling.
    if (!Filling && !sCheckBox1->isChecked())
        ClearPlaceholder();
}

void TForm11::ComboEdited() {
    if (Filling)
        return;
    // An edited login or server may no longer fit the saved password, so one has to be typed anew.
    ClearPlaceholder();
    UseSavedPassword = false;
}

bool TForm11::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool ctrlQ = key->key() == Qt::Key_Q && (key->modifiers() & Qt::ControlModifier);
    if (ctrlQ) {
        sBitBtn4Click();
        return true;
    }
    const bool inCombo = watched == sComboBox1 || watched == sComboBox2 ||
                         watched == sComboBox1->lineEdit() || watched == sComboBox2->lineEdit();
    if (inCombo) {
        // Any key in the boxes counts as an edit, even an arrow; returning false lets it go on to
        // the box.
        ComboEdited();
        return false;
    }
    if (watched == this || watched == sEdit1 || watched == sEdit2) {
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            sBitBtn1Click();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
    }
    if (watched == sEdit1) {
        // Reached by the keys that Ctrl+Q, Enter and Escape leave over. Clearing happens before
        // the field sees the key, so typing "a" on the dummy text gives "a" and not "000000a".
        // Shift alone carries no text and leaves the dummy in place.
        PasswordEdited = true;
        // A key on the placeholder starts a typed password: the placeholder goes first.
        if (PasswordPlaceholder && (!key->text().isEmpty() || key->key() == Qt::Key_Backspace ||
                                    key->key() == Qt::Key_Delete))
            ClearPlaceholder();
    }
    return QDialog::eventFilter(watched, event);
}
