#include "ui/main/shell_progress.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileDialog>

#include <algorithm>

namespace {

bool Ready = false;
uint8_t LastState = 0;
double LastProgress = 0.0;

const QString BusName = QStringLiteral("vantok-launcher-entry");

// A connection of our own to the session bus, made on first use. The address is read at
// each try: without one there is no bus to start.
QDBusConnection Bus() {
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty()) {
        return QDBusConnection(BusName);
    }
    return QDBusConnection::connectToBus(address, BusName);
}

bool Emit(const QVariantMap& props) {
    if (!Ready) {
        return false;
    }
    QDBusMessage m = QDBusMessage::createSignal(QStringLiteral("/com/vantok/LauncherEntry"),
                                                QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                QStringLiteral("Update"));
    m << LauncherEntryAppUri() << props;
    return Bus().send(m);
}

}  // namespace

bool SelectDirectory(const QString& caption, const QString& root, QString& directory,
                     QWidget* owner) {
    const QString start = directory.isEmpty() ? root : directory;
    const QString chosen = QFileDialog::getExistingDirectory(owner, caption, start,
                                                             QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty()) {
        return false;
    }
    directory = chosen;
    return true;
}

QString LauncherEntryAppUri() {
    return QStringLiteral("application://vantok.desktop");
}

QVariantMap LauncherEntryProperties(uint8_t state, double progress) {
    QVariantMap p;
    const bool shown = state >= 1 && state <= 4;
    p.insert(QStringLiteral("progress-visible"), shown);
    // Indeterminate has no value of its own: the bar shows empty.
    p.insert(QStringLiteral("progress"), state == 1 ? 0.0 : std::clamp(progress, 0.0, 1.0));
    p.insert(QStringLiteral("urgent"), state == 3);
    return p;
}

bool InitTaskbarList() {
    if (!Ready) {
        Ready = Bus().isConnected();
        if (!Ready) {
            // A failed connection stays under its name; drop it so that a later try connects.
            QDBusConnection::disconnectFromBus(BusName);
        }
    }
    return Ready;
}

bool HasTaskbarList() {
    return Ready;
}

bool SetTaskbarProgressState(QWidget*, uint8_t state) {
    LastState = state;
    return Emit(LauncherEntryProperties(state, LastProgress));
}

bool SetTaskbarProgressValue(QWidget*, uint64_t completed, uint64_t total) {
    LastProgress = total == 0 ? 0.0 : static_cast<double>(completed) / static_cast<double>(total);
    return Emit(LauncherEntryProperties(LastState == 0 ? 2 : LastState, LastProgress));
}
