/*
 * Joins the file transfer engine to the main window, the chat windows and the session. An outgoing
 * file starts from a button, a menu action or a drop; the contact is checked, and OfferFile then
 * hands the path to the engine returned by ClientTransfers. Incoming transfer frames go straight
 * to the engine, which calls back through TClientTransferEnv for contacts, settings, dialogs and
 * alerts. ShowFileOffer writes an offer into a chat window as an accept and a refuse link, and
 * FollowFileLink turns the click into the engine's answer. These paths share the global
 * ContactList, whose usable indices start at 1 and which can change while a dialog is open.
 */
#include "ui/main/file_transfers_ui.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileDialog>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>

#include "app/utils/formatting.h"
#include "app/utils/wire_text.h"
#include "ui/chat/chat_view.h"
#include "chat/chat_view_items.h"
#include "chat/chat_view_styles.h"
#include "ui/chat/chat_window.h"
#include "ui/chat/chat_windows.h"
#include "ui/chat/offer_links.h"
#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "media/phone_client.h"
#include "media/udp_endpoint.h"
#include "platform/clock.h"
#include "session/contacts/contact_record.h"
#include "session/frame_sender.h"
#include "session/session_client.h"
#include "session/session_state.h"
#include "session/signin_state.h"
#include "session/wire/message_codes.h"
#include "ui/main/call_handlers.h"
#include "settings/settings_globals.h"
#include "ui/controls/contact_list_box.h"
#include "ui/controls/contact_rows.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/dialogs/file_exist_dialog.h"
#include "ui/dialogs/transfers_window.h"
#include "ui/main/alerts.h"
#include "ui/main/form1.h"
#include "ui/main/frame_handlers.h"
#include "ui/main/shell_progress.h"
#include "ui/main/sounds.h"
#include "transfer/safe_file_name.h"

namespace {

constexpr int FileAlertPicture = 0;

// Index 1 selects English and any other value Czech, so an unexpected LanguageIndex still gives a
// text. Both literals are read as UTF-8.
QString Tr(const char* cz, const char* en) {
    return QString::fromUtf8(LanguageIndex == 1 ? en : cz);
}

// Makes a copy for the engine, so later changes to the contact list do not reach a view already
// handed out. Login is passed on as it is stored, in CP1250, while the alias is Unicode and has to
// be converted.
TContactView ViewOf(const Tklient& c) {
    TContactView v;
    v.Id = uint8_t(c.Id);
    // A status other than offline is not enough: without a positive session id there is nobody to
    // address frames to.
    v.Online = c.Status != psOffline && c.Id > 0;
    // Only this one bit counts: Flags 0x21 gives Blocked, Flags 0x01 does not.
    v.Blocked = (c.Flags & 0x20) != 0;
    v.Login = c.Login;
    v.Alias = ToCp1250(c.Alias);
    return v;
}

// The engine's view of the client: each override reads a global or forwards to the user interface.
// Strings cross in two encodings, logins and aliases as CP1250 and file paths as UTF-8, so a new
// override has to pick the matching conversion. Where a member has the same name as a global, the
// :: is needed, because the plain name would find the member itself.
class TClientTransferEnv : public TFileTransferEnv {
public:
    uint8_t OwnId() const override { return OwnSessionId; }
    std::string OwnLogin() const override { return ToCp1250(::OwnLogin); }
    void Send(const TTransferBytes& f) override { SendFrameCopy(f.data(), int(f.size())); }
    // ContactOfId answers 0 when no contact has the id, which becomes an empty optional here;
    // entry 0 of ContactList is never read as a contact.
    std::optional<TContactView> ContactById(uint8_t id) const override {
        const int k = ContactOfId(id);
        if (k == 0)
            return std::nullopt;
        return ViewOf(ContactList[size_t(k)]);
    }
    // Builds a new snapshot of the globals on every call, so a changed option is seen the next
    // time the engine asks, not in a snapshot it already holds.
    TFileTransferSettings Settings() const override {
        TFileTransferSettings s;
        s.DownloadDir = DownloadDir.toStdString();
        s.AskLocation = ofAskLocation;
        s.ConfirmReception = ofConfirmReception;
        s.AlwaysSaveFolder = ofAlwaysSaveFolder;
        s.PerUserSubfolder = ofPerUserSubfolder;
        s.ShowTransfers = ofShowTransfers;
        s.SkipHamachi = ofSkipHamachi;
        s.LocalFirst = ofLocalFirst;
        s.RaisePriority = ofRaisePriority;
        s.FileExistsAction = FileExistsAction;
        // Clamped before narrowing, because the cast alone would wrap: 70000 would become 4464,
        // whereas the clamp gives 65535. Zero and negative values become 1.
        s.FileTransferPort = uint16_t(std::clamp(FileTransferPort, 1, 65535));
        return s;
    }
    // The first pair of parentheses obtains the address lister, the second runs it, so the
    // addresses are read again on each call.
    std::vector<std::string> LocalAddresses() override { return SystemInterfaces()(); }
    TServerEndpoint Server() const override { return {ServerIP.toStdString(), DefaultServerPort}; }
    std::string RelayUrl() const override { return ::RelayUrl.toStdString(); }
    uint8_t NatType() const override { return ::NatType; }
    // Queued even when called from the main thread: fn runs later from the application object's
    // event loop, never inside Post. The caller therefore must not expect its effect on return,
    // and whatever fn captures has to live until then.
    void Post(std::function<void()> fn) override {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn),
                                  Qt::QueuedConnection);
    }
    // Without the :: this would call itself without end.
    void ShowFileOffer(const TTrans& t) override { ::ShowFileOffer(t); }
    TFileExistChoice AskFileExists(const TFileExistQuestion& q) override {
        return AskFileExistsDialog(q);
    }
    // An empty optional means that the user cancelled the dialog, as opposed to having chosen a
    // path.
    std::optional<std::string> AskSaveAs(const std::string& path) override {
        const QString p = QString::fromStdString(path);
        const QString ext = QFileInfo(p).suffix();
        // The file's own type is offered first and everything second: "photo.jpg" gives "jpg
        // (*.jpg);;*.*". QFileInfo::suffix takes the part after the last dot, so "a.tar.gz" gives
        // "gz". A name without an extension gets only the catch-all.
        const QString filter = ext.isEmpty()
                                   ? QStringLiteral("*.*")
                                   : ext + QStringLiteral(" (*.") + ext + QStringLiteral(");;*.*");
        const QString chosen = QFileDialog::getSaveFileName(Form1, QString(), p, filter);
        if (chosen.isEmpty())
            return std::nullopt;
        return chosen.toStdString();
    }
    void Problem(TTransferProblem what, const std::string& path) override {
        const bool warning = what == TTransferProblem::NotAllowed ||
                             what == TTransferProblem::NoServer ||
                             what == TTransferProblem::FirewallBlocked;
        // A folder gets kind 2, the three problems grouped in warning get 3, and all the others,
        // including any value added later, get 4.
        const uint8_t kind = what == TTransferProblem::IsFolder ? 2 : warning ? 3 : 4;
        // The accepted offer that does not fit is told at once, before anything else.
        const bool modal = what == TTransferProblem::LinkNoSpace;
        DlgWin.ShowMsg(kind, modal, TransferProblemText(what, QString::fromStdString(path)));
    }
    std::optional<uint64_t> FreeSpace(const std::string& folder) override {
        return FolderFreeSpace(folder);
    }
    void RaisePriority(bool raised) override {
        // Above normal only from normal; the system may refuse it (then nothing changes).
        errno = 0;
        // getpriority can return -1 both as a valid nice value and as an error, and only errno
        // tells them apart; that is why it is cleared just before the call.
        const int now = getpriority(PRIO_PROCESS, 0);
        // Raising again while already at -5 changes nothing, since now is no longer 0, and Raised
        // stays set. A process started with another nice value is left alone in both directions:
        // Raised is never set, so the lowering branch does not touch it.
        if (raised && now == 0 && errno == 0)
            Raised = setpriority(PRIO_PROCESS, 0, -5) == 0;
        else if (!raised && Raised) {
            setpriority(PRIO_PROCESS, 0, 0);
            Raised = false;
        }
    }
    void BlockedAlert(const std::string& login) override {
        ShowBlockedAlert(FromCp1250(login), Tr("Přenos souboru", "File transfer"));
    }
    void ReceivingAlert(const std::string& peerName) override {
        // This alert has no chat window behind it, so -1 stands where ShowFileOffer passes the
        // window's number.
        GlobalHinter.ShowAlert(FileAlertPicture, FromCp1250(peerName),
                               Tr("* Příjem souboru *", "* Receiving file *"), -1);
    }
    void TransfersChanged(int row, bool show) override {
        if (show)
            ShowTransfersWindow(false);
        RefreshTransferList(row);
    }

private:
    bool Raised = false;  // we raised it, so we lower it
};

// Built on first use, so no global from another source file is needed during static
// initialization.
TClientTransferEnv& Env() {
    static TClientTransferEnv env;
    return env;
}

// Files dropped on the contact list's viewport.
class TDropOnList : public QObject {
public:
    // The list is the filter's parent and deletes it, so the List pointer cannot outlive its
    // target and nobody else has to free the filter.
    TDropOnList(TsodListBox* list) : QObject(list), List(list) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove) {
            // One cast serves both events because QDragEnterEvent derives from QDragMoveEvent.
            // Returning true stops the event here, so the list's own drag code cannot turn down
            // what was just accepted.
            auto* d = static_cast<QDragMoveEvent*>(e);
            if (d->mimeData()->hasUrls()) {
                d->acceptProposedAction();
                return true;
            }
        } else if (e->type() == QEvent::Drop) {
            auto* d = static_cast<QDropEvent*>(e);
            QStringList files;
            // Links that are not local files are dropped from the list, so one file together with
            // a web link counts as a single file here. With no local file at all the event goes on
            // to the default handling.
            for (const QUrl& u : d->mimeData()->urls())
                if (u.isLocalFile())
                    files << u.toLocalFile();
            if (!files.isEmpty()) {
                d->acceptProposedAction();
                // The drop position is relative to the viewport on which the filter is installed.
                // A drop outside the rows is sorted out by the range check in
                // DropFilesOnContactList.
                DropFilesOnContactList(files, List->ItemAtPos(d->position().toPoint()));
                return true;
            }
        }
        return QObject::eventFilter(o, e);
    }

private:
    TsodListBox* List;
};

// Files dropped on a chat window's view or input box.
class TDropOnChat : public QObject {
public:
    // The chat window is the parent, so the filter goes away with it and the Window reference
    // stays valid for the filter's whole life.
    TDropOnChat(TForm2& w) : QObject(&w), Window(w) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove) {
            auto* d = static_cast<QDragMoveEvent*>(e);
            if (d->mimeData()->hasUrls()) {
                d->acceptProposedAction();
                return true;
            }
        } else if (e->type() == QEvent::Drop) {
            auto* d = static_cast<QDropEvent*>(e);
            if (d->mimeData()->hasUrls()) {
                QStringList files;
                // A link that is not a local file is kept as an empty string, unlike in
                // TDropOnList, so the count stays that of the dropped items. One file plus one web
                // link gives two entries, and DropFilesOnChat then ignores the whole drop.
                for (const QUrl& u : d->mimeData()->urls())
                    files << (u.isLocalFile() ? u.toLocalFile() : QString());
                d->acceptProposedAction();
                DropFilesOnChat(Window, files);
                return true;
            }
        }
        return QObject::eventFilter(o, e);
    }

private:
    TForm2& Window;
};

// Set once the engine has been asked for. The functions that only query or clear transfers test it
// first, so that they do not build the engine just to find it empty.
bool TransfersMade = false;

}  // namespace

TFileTransfers& ClientTransfers() {
    // Env() runs while this static is being initialized, so the environment is finished first and,
    // as statics are destroyed in reverse order, is still there when the engine is destroyed.
    static TFileTransfers transfers(Env());
    TransfersMade = true;
    return transfers;
}

// Gives the message in the current language; \r separates its lines. Some problems do not concern
// a particular file and ignore path. A value that matches no case gives an empty string.
QString TransferProblemText(TTransferProblem what, const QString& path) {
    const QString q = QStringLiteral("\"") + path + QStringLiteral("\"");
    switch (what) {
        case TTransferProblem::CannotWrite:
            return LanguageIndex == 1
                       ? QStringLiteral("Cannot write to file ") + q +
                             QStringLiteral("!\rFile is write protected or is in use now.")
                       : QStringLiteral("Soubor ") + q +
                             QStringLiteral(" nelze zapsat!\rSoubor je chráněn proti zápisu nebo "
                                            "je právě používán.");
        case TTransferProblem::NoSpace:
            return LanguageIndex == 1
                       ? QStringLiteral("File ") + q +
                             QStringLiteral(" is too large, not enought free space on disc")
                       : QStringLiteral("Pro soubor ") + q +
                             QStringLiteral(" není na disku dostatek místa.");
        case TTransferProblem::LinkCannotCreate:
        case TTransferProblem::LinkCannotWrite: {
            // The two cases share their first sentences; only the one for an existing file adds
            // the advice to choose another name or place.
            const bool existing = what == TTransferProblem::LinkCannotWrite;
            if (LanguageIndex == 1)
                return QStringLiteral("File ") + q +
                       QStringLiteral(" can not be open for writing!\r") +
                       (existing ? QStringLiteral("This file is write protected or used by another "
                                                  "application. Rename it or choose new location.")
                                 : QStringLiteral("This file is write proctected or used by another "
                                                  "application."));
            return QStringLiteral("Soubor ") + q +
                   QStringLiteral(" nelze zapsat!\rSoubor je chráněn proti zápisu nebo je právě "
                                  "používán.") +
                   (existing ? QStringLiteral(" Zvolte jiný název nebo umístění.") : QString());
        }
        case TTransferProblem::LinkNoSpace:
            return LanguageIndex == 1
                       ? QStringLiteral("File ") + q + QStringLiteral(" requires more disk space.")
                       : QStringLiteral("Pro soubor ") + q +
                             QStringLiteral(" není na disku dostatek místa.");
        case TTransferProblem::NoPort:
            return Tr("Pro přenos souboru nelze otevřít žádný port UDP.",
                      "No UDP port could be opened for the file transfer.");
        case TTransferProblem::CannotRead:
            return LanguageIndex == 1
                       ? QStringLiteral("File ") + q + QStringLiteral(" cannot be opened for reading.")
                       : QStringLiteral("Soubor ") + q + QStringLiteral(" nelze otevřít pro čtení");
        case TTransferProblem::IsFolder:
            return Tr("Není možné odeslat celý adresář (složku).\rPokud chcete odeslat celý obsah "
                      "adresáře,\rzkomprimujte jej do jednoho archívu a ten odešlete.",
                      "You can not send a folder.\rIn order to send all its content, please "
                      "compress it and send the archive.");
        case TTransferProblem::ReadError:
            return Tr("Chyba při čtení ze souboru ", "Error reading the file ") + q;
        case TTransferProblem::WriteError:
            return Tr("Chyba při zápisu do souboru ", "Error writing the file ") + q;
        case TTransferProblem::ReceiveBufferFull:
            return QStringLiteral("File transfer: Full receiving buffer ") + path;
        case TTransferProblem::NotAllowed:
            return Tr("Uživatel, kterému chcete zaslat soubor, Vás nemá uloženého v seznamu "
                      "kontaktů,\rnebo máte tohoto uživatele v režimu \"neviditelný pro\".\r"
                      "Přenášet soubor je možné pouze mezi dvěma známými a viditelnými uživateli.",
                      "Receiver of your file does not have you in his contact list,\ror you set "
                      "\"Invisible for this user\" for him.\rFile transfer can be performed "
                      "between users, that can see each other as connected.");
        case TTransferProblem::NoServer:
            return Tr("Nezdařilo se spojení se serverem.\rVy nebo vzdálený uživatel máte blokován "
                      "protokol UDP.\rInicializace přenosu ukončena.",
                      "Connection to server failed.\rProbably, UDP protocol is blocked by You or "
                      "remote user.\rInitialization terminated.");
        case TTransferProblem::FirewallBlocked:
            return LanguageIndex == 1
                       ? QStringLiteral("File transfer: Although test NAT passed, no answer from "
                                        "server was received now.\rUDP protocol is BLOCKED "
                                        "probably by your personal firewall.\rVisit please FAQ "
                                        "section on ") +
                             WebSiteHost +
                             QStringLiteral(" and with the help of manual do corrections.")
                       : QStringLiteral("Přenos souboru: Přestože proběh test NAT, nyní nebyla "
                                        "přijata UDP odpověď serveru.\rMáte BLOKOVÁN protokol "
                                        "UDP, pravděpodobně ve svém osobním firewallu.\r"
                                        "Navštivte laskavě sekci FAQ na ") +
                             WebSiteHost +
                             QStringLiteral(" a ve spolupráci s manuálem ke svému firewallu "
                                            "proveďte správné úpravy.");
    }
    return {};
}

void RegisterFileTransferHandlers(TSessionClient& session, TForm1&) {
    // All six codes share one handler. The code itself is not passed on, so HandleFrame has to
    // tell the messages apart by the payload bytes alone.
    for (uint8_t code : {mcFileOffer, mcFileAccept, mcTransferEndpoints, mcFileRefuse,
                         mcFileNotAllowed, mcTransferCancel})
        session.RegisterHandler(code, [](TSessionClient& s) {
            const auto payload = s.Payload();
            ClientTransfers().HandleFrame(payload.data(), payload.size());
        });
}

// To be called once per form: a second call would connect the lambdas again, and one click would
// then run SendFileToSelected twice.
void SetUpFileTransfers(TForm1& f) {
    QObject::connect(f.sbutton1, &QPushButton::clicked, &f, [&f] { SendFileToSelected(f); });
    QObject::connect(f.Zaslatsoubor1, &QAction::triggered, &f, [&f] { SendFileToSelected(f); });
    f.sBitBtn2->setEnabled(true);
    f.ListBox1->viewport()->setAcceptDrops(true);
    // The filter sits on the viewport, not on the list, because in a Qt scroll area the viewport
    // is the widget that receives the drag and drop events.
    f.ListBox1->viewport()->installEventFilter(new TDropOnList(f.ListBox1));
    QObject::connect(f.sBitBtn2, &QPushButton::clicked, &f, [] { ShowTransfersWindow(true); });
}

void FileTransfersSessionEnded() {
    if (!TransfersMade)
        return;  // no transfer was offered or received: nothing to clear
    ClientTransfers().Clear();
    // Clearing empties the engine's data only; the list on screen still has to be refreshed, here
    // with -1 instead of a particular row.
    RefreshTransferList(-1);
}

// True only for a transfer that is live and past the waiting state. An offer that nobody has
// answered yet does not count as running.
bool FileTransferRunning() {
    if (!TransfersMade)
        return false;
    TTransferTable& table = ClientTransfers().Table();
    for (const TTransRow& row : table.Rows()) {
        // Rows marked as removed remain in the table and have to be skipped here.
        if (row.Removed)
            continue;
        // A row holds just the two id bytes, and the lookup may find no transfer for them, hence
        // the null test below.
        const TTrans* t = table.Find({row.IdHi, row.IdLo});
        if (t && t->Live() && t->State != TTransferState::Waiting)
            return true;
    }
    return false;
}

void FileTransfersContactLeft(uint8_t peerId) {
    if (TransfersMade)
        ClientTransfers().PeerLeft(peerId);
}

// The common end of every sending path. contactIndex is the position in ContactList, not a session
// id; the result says whether the engine took the offer.
bool OfferFile(const QString& fileName, int contactIndex) {
    // Both limits are tested because the count and the vector are separate globals. With
    // ContactCount 3 and four entries, indices 1 to 3 pass; were the vector shorter, its size
    // would decide.
    if (contactIndex < 1 || contactIndex > ContactCount ||
        contactIndex >= int(ContactList.size()))
        return false;
    // A transfer id never shares a byte position with the running call's id.
    std::optional<TTransferId> callId;
    // Without a running call callId stays empty and the engine has no id to avoid.
    if (const TPhoneClient* phone = CallPhone(); phone && phone->InCall())
        callId = TTransferId{phone->CallId().Id1, phone->CallId().Id2};
    const bool sent = ClientTransfers().OfferFile(
        fileName.toStdString(), ViewOf(ContactList[size_t(contactIndex)]), callId);
    // Done whatever the outcome, so a refused offer does not leave the contact list disabled;
    // SendFileToSelected does the same when its dialog is cancelled.
    if (Form1 && Form1->ListBox1)
        Form1->ListBox1->setEnabled(true);
    return sent;
}

void DropFilesOnContactList(const QStringList& files, int row) {
    // Tested before the row, so dropping several files brings the message even when they land on
    // empty space.
    if (files.size() > 1) {
        DlgWin.ShowMsg(3, false, Tr("Je možné přenést pouze jeden soubor.",
                                    "Only one file can be transfered at once."));
        return;
    }
    // Rows of the list are not contacts one to one: other kinds of row exist too, and a contact
    // row carries its ContactList position in Index. Dropping on anything but a contact does
    // nothing.
    if (files.isEmpty() || row < 0 || row >= int(ListRows.size()) ||
        ListRows[size_t(row)].Kind != rkContact)
        return;
    const int k = ListRows[size_t(row)].Index;
    if (k < 1 || k > ContactCount || k >= int(ContactList.size()))
        return;
    const Tklient& c = ContactList[size_t(k)];
    if (c.Id <= 0 || c.Status == psOffline) {
        DlgWin.ShowMsg(3, false, Tr("Příjemce musí být přítomen a používat Vantok.",
                                    "User must be connected and use Vantok."));
        return;
    }
    OfferFile(files.front(), k);
}

void DropFilesOnChat(TForm2& w, const QStringList& files) {
    const TChatWinState& s = w.State();
    // Rooms, several items, non-local links (which arrive as empty names), folders and missing
    // files are all ignored without a message.
    if (s.IsRoom || files.size() != 1 || files.front().isEmpty() ||
        !QFileInfo(files.front()).isFile())
        return;
    const int k = ContactOfId(uint8_t(s.ContactId));
    // The window remembers both a session id and a login. If the id now belongs to a contact with
    // another login, the file must not go to that person, so the drop is ignored.
    if (k == 0 || ContactList[size_t(k)].Login != s.ContactLogin)
        return;
    const Tklient& c = ContactList[size_t(k)];
    // The reasons that have a message are tested first and are written into the chat itself; a
    // contact who is merely offline is passed over silently below.
    if (c.Kind != ckNative) {
        w.AddNoteLine(sChatFileNativeOnly);
        return;
    }
    if (!c.CanFiles) {
        w.AddNoteLine(sPeerNoFileTransfer);
        return;
    }
    if (c.Id <= 0 || c.Status == psOffline)
        return;
    // The note appears only once the engine has taken the offer, so the chat never claims a
    // sending that did not start. The view is formatted after both lines are added and scrolled
    // last, when the new height is known.
    if (OfferFile(files.front(), k)) {
        w.RichView1->AddText(csNote, QStringLiteral(" "), true);
        w.RichView1->AddText(csNote, sChatSendingFile + files.front(), true);
        w.RichView1->FormatView();
        w.RichView1->RepaintView();
        w.RichView1->ScrollToEnd();
    }
}

void AcceptFileDrops(TForm2& w) {
    // One filter serves both viewports; it belongs to the window, not to either of them.
    auto* filter = new TDropOnChat(w);
    for (QWidget* target : {static_cast<QWidget*>(w.RichView1->viewport()),
                            static_cast<QWidget*>(w.Memo2->viewport())}) {
        target->setAcceptDrops(true);
        target->installEventFilter(filter);
    }
}

// Checks the contact before the file dialog, so the user does not choose a file in vain, and looks
// the contact up once more afterwards.
void SendFileToSelected(TForm1& f) {
    if (!NatProbeDone) {
        DlgWin.ShowMsg(2, false,
                       Tr("Nebylo dokončeno testování NAT, vyčkejte prosím několik sekund a po "
                          "té akci opakujte",
                          "Testing of NAT is not finished yet. Please wait for few seconds and "
                          "then retry your operation."));
        return;
    }
    const int k = f.ListBox1->GetSelectedContact();
    if (k < 1 || k > ContactCount || k >= int(ContactList.size()))
        return;
    // A copy, not a reference: the dialog below runs its own event loop, during which the list can
    // change, and the login and id are needed afterwards for the comparison.
    const Tklient c = ContactList[size_t(k)];
    if (c.Id == 0 || c.Status == psOffline)
        return;
    if (c.Kind != ckNative) {
        DlgWin.ShowMsg(2, false,
                       Tr("Poslat soubor je možné pouze uživateli používající Vantok",
                          "You can send a file to Vantok user only"));
        return;
    }
    if (!c.CanFiles) {
        DlgWin.ShowMsg(2, false,
                       Tr("Klient zvoleného uživatele neumožňuje přenos souborů.",
                          "Client of selected user does not allow to use file transfer."));
        return;
    }
    const QString file = QFileDialog::getOpenFileName(&f, QString(), QString(),
                                                      Tr("Vše (*)", "All (*)"));
    if (file.isEmpty()) {
        f.ListBox1->setEnabled(true);
        return;
    }
    // The list may have been rebuilt while the dialog was open.
    for (int i = 1; i <= ContactCount && i < int(ContactList.size()); ++i) {
        // Both login and id must match, so a contact who meanwhile signed in again under a new id
        // no longer counts as the chosen one. The index may differ: a contact chosen at 2 and now
        // at 5 is offered the file as 5. If nobody matches, nothing is sent.
        const Tklient& now = ContactList[size_t(i)];
        if (now.Login == c.Login && now.Id == c.Id && now.Status != psOffline &&
            now.Kind == ckNative) {
            OfferFile(file, i);
            return;
        }
    }
}

// Called by the engine through TClientTransferEnv for an incoming offer. It only displays the
// offer; the answer comes later through FollowFileLink.
void ShowFileOffer(const TTrans& t) {
    const int k = ContactOfId(t.PeerId);
    if (k == 0) {
        // A sender who is not in the contact list gets a two-byte frame with our own id instead of
        // a window, and the user sees nothing.
        const uint8_t note[2] = {mcUnknownSender, OwnSessionId};
        SendFrameCopy(note, 2);
        return;
    }
    const Tklient& c = ContactList[size_t(k)];
    const QString login = FromCp1250(c.Login);
    const QString caption = c.Alias.isEmpty() ? login : c.Alias;
    TForm2* w = OpenOfferWindow(c, t.PeerId, caption);
    if (!w) {
        return;
    }
    TChatWinState& s = w->State();
    TChatView* v = w->RichView1;
    const QString name = QString::fromStdString(t.FilePath);
    if (!c.Alias.isEmpty())
        v->AddText(csNote,
                   Tr("# Uživatel \"", "# User \"") + c.Alias + QStringLiteral("\" (") + login +
                       Tr(") zasílá soubor", ") is sending file"),
                   true);
    else
        v->AddText(csNote,
                   Tr("# Uživatel \"", "# User \"") + login +
                       Tr("\" zasílá soubor", "\" is sending file"),
                   true);
    v->AddText(csNote, Tr("# Název: ", "# Name: ") + name, true);
    v->AddText(csNote, Tr("# Velikost: ", "# Size: ") + FormatByteSize(t.Size), true);

    Tlnks link;
    // Kind 2 together with the commands "accp" and "refs" is what FollowFileLink recognizes; a
    // change here has to be made there too.
    link.Kind = 2;
    link.PeerId = t.PeerId;
    // The two id bytes and PeerId are all that FollowFileLink uses to find the transfer again. The
    // link holds no pointer to it, so it does no harm if the transfer is gone by the time of the
    // click.
    link.Byte1 = t.IdHi;
    link.Byte2 = t.IdLo;
    link.Value = t.Size;
    link.FileName = name;
    link.SenderLogin = login;
    AddOfferLinks(*w, link, QStringLiteral("accp"), Tr("Přijmout", "Accept"),
                  QStringLiteral("refs"), Tr("Odmítnout", "Refuse"));
    GlobalHinter.ShowAlert(FileAlertPicture, caption, Tr("* Zasílá soubor *", "* Sending File *"),
                           s.Number);
    if (Form1 && Form1->Sounds)
        Form1->Sounds->PlayEventSound(TSoundEvent::FileOffer);
}

// False means that the link is not a file offer. True means only that the click was dealt with,
// not that the file was accepted: refusing, cancelling the folder choice and a vanished offer
// return true as well.
bool FollowFileLink(TForm2& w, int jumpId) {
    Tlnks* link = w.Links.At(jumpId);
    if (!link || link->Kind != 2 ||
        (link->Command != QLatin1String("accp") && link->Command != QLatin1String("refs")))
        return false;
    // The command, id and peer are copied out of the link before RemoveOfferLinks, and the link is
    // not read after that.
    const bool accept = link->Command == QLatin1String("accp");
    const TTransferId id{link->Byte1, link->Byte2};
    const uint8_t peer = uint8_t(link->PeerId);
    // The pair is removed by the id of its accept link, which comes directly before the refuse
    // link: a click on refuse link 7 removes from 6. Doing it before any dialog opens means that
    // one offer cannot be answered twice.
    RemoveOfferLinks(w, accept ? jumpId : jumpId - 1);
    const TTrans* t = ClientTransfers().Find(id);
    if (!accept) {
        if (t && t->PeerId == peer)
            ClientTransfers().RefuseOffer(id);
        w.Memo2->setFocus();
        return true;
    }
    // The id alone is not enough, since it could meanwhile stand for a transfer with another
    // contact; the peer must match as well, here and for a refusal.
    if (!t || t->PeerId != peer)
        return true;
    const auto cancelledBySender = [&w] {
        w.AddNoteLine(Tr("# Přenos souboru byl stornován odesílatelem.",
                         "# File transfer cancelled by sender."));
    };
    // Only an offer still waiting for its answer can be accepted.
    if (t->State != TTransferState::Waiting) {
        cancelledBySender();
        return true;
    }
    // Stays empty when the user is not asked for a place, and AcceptOffer then gets no path from
    // here.
    std::string chosen;
    if (ofAskLocation) {
        QString folder = DownloadDir;
        if (!SelectDirectory(QStringLiteral("Vyberte adresář pro uložení souboru"), QString(),
                             folder, &w)) {
            // Closing the folder picker counts as a refusal, because the links are already gone
            // and the offer could not be answered later.
            ClientTransfers().RefuseOffer(id);
            w.Memo2->setFocus();
            return true;
        }
        chosen = PathInFolder(folder.toStdString(), t->FilePath);
    }
    // The sender may cancel while the folder picker or one of the acceptance's dialogs is open.
    if (ClientTransfers().AcceptOffer(id, chosen) == TAcceptOutcome::Cancelled)
        cancelledBySender();
    return true;
}
