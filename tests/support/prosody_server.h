// A Prosody XMPP server of the test's own: a configuration, data folder and log in a temp
// folder, listening on one loopback address, accounts made with prosodyctl against that
// configuration. Never the system's service. Ready() is false (with Why()) when it cannot run.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

// The constructor writes just the configuration; accounts are added with AddUser and the server
// runs from Start to Stop. The first problem is kept in Reason, and once that is set AddUser and
// Start return false without trying, so a test can check Why() and skip.
class TProsodyServer {
public:
    TProsodyServer(std::string address, int port, std::string domain)
        : Address(std::move(address)), Port(port), Domain(std::move(domain)) {
        if (QStandardPaths::findExecutable(QStringLiteral("prosody")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("prosodyctl")).isEmpty()) {
            Reason = "prosody is not installed (Debian package prosody)";
            return;
        }
        if (!Dir.isValid()) {
            Reason = "no temp folder";
            return;
        }
        const QString d = Dir.path();
        QDir().mkpath(d + "/data");
        QDir().mkpath(d + "/certs");
        Config = (d + "/prosody.cfg.lua").toStdString();
        QFile f(QString::fromStdString(Config));
        if (!f.open(QIODevice::WriteOnly)) {
            Reason = "cannot write the configuration";
            return;
        }
        const std::string dir = d.toStdString();
        // Clients can connect but other servers cannot: s2s has no ports and its module is off.
        // This class puts no certificate into the certs folder, so logins must work without
        // encryption, which the two c2s and plain-auth lines permit.
        const std::string cfg =
            "admins = {}\n"
            "run_as_root = true\n"
            "daemonize = false\n"
            "pidfile = \"" + dir + "/prosody.pid\"\n"
            "data_path = \"" + dir + "/data\"\n"
            "certificates = \"" + dir + "/certs\"\n"
            "interfaces = { \"" + Address + "\" }\n"
            "c2s_ports = { " + std::to_string(Port) + " }\n"
            "s2s_ports = {}\n"
            "modules_enabled = { \"roster\"; \"saslauth\"; \"disco\"; \"ping\" }\n"
            "modules_disabled = { \"s2s\"; \"offline\" }\n"
            "c2s_require_encryption = false\n"
            "allow_unencrypted_plain_auth = true\n"
            "authentication = \"internal_hashed\"\n"
            "log = { debug = \"" + dir + "/prosody.log\" }\n"
            "VirtualHost \"" + Domain + "\"\n";
        f.write(cfg.data(), qint64(cfg.size()));
        f.close();
    }

    // The server is stopped before the members are destroyed, so its data folder still exists
    // while it shuts down; Dir then removes the folder.
    ~TProsodyServer() { Stop(); }

    // Makes an account; false when prosodyctl failed.
    bool AddUser(const std::string& user, const std::string& password) {
        if (!Reason.empty())
            return false;
        // The command goes through a shell with each value in single quotes, so no value may
        // contain a single quote itself. Output is dropped, as the exit status alone decides the
        // result.
        const std::string cmd = "prosodyctl --config '" + Config + "' register '" + user + "' '" +
                                Domain + "' '" + password + "' >/dev/null 2>&1";
        return std::system(cmd.c_str()) == 0;
    }

    // Starts the server and waits until its port takes connections.
    bool Start() {
        if (!Reason.empty())
            return false;
        Pid = fork();
        if (Pid == 0) {
            // The child's output would mix with the test's own; the server's messages go to
            // prosody.log instead.
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            // -F keeps the server in the foreground, so the forked process is the server itself
            // and Pid stays the right target for kill and waitpid.
            execlp("prosody", "prosody", "--config", Config.c_str(), "-F", nullptr);
            // Reached when the program could not be started. _exit skips the exit handlers and
            // stream buffers copied from the test process.
            _exit(127);
        }
        // 200 rounds of 50 ms make the 10 s named in the message below.
        for (int i = 0; i < 200; ++i) {
            if (Accepts())
                return true;
            int status = 0;
            if (waitpid(Pid, &status, WNOHANG) == Pid) {
                // The child has been reaped, so its number may be reused; with -1 a later Stop
                // does nothing.
                Pid = -1;
                Reason = "prosody exited at start";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        Reason = "prosody did not listen within 10 s";
        Stop();
        return false;
    }

    // May be called repeatedly. SIGTERM gets 100 rounds of 50 ms, 5 s, to work; then SIGKILL ends
    // the process and the blocking waitpid reaps it.
    void Stop() {
        if (Pid <= 0)
            return;
        kill(Pid, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(Pid, nullptr, WNOHANG) == Pid) {
                Pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(Pid, SIGKILL);
        waitpid(Pid, nullptr, 0);
        Pid = -1;
    }

    const std::string& Why() const { return Reason; }
    const std::string& Host() const { return Address; }
    int PortNumber() const { return Port; }
    std::string Jid(const std::string& user) const { return user + "@" + Domain; }

private:
    // Tries one real connection and closes it again. The address is parsed as dotted IPv4, so a
    // host name does not work here.
    bool Accepts() const {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(Port));
        inet_pton(AF_INET, Address.c_str(), &a.sin_addr);
        const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(s);
        return ok;
    }

    std::string Address;
    int Port;
    std::string Domain;
    QTemporaryDir Dir;
    std::string Config;
    // Empty while the server is usable; nothing in this class clears it again.
    std::string Reason;
    pid_t Pid = -1;
};
