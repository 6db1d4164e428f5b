// The real client against a scripted server that speaks the server side of the handshake:
// frame sizes both ways after the key exchange, hostile input and plaintext kicks.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <thread>

#include "crypto/random.h"
#include "lang/ui_texts.h"
#include "platform/clock.h"
#include "session/dispatcher.h"
#include "session/frame_sender.h"
#include "session/session_state.h"
#include "session/wire/key_exchange.h"
#include "session/wire/message_codes.h"
#include "settings/settings_globals.h"
#include "tests/e2e/e2e_support.h"
#include "ui/dialogs/dlg_win.h"
#include "ui/main/form1.h"
#include "ui/main/ui_standins.h"

namespace {

constexpr int kIo = 10000;  // real-time bound of each scripted read

class ScriptedServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Client = NewClient(0.1);
        Client->LoginName = "tester";
        Client->PasswordText = "secret1";
    }
    void TearDown() override {
        if (Script.joinable())
            Script.join();
        Client.reset();
        SetTimeScale(1.0);
    }
    // Starts the client against a scripted server on address; the script runs on its own
    // thread once the client's hello has arrived.
    void Start(const std::string& address, std::function<void(TFakeServer&)> script) {
        ASSERT_TRUE(Server->Listen(address, 38963));
        Client->ServerHost = QString::fromStdString(address);
        Script = std::thread([this, script] {
            if (Server->Accept(kIo) && Server->ReadHello(kIo)) {
                HelloSeen = true;
                script(*Server);
            }
            Done = true;
        });
        Client->StartConnection();
    }
    bool Finish(int timeoutMs = 60000) {
        const bool ok = WaitUntil([this] { return Done.load(); }, timeoutMs);
        if (Script.joinable())
            Script.join();
        return ok && HelloSeen;
    }
    bool SessionOver(int timeoutMs = 20000) {
        return WaitUntil([this] { return !Client->ClientConnected() && SessionState == 0; },
                         timeoutMs);
    }

    TBoxCloser Boxes;
    std::unique_ptr<TForm1> Client;
    // A fresh client and server for the next case of a table.
    void Renew() {
        if (Script.joinable())
            Script.join();
        Client.reset();  // its close flags the program as closing; the new one clears that
        Client = NewClient(0.1);
        Server = std::make_unique<TFakeServer>();
        Done = false;
        HelloSeen = false;
    }

    std::unique_ptr<TFakeServer> Server = std::make_unique<TFakeServer>();
    std::thread Script;
    std::atomic<bool> Done{false}, HelloSeen{false};
};

std::vector<uint8_t> Payload(size_t len, uint8_t code) {
    std::vector<uint8_t> p(len);
    RandomBytes(p.data(), len);
    p[0] = code;
    return p;
}

std::vector<uint8_t> Ping(size_t len, uint32_t token) {
    std::vector<uint8_t> p = Payload(len, mcPing);
    for (int i = 0; i < 4; ++i)
        p[1 + i] = static_cast<uint8_t>(token >> (8 * i));
    return p;
}

class FrameSizeTest : public ScriptedServerTest, public ::testing::WithParamInterface<int> {};

TEST_P(FrameSizeTest, FramesOfEverySizeBothWaysKeepTheChain) {
    const int bits = GetParam();
    const TServerKey& key = CachedServerKey(bits);
    const size_t sizes[] = {1, 3, 16, 65533};
    std::vector<std::vector<uint8_t>> fromClient;
    for (size_t n : sizes)
        fromClient.push_back(Payload(n, 0x77));
    std::atomic<bool> pongsSeen{false};

    const std::string address = "127.0.0." + std::to_string(bits == 1024   ? 60
                                                            : bits == 2000 ? 61
                                                            : bits == 2048 ? 62
                                                                           : 63);
    Start(address, [&](TFakeServer& s) {
        ASSERT_TRUE(s.KeyExchange(key, kIo));
        // Keep-alives of 1, 3 and 16 bytes and a 65,533-byte ping, each followed by a ping:
        // every pong proves that the RC4 stream and the Twofish chaining stayed in step.
        uint32_t token = 1000;
        for (size_t n : sizes) {
            if (n < 5) {
                ASSERT_TRUE(s.SendEncrypted(Payload(n, mcKeepAlive)));
            }
            ASSERT_TRUE(s.SendEncrypted(Ping(n < 5 ? 5 : n, ++token)));
        }
        for (uint32_t t = 1001; t <= token; ++t) {
            auto pong = s.ReadFrame(kIo);
            ASSERT_TRUE(pong);
            std::vector<uint8_t> want = Ping(5, t);
            want[0] = mcPong;
            EXPECT_EQ(*pong, want);
        }
        pongsSeen = true;
        for (const auto& want : fromClient) {
            auto got = s.ReadFrame(kIo);
            ASSERT_TRUE(got);
            EXPECT_EQ(*got, want);
        }
        EXPECT_TRUE(s.Silent(300));  // the 65,534-byte frame was not sent
    });
    ASSERT_TRUE(WaitUntil([&] { return pongsSeen.load(); }, 60000));
    EXPECT_EQ(RsaKeyBits, bits);
    std::vector<uint8_t> tooLong(65534, 0x77);
    for (const auto& p : fromClient) {
        SendFrame(p.data(), static_cast<int>(p.size()));
        if (p.size() == 16)
            SendFrame(tooLong.data(), static_cast<int>(tooLong.size()));
    }
    EXPECT_TRUE(Finish());
    EXPECT_FALSE(ConnectionBroken);
}

INSTANTIATE_TEST_SUITE_P(Bits, FrameSizeTest, ::testing::Values(1024, 2000, 2048, 4096));

TEST_F(ScriptedServerTest, SendersOnSeveralThreadsKeepFramesWholeAndInStep) {
    const TServerKey& key = CachedServerKey(1024);
    constexpr int kThreads = 3, kFrames = 200;
    std::atomic<bool> keyed{false};
    int received = 0;
    Start("127.0.0.76", [&](TFakeServer& s) {
        ASSERT_TRUE(s.KeyExchange(key, kIo));
        keyed = true;
        std::vector<int> next(kThreads, 0);
        for (int i = 0; i < kThreads * kFrames; ++i) {
            auto f = s.ReadFrame(kIo);
            ASSERT_TRUE(f);
            // [0x77][thread][sequence hi][sequence lo][filler of the thread's length]
            ASSERT_GE(f->size(), 4u);
            const int t = (*f)[1];
            ASSERT_LT(t, kThreads);
            EXPECT_EQ(((*f)[2] << 8) | (*f)[3], next[t]++);
            EXPECT_EQ(f->size(), 4u + 37u * (t + 1));
            ++received;
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return keyed && ChannelEncrypted; }, 20000));
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([t] {
            for (int i = 0; i < kFrames; ++i) {
                std::vector<uint8_t> p(4 + 37 * (t + 1), static_cast<uint8_t>(t));
                p[0] = 0x77;
                p[1] = static_cast<uint8_t>(t);
                p[2] = static_cast<uint8_t>(i >> 8);
                p[3] = static_cast<uint8_t>(i);
                SendFrameCopy(p.data(), static_cast<int>(p.size()));
            }
        });
    for (auto& th : senders)
        th.join();
    EXPECT_TRUE(Finish());
    EXPECT_EQ(received, kThreads * kFrames);
    EXPECT_FALSE(ConnectionBroken);
}

TEST_F(ScriptedServerTest, NoTagOnTheStandardPortAndGarbageInThePlaintextPhaseIsIgnored) {
    const TServerKey& key = CachedServerKey(1024);
    Start("127.0.0.64", [&](TFakeServer& s) {
        // The hello came first (no tag). A chat frame in the plaintext phase, a length of 0
        // and a server hello are all ignored; the key exchange still follows.
        ASSERT_TRUE(s.SendPlain(Payload(7, mcChatMessage)));
        ASSERT_TRUE(s.SendRaw({0x00, 0x00}));
        ASSERT_TRUE(s.SendPlain({mcServerHello, 1, 2}));
        ASSERT_TRUE(s.KeyExchange(key, kIo));
        // A key offer in the encrypted phase is ignored; a ping still gets its pong.
        ASSERT_TRUE(s.SendEncrypted(BuildKeyOffer(key.Bits, key.Exponent, key.Modulus)));
        ASSERT_TRUE(s.SendEncrypted(Ping(5, 77)));
        auto pong = s.ReadFrame(kIo);
        ASSERT_TRUE(pong);
        EXPECT_EQ((*pong)[0], mcPong);
        // A short ping is dropped: nothing comes back.
        ASSERT_TRUE(s.SendEncrypted({mcPing, 1, 2}));
        EXPECT_TRUE(s.Silent(300));
        // Bytes that bypass the ciphers scramble the stream; the session must end cleanly.
        ASSERT_TRUE(s.SendRaw(Payload(10, 0x33)));
        s.Close();
    });
    EXPECT_TRUE(Finish());
    EXPECT_TRUE(SessionOver());
}

TEST_F(ScriptedServerTest, TruncatedPayloadEndsTheSessionWithoutFreezingTheWindow) {
    std::atomic<bool> sent{false};
    Start("127.0.0.65", [&](TFakeServer& s) {
        ASSERT_TRUE(s.SendRaw({0x00, 100}));
        ASSERT_TRUE(s.SendRaw(Payload(10, mcChatMessage)));
        sent = true;
        s.Silent(20000);  // holds the connection open until the client gives up
    });
    ASSERT_TRUE(WaitUntil([&] { return sent.load(); }, kIo));
    // While the reader waits for the payload, the main thread keeps running its timers.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(10);
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(SessionOver(20000));
    EXPECT_GE(t.elapsed(), ScaledMs(PayloadReadTimeoutMs) - 500);
    EXPECT_GT(ticks, 50);
    Server->Close();
    EXPECT_TRUE(Finish());
}

TEST_F(ScriptedServerTest, PeerClosingInsideAPayloadEndsTheSession) {
    Start("127.0.0.66", [&](TFakeServer& s) {
        ASSERT_TRUE(s.SendRaw({0x01, 0x00}));
        ASSERT_TRUE(s.SendRaw(Payload(5, mcChatMessage)));
        s.Close();
    });
    EXPECT_TRUE(Finish());
    EXPECT_TRUE(SessionOver(5000));
    // A session that was never accepted arms no reconnect when it is lost.
    PumpFor(ScaledMs(5000));
    EXPECT_FALSE(Client->AutoReconnecter.Enabled());
}

TEST_F(ScriptedServerTest, KeyOffersThatCannotHoldTheKeyBlockAreRefused) {
    struct Case {
        const char* Name;
        std::vector<uint8_t> Offer;
    };
    const std::string modulus1024(128, '\xC3'), exponent("\x00\x01\x00\x01", 4);
    std::vector<uint8_t> tooLong = BuildKeyOffer(65535, exponent, modulus1024);
    std::vector<uint8_t> shortModulus = BuildKeyOffer(1024, exponent, modulus1024);
    shortModulus.resize(shortModulus.size() - 40);
    std::vector<uint8_t> fewerBits = BuildKeyOffer(1024, exponent, std::string(128, '\0'));
    const Case cases[] = {
        {"announced size far beyond the frame", tooLong},
        {"below 456 bits", BuildKeyOffer(448, exponent, std::string(56, '\xC3'))},
        {"modulus cut short", shortModulus},
        {"modulus with fewer bits than announced", fewerBits},
        {"no exponent", {mcKeyOffer, 0x04, 0x00, 0x00}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        if (n > 0)
            Renew();
        Start("127.0.0." + std::to_string(67 + n++), [&](TFakeServer& s) {
            ASSERT_TRUE(s.SendPlain(c.Offer));
            EXPECT_TRUE(s.Silent(2000));  // no key answer, nothing at all
        });
        ASSERT_TRUE(WaitUntil([] { return QuitRequested; }, kIo));
        EXPECT_TRUE(DlgWin.LastText().contains("0x04")) << DlgWin.LastText().toStdString();
        EXPECT_TRUE(DlgWin.LastText().contains(SupportEmail));
        EXPECT_FALSE(ChannelEncrypted);
        EXPECT_TRUE(NoAutoReconnect);
        EXPECT_TRUE(Finish());
    }
}

TEST_F(ScriptedServerTest, PlaintextKicksShowTheirTexts) {
    struct Case {
        std::vector<uint8_t> Frame;
        bool HasReason;
        uint8_t Reason;
    };
    const Case cases[] = {{{mcKicked, krLoggedInElsewhere}, true, 1},
                          {{mcKicked, krAuthFailed}, true, 0xFF},
                          {{mcKicked}, false, 0},
                          {{mcKicked, 7}, true, 7}};
    int n = 0;
    for (const Case& c : cases) {
        if (n > 0)
            Renew();
        Start("127.0.0." + std::to_string(72 + n++), [&](TFakeServer& s) {
            ASSERT_TRUE(s.SendPlain(c.Frame));
            s.Silent(300);
            s.Close();
        });
        const QString text = KickText(c.HasReason, c.Reason, false);
        EXPECT_TRUE(WaitUntil([&] { return DlgWin.Shown().contains(text); }, kIo));
        EXPECT_TRUE(Finish());
        EXPECT_TRUE(SessionOver());
        PumpFor(ScaledMs(20000));
        EXPECT_FALSE(Client->AutoReconnecter.Enabled());
    }
    // Wording differs between the phases only in Czech.
    LanguageIndex = 0;
    EXPECT_NE(KickText(false, 0, false), KickText(false, 0, true));
    LanguageIndex = 1;
    EXPECT_EQ(KickText(false, 0, false), KickText(false, 0, true));
}

}  // namespace
