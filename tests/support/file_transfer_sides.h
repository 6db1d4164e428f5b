// Two clients' file-transfer sides for tests: each is the environment of one TFileTransfers,
// its frames queued for the other as the server would forward them, its dialogs answered
// from fields.
#pragma once

#include <QCoreApplication>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "transfer/file_transfers.h"

namespace {

class TSide;

struct TNet {
    std::deque<std::pair<TSide*, TTransferBytes>> Queue;  // frames on their way
    bool Paused = false;
};

class TSide : public TFileTransferEnv {
public:
    TSide(TNet& net, uint8_t id, std::string login, std::string dir)
        : Net(net), Id(id), Login(std::move(login)) {
        S.DownloadDir = dir;
        S.FileTransferPort = 46000;
    }
    TNet& Net;
    TSide* Peer = nullptr;
    std::string Ns;  // the network namespace its frames are handled in ("" the test's own)
    uint8_t Id;
    std::string Login;
    std::string PeerAlias;
    TFileTransferSettings S;
    TServerEndpoint ServerAt;
    std::string Relay;
    uint8_t Nat = 0;
    std::vector<std::string> Local{"127.0.0.1"};
    std::vector<TTransferBytes> Sent;
    std::vector<TTransferId> Offers;
    std::vector<TFileExistQuestion> Questions;
    TFileExistChoice Answer = TFileExistChoice::Cancel;
    std::vector<TTransferProblem> Problems;
    std::vector<std::string> ProblemPaths;
    std::vector<std::string> SaveAsAsked;
    std::optional<std::string> SaveAsAnswer;  // nullopt: the save dialog is cancelled
    std::function<void()> DuringDialog;       // runs while the save dialog is open
    std::function<void()> DuringQuestion;     // runs while the file-exists dialog is open
    std::function<void(TTransferProblem)> DuringMessage;  // runs while a problem is shown
    std::optional<uint64_t> Free;
    std::vector<std::string> SpaceAsked;
    std::unique_ptr<TFileTransfers> Ft;

    uint8_t OwnId() const override { return Id; }
    std::string OwnLogin() const override { return Login; }
    void Send(const TTransferBytes& f) override {
        Sent.push_back(f);
        Net.Queue.emplace_back(Peer, f);
    }
    std::optional<TContactView> ContactById(uint8_t id) const override {
        if (!Peer || id != Peer->Id)
            return std::nullopt;
        TContactView c;
        c.Id = id;
        c.Online = true;
        c.Login = Peer->Login;
        c.Alias = PeerAlias;
        return c;
    }
    TFileTransferSettings Settings() const override { return S; }
    std::vector<std::string> LocalAddresses() override { return Local; }
    TServerEndpoint Server() const override { return ServerAt; }
    std::string RelayUrl() const override { return Relay; }
    uint8_t NatType() const override { return Nat; }
    void Post(std::function<void()> fn) override {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn),
                                  Qt::QueuedConnection);
    }
    void ShowFileOffer(const TTrans& t) override { Offers.push_back(t.Id()); }
    TFileExistChoice AskFileExists(const TFileExistQuestion& q) override {
        Questions.push_back(q);
        if (DuringQuestion)
            DuringQuestion();
        return Answer;
    }
    std::optional<std::string> AskSaveAs(const std::string& path) override {
        SaveAsAsked.push_back(path);
        if (DuringDialog)
            DuringDialog();
        return SaveAsAnswer;
    }
    void Problem(TTransferProblem what, const std::string& path) override {
        Problems.push_back(what);
        ProblemPaths.push_back(path);
        if (DuringMessage)
            DuringMessage(what);
    }
    // The disk's free bytes when Free is set, else the system's.
    std::optional<uint64_t> FreeSpace(const std::string& folder) override {
        SpaceAsked.push_back(folder);
        return Free ? Free : FolderFreeSpace(folder);
    }
    void BlockedAlert(const std::string&) override {}
    void ReceivingAlert(const std::string&) override {}
    void TransfersChanged(int, bool) override {}
    void RaisePriority(bool raised) override { Priority.push_back(raised); }
    std::vector<bool> Priority;  // what the process was told, in order

    TContactView PeerView() const { return *ContactById(Peer->Id); }
    size_t SentOf(uint8_t code) const {
        size_t n = 0;
        for (const auto& f : Sent)
            n += !f.empty() && f[0] == code;
        return n;
    }
};

}  // namespace
