// Taskbar progress: the state map of the launcher-entry signal, and the signal as a dock
// on a private session bus receives it.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include "tests/support/test_app.h"
#include "ui/main/shell_progress.h"

namespace {

// Checks the progress signal twice: as the property map made from a state and a fraction, and as
// it arrives over D-Bus. For the second test a private bus daemon is started and
// DBUS_SESSION_BUS_ADDRESS is pointed at it before the sender connects, so the desktop's own bus
// is left out. TDock then collects the updates in the order of the calls. The connections are
// closed before the daemon is killed, and the old address is put back last.
TEST(LauncherEntry, StatesMapToVisibilityAndUrgency) {
    struct Case {
        int State;
        bool Visible, Urgent;
        double Progress;
    };
    // The fraction passed in is 0.4 in each row, yet state 1 must report 0.0. Only state 3 is
    // urgent, and the unknown state 9 is treated like state 0.
    const Case cases[] = {
        {0, false, false, 0.4}, {1, true, false, 0.0}, {2, true, false, 0.4},
        {3, true, true, 0.4},   {4, true, false, 0.4}, {9, false, false, 0.4},
    };
    for (const Case& c : cases) {
        const QVariantMap p = LauncherEntryProperties(static_cast<uint8_t>(c.State), 0.4);
        EXPECT_EQ(p.value("progress-visible").toBool(), c.Visible) << c.State;
        EXPECT_EQ(p.value("urgent").toBool(), c.Urgent) << c.State;
        EXPECT_DOUBLE_EQ(p.value("progress").toDouble(), c.Progress) << c.State;
    }
    // A fraction above 1 is cut to 1.0.
    EXPECT_DOUBLE_EQ(LauncherEntryProperties(2, 7.0).value("progress").toDouble(), 1.0);
}

// A dock on the bus: collects the launcher-entry updates.
class TDock : public QObject {
    Q_OBJECT
public:
    QList<QVariantMap> Updates;
    QString Uri;
public slots:
    // Appends each update, so the test can look at them by position; Uri keeps only the latest
    // sender's value.
    void Update(const QString& uri, const QVariantMap& props) {
        Uri = uri;
        Updates << props;
    }
};

TEST(LauncherEntry, ADockOnTheSessionBusSeesTheProgress) {
    EnsureTestApp();
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) {
        GTEST_SKIP() << "dbus-daemon is not installed";
    }
    QProcess bus;
    // Without forking the daemon stays the direct child of QProcess, so kill() ends it. It prints
    // its address on standard output, which is read below.
    bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")});
    ASSERT_TRUE(bus.waitForReadyRead(5000));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());
    const QByteArray oldAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // Must come before InitTaskbarList, whose connection is to reach the private daemon.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    {
        QDBusConnection dock = QDBusConnection::connectToBus(address, QStringLiteral("dock"));
        ASSERT_TRUE(dock.isConnected());
        TDock d;
        // Empty service and path match any sender and object, leaving the interface and the signal
        // name as the filter.
        ASSERT_TRUE(dock.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                 QStringLiteral("Update"), &d,
                                 SLOT(Update(QString, QVariantMap))));
        ASSERT_TRUE(InitTaskbarList());
        EXPECT_TRUE(HasTaskbarList());
        EXPECT_TRUE(SetTaskbarProgressState(nullptr, 2));
        // 50 of 200 is expected as 0.25 in the second update.
        EXPECT_TRUE(SetTaskbarProgressValue(nullptr, 50, 200));
        EXPECT_TRUE(SetTaskbarProgressState(nullptr, 0));
        QElapsedTimer t;
        t.start();
        // The signals travel through the daemon and arrive only while events are processed.
        while (d.Updates.size() < 3 && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Stops the test on a wrong count, since the lines below index up to the third update.
        ASSERT_EQ(d.Updates.size(), 3);
        EXPECT_EQ(d.Uri, LauncherEntryAppUri());
        EXPECT_TRUE(d.Updates[1].value("progress-visible").toBool());
        EXPECT_DOUBLE_EQ(d.Updates[1].value("progress").toDouble(), 0.25);
        EXPECT_FALSE(d.Updates[2].value("progress-visible").toBool());
        QDBusConnection::disconnectFromBus(QStringLiteral("dock"));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("vantok-launcher-entry"));
    bus.kill();
    bus.waitForFinished(2000);
    // qgetenv gives an empty array for an unset variable, so that case is restored by unsetting
    // it.
    if (oldAddress.isEmpty())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", oldAddress);
}

}  // namespace

#include "test_shell_progress.moc"
