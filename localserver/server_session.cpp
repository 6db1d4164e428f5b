#include "localserver/server_session.h"

#include <cstring>

#include "crypto/random.h"
#include "localserver/local_server.h"
#include "localserver/server_key.h"
#include "session/wire/frame.h"
#include "session/wire/key_exchange.h"
#include "session/wire/message_codes.h"
#include "session/wire/tunnel.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int PollSliceMs = 200;
constexpr int LingerMs = 2000;

int MsSince(Clock::time_point t) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

}  // namespace

TServerSession::TServerSession(uint8_t id, TTcpSocket socket, bool tunnelled,
                               const TSessionContext& ctx)
    : SessionId(id), Socket(std::move(socket)), Tunnelled(tunnelled), Ctx(ctx) {
    PeerText = Socket.PeerAddress() + ":" + std::to_string(Socket.PeerPort());
    SendBuffer.resize(MaxSendPayload + FrameHeaderSize);
    RecvBuffer.resize(MaxRecvPayload);
}

TServerSession::~TServerSession() {
    Ciphers.Burn();
}

void TServerSession::LogLine(const std::string& text) const {
    if (Ctx.Log) {
        Ctx.Log("session " + std::to_string(SessionId) + " (" + PeerText + "): " + text);
    }
}

TSignInSession& TServerSession::SignIn(
    const std::function<std::unique_ptr<TSignInSession>()>& make) {
    if (!SignInState) SignInState = make();
    return *SignInState;
}

std::string TServerSession::SignedInLogin() const {
    std::lock_guard<std::mutex> lock(LoginLock);
    return Login;
}

void TServerSession::MarkSignedIn(uint8_t id, int64_t account, const std::string& loginUtf8) {
    {
        std::lock_guard<std::mutex> lock(LoginLock);
        Login = loginUtf8;
    }
    SignedInAccountId = account;
    SignedInSessionId = id;
}

void TServerSession::EndAfterReply() {
    Closing = true;
    Socket.ShutdownWrite();
}

void TServerSession::Drop(const std::string& why) {
    if (!Closing.exchange(true)) {
        Faulted = true;
        LogLine("dropped: " + why);
    }
    Socket.Shutdown();
}

void TServerSession::Abort() {
    Stop = true;
    Closing = true;
    Socket.Shutdown();
}

TServerSession::TReadResult TServerSession::ReadFull(uint8_t* buf, size_t n, int timeoutMs) {
    const auto start = Clock::now();
    size_t have = 0;
    while (have < n) {
        if (Stop.load() || Closing.load()) {
            return TReadResult::Stopped;
        }
        int left = timeoutMs - MsSince(start);
        if (left <= 0) {
            return TReadResult::Timeout;
        }
        size_t got = 0;
        TIoResult r = Socket.ReadExact(buf + have, n - have, std::min(left, PollSliceMs), &got);
        have += got;
        if (r == TIoResult::Ok) {
            break;
        }
        if (r == TIoResult::Closed) {
            return TReadResult::Closed;
        }
        if (r == TIoResult::Error) {
            return TReadResult::Error;
        }
    }
    return TReadResult::Ok;
}

bool TServerSession::SendPlainLocked(const uint8_t* payload, size_t len) {
    if (!IsSendableLength(len)) {
        return false;
    }
    uint8_t* out = SendBuffer.data();
    if (ChannelEncrypted.load()) {
        if (!Ciphers.Send.Seal(payload, len, out)) {
            return false;
        }
    } else {
        EncodeFrameHeader(static_cast<uint16_t>(len), out);
        std::memmove(out + FrameHeaderSize, payload, len);
    }
    return Socket.WriteAll(out, len + FrameHeaderSize, Ctx.Options->FrameTimeoutMs);
}

bool TServerSession::Send(const uint8_t* payload, size_t len) {
    if (Closing.load() || !IsSendableLength(len)) {
        return false;
    }
    bool ok;
    {
        std::lock_guard<std::mutex> lock(SendLock);
        ok = SendPlainLocked(payload, len);
    }
    if (!ok) {
        // A failed or short write leaves the stream out of step: the session ends.
        Closing = true;
        LogLine("write failed, session closed");
        Socket.Shutdown();
    }
    return ok;
}

bool TServerSession::Kick(uint8_t reason) {
    if (Closing.load()) {
        return false;
    }
    const uint8_t frame[2] = {mcKicked, reason};
    bool ok;
    {
        std::lock_guard<std::mutex> lock(SendLock);
        ok = SendPlainLocked(frame, sizeof frame);
        Closing = true;
    }
    LogLine("kicked, reason " + std::to_string(reason));
    // FIN after the kick; the session thread drains what the client still sends, then closes.
    if (ok) {
        Socket.ShutdownWrite();
    } else {
        Socket.Shutdown();
    }
    return ok;
}

bool TServerSession::Handshake() {
    const LocalServerOptions& opt = *Ctx.Options;
    const auto start = Clock::now();
    auto left = [&] { return std::max(1, opt.HandshakeTimeoutMs - MsSince(start)); };
    auto fail = [&](TReadResult r, const char* what) {
        if (r == TReadResult::Timeout) {
            Drop(std::string(what) + " timed out");
        } else if (r == TReadResult::Closed) {
            LogLine(std::string("closed by the client during ") + what);
        } else if (r != TReadResult::Stopped) {
            Drop(std::string("socket error during ") + what);
        }
        return false;
    };

    TReadResult r;
    if (Tunnelled) {
        uint8_t tag[TunnelPrefix.size()];
        if ((r = ReadFull(tag, sizeof tag, left())) != TReadResult::Ok) {
            return fail(r, "tunnel tag");
        }
        if (std::memcmp(tag, TunnelPrefix.data(), sizeof tag) != 0) {
            Drop("wrong tunnel tag");
            return false;
        }
        const uint8_t ack = TunnelAck;
        if (!Socket.WriteAll(&ack, 1, opt.FrameTimeoutMs)) {
            Drop("tunnel answer not written");
            return false;
        }
    }

    uint8_t hello[3];
    if ((r = ReadFull(hello, 2, left())) != TReadResult::Ok) {
        return fail(r, "hello");
    }
    if (DecodeFrameHeader(hello) != 1) {
        Drop("no hello (frame of " + std::to_string(DecodeFrameHeader(hello)) + " bytes)");
        return false;
    }
    if ((r = ReadFull(hello + 2, 1, left())) != TReadResult::Ok) {
        return fail(r, "hello");
    }
    if (hello[2] != mcHello) {
        Drop("no hello");
        return false;
    }

    const TServerKey& key = *Ctx.Key;
    if (!Send(BuildServerHello()) || !Send(BuildKeyOffer(key.Bits, key.Exponent, key.Modulus))) {
        return false;
    }

    uint8_t hdr[2];
    if ((r = ReadFull(hdr, 2, left())) != TReadResult::Ok) {
        return fail(r, "key answer");
    }
    const uint16_t len = DecodeFrameHeader(hdr);
    // One RSA block: never longer than the modulus.
    const size_t maxAnswer = (static_cast<size_t>(key.Bits) + 7) / 8;
    if (len == 0 || len > maxAnswer) {
        Drop("key answer of " + std::to_string(len) + " bytes refused");
        return false;
    }
    if ((r = ReadFull(RecvBuffer.data(), len, left())) != TReadResult::Ok) {
        return fail(r, "key answer");
    }
    std::optional<std::string> block = key.Decrypt(RecvBuffer.data(), len);
    if (!block) {
        Drop("key answer does not decrypt");
        return false;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(block->data());
    TKeyBlockStatus st = CheckKeyBlock(p, block->size(), key.Bits);
    std::optional<TSessionKeys> keys;
    if (st == TKeyBlockStatus::Ok) {
        keys = DeriveSessionKeys(p, block->size(), key.Bits);
    }
    std::fill(block->begin(), block->end(), '\0');
    if (!keys) {
        Drop(KeyBlockStatusText(st));
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(SendLock);
        Ciphers.Key(*keys);
        ChannelEncrypted = true;
    }
    keys->Burn();
    LogLine("channel encrypted");
    return Send(BuildChannelReady(opt.Ready));
}

void TServerSession::Dispatch(uint8_t* payload, size_t len) {
    TFrameReader reader(payload, len);
    uint8_t code = 0;
    reader.U8(code);
    const TSessionHandler& h = Ctx.Handlers ? Ctx.Handlers->Handlers[code] : TSessionHandler();
    if (!h) {
        if (code == mcReady) {
            return;  // the client's ready message after sign-in: nothing to answer
        }
        LogLine(std::string("no handler for code ") + IncomingCodeName(code) + " (" +
                std::to_string(len) + " bytes), ignored");
        return;
    }
    try {
        h(*this, reader);
    } catch (const std::exception& e) {
        Drop(std::string("handler failed: ") + e.what());
    }
}

void TServerSession::EncryptedLoop() {
    const LocalServerOptions& opt = *Ctx.Options;
    auto lastHeard = Clock::now();
    LastPingSent = Clock::now();
    while (!Closing.load() && !Stop.load()) {
        if (opt.PingIntervalMs > 0 && MsSince(LastPingSent) >= opt.PingIntervalMs) {
            uint8_t ping[5] = {mcPing};
            uint32_t token = 0;
            for (int i = 1; i < 5; ++i) {
                ping[i] = static_cast<uint8_t>(Random(256));
                token = (token << 8) | ping[i];
            }
            LastPingToken = token;
            LastPingSent = Clock::now();
            if (!Send(ping, sizeof ping)) {
                break;
            }
        }
        if (opt.IdleTimeoutMs > 0 && MsSince(lastHeard) >= opt.IdleTimeoutMs) {
            Drop("silent for " + std::to_string(opt.IdleTimeoutMs / 1000) + " s");
            break;
        }
        uint8_t hdr[2];
        size_t got = 0;
        TIoResult io = Socket.ReadExact(hdr, 1, PollSliceMs, &got);
        if (io == TIoResult::Timeout) {
            continue;
        }
        if (io == TIoResult::Closed) {
            LogLine("closed by the client");
            break;
        }
        if (io != TIoResult::Ok) {
            if (!Closing.load()) {
                Drop("socket error");
            }
            break;
        }
        TReadResult r = ReadFull(hdr + 1, 1, opt.FrameTimeoutMs);
        if (r != TReadResult::Ok) {
            if (r != TReadResult::Stopped) {
                Drop("frame header cut short");
            }
            break;
        }
        uint16_t len = 0;
        if (!Ciphers.Receive.OpenHeader(hdr, len)) {
            Drop("receive ciphers not keyed");
            break;
        }
        if (len == 0) {
            // A client never sends an empty frame: the stream is out of step.
            Drop("frame of length 0");
            break;
        }
        r = ReadFull(RecvBuffer.data(), len, opt.FrameTimeoutMs);
        if (r != TReadResult::Ok) {
            if (r != TReadResult::Stopped) {
                Drop("payload of " + std::to_string(len) + " bytes cut short");
            }
            break;
        }
        if (!Ciphers.Receive.OpenPayload(RecvBuffer.data(), len)) {
            Drop("payload not decrypted");
            break;
        }
        lastHeard = Clock::now();
        if (Closing.load()) {
            break;
        }
        Dispatch(RecvBuffer.data(), len);
    }
}

void TServerSession::Linger() {
    // After a kick: let the client read the frame and close first; discard what it sends.
    const auto start = Clock::now();
    uint8_t sink[4096];
    while (!Stop.load() && MsSince(start) < LingerMs) {
        size_t got = 0;
        TIoResult r = Socket.ReadSome(sink, sizeof sink, got, PollSliceMs);
        if (r == TIoResult::Closed || r == TIoResult::Error) {
            break;
        }
    }
}

void TServerSession::Run() {
    LogLine(Tunnelled ? "connected (tunnel)" : "connected");
    try {
        if (Handshake()) {
            EncryptedLoop();
        }
    } catch (const std::exception& e) {
        Drop(std::string("internal error: ") + e.what());
    }
    if (Closing.load() && !Faulted.load() && !Stop.load()) {
        Linger();
    }
    {
        std::lock_guard<std::mutex> lock(SendLock);
        Closing = true;
        Ciphers.Burn();
        ChannelEncrypted = false;
    }
    Socket.Shutdown();
    if (SignInState) {
        bool released = false;
        const auto release = [this, &released] {
            if (!released) {
                released = true;
                SignedInSessionId = 0;
                SignedInAccountId = 0;
                SignInState->SignOut();  // frees the session id
            }
        };
        if (SignInState->SignedIn() && Ctx.SignedOut) {
            try {
                Ctx.SignedOut(SignInState->SessionId(), SignInState->AccountId(), release);
            } catch (const std::exception& e) {
                LogLine(std::string("sign-out failed: ") + e.what());
            }
        }
        release();
    }
    LogLine("ended");
    Done = true;
}
