// One program per profile folder: the socket name, the hand-over to the running instance and
// a stale socket left by a program that ended without removing it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QTemporaryDir>

#include <memory>

#include "app/startup/single_instance.h"
#include "tests/support/test_app.h"

namespace {

bool SpinUntil(const std::function<bool()>& Done, int TimeoutMs = 3000) {
    QElapsedTimer t;
    t.start();
    while (!Done() && t.elapsed() < TimeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return Done();
}

}  // namespace

TEST(SingleInstance, SocketNameFollowsTheFolderNotItsSpelling) {
    QTemporaryDir a, b;
    ASSERT_TRUE(a.isValid() && b.isValid());
    const QString name = InstanceSocketName(a.path());
    EXPECT_EQ(InstanceSocketName(a.path() + "/"), name);
    EXPECT_EQ(InstanceSocketName(a.path() + "/./"), name);
    EXPECT_EQ(InstanceSocketName(QDir(a.path()).filePath("../" + QDir(a.path()).dirName())), name);
    EXPECT_NE(InstanceSocketName(b.path()), name);
    EXPECT_LE(QFileInfo(name).fileName().size(), 40);
    EXPECT_LT(name.size(), 100);  // short enough for a socket path
    EXPECT_TRUE(name.startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR")));
}

TEST(SingleInstance, SecondStartOnAProfileHandsOverAndAnotherProfileRuns) {
    EnsureTestApp();
    QTemporaryDir profile, other;
    ASSERT_TRUE(profile.isValid() && other.isValid());
    int activated = 0;
    TSingleInstance first;
    first.OnActivate = [&] { ++activated; };
    ASSERT_TRUE(first.Claim(profile.path() + "/"));

    TSingleInstance second;
    EXPECT_FALSE(second.Claim(profile.path()));
    EXPECT_TRUE(SpinUntil([&] { return activated == 1; }));

    TSingleInstance beside;
    EXPECT_TRUE(beside.Claim(other.path()));
    SpinUntil([] { return false; }, 100);
    EXPECT_EQ(activated, 1);  // the other profile's start did not touch the first

    TSingleInstance third;
    EXPECT_FALSE(third.Claim(profile.path()));
    EXPECT_TRUE(SpinUntil([&] { return activated == 2; }));
}

TEST(SingleInstance, ProfileIsFreeAgainAfterTheRunningInstanceEnds) {
    EnsureTestApp();
    QTemporaryDir profile;
    ASSERT_TRUE(profile.isValid());
    auto first = std::make_unique<TSingleInstance>();
    ASSERT_TRUE(first->Claim(profile.path()));
    first.reset();
    TSingleInstance next;
    EXPECT_TRUE(next.Claim(profile.path()));

    // A socket file nobody listens on (a crashed run) does not keep the profile.
    QTemporaryDir stale;
    ASSERT_TRUE(stale.isValid());
    {
        QLocalServer dead;
        dead.setSocketOptions(QLocalServer::UserAccessOption);
        ASSERT_TRUE(dead.listen(InstanceSocketName(stale.path())));
        dead.close();
    }
    TSingleInstance afterCrash;
    EXPECT_TRUE(afterCrash.Claim(stale.path()));
    TSingleInstance again;
    EXPECT_FALSE(again.Claim(stale.path()));
}
