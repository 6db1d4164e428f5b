/*
 * Carries file transfers from the offer to their end: it takes session frames, settles the target
 * path, opens a socket, lets a gate look for a way to the peer and starts a UDP or HTTP relay
 * worker. Records holds what is known of a transfer; Runs holds its live parts under the same id.
 * Socket and worker threads change neither, but post closures to the main thread. Those check
 * Alive and, where they concern a run, its Serial, so a late one does nothing once the owner or
 * that run is gone.
 */
#include "transfer/file_transfers.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/utils/wire_text.h"
#include "media/udp_endpoint.h"
#include "platform/clock.h"
#include "session/wire/message_codes.h"
#include "transfer/http_relay_transfer.h"
#include "transfer/safe_file_name.h"
#include "transfer/transfer_file.h"
#include "transfer/transfer_gate.h"
#include "transfer/transfer_report.h"
#include "transfer/udp_transferer.h"

namespace fs = std::filesystem;

// The relay worker owns what its thread touches; the thread keeps it alive, so a stop never
// waits for the thread (curl aborts on the stop flag, the thread then ends by itself).
struct TFileTransfers::TRelayRun {
    // Members are destroyed in reverse order, so Transfer goes before the File and Poster it works
    // with, and this flag outlasts them.
    std::atomic<bool> Stop{false};
    std::unique_ptr<TCurlRelayPoster> Poster;
    std::unique_ptr<ITransferFile> File;
    std::unique_ptr<THttpRelayTransfer> Transfer;
    // Written and read on different threads, hence atomic. EndTick is stored before Ended is set,
    // so a reader that sees Ended also has the end time.
    std::atomic<uint64_t> StartTick{0}, EndTick{0};
    std::atomic<bool> Ended{false};
};

// What detached threads may reach of the owner: the environment's poster and sender, until
// the owner goes.
struct TFileTransfers::TPostGate {
    // Guards Env. The owner's destructor clears the pointer under this lock, so a thread in Post
    // either finishes with a live environment or finds none.
    std::mutex Lock;
    TFileTransferEnv* Env = nullptr;
    // The lock is held during Env->Post, so the environment must queue fn and not run it at once:
    // a posted call may use Send, which takes the same lock.
    void Post(std::function<void()> fn) {
        std::lock_guard<std::mutex> g(Lock);
        if (Env)
            Env->Post(std::move(fn));
    }
    void Send(const TTransferBytes& f) {  // on the main thread, from a posted call
        std::lock_guard<std::mutex> g(Lock);
        if (Env)
            Env->Send(f);
    }
};

// Held by a run while its UDP thread runs.
struct TFileTransfers::TPriorityHold {
    explicit TPriorityHold(TFileTransfers& owner) : Owner(owner) {}
    // The constructor does not count the hold. StartUdp raises PriorityRaises itself after making
    // one, and this takes that count back.
    ~TPriorityHold() { Owner.PriorityReleased(); }
    TFileTransfers& Owner;
};

struct TFileTransfers::TRun {
    // Tells this run from a later one under the same id. Posted calls carry the number and do
    // nothing if it no longer matches.
    uint64_t Serial = 0;
    // Outlives the UDP worker when a run is destroyed, so the priority is given back after the
    // thread has been joined.
    std::unique_ptr<TPriorityHold> Priority;
    std::unique_ptr<TUdpEndpoint> Socket;
    std::unique_ptr<TTransferGate> Gate;
    std::unique_ptr<TTimer> GateTimer;
    std::unique_ptr<TUdpTransferer> Udp;
    // Shared with the detached thread, so dropping the run does not destroy what that thread is
    // still using.
    std::shared_ptr<TRelayRun> Relay;
    bool TriedRelay = false;
    bool UdpEndTold = false;  // the worker flushed the file and told its end

    // Stops the timer first so that no tick reaches a half-destroyed run. The relay is merely told
    // to stop, while the UDP worker is joined, so destroying a run can block the main thread
    // briefly. Socket is set only while no worker has taken it over.
    ~TRun() {
        if (GateTimer)
            GateTimer->Stop();
        if (Relay) {
            Relay->Stop = true;  // the detached thread ends on its own
            Relay.reset();
        }
        Udp.reset();  // bounded join: the worker's waits are short
        if (Socket)
            Socket->Close();
    }
};

// Names the codes that HandleFrame acts on; the two switches have to be kept in step.
bool TFileTransfers::IsFileCode(uint8_t code) {
    switch (code) {
        case mcFileOffer:
        case mcFileAccept:
        case mcTransferEndpoints:
        case mcFileRefuse:
        case mcFileNotAllowed:
        case mcTransferCancel:
            return true;
        default:
            return false;
    }
}

TFileTransfers::TFileTransfers(TFileTransferEnv& env, TClock clock)
    : Env(env),
      Clock(clock ? std::move(clock) : TClock([] { return GetTickCount64(); })),
      Records(
          OwnIdValue, [this](const TTransferBytes& f) { Env.Send(f); },
          [this](uint8_t id) { return Env.ContactById(id); }),
      Alive(std::make_shared<std::atomic<bool>>(true)),
      Posts(std::make_shared<TPostGate>()) {
    Posts->Env = &env;
}

// Alive is cleared first, so closures already queued do nothing, and the gate is shut for the
// detached relay threads. The runs are cleared here, not left to member destruction, because their
// priority holds call back into this object.
TFileTransfers::~TFileTransfers() {
    *Alive = false;
    {
        std::lock_guard<std::mutex> g(Posts->Lock);
        Posts->Env = nullptr;
    }
    Runs.clear();
}

// Creates the run on first use. After DropRun the same id gets a new run with a new serial, which
// makes closures of the old one stale.
TFileTransfers::TRun& TFileTransfers::RunOf(TTransferId id) {
    auto& r = Runs[id.Index()];
    if (!r) {
        r = std::make_unique<TRun>();
        r->Serial = NextSerial++;
    }
    return *r;
}

TFileTransfers::TRun* TFileTransfers::ExistingRun(TTransferId id) const {
    const auto it = Runs.find(id.Index());
    return it == Runs.end() ? nullptr : it->second.get();
}

// Stops the parts but keeps the run, so Progress can still read the worker's counts. With the gate
// gone, GateTick and OnGateDatagram return early.
void TFileTransfers::StopRun(TTransferId id) {
    TRun* run = ExistingRun(id);
    if (!run)
        return;
    if (run->GateTimer)
        run->GateTimer->Stop();
    run->Gate.reset();
    if (run->Udp)
        run->Udp->Stop();
    if (run->Relay)
        run->Relay->Stop = true;
}

void TFileTransfers::DropRun(TTransferId id) { Runs.erase(id.Index()); }

std::vector<std::string> TFileTransfers::Announced() {
    return AnnouncedAddresses(Env.LocalAddresses(), Env.Settings().SkipHamachi);
}

void TFileTransfers::SendNotice(uint8_t code, const TTrans& t) {
    Env.Send(BuildTransferNotice(code, Env.OwnId(), t.PeerId, t.Id()));
}

void TFileTransfers::HandleFrame(const uint8_t* p, size_t len) {
    if (len == 0)
        return;
    // Records was built with OwnIdValue, so it is brought up to date before the table handles a
    // frame.
    OwnIdValue = Env.OwnId();
    switch (p[0]) {
        case mcFileOffer:
            OnOffer(p, len);
            break;
        case mcFileAccept: {
            // The socket is opened before the answer, which names its port; an acceptance
            // that is not taken closes it again.
            const auto a = ParseFileAccept(p, len);
            if (!a)
                return;
            TTrans* pre = Records.Find(a->Id);
            std::unique_ptr<TUdpEndpoint> socket;
            // A port is opened only for an own upload that is still waiting, accepted by the
            // contact it was offered to. A repeated or stray acceptance opens none.
            if (pre && pre->Direction == 1 && pre->PeerId == a->ReceiverId &&
                pre->State == TTransferState::Waiting)
                socket = OpenTransferSocket(Env.Settings().FileTransferPort);
            const uint16_t port = socket ? socket->LocalPort() : 0;
            // The socket is also null for an acceptance that was not wanted, so the same
            // conditions are tested again: this branch is for a port that was needed and could not
            // be had.
            if (pre && socket == nullptr && pre->Direction == 1 &&
                pre->PeerId == a->ReceiverId && pre->State == TTransferState::Waiting) {
                pre->State = TTransferState::DirectFailed;
                SendNotice(mcTransferCancel, *pre);
                Env.Problem(TTransferProblem::NoPort, pre->FilePath);
                Env.TransfersChanged(-1, false);
                return;
            }
            TTrans* t = Records.OnFileAccept(p, len, Announced(), port);
            if (!t) {
                Env.TransfersChanged(-1, false);
                return;
            }
            TRun& run = RunOf(t->Id());
            // Moved in before the next two calls, since both work on the run's socket.
            run.Socket = std::move(socket);
            OpenSocket(*t);
            StartGate(*t);
            Env.TransfersChanged(-1, false);
            break;
        }
        case mcTransferEndpoints:
            if (TTrans* t = Records.OnTransferEndpoints(p, len)) {
                // The receiving side starts its gate here, as Accept just opens the socket. Once a
                // worker has taken or closed the socket, a late endpoint frame changes nothing.
                TRun* run = ExistingRun(t->Id());
                if (run && run->Socket)
                    StartGate(*t);
            }
            break;
        case mcFileRefuse:
            if (Records.OnFileRefuse(p, len))
                Env.TransfersChanged(-1, false);
            break;
        case mcFileNotAllowed:
            if (ParseTransferNotice(mcFileNotAllowed, p, len))
                Env.Problem(TTransferProblem::NotAllowed, "");
            break;
        case mcTransferCancel:
            if (TTrans* t = Records.OnTransferCancel(p, len)) {
                StopRun(t->Id());
                Env.TransfersChanged(-1, false);
            }
            break;
        default:
            break;
    }
}

// Records the offer first and then decides who answers it: the user through ShowFileOffer, or
// Accept at once.
void TFileTransfers::OnOffer(const uint8_t* p, size_t len) {
    const auto o = ParseFileOffer(p, len);
    const auto outcome = Records.OnFileOffer(p, len);
    if (outcome == TTransferTable::TOfferOutcome::Blocked) {
        if (const auto c = Env.ContactById(o->SenderId))
            Env.BlockedAlert(c->Login);
        return;
    }
    if (outcome != TTransferTable::TOfferOutcome::Created)
        return;
    DropRun(o->Id);  // a record replaced under this id leaves its worker behind
    TTrans* t = Records.Find(o->Id);
    const auto s = Env.Settings();
    // The user is asked when AskLocation is set, or when ConfirmReception and AlwaysSaveFolder
    // both are. Otherwise the offer is accepted with an empty path, which makes Accept work out
    // the download folder.
    if (s.AskLocation || (s.ConfirmReception && s.AlwaysSaveFolder)) {
        Env.ShowFileOffer(*t);
        return;
    }
    Env.ReceivingAlert(t->PeerName);
    Accept(o->Id, "", false);
}

// Gives the bytes available on the folder's drive, or nothing if they cannot be read; an empty
// folder means the current one. With only /data present, /data/new/sub is measured at /data. The
// climb ends at the root, which is its own parent.
std::optional<uint64_t> FolderFreeSpace(const std::string& folder) {
    std::error_code ec;
    fs::path at = folder.empty() ? fs::path(".") : fs::path(folder);
    // A folder not made yet lies on the drive of the nearest one above it.
    while (!fs::exists(at, ec) && at.has_parent_path() && at.parent_path() != at)
        at = at.parent_path();
    const auto space = fs::space(at, ec);
    if (ec)
        return std::nullopt;
    return uint64_t(space.available);
}

// Settles where an incoming file goes and at which offset it starts. The checks repeat until a
// path passes, because a newly chosen name can exist as well. Success returns nothing and leaves
// FilePath and ResumeOffset in the record; any other result has already ended the acceptance.
std::optional<TAcceptOutcome> TFileTransfers::ResolveTarget(TTransferId id, std::string path,
                                                            bool byUser) {
    TTrans* const record = Records.Find(id);
    if (!record)
        return TAcceptOutcome::Gone;
    const int existsAction = Env.Settings().FileExistsAction;
    // Tells the peer, drops the run and, given a reason, the user as well. A cancelled dialog
    // passes no reason, as the user knows. Callers return straight after it and do not touch the
    // record again.
    auto refuse = [&](std::optional<TTransferProblem> why, const std::string& shown) {
        Records.SendRefuse(id);
        DropRun(id);
        if (why)
            Env.Problem(*why, shown);
        return TAcceptOutcome::Refused;
    };
    // Dialogs run the event loop: the session may end or replace the record meanwhile.
    auto gone = [&] { return Records.Find(id) != record; };
    // Another name chosen in the save dialog: nothing (the checks go round again), else the end.
    auto chooseOther = [&]() -> std::optional<TAcceptOutcome> {
        const auto other = Env.AskSaveAs(path);
        if (gone())
            return TAcceptOutcome::Gone;
        if (!other || other->empty())
            return refuse(std::nullopt, path);
        path = *other;
        return std::nullopt;
    };
    TTrans& t = *record;
    const TTransferProblem cannotCreate =
        byUser ? TTransferProblem::LinkCannotCreate : TTransferProblem::CannotWrite;
    for (;;) {
        std::error_code ec;
        const fs::path target(path);
        if (target.has_parent_path())
            fs::create_directory(target.parent_path(), ec);  // one level, as the folder rule
        if (!fs::exists(target, ec)) {
            // Creates the file now, so that a place that cannot be written is refused before the
            // peer is told to send. The worker opens it again later.
            std::unique_ptr<TDiskTransferFile> f = TDiskTransferFile::Open(path, true, true);
            if (!f)
                return refuse(cannotCreate, path);
            t.ResumeOffset = 0;
            break;
        }
        // With "a.pdf" and "a.pdf (2)" present the result is "a.pdf (3)"; the number follows the
        // extension. The new name then goes round the loop again and is created by the branch
        // above.
        if (existsAction == 2) {
            // The first free " (n)" after the whole name, n from 2; bounded like the ports.
            std::string free;
            for (int n = 2; n < 100000 && free.empty(); ++n) {
                std::string candidate = path + " (" + std::to_string(n) + ")";
                if (!fs::exists(candidate, ec) && !ec)
                    free = std::move(candidate);
            }
            if (free.empty())
                return refuse(cannotCreate, path);
            path = std::move(free);
            continue;
        }
        // Opened for writing without emptying it, just to see whether that works; folders and
        // devices are turned away as well.
        if (!TDiskTransferFile::Open(path, true, false) || !fs::is_regular_file(target, ec)) {
            if (!byUser)
                return refuse(TTransferProblem::CannotWrite, path);
            // The user accepted it: another name or place may be chosen.
            Env.Problem(TTransferProblem::LinkCannotWrite, path);
            if (const auto end = chooseOther())
                return *end;
            continue;
        }
        const auto size = fs::file_size(target, ec);
        if (ec)
            return refuse(std::nullopt, path);
        const auto when = fs::last_write_time(target, ec);
        TFileExistQuestion q;
        q.ExistingSize = int64_t(size);
        q.IncomingSize = t.Size;
        q.FilePath = path;
        q.SenderName = t.PeerName;
        q.Id = id;
        if (!ec)
            q.ExistingTime = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::file_clock::to_sys(when)
                                     .time_since_epoch())
                                 .count();
        // Setting 1 overwrites without asking, and 3 resumes without asking if the present file is
        // shorter: 300 of 1000 bytes continue at 300, while a file of 1000 leads to the question.
        // Other values ask too.
        TFileExistChoice choice;
        if (existsAction == 1)
            choice = TFileExistChoice::Overwrite;
        else if (existsAction == 3 && q.ExistingSize < t.Size)
            choice = TFileExistChoice::Resume;
        else {
            choice = Env.AskFileExists(q);
            if (gone())
                return TAcceptOutcome::Gone;
        }
        switch (choice) {
            case TFileExistChoice::Overwrite:
                t.ResumeOffset = 0;
                break;
            case TFileExistChoice::Resume:
                // Only a shorter file is resumed; a longer one cannot belong to this offer.
                if (q.ExistingSize > t.Size)
                    return refuse(std::nullopt, path);
                t.ResumeOffset = q.ExistingSize;
                break;
            case TFileExistChoice::SaveAs:
                if (const auto end = chooseOther())
                    return *end;
                continue;
            default:
                return refuse(std::nullopt, path);
        }
        // Empties the file only for a start from zero; a resumed part has to stay as it is.
        if (t.ResumeOffset == 0 && !TDiskTransferFile::Open(path, true, true))
            return refuse(cannotCreate, path);
        break;
    }
    // The whole offered size must fit, also when a part is there already.
    const auto free = Env.FreeSpace(fs::path(path).parent_path().string());
    // An unknown amount of free space does not block the transfer. The clamp keeps a negative size
    // from turning into a huge unsigned number.
    if (free && *free < uint64_t(std::max<int64_t>(t.Size, 0)))
        return refuse(byUser ? TTransferProblem::LinkNoSpace : TTransferProblem::NoSpace, path);
    // Stored after the last check, so a refused offer keeps the name it came with.
    t.FilePath = path;
    return std::nullopt;
}

TAcceptOutcome TFileTransfers::AcceptOffer(TTransferId id, const std::string& chosenPath) {
    return Accept(id, chosenPath, true);
}

// Serves both the user's acceptance and the automatic one; byUser selects the problem texts, the
// choice of another name and the wider port search.
TAcceptOutcome TFileTransfers::Accept(TTransferId id, const std::string& chosenPath,
                                      bool byUser) {
    OwnIdValue = Env.OwnId();
    TTrans* t = Records.Find(id);
    // A local port marks an offer that has been accepted already, so a second acceptance ends
    // here.
    if (!t || t->Direction != 2 || t->LocalPort != 0)
        return TAcceptOutcome::Gone;
    auto cancelled = [&] {
        DropRun(id);
        Records.Free(id);
        Env.TransfersChanged(-1, false);
        return TAcceptOutcome::Cancelled;
    };
    // The offer was withdrawn before the answer came, so its record is freed and not refused.
    if (t->State != TTransferState::Waiting)
        return cancelled();
    const auto s = Env.Settings();
    const std::string path =
        chosenPath.empty()
            ? DownloadPathFor(s.DownloadDir, s.PerUserSubfolder,
                              FromCp1250(t->PeerName).toStdString(), t->FilePath)
            : chosenPath;
    // When this returns nothing the record is still the same one, since the path checks compare it
    // after each dialog, so t stays usable.
    if (const auto ended = ResolveTarget(id, path, byUser))
        return *ended;
    if (t->State != TTransferState::Waiting)
        return cancelled();  // while a dialog was open
    TRun& run = RunOf(id);
    // The user's acceptance searches on past the top ports from 1024.
    run.Socket = OpenTransferSocket(s.FileTransferPort, nullptr, "", byUser);
    if (!run.Socket) {
        Records.SendRefuse(id);
        DropRun(id);
        Env.Problem(TTransferProblem::NoPort, path);
        return TAcceptOutcome::Refused;
    }
    // The socket listens before the acceptance leaves, so the peer's first datagrams find it open.
    OpenSocket(*t);
    Records.SendAccept(id, Announced(), run.Socket->LocalPort());
    const int row = Records.TakeRow(id);
    Env.TransfersChanged(row, s.ShowTransfers);
    return TAcceptOutcome::Accepted;
}

void TFileTransfers::RefuseOffer(TTransferId id) {
    OwnIdValue = Env.OwnId();
    TTrans* t = Records.Find(id);
    // Does nothing for an offer that was accepted or has ended, so a late click cannot refuse a
    // running transfer.
    if (!t || t->Direction != 2 || t->State != TTransferState::Waiting || t->LocalPort != 0)
        return;
    Records.SendRefuse(id);
    DropRun(id);
}

// Datagrams of the transfer's socket reach the gate on the main thread; the record holds them
// back until the gate opener runs.
void TFileTransfers::OpenSocket(TTrans& t) {
    TRun& run = RunOf(t.Id());
    const TTransferId id = t.Id();
    const uint64_t serial = run.Serial;
    std::weak_ptr<std::atomic<bool>> alive = Alive;
    run.Socket->Start(
        [this, id, serial, alive](const uint8_t* d, size_t n, const std::string& from,
                                  uint16_t port) {
            // Copied because the posted call runs after this handler has returned.
            std::vector<uint8_t> copy(d, d + n);
            Env.Post([this, id, serial, alive, copy = std::move(copy), from, port] {
                const auto a = alive.lock();
                if (a && *a)
                    OnGateDatagram(id, serial, copy, from, port);
            });
        });
}

void TFileTransfers::StartGate(TTrans& t) {
    TRun& run = RunOf(t.Id());
    if (!run.Socket)
        return;
    TGateParams g;
    g.Id = t.Id();
    g.Key = t.Key;
    g.IV = t.IV;
    g.OwnSessionId = Env.OwnId();
    g.PeerAddrs = t.PeerAddrs;
    g.PeerLocalPort = t.PeerLocalPort;
    g.Server = Env.Server();
    g.SkipHamachi = Env.Settings().SkipHamachi;
    g.NatType = Env.NatType();
    g.RelayAvailable = !Env.RelayUrl().empty();
    g.LocalFirst = Env.Settings().LocalFirst;
    // The gate borrows the socket while the run owns it. GateTick stops the timer before a worker
    // takes the socket over, so the gate does not tick with it afterwards.
    TUdpEndpoint* socket = run.Socket.get();
    run.Gate = std::make_unique<TTransferGate>(
        g,
        [socket](const std::string& to, uint16_t port, const TDatagram& d) {
            socket->SendTo(to, port, d);
        },
        [socket](const std::string& to, uint16_t port, const TDatagram& d, uint8_t ttl) {
            socket->SendWithTtl(to, port, d.data(), d.size(), ttl);
        });
    // The gate has its own flag and OnGateDatagram looks at the record's, so both are cleared
    // together.
    run.Gate->SetHoldReads(false);
    t.HoldReads = false;
    t.State = TTransferState::Requesting;
    const TTransferId id = t.Id();
    const uint64_t serial = run.Serial;
    run.GateTimer = std::make_unique<TTimer>(nullptr, GateTickMs,
                                             [this, id, serial] { GateTick(id, serial); });
    run.GateTimer->Start();
    GateTick(id, serial);  // the first probes leave at once
}

bool TFileTransfers::GateRunning(TTransferId id) const {
    const TRun* run = ExistingRun(id);
    return run && run->Gate && run->GateTimer && run->GateTimer->Enabled();
}

void TFileTransfers::OnGateDatagram(TTransferId id, uint64_t serial,
                                    const std::vector<uint8_t>& d, const std::string& from,
                                    uint16_t port) {
    TRun* run = ExistingRun(id);
    TTrans* t = Records.Find(id);
    if (!run || run->Serial != serial || !run->Gate || !run->Socket || !t || t->HoldReads)
        return;
    run->Gate->OnDatagram(d.data(), d.size(), from, port, run->Socket->LocalAddress(),
                          run->Socket->LocalPort());
}

// Asks the gate how far it is and, once it has an outcome, moves the transfer on to UDP, to the
// relay or to a stop. A tick of a replaced run is recognised by its serial.
void TFileTransfers::GateTick(TTransferId id, uint64_t serial) {
    TRun* run = ExistingRun(id);
    TTrans* t = Records.Find(id);
    if (!run || run->Serial != serial || !run->Gate || !t)
        return;
    const bool listed = Env.ContactById(t->PeerId).has_value();
    const auto outcome = run->Gate->Tick(listed);
    if (outcome == TTransferGate::TOutcome::Running)
        return;
    run->GateTimer->Stop();
    const std::string host = run->Gate->PeerHost();
    const uint16_t port = run->Gate->PeerPort();
    switch (outcome) {
        case TTransferGate::TOutcome::StartUdp:
            StartUdp(*t, *run, host, port);
            break;
        case TTransferGate::TOutcome::StartRelay:
            if (Env.NatType() != 0 && !run->Gate->ServerAck())
                Env.Problem(TTransferProblem::FirewallBlocked, t->FilePath);
            t->State = TTransferState::DirectFailed;
            StartRelay(*t, *run);
            break;
        case TTransferGate::TOutcome::NoServer:
            t->State = TTransferState::Stopped;
            Env.Problem(TTransferProblem::NoServer, t->FilePath);
            break;
        default:
            t->State = TTransferState::Stopped;
            break;
    }
    // The gate ends with its timer; a posted tick or datagram finds it gone.
    Env.Post([this, id, serial, alive = std::weak_ptr<std::atomic<bool>>(Alive)] {
        // GateTick can run inside the callback of the very timer to be destroyed, which is why the
        // removal is posted. If StartGate has put in a new running timer meanwhile, Enabled is
        // true and nothing is removed.
        const auto a = alive.lock();
        TRun* r = a && *a ? ExistingRun(id) : nullptr;
        if (r && r->Serial == serial && r->GateTimer && !r->GateTimer->Enabled()) {
            r->GateTimer.reset();
            r->Gate.reset();
        }
    });
    Env.TransfersChanged(-1, false);
}

void TFileTransfers::StartUdp(TTrans& t, TRun& run, const std::string& host, uint16_t port) {
    // A sender opens its file for reading; a receiver opens for writing and empties the file only
    // when it starts from zero, so a resumed part is kept.
    std::unique_ptr<ITransferFile> file =
        t.Direction == 1 ? TDiskTransferFile::Open(t.FilePath, false, false)
                         : TDiskTransferFile::Open(t.FilePath, true, t.ResumeOffset == 0);
    if (!file || !run.Socket) {
        t.State = TTransferState::Stopped;
        SendNotice(mcTransferCancel, t);
        return;
    }
    TTransferParams p;
    p.Id = t.Id();
    p.Key = t.Key;
    p.IV = t.IV;
    p.FileSize = t.Size;
    p.ResumeOffset = t.ResumeOffset;
    p.WindowBlocks = t.WindowBlocks;
    p.Peer = {host, port};
    p.OwnSessionId = Env.OwnId();
    p.PeerLocalPort = t.PeerLocalPort;
    p.ServerAddress = Env.Server().Address;
    if (run.Gate) {
        p.NeedsGateOpener = run.Gate->NeedsGateOpener();
        p.RisingTtl = run.Gate->RisingTtl();
    }
    const TTransferId id = t.Id();
    const uint64_t serial = run.Serial;
    // Copied here so that the worker's callbacks need not read the record or the session from
    // their own thread.
    const uint8_t own = Env.OwnId();
    const uint8_t peer = t.PeerId;
    std::weak_ptr<std::atomic<bool>> alive = Alive;
    // The UDP worker is joined before the owner goes, so unlike the relay thread it may use Env
    // directly. The Alive test is for calls still in the queue at that time.
    auto onMain = [this, alive](std::function<void()> fn) {
        Env.Post([alive, fn = std::move(fn)] {
            const auto a = alive.lock();
            if (a && *a)
                fn();
        });
    };
    // The engine's events reach the session and the user on the main thread.
    class TRunEvents : public TTransferEngineEvents {
    public:
        TRunEvents(TFileTransferEnv& env, std::function<void(std::function<void()>)> onMain, uint8_t own,
                   uint8_t peer, TTransferId id, std::string path)
            : Env(env), OnMain(std::move(onMain)), Own(own), Peer(peer), Id(id), Path(std::move(path)) {}
        void DirectPath() override {
            // Captures copies and not this, because the worker and its events object may be gone
            // by the time the posted call runs.
            OnMain([env = &Env, own = Own, id = Id] { env->Send(DirectTransferReport(own, id)); });
        }
        void CancelToPeer() override {
            OnMain([env = &Env, own = Own, peer = Peer, id = Id] {
                env->Send(BuildTransferNotice(mcTransferCancel, own, peer, id));
            });
        }
        void Failed(TTransferFailure what, int detail) override {
            // A size that does not add up is the peer's fault: the cancel has told it.
            if (what == TTransferFailure::Size)
                return;
            const TTransferProblem p = what == TTransferFailure::Read    ? TTransferProblem::ReadError
                                       : what == TTransferFailure::Write ? TTransferProblem::WriteError
                                                                         : TTransferProblem::ReceiveBufferFull;
            // For a full receive buffer the text shown is the number passed in detail; the other
            // problems show the file's path.
            const std::string shown = p == TTransferProblem::ReceiveBufferFull ? std::to_string(detail) : Path;
            OnMain([env = &Env, p, shown] { env->Problem(p, shown); });
        }

    private:
        TFileTransferEnv& Env;
        std::function<void(std::function<void()>)> OnMain;
        uint8_t Own, Peer;
        TTransferId Id;
        std::string Path;
    };
    auto ev = std::make_unique<TRunEvents>(Env, onMain, own, peer, id, t.FilePath);
    // The state passed in is ignored, as WorkerEnded reads it from the worker's progress on the
    // main thread.
    auto ended = [this, onMain, id, serial](TTransferState) {
        onMain([this, id, serial] { WorkerEnded(id, serial); });
    };
    // The gate's handler is taken off before the worker gets the socket. The move below leaves
    // run.Socket empty, which tells the other methods that the gate's part is over.
    run.Socket->SetHandler({});
    run.Udp = std::make_unique<TUdpTransferer>(
        t.Direction == 1 ? TUdpTransferer::TSide::Sender : TUdpTransferer::TSide::Receiver, p,
        std::move(run.Socket), std::move(file), std::move(ev), std::move(ended), Clock);
    t.State = TTransferState::Establishing;
    run.Udp->Start();
    run.Priority = std::make_unique<TPriorityHold>(*this);
    // Counted whatever the setting says, so that the releases balance; the priority itself is
    // raised once for all running workers.
    ++PriorityRaises;
    if (!PriorityRaised && Env.Settings().RaisePriority) {
        PriorityRaised = true;
        Env.RaisePriority(true);
    }
}

// With two UDP transfers running, the first to end brings the count from 2 to 1 and changes
// nothing; the second brings it to 0 and lowers the priority.
void TFileTransfers::PriorityReleased() {
    if (--PriorityRaises <= 0 && PriorityRaised) {
        PriorityRaised = false;
        Env.RaisePriority(false);
    }
}

void TFileTransfers::StartRelay(TTrans& t, TRun& run) {
    const std::string url = Env.RelayUrl();
    // A run gets one try at the relay; without an address or after that try the transfer stops.
    if (url.empty() || run.TriedRelay) {
        t.State = TTransferState::Stopped;
        return;
    }
    run.TriedRelay = true;
    std::unique_ptr<ITransferFile> file =
        t.Direction == 1 ? TDiskTransferFile::Open(t.FilePath, false, false)
                         : TDiskTransferFile::Open(t.FilePath, true, t.ResumeOffset == 0);
    if (!file) {
        t.State = TTransferState::Stopped;
        SendNotice(mcTransferCancel, t);
        return;
    }
    if (run.Socket) {
        run.Socket->Close();
        run.Socket.reset();
    }
    auto relay = std::make_shared<TRelayRun>();
    relay->Poster = std::make_unique<TCurlRelayPoster>(url, "", 0, relay->Stop);
    relay->File = std::move(file);
    TRelayParams rp;
    rp.Id = t.Id();
    rp.Key = t.Key;
    rp.IV = t.IV;
    // Both ends have to name the pair alike, so the logins follow the direction of the file and
    // not whose side this is.
    rp.SenderLogin = t.Direction == 1 ? Env.OwnLogin() : t.PeerLogin;
    rp.ReceiverLogin = t.Direction == 1 ? t.PeerLogin : Env.OwnLogin();
    rp.FileSize = t.Size;
    rp.ResumeOffset = t.ResumeOffset;
    if (t.Direction == 1)
        relay->Transfer = std::make_unique<THttpRelaySender>(rp, *relay->Poster, *relay->File,
                                                             relay->Stop);
    else
        relay->Transfer = std::make_unique<THttpRelayReceiver>(rp, *relay->Poster,
                                                               *relay->File, relay->Stop);
    const TTransferId id = t.Id();
    const uint64_t serial = run.Serial;
    const uint8_t own = Env.OwnId();
    const uint8_t peer = t.PeerId;
    std::weak_ptr<std::atomic<bool>> alive = Alive;
    std::shared_ptr<TPostGate> gate = Posts;
    // The thread outlives us at most until its request is aborted: it reaches the owner only
    // through the gate, which is shut before we go.
    relay->Transfer->CancelToPeer = [gate, alive, own, peer, id] {
        gate->Post([gate, alive, own, peer, id] {
            const auto a = alive.lock();
            if (a && *a)
                gate->Send(BuildTransferNotice(mcTransferCancel, own, peer, id));
        });
    };
    relay->StartTick = Clock();
    t.State = t.Direction == 1 ? TTransferState::RelayConnecting : TTransferState::Relayed;
    run.Relay = relay;
    TClock clock = Clock;
    // The thread holds its own reference to relay. It hands this on to the posted call but does
    // not use it itself, since the owner may be gone by then.
    std::thread([relay, gate, alive, clock, this, id, serial] {
        relay->Transfer->Run();
        // Flushed before Ended is set, because SyncState shows a relayed file as finished only
        // once Ended is true.
        relay->File->Flush();
        relay->EndTick = clock();
        relay->Ended = true;
        // Whoever set Stop has dealt with the record already, so a stopped thread reports nothing.
        if (relay->Stop)
            return;
        gate->Post([this, alive, id, serial] {
            const auto a = alive.lock();
            if (a && *a)
                WorkerEnded(id, serial);
        });
    }).detach();
}

// Copies the worker's state into the record. The relay is asked first, since it takes over from
// UDP; with no worker yet, the state set by the gate's steps stays.
void TFileTransfers::SyncState(TTrans& t, TRun& run) {
    std::optional<TTransferState> s;
    bool complete = true;
    if (run.Relay) {
        s = run.Relay->Transfer->State();
        if (*s == TTransferState::Finished && !run.Relay->Ended)
            return;  // finished once the file is flushed
    } else if (run.Udp) {
        const auto p = run.Udp->Progress();
        if (p.Ended && !run.UdpEndTold)
            return;  // the end counts once the worker has told it
        s = p.State;
        // A UDP receiver that was stopped also reports Finished, and Done tells it from a whole
        // file: 600 of 1000 bytes is not complete, so a record marked Cancelled stays that way.
        complete = p.Done >= t.Size;
    }
    if (!s)
        return;
    // The peer's cancel stays shown as such when the worker then reports its stop.
    if (t.State == TTransferState::Cancelled &&
        (*s == TTransferState::Stopped || *s == TTransferState::Cancelled ||
         (*s == TTransferState::Finished && !complete)))
        return;
    t.State = *s;
}

void TFileTransfers::WorkerEnded(TTransferId id, uint64_t serial) {
    TRun* run = ExistingRun(id);
    TTrans* t = Records.Find(id);
    if (!run || run->Serial != serial || !t)
        return;
    if (run->Udp) {
        // Set before SyncState, which otherwise passes over a UDP worker that has ended.
        run->UdpEndTold = true;
        run->Priority.reset();
    }
    SyncState(*t, *run);
    // No direct path: the relay takes over from the same offset.
    if (run->Udp && !run->Relay && run->Udp->Progress().WantsRelay) {
        // Destroying the UDP worker joins its thread and lets go of the file, which StartRelay
        // opens anew.
        run->Udp.reset();
        StartRelay(*t, *run);
    }
    Env.TransfersChanged(-1, false);
}

void TFileTransfers::Poll() {
    for (auto& [index, run] : Runs) {
        // The key holds the two id bytes, the higher one first: 0x0203 stands for {2, 3}.
        TTrans* t = Records.Find({uint8_t(index >> 8), uint8_t(index & 0xFF)});
        if (t)
            SyncState(*t, *run);
    }
}

TTransferProgress TFileTransfers::Progress(TTransferId id) const {
    TTransferProgress p;
    const TRun* run = ExistingRun(id);
    if (!run)
        return p;
    // After a change to the relay its figures count. Without a worker, as during the gate's
    // search, the defaults are returned, and EndTick stays 0 until the worker has ended.
    if (run->Relay) {
        p.HasWorker = true;
        p.Relay = true;
        p.Done = run->Relay->Transfer->Done();
        p.StartTick = run->Relay->StartTick;
        p.EndTick = run->Relay->Ended ? run->Relay->EndTick.load() : 0;
    } else if (run->Udp) {
        const auto u = run->Udp->Progress();
        p.HasWorker = true;
        p.Direct = u.Direct;
        p.Done = u.Done;
        p.StartTick = u.StartTick;
        p.EndTick = u.Ended ? u.EndTick : 0;
    }
    return p;
}

bool TFileTransfers::OfferFile(const std::string& path, const TContactView& to,
                               std::optional<TTransferId> callId) {
    OwnIdValue = Env.OwnId();
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        Env.Problem(TTransferProblem::IsFolder, path);
        return false;
    }
    // Opened just to prove that the file can be read and to get its size, then closed; the worker
    // opens it again after the acceptance. An empty file passes, since only a negative size is
    // refused.
    auto file = TDiskTransferFile::Open(path, false, false);
    const int64_t size = file ? file->Size() : -1;
    file.reset();
    if (size < 0) {
        Env.Problem(TTransferProblem::CannotRead, path);
        return false;
    }
    const auto id = Records.Offer(path, size, to, callId);
    if (!id)
        return false;
    DropRun(*id);  // a finished record replaced under this id
    const int row = Records.TakeRow(*id);
    Env.TransfersChanged(row, Env.Settings().ShowTransfers);
    return true;
}

void TFileTransfers::StopTransfer(TTransferId id) {
    OwnIdValue = Env.OwnId();
    TTrans* t = Records.Find(id);
    if (!t || !t->Live())
        return;
    TRun* run = ExistingRun(id);
    // Without a worker the transfer is still waiting or searching, so it is marked Cancelled and
    // the gate is taken down.
    if (run && (run->Udp || run->Relay)) {
        SendNotice(mcTransferCancel, *t);
        if (run->Relay) {
            // The relay thread reports nothing after a stop, so the state is set here.
            run->Relay->Stop = true;
            t->State = TTransferState::Stopped;
        } else {
            // The engine ends at once in the state its side gives a stop: a receiver keeps
            // its line (finished, shown stopped), a sender that was still reading is not active.
            run->Udp->Stop();
            t->State = run->Udp->Progress().State;
        }
    } else {
        SendNotice(mcTransferCancel, *t);
        t->State = TTransferState::Cancelled;
        if (run) {
            if (run->GateTimer)
                run->GateTimer->Stop();
            run->Gate.reset();
        }
    }
    Env.TransfersChanged(-1, false);
}

void TFileTransfers::ReleaseWorker(TTransferId id) {
    if (TRun* run = ExistingRun(id)) {
        // The last state is copied first, because it cannot be read once the worker is gone.
        if (TTrans* t = Records.Find(id))
            SyncState(*t, *run);
        DropRun(id);
    }
}

void TFileTransfers::PeerLeft(uint8_t peerId) {
    if (peerId == 0)
        return;
    bool changed = false;
    // Goes through every two-byte id, not through Runs, because an offer still waiting may have a
    // record and no run.
    for (int i = 0; i < 65536; ++i) {
        const TTransferId id{uint8_t(i >> 8), uint8_t(i & 0xFF)};
        TTrans* t = Records.Find(id);
        if (!t || t->PeerId != peerId || t->State == TTransferState::Finished)
            continue;
        // Finished transfers were passed over above and keep their state; the others are stopped,
        // with their runs kept for Progress.
        t->State = TTransferState::Stopped;
        StopRun(id);
        changed = true;
    }
    if (changed)
        Env.TransfersChanged(-1, false);
}

void TFileTransfers::Clear() {
    // The workers end before the records they report on are removed; this waits for the UDP
    // threads.
    Runs.clear();
    Records.Clear();
}
