// Arbitrary sequences of file messages through the client's transfer handlers: one outgoing
// offer is live, frames may name its id, offers are shown or accepted at once into a
// temporary download folder, and every record is checked against the rules afterwards.
// Input: byte 0 chooses the settings, then frames as [length][bytes]; a frame whose byte 3
// is 0xFF gets the outgoing transfer's id in bytes 3 and 4.
#include <cstdint>
#include <cstdio>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "transfer/file_transfers.h"

namespace fs = std::filesystem;

namespace {

// Stands in for the client around the transfers: answers come from fixed values or from S, and no
// window is shown.
class TFuzzEnv : public TFileTransferEnv {
public:
    TFileTransferSettings S;
    std::vector<std::function<void()>> Posted;
    std::string Root;

    uint8_t OwnId() const override { return 1; }
    std::string OwnLogin() const override { return "alice"; }
    void Send(const TTransferBytes&) override {}
    // Ids 1 to 3 are known. Contact 3 differs from the others in the second field, and contact 2
    // follows the AlwaysSaveFolder setting, so the input can vary it.
    std::optional<TContactView> ContactById(uint8_t id) const override {
        if (id == 0 || id > 3)
            return std::nullopt;
        return TContactView{id, id != 3, id == 2 && S.AlwaysSaveFolder, "peer" + std::to_string(id), ""};
    }
    TFileTransferSettings Settings() const override { return S; }
    std::vector<std::string> LocalAddresses() override { return {"127.0.0.1"}; }
    TServerEndpoint Server() const override { return {"127.0.0.1", 9}; }
    std::string RelayUrl() const override { return ""; }
    uint8_t NatType() const override { return 0; }
    // Only queued here; the fuzz entry runs the queue after the last frame.
    void Post(std::function<void()> fn) override { Posted.push_back(std::move(fn)); }
    void ShowFileOffer(const TTrans&) override {}
    TFileExistChoice AskFileExists(const TFileExistQuestion& q) override {
        // The size of the existing file picks one of four answers, so the same input repeats the
        // same choice: 10 bytes give 2.
        return TFileExistChoice(q.ExistingSize % 4);
    }
    std::optional<std::string> AskSaveAs(const std::string&) override { return std::nullopt; }
    void Problem(TTransferProblem, const std::string&) override {}
    std::optional<uint64_t> FreeSpace(const std::string&) override { return std::nullopt; }
    void BlockedAlert(const std::string&) override {}
    void ReceivingAlert(const std::string&) override {}
    void TransfersChanged(int, bool) override {}
    void RaisePriority(bool) override {}
};

// QCoreApplication keeps references to argc and argv, hence the statics. The folder name carries
// the process id, which keeps fuzzers running in parallel apart.
TFuzzEnv& Env() {
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    static TFuzzEnv env = [] {
        TFuzzEnv e;
        e.Root = fs::temp_directory_path() / ("vantok-fuzz-ft-" + std::to_string(::getpid()));
        fs::create_directories(e.Root + "/in");
        std::ofstream(e.Root + "/offered.bin", std::ios::binary) << std::string(700, 'x');
        return e;
    }();
    return env;
}

// Called after each frame, so a broken rule traps at the frame that broke it.
void CheckRecords(TFileTransfers& ft, const std::string& downloads) {
    for (const auto& row : ft.Table().Rows()) {
        const TTrans* t = ft.Find({row.IdHi, row.IdLo});
        if (!t)
            continue;
        // The offset may equal the size: a live transfer of 700 bytes can stand at 700 but not at
        // 701.
        if (t->Live() && (t->ResumeOffset < 0 || t->ResumeOffset > t->Size))
            __builtin_trap();
        if (t->Direction == 2 && t->LocalPort != 0 &&
            t->FilePath.compare(0, downloads.size(), downloads) != 0)
            __builtin_trap();  // a received file outside the download folder
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    TFuzzEnv& env = Env();
    const std::string downloads = env.Root + "/in";
    std::error_code ec;
    // Files received by an earlier input would otherwise count as existing ones and change how
    // this input runs.
    for (const auto& e : fs::directory_iterator(downloads, ec))
        fs::remove_all(e.path(), ec);
    env.S = TFileTransferSettings{};
    env.S.DownloadDir = downloads;
    env.S.ConfirmReception = (data[0] & 1) != 0;
    env.S.AlwaysSaveFolder = (data[0] & 2) != 0;
    env.S.PerUserSubfolder = (data[0] & 4) != 0;
    // Bits 3 and 4 give an action from 1 to 4. With byte 0 at 0x1B the action is 4, bits 0 and 1
    // are set and bit 2 is clear.
    env.S.FileExistsAction = 1 + (data[0] >> 3) % 4;
    env.S.FileTransferPort = 47000;

    // Simulated time, captured by reference, so it is declared before the transfers that read it.
    uint64_t now = 0;
    TFileTransfers ft(env, [&now] { return now; });
    ft.OfferFile(env.Root + "/offered.bin", TContactView{2, true, false, "peer2", ""});
    TTransferId out;
    // The offer just made is the newest row; without a row the id keeps its default value.
    if (!ft.Table().Rows().empty())
        out = {ft.Table().Rows().back().IdHi, ft.Table().Rows().back().IdLo};

    size_t at = 1;
    while (at < size) {
        // The length is cut to what is left: in a 6-byte input a length of 200 at position 1 gives
        // a 4-byte frame. A length byte at the very end gives an empty frame, and the loop still
        // moves on by one.
        const size_t n = std::min<size_t>(data[at], size - at - 1);
        std::vector<uint8_t> frame(data + at + 1, data + at + 1 + n);
        at += 1 + n;
        // Five bytes are needed because byte 4 is written too. Without the real id, frames would
        // rarely reach the live offer.
        if (frame.size() > 4 && frame[3] == 0xFF) {
            frame[3] = out.Hi;
            frame[4] = out.Lo;
        }
        ft.HandleFrame(frame.data(), frame.size());
        now += 500;
        ft.Poll();
        CheckRecords(ft, downloads);
    }
    ft.Clear();
    // Posts of stopped workers run after the clear, as the event loop would run them.
    auto posted = std::move(env.Posted);
    // The queue is moved to a local vector first, so a function that posts again does not change
    // the vector being walked. The transfers object is still alive while they run.
    env.Posted.clear();
    for (auto& fn : posted)
        fn();
    return 0;
}
