// Resident memory of a client over repeated cycles of sign-in, chat and a voice call: two
// driven clients (the end-to-end tests' vantok-e2e-client, the program's windows and engines
// behind line commands) on the local server; the first signs out and in again, writes to the
// second, calls it and hangs up, each cycle. The figure of the first cycle is the reference of
// the last (and of the twentieth, past the first uses' warm-up). The cycle count is the
// argument --cycles=N (200 by default). With --clear-views each side clears its chat view
// through the view's menu after the call: the figures without the lines the views keep.
#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/real_client.h"
#include "tests/e2e/call_clients.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/two_clients_support.h"

namespace {

const char* const kHost = "127.0.0.85";
constexpr double kTones[] = {613, 1009};
int Cycles = 200;
bool ClearViews = false;

bool ChatShows(TDriverClient& c, const QString& partner, const QString& text) {
    return c.WaitFor("chats", [&](const QJsonObject& o) {
        return FindBy(o["chats"].toArray(), "login", partner)["text"].toString().contains(text);
    });
}

bool CallWindow(TDriverClient& c, bool visible) {
    return c.WaitFor(
        "callwin", [&](const QJsonObject& o) { return o["visible"].toBool() == visible; }, 20000);
}

// One cycle of anna's: sign-out and sign-in (not in the first), a line to bert, a call that
// bert accepts and anna hangs up. Empty on success, else what failed.
std::string Cycle(int n, TDriverClient& anna, TDriverClient& bert) {
    if (n > 1) {
        anna.Command("connectbutton");
        if (!anna.WaitFor("state", [](const QJsonObject& s) { return !s["connected"].toBool(); }))
            return "anna did not sign out";
        if (!anna.SignIn("anna", "annapw12"))
            return "anna did not sign in again";
        if (!anna.WaitFor("contacts", [](const QJsonObject& o) {
                return FindBy(o["contacts"].toArray(), "login", "bert")["status"].toInt() != 0;
            }, 20000) ||
            !anna.WaitFor("state", [](const QJsonObject& s) { return s["natdone"].toBool(); },
                          20000))
            return "anna did not see bert or end her NAT test";
    }
    const QString line = QStringLiteral("cycle %1").arg(n);
    if (anna.Chat("bert").isEmpty() && !anna.Command("openchat bert").startsWith("ok"))
        return "anna could not open the chat";
    if (anna.Command("type bert " + line) != "ok" || anna.Command("send bert") != "ok" ||
        !ChatShows(bert, "anna", line))
        return "bert did not get the line";
    if (!anna.Command("call bert").startsWith("ok") || !CallWindow(anna, true) ||
        !bert.WaitFor("callwin", [](const QJsonObject& o) {
            return o["visible"].toBool() && o["incoming"].toBool() && o["accept"].toBool();
        }, 20000))
        return "the call did not ring";
    if (!bert.Command("callaccept").startsWith("ok") ||
        !bert.WaitFor("callwin", [](const QJsonObject& o) {
            return o["conn"].toString() != "-" && !o["incoming"].toBool();
        }, 30000))
        return "the call did not connect";
    QThread::msleep(300);  // both talk
    if (!anna.Command("callhangup").startsWith("ok") || !CallWindow(anna, false) ||
        !CallWindow(bert, false))
        return "the call did not end";
    if (ClearViews) {
        for (auto [c, partner] : {std::pair{&anna, "bert"}, std::pair{&bert, "anna"}})
            if (c->Command(QStringLiteral("clearview ") + partner) != "ok" ||
                !c->WaitFor("chats", [&](const QJsonObject& o) {
                    return FindBy(o["chats"].toArray(), "login", partner)["text"]
                        .toString()
                        .trimmed()
                        .isEmpty();
                }))
                return "a chat view was not cleared";
    }
    return {};
}

void SetUp(QTemporaryDir& data, TServerProcess& server, std::vector<TClientUser>& users) {
    // The players keep nothing past their call: the figure is the client's, not the samples'.
    ASSERT_NO_FATAL_FAILURE(SetUpCallUsers(
        kHost, false, data, server, users, kTones,
        [&] { return UsersDiagnostics(server, users, {"callwin"}); }, {},
        QStringLiteral("calltoneunkept")));
}

void BM_RssOverCycles(benchmark::State& state) {
    E2eApp();
    for (auto _ : state) {
        QTemporaryDir data;
        TServerProcess server;
        std::vector<TClientUser> users;
        SetUp(data, server, users);
        if (::testing::Test::HasFatalFailure() || users.size() != 2) {
            state.SkipWithError("the clients could not be set up");
            return;
        }
        TDriverClient& anna = *users[0].Client;
        TDriverClient& bert = *users[1].Client;
        double first = 0, twentieth = 0, last = 0;
        for (int n = 1; n <= Cycles; ++n) {
            const std::string failed = Cycle(n, anna, bert);
            if (!failed.empty()) {
                const std::string why = "cycle " + std::to_string(n) + ": " + failed + "\n" +
                                        UsersDiagnostics(server, users, {"callwin", "state"});
                state.SkipWithError(why.c_str());
                return;
            }
            last = ResidentMb(anna.ProcessId());
            if (n == 1)
                first = last;
            if (n == 20)
                twentieth = last;
            if (n % 20 == 0)
                std::fprintf(stderr, "cycle %d: %.1f MB\n", n, last);
        }
        state.counters["last_vs_first"] = first > 0 ? last / first : 0;
        if (Cycles >= 20)
            std::printf("rss cycle 1: %.1f MB, cycle 20: %.1f MB, cycle %d: %.1f MB%s\n", first,
                        twentieth, Cycles, last, ClearViews ? " (chat views cleared)" : "");
        else
            std::printf("rss cycle 1: %.1f MB, cycle %d: %.1f MB\n", first, Cycles, last);
    }
}
BENCHMARK(BM_RssOverCycles)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--cycles=", 9) == 0) {
            Cycles = std::max(1, std::atoi(argv[i] + 9));
            continue;
        }
        if (std::strcmp(argv[i], "--clear-views") == 0) {
            ClearViews = true;
            continue;
        }
        rest.push_back(argv[i]);
    }
    int count = static_cast<int>(rest.size());
    rest.push_back(nullptr);
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
