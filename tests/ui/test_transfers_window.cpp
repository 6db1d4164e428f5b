// The transfers window and the file-exists dialog: the connection and direction texts of every
// state in both languages, the byte counts and times, the list (stopped transfers left out),
// stop and remove, and the dialog's resume button and default answer.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <fstream>

#include "lang/languages.h"
#include "settings/settings_globals.h"
#include "tests/support/test_app.h"
#include "ui/dialogs/file_exist_dialog.h"
#include "ui/dialogs/transfer_texts.h"
#include "ui/dialogs/transfers_window.h"
#include "localserver/udp_services.h"
#include "tests/support/file_transfer_sides.h"
#include "tests/support/wait_until.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/controls/contact_rows.h"
#include "ui/main/file_transfers_ui.h"
#include "ui/chat/chat_view.h"
#include "ui/chat/chat_window.h"
#include "ui/chat/chat_windows.h"
#include "session/contacts/contact_record.h"
#include "session/session_state.h"
#include "session/wire/message_codes.h"
#include "transfer/transfer_messages.h"

namespace {

using S = TTransferState;

// Direction 1 is sending and 2 is receiving; the last argument of both text functions picks
// English when true and Czech when false. The connection text does not depend on the direction.
TEST(TransferTexts, StatesInBothLanguages) {
    struct TCase {
        S State;
        uint8_t Direction;
        const char *Connection, *DirectionCz, *DirectionEn;
    };
    const TCase cases[] = {
        {S::Stopped, 1, "Transfer is not active", "Odesílání - UKONČENO", "Sending - STOPPED"},
        {S::Waiting, 1, "-", "Odesílání - POTVRZENÍ OD PŘÍJEMCE...", "Sending - WAITING CONFIRMATION..."},
        {S::Waiting, 2, "-", "Příjem - ČEKÁNÍ NA ODESÍLATELE...", "Receiving - WAITING FOR SENDER..."},
        {S::Requesting, 2, "Requesting NAT-Traversal data...", "Příjem", "Receiving"},
        {S::Establishing, 1, "Establishing direct connection...", "Odesílání", "Sending"},
        {S::Direct, 1, "Direct client - client (UDP)", "Odesílání", "Sending"},
        {S::DirectFailed, 1, "Direct connection failed", "Odesílání", "Sending"},
        {S::Rejected, 1, "-", "Odesílání - PŘÍJEMCE ODMÍTL", "Sending - REJECTED BY RECEIVER"},
        {S::Relayed, 2, "Relayed by server (HTTP)", "Příjem", "Receiving"},
        {S::RelayConnecting, 1, "Connecting to HTTP server...", "Odesílání", "Sending"},
        {S::Cancelled, 2, "Cancelled", "Příjem - UKONČENO", "Receiving - STOPPED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.State));
        EXPECT_EQ(TransferConnectionText(c.State, true), QString::fromUtf8(c.Connection));
        // No worker and 0 of 10 bytes done, so the wording here comes from the state and the
        // direction alone.
        EXPECT_EQ(TransferDirectionText(c.Direction, c.State, false, 0, 10, false),
                  QString::fromUtf8(c.DirectionCz));
        EXPECT_EQ(TransferDirectionText(c.Direction, c.State, false, 0, 10, true),
                  QString::fromUtf8(c.DirectionEn));
    }
    // The Czech connection texts are sampled here. Finished without a path gives the word for
    // none, since this overload cannot tell whether the transfer ran direct or relayed.
    EXPECT_EQ(TransferConnectionText(S::Direct, false), QString::fromUtf8("Přímé klient - klient (UDP)"));
    EXPECT_EQ(TransferConnectionText(S::Finished, false), QString::fromUtf8("Žádné"));
}

// An accepted offer that cannot be stored: the link's acceptance and the one at once word it
// differently; the path is quoted as given.
TEST(TransferTexts, AcceptanceFailuresInBothLanguages) {
    using P = TTransferProblem;
    struct TCase {
        P What;
        const char *Cz, *En;
    };
    const TCase cases[] = {
        {P::LinkCannotCreate,
         "Soubor \"/d/a b.txt\" nelze zapsat!\rSoubor je chráněn proti zápisu nebo je právě používán.",
         "File \"/d/a b.txt\" can not be open for writing!\rThis file is write proctected or used "
         "by another application."},
        {P::LinkCannotWrite,
         "Soubor \"/d/a b.txt\" nelze zapsat!\rSoubor je chráněn proti zápisu nebo je právě "
         "používán. Zvolte jiný název nebo umístění.",
         "File \"/d/a b.txt\" can not be open for writing!\rThis file is write protected or used "
         "by another application. Rename it or choose new location."},
        {P::LinkNoSpace, "Pro soubor \"/d/a b.txt\" není na disku dostatek místa.",
         "File \"/d/a b.txt\" requires more disk space."},
        {P::CannotWrite,
         "Soubor \"/d/a b.txt\" nelze zapsat!\rSoubor je chráněn proti zápisu nebo je právě používán.",
         "Cannot write to file \"/d/a b.txt\"!\rFile is write protected or is in use now."},
        {P::NoSpace, "Pro soubor \"/d/a b.txt\" není na disku dostatek místa.",
         "File \"/d/a b.txt\" is too large, not enought free space on disc"},
    };
    // TransferProblemText takes its language from the global LanguageIndex (0 Czech, 1 English)
    // rather than from an argument, so the index is saved here and put back after the loop.
    const int language = LanguageIndex;
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.What));
        LanguageIndex = 0;
        EXPECT_EQ(TransferProblemText(c.What, QStringLiteral("/d/a b.txt")), QString::fromUtf8(c.Cz));
        LanguageIndex = 1;
        EXPECT_EQ(TransferProblemText(c.What, QStringLiteral("/d/a b.txt")), QString::fromUtf8(c.En));
    }
    LanguageIndex = language;
}

// The overload with a path uses it for a finished transfer: Finished with Relay reads "Relayed by
// server (HTTP)". Stopped with Relay still reads "Transfer is not active", and a terminated direct
// transfer reports the termination, not its path.
TEST(TransferTexts, AFinishedTransferNamesItsPath) {
    using S = TTransferState;
    using P = TTransferPath;
    struct TCase {
        S State;
        P Path;
        const char* Cz;
        const char* En;
    };
    const TCase cases[] = {
        {S::Finished, P::Direct, "Přímé klient - klient (UDP)", "Direct client - client (UDP)"},
        {S::Finished, P::Relay, "Přes server (HTTP)", "Relayed by server (HTTP)"},
        {S::Finished, P::None, "Žádné", "None"},
        {S::Terminated, P::Direct, "Spojení přerušeno", "Connection terminated"},
        {S::Stopped, P::Relay, "Tento přenos není aktivní", "Transfer is not active"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.En);
        EXPECT_EQ(TransferConnectionText(c.State, c.Path, false), QString::fromUtf8(c.Cz));
        EXPECT_EQ(TransferConnectionText(c.State, c.Path, true), QString::fromUtf8(c.En));
    }
}

// With a worker, the byte count decides the ending: Finished at 100 of 100 is FINISHED, at 99 it
// is STOPPED. Terminated works the other way round: 40 of 100 is STOPPED, while 100 of 100 adds no
// ending at all.
TEST(TransferTexts, EndsTellFinishedFromStopped) {
    struct TCase {
        S State;
        bool Worker;
        int64_t Done;
        const char* Text;
    };
    const TCase cases[] = {
        {S::Finished, true, 100, "Receiving - FINISHED"},
        {S::Finished, true, 99, "Receiving - STOPPED"},  // ended short of the size
        {S::Terminated, true, 40, "Receiving - STOPPED"},
        {S::Terminated, true, 100, "Receiving"},
        {S::Finished, false, 100, "Receiving"},  // no worker: nothing is known of the bytes
    };
    for (const auto& c : cases)
        EXPECT_EQ(TransferDirectionText(2, c.State, c.Worker, c.Done, 100, true), c.Text)
            << int(c.State) << " " << c.Done;
    // The button has two meanings. In these states there is still something to stop; in the second
    // list the transfer has ended, so the same button offers to remove the record. The first loop
    // checks the English text, the second the Czech one.
    for (S s : {S::Waiting, S::Requesting, S::Establishing, S::Direct, S::Relayed,
                S::RelayConnecting})
        EXPECT_EQ(TransferStopButtonText(s, true), "Stop transfer") << int(s);
    for (S s : {S::Stopped, S::Finished, S::DirectFailed, S::Terminated, S::Rejected,
                S::Cancelled})
        EXPECT_EQ(TransferStopButtonText(s, false), QString::fromUtf8("Odstranit záznam")) << int(s);
}

// The alert is chosen from the state first and the byte count second. Finished with at least the
// full size (100 or 120 of 100) announces success and 99 of 100 announces a termination. The state
// Terminated itself raises no alert, nor do the cancelled, stopped, rejected and failed ones,
// whatever their count.
TEST(TransferTexts, OnlyAFinishedTransferShortOfItsSizeIsTerminated) {
    using A = TTransferEndAlert;
    const struct {
        S State;
        int64_t Done;
        A Alert;
    } cases[] = {
        {S::Finished, 100, A::Finished},   {S::Finished, 120, A::Finished},
        {S::Finished, 99, A::Terminated},  {S::Finished, 0, A::Terminated},
        {S::Cancelled, 40, A::None},       {S::Stopped, 0, A::None},
        {S::Rejected, 0, A::None},         {S::Terminated, 50, A::None},
        {S::DirectFailed, 0, A::None},     {S::Cancelled, 100, A::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.State));
        SCOPED_TRACE(c.Done);
        EXPECT_EQ(TransferEndAlert(c.State, c.Done, 100), c.Alert);
    }
}

TEST(TransferTexts, ByteCountsAndTimes) {
    EXPECT_EQ(ExistSizeText(0), "0 B");
    // 1024 is the last size shown in bytes alone; from 1025 on a second figure follows in
    // brackets. Digits are grouped in threes by spaces.
    EXPECT_EQ(ExistSizeText(1024), "1 024 B");
    EXPECT_TRUE(ExistSizeText(1025).startsWith("1 025 B (")) << ExistSizeText(1025).toStdString();
    EXPECT_TRUE(ExistSizeText(1025).endsWith(")"));
    EXPECT_TRUE(ExistSizeText(1234567890).startsWith("1 234 567 890 B ("));

    // Running direct: the last second's speed; finished: the average from the start.
    const auto running = TransferFigures(1000, 0, 11000, 512 * 1024, 0, 1024 * 1024, 100 * 1024);
    EXPECT_EQ(running.Elapsed, "0:00:10");
    EXPECT_FALSE(running.Average);
    EXPECT_EQ(running.Speed, "100.0 KB/s");
    EXPECT_EQ(running.Remaining, "0:00:10");  // 512 KiB left at 51.2 KB/s average
    EXPECT_EQ(running.Percent, 50);
    // Once an end time is set the clock no longer counts: 3604000 - 1000 is 3603 s, or 1:00:03,
    // although the current time is far later. 3603 KiB over 3603 s is the 1.0 KB/s average.
    const auto relayEnded =
        TransferFigures(1000, 3604000, 99999999, 3603 * 1024, 0, 3603 * 1024, -1);
    EXPECT_TRUE(relayEnded.Average);
    EXPECT_EQ(relayEnded.Elapsed, "1:00:03");
    EXPECT_EQ(relayEnded.Percent, 100);
    EXPECT_EQ(relayEnded.Speed, "1.0 KB/s");
    EXPECT_EQ(relayEnded.Remaining, "0:00:00");
    // A start time of 0 means not started, so both times are dashes instead of 5 s counted from
    // zero.
    const auto notStarted = TransferFigures(0, 0, 5000, 0, 0, 100, 0);
    EXPECT_EQ(notStarted.Elapsed, "-");
    EXPECT_EQ(notStarted.Remaining, "-");
    // The resumed part does not count towards the speed.
    const auto resumed = TransferFigures(1000, 3000, 9000, 4096, 2048, 8192, -1);
    EXPECT_EQ(resumed.Speed, "1.0 KB/s");
}

// An environment without a second side, for driving the window alone. Frames are recorded instead
// of sent, so a test can inspect them, and the questions to the user are answered with a refusal.
class TNoPeer : public TFileTransferEnv {
public:
    std::vector<TTransferBytes> Sent;
    uint8_t OwnId() const override { return 4; }
    std::string OwnLogin() const override { return "me"; }
    void Send(const TTransferBytes& f) override { Sent.push_back(f); }
    // Whatever id is asked for is reported as an online contact, so an offer is not turned down
    // because its receiver is missing.
    std::optional<TContactView> ContactById(uint8_t id) const override {
        TContactView c;
        c.Id = id;
        c.Online = true;
        c.Login = "peer";
        return c;
    }
    TFileTransferSettings Settings() const override { return {}; }
    std::vector<std::string> LocalAddresses() override { return {}; }
    TServerEndpoint Server() const override { return {}; }
    std::string RelayUrl() const override { return {}; }
    uint8_t NatType() const override { return 0; }
    // Posted work is dropped, not queued, so the test sees just what happens inside the calls it
    // makes itself.
    void Post(std::function<void()>) override {}
    void ShowFileOffer(const TTrans&) override {}
    TFileExistChoice AskFileExists(const TFileExistQuestion&) override {
        return TFileExistChoice::Cancel;
    }
    std::optional<std::string> AskSaveAs(const std::string&) override { return std::nullopt; }
    void Problem(TTransferProblem, const std::string&) override {}
    std::optional<uint64_t> FreeSpace(const std::string&) override { return std::nullopt; }
    void BlockedAlert(const std::string&) override {}
    void ReceivingAlert(const std::string&) override {}
    void TransfersChanged(int, bool) override {}
    void RaisePriority(bool) override {}
};

TEST(TransfersWindow, ListStopAndRemove) {
    EnsureTestApp();
    LanguageIndex = 1;
    QTemporaryDir dir;
    // The window works on transfers and transfers sends through env, so they are declared in this
    // order and destroyed in the reverse one.
    TNoPeer env;
    TFileTransfers transfers(env);
    TForm3 w(transfers);
    TContactView to;
    to.Id = 7;
    to.Online = true;
    to.Login = "peer";
    std::vector<std::string> paths;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        paths.push_back(dir.filePath(name).toStdString());
        // The temporary stream closes at the end of this statement, so the byte is on disk before
        // the file is offered.
        std::ofstream(paths.back()) << "x";
        ASSERT_TRUE(transfers.OfferFile(paths.back(), to));
    }
    auto& rows = transfers.Table().Rows();
    // Finds the record through the ids held in the table row, so a row and its record can be
    // checked separately after a removal.
    auto rec = [&](int row) {
        return transfers.Table().Find({rows[size_t(row)].IdHi, rows[size_t(row)].IdLo});
    };
    rec(1)->State = S::Stopped;  // a stopped transfer leaves the list
    w.RefreshList(2);
    ASSERT_EQ(w.sListBox1->count(), 2);
    EXPECT_EQ(w.sListBox1->item(0)->text(), "a.txt");
    EXPECT_EQ(w.sListBox1->currentRow(), 1);  // the line of row 2
    EXPECT_EQ(w.infsoubor->text(), "c.txt");
    EXPECT_EQ(w.infumist->text(), dir.path());
    EXPECT_EQ(w.infsmer->text(), "Sending - WAITING CONFIRMATION...");
    EXPECT_EQ(w.infrych->text(), "-");  // no worker yet
    EXPECT_EQ(w.sBitBtn1->text(), "Stop transfer");
    EXPECT_FALSE(w.sBitBtn4->isEnabled());

    // Stop without a worker: the cancel notice goes out and the line offers removal.
    env.Sent.clear();
    w.sBitBtn1Click();
    ASSERT_EQ(env.Sent.size(), 1u);
    EXPECT_EQ(env.Sent[0][0], 0x80);
    // Byte 2 of the notice carries the receiver, here the id 7 of the contact the files were
    // offered to.
    EXPECT_EQ(env.Sent[0][2], 7);
    EXPECT_EQ(rec(2)->State, S::Cancelled);
    EXPECT_EQ(w.sBitBtn1->text(), "Remove record");
    EXPECT_EQ(w.infsmer->text(), "Sending - STOPPED");
    // The same button now removes, because the first click left the transfer cancelled. Removal
    // only marks the row: the table keeps its length and the record can still be found by its id,
    // while the list drops the line and selects the one that is left.
    w.sBitBtn1Click();  // remove
    EXPECT_TRUE(rows[2].Removed);
    EXPECT_NE(rec(2), nullptr);  // the record stays
    ASSERT_EQ(w.sListBox1->count(), 1);
    EXPECT_EQ(w.sListBox1->currentRow(), 0);

    // A removed row is taken again by the next transfer.
    ASSERT_TRUE(transfers.OfferFile(paths[0], to));
    // The length stays at 3 because the new offer reuses the marked row 2 instead of adding a
    // fourth. Row numbers held elsewhere therefore stay in range, but a row may come to stand for
    // another transfer.
    EXPECT_EQ(rows.size(), 3u);
    EXPECT_FALSE(rows[2].Removed);

    // Nothing selected: every value "-".
    w.RefreshList(-1);
    w.sListBox1->setCurrentRow(-1);
    EXPECT_EQ(w.infsoubor->text(), "-");
    EXPECT_FALSE(w.sBitBtn1->isEnabled());
}

// Choice 0 is overwrite and 3 is cancel. FormShow derives the resume button from the two sizes: 10
// of 20 bytes can be continued, while an equal or longer file leaves nothing to append.
TEST(FileExistDialog, ResumeOnlyForAShorterFileAndCancelByDefault) {
    EnsureTestApp();
    LanguageIndex = 1;
    TFileExistDlg d;
    struct TCase {
        int64_t Existing, Incoming;
        bool Resume;
    };
    for (const TCase& c : {TCase{10, 20, true}, TCase{20, 20, false}, TCase{30, 20, false}}) {
        d.ExistingSize = c.Existing;
        d.IncomingSize = c.Incoming;
        // Set to something other than cancel first, so that the 3 expected below must come from
        // FormShow.
        d.Choice = 0;
        d.FormShow();
        EXPECT_EQ(d.sBitBtn2->isEnabled(), c.Resume) << c.Existing;
        EXPECT_EQ(d.Choice, 3);
    }
    d.ExistingSize = 1025;
    d.FormShow();
    EXPECT_TRUE(d.lsize->text().startsWith("1 025 B ("));
    EXPECT_EQ(d.windowTitle(), "File already exists");
    // The texts are set each time the dialog is shown, so a change of language needs another
    // FormShow to become visible.
    LanguageIndex = 0;
    d.FormShow();
    EXPECT_EQ(d.sBitBtn2->text(), QString::fromUtf8("Navázat"));
    EXPECT_EQ(d.sBitBtn2->toolTip(),
              QString::fromUtf8("Naváže na staženou část souboru a bude pokračovat v přenosu"));
}

TEST(TransfersWindow, FilesDroppedOnTheContactList) {
    EnsureTestApp();
    LanguageIndex = 1;
    QTemporaryDir dir;
    const QString file = dir.filePath("drop.txt");
    std::ofstream(file.toStdString()) << "dropped";
    ContactList.assign(3, Tklient{});
    ContactList[1].Login = "online";
    ContactList[1].Id = 5;
    ContactList[1].Status = psPresent;
    ContactList[2].Login = "offline";
    ContactCount = 2;
    ListRows = {{rkGroup, 0}, {rkContact, 1}, {rkContact, 2}};
    ClientTransfers().Clear();
    struct TCase {
        const char* What;
        QStringList Files;
        int Row;
        const char* Warning;  // nullptr: none
        bool Offered;
    };
    // The drops on a group or on no line are ignored silently; the two with a warning have a
    // contact under them. Two files are refused even for the online contact, so the file count
    // matters there before the status could help.
    const TCase cases[] = {
        {"two files", {file, file}, 1, "Only one file can be transfered at once.", false},
        {"a group line", {file}, 0, nullptr, false},
        {"no line", {file}, -1, nullptr, false},
        {"an offline contact", {file}, 2, "User must be connected and use Vantok.", false},
        {"an online contact", {file}, 1, nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // Shown dialogs and table rows pile up over the cases, so each case is judged by the
        // growth since this point.
        const int shown = int(DlgWin.Shown().size());
        const size_t rows = ClientTransfers().Table().Rows().size();
        DropFilesOnContactList(c.Files, c.Row);
        if (c.Warning) {
            EXPECT_EQ(DlgWin.LastText(), c.Warning);
        } else {
            EXPECT_EQ(int(DlgWin.Shown().size()), shown);
        }
        EXPECT_EQ(ClientTransfers().Table().Rows().size(), rows + (c.Offered ? 1 : 0));
    }
    const auto& r = ClientTransfers().Table().Rows().back();
    // 5 is the id of the online contact, which shows that the line was turned into the right
    // contact and not used as an id.
    EXPECT_EQ(ClientTransfers().Find({r.IdHi, r.IdLo})->PeerId, 5);
    ClientTransfers().Clear();
    ContactList.clear();
    ContactCount = 0;
    ListRows.clear();
}

// The offer's accept link: the note about the sender's cancellation follows a cancellation
// before the click or while the file-exists dialog was open, never the user's own refusal.
TEST(TransfersWindow, TheAcceptLinkTellsOfTheSendersCancellation) {
    EnsureTestApp();
    ApplyEnglishTexts();
    QTemporaryDir dir;
    // make_tuple copies the values, so the settings can be changed freely and written back through
    // std::tie at the end.
    const auto saved = std::make_tuple(ofConfirmReception, ofAlwaysSaveFolder, ofAskLocation,
                                       ofPerUserSubfolder, DownloadDir, FileExistsAction);
    // These settings place the file in the temporary folder without asking for a location, which
    // leaves the file-exists dialog as the one question that can come up.
    ofConfirmReception = ofAlwaysSaveFolder = true;
    ofAskLocation = ofPerUserSubfolder = false;
    DownloadDir = dir.path();
    FileExistsAction = 4;  // ask
    // Matches the ReceiverId of the offers below.
    OwnSessionId = 4;
    ChatWinStates = TChatPool();
    CreateChatWindows();
    ContactList.assign(2, Tklient{});
    ContactList[1].Login = "petr";
    ContactList[1].Id = 6;
    ContactList[1].Status = psPresent;
    ContactCount = 1;
    ClientTransfers().Clear();
    // When the sender's cancel notice arrives in relation to the click on the accept link.
    enum class TCancel { Never, BeforeClick, InDialog };
    struct TCase {
        const char* What;
        bool Exists;  // the offered name is there: the file-exists dialog asks
        int Choice;   // its answer: 0 overwrite, 3 cancel
        TCancel Cancel;
        bool Note;
        bool Accepted;
    };
    const TCase cases[] = {
        {"cancelled before the click", false, 3, TCancel::BeforeClick, true, false},
        {"cancelled in the dialog, then overwrite", true, 0, TCancel::InDialog, true, false},
        {"cancelled in the dialog, then refused", true, 3, TCancel::InDialog, false, false},
        {"refused in the dialog", true, 3, TCancel::Never, false, false},
        {"accepted", false, 3, TCancel::Never, false, true},
    };
    const QString note = "# File transfer cancelled by sender.";
    // Numbers both the offer and its file name, so the cases do not share a transfer or find a
    // file left by an earlier one. The name is built before the increment: the first case has
    // "offered 1.bin" and the id {1, 1}.
    uint8_t lo = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const QString name = QStringLiteral("offered %1.bin").arg(lo);
        if (c.Exists)
            std::ofstream(dir.filePath(name).toStdString()) << "old";
        TFileOffer o;
        o.SenderId = 6;
        o.ReceiverId = 4;
        o.Id = {1, lo++};
        o.Size = 500;
        o.FileName = name.toStdString();
        const auto offer = BuildFileOffer(o);
        // The built frame is handed in as if it had come from the wire; handling it opens the
        // sender's chat and puts the accept link there.
        ClientTransfers().HandleFrame(offer.data(), offer.size());
        const int n = ChatWinStates.FindBySessionId(6);
        ASSERT_GT(n, 0);
        TForm2* w = ChatWindow(n);
        ASSERT_NE(w, nullptr);
        int accept = -1;
        // The loop does not stop at the first match. The sender stays the same over the cases and
        // older offers may have left their links in the chat, so the last "accp" link is the one
        // of this offer.
        for (int i = 0; i < w->Links.Count(); ++i)
            if (w->Links.At(i)->Command == "accp")
                accept = i;
        ASSERT_GE(accept, 0);
        const auto cancel = BuildTransferNotice(mcTransferCancel, 6, 4, o.Id);
        if (c.Cancel == TCancel::BeforeClick)
            ClientTransfers().HandleFrame(cancel.data(), cancel.size());
        int asked = 0;
        if (c.Exists)
            QTimer::singleShot(0, [&] {
                ASSERT_NE(FileExistDlg, nullptr);
                ++asked;
                // The cancellation is delivered before the answer, while the dialog is still open.
                // That is the moment when an overwrite comes too late and must lead to the note.
                if (c.Cancel == TCancel::InDialog)
                    ClientTransfers().HandleFrame(cancel.data(), cancel.size());
                // The answer travels in Choice; done(0) just closes the dialog and is the same for
                // overwrite and cancel.
                FileExistDlg->Choice = c.Choice;
                FileExistDlg->done(0);
            });
        // Counted after a cancellation before the click has been handled, so the increase checked
        // below can come only from following the link.
        const int notes = int(w->RichView1->toPlainText().count(note));
        // The result is true for refused and cancelled offers too: it says that the link was
        // handled, not that the file was accepted.
        EXPECT_TRUE(FollowFileLink(*w, accept));
        EXPECT_EQ(asked, c.Exists ? 1 : 0);
        EXPECT_EQ(int(w->RichView1->toPlainText().count(note)), notes + (c.Note ? 1 : 0));
        // The record may be gone by now, so the pointer is tested first. A local port other than 0
        // is the sign that the reception was started.
        const TTrans* t = ClientTransfers().Find(o.Id);
        EXPECT_EQ(t && t->LocalPort != 0, c.Accepted);  // the acceptance went out
    }
    ClientTransfers().Clear();
    ContactList.clear();
    ContactCount = 0;
    FreeChatWindows();
    ChatWinStates = TChatPool();
    OwnSessionId = 0;
    std::tie(ofConfirmReception, ofAlwaysSaveFolder, ofAskLocation, ofPerUserSubfolder,
             DownloadDir, FileExistsAction) = saved;
}

TEST(TransfersWindow, FilesDroppedOnAChatWindow) {
    EnsureTestApp();
    ApplyEnglishTexts();  // the notes are the language's texts
    QTemporaryDir dir;
    const QString file = dir.filePath("chat drop.txt");
    std::ofstream(file.toStdString()) << "dropped";
    ChatWinStates = TChatPool();
    // The window's state is filled in before TForm2 is built for the same number 1. Its id and
    // login agree with ContactList[1] below, which ties the chat to that contact.
    TChatWinState& st = ChatWinStates.Window(1);
    st.ContactId = 6;
    st.ContactLogin = "petr";
    TForm2 w(1);
    ContactList.assign(2, Tklient{});
    ContactList[1].Login = "petr";
    ContactList[1].Id = 6;
    ContactList[1].Status = psPresent;
    ContactCount = 1;
    ClientTransfers().Clear();
    struct TCase {
        const char* What;
        QStringList Files;
        uint8_t Kind;
        bool CanFiles;
        const char* Line;  // in the view afterwards; nullptr: the view stays as it was
        bool Offered;
    };
    // Two files and a missing file leave the view untouched, whereas a partner who cannot take
    // files is explained in the chat itself. Only the last row adds a transfer.
    const TCase cases[] = {
        {"two files", {file, file}, ckNative, true, nullptr, false},
        {"a missing file", {file + "x"}, ckNative, true, nullptr, false},
        {"a Jabber partner", {file}, ckJabber, true, "You can send file only to Vantok user.", false},
        {"no file transfer", {file}, ckNative, false,
         "Client of selected user does not allow to use file transfer.", false},
        {"an online partner", {file}, ckNative, true, "Your are sending file ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // The same contact is rewritten for each case, so the window and its partner stay put
        // while the kind and the file permission change.
        ContactList[1].Kind = c.Kind;
        ContactList[1].CanFiles = c.CanFiles;
        const QString before = w.RichView1->toPlainText();
        const size_t rows = ClientTransfers().Table().Rows().size();
        DropFilesOnChat(w, c.Files);
        const QString after = w.RichView1->toPlainText();
        if (c.Line) {
            // Only the text added since the start of the case is searched, so a line left by an
            // earlier case cannot satisfy the check.
            EXPECT_TRUE(after.mid(before.size()).contains(c.Line)) << after.toStdString();
        } else {
            EXPECT_EQ(after, before);
        }
        EXPECT_EQ(ClientTransfers().Table().Rows().size(), rows + (c.Offered ? 1 : 0));
    }
    EXPECT_TRUE(w.RichView1->toPlainText().contains("Your are sending file " + file));
    ClientTransfers().Clear();
    ContactList.clear();
    ContactCount = 0;
    ChatWinStates = TChatPool();
}

// Two sides over loopback through the rendezvous; bobby's window announces the ends.
TEST(TransfersWindow, EndsAnnouncedOnceWithTheAntivirusRun) {
    EnsureTestApp();
    LanguageIndex = 1;
    TUdpServiceConfig sc;
    sc.Address = "127.0.0.1";
    // Port 0 lets the system pick free ports, so the real rendezvous port can be asked for only
    // after Start; the sides receive it below.
    sc.RendezvousPort = sc.AltPort = sc.ThirdPort = 0;
    TUdpServices udp(
        sc,
        [](uint8_t id) {
            return id == 1 || id == 2 ? std::optional<std::string>("127.0.0.1") : std::nullopt;
        },
        TUdpServices::TDeliver{});
    ASSERT_TRUE(udp.Start());
    QTemporaryDir da, db;
    TNet net;
    TSide a(net, 1, "alice", da.path().toStdString());
    TSide b(net, 2, "bobby", db.path().toStdString());
    a.Peer = &b;
    b.Peer = &a;
    b.S.FileTransferPort = 46300;
    // The peers and the server address are set before the transfers are created, since each side
    // serves as the environment of its own TFileTransfers.
    for (TSide* s : {&a, &b}) {
        s->ServerAt = {"127.0.0.1", udp.RendezvousPort()};
        s->Ft = std::make_unique<TFileTransfers>(*s);
    }
    TForm3 w(*b.Ft);
    std::vector<QString> alerts, scanned;
    // Both hooks are replaced by recorders, so no message box opens and no program runs.
    // StartProgram returns false to act as a scanner that could not be started, which is what
    // brings the third alert.
    w.Alert = [&](int, const QString& title, const QString& text) {
        alerts.push_back(title + ": " + text);
    };
    w.StartProgram = [&](const QString& program, const QString& file) {
        scanned.push_back(program + "|" + file);
        return false;
    };
    AntiVirusCheck = true;
    AntiVirusPath = "/opt/scanner/scan";
    const std::string src = da.filePath("my report.txt").toStdString();
    std::ofstream(src) << std::string(3000, 'r');
    ASSERT_TRUE(a.Ft->OfferFile(src, a.PeerView()));
    // Both sides know the transfer by the same id, so the one read from alice's newest row also
    // finds bobby's record.
    const TTransferId id{a.Ft->Table().Rows().back().IdHi, a.Ft->Table().Rows().back().IdLo};
    // Nothing delivers the frames by itself: this condition passes them between the sides and
    // polls bobby on each try. A frame is taken off the queue before it is handled, because
    // handling it may queue an answer.
    ASSERT_TRUE(WaitUntil([&] {
        while (!net.Queue.empty()) {
            auto [to, f] = net.Queue.front();
            net.Queue.pop_front();
            to->Ft->HandleFrame(f.data(), f.size());
        }
        b.Ft->Poll();
        const TTrans* t = b.Ft->Find(id);
        // Only bobby's end is awaited, as his transfers are the ones the window shows.
        return t && t->State == TTransferState::Finished;
    }, 20000));
    w.RefreshList(-1);
    // The timer handler is called directly. The first call raises the three alerts for the one
    // transfer; the second must add nothing, or the counts below would double.
    w.prenosfinishTimer();
    w.prenosfinishTimer();  // announced once
    const QString saved = QString::fromStdString(b.Ft->Find(id)->FilePath);
    ASSERT_EQ(alerts.size(), 3u);
    EXPECT_EQ(alerts[0], "File transfer finished: my report.txt");
    EXPECT_EQ(alerts[1], "Testing by antivirus: my report.txt");
    EXPECT_EQ(alerts[2], "Running antivirus failed!: my report.txt");
    ASSERT_EQ(scanned.size(), 1u);
    EXPECT_EQ(scanned[0], "/opt/scanner/scan|" + saved);  // the whole path as one argument
    // With the end announced there is nothing left to watch, so the timer has switched itself off.
    EXPECT_FALSE(w.prenosfinish.Enabled());
    EXPECT_EQ(w.infsmer->text(), "Receiving - FINISHED");
    EXPECT_TRUE(w.sBitBtn4->isEnabled());
    EXPECT_EQ(w.sLabel5->text(), "Average speed:");
    // The antivirus switch is global and would otherwise stay on for later tests.
    AntiVirusCheck = false;
    // Both sides drop their transfers while the rendezvous service is still running, and the
    // service is stopped last.
    a.Ft->Clear();
    b.Ft->Clear();
    udp.Stop();
}

}  // namespace
