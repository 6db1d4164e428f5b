// Session frames: SendFrame (lock, both cipher layers, the writer's queue) and the reader's
// receive steps (RC4 header, RC4 and chained Twofish payload), each beside the bare cipher
// work on the same bytes, alternating; and the time from connect to the received contact list
// with a 2,048-bit server key, beside one TCP round trip and the client's RSA step.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "crypto/md5.h"
#include "crypto/random.h"
#include "lang/ui_texts.h"
#include "localserver/accounts.h"
#include "localserver/local_server.h"
#include "session/frame_sender.h"
#include "session/frame_writer.h"
#include "session/session_client.h"
#include "session/session_state.h"
#include "session/wire/key_exchange.h"
#include "session/wire/message_codes.h"
#include "settings/settings_globals.h"
#include "tests/session/fake_view.h"
#include "tests/support/core_app.h"

namespace {

using Clock = std::chrono::steady_clock;

// An existing application object counts as setup already done, so a later benchmark in the same
// process keeps the settings and texts as they are.
void EnsureApp() {
    if (QCoreApplication::instance())
        return;
    EnsureCoreApp();
    ResetSettingsToDefaults();
    AssignUiTexts(1);
}

// Each call gives fresh keys. Two ends that must understand each other therefore have to be keyed
// from one returned object, not from two calls.
TSessionKeys RandomKeys() {
    TSessionKeys k;
    RandomBytes(k.KeySeed.data(), k.KeySeed.size());
    RandomBytes(k.IVSeed.data(), k.IVSeed.size());
    RandomBytes(k.SessionRc4Key.data(), k.SessionRc4Key.size());
    return k;
}

// A session whose socket is a loopback connection with its writer, drained by a thread.
struct TSendRig {
    // View stands before Session because Session is constructed from it, and members are
    // initialized in order of declaration.
    TFakeView View;
    TSessionClient Session{View};
    TTcpListener Listener;
    TTcpSocket Peer;
    std::thread Drain;
    // Atomic because the destructor sets it while the drain thread is testing it between reads.
    std::atomic<bool> Stop{false};

    TSendRig() {
        // Port 0 lets the system choose a free port, which Listener.Port() then reports for the
        // connecting side.
        Listener.Listen("127.0.0.78", 0);
        auto sock = std::make_shared<TSessionSocket>("127.0.0.78", Listener.Port());
        // Connecting before accepting works on one thread, since the kernel completes the
        // handshake for a listening socket and holds the connection until Accept takes it.
        sock->Socket.Connect("127.0.0.78", Listener.Port(), 2000);
        sock->MarkConnected();
        Listener.Accept(Peer, 2000);
        // Without a reader at the far end the socket buffers would fill and the writer would
        // stall. The thread starts only after Accept, when Peer is connected.
        Drain = std::thread([this] {
            std::vector<uint8_t> buf(1 << 16);
            size_t got = 0;
            while (!Stop)
                Peer.ReadSome(buf.data(), buf.size(), got, 50);
        });
        const TSessionKeys keys = RandomKeys();
        // Held to the end of the constructor, so socket, send key and queue are all in place
        // before other code taking SendLock can see the session.
        std::lock_guard<std::mutex> guard(SendLock);
        Session.tcpclient = sock;
        Session.Channel->Ciphers.Send.Key(keys);
        Session.SessionClosed = false;
        Session.WriteQueue = std::make_shared<TFrameQueue>();
        Session.WriteQueueSocket = sock.get();
        (new TNetWrite(sock, Session.WriteQueue))->start();
        // BM_SendFrame reads this global after its loop, so a value left by an earlier session
        // must not count against this one.
        ConnectionBroken = false;
    }
    ~TSendRig() {
        {
            // The queue is stopped under the same lock that guarded its installation, while the
            // drain thread is still reading. That thread is joined last, because destroying a
            // joinable std::thread ends the program.
            std::lock_guard<std::mutex> guard(SendLock);
            Session.WriteQueue->Stop();
        }
        Stop = true;
        Drain.join();
    }
};

void BM_SendFrame(benchmark::State& state) {
    EnsureApp();
    TSendRig rig;
    const size_t len = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> payload(len, 0x77);
    // The bare cipher work of the same frames, timed beside each send so that drift hits both.
    TChannelDirection raw;
    raw.Key(RandomKeys());
    // A sealed frame is two header bytes longer than its payload: 100 bytes of payload need 102
    // here.
    std::vector<uint8_t> out(len + 2);
    double send = 0, cipher = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        SendFrame(rig.Session, payload.data(), static_cast<int>(len));
        // t1 closes the send interval and opens the cipher interval, so nothing between the two
        // goes unmeasured.
        const auto t1 = Clock::now();
        raw.Seal(payload.data(), len, out.data());
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(out.data());
        send += std::chrono::duration<double>(t1 - t0).count();
        cipher += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    if (ConnectionBroken)
        state.SkipWithError("the loopback session broke");

    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(len));
    // For example, 3 ms of sends over 2 ms of bare cipher work gives 1.5; the excess over 1 is the
    // cost beyond the ciphers. A cipher total of zero gives 0 instead of a division by zero.
    state.counters["send_vs_cipher"] = cipher > 0 ? send / cipher : 0;
}
BENCHMARK(BM_SendFrame)->Arg(100)->Arg(8192)->UseManualTime();

void BM_ReceivePath(benchmark::State& state) {
    const size_t len = static_cast<size_t>(state.range(0));
    const TSessionKeys keys = RandomKeys();
    // Both directions share one key set and advance together, so each frame sealed by server must
    // be opened by reader exactly once and in order.
    TChannelDirection server, reader;
    server.Key(keys);
    reader.Key(keys);
    // The bare primitives keyed alike, as the reference.
    TRc4 rc4(keys.SessionRc4Key.data(), keys.SessionRc4Key.size());
    // Moves the reference RC4 stream on by 64 bytes before the first frame reaches it.
    std::vector<uint8_t> skip(64);
    rc4.Crypt(skip.data(), skip.size());
    TChainedCipher twofish(BlockCipherKind::Twofish256, keys.KeySeed.data(), keys.KeySeed.size());
    twofish.SetIV(keys.IVSeed.data());

    std::vector<uint8_t> payload(len, 0x55), frame(len + 2), copy(len + 2);
    double receive = 0, bare = 0;
    for (auto _ : state) {
        // Sealing is needed on each pass because the cipher streams move on with every frame, but
        // it stays outside the timed part.
        server.Seal(payload.data(), len, frame.data());
        // Copied before the reader is given the buffer, so the bare ciphers work on the same
        // sealed bytes.
        copy = frame;
        auto t0 = Clock::now();
        reader.OpenHeaderByte(frame[0]);
        reader.OpenHeaderByte(frame[1]);
        reader.OpenPayload(frame.data() + 2, len);
        auto t1 = Clock::now();
        // RC4 covers the header and the payload, Twofish only the payload: for a length of 100
        // that is 102 and 100 bytes.
        rc4.Crypt(copy.data(), copy.size());
        twofish.Decrypt(copy.data() + 2, len);
        auto t2 = Clock::now();
        receive += std::chrono::duration<double>(t1 - t0).count();
        bare += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(len));
    state.counters["receive_vs_cipher"] = bare > 0 ? receive / bare : 0;
}
BENCHMARK(BM_ReceivePath)->Arg(100)->Arg(8192)->UseManualTime();

void BM_ConnectToContactList(benchmark::State& state) {
    EnsureApp();
    QTemporaryDir data;
    {
        // The inner scope destroys the store before the server is started on the same directory.
        TAccountStore accounts(1000);
        accounts.Open(data.path().toStdString());
        accounts.Create("bench", Md5Hex("benchmark"));
    }
    LocalServerOptions options;
    options.ListenAddress = "127.0.0.79";
    options.Port = 38963;
    options.DataDir = data.path().toStdString();
    options.KeyBits = 2048;
    options.HashRounds = 1000;
    options.Log = [](const std::string&) {};
    LocalServer server(options);
    std::string error;
    if (!server.Start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    double connect = 0;
    for (auto _ : state) {
        TFakeView view;
        TSessionClient session(view);
        bool listed = false;
        session.RegisterHandler(mcContactListEx, [&](TSessionClient&) { listed = true; });
        session.ServerHost = "127.0.0.79";
        session.LoginName = "bench";
        session.PasswordText = "benchmark";
        QElapsedTimer t;
        // Started after the handler and the login fields are set, so only the connection and
        // sign-in are timed.
        t.start();
        session.StartConnection();
        // No event loop is running here, so events are pumped by hand until the handler sets the
        // flag or 30 seconds have passed.
        while (!listed && t.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        connect += t.nsecsElapsed() / 1e9;
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        // Marking the error does not leave the pass, so the disconnect and the reset below still
        // run after a timeout.
        if (!listed)
            state.SkipWithError("no contact list came");
        session.DisconnectClient();
        // The reader must have ended before session and view go out of scope at the end of the
        // pass.
        while (ReaderRunning)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        SessionState = 0;
    }
    // One TCP round trip: a connection to the same listener.
    const auto t0 = Clock::now();
    // As many connections as there were sign-ins, so the two totals can be divided directly
    // without averaging.
    for (int64_t i = 0; i < state.iterations(); ++i) {
        TTcpSocket s;
        s.Connect("127.0.0.79", 38963, 2000);
    }
    const double roundTrip = std::chrono::duration<double>(Clock::now() - t0).count();
    // The client's RSA step alone, on the same key size.
    TKeyOffer offer;
    // The explicit length 4 keeps the zero bytes, the first of which would otherwise end the
    // string. The second string is 1 + 255 = 256 bytes, which makes 2,048 bits.
    const auto bytes = BuildKeyOffer(2048, std::string("\x00\x01\x00\x01", 4),
                                     std::string(1, '\xC1') + std::string(255, '\x5A'));
    ParseKeyOffer(bytes.data(), bytes.size(), offer);
    const auto seeds = MakeKeyBlockSeeds(1, 2);
    const auto t1 = Clock::now();
    // Building the key block is part of this interval, along with the encryption of the answer.
    for (int64_t i = 0; i < state.iterations(); ++i) {
        std::vector<uint8_t> frame;
        BuildKeyAnswer(offer, BuildKeyBlock(2048, seeds), frame);
    }
    const double rsa = std::chrono::duration<double>(Clock::now() - t1).count();
    state.counters["connect_vs_round_trip"] = roundTrip > 0 ? connect / roundTrip : 0;
    state.counters["connect_vs_rsa_step"] = rsa > 0 ? connect / rsa : 0;
}
// The count is fixed because each pass is a whole sign-in; waiting for lists can take at most
// about 5 × 30 = 150 seconds.
BENCHMARK(BM_ConnectToContactList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
