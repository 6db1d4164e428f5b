/*
 * Runs a real LocalServer inside the test process and talks to it over loopback sockets with
 * TRawClient, from the handshake to kicks, limits, operator commands and the HTTP relay. A test
 * takes TestOptions, changes what it needs, attaches a log if it wants one, and only then starts
 * the server and asks it for its port. Results are read from the frames the client receives, the
 * server's counters and its log lines. The server works concurrently with the test, so its state
 * is awaited with WaitUntil instead of being read once.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

#include "localserver/local_server.h"
#include "localserver/log_limiter.h"
#include "localserver/http_relay.h"
#include "transfer/http_relay_transfer.h"
#include "raw_client.h"
#include "session/wire/frame_reader.h"

namespace {

// One key for the whole run: generated once into a folder of its own.
const std::string& SharedDataDir() {
    // The lambda runs once, at the first call, so later servers find the key already there and
    // skip its generation. mkdtemp writes the final name into its argument, which is why the
    // template is a local array and not a literal.
    static const std::string dir = [] {
        char tmpl[] = "/tmp/vantok-ls-test-XXXXXX";
        const char* d = mkdtemp(tmpl);
        return std::string(d ? d : "/tmp");
    }();
    return dir;
}

// The short timeouts keep the tests that wait for one quick. Pings are off because some tests,
// such as the kick, compare the very next frame they read.
LocalServerOptions TestOptions(const std::string& host) {
    LocalServerOptions o;
    o.ListenAddress = host;
    // Port 0 lets the system choose a free port, so clients must connect to server->port().
    o.Port = 0;
    o.DataDir = SharedDataDir();
    // A small key is quick to generate. The size also fixes expected texts further down: 1024 bits
    // make a modulus of 128 bytes, and the oversized answer is therefore logged as 129.
    o.KeyBits = 1024;
    o.HandshakeTimeoutMs = 1500;
    o.FrameTimeoutMs = 1000;
    o.PingIntervalMs = 0;
    // VANTOK_TEST_LOG=1 shows the server's log lines.
    if (!std::getenv("VANTOK_TEST_LOG")) {
        o.Log = [](const std::string&) {};
    }
    return o;
}

// Collects the server's log lines so that a test can tell why a client was dropped.
struct TLogSink {
    // The server adds lines while the test searches them, so each access to Lines needs this lock.
    std::mutex Lock;
    std::vector<std::string> Lines;
    void Attach(LocalServerOptions& o) {
        // The callback keeps a bare pointer to the sink, so the sink must outlive the server.
        // Tests declare it before the server, and locals are destroyed in reverse order.
        o.Log = [this](const std::string& line) {
            std::lock_guard<std::mutex> l(Lock);
            Lines.push_back(line);
        };
    }
    bool Has(const std::string& text) {
        std::lock_guard<std::mutex> l(Lock);
        for (const std::string& line : Lines) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    void Clear() {
        std::lock_guard<std::mutex> l(Lock);
        Lines.clear();
    }
};

std::unique_ptr<LocalServer> StartServer(LocalServerOptions o) {
    auto s = std::make_unique<LocalServer>(std::move(o));
    std::string err;
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns one. After a failed start the caller still receives the server object.
    EXPECT_TRUE(s->Start(&err)) << err;
    return s;
}

}  // namespace

TEST(LocalServer, HandshakeDeliversChannelReady) {
    LocalServerOptions o = TestOptions("127.0.0.22");
    o.Ready.NewestMajor = 1;
    o.Ready.NewestMinor = 2;
    o.Ready.NewestRelease = 3;
    o.Ready.NewestBuild = 0x0190;
    o.Ready.DownloadUrls = {"http://a/x.exe", "http://b/x.exe"};
    o.Ready.RelayAddress = "127.0.0.22:8080";
    o.Ready.VoiceQuality = 4;
    auto server = StartServer(o);

    TRawClient c;
    ASSERT_TRUE(c.Connect("127.0.0.22", server->port()));
    std::vector<uint8_t> ready;
    ASSERT_TRUE(c.Handshake(ready));
    EXPECT_EQ(c.Offer.RsaKeyBits, 1024);

    TFrameReader r(ready.data(), ready.size());
    uint8_t code, alt, unused, major, minor, release;
    uint16_t build;
    // The fields are read in wire order, and each read moves the reader on, so none can be left
    // out even if its value is not checked. The build is big-endian: 0x0190 arrives as 01 90.
    ASSERT_TRUE(r.U8(code) && r.U8(alt) && r.U8(unused) && r.U8(major) && r.U8(minor) &&
                r.U8(release) && r.U16BE(build));
    EXPECT_EQ(alt, 0);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 2);
    EXPECT_EQ(release, 3);
    EXPECT_EQ(build, 0x0190);
    std::string f;
    ASSERT_TRUE(r.TerminatedField(f));
    EXPECT_EQ(f, "http://a/x.exe");
    ASSERT_TRUE(r.TerminatedField(f));
    EXPECT_EQ(f, "http://b/x.exe");
    // The list of download addresses has no count and ends with a zero byte. Starting from 1
    // ensures that the zero compared below was really read from the message.
    uint8_t end = 1, voice = 0;
    ASSERT_TRUE(r.U8(end));
    EXPECT_EQ(end, 0x00);
    ASSERT_TRUE(r.TerminatedField(f));
    EXPECT_EQ(f, "127.0.0.22:8080");
    ASSERT_TRUE(r.U8(voice));
    EXPECT_EQ(voice, 4);
    EXPECT_TRUE(r.AtEnd());
    // The client can finish reading the ready message before the server's count is visible here,
    // so the count is awaited.
    EXPECT_TRUE(WaitUntil([&] { return server->EncryptedSessionCount() == 1; }));
}

TEST(LocalServer, KeyIsKeptWithMode0600AndReused) {
    const std::string dir = SharedDataDir() + "/reuse";
    LocalServerOptions o = TestOptions("127.0.0.23");
    // A folder of its own keeps files of other tests out of the count at the end.
    o.DataDir = dir;
    std::string modulus;
    for (int round = 0; round < 2; ++round) {
        // The server is destroyed at the end of each round, so the second one has to load the key
        // from disk. An equal modulus in the offer shows that no new key was made.
        auto server = StartServer(o);
        TRawClient c;
        ASSERT_TRUE(c.Connect("127.0.0.23", server->port()));
        ASSERT_TRUE(c.Hello() && c.ReadOffer());
        if (round == 0) {
            modulus = c.Offer.Modulus;
        } else {
            EXPECT_EQ(c.Offer.Modulus, modulus);
        }
    }
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        struct stat st {};
        ASSERT_EQ(stat(e.path().c_str(), &st), 0);
        // The mask drops the file type bits of st_mode and leaves the permissions.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << e.path();
        ++files;
    }
    EXPECT_EQ(files, 3);  // the key, the Jabber passwords' key and the account store
}

TEST(LocalServer, TunnelTagOnTheAlternativePort) {
    LocalServerOptions o = TestOptions("127.0.0.24");
    // Zero again means a port chosen by the system, not a port switched off, so altPort() must
    // come back nonzero.
    o.AltPort = 0;
    auto server = StartServer(o);
    ASSERT_NE(server->altPort(), 0);

    TRawClient good;
    ASSERT_TRUE(good.Connect("127.0.0.24", server->altPort()));
    ASSERT_TRUE(good.Tunnel());
    std::vector<uint8_t> ready;
    EXPECT_TRUE(good.Handshake(ready));

    TRawClient wrongTag;  // a hello where the tag belongs
    ASSERT_TRUE(wrongTag.Connect("127.0.0.24", server->altPort()));
    ASSERT_TRUE(wrongTag.Write({0x00, 0x01, 0xC0, 0x00}));
    EXPECT_TRUE(wrongTag.ClosedByServer());

    TRawClient tagOnMainPort;  // the main port expects the hello at once
    ASSERT_TRUE(tagOnMainPort.Connect("127.0.0.24", server->port()));
    EXPECT_FALSE(tagOnMainPort.Tunnel());
    EXPECT_TRUE(tagOnMainPort.ClosedByServer());
}

TEST(LocalServer, HostileClientsAreDroppedAndOthersStillServed) {
    TLogSink log;
    LocalServerOptions o = TestOptions("127.0.0.25");
    log.Attach(o);
    auto server = StartServer(o);
    const uint16_t port = server->port();
    // The reason is matched as a part of the line, so a short one such as "no hello" also fits a
    // line that goes on with the frame length.
    auto droppedFor = [&](const std::string& why) {
        return WaitUntil([&] { return log.Has("dropped: " + why); });
    };

    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;  // sent right after connecting
        const char* Why;             // the reason the server logs
    };
    // The first two bytes are the big-endian frame length. FF FF announces 65535 bytes and is
    // refused from the length, without waiting for them, while 00 01 with nothing after it leaves
    // the server waiting until its timeout.
    const Case plaintext[] = {
        {"garbage after the header",
         {0x00, 0x05, 0x13, 0x37, 0x00, 0x42, 0x99},
         "no hello (frame of 5 bytes)"},
        {"length 0", {0x00, 0x00}, "no hello (frame of 0 bytes)"},
        {"truncated hello", {0x00, 0x01}, "hello timed out"},
        {"hello with the wrong code", {0x00, 0x01, 0xC1}, "no hello"},
        {"long first frame", {0xFF, 0xFF, 0xC0}, "no hello (frame of 65535 bytes)"},
    };
    for (const Case& c : plaintext) {
        SCOPED_TRACE(c.Name);
        TRawClient bad;
        ASSERT_TRUE(bad.Connect("127.0.0.25", port));
        // Cleared before the bad bytes go out: later, the line awaited below might be wiped, and
        // without clearing, a line from the previous case could satisfy the check.
        log.Clear();
        ASSERT_TRUE(bad.Write(c.Bytes));
        EXPECT_TRUE(bad.ClosedByServer());
        EXPECT_TRUE(droppedFor(c.Why));
    }

    // Key answers: oversized, not decrypting, wrong checksum, cut short.
    struct AnswerCase {
        const char* Name;
        int Kind;
        const char* Why;
    };
    const AnswerCase answers[] = {
        {"oversized key answer", 0, "key answer of 129 bytes refused"},
        {"answer that does not decrypt", 1, "key answer does not decrypt"},
        {"key block with a wrong checksum", 2, "key block checksum wrong"},
        {"answer cut short", 3, "key answer timed out"},
        {"answer of length 0", 4, "key answer of 0 bytes refused"},
    };
    for (const AnswerCase& a : answers) {
        SCOPED_TRACE(a.Name);
        TRawClient bad;
        ASSERT_TRUE(bad.Connect("127.0.0.25", port));
        log.Clear();
        ASSERT_TRUE(bad.Hello() && bad.ReadOffer());
        const size_t modBytes = bad.Offer.Modulus.size();
        switch (a.Kind) {
            case 0: {
                std::vector<uint8_t> p(modBytes + 1, 0x11);
                ASSERT_TRUE(bad.Send(p));
                break;
            }
            case 1: {
                // The length is right, so the answer passes the size check and fails only at
                // decryption.
                std::vector<uint8_t> p(modBytes, 0xFF);  // above the modulus
                ASSERT_TRUE(bad.Send(p));
                break;
            }
            case 2: {
                auto block = BuildKeyBlock(bad.Offer.RsaKeyBits, MakeKeyBlockSeeds(3, 4));
                // The block is damaged before it is encrypted, so the server decrypts it without
                // trouble and only the checksum gives it away.
                block.back() ^= 0x01;
                ASSERT_TRUE(bad.Answer(block));
                break;
            }
            case 3: {
                std::vector<uint8_t> frame;
                auto block = BuildKeyBlock(bad.Offer.RsaKeyBits, MakeKeyBlockSeeds(3, 4));
                ASSERT_EQ(BuildKeyAnswer(bad.Offer, block, frame), 0);
                // The header still announces the full answer, so the server waits for the missing
                // half until the timeout.
                frame.resize(frame.size() / 2);
                ASSERT_TRUE(bad.Write(frame));
                break;
            }
            case 4:
                ASSERT_TRUE(bad.Write({0x00, 0x00}));
                break;
        }
        EXPECT_TRUE(bad.ClosedByServer());
        EXPECT_TRUE(droppedFor(a.Why));
    }

    // Encrypted phase: an empty frame, a truncated payload, garbage headers.
    const char* const encryptedWhy[] = {"frame of length 0", "payload of 100 bytes cut short",
                                        "payload of"};
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        TRawClient bad;
        ASSERT_TRUE(bad.Connect("127.0.0.25", port));
        std::vector<uint8_t> ready;
        ASSERT_TRUE(bad.Handshake(ready));
        log.Clear();
        if (kind == 0) {
            // Sealing [FF] gives RC4 keystream ^ (00 01) in the header: length 0 is those
            // two keystream bytes alone.
            const uint8_t one[1] = {mcKeepAlive};
            std::vector<uint8_t> w = bad.Ciphers.Send.Seal(one, 1);
            // With keystream bytes 5A 3C, for example, Seal gives 5A 3D for length 1. The XOR
            // turns that back into 5A 3C, which the server decrypts to 00 00.
            ASSERT_TRUE(bad.Write({w[0], static_cast<uint8_t>(w[1] ^ 0x01)}));
        } else if (kind == 1) {
            std::vector<uint8_t> p(100, 0x05);
            std::vector<uint8_t> w = bad.Ciphers.Send.Seal(p.data(), p.size());
            // The cut leaves the two header bytes and 48 of the 100 payload bytes, so the server
            // knows the length but never gets the rest.
            w.resize(50);
            ASSERT_TRUE(bad.Write(w));
        } else {
            // Two bytes of garbage as a header: length 0, or a payload that never comes.
            ASSERT_TRUE(bad.Write({0xDE, 0xAD}));
        }
        EXPECT_TRUE(bad.ClosedByServer());
        // The garbage header decrypts to a length that depends on the session's keystream, so the
        // last kind accepts either of two reasons.
        EXPECT_TRUE(kind == 2 ? (droppedFor("payload of") || droppedFor("frame of length 0"))
                              : droppedFor(encryptedWhy[kind]));
    }

    // The server still serves a good client, and counted the faults.
    TRawClient good;
    ASSERT_TRUE(good.Connect("127.0.0.25", port));
    std::vector<uint8_t> ready;
    EXPECT_TRUE(good.Handshake(ready));
    // Thirteen bad clients ran above: five in plain text, five with bad key answers and three
    // after the handshake.
    EXPECT_TRUE(WaitUntil([&] { return server->DroppedCount() >= 12; })) << server->DroppedCount();
}

TEST(LocalServer, KeepAliveAnsweredUnknownCodesIgnoredPingSent) {
    LocalServerOptions o = TestOptions("127.0.0.26");
    o.PingIntervalMs = 300;
    auto server = StartServer(o);
    TRawClient c;
    ASSERT_TRUE(c.Connect("127.0.0.26", server->port()));
    std::vector<uint8_t> p;
    ASSERT_TRUE(c.Handshake(p));
    // A code the server has no handler for, then a short pong: neither ends the session.
    ASSERT_TRUE(c.Send({0x77, 0x01, 0x02}));
    ASSERT_TRUE(c.Send({mcPong, 0x01}));
    ASSERT_TRUE(c.Send({mcKeepAlive, 0x00, 1, 2, 3, 4}));
    bool gotKeepAlive = false, gotPing = false;
    // The keep-alive reply and the ping may come in either order, and pings may repeat. The loop
    // therefore sorts up to ten frames by content and stops once both kinds were seen.
    for (int i = 0; i < 10 && !(gotKeepAlive && gotPing); ++i) {
        ASSERT_TRUE(c.Read(p));
        if (p == std::vector<uint8_t>{mcKeepAlive}) {
            gotKeepAlive = true;
        } else if (p.size() == 5 && p[0] == mcPing) {
            gotPing = true;
            // The pong is the ping with its code replaced; the four bytes after the code go back
            // unchanged.
            p[0] = mcPong;
            ASSERT_TRUE(c.Send(p));
        }
    }
    EXPECT_TRUE(gotKeepAlive);
    EXPECT_TRUE(gotPing);
    EXPECT_EQ(server->DroppedCount(), 0);
}

TEST(LocalServer, KickDeliversKickedInEitherPhase) {
    auto server = StartServer(TestOptions("127.0.0.27"));

    TRawClient enc;
    ASSERT_TRUE(enc.Connect("127.0.0.27", server->port()));
    std::vector<uint8_t> p;
    ASSERT_TRUE(enc.Handshake(p));
    ASSERT_TRUE(WaitUntil([&] { return server->SessionIds().size() == 1; }));
    const uint32_t id = server->SessionIds()[0];  // a connection number: not signed in
    // Kick finds nobody under this number, as no one has signed in, while KickConnection accepts
    // the same number and ends the session.
    EXPECT_FALSE(server->Kick(id, krLoggedInElsewhere));
    EXPECT_TRUE(server->KickConnection(id, krLoggedInElsewhere));
    ASSERT_TRUE(enc.Read(p));
    EXPECT_EQ(p, (std::vector<uint8_t>{mcKicked, krLoggedInElsewhere}));
    EXPECT_TRUE(enc.ClosedByServer());
    // The number is no longer valid once its connection has closed, so a second kick reports
    // failure.
    EXPECT_FALSE(server->KickConnection(id, 1));

    // Before the key exchange the kick is a plain frame; the operator command reaches it.
    TRawClient plain;
    ASSERT_TRUE(plain.Connect("127.0.0.27", server->port()));
    ASSERT_TRUE(plain.Hello() && plain.ReadOffer());
    std::string reply;
    EXPECT_TRUE(server->HandleCommand("kick all auth", reply)) << reply;
    ASSERT_TRUE(plain.Read(p));
    EXPECT_EQ(p, (std::vector<uint8_t>{mcKicked, krAuthFailed}));
    EXPECT_TRUE(plain.ClosedByServer());
    EXPECT_EQ(server->DroppedCount(), 0);  // a kick is no fault of the client
}

TEST(LocalServer, OperatorCommands) {
    auto server = StartServer(TestOptions("127.0.0.28"));
    struct Case {
        const char* Line;
        bool Ok;
    };
    // A reason may be a word or a number. No client is connected here, so "kick all" succeeds with
    // nobody to kick, while numbers 9 and 300 fail because nothing answers to them. An empty line
    // counts as success.
    const Case cases[] = {
        {"kick all protocol", true}, {"kick all 7", true},
        {"kick 9 elsewhere", false}, {"kick x auth", false},
        {"kick 1 banana", false},    {"frobnicate", false},
        {"kick 300 auth", false},    {"", true},
    };
    for (const Case& c : cases) {
        std::string reply;
        EXPECT_EQ(server->HandleCommand(c.Line, reply), c.Ok) << c.Line << ": " << reply;
    }
}

TEST(LocalServer, StopJoinsWithClientsConnected) {
    auto server = StartServer(TestOptions("127.0.0.29"));
    std::vector<std::unique_ptr<TRawClient>> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(std::make_unique<TRawClient>());
        ASSERT_TRUE(clients.back()->Connect("127.0.0.29", server->port()));
    }
    std::vector<uint8_t> p;
    // Stop has to deal with several phases at once: client 0 is through the handshake, client 1
    // has only sent its hello, and clients 2 and 3 have sent nothing.
    ASSERT_TRUE(clients[0]->Handshake(p));
    ASSERT_TRUE(clients[1]->Hello());  // one waits for its key answer
    // A finished connect does not mean that the server has accepted the connection yet. Waiting
    // for all four makes sure that Stop meets them as sessions.
    ASSERT_TRUE(WaitUntil([&] { return server->SessionIds().size() == 4; }));
    auto t = std::chrono::steady_clock::now();
    server->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t, std::chrono::seconds(3));
    EXPECT_TRUE(server->SessionIds().empty());
    for (auto& c : clients) {
        EXPECT_TRUE(c->ClosedByServer(1000));
    }
}

TEST(LocalServer, StartRefusesBadOptions) {
    struct Case {
        const char* Name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*Change)(LocalServerOptions&);
    };
    const Case cases[] = {
        {"odd key size", [](LocalServerOptions& o) { o.KeyBits = 1020; }},
        {"voice quality", [](LocalServerOptions& o) { o.Ready.VoiceQuality = 6; }},
        {"download url with FF", [](LocalServerOptions& o) { o.Ready.DownloadUrls = {"a\xFF"}; }},
        {"address", [](LocalServerOptions& o) { o.ListenAddress = "nowhere"; }},
    };
    for (const Case& c : cases) {
        LocalServerOptions o = TestOptions("127.0.0.28");
        c.Change(o);
        // The server is built directly because StartServer expects success. Each case spoils one
        // option of a set that otherwise starts, so the failure can be put down to that option.
        LocalServer s(o);
        std::string err;
        EXPECT_FALSE(s.Start(&err)) << c.Name;
        EXPECT_FALSE(err.empty()) << c.Name;
    }
}

// The client's ready message after sign-in is expected: it is taken quietly, while a code the
// server does not know is still logged.
TEST(LocalServer, ReadyMessageIsTakenQuietly) {
    LocalServerOptions o = TestOptions("127.0.0.231");
    auto lock = std::make_shared<std::mutex>();
    auto lines = std::make_shared<std::vector<std::string>>();
    // The callback holds shared pointers by value, so the lock and the lines live as long as the
    // server keeps the callback, whatever the order of destruction.
    o.Log = [lock, lines](const std::string& line) {
        std::lock_guard<std::mutex> g(*lock);
        lines->push_back(line);
    };
    auto server = StartServer(o);
    TRawClient c;
    ASSERT_TRUE(c.Connect("127.0.0.231", server->port()));
    std::vector<uint8_t> p;
    ASSERT_TRUE(c.Handshake(p));
    ASSERT_TRUE(c.Send({mcReady, 0x01, 0x02}));
    ASSERT_TRUE(c.Send({0x77, 0x01}));
    const auto logged = [&](const std::string& part) {
        std::lock_guard<std::mutex> g(*lock);
        for (const std::string& l : *lines)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    };
    // The ready message was sent first on the same connection, so by the time 0x77 is reported, a
    // complaint about the ready message would already be in the log. Checking its absence before
    // this wait would prove nothing.
    EXPECT_TRUE(WaitUntil([&] { return logged("no handler for code"); }));
    EXPECT_FALSE(logged("no handler for code 0x03"));
    EXPECT_EQ(server->DroppedCount(), 0);
}

TEST(LocalServer, ConnectionsWithoutSignInHaveADeadlineAndACapPerAddress) {
    LocalServerOptions o = TestOptions("127.0.0.30");
    o.SignInTimeoutMs = 600;
    o.MaxUnsignedPerAddress = 3;
    TLogSink log;
    log.Attach(o);
    auto server = StartServer(o);

    // Keep-alives answered, but they do not extend the deadline.
    // The deadline runs from the accept, so the time is taken before the connect.
    const auto start = std::chrono::steady_clock::now();
    TRawClient alive;
    std::vector<uint8_t> p;
    ASSERT_TRUE(alive.Connect("127.0.0.30", server->port()) && alive.Handshake(p));
    bool closed = false;
    // The client stays active by sending a keep-alive about every 100 ms, so only the sign-in
    // deadline can end the session. The limit of 3 seconds keeps the test from hanging if the
    // deadline never strikes.
    while (!closed && std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
        if (!alive.Send({mcKeepAlive})) {
            break;
        }
        closed = alive.ClosedByServer(100);
    }
    EXPECT_TRUE(closed);
    // The deadline is 600 ms; the lower bound of 500 leaves some slack for timers and still shows
    // that the client was not dropped at once.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_TRUE(WaitUntil([&] { return log.Has("not signed in within"); }));
    // The first connection has to be gone before the next part, since it would count towards the
    // cap of three.
    ASSERT_TRUE(WaitUntil([&] { return server->SessionIds().empty(); }));

    // Three at once from one address; a fourth is refused at once.
    std::vector<std::unique_ptr<TRawClient>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<TRawClient>());
        ASSERT_TRUE(held.back()->Connect("127.0.0.30", server->port()));
    }
    // All three must be registered before the fourth connects, otherwise the server might still
    // have room for it.
    ASSERT_TRUE(WaitUntil([&] { return server->SessionIds().size() == 3; }));
    TRawClient fourth;
    ASSERT_TRUE(fourth.Connect("127.0.0.30", server->port()));
    EXPECT_TRUE(fourth.ClosedByServer(1000));
    EXPECT_TRUE(log.Has("too many connections without a sign-in"));
}

// Guessing from one address (connections that never sign in, refusals at the cap) writes a
// bounded number of lines; another address is still logged.
TEST(LocalServer, LinesAboutConnectionsWithoutSignInAreBoundedPerAddress) {
    LocalServerOptions o = TestOptions("127.0.0.33");
    o.MaxUnsignedPerAddress = 4;
    TLogSink log;
    log.Attach(o);
    auto server = StartServer(o);
    // Binding the socket to a chosen loopback address before connecting makes one machine look
    // like several clients. The source port stays 0, so the system picks a free one for each
    // connection.
    const auto connectFrom = [&](TRawClient& c, const char* source) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, source, &a.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(server->port());
        inet_pton(AF_INET, "127.0.0.33", &to.sin_addr);
        const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
        c.Socket = TTcpSocket(fd);
        return ok;
    };
    std::vector<uint8_t> p;
    for (int round = 0; round < 60; ++round) {
        std::vector<std::unique_ptr<TRawClient>> burst;
        for (int i = 0; i < 8; ++i) {  // four taken, four refused at the cap
            burst.push_back(std::make_unique<TRawClient>());
            ASSERT_TRUE(connectFrom(*burst.back(), "127.0.0.34"));
        }
        for (auto& c : burst) {
            // The result is ignored on purpose: clients refused at the cap cannot complete the
            // handshake.
            c->Handshake(p);
        }
        burst.clear();
        // Each round must start with no open session. Leftovers would take places under the cap of
        // four and change how many connections are refused.
        ASSERT_TRUE(WaitUntil([&] { return server->SessionIds().empty(); }));
    }
    TRawClient other;
    ASSERT_TRUE(connectFrom(other, "127.0.0.35") && other.Handshake(p));
    ASSERT_TRUE(WaitUntil([&] { return log.Has("127.0.0.35"); }));
    // The lock is taken here by hand because the lines are counted directly. Calling Has while
    // holding it would lock the same mutex twice.
    std::lock_guard<std::mutex> l(log.Lock);
    // Lines of at most Burst connections (four or five lines each), refusals counting as one.
    const auto about = std::count_if(log.Lines.begin(), log.Lines.end(), [](const std::string& s) {
        return s.find("127.0.0.34") != std::string::npos;
    });
    EXPECT_GT(about, 0);
    EXPECT_LE(about, 6 * TLogLimiter::Burst);
    // 60 rounds of 8 connections make the 480.
    EXPECT_LT(about, 480);  // 480 connections, one line each at the least
}

TEST(LogLimiter, BurstPerAddressThenANoteOfWhatWasLeftOut) {
    int64_t now = 0;
    // The limiter reads its time from this variable, so windows pass only when the test moves it
    // and no sleeping is needed.
    TLogLimiter limiter([&now] { return now; });
    for (int i = 0; i < TLogLimiter::Burst; ++i) {
        // Admit returns an optional count: empty means the line is to be left out, and a number
        // means it may be written, with that many left out before it. So 0 is an admission, and
        // the checks with EXPECT_FALSE look for the empty result.
        EXPECT_EQ(limiter.Admit("a"), 0) << i;
    }
    EXPECT_FALSE(limiter.Admit("a"));
    EXPECT_FALSE(limiter.Admit("a"));
    EXPECT_EQ(limiter.Admit("b"), 0);  // each address has its own
    now += TLogLimiter::WindowMs;
    EXPECT_EQ(limiter.Admit("a"), 2);  // the two left out are told
    // The note is given once; reporting it sets the count back to zero.
    EXPECT_EQ(limiter.Admit("a"), 0);
    // All addresses together stay within the overall bound.
    now += TLogLimiter::WindowMs;
    int admitted = 0;
    for (int i = 0; i < 1000; ++i) {
        // Each address is new and uses only one line of its own allowance, so nothing but the
        // overall bound can stop them. Of 1000 requests exactly AllBurst get through.
        admitted += limiter.Admit("x" + std::to_string(i)) ? 1 : 0;
    }
    EXPECT_EQ(admitted, TLogLimiter::AllBurst);
}

TEST(LocalServer, AnnouncesAndServesItsHttpRelay) {
    LocalServerOptions o = TestOptions("127.0.0.32");
    o.HttpRelayPort = 0;
    auto server = StartServer(o);
    ASSERT_NE(server->httpRelay(), nullptr);
    const std::string url = server->httpRelay()->RelayUrl();
    // rfind with position 0 is a test for a prefix. Only the start can be compared, as the system
    // chooses the port.
    EXPECT_EQ(url.rfind("http://127.0.0.32:", 0), 0u) << url;
    TRawClient c;
    ASSERT_TRUE(c.Connect("127.0.0.32", server->port()));
    std::vector<uint8_t> ready;
    ASSERT_TRUE(c.Handshake(ready));
    // The ready message is searched as raw text, which finds the relay's address without reading
    // the fields before it.
    const std::string text(ready.begin(), ready.end());
    EXPECT_NE(text.find(url), std::string::npos);
    std::atomic<bool> stop{false};
    TCurlRelayPoster poster(url, "", 0, stop);
    // The token is new to the relay, and a sender's first poll is answered with the single byte
    // hrReady. That shows the announced address is really served.
    const auto reply = poster.Post(BuildRelayRequest(RelayToken("a", "b", {1, 1}), hrSenderPoll));
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, std::vector<uint8_t>{hrReady});
}
