/*
 * Lets a signed-in user edit the account's personal data, privacy choices, avatar and password,
 * and applies the server's answer. FormShow loads the editor from the session globals, user edits
 * are noted in State, and confirming turns State and the fields into frames that go out through
 * Send. Names, address and email reach the globals only when HandleAccountAnswer gets an
 * acceptance, which it reads back from the editor's widgets, whereas an avatar change is applied
 * locally as soon as it is confirmed. The password dialog shares the editor's Send and closes the
 * editor after sending. The avatar picture editor runs as a separate window that lives no longer
 * than the account editor stays shown.
 */
#include "ui/dialogs/account_window.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QWindow>

#include "app/utils/paths.h"
#include "app/utils/wire_text.h"
#include "lang/ui_texts.h"
#include "session/avatar_jpeg.h"
#include "session/frame_sender.h"
#include "session/wire/message_codes.h"
#include "session/session_state.h"
#include "session/signin_state.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/avatar_editor_window.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/dialogs/dlg_yes_no.h"

// Both stay null until first use and are then kept and reused: closing only hides them, so their
// widgets still hold values afterwards. Code that can run before either was opened has to test the
// pointer.
TForm22* Form22 = nullptr;
TForm10* Form10 = nullptr;

namespace {

QString Tr(const char* czech, const char* english) {
    // Only index 1 selects English; every other value falls back to Czech.
    if (LanguageIndex == 1)
        return QString::fromUtf8(english);
    return QString::fromUtf8(czech);
}

void Warn(const QString& text) {
    DlgWin.ShowMsg(3, false, text);
}

}  // namespace

// ---- TForm10 ----

TForm10::TForm10(QWidget* parent) : QWidget(parent, Qt::Dialog) {
    setWindowModality(Qt::ApplicationModal);
    sEdit1 = new QLineEdit(this);
    sEdit2 = new QLineEdit(this);
    sEdit3 = new QLineEdit(this);
    for (QLineEdit* e : {sEdit1, sEdit2, sEdit3})
        e->setEchoMode(QLineEdit::Password);
    sBitBtn1 = new QPushButton(this);
    sBitBtn2 = new QPushButton(this);
    auto* grid = new QGridLayout(this);
    QLineEdit* edits[3] = {sEdit1, sEdit2, sEdit3};
    for (int i = 0; i < 3; ++i) {
        Labels[i] = new QLabel(this);
        grid->addWidget(Labels[i], i, 0);
        grid->addWidget(edits[i], i, 1);
    }
    auto* row = new QHBoxLayout;
    row->addWidget(sBitBtn1);
    row->addWidget(sBitBtn2);
    grid->addLayout(row, 3, 0, 1, 2);
    connect(sBitBtn1, &QPushButton::clicked, this, [this] { sBitBtn1Click(); });
    connect(sBitBtn2, &QPushButton::clicked, this, [this] { close(); });
    // Enter in the last field confirms exactly as the button does.
    connect(sEdit3, &QLineEdit::returnPressed, this, [this] { sBitBtn1Click(); });
    Retranslate();
}

void TForm10::Retranslate() {
    setWindowTitle(Tr("Změna hesla", "Password change"));
    Labels[0]->setText(Tr("Současné heslo:", "Current password:"));
    Labels[1]->setText(Tr("Nové heslo:", "New password:"));
    Labels[2]->setText(Tr("Nové heslo znovu:", "Retype new password:"));
    sBitBtn1->setText(Tr("Potvrdit", "Confirm"));
    sBitBtn2->setText(Tr("Zpět", "Back"));
}

void TForm10::FormShow() {
    for (QLineEdit* e : {sEdit1, sEdit2, sEdit3})
        e->clear();
    // Sent is -1 from each showing until a change has been sent, then 1, so closing without
    // confirming leaves -1.
    Sent = -1;
    Retranslate();
    show();
    raise();
    sEdit1->setFocus();
}

void TForm10::sBitBtn1Click() {
    // Every refusal returns before anything is sent or cleared, so the dialog stays open with the
    // typed text and the user can correct it.
    switch (CheckPasswordChange(sEdit1->text(), sEdit2->text(), sEdit3->text())) {
        case TPasswordCheck::CurrentTooShort:
        case TPasswordCheck::NewTooShort:
            Warn(Tr("Minimální délka hesla je 6 znaků.",
                    "Minimal length of password is 6 characters."));
            return;
        case TPasswordCheck::RepeatTooShort:
            Warn(Tr("Minimální délka hesla jsou 6 znaků.",
                    "Minimal length of password is 6 characters."));
            return;
        case TPasswordCheck::Different:
            Warn(Tr("Nové heslo a ověřené nové heslo nejsou shodné",
                    "New password and retyped one are different."));
            return;
        case TPasswordCheck::Ok:
            break;
    }
    // The frame has to be built before the fields are cleared below, since it takes both passwords
    // from them.
    const TAccountFrame f = BuildPasswordChange(OwnSessionId, sEdit1->text(), sEdit2->text());
    // With the editor present its Send is used, so replacing that one function redirects the
    // password frame too. Otherwise the frame goes straight to SendFrame.
    if (Form22 && Form22->Send)
        Form22->Send(f);
    else
        SendFrame(f.data(), int(f.size()));
    // The dialog is hidden rather than destroyed, so without this the passwords would remain in
    // its fields until the next FormShow.
    for (QLineEdit* e : {sEdit1, sEdit2, sEdit3})
        e->clear();
    Sent = 1;
    close();
    // The account editor closes once the change was sent.
    if (Form22)
        Form22->close();
}

// ---- TForm22 ----

TForm22::TForm22(QWidget* parent) : QWidget(parent, Qt::Dialog) {
    sLabel2 = new QLabel(this);
    sEdit1 = new QLineEdit(this);
    sEdit2 = new QLineEdit(this);
    sEdit3 = new QLineEdit(this);
    sEdit4 = new QLineEdit(this);
    sCheckBox1 = new QCheckBox(this);
    Image1 = new QLabel(this);
    Image1->setFixedSize(130, 130);
    Image1->setFrameShape(QFrame::Box);
    sBitBtn1 = new QPushButton(this);
    sBitBtn2 = new QPushButton(this);
    sBitBtn3 = new QPushButton(this);
    sBitBtn4 = new QPushButton(this);
    sBitBtn5 = new QPushButton(this);
    sBitBtn6 = new QPushButton(this);
    PopupMenu1 = new QMenu(this);
    // The index i is the privacy item's number everywhere: in PrivacyFlags, in both text tables of
    // Retranslate and in the queries of PrivacyItemToggled. Reordering one means reordering all.
    for (int i = 0; i < 5; ++i) {
        optoak[i] = PopupMenu1->addAction(QString());
        optoak[i]->setCheckable(true);
        connect(optoak[i], &QAction::toggled, this,
                [this, i](bool on) { PrivacyItemToggled(i, on); });
    }
    // The Jabber users' message refusal and the native one stay off in this window.
    optoak[3]->setEnabled(false);
    // Disabling only keeps the user from toggling the items; FormShow still sets their check marks
    // from PrivacyFlags.
    optoak[4]->setEnabled(false);

    auto* grid = new QGridLayout(this);
    QWidget* fields[5] = {sLabel2, sEdit1, sEdit2, sEdit3, sEdit4};
    for (int i = 0; i < 5; ++i) {
        Captions[i] = new QLabel(this);
        grid->addWidget(Captions[i], i, 0);
        grid->addWidget(fields[i], i, 1);
    }
    grid->addWidget(sCheckBox1, 5, 0, 1, 2);
    grid->addWidget(Image1, 0, 2, 4, 1);
    grid->addWidget(sBitBtn2, 4, 2);
    grid->addWidget(sBitBtn5, 5, 2);
    auto* row = new QHBoxLayout;
    for (QPushButton* b : {sBitBtn1, sBitBtn6, sBitBtn3, sBitBtn4})
        row->addWidget(b);
    grid->addLayout(row, 6, 0, 1, 3);

    for (QLineEdit* e : {sEdit1, sEdit2, sEdit3, sEdit4})
        connect(e, &QLineEdit::textEdited, this, [this] {
            if (!Loading)
                State.FieldsChanged();
        });
    // Unlike textEdited, toggled also fires when the program calls setChecked, so without the
    // Loading test filling the window in FormShow would count as a user's change.
    connect(sCheckBox1, &QCheckBox::toggled, this, [this] {
        if (!Loading)
            State.FieldsChanged();
    });
    connect(sBitBtn1, &QPushButton::clicked, this, [this] { sBitBtn1Click(); });
    connect(sBitBtn2, &QPushButton::clicked, this, [this] { sBitBtn2Click(); });
    connect(sBitBtn3, &QPushButton::clicked, this, [this] { sBitBtn3Click(); });
    connect(sBitBtn4, &QPushButton::clicked, this, [this] { close(); });
    connect(sBitBtn5, &QPushButton::clicked, this, [this] { sBitBtn5Click(); });
    connect(sBitBtn6, &QPushButton::clicked, this, [this] { sBitBtn6Click(); });
    // Send and PickPicture are replaceable defaults: one takes each finished frame, the other
    // returns the chosen file's path, or an empty string when the user cancels.
    Send = [](const TAccountFrame& f) { SendFrame(f.data(), int(f.size())); };
    PickPicture = [this] {
        return QFileDialog::getOpenFileName(this, QString(), QString(),
                                            QStringLiteral("JPEG (*.jpg *.jpeg)"));
    };
    // Needs every label, button and menu action to exist already, so it stays at the end of the
    // constructor.
    Retranslate();
}

void TForm22::Retranslate() {
    setWindowTitle(Tr("Správa účtu", "Account settings"));
    const char* cz[5] = {"Uživatel:", "Jméno:", "Příjmení:", "Adresa:", "Email:"};
    const char* en[5] = {"User:", "First name:", "Surname:", "Address:", "Email:"};
    for (int i = 0; i < 5; ++i)
        Captions[i]->setText(Tr(cz[i], en[i]));
    sCheckBox1->setText(
        Tr("Email viditelný pro ostatní uživatele", "Email visible to other users"));
    sBitBtn1->setText(Tr("Změnit heslo", "Change password"));
    sBitBtn2->setText(Tr("Změnit avatar", "Change avatar"));
    sBitBtn3->setText(Tr("Potvrdit změny", "Confirm changes"));
    sBitBtn4->setText(Tr("Zavřít beze změn", "Close without changes"));
    sBitBtn5->setText(Tr("Odstranit avatar", "Remove avatar"));
    sBitBtn6->setText(Tr("Soukromí", "Privacy"));
    const char* pcz[5] = {"Odmítat autorizace od Vantok uživatelů",
                          "Odmítat autorizace od Jabber uživatelů",
                          "Odmítat autorizace ostatních protokolů v Jabberu",
                          "Nepřijímat nic od Vantok uživatelů mimo seznam",
                          "Nepřijímat nic od Jabber uživatelů mimo seznam"};
    const char* pen[5] = {"Refuse authorizations from Vantok users",
                          "Refuse authorizations from Jabber users",
                          "Refuse authorizations of other protocols in Jabber",
                          "Accept nothing from Vantok users outside the list",
                          "Accept nothing from Jabber users outside the list"};
    for (int i = 0; i < 5; ++i)
        optoak[i]->setText(Tr(pcz[i], pen[i]));
}

void TForm22::FormShow() {
    // Held until all widgets are filled, so that the change handlers ignore the values set here.
    // Every showing reloads from the globals, which drops edits left unconfirmed earlier.
    Loading = true;
    Retranslate();
    sLabel2->setText(OwnLogin);
    sEdit1->setText(OwnFirstName);
    sEdit2->setText(OwnSurname);
    sEdit3->setText(OwnAddress);
    sEdit4->setText(QString::fromStdString(OwnEmail).toLower());
    sCheckBox1->setChecked(OwnEmailVisible);
    // A null avatar sets an empty pixmap, which clears a picture left from the previous showing.
    Image1->setPixmap(OwnAvatar.isNull() ? QPixmap() : QPixmap::fromImage(OwnAvatar));
    State.Show(PrivacyFlags);
    sBitBtn5->setEnabled(!OwnAvatar.isNull());
    for (int i = 0; i < 5; ++i)
        optoak[i]->setChecked(PrivacyFlags[size_t(i)]);
    Loading = false;
    show();
    raise();
}

void TForm22::PrivacyItemToggled(int bit, bool on) {
    if (Loading)
        return;
    // Only switching a refusal on asks for confirmation; switching it off goes straight to State.
    // Without a DlgYesNo window the change is accepted unasked.
    if (on) {
        const QString* queries[5] = {&sBlockAuthNativeQuery, &sBlockAuthJabberQuery,
                                     &sBlockAuthTransportQuery, &sBlockMsgNativeQuery,
                                     &sBlockMsgJabberQuery};
        if (DlgYesNo && !DlgYesNo->Ask(*queries[bit])) {
            // Unchecking fires toggled again and re-enters this method; Loading makes that nested
            // call return at once. For example, checking item 1 and answering no leaves the item
            // unchecked and State never hears of it.
            Loading = true;
            optoak[bit]->setChecked(false);
            Loading = false;
            return;
        }
    }
    State.SetPrivacyItem(bit, on);
}

void TForm22::sBitBtn6Click() {
    // Opens the menu at the button's lower left corner: a button at (200, 300) that is 25 high
    // gives (200, 325) in window coordinates, then mapped to the screen.
    PopupMenu1->popup(mapToGlobal(QPoint(sBitBtn6->x(), sBitBtn6->y() + sBitBtn6->height())));
}

void TForm22::sBitBtn5Click() {
    // Changes only State and the preview. OwnAvatar is cleared in sBitBtn3Click, so closing
    // without confirming keeps the avatar.
    State.RemoveAvatar();
    Image1->setPixmap(QPixmap());
}

void TForm22::sBitBtn1Click() {
    if (!Form10)
        Form10 = new TForm10();
    Form10->FormShow();
}

void TForm22::sBitBtn2Click() {
    // A new editor each time, on the current avatar; this window waits until it closes.
    delete Form37;
    Form37 = new TForm37();
    Form37->FileSource.Pick = PickPicture;
    // In front of this window, which it disables: the desktop keeps it above as its transient.
    Form37->winId();
    // The winId call creates the native window ahead of show; without it windowHandle would still
    // be null and the transient parent would not be set.
    if (QWindow* own = windowHandle(); own && Form37->windowHandle())
        Form37->windowHandle()->setTransientParent(own);
    Form37->show();
    Form37->raise();
    Form37->activateWindow();
    if (!OwnAvatar.isNull())
        Form37->PutPicture(OwnAvatar);
    // Undone in hideEvent at the latest. The picture editor is created without a parent, so it
    // stays usable while this window is disabled.
    setEnabled(false);
}

void TForm22::hideEvent(QHideEvent* e) {
    // Runs on every way of closing, including the closes made by TForm10 and HandleAccountAnswer.
    // Resetting the pointer keeps the next sBitBtn2Click from deleting the same editor twice, and
    // deleteLater lets handlers of it that are still running finish first.
    if (Form37) {
        Form37->close();
        Form37->deleteLater();
        Form37 = nullptr;
    }
    // The window object is reused, so it must not come back disabled at the next FormShow.
    setEnabled(true);
    QWidget::hideEvent(e);
}

void TForm22::SetAvatarPicture(const QImage& picture) {
    std::vector<uint8_t> jpeg = EncodeAvatarJpeg(picture);
    // A picture that can't be encoded changes nothing: preview and State keep what they had.
    if (jpeg.empty())
        return;
    Image1->setPixmap(QPixmap::fromImage(picture));
    State.SetAvatarData(std::move(jpeg));
}

TAccountFields TForm22::Fields() const {
    // The order must match the members of TAccountFields: first name, surname, address, email,
    // visibility. The texts are passed on as typed, without trimming.
    return {sEdit1->text(), sEdit2->text(), sEdit3->text(), sEdit4->text(),
            sCheckBox1->isChecked()};
}

void TForm22::sBitBtn3Click() {
    // The avatar state is copied before Confirm runs on State, so the steps after sending work
    // from what the user had chosen whatever Confirm leaves there.
    const bool uploading = State.AvatarChanged;
    const std::vector<uint8_t> avatar = State.AvatarData;
    const bool removing = State.AvatarRemoved;
    std::vector<TAccountFrame> frames;
    // Both refusals return with the window open and no frame sent, even if some were already put
    // into the list.
    switch (State.Confirm(OwnSessionId, Fields(), PrivacyFlags, frames)) {
        case TAccountEditorState::TResult::EmailInvalid:
            DlgWin.ShowMsg(4, false, sEmailInvalid);
            return;
        case TAccountEditorState::TResult::IllegalCharacters:
            Warn(sIllegalCharacters);
            return;
        case TAccountEditorState::TResult::Close:
            break;
    }
    for (const TAccountFrame& f : frames)
        if (Send)
            Send(f);
    if (removing)
        OwnAvatar = QImage();
    // Comes after the removal, so if both flags were set the uploaded picture would win. Decoding
    // the JPEG bytes gives the picture as compressed, not the sharper one that was picked.
    if (uploading)
        OwnAvatar = DecodeAvatarJpeg(avatar);
    // The hidden widgets keep their values, which HandleAccountAnswer relies on when the
    // acceptance arrives.
    close();
}

// ---- free functions ----

void ShowAccountEditor() {
    // Calling this while the editor is already open reloads its fields, so typing not yet
    // confirmed is lost.
    if (!Form22)
        Form22 = new TForm22();
    Form22->FormShow();
}

void HandleAccountAnswer(uint8_t code) {
    // Must run before anything refills the editor, because the accepted values are taken from its
    // widgets and not from the answer, which carries only a code. A privacy acceptance leaves
    // these globals alone.
    if (code == mcAccountAccepted && Form22) {
        const TAccountFields f = Form22->Fields();
        OwnFirstName = f.FirstName;
        OwnSurname = f.Surname;
        OwnAddress = f.Address;
        OwnEmail = ToCp1250(f.Email);
        OwnEmailVisible = f.EmailVisible;
    }
    // Any answer closes both windows, whichever of them sent the request.
    if (Form22)
        Form22->close();
    if (Form10)
        Form10->close();
    switch (code) {
        case mcAccountAccepted:
            DlgWin.ShowMsg(2, false,
                           Tr("Změny údajů v účtu byly akceptovány.",
                              "Changes in account were accepted."));
            break;
        case mcPrivacyAccepted:
            DlgWin.ShowMsg(2, false,
                           Tr("Změny nastavení soukromí byly akceptovány.",
                              "Changes in privacy were accepted."));
            break;
        // Every code other than the two acceptances is reported as a rejection, and the globals
        // keep their old values.
        default:
            Warn(Tr("Neúspěšné provedení změn údajů v účtu. Pravděpodobně jedna z hodnot byla "
                    "nesprávně vyplněna.",
                    "Changes rejected. One of entered values is wrong."));
            break;
    }
}

void HandleOwnAvatarFrame(std::span<const uint8_t> payload) {
    std::vector<uint8_t> jpeg;
    // A payload that doesn't parse leaves the current avatar as it is.
    if (!ParseOwnAvatar(payload, jpeg))
        return;
    // An editor that is open now keeps its preview; FormShow picks up OwnAvatar at the next
    // showing.
    ApplyOwnAvatar(jpeg, GetShellFolder(QStringLiteral("appdata")), OwnAvatar);
}
