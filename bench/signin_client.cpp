// Sign-in of the real client program (vantok, offscreen) against the local server program with
// a 2,048-bit key, beside the session library alone on the same server, alternating (15 runs,
// medians): the client's time runs from its "connecting to" log line to its "contact list
// drawn" line, the library's from the start of the connection to the received contact list.
// And the key block alone.
#include <benchmark/benchmark.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench/real_client.h"
#include "lang/ui_texts.h"
#include "session/session_client.h"
#include "session/session_state.h"
#include "session/wire/key_exchange.h"
#include "session/wire/message_codes.h"
#include "tests/session/fake_view.h"
#include "tests/support/core_app.h"

namespace {

const char* const kHost = "127.0.0.83";

// The real client from start to its drawn contact list; the milliseconds between its
// "connecting to" and "contact list drawn" log lines, from the log's own timestamps.
std::optional<double> ClientSignIn(const QString& configDir, QString& failure) {
    QProcess p;
    StartClient(p, configDir);
    QString out;
    const auto drawnOrEnded = [&] {
        p.waitForReadyRead(5);
        out += QString::fromUtf8(p.readAll());
        return out.contains("contact list drawn") || p.state() == QProcess::NotRunning;
    };
    const bool drawn = p.waitForStarted(5000) && WaitFor(drawnOrEnded, 30000);
    p.kill();
    p.waitForFinished(5000);
    out += QString::fromUtf8(p.readAll());
    static const QRegularExpression line(R"(^\s*(\d+\.\d+) (.*)$)",
                                         QRegularExpression::MultilineOption);
    std::optional<double> connecting, listed;
    for (auto it = line.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        const double t = m.captured(1).toDouble() * 1000;
        if (!connecting && m.captured(2).startsWith("connecting to"))
            connecting = t;
        if (connecting && !listed && m.captured(2).startsWith("contact list drawn"))
            listed = t;
    }
    if (!drawn || !connecting || !listed) {
        failure = "the client did not draw its contact list:\n" + out;
        return std::nullopt;
    }
    return *listed - *connecting;
}

// The session library alone, from the start of the connection to the received contact list.
std::optional<double> LibrarySignIn(const QString& login) {
    TFakeView view;
    TSessionClient session(view);
    bool listed = false;
    session.RegisterHandler(mcContactListEx, [&](TSessionClient&) { listed = true; });
    session.ServerHost = kHost;
    session.LoginName = login;
    session.PasswordText = "benchmark";
    UseSavedPassword = false;
    QElapsedTimer t;
    t.start();
    session.StartConnection();
    const bool ok = WaitFor([&] { return listed; }, 30000);
    const double ms = t.nsecsElapsed() / 1e6;
    session.DisconnectClient();
    WaitFor([] { return !ReaderRunning; }, 5000);
    SessionState = 0;
    if (!ok)
        return std::nullopt;
    return ms;
}

void BM_SignInClientBesideLibrary(benchmark::State& state) {
    EnsureCoreApp();
    QTemporaryDir data, config;
    // Both signing-in accounts hold the same five contacts.
    TServerChild server;
    const std::string failed = SetUpRealClient(
        server, data.path(), config.path(), kHost, {"benchcli", "benchlib"},
        {"benchpeer1", "benchpeer2", "benchpeer3", "benchpeer4", "benchpeer5"});
    if (!failed.empty()) {
        state.SkipWithError(failed.c_str());
        return;
    }
    AssignUiTexts(1);
    std::vector<double> client, library;
    for (auto _ : state) {
        QString failure;
        const auto c = ClientSignIn(config.path(), failure);
        const auto l = LibrarySignIn("benchlib");
        if (!c || !l) {
            state.SkipWithError(c ? "the session library got no contact list"
                                  : failure.toUtf8().constData());
            return;
        }
        client.push_back(*c);
        library.push_back(*l);
        state.SetIterationTime(*c / 1000);
    }
    const double c = Median(client), l = Median(library);
    state.counters["client_vs_library"] = l > 0 ? c / l : 0;
    std::printf("signin: client %.1f ms, session library %.1f ms, difference %.1f ms\n", c, l,
                c - l);
}
BENCHMARK(BM_SignInClientBesideLibrary)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

// The key block of a 2,048-bit key, beside the RSA step that encrypts it.
void BM_KeyBlock(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const auto seeds = MakeKeyBlockSeeds(1, 2);
    TKeyOffer offer;
    const auto bytes = BuildKeyOffer(2048, std::string("\x00\x01\x00\x01", 4),
                                     std::string(1, '\xC1') + std::string(255, '\x5A'));
    ParseKeyOffer(bytes.data(), bytes.size(), offer);
    std::vector<double> block, rsa;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const std::vector<uint8_t> p = BuildKeyBlock(2048, seeds);
        const auto t1 = Clock::now();
        std::vector<uint8_t> frame;
        BuildKeyAnswer(offer, p, frame);
        const auto t2 = Clock::now();
        block.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        rsa.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        state.SetIterationTime(block.back() / 1000);
    }
    const double b = Median(block), r = Median(rsa);
    state.counters["block_vs_rsa"] = r > 0 ? b / r : 0;
    std::printf("key block: %.3f ms\n", b);
}
BENCHMARK(BM_KeyBlock)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
