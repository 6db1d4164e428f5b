// Helpers of the sign-in end-to-end tests: the local server with sign-in options as a child
// process, a raw client that holds a sign-in of its own, and a closer of the windows the
// client opens that can answer the server-terms window.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QProcess>
#include <QTimer>
#include <array>
#include <cstdint>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "crypto/md5.h"
#include "platform/tcp_socket.h"
#include "session/signin_messages.h"
#include "session/wire/channel_ciphers.h"
#include "session/wire/frame.h"
#include "session/wire/key_exchange.h"
#include "session/wire/message_codes.h"
#include "tests/e2e/e2e_support.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/dialogs/server_terms_window.h"
#include "ui/dialogs/sign_in_window.h"

// The raw client of the local server's tests, kept in a namespace of its own (its WaitUntil
// does not run the event loop).
namespace raw {
#include "tests/localserver/raw_client.h"
}  // namespace raw

// vantok-localserver with extra options; stdin takes operator commands.
class TSignInServer {
public:
    ~TSignInServer() { Kill(); }
    bool Start(const QString& address, const QString& dataDir, const QStringList& extra = {}) {
        Proc = std::make_unique<QProcess>();
        Proc->setProcessChannelMode(QProcess::MergedChannels);
        QStringList args{"--listen", address,      "--port", "38963",         "--data",
                         dataDir,    "--key-bits", "1024",   "--hash-rounds", "1000"};
        Proc->start(VANTOK_LOCALSERVER_PATH, args + extra);
        if (!Proc->waitForStarted(5000))
            return false;
        return WaitUntil([this] { return Output().contains("listening on") || !Running(); },
                         60000) &&
               Running();
    }
    bool Running() const { return Proc && Proc->state() == QProcess::Running; }
    void Kill() {
        if (Running()) {
            Proc->kill();
            Proc->waitForFinished(5000);
        }
    }
    void Command(const std::string& line) {
        Proc->write((line + "\n").c_str());
        Proc->waitForBytesWritten(1000);
    }
    QString Output() {
        if (Proc) {
            Proc->waitForReadyRead(5);
            Log += QString::fromUtf8(Proc->readAll());
        }
        return Log;
    }
    // Asks "list" until the signed-in users are exactly want (lines "<id> <login>").
    bool SignedIn(const QStringList& want, int timeoutMs = 20000) {
        return WaitUntil(
            [&] {
                const qsizetype from = Output().size();
                Command("list");
                QStringList got;
                const bool answered = WaitUntil(
                    [&] {
                        const QString tail = Output().mid(from);
                        const qsizetype at = tail.lastIndexOf("signed in: ");
                        if (at < 0)
                            return false;
                        const QStringList lines = tail.mid(at).split('\n');
                        const int n = lines[0].mid(11).trimmed().toInt();
                        if (lines.size() < n + 1)
                            return false;
                        for (int i = 1; i <= n; ++i)
                            got << lines[i].section(' ', 2).trimmed();  // after the prefix, id
                        return true;
                    },
                    2000);
                return answered && got == want;
            },
            timeoutMs);
    }

private:
    std::unique_ptr<QProcess> Proc;
    QString Log;
};

// A sign-in of its own, held while the test runs (off the event loop).
inline bool RawSignIn(raw::TRawClient& c, const std::string& host, const std::string& login,
                      const std::string& password, uint8_t& reply) {
    std::vector<uint8_t> p;
    if (!c.Connect(host, 38963) || !c.Handshake(p))
        return false;
    if (!c.Send(BuildLoginFrame(0, true, {0, 1, 0, 0}, login, Md5Hex(password))))
        return false;
    if (!c.Read(p) || p.empty())
        return false;
    reply = p[0];
    return true;
}

// Counts the messages shown since Mark() (DlgWin keeps only the last ShownLimit texts).
class TMessageWatch {
public:
    void Mark() { Before = DlgWin.Shown(); }
    int Count() const {
        const QStringList now = DlgWin.Shown();
        for (qsizetype shift = 0; shift <= Before.size(); ++shift) {
            const qsizetype overlap = Before.size() - shift;
            if (overlap <= now.size() && now.mid(0, overlap) == Before.mid(shift))
                return int(now.size() - overlap);
        }
        return int(now.size());
    }
    // The texts shown since Mark(), oldest first.
    QStringList Texts() const {
        const QStringList now = DlgWin.Shown();
        return now.mid(now.size() - Count());
    }

private:
    QStringList Before;
};

// Closes every dialog the client shows; the server-terms window goes to Terms instead (once
// per showing).
class TWindowAnswerer {
public:
    std::function<void(TForm36&)> Terms;
    int TermsShown = 0;
    TWindowAnswerer() {
        E2eApp();  // the timer needs the application
        Timer.setInterval(20);
        QObject::connect(&Timer, &QTimer::timeout, [this] {
            if (Form36 && !Form36->isVisible())
                Form36->setProperty("answered", false);
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QDialog*>(w);
                if (!box || !box->isVisible() || box == Form11)  // the test fills the sign-in window
                    continue;
                if (box == Form36) {
                    if (Form36->property("answered").toBool())
                        continue;
                    Form36->setProperty("answered", true);
                    ++TermsShown;
                    if (Terms)
                        Terms(*Form36);
                    continue;
                }
                box->done(0);
            }
        });
        Timer.start();
    }

private:
    QTimer Timer;
};
