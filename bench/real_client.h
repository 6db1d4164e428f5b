// Helpers of the benches that run the real programs: the local server as a child process,
// accounts with contacts in its data folder, a client profile that signs in by itself, and
// the client program started on it with its log on.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/md5.h"
#include "localserver/accounts.h"
#include "localserver/contacts.h"
#include "settings/saved_password.h"
#include "settings/settings_file.h"
#include "settings/settings_globals.h"

inline double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Rss of a process's smaps_rollup in MB (1,048,576 bytes); 0 when the process is gone.
inline double ResidentMb(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("Rss:"))
            return line.mid(4).trimmed().split(' ').first().toDouble() / 1024;
    }
    return 0;
}

// Runs the event loop until pred() holds or ms pass.
template <typename Pred>
bool WaitFor(Pred pred, int ms) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Accounts (password "benchmark") in a server's data folder; each of owners holds every one
// of peers as an authorized contact.
inline bool MakeAccounts(const QString& dataDir, const std::vector<std::string>& owners,
                         const std::vector<std::string>& peers) {
    TAccountStore accounts;
    TContactStore contacts;
    if (!accounts.Open(dataDir.toStdString()) || !contacts.Open(dataDir.toStdString()))
        return false;
    const std::string hash = Md5Hex("benchmark");
    std::vector<int64_t> peerIds;
    for (const std::string& p : peers) {
        int64_t id = 0;
        if (accounts.Create(p, hash, &id) != TAccountStore::TCreateResult::Created)
            return false;
        peerIds.push_back(id);
    }
    for (const std::string& o : owners) {
        int64_t id = 0;
        if (accounts.Create(o, hash, &id) != TAccountStore::TCreateResult::Created)
            return false;
        for (int64_t p : peerIds) {
            if (!contacts.Add(id, p, true))
                return false;
        }
    }
    return true;
}

// vantok-localserver as a child process on host, port 38963, with a 2,048-bit key.
class TServerChild {
public:
    bool Start(const QString& host, const QString& dataDir) {
        Proc.setProcessChannelMode(QProcess::MergedChannels);
        Proc.start(VANTOK_LOCALSERVER_PATH, {"--listen", host, "--port", "38963", "--data",
                                             dataDir, "--key-bits", "2048"});
        if (!Proc.waitForStarted(5000))
            return false;
        return WaitFor(
                   [this] {
                       Proc.waitForReadyRead(10);
                       Log += QString::fromUtf8(Proc.readAll());
                       return Log.contains("listening on") ||
                              Proc.state() == QProcess::NotRunning;
                   },
                   120000) &&
               Proc.state() == QProcess::Running;
    }
    ~TServerChild() {
        Proc.kill();
        Proc.waitForFinished(5000);
    }
    QProcess Proc;
    QString Log;
};

// A profile in configDir whose official server is host and that signs in by itself with the
// saved password ("benchmark") of login.
inline bool WriteClientProfile(const QString& configDir, const QString& host,
                               const QString& login) {
    qputenv("XDG_CONFIG_HOME", configDir.toUtf8());
    ResetSavedPasswordKey();
    ResetSettingsToDefaults();
    LocateSettingsFile(QString());
    LanguageIndex = 1;
    EulaAccepted = true;
    DefaultServerHost = host;
    LastLogin = login;
    LastServer = host;
    ofAutoLogin = true;
    SavedPasswordHash = QString::fromStdString(Md5Hex("benchmark")).toLower();
    const bool ok = WriteSettings() && WriteUsersServers() && AutoLogon;
    ResetSettingsToDefaults();
    return ok;
}

// The client program on the profile, offscreen, its log categories on and every line stamped
// with the seconds since its start.
inline void StartClient(QProcess& p, const QString& configDir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", configDir);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_LOGGING_RULES", "vantok.*=true");
    env.insert("QT_MESSAGE_PATTERN", "%{time process} %{message}");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(VANTOK_CLIENT_PATH, {"-nosplash"});
}

// The accounts in dataDir, the server started on host over them and the profile in configDir
// that signs in as owners' first. Empty on success, else what failed.
inline std::string SetUpRealClient(TServerChild& server, const QString& dataDir,
                                   const QString& configDir, const QString& host,
                                   const std::vector<std::string>& owners,
                                   const std::vector<std::string>& peers) {
    if (!MakeAccounts(dataDir, owners, peers))
        return "the accounts could not be made";
    if (!server.Start(host, dataDir))
        return ("the local server did not start: " + server.Log).toStdString();
    if (!WriteClientProfile(configDir, host, QString::fromStdString(owners.front())))
        return "the client profile could not be written";
    return {};
}
