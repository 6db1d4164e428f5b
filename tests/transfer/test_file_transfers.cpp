// Two clients' file-transfer sides in one process: their session frames are handed across as
// the server would forward them, the rendezvous and the HTTP relay are the local server's own,
// and the files travel over loopback UDP or through the relay, checked byte for byte.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <deque>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <random>

#include "localserver/http_relay.h"
#include "localserver/udp_services.h"
#include "platform/clock.h"
#include "session/wire/message_codes.h"
#include "tests/support/core_app.h"
#include "tests/support/file_transfer_sides.h"
#include "tests/support/wait_until.h"
#include "transfer/file_transfers.h"

namespace fs = std::filesystem;

namespace {

// The same size and seed give the same bytes on each call, so a test can rebuild the expected
// content instead of keeping it.
std::vector<uint8_t> Bytes(size_t n, uint32_t seed) {
    std::mt19937 g(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = uint8_t(g());
    return v;
}

// Replaces an existing file. The temporary stream is closed at the end of the statement, so the
// data can be read by others on return.
void WriteFile(const std::string& path, const std::vector<uint8_t>& d) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(d.data()),
                                                std::streamsize(d.size()));
}

// A file that cannot be opened reads as empty.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Alice (A, session 1) is the sender in the tests and bobby (B, session 2) the receiver. Their
// frames wait in Net until Pump hands them over, so a test can look at, change or drop a frame
// before the other side sees it. Net and Store are declared before the objects built on them and
// so outlive them.
class FileTransfers : public ::testing::Test {
protected:
    QTemporaryDir DirA, DirB;
    TNet Net;
    std::unique_ptr<TSide> A, B;
    std::unique_ptr<TUdpServices> Udp;
    TRelayStore Store;
    std::unique_ptr<THttpRelayServer> Http;

    void SetUp() override {
        EnsureCoreApp();
        TUdpServiceConfig sc;
        sc.Address = "127.0.0.1";
        // Port 0 lets the system choose free ports, so test processes running side by side do not
        // collide. The real number is known after Start, through RendezvousPort().
        sc.RendezvousPort = sc.AltPort = sc.ThirdPort = 0;
        Udp = std::make_unique<TUdpServices>(
            sc,
            [](uint8_t id) {
                // Only the two sessions of the fixture have an address; another id, such as the 3
                // or 9 used in later tests, is unknown.
                return id == 1 || id == 2 ? std::optional<std::string>("127.0.0.1")
                                          : std::nullopt;
            },
            TUdpServices::TDeliver{});
        ASSERT_TRUE(Udp->Start());
        Http = std::make_unique<THttpRelayServer>(Store);
        ASSERT_TRUE(Http->Start("127.0.0.1", 0));
        A = std::make_unique<TSide>(Net, 1, "alice", DirA.path().toStdString());
        B = std::make_unique<TSide>(Net, 2, "bobby", DirB.path().toStdString());
        // Each side needs the other one, so they are linked once both exist.
        A->Peer = B.get();
        B->Peer = A.get();
        B->S.FileTransferPort = 46100;
        // The addresses can be filled in only now, with both servers started. Ft is built last, on
        // a side that already has them.
        for (TSide* s : {A.get(), B.get()}) {
            s->ServerAt = {"127.0.0.1", Udp->RendezvousPort()};
            s->Relay = Http->RelayUrl();
            s->Ft = std::make_unique<TFileTransfers>(*s);
        }
    }
    // The time scale is reset here and not in the tests that change it, so a test that leaves
    // early at a failed ASSERT does not slow or speed up the next one. The transfers are cleared
    // while the servers still run, before these are stopped.
    void TearDown() override {
        SetTimeScale(1.0);
        A->Ft->Clear();
        B->Ft->Clear();
        WaitUntil([] { return false; }, 50);  // posts of the stopped workers drain
        Http->Stop();
        Udp->Stop();
    }
    // Delivers the frames on their way, then runs the event loop once.
    void Pump() {
        // The frame is copied out and removed before it is handled. Handling can queue answers,
        // which this same loop then delivers, and a test's dialog hook may call Pump again while
        // an acceptance is still under way.
        while (!Net.Paused && !Net.Queue.empty()) {
            auto [to, f] = Net.Queue.front();
            Net.Queue.pop_front();
            to->Ft->HandleFrame(f.data(), f.size());
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // WaitUntil with the session frames delivered before each check; with plain WaitUntil they
    // would stay in the queue. A condition that is never true simply runs both clients for the
    // given time.
    bool Until(const std::function<bool()>& pred, int ms = 20000) {
        return WaitUntil([&] {
            Pump();
            return pred();
        }, ms);
    }
    // Takes the last row of alice's table, so call it right after an offer and before the next
    // one. The table must not be empty.
    TTransferId OutId() const { return {A->Ft->Table().Rows().back().IdHi,
                                        A->Ft->Table().Rows().back().IdLo}; }
    // Both sides are polled first, so that the states read here are current. A missing record
    // counts as not ended: a refused offer, whose record bobby drops, would make this wait run
    // out, and such tests look at alice's state alone.
    bool BothEnded(TTransferId id) {
        A->Ft->Poll();
        B->Ft->Poll();
        const TTrans* a = A->Ft->Find(id);
        const TTrans* b = B->Ft->Find(id);
        return a && b && !a->Live() && !b->Live();
    }
    // Writes the file and offers it, but the offer stays queued until the next Pump. Tests use
    // that gap to shrink the file or rewrite the frame. The check is an EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    std::string Offer(size_t size, uint32_t seed, const std::string& name = "data.bin") {
        const std::string path = DirA.path().toStdString() + "/" + name;
        WriteFile(path, Bytes(size, seed));
        EXPECT_TRUE(A->Ft->OfferFile(path, A->PeerView()));
        return path;
    }
};

TEST_F(FileTransfers, DirectOverLoopbackArrivesWhole) {
    struct TCase {
        size_t Size;
        const char* Name;
    };
    A->S.RaisePriority = true;  // alice raises her priority while her transfers run
    // The sizes cover no data at all, a single byte, an odd length and 300 * 1024 = 307200 bytes.
    const TCase cases[] = {{0, "empty"}, {1, "one"}, {513, "odd"}, {300 * 1024, "big.dat"}};
    uint32_t seed = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string src = Offer(c.Size, seed++, c.Name);
        const TTransferId id = {A->Ft->Table().Rows().back().IdHi,
                                A->Ft->Table().Rows().back().IdLo};
        ASSERT_TRUE(Until([&] { return BothEnded(id); }));
        EXPECT_EQ(A->Ft->Find(id)->State, TTransferState::Finished);
        EXPECT_EQ(B->Ft->Find(id)->State, TTransferState::Finished);
        const std::string dst = DirB.path().toStdString() + "/" + c.Name;
        EXPECT_EQ(B->Ft->Find(id)->FilePath, dst);
        EXPECT_EQ(ReadFile(dst), ReadFile(src));
        // The sender's progress must reach the full size too, also for the empty file, where it is
        // 0.
        EXPECT_EQ(A->Ft->Progress(id).Done, int64_t(c.Size));
        EXPECT_FALSE(A->Ft->Progress(id).Relay);
    }
    // Every transfer that moved data was reported as direct by both sides.
    EXPECT_GE(A->SentOf(uint8_t(0xFA)) + B->SentOf(uint8_t(0xFA)), 2u);
    // Raised for each run and back to normal after it; bobby's option is off.
    EXPECT_EQ(A->Priority, (std::vector<bool>{true, false, true, false, true, false, true, false}));
    EXPECT_TRUE(B->Priority.empty());
    // The raises are counted, and a count of 0 shows that each one was taken back.
    EXPECT_EQ(A->Ft->PriorityRaiseCount(), 0);
    EXPECT_EQ(B->Ft->PriorityRaiseCount(), 0);
}

TEST_F(FileTransfers, RelayedWhenNoDirectPathOpens) {
    // This path waits for a server that does not answer, so the test runs at a changed time scale;
    // TearDown sets it back to 1.0.
    SetTimeScale(0.02);
    for (TSide* s : {A.get(), B.get()}) {
        // Without local addresses and with the rendezvous port moved by 7, neither side has an
        // address to offer the other. The relay address stays set and is the one way left.
        s->Local.clear();
        s->ServerAt.Port = uint16_t(Udp->RendezvousPort() + 7);  // nobody answers there
    }
    A->Nat = 2;  // alice's NAT test passed: her firewall is the likely cause, she is told
    // 700 * 1024 + 3 = 716803 bytes, so the file does not end on a 1024-byte boundary.
    const std::string src = Offer(700 * 1024 + 3, 7);
    const TTransferId id = OutId();
    ASSERT_TRUE(Until([&] { return BothEnded(id); }, 60000));
    EXPECT_EQ(A->Ft->Find(id)->State, TTransferState::Finished);
    EXPECT_EQ(B->Ft->Find(id)->State, TTransferState::Finished);
    EXPECT_TRUE(B->Ft->Progress(id).Relay);
    EXPECT_EQ(ReadFile(DirB.path().toStdString() + "/data.bin"), ReadFile(src));
    // 0xFA is the code counted as the direct-path report in the loopback test; a relayed transfer
    // must not send it.
    EXPECT_EQ(A->SentOf(uint8_t(0xFA)), 0u);
    EXPECT_EQ(A->Problems, std::vector<TTransferProblem>{TTransferProblem::FirewallBlocked});
    EXPECT_TRUE(B->Problems.empty());
}

TEST_F(FileTransfers, NoServerAnswerAndNoRelayGivesUp) {
    SetTimeScale(0.02);
    for (TSide* s : {A.get(), B.get()}) {
        // Closes each route in turn: no local addresses, no relay, no local attempt first, and a
        // rendezvous port where nobody answers.
        s->Local.clear();
        s->Relay.clear();
        s->S.LocalFirst = false;
        s->ServerAt.Port = uint16_t(Udp->RendezvousPort() + 7);
    }
    Offer(1000, 8);
    const TTransferId id = OutId();
    ASSERT_TRUE(Until([&] { return BothEnded(id); }, 30000));
    for (TSide* s : {A.get(), B.get()}) {
        // Neither side can blame the other, so both stop by themselves and each reports the
        // missing server exactly once.
        EXPECT_EQ(s->Ft->Find(id)->State, TTransferState::Stopped);
        EXPECT_EQ(s->Problems, std::vector<TTransferProblem>{TTransferProblem::NoServer});
        EXPECT_FALSE(s->Ft->GateRunning(id));
    }
}

TEST_F(FileTransfers, OfferShownThenRefusedOrAccepted) {
    // With this setting an offer waits in B->Offers until the test accepts or refuses it; without
    // it bobby's side answers on its own.
    B->S.AskLocation = true;
    const std::string src = Offer(5000, 3);
    const TTransferId id = OutId();
    ASSERT_TRUE(Until([&] { return B->Offers.size() == 1; }));
    EXPECT_EQ(B->Offers[0], id);
    EXPECT_EQ(B->Ft->Find(id)->State, TTransferState::Waiting);
    B->Ft->RefuseOffer(id);
    ASSERT_TRUE(Until([&] { return A->Ft->Find(id)->State == TTransferState::Rejected; }));
    // The two sides treat a refusal differently: bobby's record is removed at once, while alice
    // keeps hers as Rejected.
    EXPECT_EQ(B->Ft->Find(id), nullptr);
    EXPECT_EQ(B->Ft->AcceptOffer(id), TAcceptOutcome::Gone);  // the refused record is gone

    Offer(6000, 4, "second.bin");
    const TTransferId id2 = OutId();
    ASSERT_TRUE(Until([&] { return B->Offers.size() == 2; }));
    const std::string chosen = DirB.path().toStdString() + "/chosen.bin";
    // The path given here replaces the offered name, so the data of second.bin must arrive in
    // chosen.bin.
    ASSERT_EQ(B->Ft->AcceptOffer(id2, chosen), TAcceptOutcome::Accepted);
    EXPECT_EQ(B->Ft->AcceptOffer(id2), TAcceptOutcome::Gone);  // once only
    ASSERT_TRUE(Until([&] { return BothEnded(id2); }));
    EXPECT_EQ(ReadFile(chosen), ReadFile(DirA.path().toStdString() + "/second.bin"));
}

TEST_F(FileTransfers, ExistingFileChoices) {
    const auto whole = Bytes(40000, 9);
    const std::string dst = DirB.path().toStdString() + "/data.bin";
    struct TCase {
        const char* What;
        TFileExistChoice Choice;
        size_t Existing;           // bytes of the whole file already there
        int64_t ExpectedOffset;    // -1: refused
    };
    // Resuming at 12345 leaves 40000 - 12345 = 27655 bytes to send, and resuming at 40000 leaves
    // none. Overwrite starts at 0 although 777 bytes are there.
    const TCase cases[] = {
        {"resume from an unaligned offset", TFileExistChoice::Resume, 12345, 12345},
        {"resume of a complete file moves nothing", TFileExistChoice::Resume, 40000, 40000},
        {"overwrite", TFileExistChoice::Overwrite, 777, 0},
        {"cancel keeps the file", TFileExistChoice::Cancel, 100, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // The existing part is a true beginning of the offered file. With other bytes a correct
        // resume could not produce the whole content checked below.
        WriteFile(dst, std::vector<uint8_t>(whole.begin(), whole.begin() + long(c.Existing)));
        const std::string src = DirA.path().toStdString() + "/data.bin";
        WriteFile(src, whole);
        B->Answer = c.Choice;
        // The cases share one fixture; a question left from the last case would end the wait below
        // too early.
        B->Questions.clear();
        ASSERT_TRUE(A->Ft->OfferFile(src, A->PeerView()));
        const TTransferId id = OutId();
        ASSERT_TRUE(Until([&] { return !B->Questions.empty(); }));
        EXPECT_EQ(B->Questions[0].ExistingSize, int64_t(c.Existing));
        EXPECT_EQ(B->Questions[0].IncomingSize, 40000);
        EXPECT_EQ(B->Questions[0].SenderName, "alice");
        if (c.ExpectedOffset < 0) {
            // After a refusal BothEnded would not become true, so the wait is on alice's state.
            // The file on bobby's disk must keep its length.
            ASSERT_TRUE(Until([&] { return A->Ft->Find(id)->State == TTransferState::Rejected; }));
            EXPECT_EQ(ReadFile(dst).size(), c.Existing);
            continue;
        }
        ASSERT_TRUE(Until([&] { return BothEnded(id); }));
        // Read on the sender's side, which shows that the offset bobby settled on reached alice.
        EXPECT_EQ(A->Ft->Find(id)->ResumeOffset, c.ExpectedOffset);
        EXPECT_EQ(A->Ft->Find(id)->State, TTransferState::Finished);
        EXPECT_EQ(ReadFile(dst), whole);
    }
}

// The setting's automatic answers; where it leaves the choice open the dialog is asked.
TEST_F(FileTransfers, ExistingFileSettingAnswers) {
    const auto whole = Bytes(30000, 21);
    const std::string dir = DirB.path().toStdString();
    struct TCase {
        const char* What;
        int Action;
        size_t Existing;            // bytes of the whole file at dir/data.bin
        std::vector<std::string> Taken;  // further names already there
        bool Asked;
        std::string SavedAs;        // the name the file arrives under
        int64_t ExpectedOffset;
    };
    // Action 1 overwrites, 2 picks a new name, 3 resumes and 4 asks. Numbering starts at 2 and
    // goes behind the extension: with (2) and (3) taken the file becomes "data.bin (4)". Resuming
    // needs a shorter file, so 7777 of 30000 bytes are continued, but a file of all 30000 leads to
    // the question.
    const TCase cases[] = {
        {"overwrite without asking", 1, 500, {}, false, "data.bin", 0},
        {"numbered new name", 2, 500, {}, false, "data.bin (2)", 0},
        {"first free number", 2, 500, {"data.bin (2)", "data.bin (3)"}, false, "data.bin (4)", 0},
        {"resume a shorter file", 3, 7777, {}, false, "data.bin", 7777},
        {"a file as long is asked about", 3, 30000, {}, true, "data.bin", 0},
        {"ask", 4, 500, {}, true, "data.bin", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // Names saved by an earlier case would count as taken and shift the expected number.
        for (const auto& e : fs::directory_iterator(dir))
            fs::remove(e.path());
        const std::vector<uint8_t> old(whole.begin(), whole.begin() + long(c.Existing));
        WriteFile(dir + "/data.bin", old);
        for (const auto& n : c.Taken)
            WriteFile(dir + "/" + n, {1, 2, 3});
        const std::string src = DirA.path().toStdString() + "/data.bin";
        WriteFile(src, whole);
        B->S.FileExistsAction = c.Action;
        // Used only in the cases that ask. It also explains their offset of 0: the file of 30000
        // bytes is overwritten from the start and not resumed at its end.
        B->Answer = TFileExistChoice::Overwrite;
        B->Questions.clear();
        ASSERT_TRUE(A->Ft->OfferFile(src, A->PeerView()));
        const TTransferId id = OutId();
        ASSERT_TRUE(Until([&] { return BothEnded(id); }));
        EXPECT_EQ(B->Questions.size(), c.Asked ? 1u : 0u);
        EXPECT_EQ(A->Ft->Find(id)->ResumeOffset, c.ExpectedOffset);
        EXPECT_EQ(A->Ft->Find(id)->State, TTransferState::Finished);
        EXPECT_EQ(ReadFile(dir + "/" + c.SavedAs), whole);
        if (c.SavedAs != "data.bin") {
            EXPECT_EQ(ReadFile(dir + "/data.bin"), old);
        }  // the old file is left alone
        // The files that held the lower numbers still have their three bytes, so none was
        // overwritten on the way to the free name.
        for (const auto& n : c.Taken)
            EXPECT_EQ(ReadFile(dir + "/" + n).size(), 3u);
    }
}

// An offer of a name that exists and cannot be written (here a folder of that name): the
// user who accepted it through the chat window's link is told and may choose another name;
// an offer accepted at once is refused.
TEST_F(FileTransfers, AnUnwritableExistingFileOffersTheSaveDialog) {
    const std::string dir = DirB.path().toStdString();
    const std::string taken = dir + "/data.bin";
    struct TCase {
        const char* What;
        bool ByUser;
        std::optional<std::string> Answer;  // the save dialog's choice in the download folder
        bool SessionEndsInDialog;
        std::vector<TTransferProblem> Problems;
        size_t Asked;
        std::string SavedAs;  // empty: nothing accepted
        size_t Refusals;
    };
    using P = TTransferProblem;
    // In the second case the dialog answers with the same unwritable name, which gives a second
    // message and a second dialog; the hook cancels that one, and one refusal goes out. An offer
    // accepted at once gets no dialog, so its prepared answer "other.bin" stays unused.
    const TCase cases[] = {
        {"another name chosen", true, "other.bin", false, {P::LinkCannotWrite}, 1, "other.bin", 0},
        {"the chosen name is unwritable, too", true, "data.bin", false,
         {P::LinkCannotWrite, P::LinkCannotWrite}, 2, "", 1},
        {"the dialog cancelled", true, std::nullopt, false, {P::LinkCannotWrite}, 1, "", 1},
        {"the session ends in the dialog", true, "other.bin", true, {P::LinkCannotWrite}, 1, "", 0},
        {"accepted at once", false, "other.bin", false, {P::CannotWrite}, 0, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        for (const auto& e : fs::directory_iterator(dir))
            fs::remove_all(e.path());
        // A folder cannot be opened as a file for writing whatever rights the test runs with,
        // whereas permission bits would not stop root.
        fs::create_directory(taken);
        B->S.AskLocation = c.ByUser;
        B->Problems.clear();
        B->ProblemPaths.clear();
        B->SaveAsAsked.clear();
        B->Sent.clear();
        int dialogs = 0;
        B->SaveAsAnswer = c.Answer ? std::optional<std::string>(dir + "/" + *c.Answer) : std::nullopt;
        // A second question about the same unwritable name is cancelled.
        B->DuringDialog = [&] {
            // The hook has to change the answer while the dialog is open. Otherwise the case that
            // keeps choosing data.bin would be asked again without end.
            if (++dialogs > 1)
                B->SaveAsAnswer.reset();
            // The record disappears while AcceptOffer is still waiting for its dialog. It must
            // then return Gone and send neither an acceptance nor a refusal.
            if (c.SessionEndsInDialog)
                B->Ft->Clear();
        };
        Offer(3000, 31);
        const TTransferId id = OutId();
        if (c.ByUser) {
            ASSERT_TRUE(Until([&] { return B->Ft->Find(id) != nullptr; }));
            // The expected result follows from the case: a saved name means Accepted, a session
            // that ended means Gone, and what remains is a refusal by a cancelled dialog.
            EXPECT_EQ(B->Ft->AcceptOffer(id),
                      !c.SavedAs.empty()       ? TAcceptOutcome::Accepted
                      : c.SessionEndsInDialog ? TAcceptOutcome::Gone
                                              : TAcceptOutcome::Refused);
        } else {
            // Nobody calls AcceptOffer here; bobby's side answers while the frames are pumped, so
            // the refusal it sends is the sign that it is done.
            ASSERT_TRUE(Until([&] { return B->SentOf(mcFileRefuse) > 0; }));
        }
        EXPECT_EQ(B->Problems, c.Problems);
        // The first message names the offered path, not the one chosen later in the dialog.
        if (!B->ProblemPaths.empty()) {
            EXPECT_EQ(B->ProblemPaths[0], taken);
        }
        EXPECT_EQ(B->SaveAsAsked.size(), c.Asked);
        if (!B->SaveAsAsked.empty()) {
            EXPECT_EQ(B->SaveAsAsked[0], taken);
        }
        EXPECT_EQ(B->SentOf(mcFileRefuse), c.Refusals);
        EXPECT_EQ(B->SentOf(mcFileAccept), c.SavedAs.empty() ? 0u : 1u);
        if (!c.SavedAs.empty()) {
            ASSERT_NE(B->Ft->Find(id), nullptr);
            EXPECT_EQ(B->Ft->Find(id)->FilePath, dir + "/" + c.SavedAs);
        } else {
            EXPECT_EQ(B->Ft->Find(id), nullptr);
        }
        // Both tables and the frames still under way are dropped, so that a late notice of this
        // case cannot reach the next one.
        A->Ft->Clear();
        B->Ft->Clear();
        Net.Queue.clear();
    }
    // The hook refers to variables of the loop round that set it and must not be called after they
    // are gone.
    B->DuringDialog = nullptr;
}

// The disk must hold the whole offered size, in the folder the file goes to.
TEST_F(FileTransfers, TheOfferedSizeMustFitOnTheDisk) {
    const std::string dir = DirB.path().toStdString();
    const uint64_t size = 30000;
    struct TCase {
        const char* What;
        bool ByUser;
        size_t Existing;  // bytes of a shorter file there, resumed (0: none)
        uint64_t Free;
        std::vector<TTransferProblem> Problems;
    };
    using P = TTransferProblem;
    // The last case has 30000 - 7777 = 22223 bytes free, just what the missing part would need. It
    // is still refused, because the check compares the full 30000 with the free space.
    const TCase cases[] = {
        {"one byte short, accepted by the user", true, 0, size - 1, {P::LinkNoSpace}},
        {"exactly enough", true, 0, size, {}},
        {"one byte short, accepted at once", false, 0, size - 1, {P::NoSpace}},
        {"enough at once", false, 0, size + 1, {}},
        {"a resumed file needs the offered size, too", true, 7777, size - 7777, {P::LinkNoSpace}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        for (const auto& e : fs::directory_iterator(dir))
            fs::remove_all(e.path());
        const auto whole = Bytes(size, 41);
        if (c.Existing)
            WriteFile(dir + "/data.bin",
                      std::vector<uint8_t>(whole.begin(), whole.begin() + long(c.Existing)));
        // 3 resumes the shorter file without a question. In the other cases the folder is empty,
        // so the setting has nothing to decide.
        B->S.FileExistsAction = c.Existing ? 3 : 4;
        B->S.AskLocation = c.ByUser;
        B->Free = c.Free;
        B->Problems.clear();
        B->ProblemPaths.clear();
        B->SpaceAsked.clear();
        B->Sent.clear();
        const std::string src = DirA.path().toStdString() + "/data.bin";
        WriteFile(src, whole);
        ASSERT_TRUE(A->Ft->OfferFile(src, A->PeerView()));
        const TTransferId id = OutId();
        const bool fits = c.Problems.empty();
        if (c.ByUser) {
            ASSERT_TRUE(Until([&] { return B->Ft->Find(id) != nullptr; }));
            EXPECT_EQ(B->Ft->AcceptOffer(id), fits ? TAcceptOutcome::Accepted : TAcceptOutcome::Refused);
        } else {
            // Waits for either answer, so a wrong one shows up in the checks below instead of as a
            // time out.
            ASSERT_TRUE(Until([&] { return B->SentOf(mcFileRefuse) + B->SentOf(mcFileAccept) > 0; }));
        }
        EXPECT_EQ(B->Problems, c.Problems);
        if (!fits) {
            EXPECT_EQ(B->ProblemPaths, std::vector<std::string>{dir + "/data.bin"});
        }
        // The space is looked up once per offer, and for the folder, not for the file's path.
        EXPECT_EQ(B->SpaceAsked, std::vector<std::string>{dir});
        EXPECT_EQ(B->SentOf(mcFileRefuse), fits ? 0u : 1u);
        EXPECT_EQ(B->SentOf(mcFileAccept), fits ? 1u : 0u);
        A->Ft->Clear();
        B->Ft->Clear();
        Net.Queue.clear();
    }
    B->Free.reset();
}

// The sender cancels the offer before the user's acceptance or while one of its dialogs is
// open: the record is freed, nothing is answered, and the acceptance says it was cancelled
// (the chat window writes its note from that). The user's own refusal stays a refusal.
TEST_F(FileTransfers, ASenderCancellationDuringTheAcceptanceIsReported) {
    const std::string dir = DirB.path().toStdString();
    const std::string target = dir + "/data.bin";
    const uint64_t size = 3000;
    // What lies there decides what bobby is asked: a file brings up the file-exists dialog, a
    // folder cannot be written and leads to the save dialog, and with nothing there the acceptance
    // goes on without either.
    enum class TThere { Nothing, File, Folder };  // what lies at the offered name
    // The moment at which alice stops the transfer. BeforeClick comes ahead of AcceptOffer; the
    // later ones happen inside it, through the hooks set below.
    enum class TCancel { Never, BeforeClick, SaveDialog, Question, SpaceMessage };
    struct TCase {
        const char* What;
        TThere There;
        TFileExistChoice Answer;            // the file-exists dialog's
        std::optional<std::string> SaveAs;  // the save dialog's choice; nullopt: cancelled
        uint64_t Free;
        TCancel Cancel;
        TAcceptOutcome Outcome;
        size_t Refusals, Acceptances;
    };
    using O = TAcceptOutcome;
    using C = TCancel;
    using F = TFileExistChoice;
    // A cancellation wins over an answer that would have accepted: choosing Overwrite or
    // "other.bin" afterwards still gives Cancelled, with no frame sent. If bobby cancels the save
    // dialog himself, his refusal counts and is sent, even though alice had already stopped.
    const TCase cases[] = {
        {"cancelled before the click", TThere::Nothing, F::Cancel, {}, size, C::BeforeClick,
         O::Cancelled, 0, 0},
        {"cancelled in the save dialog", TThere::Folder, F::Cancel, "other.bin", size,
         C::SaveDialog, O::Cancelled, 0, 0},
        {"cancelled in the file-exists dialog", TThere::File, F::Overwrite, {}, size, C::Question,
         O::Cancelled, 0, 0},
        {"cancelled in the file-exists dialog, then saved as", TThere::File, F::SaveAs,
         "other.bin", size, C::Question, O::Cancelled, 0, 0},
        // The refusal went out before the message, so the cancellation finds nothing.
        {"cancelled in the disk-space message", TThere::Nothing, F::Cancel, {}, size - 1,
         C::SpaceMessage, O::Refused, 1, 0},
        {"cancelled, then the user cancels the save dialog", TThere::Folder, F::Cancel,
         std::nullopt, size, C::SaveDialog, O::Refused, 1, 0},
        {"refused in the file-exists dialog", TThere::File, F::Cancel, {}, size, C::Never,
         O::Refused, 1, 0},
        {"refused in the save dialog", TThere::Folder, F::Cancel, std::nullopt, size, C::Never,
         O::Refused, 1, 0},
        {"accepted", TThere::File, F::Overwrite, {}, size, C::Never, O::Accepted, 0, 1},
    };
    // The offers must wait, as the test itself calls AcceptOffer and checks what it returns.
    B->S.AskLocation = true;
    B->S.FileExistsAction = 4;  // ask
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        for (const auto& e : fs::directory_iterator(dir))
            fs::remove_all(e.path());
        if (c.There == TThere::File)
            WriteFile(target, Bytes(100, 5));
        else if (c.There == TThere::Folder)
            fs::create_directory(target);
        B->Answer = c.Answer;
        B->SaveAsAnswer =
            c.SaveAs ? std::optional<std::string>(dir + "/" + *c.SaveAs) : std::nullopt;
        B->Free = c.Free;
        B->Sent.clear();
        B->Questions.clear();
        Offer(size, 51);
        const TTransferId id = OutId();
        ASSERT_TRUE(Until([&] { return B->Ft->Find(id) != nullptr; }));
        int cancels = 0;
        // Acts once, at the moment the case names. The counter rises only when the moment matches,
        // because the first half of the condition ends the test otherwise; a count of 1 at the end
        // thus shows that the intended dialog came up exactly once.
        auto cancelIn = [&](TCancel when) {
            if (c.Cancel != when || cancels++)
                return;
            A->Ft->StopTransfer(id);
            Pump();  // the dialog's event loop handles the notice
            // A record that is gone reads as Waiting here, which is what the disk-space case
            // expects. During the dialogs the record must still exist and be marked Cancelled, for
            // AcceptOffer to find when the dialog closes.
            EXPECT_EQ(B->Ft->Find(id) ? B->Ft->Find(id)->State : TTransferState::Waiting,
                      c.Cancel == C::SpaceMessage ? TTransferState::Waiting
                                                  : TTransferState::Cancelled);
        };
        B->DuringDialog = [&] { cancelIn(C::SaveDialog); };
        B->DuringQuestion = [&] { cancelIn(C::Question); };
        // Other problems are reported through the same hook, such as the unwritable name in the
        // folder cases, so the kind is checked first.
        B->DuringMessage = [&](TTransferProblem p) {
            if (p == TTransferProblem::LinkNoSpace)
                cancelIn(C::SpaceMessage);
        };
        // The click must come after the notice has arrived; otherwise AcceptOffer would meet an
        // offer that is still waiting.
        if (c.Cancel == C::BeforeClick) {
            A->Ft->StopTransfer(id);
            ASSERT_TRUE(Until([&] { return B->Ft->Find(id)->State == TTransferState::Cancelled; }));
        }
        EXPECT_EQ(B->Ft->AcceptOffer(id), c.Outcome);
        EXPECT_EQ(cancels, c.Cancel == C::Never || c.Cancel == C::BeforeClick ? 0 : 1);
        EXPECT_EQ(B->Questions.size(), c.There == TThere::File ? 1u : 0u);
        EXPECT_EQ(B->SentOf(mcFileRefuse), c.Refusals);
        EXPECT_EQ(B->SentOf(mcFileAccept), c.Acceptances);
        // After AcceptOffer a record remains only if the offer was accepted; a cancelled or
        // refused one is freed by the call.
        EXPECT_EQ(B->Ft->Find(id) != nullptr, c.Outcome == O::Accepted);
        A->Ft->Clear();
        B->Ft->Clear();
        Net.Queue.clear();
    }
    // The hooks hold references to variables of the last loop round, so they are removed before
    // anything else can call them.
    B->DuringDialog = nullptr;
    B->DuringQuestion = nullptr;
    B->DuringMessage = nullptr;
    B->Free.reset();
}

TEST_F(FileTransfers, HostileNamesStayInTheDownloadFolder) {
    B->S.PerUserSubfolder = true;
    B->PeerAlias = "../up";  // how bobby lists alice: the subfolder is made of it
    struct TCase {
        const char* Name;
        const char* Saved;
    };
    // Of a path only the last part is kept, with the backslash taken as a separator as well as the
    // slash. The name ".." would mean the parent folder and becomes "_".
    const TCase cases[] = {{"../../x", "x"}, {"a\\b", "b"}, {"..", "_"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The offer carries the name as typed; the path on disk is a plain name.
        const std::string src = DirA.path().toStdString() + "/plain";
        WriteFile(src, Bytes(100, 5));
        ASSERT_TRUE(A->Ft->OfferFile(src, A->PeerView()));
        // Rewrite the queued offer's name as a hostile sender would send it.
        auto& f = Net.Queue.back().second;
        // The frame is still in the queue because nothing has been pumped since the offer. This
        // makes sure that it is the offer that gets rewritten.
        ASSERT_EQ(f[0], mcFileOffer);
        // The name is the tail of the frame from byte 58 on. Cutting there and appending the new
        // name leaves the fields before it as alice's side built them.
        f.resize(58);
        f.insert(f.end(), c.Name, c.Name + strlen(c.Name));
        const TTransferId id = OutId();
        ASSERT_TRUE(Until([&] { return BothEnded(id); }));
        const std::string saved = B->Ft->Find(id)->FilePath;
        const std::string folder = DirB.path().toStdString() + "/.._up (alice)";
        // The slash of the alias "../up" turns into "_", and the login is added in brackets:
        // ".._up (alice)" is one folder name and does not lead out of the download folder.
        EXPECT_EQ(saved, folder + "/" + c.Saved);
        EXPECT_EQ(ReadFile(saved), Bytes(100, 5));
    }
    // Nothing was written beside the download folder.
    EXPECT_FALSE(fs::exists(fs::path(DirB.path().toStdString()).parent_path() / "x"));
}

TEST_F(FileTransfers, StopAndPeerCancel) {
    // A stop before the acceptance cancels the waiting offer on both sides.
    B->S.AskLocation = true;
    Offer(1000, 11);
    const TTransferId id = OutId();
    ASSERT_TRUE(Until([&] { return B->Offers.size() == 1; }));
    A->Ft->StopTransfer(id);
    // Alice's own record changes at once, without a Pump; bobby's changes when the notice is
    // delivered.
    EXPECT_EQ(A->Ft->Find(id)->State, TTransferState::Cancelled);
    ASSERT_TRUE(Until([&] { return B->Ft->Find(id)->State == TTransferState::Cancelled; }));
    // The first acceptance reports the cancellation and frees the record, which the next line
    // checks.
    EXPECT_EQ(B->Ft->AcceptOffer(id), TAcceptOutcome::Cancelled);
    EXPECT_EQ(B->Ft->Find(id), nullptr);

    // A running transfer stopped by the receiver ends on the sender too.
    B->S.AskLocation = false;
    // 64 << 20 is 67108864 bytes, enough that the transfer should still be running when it is
    // stopped.
    Offer(64 << 20, 12, "large.bin");
    const TTransferId id2 = OutId();
    // Data has to be flowing before the stop, or this would test the waiting offer a second time.
    ASSERT_TRUE(Until([&] { return B->Ft->Progress(id2).Done > 0; }));
    B->Ft->StopTransfer(id2);
    ASSERT_TRUE(Until([&] { return BothEnded(id2); }));
    EXPECT_NE(A->Ft->Find(id2)->State, TTransferState::Finished);
    EXPECT_LT(B->Ft->Progress(id2).Done, int64_t(64) << 20);
    // The stopped receive ends as finished (shown stopped), so its line stays listed.
    EXPECT_EQ(B->Ft->Find(id2)->State, TTransferState::Finished);
}

// The offered file shrank before it was read: the sender shows the read error and the
// receiver is cancelled at once, well inside its minute of silence.
TEST_F(FileTransfers, AFileThatCannotBeReadEndsBothSidesAtOnce) {
    const std::string src = Offer(300 * 1024, 13);
    const TTransferId id = OutId();
    // The offer already announced 307200 bytes but is not delivered yet, so reading begins on a
    // file with only 1000 left.
    fs::resize_file(src, 1000);
    const uint64_t start = GetTickCount64();
    ASSERT_TRUE(Until([&] { return BothEnded(id); }));
    EXPECT_LT(GetTickCount64() - start, 10000u);
    EXPECT_EQ(A->Ft->Find(id)->State, TTransferState::Stopped);
    EXPECT_EQ(B->Ft->Find(id)->State, TTransferState::Cancelled);
    // The error belongs to the sender alone. Bobby gets one cancel frame and no problem message of
    // his own.
    EXPECT_EQ(A->Problems, std::vector<TTransferProblem>{TTransferProblem::ReadError});
    EXPECT_TRUE(B->Problems.empty());
    EXPECT_EQ(A->SentOf(mcTransferCancel), 1u);
}

// The peer went offline: its waiting offer and its running transfer stop here without a word
// to it; a finished one and another contact's stay as they are.
TEST_F(FileTransfers, APeerGoingOfflineStopsItsTransfers) {
    Offer(100, 21, "done.bin");
    const TTransferId done = OutId();
    ASSERT_TRUE(Until([&] { return BothEnded(done); }));
    // The setting is on just while the second offer arrives, to keep it waiting, and is switched
    // off again for the third, which must start. The wait for the offer in between matters:
    // switched off earlier, the second one would be accepted as well.
    B->S.AskLocation = true;
    Offer(1000, 22, "waiting.bin");
    const TTransferId waiting = OutId();
    ASSERT_TRUE(Until([&] { return B->Offers.size() == 1; }));
    B->S.AskLocation = false;
    Offer(64 << 20, 23, "running.bin");
    const TTransferId running = OutId();
    ASSERT_TRUE(Until([&] { return B->Ft->Progress(running).Done > 0; }));

    // Compared with the count after PeerLeft, which must not send a cancel frame to a peer that is
    // gone.
    const size_t cancels = A->SentOf(mcTransferCancel);
    A->Ft->PeerLeft(3);  // nobody's transfers
    EXPECT_TRUE(A->Ft->Find(running)->Live());
    A->Ft->PeerLeft(2);
    EXPECT_EQ(A->Ft->Find(done)->State, TTransferState::Finished);
    EXPECT_EQ(A->Ft->Find(waiting)->State, TTransferState::Stopped);
    EXPECT_EQ(A->Ft->Find(running)->State, TTransferState::Stopped);
    EXPECT_EQ(A->SentOf(mcTransferCancel), cancels);
    // The sender's worker has stopped: the receiver gets no more data.
    Until([] { return false; }, 300);
    // Poll takes in the end of the worker, so that the record stops counting as live.
    A->Ft->Poll();
    EXPECT_FALSE(A->Ft->Find(running)->Live());
    // Two readings with 500 ms of running between them must agree. That the value is below the
    // full size rules out that the transfer had simply finished.
    const int64_t got = B->Ft->Progress(running).Done;
    Until([] { return false; }, 500);
    EXPECT_EQ(B->Ft->Progress(running).Done, got);
    EXPECT_LT(got, int64_t(64) << 20);
}

TEST_F(FileTransfers, AnswersFromOthersAreIgnored) {
    B->S.AskLocation = true;
    Offer(1000, 13);
    const TTransferId id = OutId();
    ASSERT_TRUE(Until([&] { return B->Offers.size() == 1; }));
    // A third session id answers for bobby: refusal, cancel and acceptance all count for nothing.
    for (uint8_t code : {mcFileRefuse, mcTransferCancel}) {
        // Sender 9 is neither party, while the receiver and the transfer id are right, so the
        // sender is the one thing to reject the frame for.
        const auto f = BuildTransferNotice(code, 9, 1, id);
        A->Ft->HandleFrame(f.data(), f.size());
    }
    TFileAccept acc;
    acc.ReceiverId = 9;
    acc.SenderId = 1;
    acc.Id = id;
    // The endpoint is the address and port of bobby's side, so the acceptance does not fail for
    // lack of a usable address.
    acc.Endpoints = TEndpointList{{"127.0.0.1"}, 46100, 63};
    const auto f = BuildFileAccept(acc);
    A->Ft->HandleFrame(f.data(), f.size());
    EXPECT_EQ(A->Ft->Find(id)->State, TTransferState::Waiting);
    // Ignoring the acceptance also means that no attempt to connect was started.
    EXPECT_FALSE(A->Ft->GateRunning(id));
    // Junk of every length is dropped.
    for (uint8_t code : {mcFileOffer, mcFileAccept, mcTransferEndpoints, mcFileRefuse,
                         mcFileNotAllowed, mcTransferCancel})
        for (size_t n = 1; n < 70; n += 7) {
            // The lengths run 1, 8, 15 up to 64, ten for each code. An offer's name starts at byte
            // 58, so for an offer only the last length reaches into the name and the shorter ones
            // end before it.
            std::vector<uint8_t> junk(n, 0xFF);
            junk[0] = code;
            B->Ft->HandleFrame(junk.data(), junk.size());
        }
    EXPECT_EQ(A->Ft->Find(id)->State, TTransferState::Waiting);
}

}  // namespace
