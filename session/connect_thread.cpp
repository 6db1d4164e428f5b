// Session connection: the connect thread, its continuation in the main thread, the
// connect/disconnect button and the sign-in watchdog.
#include "session/connect_thread.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>

#include "platform/clock.h"
#include "session/net_read.h"
#include "session/session_state.h"
#include "session/signin_state.h"
#include "session/ui_standins.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/server_terms_window.h"
#include "ui/main/form1.h"

namespace {

constexpr uint16_t StandardPort = DefaultServerPort;

QString Lang(const char* cz, const char* en) {
    return QString::fromUtf8(LanguageIndex == 1 ? en : cz);
}

bool IsOfficialServerText(const QString& s) {
    return s.isEmpty() || s == QString::fromUtf8("Oficiální server") || s == "Official server";
}

// Adds text to a recent list unless an entry equals it ignoring case; a full list drops its
// oldest entry.
void AddRecent(QStringList& list, const QString& text) {
    if (text.isEmpty())
        return;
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

bool ProxyReplyAccepted(const std::string& reply) {
    return QString::fromLatin1(reply.data(), static_cast<qsizetype>(reply.size()))
        .toLower()
        .contains("connection established");
}

TConnectThread::TConnectThread(TForm1* form, TSessionSocketPtr sock, QString proxyServer)
    : Sock(std::move(sock)), ProxyServer(std::move(proxyServer)), Form(form) {}

void TConnectThread::Release() {
    Terminate();
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    if (isFinished())
        deleteLater();
}

void TConnectThread::run() {
    auto stopped = [this] { return IsTerminated() || AppClosing.load(); };
    if (!stopped()) {
        const TIoResult r = Sock->Socket.Connect(Sock->Host.toStdString(), Sock->Port,
                                                 ScaledMs(ConnectTimeoutMs), &Terminated);
        if (r == TIoResult::Ok) {
            Sock->MarkConnected();
            Sock->Socket.SetBufferSizes(SocketBufferSize, SocketBufferSize);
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
            if (!ProxyReplyAccepted(reply))
                Sock->Disconnect();
        }
        // From here on the client names the server, not the proxy.
        Sock->Host = ProxyServer;
        Sock->Port = StandardPort;
    }
    if (stopped())
        return;
    QPointer<TForm1> form = Form;
    QMetaObject::invokeMethod(
        qApp,
        [form, this] {
            if (form)
                form->ConnectedStep(this, Sock);
        },
        Qt::BlockingQueuedConnection);
}

void TForm1::StartConnection() {
    ReconPanel->hide();
    PrevContactCount = 0;
    AutoReconnecter.Stop();
    ButConnect->setEnabled(false);

    if (!ClientConnected()) {
        for (int step = 1; step <= 4; ++step)
            SetStepPicture(step, false);
        sPanel2->show();
        SignInStage = 1;
        SignInBlink = 0;
        LogBlink.Start();
        statusbar->setText(sStatusConnecting);
    }

    if (IsOfficialServerText(ServerHost))
        ServerHost = DefaultServerHost;
    QString host = ServerHost;
    uint16_t port = AltServerPort != 0 ? AltServerPort : StandardPort;

    ProxyInUse.clear();
    if (!ProxyHost.isEmpty()) {
        ProxyInUse = host;
        host = ProxyHost;
        port = ProxyPort;
    }

    if (ConnectThread)
        ConnectThread->Release();
    ConnectThread =
        new TConnectThread(this, std::make_shared<TSessionSocket>(host, port), ProxyInUse);
    ConnectThread->start();
}

void TForm1::StartRegistration(const QString& Server, const QString& Login,
                               const QString& Password) {
    LoginMode = 2;
    LoginName = Login;
    ServerHost = Server;
    PasswordText = Password;
    UseSavedPassword = false;
    StartConnection();
}

void TForm1::ConnectedStep(TConnectThread* Thread, const TSessionSocketPtr& Sock) {
    RelayViaAltPort = false;
    if (AppClosing || Thread->IsTerminated() || Thread != ConnectThread) {
        Sock->Disconnect();
        return;
    }
    SignInSeconds = 0;

    if (!Sock->Connected()) {
        FailedAttempt(Sock);
        return;
    }

    SignInFromDialog = false;
    AddRecent(RecentLogins, LoginName);
    if (!IsOfficialServerText(ServerHost) && ServerHost != DefaultServerHost)
        AddRecent(RecentServers, ServerHost);
    LastLogin = LoginName;
    LastServer =
        Sock->Host == DefaultServerHost ? QString::fromUtf8("Oficiální server") : Sock->Host;

    ResetSessionForConnection(Sock);

    if (Sock->Port != StandardPort || !ProxyInUse.isEmpty()) {
        if (!TunnelHandshake(Sock->Socket, ScaledMs(TunnelAckTimeoutMs))) {
            TunnelOrHelloFailed(true);
            return;
        }
    }

    if (Sock->Connected()) {
        ChannelEncrypted = false;
        if (!WriteHello(Sock->Socket)) {
            TunnelOrHelloFailed(false);
            return;
        }
        ReaderSocket = Sock.get();
        (new TNetRead(this, Sock, Channel))->start();
    }
    connecter.Stop();
    ConnToLogchecker.Start();
}

void TForm1::ResetSessionForConnection(const TSessionSocketPtr& Sock) {
    SessionAccepted = false;
    ServerIP = QString::fromStdString(Sock->Socket.PeerAddress());
    LocalIP = QString::fromStdString(Sock->Socket.LocalAddress());
    Image5->hide();
    {
        std::lock_guard<std::mutex> guard(SendLock);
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
    OwnStatus.Reset();
    PriorityRaiseCount = 0;
    KeepAliveSeconds = 0;
    NatType = 0;
    OwnSessionId = 0;
    OwnAvatar = QImage();
    OwnJid.clear();
    ContactCount = 0;
    AutoReconnecter.Stop();
    ReconPanel->hide();
}

void TForm1::FailedAttempt(const TSessionSocketPtr& Sock) {
    if (!ProxyInUse.isEmpty())
        DlgWin.ShowMsg(4, false,
                       Lang("Proxy server odmítl nebo nebyl schopen navázat spojení na Vantok "
                            "server.",
                            "Proxy server refused or was not able to establish connection to "
                            "Vantok server."));
    if (!AutoReconnecting)
        GlobalHinter.ShowAlert(4, sAlertAppTitle, sAlertConnectFailed);
    LogBlink.Stop();
    sPanel2->hide();
    statusbar->setText(sStatusConnectFailed);
    SetConnectButton(false);
    ButConnect->setEnabled(true);
    AutoReconnecter.SetInterval(15000);
    AutoReconnecter.SetEnabled(ofAutoReconnect && !SignInFromDialog);
    SetReconnectPanel();
    SignInFromDialog = false;
    Sock->Disconnect();
}

void TForm1::TunnelOrHelloFailed(bool showAltPortWarning) {
    if (tcpclient)
        tcpclient->Disconnect();
    AutoReconnecting = false;
    NoAutoReconnect = true;
    AutoReconnecter.Stop();
    tcpclientDisconnected();
    if (showAltPortWarning)
        DlgWin.ShowMsg(3, true,
                       QString::fromUtf8("Spojení na alternativní port ") +
                           QString::number(AltServerPort) + QString::fromUtf8(" se nezdařilo"));
}

void TForm1::ButConnectClick() {
    if (ClientConnected()) {
        if (!DlgYesNo->Ask(sLogOutQuery))
            return;
        LogBlink.Stop();
        ConnToLogchecker.Stop();
        sPanel2->hide();
        Form23.ClearEvents();
        PrevContactCount = 0;
        ButConnect->setEnabled(false);
        MouseActTimer.Stop();
        NoAutoReconnect = true;
        CallState = 0;
        DisconnectClient();
        SetConnectButton(false);
        ButConnect->setEnabled(true);
        return;
    }
    AutoReconnecter.Stop();
    AutoReconnecting = false;
    ReconPanel->hide();
    TForm11::ShowSignIn();
}

void TForm1::ConnToLogcheckerTimer() {
    ++SignInSeconds;
    const bool termsShown = Form36 && Form36->isVisible();
    if (SignInSeconds > 180 && termsShown) {
        ConnToLogchecker.Stop();
        DlgWin.ShowMsg(4, false,
                       Lang("Vypršel časový limit pro registraci účtu.\rProces ukončen.",
                            "Registration timeout occured.\rProcess terminated."));
        tcpclientDisconnected();
        return;
    }
    if ((SignInSeconds > 60 && !termsShown) || !ClientConnected()) {
        ConnToLogchecker.Stop();
        DlgWin.ShowMsg(
            4, false,
            Lang("Během procesu přihlašování bylo přerušeno spojení se serverem.\rServer je "
                 "právě zaneprázdněn, nebo máte nestabilní internetové připojení.\rMůžete "
                 "zkusit přihlášení opakovat.",
                 "During logining process connection to server was terminated.\rServer is busy "
                 "or your internet connectivity is unstable.\rYou can try to log in again."));
        tcpclientDisconnected();
    }
}
