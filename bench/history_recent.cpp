// The last lines of one contact from a long history, as a chat window opening after start-up
// reads them: the sidecar index exists, nothing is known in memory yet. Files of 100,000 and
// 1,000,000 records among 50 contacts. Reference: reading the file's last 64 KiB.
// Counter "ratio" = our time per open / the reference's time.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "bench/run_beside.h"
#include "chat/history_file.h"
#include "chat/history_index.h"
#include "chat/recent_history.h"
#include "crypto/block_chain.h"

namespace {

constexpr int kContacts = 50;
const std::string kKey = "BENCH.USER";

QTemporaryDir& Dir() {
    static QTemporaryDir dir;
    return dir;
}

std::string Contact(int i) {
    return "contact" + std::to_string(i % kContacts);
}

// Writes the records with one cipher in one go (appending them one by one would take
// minutes), laid out as AppendHistoryRecord lays them out.
QString WriteHistory(int records) {
    const QString file = Dir().filePath(QStringLiteral("h%1.vhx").arg(records));
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly)) {
        return QString();
    }
    f.write(HistoryHeaderText.data(), qint64(HistoryHeaderText.size()));
    f.putChar(char(0xFF));
    auto cipher = NewPassphraseBlowfish(kKey.data(), kKey.size(), HistoryIvOffset);
    QByteArray buf;
    for (int i = 0; i < records; ++i) {
        std::string name = Contact(i);
        std::string text = "Message number " + std::to_string(i) + " with ordinary chat text.";
        cipher->Reset();
        cipher->Encrypt(reinterpret_cast<uint8_t*>(name.data()), name.size());
        cipher->Encrypt(reinterpret_cast<uint8_t*>(text.data()), text.size());
        buf.append(char(text.size() >> 8));
        buf.append(char(text.size()));
        buf.append(char(name.size()));
        buf.append(name.data(), qsizetype(name.size()));
        buf.append(char(i % 2 + 1));
        const double when = 45000.0 + i * 1e-4;
        buf.append(reinterpret_cast<const char*>(&when), 8);
        buf.append(text.data(), qsizetype(text.size()));
        if (buf.size() > (1 << 20)) {
            f.write(buf);
            buf.clear();
        }
    }
    f.write(buf);
    f.close();
    std::atomic<bool> stop{false};
    BuildHistoryIndex(file, stop);
    return file;
}

const QString& History(int records) {
    static std::map<int, QString> files;
    auto it = files.find(records);
    if (it == files.end()) {
        it = files.emplace(records, WriteHistory(records)).first;
    }
    return it->second;
}

void BM_OpenRecentLines(benchmark::State& state) {
    const int records = int(state.range(0));
    const QString& file = History(records);
    const QString who = QString::fromStdString(Contact(7));
    const int lines = 6;
    std::vector<char> tail(65536);
    bool ok = true;
    RunBeside(
        state,
        [&] {
            DropHistoryIndexMemory(file);
            const auto last = LoadLastHistoryRecords(file, kKey.data(), int(kKey.size()), who, lines);
            ok = ok && last.size() == size_t(lines);
            benchmark::DoNotOptimize(last.data());
        },
        [&] {
            const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                const off_t size = ::lseek(fd, 0, SEEK_END);
                benchmark::DoNotOptimize(::pread(fd, tail.data(), tail.size(), size - 65536));
                ::close(fd);
            }
        },
        "ratio");
    if (!ok) {
        state.SkipWithError("wrong line count");
    }
}

}  // namespace

BENCHMARK(BM_OpenRecentLines)->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMicrosecond);
