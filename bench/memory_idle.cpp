// Resident memory of the real client program (vantok, offscreen), signed in with 200 contacts
// made through the local server and then idle, beside a bare Qt Widgets window with a 200-row
// list (this program started again with --bare-list) in the same run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/real_client.h"
#include "tests/support/core_app.h"

namespace {

const char* const kHost = "127.0.0.84";
// The count goes into the peers, the log line awaited from the client and the rows of the bare
// list, so both programs show lists of the same length.
constexpr int kContacts = 200;
constexpr int kIdleMs = 3000;  // after the drawn list, for the start-up's timers to settle

// The bare window: a list of 200 rows on screen, then idle until killed.
int RunBareList(int argc, char** argv) {
    QApplication app(argc, argv);
    QListWidget list;
    // The number is padded to three digits, so 7 gives contact007 and every row has a text of the
    // same length.
    for (int n = 1; n <= kContacts; ++n)
        list.addItem(QStringLiteral("contact%1").arg(n, 3, 10, QLatin1Char('0')));
    list.show();
    // The zero timer fires only once app.exec() runs the event loop. Stdout is a pipe here and
    // fully buffered, so without the flush the word would stay in the child and the parent would
    // wait in vain.
    QTimer::singleShot(0, [] { std::puts("drawn"); std::fflush(stdout); });
    return app.exec();
}

// Starts this same executable with --bare-list, waits for its word on stdout, lets it idle as long
// as the client and reads its memory from outside. A start that fails sets failure and returns 0,
// so callers test failure and not the number.
double BareListMb(QString& failure) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), {"--bare-list"});
    QString out;
    if (!p.waitForStarted(5000) || !WaitFor(
                                       [&] {
                                           // Returns early when output comes. Testing the process
                                           // state as well ends the wait at once when the child
                                           // exits, not after the full 30 seconds.
                                           p.waitForReadyRead(5);
                                           out += QString::fromUtf8(p.readAllStandardOutput());
                                           return out.contains("drawn") ||
                                                  p.state() == QProcess::NotRunning;
                                       },
                                       30000)) {
        failure = "the bare window did not start";
        return 0;
    }
    // The predicate never holds, so this is a plain pause of kIdleMs that keeps the event loop
    // running.
    WaitFor([] { return false; }, kIdleMs);
    const double mb = ResidentMb(p.processId());
    p.kill();
    p.waitForFinished(5000);
    return mb;
}

double ClientIdleMb(const QString& configDir, QString& failure) {
    QProcess p;
    StartClient(p, configDir);
    QString out;
    // The count is part of the awaited text: a list drawn with only 57 contacts does not end the
    // wait.
    const QString drawn = QStringLiteral("contact list drawn, %1 contacts").arg(kContacts);
    if (!p.waitForStarted(5000) || !WaitFor(
                                       [&] {
                                           p.waitForReadyRead(5);
                                           out += QString::fromUtf8(p.readAll());
                                           return out.contains(drawn) ||
                                                  p.state() == QProcess::NotRunning;
                                       },
                                       60000)) {
        failure = "the client did not draw its 200 contacts:\n" + out;
        p.kill();
        p.waitForFinished(5000);
        return 0;
    }
    // The client's log is on, so its output is read and dropped during the pause and does not pile
    // up in this process.
    WaitFor([&] {
        p.readAll();
        return false;
    }, kIdleMs);
    const double mb = ResidentMb(p.processId());
    p.kill();
    p.waitForFinished(5000);
    return mb;
}

void BM_IdleClientWith200Contacts(benchmark::State& state) {
    EnsureCoreApp();
    QTemporaryDir data, config;
    std::vector<std::string> peers;
    for (int n = 1; n <= kContacts; ++n)
        peers.push_back("peer" + std::to_string(n));
    // Declared after the folders, so it is destroyed first: the server is killed before its data
    // folder is deleted.
    TServerChild server;
    const std::string failed =
        SetUpRealClient(server, data.path(), config.path(), kHost, {"memuser"}, peers);
    if (!failed.empty()) {
        state.SkipWithError(failed.c_str());
        return;
    }
    std::vector<double> client, bare;
    for (auto _ : state) {
        QString failure;
        const double c = ClientIdleMb(config.path(), failure);
        // Skipped after a failed client run, which keeps that run's message for the report.
        const double b = failure.isEmpty() ? BareListMb(failure) : 0;
        if (!failure.isEmpty()) {
            state.SkipWithError(failure.toUtf8().constData());
            return;
        }
        client.push_back(c);
        bare.push_back(b);
        state.SetIterationTime(c);  // megabytes, shown as the time column
    }
    // With three runs the median is the middle one: 210, 260 and 214 MB give 214, so one outlier
    // does not move the figure.
    const double c = Median(client), b = Median(bare);
    state.counters["client_mb"] = c;
    state.counters["vs_bare_list"] = b > 0 ? c / b : 0;
    std::printf("idle rss with 200 contacts: %.1f MB "
                "(a bare window with a 200-row list: %.1f MB)\n",
                c, b);
}
BENCHMARK(BM_IdleClientWith200Contacts)->UseManualTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // Looked for before the benchmark library sees the arguments: the child must show its window
    // and not run the benches, which would start further children.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--bare-list") == 0)
            return RunBareList(argc, argv);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
