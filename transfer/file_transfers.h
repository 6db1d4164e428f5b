// The client's side of file transfer: the session's file messages, the acceptance of an
// offer into the download folder, the transfer sockets, the gate opener on its 500 ms timer,
// and the hand-over to the UDP transfer thread or to the HTTP relay. Everything here runs on
// the main thread; sockets and workers post back to it through the owner's poster. Windows,
// dialogs, alerts and the contact list are reached through TFileTransferEnv.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "media/rendezvous.h"
#include "transfer/transfer_records.h"

struct TFileTransferSettings {
    std::string DownloadDir;
    bool AskLocation = false;
    bool ConfirmReception = false;
    bool AlwaysSaveFolder = false;
    bool PerUserSubfolder = false;
    bool ShowTransfers = false;
    bool SkipHamachi = false;
    bool LocalFirst = true;  // ofLocalFirst
    bool RaisePriority = false;  // ofRaisePriority: above-normal while UDP transfers run
    uint16_t FileTransferPort = 45000;
    // A file of the offered name already there: 1 overwrite, 2 a numbered new name,
    // 3 resume a shorter file, anything else asks.
    int FileExistsAction = 4;
};

// What the file-exists dialog is asked and what it answers.
struct TFileExistQuestion {
    int64_t ExistingSize = 0;
    int64_t IncomingSize = 0;
    std::string FilePath;
    std::string SenderName;
    int64_t ExistingTime = 0;  // seconds since 1970
    TTransferId Id;
};
enum class TFileExistChoice : uint8_t { Overwrite = 0, Resume = 1, SaveAs = 2, Cancel = 3 };

// How an acceptance through the chat window's link ended.
enum class TAcceptOutcome : uint8_t {
    Accepted,   // the acceptance went out
    Refused,    // the user or a failed check refused it; the refusal went out
    Cancelled,  // the sender cancelled it (before or during a dialog); the record is freed
    Gone,       // no offer waits for this answer, or the record went during a dialog
};

// The user-facing failures; the owner words them in the current language.
enum class TTransferProblem {
    CannotWrite,      // the target file cannot be created or written
    NoSpace,          // not enough free space for the file
    // The same failures of an offer the user accepted through its link in the chat window.
    LinkCannotCreate,   // the new target file cannot be created
    LinkCannotWrite,    // the existing target file cannot be written (the save dialog follows)
    LinkNoSpace,        // not enough free space for the offered size
    NoPort,           // no UDP port could be bound
    CannotRead,       // the file offered cannot be opened for reading
    IsFolder,         // a folder cannot be offered
    NotAllowed,       // the receiver does not list us (mcFileNotAllowed)
    ReadError,        // the running sender could not read the file
    WriteError,       // the running receiver could not write the file
    ReceiveBufferFull,  // the sender overran the receive window (the "path" is the window)
    NoServer,         // no rendezvous answer and no relay: the transfer is given up
    FirewallBlocked,  // no rendezvous answer although the NAT test passed (the relay follows)
};

// Bytes free for a new file in that folder (the nearest existing one above it), by the system.
std::optional<uint64_t> FolderFreeSpace(const std::string& folder);

class TFileTransferEnv {
public:
    virtual ~TFileTransferEnv() = default;
    virtual uint8_t OwnId() const = 0;
    virtual std::string OwnLogin() const = 0;
    virtual void Send(const TTransferBytes& frame) = 0;
    virtual std::optional<TContactView> ContactById(uint8_t id) const = 0;
    virtual TFileTransferSettings Settings() const = 0;
    virtual std::vector<std::string> LocalAddresses() = 0;
    virtual TServerEndpoint Server() const = 0;
    virtual std::string RelayUrl() const = 0;
    virtual uint8_t NatType() const = 0;
    // Runs fn later on the main thread, never inside the caller.
    virtual void Post(std::function<void()> fn) = 0;

    // The offer goes into the sender's chat window with accept and refuse links.
    virtual void ShowFileOffer(const TTrans& t) = 0;
    virtual TFileExistChoice AskFileExists(const TFileExistQuestion& q) = 0;  // modal
    virtual std::optional<std::string> AskSaveAs(const std::string& path) = 0;
    virtual void Problem(TTransferProblem what, const std::string& path) = 0;
    // Bytes free for a new file in that folder; nullopt when it cannot be told.
    virtual std::optional<uint64_t> FreeSpace(const std::string& folder) = 0;
    virtual void BlockedAlert(const std::string& login) = 0;
    virtual void ReceivingAlert(const std::string& peerName) = 0;
    // A line was added (row >= 0) or a record changed (row -1); show: ofShowTransfers.
    virtual void TransfersChanged(int row, bool show) = 0;
    // The process to above-normal priority (true) or back to normal (false).
    virtual void RaisePriority(bool raised) = 0;
};

// What the transfers window reads of a transfer's worker.
struct TTransferProgress {
    bool HasWorker = false;
    bool Relay = false;
    bool Direct = false;  // the UDP path carried it
    int64_t Done = 0;
    uint64_t StartTick = 0, EndTick = 0;  // 0: not yet
};

class TFileTransfers {
public:
    using TClock = std::function<uint64_t()>;  // milliseconds
    explicit TFileTransfers(TFileTransferEnv& env, TClock clock = {});
    ~TFileTransfers();
    TFileTransfers(const TFileTransfers&) = delete;
    TFileTransfers& operator=(const TFileTransfers&) = delete;

    // One received file message (byte 0 = code); other codes are ignored.
    void HandleFrame(const uint8_t* p, size_t len);
    static bool IsFileCode(uint8_t code);

    // Offers a file to a contact; false (with the problem told) when nothing was sent.
    bool OfferFile(const std::string& path, const TContactView& to,
                   std::optional<TTransferId> callId = std::nullopt);
    // The chat window's links: accept into the download folder (or at chosenPath), refuse.
    // A record that is gone after one of its dialogs ends without an answer.
    TAcceptOutcome AcceptOffer(TTransferId id, const std::string& chosenPath = "");
    void RefuseOffer(TTransferId id);

    // The transfers window's stop button and remove button.
    void StopTransfer(TTransferId id);
    void ReleaseWorker(TTransferId id);
    // Copies the workers' states into the records; the window's refresh calls it.
    void Poll();
    TTransferProgress Progress(TTransferId id) const;

    // The contact with this session id went offline: each of its transfers that has not
    // finished stops here (nobody is told).
    void PeerLeft(uint8_t peerId);
    // The disconnect clean-up: every worker stopped, every record freed.
    void Clear();

    TTransferTable& Table() { return Records; }
    const TTrans* Find(TTransferId id) const { return Records.Find(id); }
    // Whether the gate opener of a transfer runs (tests).
    bool GateRunning(TTransferId id) const;
    // UDP transfer threads running (each raises the count while it runs).
    int PriorityRaiseCount() const { return PriorityRaises; }

private:
    struct TRun;
    struct TPriorityHold;
    void PriorityReleased();
    struct TRelayRun;
    struct TPostGate;
    TRun& RunOf(TTransferId id);
    TRun* ExistingRun(TTransferId id) const;
    // Its gate stops and its worker is told to stop, when it has a run.
    void StopRun(TTransferId id);
    void DropRun(TTransferId id);
    void OnOffer(const uint8_t* p, size_t len);
    void OpenSocket(TTrans& t);
    void StartGate(TTrans& t);
    void GateTick(TTransferId id, uint64_t serial);
    void OnGateDatagram(TTransferId id, uint64_t serial, const std::vector<uint8_t>& d,
                        const std::string& from, uint16_t port);
    void StartUdp(TTrans& t, TRun& run, const std::string& host, uint16_t port);
    void StartRelay(TTrans& t, TRun& run);
    void WorkerEnded(TTransferId id, uint64_t serial);
    void SyncState(TTrans& t, TRun& run);
    void SendNotice(uint8_t code, const TTrans& t);
    std::vector<std::string> Announced();
    // Accepts at once (the offer's own path) or through the chat window's link (byUser).
    TAcceptOutcome Accept(TTransferId id, const std::string& chosenPath, bool byUser);
    // Resolves the target of an accepted offer; the outcome when the acceptance ends there.
    std::optional<TAcceptOutcome> ResolveTarget(TTransferId id, std::string path, bool byUser);

    TFileTransferEnv& Env;
    TClock Clock;
    uint8_t OwnIdValue = 0;
    TTransferTable Records;
    std::unordered_map<int, std::unique_ptr<TRun>> Runs;
    uint64_t NextSerial = 1;
    int PriorityRaises = 0;
    bool PriorityRaised = false;
    std::shared_ptr<std::atomic<bool>> Alive;
    std::shared_ptr<TPostGate> Posts;
};
