/*
 * Gives the end-to-end tests their surroundings: one application object for the process, waits
 * that keep the event loop turning, a reset client, the real server as a child process and a
 * scripted server on a plain socket. The child server is followed through its output, which is
 * gathered in one growing log. The scripted server goes through listen, accept, hello and key
 * exchange in that order, and reads encrypted frames once the keys are set. WaitUntil is the base
 * of the other waits on the client side.
 */
#include "tests/e2e/e2e_support.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QThread>

#include <map>
#include <mutex>

#include "crypto/md5.h"
#include "lang/ui_texts.h"
#include "localserver/accounts.h"
#include "platform/clock.h"
#include "session/session_state.h"
#include "session/wire/frame.h"
#include "session/wire/key_exchange.h"
#include "settings/settings_globals.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/main/form1.h"

QApplication& E2eApp() {
    // QApplication keeps references to argc and argv, so both must live as long as the application
    // does.
    static int argc = 1;
    static char name[] = "test_e2e";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        // Qt picks its platform plugin while the application is constructed, so the variable must
        // be set before that.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* a = new QApplication(argc, argv);
        // Tests close and recreate the main window; the application must not quit when the last
        // window goes.
        a->setQuitOnLastWindowClosed(false);
        CreateMessageWindows();
        return a;
    }();
    return *app;
}

// The condition is tested before the clock, so one that already holds succeeds without running any
// events, and one that turns true in the last round still counts. The short sleep keeps the loop
// from using a whole processor.
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

// Waits for a condition that never holds, so the time-out is the normal end.
void PumpFor(int ms) {
    WaitUntil([] { return false; }, ms);
}

TBoxCloser::TBoxCloser() {
    E2eApp();
    Timer.setInterval(20);
    // The timer also fires inside the nested event loop of a modal box, where the test's own code
    // is stuck. There done(0) makes exec() return 0, the same as a rejected dialog.
    QObject::connect(&Timer, &QTimer::timeout, [this] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QDialog*>(w); box && box->isVisible())
                box->done(0);
        }
    });
    Timer.start();
}

TBoxCloser::~TBoxCloser() {
    Timer.stop();
}

// The session variables are globals that outlive a test, so each is put back by hand. The defaults
// come first because the lines after them override some settings, and the window is built last so
// that it starts from these values.
std::unique_ptr<TForm1> NewClient(double timeScale) {
    E2eApp();
    SetTimeScale(timeScale);
    ResetSettingsToDefaults();
    LanguageIndex = 1;
    AssignUiTexts(1);
    ofAutoReconnect = true;
    SessionState = 0;
    LoginMode = 1;
    OwnSessionId = 0;
    AutoReconnecting = false;
    SignInFromDialog = false;
    SessionAccepted = false;
    ConnectionBroken = false;
    ChannelEncrypted = false;
    NoAutoReconnect = false;
    SessionPasswordHash.clear();
    ProxyInUse.clear();
    return std::make_unique<TForm1>();
}

void CreateAccount(const QString& dataDir, const std::string& login, const std::string& password) {
    TAccountStore store(1000);
    store.Open(dataDir.toStdString());
    // The store is given the MD5 hex of the password, not the password itself.
    store.Create(login, Md5Hex(password));
}

TServerProcess::~TServerProcess() {
    Kill();
}

bool TServerProcess::Start(const QString& address, uint16_t port, const QString& dataDir,
                           int keyBits, int altPort, const QStringList& extraArgs) {
    Proc = std::make_unique<QProcess>();
    // Error output joins standard output, so Log holds both.
    Proc->setProcessChannelMode(QProcess::MergedChannels);
    QStringList args{"--listen", address, "--port",     QString::number(port),
                     "--data",   dataDir, "--key-bits", QString::number(keyBits)};
    if (altPort >= 0)
        args << "--alt-port" << QString::number(altPort);
    args << extraArgs;
    if (Prefix.isEmpty())
        Proc->start(VANTOK_LOCALSERVER_PATH, args);
    else
        Proc->start(Prefix.first(), Prefix.mid(1) + QStringList{VANTOK_LOCALSERVER_PATH} + args);
    if (!Proc->waitForStarted(5000))
        return false;
    // Ends on the listening message or when the process dies, so a server that fails at once does
    // not cost the full minute. The state check afterwards tells the two apart.
    return WaitUntil(
               [this] {
                   Proc->waitForReadyRead(10);
                   Log += QString::fromUtf8(Proc->readAll());
                   return Log.contains("listening on") || Proc->state() == QProcess::NotRunning;
               },
               60000) &&
           Proc->state() == QProcess::Running;
}

// Does nothing without a process or after it has ended. Waiting for the end means the port and the
// data folder are no longer in use by this process on return.
void TServerProcess::Kill() {
    if (Proc && Proc->state() != QProcess::NotRunning) {
        Proc->kill();
        Proc->waitForFinished(5000);
    }
}

void TServerProcess::Command(const std::string& line) {
    Proc->write((line + "\n").c_str());
    // Pushes the line into the pipe here, since no event loop need be running to do it.
    Proc->waitForBytesWritten(1000);
}

QString TServerProcess::Output() {
    if (Proc) {
        Proc->waitForReadyRead(0);  // takes in what the pipe holds without the event loop
        Log += QString::fromUtf8(Proc->readAll());
    }
    return Log;
}

bool TFakeServer::Listen(const std::string& address, uint16_t port) {
    return Listener.Listen(address, port);
}

bool TFakeServer::Accept(int timeoutMs) {
    return Listener.Accept(Client, timeoutMs) == TIoResult::Ok;
}

bool TFakeServer::ReadHello(int timeoutMs) {
    const auto hello = HelloFrame();
    uint8_t got[3] = {};
    return Client.ReadExact(got, 3, timeoutMs) == TIoResult::Ok &&
           std::equal(hello.begin(), hello.end(), got);
}

// Sends the key offer in plain, reads the client's answer as a plain frame, decrypts it with the
// private key and derives the session keys from the block. Any failure leaves Keyed false.
bool TFakeServer::KeyExchange(const TServerKey& key, int timeoutMs) {
    if (!SendPlain(BuildKeyOffer(key.Bits, key.Exponent, key.Modulus, 3)))
        return false;
    uint8_t hdr[2];
    if (Client.ReadExact(hdr, 2, timeoutMs) != TIoResult::Ok)
        return false;
    std::vector<uint8_t> answer(DecodeFrameHeader(hdr));
    if (Client.ReadExact(answer.data(), answer.size(), timeoutMs) != TIoResult::Ok)
        return false;
    const std::optional<std::string> block = key.Decrypt(answer.data(), answer.size());
    if (!block)
        return false;
    auto keys =
        DeriveSessionKeys(reinterpret_cast<const uint8_t*>(block->data()), block->size(), key.Bits);
    if (!keys)
        return false;
    Ciphers.Key(*keys);
    // From here on ReadFrame decrypts. Sending is not switched: the script chooses SendPlain or
    // SendEncrypted itself.
    Keyed = true;
    return true;
}

bool TFakeServer::SendPlain(const std::vector<uint8_t>& payload) {
    return SendRaw(BuildPlainFrame(payload));
}

bool TFakeServer::SendEncrypted(const std::vector<uint8_t>& payload) {
    return SendRaw(Ciphers.Send.Seal(payload.data(), payload.size()));
}

bool TFakeServer::SendRaw(const std::vector<uint8_t>& bytes) {
    // An empty buffer counts as a failed send, so a frame that could not be built is reported to
    // the script.
    return !bytes.empty() && Client.WriteAll(bytes.data(), bytes.size(), 5000);
}

std::optional<std::vector<uint8_t>> TFakeServer::ReadFrame(int timeoutMs) {
    uint8_t hdr[2];
    if (Client.ReadExact(hdr, 2, timeoutMs) != TIoResult::Ok)
        return std::nullopt;
    uint16_t len = 0;
    // The header is opened before the length is taken from hdr; two bytes still encrypted would
    // give a wrong payload size.
    if (Keyed && !Ciphers.Receive.OpenHeader(hdr, len))
        return std::nullopt;
    std::vector<uint8_t> payload(DecodeFrameHeader(hdr));
    if (Client.ReadExact(payload.data(), payload.size(), timeoutMs) != TIoResult::Ok)
        return std::nullopt;
    if (Keyed && !Ciphers.Receive.OpenPayload(payload.data(), payload.size()))
        return std::nullopt;
    return payload;
}

// A time-out, a close and a read error all count as silence. A byte that does arrive is consumed,
// so frames can't be read properly after a false result.
bool TFakeServer::Silent(int ms) {
    uint8_t b;
    return Client.ReadExact(&b, 1, ms) != TIoResult::Ok;
}

void TFakeServer::Close() {
    Client.Close();
    Listener.Close();
}

const TServerKey& CachedServerKey(int bits) {
    static std::mutex lock;
    static std::map<int, TServerKey> keys;
    static QTemporaryDir dir;
    // Scripts may run on threads of their own. The lock is held while a key is made, so a second
    // caller waits for it instead of making another.
    std::lock_guard<std::mutex> guard(lock);
    auto it = keys.find(bits);
    if (it == keys.end()) {
        std::string error;
        auto key = LoadOrCreateServerKey(dir.path().toStdString(), bits, &error);
        it = keys.emplace(bits, *key).first;
    }
    // References into a std::map stay valid when other sizes are added later.
    return it->second;
}
