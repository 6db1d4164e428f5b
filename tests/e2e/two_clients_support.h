// Helpers of the end-to-end tests with two real clients: each client is a vantok-e2e-client
// process on a profile of its own, driven by line commands on its stdin; the answers are read
// as one line each ("ok" with an optional JSON object, or "err ...").
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>

#include "tests/e2e/e2e_support.h"

// One client's own folders: XDG_CONFIG_HOME (with Vantok/Vantok.ini) and XDG_DATA_HOME.
class TClientProfile {
public:
    // A fresh profile whose official server is Host; ExtraSettings are more lines of the
    // [Settings] section.
    bool Create(const QString& Host, const QString& ExtraSettings = {});
    QString ConfigDir() const { return Dir.filePath("config"); }
    QString DataDir() const { return Dir.filePath("data"); }

private:
    QTemporaryDir Dir;
};

// A running vantok-e2e-client.
class TDriverClient {
public:
    explicit TDriverClient(QString Name) : Name(std::move(Name)) {}
    ~TDriverClient();
    // Starts the driver on the profile and waits for its "ready".
    bool Start(const TClientProfile& Profile, double TimeScale = 1.0);
    void Kill();
    // The program's own quit; true when the process then ends with code 0.
    bool Quit(int TimeoutMs = 10000);
    bool Running() const;
    // The driver's process id (0 when not running).
    qint64 ProcessId() const;

    // Sends one command; the answer line, or "timeout" / "gone".
    QString Command(const QString& Line, int TimeoutMs = 5000);
    // A command whose answer is "ok {json}"; an empty object for any other answer.
    QJsonObject Query(const QString& Line);
    // Repeats Line until Pred holds for its answer or TimeoutMs passes.
    bool WaitFor(const QString& Line, const std::function<bool(const QJsonObject&)>& Pred,
                 int TimeoutMs = 10000);
    // The last answer seen by WaitFor, and everything the client wrote on stderr.
    QJsonObject Last;
    QString Errors();

    // Signs in through the sign-in window and waits for the contact list (SessionState 2).
    bool SignIn(const QString& Login, const QString& Password, int TimeoutMs = 20000);
    // The contact entry of a login ({} when not in the list) and the chat window bound to it.
    QJsonObject Contact(const QString& Login);
    QJsonObject Chat(const QString& Login);

    const QString Name;
    // An X display of the test's own (Xvfb) for the client; none when empty.
    QString Display;
    // A command the client runs under, e.g. {"ip", "netns", "exec", NS}; none when empty.
    QStringList Prefix;

private:
    std::unique_ptr<QProcess> Proc;
    QByteArray Out;
    QString Err;
};

// The entry of an array of objects whose field Key equals Value ({} when none).
QJsonObject FindBy(const QJsonArray& Array, const QString& Key, const QString& Value);
// Counts the alerts whose caption and text contain the given parts.
int CountAlerts(const QJsonObject& Alerts, const QString& Caption, const QString& Text);

// Account ids and contact entries written into the server's data before it starts.
int64_t AccountId(const QString& DataDir, const std::string& Login);
// Both accounts hold each other, authorized both ways.
bool MakeContacts(const QString& DataDir, const std::string& A, const std::string& B);
