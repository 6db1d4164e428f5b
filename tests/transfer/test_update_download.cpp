// The update download: HTTP from a loopback server (2xx only, size cap, announced size and
// MD5, nothing run), and through the session (only our own request, stop-and-wait, abort on
// an overrun).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <vector>

#include "crypto/md5.h"
#include "localserver/http_files.h"
#include "localserver/update_service.h"
#include "transfer/update_download.h"

namespace {

// Byte i is i * 7 + 3 modulo 256: 3, 10, 17 and so on. The pattern repeats only every 256 bytes,
// so pieces of 1000 bytes that are swapped or lost change the content.
QByteArray Payload(int n) {
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i) b[i] = char(i * 7 + 3);
    return b;
}

QString Md5Of(const QByteArray& b) {
    return QString::fromStdString(Md5Hex(std::string_view(b.constData(), size_t(b.size()))));
}

class HttpUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        Http.Serve("/Vantok.exe", {200, File});
        Http.Serve("/gone.exe", {404, QByteArray("missing")});
        // The body is the complete, correct file, so only the status can be the reason for
        // refusing it.
        Http.Serve("/err.exe", {500, File});
        ASSERT_TRUE(Http.Start("127.0.0.1"));
        ASSERT_TRUE(Dir.IsValid());
    }
    QByteArray File = Payload(300000);
    THttpFiles Http;
    TPrivateTempDir Dir;
};

TEST_F(HttpUpdate, PrivateFolderIsTheOwnersOnly) {
    const QFileInfo info(Dir.FolderPath());
    EXPECT_TRUE(info.isDir());
    EXPECT_EQ(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                    QFileDevice::WriteOther | QFileDevice::ExeOther), 0);
    // The first folder still exists here, so a fixed folder name would show up as a clash.
    TPrivateTempDir other;
    EXPECT_NE(other.FolderPath(), Dir.FolderPath());
}

TEST_F(HttpUpdate, FileIsKeptWhenStatusSizeAndMd5Agree) {
    THttpDownloadOptions o;
    o.Check = {File.size(), Md5Of(File)};
    int64_t lastDone = 0;
    // Keeps the last value reported. It starts at 0, so a download that never reports progress
    // fails the comparison with the full size below.
    o.Progress = [&](int64_t done, int64_t) { lastDone = done; };
    const TDownloadResult r = DownloadHttp(Http.Url("/Vantok.exe"), Dir.FolderPath(),
                                           QStringLiteral("Vantok.exe"), o);
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    QFile f(r.FilePath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), File);
    EXPECT_EQ(lastDone, File.size());
    // Kept, never made runnable.
    EXPECT_FALSE(QFileInfo(r.FilePath).isExecutable());
}

TEST_F(HttpUpdate, RefusedDownloadsLeaveNoFile) {
    // A row names only the kind of MD5; the loop works out the value from the fixture's file.
    enum TMd5 { NoMd5, GoodMd5, BadMd5 };
    struct Case {
        const char* Path;
        int64_t Size;
        TMd5 Md5;
        int64_t Cap;
    };
    // Each row has one cause for refusal. The last one has the right MD5 and fails only because
    // 300000 bytes exceed its cap of 100000.
    const Case cases[] = {
        {"/gone.exe", -1, NoMd5, UpdateSizeCap},       // 404
        {"/err.exe", -1, NoMd5, UpdateSizeCap},        // 500 with a body
        {"/Vantok.exe", 1000, NoMd5, UpdateSizeCap},   // size differs
        {"/Vantok.exe", -1, BadMd5, UpdateSizeCap},    // MD5 differs
        {"/Vantok.exe", -1, GoodMd5, 100000},          // over the cap
    };
    for (const Case& c : cases) {
        THttpDownloadOptions o;
        o.Check.Size = c.Size;
        // 32 zeros have the length of a real MD5 text, so the refusal comes from comparing the
        // value and not from its form.
        o.Check.Md5 = c.Md5 == GoodMd5 ? Md5Of(File)
                      : c.Md5 == BadMd5 ? QString(32, QLatin1Char('0'))
                                        : QString();
        o.Cap = c.Cap;
        const TDownloadResult r = DownloadHttp(Http.Url(c.Path), Dir.FolderPath(),
                                               QStringLiteral("Vantok.exe"), o);
        EXPECT_FALSE(r.Ok) << c.Path << " " << c.Size << " " << c.Cap;
        EXPECT_FALSE(r.Error.isEmpty());
        // This matters for the following rows too: a file left behind would block the same name,
        // and they would fail for that reason instead of their own.
        EXPECT_TRUE(QDir(Dir.FolderPath()).isEmpty()) << c.Path;
    }
    // Only the scheme is at issue here, so the options stay at their defaults.
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/Vantok.exe"}) {
        EXPECT_FALSE(DownloadHttp(QString::fromLatin1(url), Dir.FolderPath(),
                                  QStringLiteral("Vantok.exe"), {})
                         .Ok);
    }
}

TEST_F(HttpUpdate, AnExistingFileIsNeverOverwritten) {
    // The file sits under exactly the name the download is about to use. It is closed before the
    // download so that its content is on disk.
    QFile planted(Dir.FolderPath() + QStringLiteral("/Vantok.exe"));
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.write("planted");
    planted.close();
    EXPECT_FALSE(DownloadHttp(Http.Url("/Vantok.exe"), Dir.FolderPath(),
                              QStringLiteral("Vantok.exe"), {})
                     .Ok);
    ASSERT_TRUE(planted.open(QIODevice::ReadOnly));
    EXPECT_EQ(planted.readAll(), QByteArray("planted"));
}

// Drives the receiving side without a network: the frames it sends collect in Sent, and the tests
// pass the server's frames in by hand. The 9 given to the constructor comes back as the second
// byte of the frames it sends.
class SessionUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.IsValid());
        Dl = std::make_unique<TSessionUpdateDownload>(
            9, [this](const std::vector<uint8_t>& f) { Sent.push_back(f); }, Dir.FolderPath(),
            QStringLiteral("Vantok.exe"));
    }
    // The size follows the command byte in four bytes, lowest first: 2500 is 0x09C4 and goes out
    // as C4 09 00 00.
    static std::vector<uint8_t> Start(uint32_t size) {
        return {mcUpdateStart, uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16),
                uint8_t(size >> 24)};
    }
    // The frame carries no length of its own; the piece is whatever follows the command byte.
    static std::vector<uint8_t> Data(const QByteArray& b) {
        std::vector<uint8_t> f{mcUpdateData};
        f.insert(f.end(), b.begin(), b.end());
        return f;
    }
    TPrivateTempDir Dir;
    std::vector<std::vector<uint8_t>> Sent;
    std::unique_ptr<TSessionUpdateDownload> Dl;
};

TEST_F(SessionUpdate, PiecesAreAskedOneByOneUntilTheAnnouncedSize) {
    const QByteArray file = Payload(2500);
    Dl->Request();
    ASSERT_EQ(Sent.back(), (std::vector<uint8_t>{mcUpdateRequest, 9}));
    const auto start = Start(2500);
    ASSERT_TRUE(Dl->OnStart(start.data(), start.size()));
    EXPECT_EQ(Sent.back(), (std::vector<uint8_t>{mcUpdateNext, 9}));
    // The pieces are 1000, 1000 and 500 bytes, as mid() stops at the end of the array.
    for (int at = 0; at < 2500; at += 1000) {
        const auto d = Data(file.mid(at, 1000));
        ASSERT_TRUE(Dl->OnData(d.data(), d.size()));
    }
    // The third piece brings the total to the announced 2500. That alone completes the download:
    // no closing frame arrives, and no further piece is asked for.
    EXPECT_EQ(Dl->State(), TSessionUpdateDownload::TState::Done);
    EXPECT_EQ(Sent.size(), 4u);  // request and a next after the start and two pieces
    QFile f(Dl->FilePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), file);
}

TEST_F(SessionUpdate, UnrequestedPushIsIgnored) {
    // The announced size equals the ten bytes of data below, so once the download is requested a
    // single piece completes it.
    const auto start = Start(10);
    const auto data = Data("0123456789");
    EXPECT_FALSE(Dl->OnStart(start.data(), start.size()));
    EXPECT_FALSE(Dl->OnData(data.data(), data.size()));
    EXPECT_TRUE(Sent.empty());
    // Refusing the frames must not have created a file either.
    EXPECT_TRUE(QDir(Dir.FolderPath()).isEmpty());
    // Data before the start of our own request is not taken either.
    Dl->Request();
    EXPECT_FALSE(Dl->OnData(data.data(), data.size()));
    // And after the end nothing more is taken.
    ASSERT_TRUE(Dl->OnStart(start.data(), start.size()));
    ASSERT_TRUE(Dl->OnData(data.data(), data.size()));
    // A request covers one download; after it is done, another start is as unwanted as one that
    // was never asked for.
    EXPECT_FALSE(Dl->OnStart(start.data(), start.size()));
    EXPECT_FALSE(Dl->OnData(data.data(), data.size()));
}

TEST_F(SessionUpdate, OverrunAbortsAndRemovesThePartialFile) {
    Dl->Request();
    const auto start = Start(8);
    ASSERT_TRUE(Dl->OnStart(start.data(), start.size()));
    const auto d1 = Data("12345");
    ASSERT_TRUE(Dl->OnData(d1.data(), d1.size()));
    // 5 bytes are in already, and 5 more make 10 against the announced 8.
    const auto d2 = Data("67890");  // two bytes past the size
    // True means that the frame belonged to the running request, not that the piece was accepted;
    // the state tells how it went.
    ASSERT_TRUE(Dl->OnData(d2.data(), d2.size()));
    EXPECT_EQ(Dl->State(), TSessionUpdateDownload::TState::Failed);
    EXPECT_EQ(Sent.back(), (std::vector<uint8_t>{mcUpdateAbort, 9}));
    EXPECT_TRUE(QDir(Dir.FolderPath()).isEmpty());
}

TEST_F(SessionUpdate, BadStartsAndAborts) {
    struct Case {
        std::vector<uint8_t> Frame;
        bool Taken;
    };
    // A start frame needs five bytes, so the first row is not taken as a start at all. The other
    // two are well formed, so they are taken and answered with an abort.
    const Case cases[] = {
        {{mcUpdateStart, 1, 0}, false},                 // too short
        {Start(0), true},                               // nothing to send: aborted
        {Start(uint32_t(UpdateSizeCap + 1)), true},     // over the cap: aborted
    };
    for (const Case& c : cases) {
        Sent.clear();
        // The same object serves all rows, so this also shows that a new request can follow a
        // failed one.
        Dl->Request();
        EXPECT_EQ(Dl->OnStart(c.Frame.data(), c.Frame.size()), c.Taken);
        if (c.Taken) {
            EXPECT_EQ(Dl->State(), TSessionUpdateDownload::TState::Failed);
            EXPECT_EQ(Sent.back(), (std::vector<uint8_t>{mcUpdateAbort, 9}));
        }
        // Ends whatever request the row left open, so that the next one begins afresh.
        Dl->Abort();
    }
    // The server's abort ends it without an answer.
    Sent.clear();
    Dl->Request();
    Dl->OnServerAbort();
    EXPECT_EQ(Dl->State(), TSessionUpdateDownload::TState::Failed);
    // The one frame is the request itself.
    EXPECT_EQ(Sent.size(), 1u);
}

}  // namespace

namespace {

// The client's receiver against the server's service, frames passed by hand.
TEST(SessionUpdateAgainstServer, WholeFileArrivesPieceByPiece) {
    TPrivateTempDir dir;
    ASSERT_TRUE(dir.IsValid());
    TUpdateService server;
    // Three full pieces and a rest of 17 bytes, so the last piece is a short one.
    const QByteArray file = Payload(int(TUpdateService::PieceSize) * 3 + 17);
    server.SetFile(std::vector<uint8_t>(file.begin(), file.end()));
    std::vector<std::vector<uint8_t>> toServer;
    // The 4 must match the number passed to HandleFrame and Running below, which tells the server
    // whose download it is.
    TSessionUpdateDownload client(
        4, [&](const std::vector<uint8_t>& f) { toServer.push_back(f); }, dir.FolderPath(),
        QStringLiteral("Vantok.exe"));
    client.Request();
    int rounds = 0;
    // The exchange should take five client frames: the request, then a next after the start and
    // after each of the three full pieces. The limit of 100 stops one that never ends.
    while (!toServer.empty() && rounds++ < 100) {
        // The frame is copied and removed first, because the client's handlers append to toServer
        // during the loop below and may move its elements.
        const std::vector<uint8_t> f = toServer.front();
        toServer.erase(toServer.begin());
        for (const TOutgoing& o : server.HandleFrame(f, 4)) {
            if (o.Payload[0] == mcUpdateStart) client.OnStart(o.Payload.data(), o.Payload.size());
            else if (o.Payload[0] == mcUpdateData) client.OnData(o.Payload.data(), o.Payload.size());
            else if (o.Payload[0] == mcUpdateAbort) client.OnServerAbort();
        }
    }
    ASSERT_EQ(client.State(), TSessionUpdateDownload::TState::Done);
    QFile f(client.FilePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), file);
    // The client sends nothing after the last piece, so the server has to end the download by
    // itself.
    EXPECT_FALSE(server.Running(4));
}

}  // namespace
