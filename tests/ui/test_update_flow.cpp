// The application update: the question and development-build version texts, the build check
// over a fake fetch, and one update run from the HTTP addresses to the download through the
// session, with what the window shows and what goes to the server.
#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <cstring>
#include <map>

#include "lang/ui_texts.h"
#include "settings/settings_globals.h"
#include "session/wire/message_codes.h"
#include "ui/main/update_flow.h"

namespace {

// Checks the update in two layers. The text cases call free functions: the question, the version
// parser, and the build check over a fetch the test supplies. The UpdateRun cases drive a
// TUpdateFlow whose hooks record into the fixture: Start leads to the HTTP hook or, without
// addresses, straight to a request frame, and the test answers through HttpDone or by passing
// server frames to Frame. A completed session download writes a real file, which its case removes.
TEST(UpdateTexts, QuestionByLanguage) {
    const TVersion newest{1, 4, 0, 77}, own{1, 3, 2, 60};
    EXPECT_EQ(UpdateQuestion(1, newest, own),
              QStringLiteral("Newer version of application is available.\rNew: 1.4.0 (build 77)\r"
                             "This: 1.3.2 (build 60)\rDo you want to perform update?"));
    EXPECT_TRUE(UpdateQuestion(0, newest, own).startsWith(QString::fromUtf8("K dispozici je nová")));
    EXPECT_TRUE(UpdateQuestion(0, newest, own).contains(QStringLiteral("1.4.0 (build 77)")));
    EXPECT_TRUE(UpdateQuestion(2, newest, own).isEmpty());  // other languages ask nothing
}

TEST(UpdateTexts, DevelopmentBuildVersionText) {
    // The build is the number after the blank, with or without the word "build", and text behind
    // it is ignored: "2.0.10 build 7 beta" gives 2, 0, 10, 7. A part must fit 16 bits, so 70000 is
    // refused and not wrapped to 4464.
    struct Case {
        const char* Text;
        bool Ok;
        TVersion V;
    } cases[] = {
        {"1.2.3 45", true, {1, 2, 3, 45}},
        {"1.2.3 build 45", true, {1, 2, 3, 45}},
        {"1.2.3 45\r\nnotes", true, {1, 2, 3, 45}},
        {"2.0.10 build 7 beta", true, {2, 0, 10, 7}},
        {"1.2.3", false, {}},       // no blank
        {"1.2 3", false, {}},       // two parts
        {"1.2.3 ", false, {}},      // no build
        {"1.x.3 45", false, {}},    // not a number
        {"1.2.70000 4", false, {}}, // beyond a word
        {"1.2", false, {}},         // four characters or fewer
        {"", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        // Starts with values no row expects, so a parser that returns true without filling v
        // fails.
        TVersion v{9, 9, 9, 9};
        ASSERT_EQ(ParseDevVersion(QByteArray(c.Text), v), c.Ok);
        if (c.Ok) {
            EXPECT_EQ(v.Packed(), c.V.Packed());
        }
    }
}

// The result and the address list are separate outcomes. An equal or older version returns false
// yet still replaces the list; a link of two characters returns true but keeps the old list; a
// failed link fetch returns false even though 1.2.4 is newer than 1.2.3. Version parts outrank the
// build, so 1.1.9 build 99 is older than 1.2.3 build 40.
TEST(UpdateTexts, DevelopmentBuildCheck) {
    const TVersion own{1, 2, 3, 40};
    struct Case {
        const char* Name;
        // nullopt stands for a failed fetch, unlike a body that arrived but is unusable.
        std::optional<QByteArray> Version, Link;
        bool Newer;
        QStringList Urls;
    } cases[] = {
        {"newer", QByteArray("1.2.3 build 41"), QByteArray("http://h/n.exe"), true, {"http://h/n.exe"}},
        {"same", QByteArray("1.2.3 40"), QByteArray("http://h/n.exe"), false, {"http://h/n.exe"}},
        {"older minor", QByteArray("1.1.9 99"), QByteArray("http://h/n.exe"), false, {"http://h/n.exe"}},
        {"link too short", QByteArray("1.2.4 1"), QByteArray("ab"), true, {"old"}},
        {"link fails", QByteArray("1.2.4 1"), std::nullopt, false, {"old"}},
        {"version fails", std::nullopt, QByteArray("http://h/n.exe"), false, {"old"}},
        {"version garbage", QByteArray("<html>"), QByteArray("http://h/n.exe"), false, {"old"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::pair<QString, int>> asked;
        const TFetchText fetch = [&](const QString& url, int connectMs, int) {
            asked.emplace_back(url, connectMs);
            return url.endsWith(QStringLiteral(".ver")) ? c.Version : c.Link;
        };
        // The placeholder shows whether the call replaced the list or left it alone.
        QStringList urls{QStringLiteral("old")};
        EXPECT_EQ(CheckDevBuild(QStringLiteral("http://w/dazi/dazi.ver"),
                                QStringLiteral("http://w/dazi/dazi.lnk"), own, fetch, urls),
                  c.Newer);
        EXPECT_EQ(urls, c.Urls);
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked[0], std::make_pair(QStringLiteral("http://w/dazi/dazi.ver"), 4200));
        // The link request is optional here, so a check that stops after a bad version also
        // passes. When made, it must come second and with its own connect timeout.
        if (asked.size() > 1) {
            EXPECT_EQ(asked[1], std::make_pair(QStringLiteral("http://w/dazi/dazi.lnk"), 7000));
        }
    }
}

// One run with every hook recorded; the HTTP download answers when the test says so.
class UpdateRun : public ::testing::Test {
protected:
    void SetUp() override {
        SavedLanguage = LanguageIndex;
        // Fixed to 1 because the failure cases compare with the error texts of language 1.
        LanguageIndex = 1;
        TUpdateFlow::THooks h;
        h.Label = [this](const QString& t) { Labels << t; };
        h.Gauge = [this](int64_t pos, int64_t max) { Gauge = {pos, max}; };
        h.ShowWindow = [this] { Shown = true; };
        h.CloseWindow = [this] { Shown = false; };
        h.Error = [this](const QString& t) { Errors << t; };
        h.Kept = [this](const QString& p) { KeptPath = p; };
        h.EndSession = [this] { ++SessionEnded; };
        h.Send = [this](const std::vector<uint8_t>& f) { Sent.push_back(f); };
        // Only stores the callback, so the run stays in its HTTP phase until the test calls
        // HttpDone.
        h.HttpDownload = [this](const QStringList& urls, const QString& folder, const QString& name,
                                std::function<void(const TDownloadResult&)> done) {
            HttpUrls = urls;
            HttpTarget = folder + QLatin1Char('/') + name;
            HttpDone = std::move(done);
        };
        Flow = std::make_unique<TUpdateFlow>(std::move(h));
    }

    void TearDown() override { LanguageIndex = SavedLanguage; }

    // Hands a server frame to the flow by its first byte; f must not be empty, and other codes are
    // dropped.
    void Frame(std::vector<uint8_t> f) {
        if (f[0] == mcUpdateStart)
            Flow->OnStart(f.data(), f.size());
        else if (f[0] == mcUpdateData)
            Flow->OnData(f.data(), f.size());
    }
    // The size follows the code in four bytes, lowest first: 10 becomes 0A 00 00 00.
    static std::vector<uint8_t> Start(uint32_t size) {
        return {mcUpdateStart, uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16),
                uint8_t(size >> 24)};
    }
    static std::vector<uint8_t> Data(const char* bytes) {
        const size_t n = strlen(bytes);
        // Every byte is first filled with the code, then all but the first are overwritten: "abcd"
        // gives a frame of five bytes.
        std::vector<uint8_t> f(1 + n, mcUpdateData);
        std::copy(bytes, bytes + n, f.begin() + 1);
        return f;
    }

    static constexpr uint8_t Own = 7;
    int SavedLanguage = 0;
    const std::vector<uint8_t> Request{mcUpdateRequest, Own}, Next{mcUpdateNext, Own},
        AbortFrame{mcUpdateAbort, Own};
    std::unique_ptr<TUpdateFlow> Flow;
    QStringList Labels, Errors, HttpUrls;
    QString HttpTarget, KeptPath;
    std::function<void(const TDownloadResult&)> HttpDone;
    // -1 marks a gauge that was never set, as 0 is a real position.
    std::pair<int64_t, int64_t> Gauge{-1, -1};
    bool Shown = false;
    int SessionEnded = 0;
    std::vector<std::vector<uint8_t>> Sent;
};

TEST_F(UpdateRun, NoAddressesAsksTheServerAtOnce) {
    Flow->Start({}, Own);
    EXPECT_TRUE(Shown);
    EXPECT_EQ(Labels.last(), sUpdateConnectingServer);
    EXPECT_EQ(Sent, (std::vector<std::vector<uint8_t>>{Request}));
}

TEST_F(UpdateRun, AWorkingAddressKeepsTheFileAndSendsNothing) {
    Flow->Start({QStringLiteral("http://a/x"), QStringLiteral("http://b/x")}, Own);
    // Calling an empty std::function would throw, so stop here if the hook was not reached.
    ASSERT_TRUE(HttpDone);
    EXPECT_EQ(HttpUrls.size(), 2);
    EXPECT_EQ(Labels.last(), sUpdateConnectingMirror);
    TDownloadResult ok;
    ok.Ok = true;
    // No file is written in this case; the flow just passes the reported path on to Kept.
    ok.FilePath = HttpTarget;
    HttpDone(ok);
    EXPECT_TRUE(Sent.empty());
    EXPECT_EQ(KeptPath, HttpTarget);
    EXPECT_TRUE(HttpTarget.endsWith(QStringLiteral("/Vantok.exe")));
    EXPECT_FALSE(Shown);
    EXPECT_FALSE(Flow->Active());
}

TEST_F(UpdateRun, FailedAddressesFallBackToTheSessionDownload) {
    Flow->Start({QStringLiteral("http://a/x")}, Own);
    EXPECT_TRUE(Sent.empty());
    // A default result counts as a failed download, and only then does the request go to the
    // server.
    HttpDone(TDownloadResult{});
    EXPECT_EQ(Labels.last(), sUpdateConnectingServer);
    ASSERT_EQ(Sent, (std::vector<std::vector<uint8_t>>{Request}));

    Frame(Start(10));
    EXPECT_EQ(Labels.last(), sUpdateReceiving);
    EXPECT_EQ(Gauge, std::make_pair(int64_t(0), int64_t(10)));
    Frame(Data("abcd"));
    EXPECT_EQ(Gauge.first, 4);
    // 4 + 6 reaches the announced 10, which completes the download without an end frame from the
    // server.
    Frame(Data("efghij"));
    // One mcUpdateNext after the start and after each piece but the last.
    EXPECT_EQ(Sent, (std::vector<std::vector<uint8_t>>{Request, Next, Next}));
    ASSERT_FALSE(KeptPath.isEmpty());
    QFile f(KeptPath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("abcdefghij"));
    EXPECT_EQ(SessionEnded, 0);
    EXPECT_FALSE(Flow->Active());
    QFile::remove(KeptPath);
}

// Before a request is sent, server frames are dropped without an answer, an error or an end of the
// session. Once it is sent, data without a start is a failure, as the next test shows.
TEST_F(UpdateRun, FramesOfNoRequestOfOursAreIgnored) {
    Frame(Start(10));
    Frame(Data("abc"));
    Flow->OnServerAbort();
    Flow->Start({QStringLiteral("http://a/x")}, Own);  // HTTP phase: no session request yet
    Frame(Start(10));
    Frame(Data("abc"));
    Flow->OnServerAbort();
    EXPECT_TRUE(Sent.empty());
    EXPECT_TRUE(Errors.isEmpty());
    EXPECT_EQ(SessionEnded, 0);
}

TEST_F(UpdateRun, FailuresOfTheSessionDownload) {
    // A fault found by the flow is answered with the abort frame: after Start(3), four bytes are
    // too many, so Next is followed by AbortFrame. When the server aborts, no abort frame goes
    // back. Each failure gives one error and ends the session once.
    struct Case {
        const char* Name;
        std::vector<std::vector<uint8_t>> Frames;
        bool ServerAbort;
        std::vector<std::vector<uint8_t>> SentAfterRequest;
        QString Error;
    } cases[] = {
        {"data before the start", {Data("ab")}, false, {AbortFrame}, UpdateInternalErrorText(1)},
        {"more than announced", {Start(3), Data("abcd")}, false, {Next, AbortFrame},
         UpdateInternalErrorText(1)},
        {"the server ends it", {Start(3), Data("a")}, true, {Next, Next},
         UpdateServerAbortText(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Gives each row a new flow. TearDown comes first so that SetUp saves the original
        // language again, not the 1 it set itself. SetUp does not clear the recorders, so the loop
        // resets Errors, Sent and SessionEnded by hand.
        TearDown();
        SetUp();
        Errors.clear();
        Flow->Start({}, Own);
        for (const auto& f : c.Frames)
            Frame(f);
        if (c.ServerAbort)
            Flow->OnServerAbort();
        std::vector<std::vector<uint8_t>> expected{Request};
        expected.insert(expected.end(), c.SentAfterRequest.begin(), c.SentAfterRequest.end());
        EXPECT_EQ(Sent, expected);
        ASSERT_EQ(Errors.size(), 1);
        EXPECT_EQ(Errors[0], c.Error);
        EXPECT_EQ(SessionEnded, 1);
        EXPECT_FALSE(Shown);
        EXPECT_TRUE(KeptPath.isEmpty());
        Sent.clear();
        SessionEnded = 0;
    }
}

TEST_F(UpdateRun, ClosingTheWindowEndsTheSessionOnlyWhileASessionDownloadRuns) {
    Flow->Start({QStringLiteral("http://a/x")}, Own);
    // Still in the HTTP phase: the server was asked for nothing, so there is no transfer to abort
    // and the session stays.
    Flow->UserAbort(true);
    EXPECT_EQ(SessionEnded, 0);
    EXPECT_TRUE(Sent.empty());
    TDownloadResult ok;
    ok.Ok = true;
    ok.FilePath = HttpTarget;
    HttpDone(ok);  // a late answer of the aborted run
    EXPECT_TRUE(KeptPath.isEmpty());

    // The same flow can be started again after an abort, this time straight over the session.
    Flow->Start({}, Own);
    Frame(Start(10));
    Flow->UserAbort(true);
    EXPECT_EQ(SessionEnded, 1);
    EXPECT_EQ(Sent.back(), AbortFrame);
    // Counted after the abort frame, so any reply to the late data would show.
    const size_t sent = Sent.size();
    Frame(Data("abc"));  // nothing pending any more
    EXPECT_EQ(Sent.size(), sent);
}

}  // namespace
