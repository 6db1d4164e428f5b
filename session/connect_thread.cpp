// Session connection: the connect thread, its continuation in the main thread, the
// connect/disconnect button and the sign-in watchdog.
#include "session/connect_thread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QMetaObject>

#include "app/utils/log_categories.h"
#include "lang/languages.h"
#include "lang/ui_texts.h"
#include "platform/clock.h"
#include "session/contacts/contact_record.h"
#include "session/frame_writer.h"
#include "session/net_read.h"
#include "session/session_client.h"
#include "session/session_state.h"
#include "session/session_view.h"
#include "session/signin_state.h"
#include "settings/settings_globals.h"

namespace {

constexpr uint16_t StandardPort = DefaultServerPort;
constexpr int JoinSliceMs = 10;
constexpr int WantedDisconnectFlushMs = 1000;  // bound for the last frames to leave

QString Lang(const char* cz, const char* en) {
    return QString::fromUtf8(LanguageIndex == 1 ? en : cz);
}

// Both language texts are accepted whatever the current language, because ConnectedStep stores the
// Czech one in LastServer even under an English interface. An empty text also means the default
// server.
bool IsOfficialServerText(const QString& s) {
    return s.isEmpty() || s == QString::fromUtf8("Oficiální server") || s == "Official server";
}

// Adds text to a recent list unless an entry equals it ignoring case; a full list drops its
// oldest entry.
void AddRecent(QStringList& list, const QString& text) {
    if (text.isEmpty())
        return;
    // A repeated entry keeps its place: with "Anna" in the list, "anna" is neither added nor moved
    // to the end. The entry dropped from a full list is therefore the one added first, not the one
    // used longest ago.
    for (const QString& e : list)
        if (e.compare(text, Qt::CaseInsensitive) == 0)
            return;
    list.append(text);
    while (list.size() > MaxRecentEntries)
        list.removeFirst();
}

}  // namespace

std::string ProxyConnectRequest(const QString& serverHost) {
    const std::string host = serverHost.toStdString();
    return "CONNECT " + host + ":443 HTTP/1.1\r\n" +
           "User-Agent: Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1)\r\n" +
           "Proxy-Connection: keep-alive\r\n" + "Host: " + host + "\r\n\r\n";
}

// The decision rests on the phrase, in any letter case, so "HTTP/1.0 200 Connection established"
// passes. An empty reply, which run() leaves after a failed write or read, counts as a refusal.
bool ProxyReplyAccepted(const std::string& reply) {
    return QString::fromLatin1(reply.data(), static_cast<qsizetype>(reply.size()))
        .toLower()
        .contains("connection established");
}

TConnectThread::TConnectThread(TSessionClient* session, TSessionSocketPtr sock, QString proxyServer)
    : Sock(std::move(sock)), ProxyServer(std::move(proxyServer)), Session(session) {}

// For a thread nobody will wait for: it is told to stop and deletes itself once finished, so the
// caller must not use its pointer afterwards. A thread that had already ended will not emit
// finished again, hence the direct deleteLater(). If it ends between the two steps, the second
// request does no harm.
void TConnectThread::Release() {
    Terminate();
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    if (isFinished())
        deleteLater();
}

// Runs in the worker thread: connects, asks the proxy for a tunnel if one is used, and hands the
// socket to ConnectedStep. Failure is not returned but shows as a socket that is not connected, so
// ConnectedStep is called for failed attempts too. The stop test is repeated between the phases
// because each of them can block for a long time.
void TConnectThread::run() {
    auto stopped = [this] { return IsTerminated() || AppClosing.load(); };
    if (!stopped()) {
        const TIoResult r = Sock->Socket.Connect(Sock->Host.toStdString(), Sock->Port,
                                                 ScaledMs(ConnectTimeoutMs), &Terminated);
        if (r == TIoResult::Ok) {
            Sock->MarkConnected();
            Sock->Socket.SetBufferSizes(SocketBufferSize, SocketBufferSize);
            // Small replies go out at once instead of waiting for the next segment's ack.
            Sock->Socket.SetNoDelay(true);
        }
    }
    if (!stopped() && !ProxyServer.isEmpty()) {
        if (Sock->Connected()) {
            const std::string request = ProxyConnectRequest(ProxyServer);
            std::string reply;
            if (Sock->Socket.WriteAll(request.data(), request.size(), ScaledMs(WriteTimeoutMs))) {
                char buf[4096];
                size_t got = 0;
                if (Sock->Socket.ReadSome(buf, sizeof buf, got, ScaledMs(ProxyReplyTimeoutMs)) ==
                    TIoResult::Ok)
                    reply.assign(buf, got);
            }
            // Closing the socket makes a proxy refusal look like a failed connect, so the main
            // thread needs just one test for both.
            if (!ProxyReplyAccepted(reply))
                Sock->Disconnect();
        }
        // From here on the client names the server, not the proxy.
        Sock->Host = ProxyServer;
        Sock->Port = StandardPort;
    }
    if (stopped())
        return;
    QPointer<TSessionClient> session = Session;
    // The blocking call keeps this thread object and its socket in place until the main thread is
    // done with them. It also means that a main thread which simply waited for this thread would
    // deadlock; JoinConnectThread serves posted calls for that reason.
    QMetaObject::invokeMethod(
        qApp,
        [session, this] {
            if (session)
                session->ConnectedStep(this, Sock);
        },
        Qt::BlockingQueuedConnection);
}

void TSessionClient::StartConnection() {
    FinishPendingCleanup();
    if (ViewRef.UpdateDownloadRunning()) {
        ViewRef.ShowMessage(3, false,
                            Lang("Probíhá aktualizace aplikace. Opakujte přihlášení později.",
                                 "Updating of application is in progress. Try log in later."));
        return;
    }
    ViewRef.ShowReconnectPanel(false);
    PrevContactCount = 0;
    AutoReconnecter.Stop();
    ViewRef.EnableConnectButton(false);

    if (!ClientConnected()) {
        for (int step = 1; step <= 4; ++step)
            ViewRef.ShowSignInStep(step, false);
        ViewRef.ShowSignInProgress(true);
        SignInStage = 1;
        SignInBlink = 0;
        LogBlink.Start();
        ViewRef.ShowStatusText(sStatusConnecting);
    }

    if (IsOfficialServerText(ServerHost))
        ServerHost = DefaultServerHost;
    QString host = ServerHost;
    uint16_t port = AltServerPort != 0 ? AltServerPort : StandardPort;

    ProxyInUse.clear();
    // With a proxy the socket is opened to the proxy and the real server goes into ProxyInUse. For
    // server S and proxy P:8080 the thread connects to P:8080, asks for S, then relabels the
    // socket as S with StandardPort. AltServerPort plays no part in that case.
    if (!ProxyHost.isEmpty()) {
        ProxyInUse = host;
        host = ProxyHost;
        port = ProxyPort;
    }

    qCDebug(lcSession) << "connecting to" << host << port
                       << (ProxyInUse.isEmpty() ? "" : "through the proxy");
    // The old thread is released without waiting. If its result still arrives, ConnectedStep
    // rejects it, because ConnectThread no longer points to that thread.
    if (ConnectThread)
        ConnectThread->Release();
    ConnectThread =
        new TConnectThread(this, std::make_shared<TSessionSocket>(host, port), ProxyInUse);
    ConnectThread->start();
}

void TSessionClient::StartRegistration(const QString& Server, const QString& Login,
                                       const QString& Password) {
    // These fields must be set before StartConnection(), which reads ServerHost at once; LoginName
    // is read later, in ConnectedStep.
    LoginMode = 2;
    LoginName = Login;
    ServerHost = Server;
    PasswordText = Password;
    UseSavedPassword = false;
    StartConnection();
}

// Main-thread half of a connection attempt, called while the connect thread waits. A result from a
// stopped or replaced thread only has its socket closed, so it cannot disturb the current session.
// The session is reset only after a successful connect, and before the handshake and the hello.
void TSessionClient::ConnectedStep(TConnectThread* Thread, const TSessionSocketPtr& Sock) {
    RelayViaAltPort = false;
    if (AppClosing || Thread->IsTerminated() || Thread != ConnectThread) {
        Sock->Disconnect();
        return;
    }
    SignInSeconds = 0;

    if (!Sock->Connected()) {
        qCDebug(lcSession) << "connection attempt failed";
        FailedAttempt(Sock);
        return;
    }
    qCDebug(lcSession) << "connected from" << QString::fromStdString(Sock->Socket.LocalAddress());

    SignInFromDialog = false;
    AddRecent(RecentLogins, LoginName);
    if (!IsOfficialServerText(ServerHost) && ServerHost != DefaultServerHost)
        AddRecent(RecentServers, ServerHost);
    LastLogin = LoginName;
    LastServer =
        Sock->Host == DefaultServerHost ? QString::fromUtf8("Oficiální server") : Sock->Host;

    ResetSessionForConnection(Sock);

    // The proxy needs its own test: run() has already relabelled a proxied socket with
    // StandardPort, so the port alone would not reveal it.
    if (Sock->Port != StandardPort || !ProxyInUse.isEmpty()) {
        if (!TunnelHandshake(Sock->Socket, ScaledMs(TunnelAckTimeoutMs))) {
            TunnelOrHelloFailed(true);
            return;
        }
    }

    // A connection lost during the handshake starts no reader or writer. The sign-in watch below
    // still starts, and ends the attempt at a tick that finds ClientConnected() false.
    if (Sock->Connected()) {
        ChannelEncrypted = false;
        // Written straight to the socket before the new writer exists, so no queued frame can get
        // ahead of the hello.
        if (!WriteHello(Sock->Socket)) {
            TunnelOrHelloFailed(false);
            return;
        }
        ReaderSocket = Sock.get();
        {
            // The old writer is stopped and the new queue and its socket are set under one hold of
            // SendLock, so code that takes the lock never sees the queue of one connection paired
            // with the socket of another.
            std::lock_guard<std::mutex> guard(SendLock);
            StopWriter();
            WriteQueue = std::make_shared<TFrameQueue>();
            WriteQueueSocket = Sock.get();
            (new TNetWrite(Sock, WriteQueue))->start();
        }
        (new TNetRead(this, Sock, Channel))->start();
    }
    connecter.Stop();
    ConnToLogchecker.Start();
}

// Clears what the previous session left behind. The send cipher is burned under SendLock and the
// receive cipher under RecvLock, one after the other, so the two locks are never held together
// here.
void TSessionClient::ResetSessionForConnection(const TSessionSocketPtr& Sock) {
    SessionAccepted = false;
    ServerIP = QString::fromStdString(Sock->Socket.PeerAddress());
    LocalIP = QString::fromStdString(Sock->Socket.LocalAddress());
    ViewRef.ShowNatWarning(false, QString());
    {
        std::lock_guard<std::mutex> guard(SendLock);
        StopWriter();
        tcpclient = Sock;
        Channel->Ciphers.Send.Burn();
    }
    {
        std::lock_guard<std::mutex> guard(Channel->RecvLock);
        Channel->Ciphers.Receive.Burn();
    }
    SessionClosed = false;
    NoAutoReconnect = false;
    ConnectionBroken = false;
    ChannelEncrypted = false;
    AppClosing = false;
    ViewRef.SessionStarting();
    PriorityRaiseCount = 0;
    KeepAliveSeconds = 0;
    NatType = 0;
    OwnSessionId = 0;
    OwnAvatar = QImage();
    OwnJid.clear();
    ContactCount = 0;
    GroupList.clear();  // the groups come again with the first contact list
    AutoReconnecter.Stop();
    ViewRef.ShowReconnectPanel(false);
}

void TSessionClient::FailedAttempt(const TSessionSocketPtr& Sock) {
    if (!ProxyInUse.isEmpty())
        ViewRef.ShowMessage(4, false,
                            Lang("Proxy server odmítl nebo nebyl schopen navázat spojení na Vantok "
                                 "server.",
                                 "Proxy server refused or was not able to establish connection to "
                                 "Vantok server."));
    if (!AutoReconnecting)
        ViewRef.ShowAlert(4, sAlertAppTitle, sAlertConnectFailed);
    LogBlink.Stop();
    ViewRef.ShowSignInProgress(false);
    ViewRef.ShowStatusText(sStatusConnectFailed);
    ViewRef.SetConnectButton(false);
    ViewRef.EnableConnectButton(true);
    AutoReconnecter.SetInterval(15000);
    // SignInFromDialog must be read before it is cleared below: a failed attempt started from the
    // dialog does not turn on automatic retries, even with ofAutoReconnect set.
    AutoReconnecter.SetEnabled(ofAutoReconnect && !SignInFromDialog);
    SetReconnectPanel();
    SignInFromDialog = false;
    Sock->Disconnect();
}

void TSessionClient::TunnelOrHelloFailed(bool showAltPortWarning) {
    if (tcpclient)
        tcpclient->Disconnect();
    AutoReconnecting = false;
    // Set ahead of tcpclientDisconnected(), so that code run from there already finds automatic
    // reconnection ruled out.
    NoAutoReconnect = true;
    AutoReconnecter.Stop();
    tcpclientDisconnected();
    if (showAltPortWarning)
        ViewRef.ShowMessage(3, true,
                            QString::fromUtf8("Spojení na alternativní port ") +
                                QString::number(AltServerPort) +
                                QString::fromUtf8(" se nezdařilo"));
}

void TSessionClient::ButConnectClick() {
    if (ClientConnected()) {
        // Answering No to either question leaves the session untouched, since nothing has been
        // changed yet.
        if (!ViewRef.AskYesNo(sLogOutQuery))
            return;
        if (ViewRef.CallRunning() && !ViewRef.AskYesNo(sLogOutDuringCallQuery))
            return;
        LogBlink.Stop();
        ConnToLogchecker.Stop();
        ViewRef.ShowSignInProgress(false);
        ViewRef.ClearImportantEvents();
        PrevContactCount = 0;
        ViewRef.EnableConnectButton(false);
        ViewRef.SignInAbandoned();
        NoAutoReconnect = true;
        // Calls end while the connection is still up, then queued frames get a bounded time to
        // leave. Disconnecting before the flush would lose them.
        ViewRef.EndCalls();
        CallState = 0;
        FlushWrites(WantedDisconnectFlushMs);
        DisconnectClient();
        ViewRef.SetConnectButton(false);
        ViewRef.EnableConnectButton(true);
        return;
    }
    // The last session's cleanup first: it closes the sign-in window.
    FinishPendingCleanup();
    AutoReconnecter.Stop();
    AutoReconnecting = false;
    ViewRef.ShowReconnectPanel(false);
    ViewRef.ShowSignInWindow();
}

// Gives a sign-in 60 ticks, or 180 while the server terms are on screen for the user to read. The
// count runs on meanwhile, so if the terms close at tick 100 and this timer is still running, the
// next tick ends the sign-in. A lost connection ends it at any count.
void TSessionClient::ConnToLogcheckerTimer() {
    ++SignInSeconds;
    const bool termsShown = ViewRef.ServerTermsShown();
    if (SignInSeconds > 180 && termsShown) {
        ConnToLogchecker.Stop();
        ViewRef.ShowMessage(4, false,
                            Lang("Vypršel časový limit pro registraci účtu.\rProces ukončen.",
                                 "Registration timeout occured.\rProcess terminated."));
        tcpclientDisconnected();
        return;
    }
    if ((SignInSeconds > 60 && !termsShown) || !ClientConnected()) {
        ConnToLogchecker.Stop();
        ViewRef.ShowMessage(
            4, false,
            Lang("Během procesu přihlašování bylo přerušeno spojení se serverem.\rServer je "
                 "právě zaneprázdněn, nebo máte nestabilní internetové připojení.\rMůžete "
                 "zkusit přihlášení opakovat.",
                 "During logining process connection to server was terminated.\rServer is busy "
                 "or your internet connectivity is unstable.\rYou can try to log in again."));
        tcpclientDisconnected();
    }
}

void TSessionClient::JoinConnectThread() {
    TConnectThread* thread = ConnectThread;
    if (!thread)
        return;
    // Cleared before waiting, so a ConnectedStep served in the loop below also fails its
    // comparison with ConnectThread and cannot start a session.
    ConnectThread = nullptr;
    thread->Terminate();
    // Wakes a read on the proxy's reply; a connect in progress polls the flag.
    thread->Sock->Disconnect();
    // The thread may be blocked handing its result to this thread: serve that call while
    // waiting (the continuation sees AppClosing and only closes the socket).
    QDeadlineTimer deadline(ConnectThreadJoinMs);
    while (!thread->wait(QDeadlineTimer(JoinSliceMs))) {
        QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
        // Tested only after a slice has passed and posted calls were served, so a thread blocked
        // in its handover gets at least one chance to finish.
        if (deadline.hasExpired()) {
            // Left to end on its own; it frees itself then.
            thread->Release();
            return;
        }
    }
    // Reached only after wait() has confirmed the end; deleting a QThread that still runs would
    // abort the program.
    delete thread;
}
