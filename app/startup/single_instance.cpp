/*
 * Keeps one running program per profile folder through a local socket named from a hash of the
 * folder's path. Claim first connects as a client: if something answers, it sends a request and
 * returns false, else it becomes the server itself. Requests reach OnActivate through the event
 * loop, and the server is a child of the TSingleInstance, so the guard lasts only as long as that
 * object.
 */
#include "app/startup/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include "ui/main/form1.h"

namespace {

constexpr int ConnectWaitMs = 1000;
constexpr QByteArrayView ActivateRequest = "show\n";

}  // namespace

QString InstanceSocketName(const QString& ProfileFolder) {
    QFileInfo info(ProfileFolder);
    // Resolves links, but is empty for a folder that does not exist; then the cleaned absolute
    // path is used.
    QString path = info.canonicalFilePath();
    if (path.isEmpty())
        path = QDir::cleanPath(info.absoluteFilePath());
    const QByteArray hash =
        QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    const QString name = QStringLiteral("vantok-") + QString::fromLatin1(hash);
    // In the user's own runtime folder where there is one (else Qt's shared temporary one).
    const QString runtime = qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")
                                ? QString()
                                : QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Socket paths have a small system limit (108 bytes on Linux). At most 69 characters of
    // folder, a slash and the 31 of the name make 101.
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir() && runtime.size() < 70)
        return runtime + QLatin1Char('/') + name;
    return name;
}

TSingleInstance::TSingleInstance(QObject* Parent) : QObject(Parent) {}

TSingleInstance::~TSingleInstance() = default;

bool TSingleInstance::Claim(const QString& ProfileFolder) {
    const QString name = InstanceSocketName(ProfileFolder);
    {
        QLocalSocket probe;
        probe.connectToServer(name);
        if (probe.waitForConnected(ConnectWaitMs)) {
            probe.write(ActivateRequest.data(), ActivateRequest.size());
            probe.waitForBytesWritten(ConnectWaitMs);
            probe.disconnectFromServer();
            return false;
        }
    }
    // Nobody answered: a socket file left by a program that crashed is stale.
    QLocalServer::removeServer(name);
    Server = new QLocalServer(this);
    // Has to come before listen(), which creates the socket with these rights.
    Server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!Server->listen(name))
        return true;  // runs without the guard rather than not at all
    connect(Server, &QLocalServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, so they are taken until none is
        // left.
        while (QLocalSocket* s = Server->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                // Only the line end counts; the text before it is not compared.
                if (s->readAll().contains('\n') && OnActivate)
                    OnActivate();
                s->disconnectFromServer();
            });
        }
    });
    return true;
}

void BringMainWindowToFront() {
    if (Form1 == nullptr)
        return;
    // show() alone would leave a minimized window minimized.
    if (Form1->isMinimized())
        Form1->showNormal();
    else
        Form1->show();
    Form1->raise();
    Form1->activateWindow();
}
