// The call window of two real clients during one call through the local server: the callee's
// window shows the direct path and the quality bar, a record started from either window holds
// both sides' tones for as long as it ran, a Win+Z press mutes one side only (measured on the other side's
// playback), the close button hides the window while the call goes on with its tray icon, and
// the callee's accept and hang-up are reported to the server.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

#include "media/call_record.h"
#include "session/contacts/contact_record.h"
#include "tests/e2e/call_clients.h"
#include "tests/e2e/two_clients_support.h"
#include "tests/media/record_pcm.h"
#include "tests/media/tone.h"

namespace {

constexpr double AnnaTone = 613, BertTone = 1009;

struct TRecordTones {
    int Frames = 0;
    size_t Samples = 0;
    double Anna = 0, Bert = 0, Off = 0;
};

// Plays a record back as the player does and measures its tones.
TRecordTones RecordTones(const QString& path) {
    TRecordTones t;
    TCallRecordReader reader;
    if (reader.Open(path) != TCallRecordReader::TOpen::Plain || (t.Frames = reader.BuildIndex()) == 0)
        return t;
    const std::vector<int16_t> pcm = RecordPcm(reader);
    t.Samples = pcm.size();
    if (pcm.size() > 16000) {
        const size_t from = pcm.size() / 4;
        t.Anna = tone::Goertzel(pcm.data() + from, pcm.size() - from, AnnaTone);
        t.Bert = tone::Goertzel(pcm.data() + from, pcm.size() - from, BertTone);
        t.Off = tone::Goertzel(pcm.data() + from, pcm.size() - from, 1433);
    }
    return t;
}

class CallWindowE2e : public ::testing::Test {
protected:
    void SetUp() override {
        const char* host = "127.0.0.227";
        ASSERT_TRUE(Data.isValid());
        for (const char* l : {"anna", "bert"})
            CreateAccount(Data.path(), l, std::string(l) + "pw12");
        ASSERT_TRUE(MakeContacts(Data.path(), "anna", "bert"));
        ASSERT_TRUE(Server.Start(host, 38963, Data.path())) << Server.Output().toStdString();
        ASSERT_NO_FATAL_FAILURE(StartUsers(host, {"anna", "bert"}, Users));
        // The tone backend before the sign-in, which tells the server whether calls can be made.
        const double tones[] = {AnnaTone, BertTone};
        ASSERT_NO_FATAL_FAILURE(GiveTones(Users, "calllivetone", tones));
        const auto diagnostics = [this] { return Diagnostics(); };
        ASSERT_NO_FATAL_FAILURE(SignInUsers(Users, diagnostics));
        for (int i : {0, 1})
            ASSERT_NO_FATAL_FAILURE(WaitReadyForCalls(C(i), {Users[size_t(1 - i)].Login}, diagnostics));
    }
    void TearDown() override { Users.clear(); }

    TDriverClient& C(int i) { return *Users[size_t(i)].Client; }
    std::string Diagnostics() { return UsersDiagnostics(Server, Users, {"callface"}); }
    // Samples client i has played so far.
    qint64 Played(int i) { return qint64(C(i).Query("calllive 0 1 1")["samples"].toDouble()); }
    // What client i played from sample `from` on: the power of the tone hz and of the other.
    struct THeard {
        qint64 Measured = 0;
        double Tone = 0, Other = 0;
    };
    THeard Heard(int i, qint64 from, double hz, double other) {
        const QJsonObject o = C(i).Query("calllive " + QString::number(from) + " " + QString::number(hz) + " " +
                                         QString::number(other));
        return {qint64(o["measured"].toDouble()), o["power"].toDouble(), o["other"].toDouble()};
    }
    // Heard() once client i has played `samples` more since `from` (a busy machine plays later).
    THeard HeardAfter(int i, qint64 from, qint64 samples, double hz, double other) {
        WaitUntil([&] { return Played(i) - from >= samples; }, 20000);
        return Heard(i, from, hz, other);
    }

    QTemporaryDir Data, Records, HostRecords;
    TServerProcess Server;
    std::vector<TClientUser> Users;
};

TEST_F(CallWindowE2e, PathRecordMuteAndHiding) {
    ASSERT_TRUE(Records.isValid());
    ASSERT_TRUE(HostRecords.isValid());
    ASSERT_TRUE(C(1).Command("callrecorddir " + Records.path()).startsWith("ok"));
    ASSERT_TRUE(C(0).Command("callrecorddir " + HostRecords.path()).startsWith("ok"));
    ASSERT_TRUE(C(0).Command("call bert").startsWith("ok")) << Diagnostics();
    ASSERT_TRUE(C(1).WaitFor("callwin", [](const QJsonObject& o) {
        return o["visible"].toBool() && o["accept"].toBool();
    }, 20000)) << Diagnostics();
    ASSERT_TRUE(C(1).Command("callaccept").startsWith("ok"));

    // The callee's window: the direct path, the quality bar, the length running.
    ASSERT_TRUE(C(1).WaitFor("callface", [](const QJsonObject& o) {
        const QString conn = o["conn"].toString();
        return (conn == QString::fromUtf8("Přímé") || conn == "Direct") && o["bar"].toBool() &&
               o["quality"].toInt() > 0 && o["recordbutton"].toBool() && o["settings"].toBool() &&
               o["tray"].toBool();
    }, 30000)) << Diagnostics();
    ASSERT_TRUE(C(1).WaitFor("callface", [](const QJsonObject& o) {
        return o["length"].toString() != "0:00:00";
    }, 10000)) << Diagnostics();

    // A record from each window while both talk: the callee's capture and the caller's bridge.
    // Each is timed from outside: the shortest and the longest it can have run (ms).
    QElapsedTimer clock;
    clock.start();
    qint64 ranMin[2], ranMax[2];
    ranMax[1] = -clock.elapsed();
    const QJsonObject started = C(1).Query("callrecord");
    ranMin[1] = -clock.elapsed();
    const QString file = started["file"].toString();
    ASSERT_TRUE(started["recording"].toBool()) << Diagnostics();
    EXPECT_EQ(file, Records.path() + "/VantokCall.vcx");
    ranMax[0] = -clock.elapsed();
    const QJsonObject hostStarted = C(0).Query("callrecord");
    ranMin[0] = -clock.elapsed();
    const QString hostFile = hostStarted["file"].toString();
    ASSERT_TRUE(hostStarted["recording"].toBool()) << Diagnostics();
    for (int i : {0, 1})
        EXPECT_TRUE(C(i).WaitFor("callface", [](const QJsonObject& o) { return o["sign"].toBool(); }, 5000));
    QThread::msleep(4000);
    for (int i : {1, 0}) {
        ranMin[i] += clock.elapsed();
        ASSERT_FALSE(C(i).Query("callrecord")["recording"].toBool());
        ranMax[i] += clock.elapsed();
    }
    for (int i : {0, 1})
        EXPECT_TRUE(C(i).WaitFor("callface", [](const QJsonObject& o) { return !o["sign"].toBool(); }, 5000));

    // Both sides talk: each hears the other.
    const THeard before = HeardAfter(0, Played(0), 32000, BertTone, AnnaTone);
    EXPECT_GT(before.Measured, 16000) << Diagnostics();
    EXPECT_GT(before.Tone, 20 * (before.Other + 1)) << Diagnostics();

    // One Win+Z press mutes bert: anna's playback loses bert's tone, bert still hears anna.
    ASSERT_TRUE(C(1).Command("callhotkey 1").startsWith("ok"));
    ASSERT_TRUE(C(1).WaitFor("callface", [](const QJsonObject& o) { return o["muted"].toBool(); }, 3000));
    QThread::msleep(600);  // what was under way
    const qint64 annaMuted = Played(0), bertMuted = Played(1);
    const THeard muted = HeardAfter(0, annaMuted, 40000, BertTone, AnnaTone);
    EXPECT_LT(muted.Tone * 100, before.Tone) << Diagnostics();
    const THeard other = HeardAfter(1, bertMuted, 40000, AnnaTone, BertTone);
    EXPECT_GT(other.Measured, 16000) << Diagnostics();
    EXPECT_GT(other.Tone, 20 * (other.Other + 1)) << Diagnostics();

    // The close button hides the window; the call goes on with the tray icon.
    ASSERT_TRUE(C(1).Command("callclose").startsWith("ok"));
    ASSERT_TRUE(C(1).WaitFor("callface", [](const QJsonObject& o) {
        return !o["visible"].toBool() && o["tray"].toBool() && o["hiddenbyuser"].toBool();
    }, 3000)) << Diagnostics();
    const THeard still = HeardAfter(1, Played(1), 32000, AnnaTone, BertTone);
    EXPECT_TRUE(C(0).Query("callwin")["visible"].toBool());
    EXPECT_GT(still.Measured, 16000) << Diagnostics();
    EXPECT_GT(still.Tone, 20 * (still.Other + 1)) << Diagnostics();
    // The tray icon's left click brings the window back.
    ASSERT_TRUE(C(1).Command("calltray left").startsWith("ok"));
    EXPECT_TRUE(C(1).WaitFor("callface", [](const QJsonObject& o) { return o["visible"].toBool(); }, 3000));

    // The callee hangs up: both windows end, the tray icon goes, the server has both reports.
    ASSERT_TRUE(C(1).Command("callhangup").startsWith("ok"));
    EXPECT_TRUE(C(1).WaitFor("callface", [](const QJsonObject& o) {
        return !o["visible"].toBool() && !o["tray"].toBool();
    }, 15000)) << Diagnostics();
    EXPECT_TRUE(C(0).WaitFor("callwin", [](const QJsonObject& o) { return !o["visible"].toBool(); }, 15000))
        << Diagnostics();
    for (const char* report : {"session report srCallAccepted from 2", "session report srCallEnded from 2"})
        EXPECT_TRUE(Server.Output().contains(report)) << report << Diagnostics();

    // Each record plays back with both sides' tones and lasts, as the player counts it (60 ms a
    // frame), as long as it ran: never more than a frame or two beyond, and a capture thread
    // that lags at the stop loses a few frames at most.
    for (int i : {1, 0}) {
        const QString& f = i == 1 ? file : hostFile;
        const TRecordTones t = RecordTones(f);
        EXPECT_GE(t.Frames * 60, ranMin[i] - 300) << f.toStdString() << " ran " << ranMin[i] << " to " << ranMax[i];
        EXPECT_LE(t.Frames * 60, ranMax[i] + 120) << f.toStdString() << " ran " << ranMin[i] << " to " << ranMax[i];
        EXPECT_GT(t.Samples, size_t(16000 * 3)) << f.toStdString();
        EXPECT_GT(t.Anna, 20 * (t.Off + 1)) << f.toStdString();
        EXPECT_GT(t.Bert, 20 * (t.Off + 1)) << f.toStdString();
    }
}

}  // namespace
