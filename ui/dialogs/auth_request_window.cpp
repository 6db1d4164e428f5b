/*
 * Asks the user to answer other users' authorization requests, one window per request, and sends
 * the answers as contact frames. Tauthwins::ShowRequest picks an open, hidden or new TForm19,
 * fills it and shows it. The button handlers then choose a code by Kind and pass it to SendAnswer,
 * which takes the requester from the window's label. Closed windows stay in the pool for later
 * requests until FreeWindows deletes them.
 */
#include "ui/dialogs/auth_request_window.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>

#include "app/utils/wire_text.h"
#include "lang/languages.h"
#include "session/contacts/contact_record.h"
#include "session/session_state.h"

Tauthwins AuthWindows;

bool RequesterIsContact(const QString& Requester, uint8_t Kind) {
    const std::string wanted = ToCp1250(Requester);
    // Entries are read from index 1, and the smaller of the two limits wins: a ContactCount of 5
    // with a vector of 4 stops at index 3. An empty vector gives -1 and the loop does not run.
    const int last = std::min<int>(ContactCount, static_cast<int>(ContactList.size()) - 1);
    for (int i = 1; i <= last; ++i) {
        const Tklient& c = ContactList[i];
        if (c.Kind != Kind) {
            continue;
        }
        if (Kind == ckNative && SameTextAscii(c.Login, wanted)) {
            return true;
        }
        if (Kind == ckJabber && SameTextAscii(c.Jid, wanted)) {
            return true;
        }
    }
    return false;
}

TForm19::TForm19(QWidget* parent) : QDialog(parent) {
    // its own taskbar button, not owned by the main window
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // A request can arrive while the user is typing elsewhere, so showing it must not take the
    // focus.
    setAttribute(Qt::WA_ShowWithoutActivating);
    sLabel1 = new QLabel(this);
    sLabel1->setGeometry(10, 10, 80, 20);
    sLabel2 = new QLabel(this);
    sLabel2->setGeometry(95, 10, 280, 20);
    sLabel3 = new QLabel(this);
    sLabel3->setGeometry(10, 38, 370, 36);
    sLabel3->setWordWrap(true);
    sBitBtn1 = new QPushButton(this);
    sBitBtn1->setGeometry(10, 82, 120, 28);
    sBitBtn3 = new QPushButton(this);
    sBitBtn3->setGeometry(135, 82, 120, 28);
    sBitBtn2 = new QPushButton(this);
    sBitBtn2->setGeometry(260, 82, 120, 28);
    for (QPushButton* b : {sBitBtn1, sBitBtn2, sBitBtn3}) {
        // Otherwise Enter could press one of the buttons and send an answer.
        b->setAutoDefault(false);
    }
    connect(sBitBtn1, &QPushButton::clicked, this, [this] { sBitBtn1Click(); });
    connect(sBitBtn2, &QPushButton::clicked, this, [this] { sBitBtn2Click(); });
    connect(sBitBtn3, &QPushButton::clicked, this, [this] { sBitBtn3Click(); });
    setFixedSize(390, 120);
}

// The label is the place where the requester is stored, so its text must stay exactly the name
// that belongs in the frame, with no decoration.
QString TForm19::Requester() const {
    return sLabel2->text();
}

void TForm19::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Spontaneous show events come from the window system, for example on restoring a minimized
    // window. Skipping them keeps the window where the user moved it.
    if (!e->spontaneous()) {
        FormShow();
    }
}

void TForm19::FormShow() {
    const QString caption =
        Kind == ckJabber ? LangText("Udělení autorizace - jabber", "Authorization request - jabber")
                         : LangText("Udělení autorizace", "Authorization request");
    if (!caption.isEmpty()) {  // a language other than the two leaves the texts
        setWindowTitle(caption);
        sLabel1->setText(LangText("Žadatel:", "Applicant:"));
        sLabel3->setText(
            LangText("Uživatel žádá o povolení zařadit Vás do svého seznamu kontaktů.",
                     "User is asking you for permission to add you to his contactlist."));
        sBitBtn1->setText(LangText("Udělit povolení", "Permit"));
        sBitBtn3->setText(LangText("Přidat uživatele", "Add user"));
        sBitBtn2->setText(LangText("Odmítnout", "Refuse"));
    }
    if (QScreen* s = screen()) {
        // Subtracting the window's own centre turns the screen's centre into a top left corner:
        // for 390 x 120 the offset is 194, 59.
        move(s->availableGeometry().center() - rect().center());
    }
}

// Builds the frame from the code, the own session id and the requester's name. With an empty Send
// the answer is dropped without a message.
void TForm19::SendAnswer(uint8_t Code) {
    const std::vector<uint8_t> frame = BuildContactTextFrame(Code, OwnSessionId, Requester());
    if (Send) {
        Send(frame.data(), static_cast<int>(frame.size()));
    }
}

void TForm19::sBitBtn1Click() {
    if (Kind == ckNative) {
        SendAnswer(mcAuthGrant);
    } else if (Kind == ckJabber) {
        SendAnswer(mcJabberAuthGrant);
    }
    close();
}

// Unlike the other two handlers, this one uses the Jabber code for each Kind other than ckNative.
void TForm19::sBitBtn2Click() {
    SendAnswer(Kind == ckNative ? mcAuthRefuse : mcJabberAuthRefuse);
    close();
}

void TForm19::sBitBtn3Click() {
    // Disabled first so that a second click cannot send the same request again. The window stays
    // open because adding the user does not answer the request; ShowRequest sets the button's
    // state anew on reuse.
    sBitBtn3->setEnabled(false);
    if (Kind == ckNative) {
        SendAnswer(mcAddContact);
    } else if (Kind == ckJabber) {
        SendAnswer(mcJabberAddContact);
    }
}

// The windows are freed by FreeWindows at the program's close; widgets must not be deleted
// during exit-time destruction, after the GUI has gone.
Tauthwins::~Tauthwins() = default;

void Tauthwins::FreeWindows() {
    for (TForm19* w : Windows) {
        delete w;
    }
    // The pointers are dangling after the loop; an empty list lets ShowRequest start again with
    // new windows.
    Windows.clear();
}

TForm19* Tauthwins::ShowRequest(const QString& Requester, uint8_t Kind) {
    TForm19* win = nullptr;
    const std::string wanted = ToCp1250(Requester);
    for (TForm19* w : Windows) {
        // Kind is part of the match, so the same name as a native and as a Jabber requester gets
        // two windows.
        if (w->isVisible() && w->Kind == Kind && SameTextAscii(ToCp1250(w->Requester()), wanted)) {
            win = w;  // the same requester again: no second window
            break;
        }
    }
    if (win) {
        QApplication::alert(win, 0);
        QApplication::beep();
        return win;
    }
    {
        // A hidden window has been answered or closed, so it can be reused; its old requester,
        // Kind and button state are overwritten below.
        for (TForm19* w : Windows) {
            if (!w->isVisible()) {
                win = w;
                break;
            }
        }
    }
    if (!win) {
        win = new TForm19();
        Windows.push_back(win);
    }
    // Everything is filled in before show(), because showing runs FormShow, which picks the
    // caption by Kind.
    win->Send = Send;
    win->sLabel2->setText(Requester);
    win->Kind = Kind;
    win->sBitBtn3->setEnabled(!RequesterIsContact(Requester, Kind));
    win->show();
    QApplication::alert(win, 0);
    QApplication::beep();
    return win;
}
