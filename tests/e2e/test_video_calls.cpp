// Video calls between two real clients through the local server: the caller's contact menu,
// the callee's prompt until its accept button, each side's video window decoding the other's
// moving synthetic picture and playing the other's tone, zoom and full screen, either side's
// hang-up closing both windows; a refused call never opens the callee's camera or sound. On
// real sound devices (each client's own PulseAudio), the caller's spoken bursts reach the
// callee's speaker soon, whole and once.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "session/contacts/contact_record.h"
#include "tests/e2e/call_clients.h"
#include "tests/e2e/pulse_sinks.h"
#include "tests/e2e/two_clients_support.h"
#include "tests/media/tone.h"

namespace {

constexpr double Tone[] = {587, 1103, 1511};

class VideoCalls : public ::testing::Test {
protected:
    using TUser = TClientUser;

    void SetUp() override {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const std::string host = std::string("127.0.0.") +
                                 (name == "ARefusedCall" ? "196" : name == "ABusyCallee" ? "197" : "195");
        ASSERT_NO_FATAL_FAILURE(SetUpCallUsers(host, name == "ABusyCallee", Data, Server, Users, Tone,
                                               [this] { return Diagnostics(); }));
    }
    void TearDown() override { Users.clear(); }

    TDriverClient& C(int i) { return *Users[size_t(i)].Client; }
    std::string Diagnostics() { return UsersDiagnostics(Server, Users, {"vidprompt", "vidwin"}); }
    bool Shown(int i, const char* what, bool visible, int timeoutMs = 15000) {
        return C(i).WaitFor(
            what, [&](const QJsonObject& o) { return o["visible"].toBool() == visible; }, timeoutMs);
    }
    // anna places a video call; bert's prompt names her and offers the accept button.
    void Ring() {
        ASSERT_TRUE(C(0).Command("video bert").startsWith("ok")) << Diagnostics();
        ASSERT_TRUE(C(1).WaitFor("vidprompt", [](const QJsonObject& o) {
            return o["incoming"].toBool() && o["caller"].toString() == "anna";
        }, 20000)) << Diagnostics();
        // Only the click accepts: the video window stays closed while the prompt waits.
        EXPECT_FALSE(C(1).Query("vidwin")["visible"].toBool());
    }

    QTemporaryDir Data;
    TServerProcess Server;
    std::vector<TUser> Users;
};

TEST_F(VideoCalls, EachSideSeesAndHearsTheOtherAndEitherHangsUp) {
    for (const int ender : {0, 1}) {
        SCOPED_TRACE(ender == 0 ? "the caller hangs up" : "the callee hangs up");
        Ring();
        ASSERT_TRUE(C(1).Command("vidaccept").startsWith("ok"));
        for (int i : {0, 1})
            ASSERT_TRUE(C(i).WaitFor("vidwin", [&](const QJsonObject& o) {
                return o["visible"].toBool() && o["active"].toBool() &&
                       o["peer"].toString() == Users[size_t(1 - i)].Login;
            }, 30000)) << Diagnostics();
        // Each decodes the other's pattern, upright, and it moves: several bar positions are seen.
        std::set<int> bars[2];
        for (int round = 0; round < 200 && (bars[0].size() < 3 || bars[1].size() < 3); ++round) {
            for (int i : {0, 1}) {
                const QJsonObject o = C(i).Query("vidwin");
                const double e = o["error"].toDouble();
                if (o["width"].toInt() > 0 && e < 12 && e * 2 < o["flippederror"].toDouble())
                    bars[i].insert(o["bar"].toInt());
            }
            QThread::msleep(100);
        }
        for (int i : {0, 1})
            EXPECT_GE(bars[i].size(), 3u) << i << Diagnostics();
        if (ender == 0) {
            // The callee doubles the picture, then goes full screen; the hang-up closes it.
            const QJsonObject w = C(1).Query("vidwin");
            ASSERT_TRUE(C(1).Command("vidzoom 200").startsWith("ok"));
            EXPECT_TRUE(C(1).WaitFor("vidlayout", [&](const QJsonObject& o) {
                return o["picturewidth"].toInt() == 2 * w["width"].toInt() &&
                       o["pictureheight"].toInt() == 2 * w["height"].toInt();
            }, 5000)) << C(1).Command("vidlayout").toStdString();
            ASSERT_TRUE(C(1).Command("vidzoom full").startsWith("ok"));
            EXPECT_TRUE(C(1).WaitFor(
                "vidlayout", [](const QJsonObject& o) { return o["fullscreen"].toBool(); }, 5000));
        }
        QThread::msleep(2000);  // both talk
        ASSERT_TRUE(C(ender).Command("vidhangup").startsWith("ok"));
        for (int i : {0, 1}) {
            EXPECT_TRUE(Shown(i, "vidwin", false)) << Diagnostics();
            EXPECT_FALSE(C(i).Query("vidprompt")["visible"].toBool());
            EXPECT_FALSE(C(i).Query("vidlayout")["fullscreen"].toBool());
        }
    }
    // Each heard the other's tone, far above its own.
    ExpectEachHeardTheOther(Users, Tone, 16000 * 2, [this] { return Diagnostics(); }, 10);
}

TEST_F(VideoCalls, ARefusedCall) {
    Ring();
    ASSERT_TRUE(C(1).Command("vidrefuse").startsWith("ok"));
    for (int i : {0, 1}) {
        EXPECT_TRUE(Shown(i, "vidprompt", false)) << Diagnostics();
        EXPECT_FALSE(C(i).Query("vidwin")["visible"].toBool()) << i;
    }
    QThread::msleep(1000);
    for (int i : {0, 1})
        EXPECT_FALSE(C(i).Query("vidwin")["visible"].toBool()) << i;
    // Nothing was accepted: the callee's side never played a call.
    EXPECT_EQ(C(1).Query("callheard 587 1103")["samples"].toInt(), 0);
    // The line is free again: a new call rings.
    Ring();
}

// cara places a video call to bert while bert's prompt rings for anna: cara is told bert is
// busy, and anna's call still rings at bert.
TEST_F(VideoCalls, ABusyCallee) {
    Ring();
    ASSERT_TRUE(C(2).Command("video bert").startsWith("ok")) << Diagnostics();
    EXPECT_TRUE(C(2).WaitFor("messages", [](const QJsonObject& o) {
        for (const auto& t : o["shown"].toArray())
            if (t.toString().contains("BUSY"))
                return true;
        return false;
    })) << Diagnostics();
    const QJsonObject p = C(1).Query("vidprompt");
    EXPECT_TRUE(p["incoming"].toBool());
    EXPECT_EQ(p["caller"].toString(), "anna");
    EXPECT_FALSE(C(2).Query("vidwin")["visible"].toBool());
}

// Each client on its own PulseAudio daemon, with the real sound devices: anna's microphone is
// the pipe the test feeds, bert's speaker the null sink the test records.
class VideoCallSound : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<QStringList> prefixes;
        for (auto& s : Sinks) {
            s = std::make_unique<TPulseSink>();
            if (!s->Start())
                GTEST_SKIP() << s->Why.toStdString();
            prefixes.push_back(s->Prefix());
        }
        // Both microphones deliver at real-time pace from the start: silence until a burst.
        for (int i : {0, 1})
            Feeders[i] = std::thread([this, i] { Feed(i); });
        // No test backend: the clients' own sound devices.
        ASSERT_TRUE(Data.isValid());
        for (const char* l : {"anna", "bert"})
            CreateAccount(Data.path(), l, std::string(l) + "pw12");
        ASSERT_TRUE(MakeContacts(Data.path(), "anna", "bert"));
        ASSERT_TRUE(Server.Start("127.0.0.198", 38963, Data.path())) << Server.Output().toStdString();
        ASSERT_NO_FATAL_FAILURE(StartUsers("127.0.0.198", {"anna", "bert"}, Users, prefixes));
        const auto diagnostics = [this] { return Diagnostics(); };
        ASSERT_NO_FATAL_FAILURE(SignInUsers(Users, diagnostics));
        for (int i : {0, 1})
            ASSERT_NO_FATAL_FAILURE(WaitReadyForCalls(C(i), {Users[size_t(1 - i)].Login}, diagnostics));
    }
    void TearDown() override {
        Stop = true;
        for (auto& f : Feeders)
            if (f.joinable())
                f.join();
        Users.clear();
    }

    // 20-ms blocks into microphone i's pipe, each at its time; anna's hold the bursts asked for.
    void Feed(int i) {
        // Opened without waiting (a daemon that is gone has no reader), then written blocking.
        const int fd = ::open(Sinks[i]->Fifo().toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            return;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        const auto start = std::chrono::steady_clock::now();
        std::vector<int16_t> block(320);
        size_t toneAt = 0;
        for (int64_t n = 0; !Stop; ++n) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * n));
            std::fill(block.begin(), block.end(), 0);
            const bool onset = i == 0 && BurstBlocks == 25;
            if (i == 0 && BurstBlocks > 0) {
                const auto t = tone::Tone(700, 320, 8000, toneAt);
                std::copy(t.begin(), t.end(), block.begin());
                toneAt += 320;
                --BurstBlocks;
            }
            if (::write(fd, block.data(), block.size() * 2) < 0)
                break;
            if (onset) {
                // Now on bert's recording's own timeline: what it holds so far.
                const double at = double(Sinks[1]->Recorded().size()) / 16;
                std::lock_guard g(Lock);
                Mouth.push_back(at);
            }
        }
        ::close(fd);
    }

    TDriverClient& C(int i) { return *Users[size_t(i)].Client; }
    std::string Diagnostics() { return UsersDiagnostics(Server, Users, {"vidprompt", "vidwin"}); }

    std::unique_ptr<TPulseSink> Sinks[2];
    std::thread Feeders[2];
    std::atomic<bool> Stop{false};
    std::atomic<int> BurstBlocks{0};  // 20-ms blocks of the burst still to speak
    std::mutex Lock;
    std::vector<double> Mouth;  // each burst's first block, ms of bert's recording
    QTemporaryDir Data;
    TServerProcess Server;
    std::vector<TClientUser> Users;
};

TEST_F(VideoCallSound, BurstsReachThePeersSpeakerSoonWholeAndOnce) {
    ASSERT_TRUE(Sinks[1]->StartRecording());
    ASSERT_TRUE(C(0).Command("video bert").startsWith("ok")) << Diagnostics();
    ASSERT_TRUE(C(1).WaitFor("vidprompt", [](const QJsonObject& o) { return o["incoming"].toBool(); }, 20000))
        << Diagnostics();
    ASSERT_TRUE(C(1).Command("vidaccept").startsWith("ok"));
    for (int i : {0, 1})
        ASSERT_TRUE(C(i).WaitFor("vidwin", [](const QJsonObject& o) {
            return o["visible"].toBool() && o["active"].toBool();
        }, 30000)) << Diagnostics();
    QThread::msleep(4000);  // the call's sound settles
    constexpr int Bursts = 8;
    for (int k = 0; k < Bursts; ++k) {
        BurstBlocks = 25;  // 500 ms
        QThread::msleep(1500);
    }
    QThread::msleep(1500);
    ASSERT_TRUE(C(0).Command("vidhangup").startsWith("ok"));
    std::vector<double> mouth;
    {
        std::lock_guard g(Lock);
        mouth = Mouth;
    }
    ASSERT_EQ(mouth.size(), size_t(Bursts));
    // The tone's bursts in bert's recording: 10-ms windows where 700 Hz is loud, a burst
    // ending at 60 ms without it.
    const std::vector<int16_t> rec = Sinks[1]->Recorded();
    struct TBurst {
        double Start, Length;
    };
    std::vector<TBurst> heard;
    double loudEnd = -1e9;
    for (size_t w = 0; w + 160 <= rec.size(); w += 160) {
        const double t = double(w) / 16;
        if (tone::Goertzel(rec.data() + w, 160, 700) < 1e6)
            continue;
        if (t - loudEnd > 60)
            heard.push_back({t, 0});
        loudEnd = t + 10;
        heard.back().Length = loudEnd - heard.back().Start;
    }
    std::vector<double> latency;  // from anna's microphone to bert's speaker
    std::string all;
    for (const TBurst& b : heard)
        all += " " + std::to_string(int(b.Start)) + "+" + std::to_string(int(b.Length));
    for (size_t k = 0; k < mouth.size(); ++k) {
        std::vector<TBurst> in;
        for (const TBurst& b : heard)
            if (b.Start >= mouth[k] && b.Start < mouth[k] + 1500)
                in.push_back(b);
        ASSERT_EQ(in.size(), 1u) << "burst " << k << " spoken at " << mouth[k] << "; heard:" << all;
        EXPECT_NEAR(in[0].Length, 500, 60) << "burst " << k << "; heard:" << all;
        latency.push_back(in[0].Start - mouth[k]);
    }
    // The 80-ms packet, the capture's and the speaker's buffers and the jitter queue: well
    // under the second the old playing rule reached.
    EXPECT_LT(*std::max_element(latency.begin(), latency.end()), 300) << "heard:" << all;
}

}  // namespace
