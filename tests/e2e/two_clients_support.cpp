/*
 * Prepares what an end-to-end test needs around a client and then drives that client as a child
 * process: profile folders with an ini file, the process itself, and accounts linked in the
 * server's data. A profile has to be created before Start() gets it, and Start() waits for the
 * client's ready line before commands are sent. Query(), WaitFor() and SignIn() build on
 * Command(), which reads one answer line per command. Out holds unread stdout, and Err collects
 * stderr across restarts, so a test can still print it after the process has ended.
 */
#include "tests/e2e/two_clients_support.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include "localserver/accounts.h"
#include "localserver/contacts.h"

bool TClientProfile::Create(const QString& Host, const QString& ExtraSettings) {
    if (!Dir.isValid() || !QDir().mkpath(ConfigDir() + "/Vantok") || !QDir().mkpath(DataDir()))
        return false;
    QFile ini(ConfigDir() + "/Vantok/Vantok.ini");
    if (!ini.open(QIODevice::WriteOnly))
        return false;
    const QString text = "[Settings]\nDefaultServerHost=" + Host + "\nLang=1\nEulaAccepted=1\n" +
                         ExtraSettings + "\n";
    return ini.write(text.toUtf8()) > 0;
}

TDriverClient::~TDriverClient() {
    Kill();
}

bool TDriverClient::Start(const TClientProfile& Profile, double TimeScale) {
    // A second Start() ends the old process first, which also saves its stderr before Proc is
    // replaced.
    Kill();
    Out.clear();
    Proc = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", Profile.ConfigDir());
    env.insert("XDG_DATA_HOME", Profile.DataDir());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Pointer and hot keys of a real display stay out of the test.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    if (!Display.isEmpty())
        env.insert("DISPLAY", Display);  // a display the test started itself
    Proc->setProcessEnvironment(env);
    const QStringList args{"-nosplash", "--time-scale", QString::number(TimeScale)};
    // With a prefix its first word is the program and the client path becomes an argument: {"ip",
    // "netns", "exec", NS} runs ip with netns exec NS, then the client and its options.
    if (Prefix.isEmpty())
        Proc->start(VANTOK_E2E_CLIENT_PATH, args);
    else
        Proc->start(Prefix.first(), Prefix.mid(1) + QStringList{VANTOK_E2E_CLIENT_PATH} + args);
    if (!Proc->waitForStarted(5000))
        return false;
    // The wait also ends when the process dies, so a failed start doesn't use up the 15 seconds;
    // the state is checked again below.
    const bool ready = WaitUntil(
        [this] {
            Proc->waitForReadyRead(5);
            Out += Proc->readAllStandardOutput();
            return Out.contains("ready\n") || !Running();
        },
        15000);
    if (!ready || !Running())
        return false;
    Out.remove(0, Out.indexOf("ready\n") + 6);
    return true;
}

void TDriverClient::Kill() {
    if (Proc && Proc->state() != QProcess::NotRunning) {
        Proc->kill();
        Proc->waitForFinished(5000);
    }
    if (Proc)
        Err += QString::fromUtf8(Proc->readAllStandardError());
}

// The client answers before it quits, so the answer is read first and only then the end of the
// process.
bool TDriverClient::Quit(int TimeoutMs) {
    if (Command("quit") != "ok")
        return false;
    if (!WaitUntil([this] { return Proc->waitForFinished(20); }, TimeoutMs))
        return false;
    return Proc->exitStatus() == QProcess::NormalExit && Proc->exitCode() == 0;
}

bool TDriverClient::Running() const {
    return Proc && Proc->state() == QProcess::Running;
}

QString TDriverClient::Errors() {
    if (Proc)
        Err += QString::fromUtf8(Proc->readAllStandardError());
    return Err;
}

QString TDriverClient::Command(const QString& Line, int TimeoutMs) {
    if (!Running())
        return "gone";
    Out.clear();
    Proc->write((Line + "\n").toUtf8());
    Proc->waitForBytesWritten(1000);
    const bool answered = WaitUntil(
        [this] {
            Proc->waitForReadyRead(2);
            Out += Proc->readAllStandardOutput();
            return Out.contains('\n') || !Running();
        },
        TimeoutMs);
    // No line although the wait succeeded means the process ended; a failed wait is a timeout.
    if (!Out.contains('\n'))
        return answered ? "gone" : "timeout";
    const QString answer = QString::fromUtf8(Out.left(Out.indexOf('\n')));
    Out.remove(0, Out.indexOf('\n') + 1);
    return answer;
}

QJsonObject TDriverClient::Query(const QString& Line) {
    const QString answer = Command(Line);
    if (!answer.startsWith("ok "))
        return {};
    return QJsonDocument::fromJson(answer.mid(3).toUtf8()).object();
}

// Pred also sees the empty object of a failed query, where toBool() is false and toInt() is 0, so
// a condition on such a value can hold then.
bool TDriverClient::WaitFor(const QString& Line,
                            const std::function<bool(const QJsonObject&)>& Pred, int TimeoutMs) {
    return WaitUntil(
        [&] {
            Last = Query(Line);
            if (Pred(Last))
                return true;
            PumpFor(20);
            return false;
        },
        TimeoutMs);
}

// An ok only means that the click on the sign-in button is due; the session value shows the
// result.
bool TDriverClient::SignIn(const QString& Login, const QString& Password, int TimeoutMs) {
    if (!Command("signin " + Login + " " + Password).startsWith("ok"))
        return false;
    return WaitFor(
        "state", [](const QJsonObject& s) { return s["session"].toInt() == 2; }, TimeoutMs);
}

qint64 TDriverClient::ProcessId() const {
    return Proc && Proc->state() == QProcess::Running ? Proc->processId() : 0;
}

QJsonObject TDriverClient::Contact(const QString& Login) {
    return FindBy(Query("contacts")["contacts"].toArray(), "login", Login);
}

QJsonObject TDriverClient::Chat(const QString& Login) {
    return FindBy(Query("chats")["chats"].toArray(), "login", Login);
}

// Case is ignored and the first match wins; a missing key reads as an empty string.
QJsonObject FindBy(const QJsonArray& Array, const QString& Key, const QString& Value) {
    for (const QJsonValue& v : Array)
        if (v.toObject()[Key].toString().compare(Value, Qt::CaseInsensitive) == 0)
            return v.toObject();
    return {};
}

int CountAlerts(const QJsonObject& Alerts, const QString& Caption, const QString& Text) {
    int n = 0;
    for (const QJsonValue& v : Alerts["alerts"].toArray()) {
        const QJsonObject a = v.toObject();
        if (a["caption"].toString().contains(Caption) && a["text"].toString().contains(Text))
            ++n;
    }
    return n;
}

int64_t AccountId(const QString& DataDir, const std::string& Login) {
    TAccountStore store(1000);
    if (!store.Open(DataDir.toStdString()))
        return 0;
    const auto account = store.FindByLogin(Login);
    return account ? account->Id : 0;
}

bool MakeContacts(const QString& DataDir, const std::string& A, const std::string& B) {
    // AccountId() gives 0 for a store that doesn't open or an unknown login, so 0 can't stand for
    // a real account here.
    const int64_t a = AccountId(DataDir, A), b = AccountId(DataDir, B);
    TContactStore contacts;
    if (a == 0 || b == 0 || !contacts.Open(DataDir.toStdString()))
        return false;
    return contacts.Add(a, b, true) && contacts.Add(b, a, true);
}
