// The clients of the call tests: each a driver on a profile of its own, given its test tone
// before the sign-in (which tells the server whether calls can be made), signed in, and ready
// once its contacts are present and its NAT test has ended. Failures are fatal to the test:
// call them inside ASSERT_NO_FATAL_FAILURE.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/two_clients_support.h"

struct TClientUser {
    QString Login;
    std::unique_ptr<TClientProfile> Profile;
    std::unique_ptr<TDriverClient> Client;
};

// A driver for each login, on a fresh profile whose server is Host; Prefixes[i], when given,
// is the command the i-th driver runs under (e.g. inside a network namespace).
void StartUsers(const QString& Host, const std::vector<const char*>& Logins, std::vector<TClientUser>& Users,
                const std::vector<QStringList>& Prefixes = {});
// "Command Hz" to each client in turn, Tones[i] for the i-th.
void GiveTones(std::vector<TClientUser>& Users, const QString& Command, const double* Tones);
// Each user signs in with the password Login + "pw12".
void SignInUsers(std::vector<TClientUser>& Users, const std::function<std::string()>& Diagnostics);
// Waits until C shows every one of Others present and its NAT test has ended: calls are
// placed after it, like every direct path.
void WaitReadyForCalls(TDriverClient& C, const QStringList& Others,
                       const std::function<std::string()>& Diagnostics, int NatTimeoutMs = 20000);
// After the calls have ended (the players are closed): the first two users each heard the
// other's tone, Tones[1 - i], at least MinRatio times over their own in more than MinSamples
// played samples.
void ExpectEachHeardTheOther(std::vector<TClientUser>& Users, const double* Tones, int MinSamples,
                             const std::function<std::string()>& Diagnostics, double MinRatio = 20);
// The two-party call tests' set-up (with cara, a contact of bert's, as a third user when
// Third): accounts and contacts in Data, the server on Host, every user given its tone (with
// ToneCommand), signed in and ready for calls; Prefixes as for StartUsers.
void SetUpCallUsers(const std::string& Host, bool Third, const QTemporaryDir& Data, TServerProcess& Server,
                    std::vector<TClientUser>& Users, const double* Tones,
                    const std::function<std::string()>& Diagnostics, const std::vector<QStringList>& Prefixes = {},
                    const QString& ToneCommand = QStringLiteral("calltone"));
// For a failing assertion: the server's output, then each client's errors, messages and its
// answers to Commands.
std::string UsersDiagnostics(TServerProcess& Server, std::vector<TClientUser>& Users, const QStringList& Commands);
