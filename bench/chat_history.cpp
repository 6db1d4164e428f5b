// The chat history file with 100,000 messages: appending them (each append opens, keys and
// closes, beside a plain append of the same bytes without encryption), loading the last lines
// of one contact (beside a full load of that contact) and a full load (beside reading the
// file's bytes alone). Counter "ratio" = our time / the reference's time.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "chat/history_file.h"
#include "chat/recent_history.h"

namespace {

using Clock = std::chrono::steady_clock;

// The loading benchmarks expect exactly kMessages / kContacts records for a contact, here 100000 /
// 20 = 5000, so the first must stay a multiple of the second. With 100010 messages, contacts 0 to
// 9 would get 5001 each and the check for contact 7 would fail.
constexpr int kMessages = 100000;
constexpr int kContacts = 20;
const std::string kKey = "BENCH.USER";

QTemporaryDir& Dir() {
    static QTemporaryDir dir;
    return dir;
}

// Contacts take turns: contact7 owns messages 7, 27, 47 and so on up to 99987, so its records lie
// spread over the whole file.
QString Contact(int i) {
    return QStringLiteral("contact%1").arg(i % kContacts);
}

std::string Text(int i) {
    return "Message number " + std::to_string(i) + " with some ordinary chat text, ěščřžýáíé.";
}

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Even messages pass true and odd ones false, and the time value rises from 45000.0 by 0.0001 per
// message, so records are written in time order.
void AppendAll(const QString& file) {
    for (int i = 0; i < kMessages; ++i) {
        AppendHistoryRecord(Contact(i), i % 2 == 0, Text(i), 45000.0 + i * 1e-4, file, kKey.data(),
                            int(kKey.size()));
    }
}

// The file that the loading benchmarks read, written once.
const QString& BigFile() {
    // Both loading benchmarks call this before their timing loops, so the 100,000 appends stay out
    // of the measurements, and a benchmark function that is entered again reuses the file.
    static const QString file = [] {
        const QString f = Dir().filePath(QStringLiteral("big_history.vhx"));
        AppendAll(f);
        return f;
    }();
    return file;
}

void PlainAppendAll(const QString& file) {
    const QByteArray path = QFile::encodeName(file);
    for (int i = 0; i < kMessages; ++i) {
        // The record is 21 filler bytes and then the same text. It is built inside the timed
        // stretch, as the strings in AppendAll are.
        const std::string rec = std::string(12 + 9, 'r') + Text(i);
        const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            benchmark::DoNotOptimize(::write(fd, rec.data(), rec.size()));
            ::close(fd);
        }
    }
}

void BM_Append100k(benchmark::State& state) {
    double ours = 0, ref = 0;
    int run = 0;
    for (auto _ : state) {
        const QString a = Dir().filePath(QStringLiteral("append%1.vhx").arg(run));
        // The increment belongs in this second name: both files of a pass share one number, and
        // the next pass starts with new, empty files.
        const QString b = Dir().filePath(QStringLiteral("plain%1.bin").arg(run++));
        const auto t0 = Clock::now();
        AppendAll(a);
        const auto t1 = Clock::now();
        PlainAppendAll(b);
        const auto t2 = Clock::now();
        ours += Seconds(t0, t1);
        ref += Seconds(t1, t2);
        // Deleting after t2 keeps the removal out of both sums.
        QFile::remove(a);
        QFile::remove(b);
    }
    // Only our own seconds count here: one iteration taking 2 s gives 50,000 appends per second.
    state.counters["appends_per_s"] = kMessages * double(state.iterations()) / ours;
    state.counters["ratio"] = ours / ref;
}

void BM_LoadLast(benchmark::State& state) {
    const QString& file = BigFile();
    const int count = static_cast<int>(state.range(0));
    double ours = 0, ref = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto last = LoadLastHistoryRecords(file, kKey.data(), int(kKey.size()), Contact(7), count);
        const auto t1 = Clock::now();
        THistoryFile h;
        h.SetKey(kKey.data(), int(kKey.size()));
        h.Load(file, Contact(7));
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(last.data());
        // Checked after t2, so it costs neither side time. A wrong count ends the benchmark before
        // any counter is set.
        if (last.size() != size_t(count) || h.Count() != kMessages / kContacts) {
            state.SkipWithError("wrong record count");
            return;
        }
        ours += Seconds(t0, t1);
        ref += Seconds(t1, t2);
    }
    // The library's own time column covers both loads of each pass; only this counter separates
    // them.
    state.counters["ratio"] = ours / ref;
}

void BM_LoadAll(benchmark::State& state) {
    const QString& file = BigFile();
    double ours = 0, ref = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        THistoryFile h;
        h.SetKey(kKey.data(), int(kKey.size()));
        h.Load(file, Contact(7));
        const auto t1 = Clock::now();
        QFile f(file);
        qint64 total = 0;
        // Unbuffered leaves out QFile's own buffer, so the 64 KiB vector sets the size of each
        // read.
        if (f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            std::vector<char> buf(65536);
            qint64 n;
            // A read gives 0 at the end of the file and -1 on an error; either one ends the loop.
            while ((n = f.read(buf.data(), qint64(buf.size()))) > 0) {
                total += n;
            }
        }
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(total);
        if (h.Count() != kMessages / kContacts) {
            state.SkipWithError("wrong record count");
            return;
        }
        ours += Seconds(t0, t1);
        ref += Seconds(t1, t2);
        // The setter replaces the stored value, so the earlier sum is added back in on each pass.
        state.SetBytesProcessed(state.bytes_processed() + total);
    }
    state.counters["ratio"] = ours / ref;
}

}  // namespace

// One iteration is already 100,000 opens and closes per side, so the count is fixed instead of
// left to the library.
BENCHMARK(BM_Append100k)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadLast)->Arg(4)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAll)->Unit(benchmark::kMillisecond);
