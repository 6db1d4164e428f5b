// The real program started twice on one profile: the second start hands over to the running
// one and ends at once; a start on another profile runs beside it.
#include <gtest/gtest.h>

#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

#include "app/startup/single_instance.h"

namespace {

// Runs the real client as child processes and checks that one instance is allowed per profile
// directory. StartClient points both XDG variables at a temporary directory, so a different
// directory means a different profile. Listening must succeed before the same profile is started
// again, since only then is there an instance to hand over to.
std::unique_ptr<QProcess> StartClient(const QString& Config) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", Config);
    env.insert("XDG_DATA_HOME", Config);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(VANTOK_CLIENT_PATH, {"-nosplash"});
    return p;
}

// Tries 100 times with a 100 ms pause, so a client that never listens fails after at least 10 s.
bool Listening(const QString& Profile) {
    for (int i = 0; i < 100; ++i) {
        QLocalSocket s;
        s.connectToServer(InstanceSocketName(Profile));
        if (s.waitForConnected(100)) {
            s.disconnectFromServer();
            return true;
        }
        QThread::msleep(100);
    }
    return false;
}

void Stop(QProcess& p) {
    p.kill();
    p.waitForFinished(5000);
}

}  // namespace

TEST(SingleInstanceProgram, SecondStartEndsAndAnotherProfileRunsBeside) {
    QTemporaryDir a, b;
    ASSERT_TRUE(a.isValid() && b.isValid());
    auto first = StartClient(a.path());
    ASSERT_TRUE(first->waitForStarted(5000));
    ASSERT_TRUE(Listening(a.path() + "/Vantok")) << first->readAll().toStdString();

    auto second = StartClient(a.path());
    ASSERT_TRUE(second->waitForFinished(10000)) << "the second start kept running";
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0) << second->readAll().toStdString();
    EXPECT_EQ(first->state(), QProcess::Running);

    auto beside = StartClient(b.path());
    ASSERT_TRUE(beside->waitForStarted(5000));
    EXPECT_TRUE(Listening(b.path() + "/Vantok"));
    // False after the full second means the process is still running, so it did not hand over to
    // the first.
    EXPECT_FALSE(beside->waitForFinished(1000));
    EXPECT_EQ(first->state(), QProcess::Running);
    Stop(*beside);
    Stop(*first);
}
