/*
 * Carries one client connection from its first byte to its sign-out. Run, on the session thread,
 * starts the writer thread, then goes through Handshake and EncryptedLoop, which reads, decrypts
 * and dispatches frames; replies pass through Send and Queue to WriterLoop, which seals and writes
 * them. Closing stops new frames in both directions, Stop also cuts short the waits, and the
 * eventfd WakeFd gets the session thread out of poll to see them. QueueLock guards the outgoing
 * queue, SendLock the cipher phase and the batched writes. A last frame has to be queued before
 * Closing is set, because Queue refuses frames afterwards.
 */
#include "localserver/server_session.h"

#include <poll.h>
#include <sys/socket.h>
#include <linux/sockios.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <cstring>

#include "crypto/block_chain.h"
#include "crypto/random.h"
#include "localserver/local_server.h"
#include "localserver/log_limiter.h"
#include "localserver/server_key.h"
#include "localserver/voice_relay_hub.h"
#include "session/wire/frame.h"
#include "session/wire/key_exchange.h"
#include "session/wire/message_codes.h"
#include "session/wire/tunnel.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int LingerMs = 2000;

// Measured on the steady clock, so a change of the system time moves no deadline. The int holds
// about 24 days of milliseconds.
int MsSince(Clock::time_point t) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// The same clock as a plain integer, so that SignInDeadlineStart can be an atomic which other
// threads restart without a lock.
int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               Clock::now().time_since_epoch())
        .count();
}

}  // namespace

TServerSession::TServerSession(uint32_t id, TTcpSocket socket, bool tunnelled,
                               const TSessionContext& ctx)
    : SessionId(id), Socket(std::move(socket)), Tunnelled(tunnelled), Ctx(ctx) {
    PeerAddressText = Socket.PeerAddress();
    PeerText = PeerAddressText + ":" + std::to_string(Socket.PeerPort());
    SendBuffer.resize(MaxSendPayload + FrameHeaderSize);
    RecvBuffer.resize(MaxRecvPayload);
    // Replies go out at once instead of waiting for the peer's acknowledgement.
    Socket.SetNoDelay(true);
    // The sign-in deadline counts from here, so the handshake uses part of it: with
    // SignInTimeoutMs at 30000 and 4000 ms spent on the handshake, EncryptedLoop starts with 26000
    // ms left.
    SignInDeadlineStart = SteadyMs();
    // Non-blocking, so that the read in Linger returns at once when no wake-up is pending. If the
    // call fails, WakeFd is -1 and the polls leave it out; they then end by socket activity or
    // timeout.
    WakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

TServerSession::~TServerSession() {
    // Has no effect after a completed Run, which has joined the writer already. The join comes
    // first because the writer uses Ciphers and Socket.
    StopWriter();
    Ciphers.Burn();
    if (WakeFd >= 0) {
        ::close(WakeFd);
    }
}

// Leaves the wake-up unread in WakeFd, so a later Pause or WaitReadable returns at once too. That
// suits the callers of Wake in this class: they set Closing first, and the session is about to
// end.
void TServerSession::Pause(int ms) {
    const auto start = Clock::now();
    while (!Stop.load() && MsSince(start) < ms) {
        // Without an eventfd the count is 0 and poll is a plain sleep. The minimum of 1 ms keeps a
        // remainder that has just run out from turning negative, which poll would take as no time
        // limit.
        pollfd fd{WakeFd, POLLIN, 0};
        ::poll(&fd, WakeFd >= 0 ? 1 : 0, std::max(1, ms - MsSince(start)));
        if (fd.revents != 0) {
            break;
        }
    }
}

void TServerSession::Wake() {
    if (WakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(WakeFd, &one, sizeof one);
    }
}

// A negative timeoutMs waits without limit. False covers both the timeout and a wake-up, so
// callers go round their loop and look at Closing and Stop again. Poll sees just the socket: bytes
// already in InBuffer do not make it readable.
bool TServerSession::WaitReadable(int timeoutMs) {
    pollfd fds[2] = {{Socket.Handle(), POLLIN, 0}, {WakeFd, POLLIN, 0}};
    const int n = ::poll(fds, WakeFd >= 0 ? 2 : 1, timeoutMs);
    return n > 0 && fds[0].revents != 0;
}

void TServerSession::SignInActivity() {
    SignInDeadlineStart = SteadyMs();
}

// Before the sign-in, UnsignedLog decides whether this connection may log; once SignedInSessionId
// is set, lines go out regardless of that decision.
void TServerSession::LogLine(const std::string& text) const {
    if (!Ctx.Log) {
        return;
    }
    const std::string head = "session " + std::to_string(SessionId) + " (" + PeerText + "): ";
    if (SignedInSessionId.load() == 0 && Ctx.UnsignedLog) {
        // Decided once per connection, at its first line.
        std::call_once(LogDecided, [&] {
            // An empty result leaves this connection out. A number admits it and says how many
            // were left out before: 3 puts a line about 3 earlier connections ahead of this one's
            // first line, 0 adds nothing.
            const auto left = Ctx.UnsignedLog->Admit(PeerAddressText);
            LogLeftOut = !left;
            if (left && *left > 0) {
                Ctx.Log(head + std::to_string(*left) + " earlier connections from " +
                        PeerAddressText + " were not logged");
            }
        });
        if (LogLeftOut) {
            return;
        }
    }
    Ctx.Log(head + text);
}

// The state made on the first call is kept, and later calls ignore make. No lock is taken, hence
// the limit to the session thread.
TSignInSession& TServerSession::SignIn(
    const std::function<std::unique_ptr<TSignInSession>()>& make) {
    if (!SignInState) SignInState = make();
    return *SignInState;
}

std::string TServerSession::SignedInLogin() const {
    std::lock_guard<std::mutex> lock(LoginLock);
    return Login;
}

std::vector<uint8_t> TServerSession::RelayProof() const {
    std::lock_guard<std::mutex> lock(LoginLock);
    return RelayProofDigest;
}

void TServerSession::MarkSignedIn(uint8_t id, int64_t account, const std::string& loginUtf8) {
    {
        std::lock_guard<std::mutex> lock(LoginLock);
        Login = loginUtf8;
    }
    // The id is stored last because a nonzero id is what tells other threads of the sign-in:
    // whoever sees it finds the login and account already in place.
    SignedInAccountId = account;
    SignedInSessionId = id;
}

// The empty frame carries just the half-close, so the writer sends FIN behind everything queued
// earlier. It goes past the limit so that a full queue cannot refuse it. Faulted stays false,
// which lets Run linger until the client closes.
void TServerSession::EndAfterReply() {
    TOutFrame fin;  // after the reply queued before it
    fin.After = TAfter::ShutdownWrite;
    Queue(std::move(fin), true);
    Closing = true;
}

void TServerSession::Drop(const std::string& why) {
    // The exchange lets the first cause of the end win: a later Drop, for example from a read that
    // fails because the socket was shut, neither logs nor marks a fault. The shutdown and the
    // wake-up are repeated in any case.
    if (!Closing.exchange(true)) {
        Faulted = true;
        LogLine("dropped: " + why);
    }
    Socket.Shutdown();
    Wake();
}

// Unlike Drop it leaves Faulted unset, so DroppedForFault does not report this client, while
// Overflowed does.
void TServerSession::Disconnect(const std::string& why) {
    if (!Closing.exchange(true)) {
        LogLine(why);
    }
    QueueOverflow = true;  // no lingering: nothing more is read from it
    Socket.Shutdown();
    Wake();
}

void TServerSession::Abort() {
    // Stop, beyond Closing, also ends Pause and Linger, so a server stop does not wait out their
    // full time.
    Stop = true;
    Closing = true;
    Socket.Shutdown();
    Wake();
}

namespace {

// Whether the first four bytes, once they are there, are the voice relay's tag; they stay
// in the socket for whoever reads next.
bool PeeksRelayTag(TTcpSocket& socket, int timeoutMs) {
    // The tag in network byte order, highest byte first, so that any leading part that has arrived
    // can be compared byte by byte.
    const uint8_t want[4] = {uint8_t(TVoiceRelayHub::TunnelTag >> 24), uint8_t(TVoiceRelayHub::TunnelTag >> 16),
                             uint8_t(TVoiceRelayHub::TunnelTag >> 8),
                             uint8_t(TVoiceRelayHub::TunnelTag)};
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
        uint8_t got[4];
        // Peeking leaves the bytes in the socket. A relay needs its tag intact, and Handshake
        // reads the same bytes again when this turns out to be an ordinary tunnel client.
        const ssize_t n = ::recv(socket.Handle(), got, sizeof got, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
            return false;
        if (n > 0 && std::memcmp(got, want, size_t(n)) != 0)
            return false;  // decided before all four are in
        if (n == 4)
            return true;
        pollfd p{socket.Handle(), POLLIN, 0};
        ::poll(&p, 1, 10);
    }
    return false;
}

}  // namespace

// Refills InBuffer when it is empty and otherwise serves from it without a system call, so got may
// be less than n. The buffer is kept from the handshake into the encrypted phase, because one
// receive can bring the end of one and the start of the other.
TIoResult TServerSession::ReadBuffered(uint8_t* buf, size_t n, size_t& got) {
    got = 0;
    if (InPos == InEnd) {
        // A request at least as large as the buffer skips the extra copy. This happens just while
        // the buffer is empty, so the order of the bytes is kept.
        if (n >= InBufferSize) {
            return Socket.ReadSome(buf, n, got, 0);
        }
        if (InBuffer.empty()) {
            InBuffer.resize(InBufferSize);
        }
        InPos = InEnd = 0;
        const TIoResult r = Socket.ReadSome(InBuffer.data(), InBuffer.size(), InEnd, 0);
        if (r != TIoResult::Ok) {
            return r;
        }
    }
    got = std::min(n, InEnd - InPos);
    std::memcpy(buf, InBuffer.data() + InPos, got);
    InPos += got;
    return TIoResult::Ok;
}

// Gathers exactly n bytes or reports why not. Bytes taken before a failure are not put back, so
// the stream cannot be resumed and callers end the session.
TServerSession::TReadResult TServerSession::ReadFull(uint8_t* buf, size_t n, int timeoutMs) {
    const auto start = Clock::now();
    size_t have = 0;
    while (have < n) {
        if (Stop.load() || Closing.load()) {
            return TReadResult::Stopped;
        }
        // Worked out anew each round, so a client that trickles bytes gains no time: with 5000 ms
        // for 100 bytes, if 60 are in after 3000 ms, the other 40 have 2000 ms.
        int left = timeoutMs - MsSince(start);
        if (left <= 0) {
            return TReadResult::Timeout;
        }
        size_t got = 0;
        TIoResult r = ReadBuffered(buf + have, n - have, got);
        have += got;
        if (r == TIoResult::Ok && have < n) {
            continue;
        }
        if (r == TIoResult::Timeout) {
            WaitReadable(left);
            continue;
        }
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

bool TServerSession::SendPlainLocked(const uint8_t* payload, size_t len, bool encrypt) {
    if (!IsSendableLength(len)) {
        return false;
    }
    uint8_t* out = SendBuffer.data();
    if (encrypt) {
        if (!Ciphers.Send.Seal(payload, len, out)) {
            return false;
        }
    } else {
        EncodeFrameHeader(static_cast<uint16_t>(len), out);
        std::memmove(out + FrameHeaderSize, payload, len);
    }
    return Socket.WriteAll(out, len + FrameHeaderSize, Ctx.Options->FrameTimeoutMs);
}

// Takes the frame and its report. The report is called here with false when the frame is refused;
// otherwise WriterLoop calls it. Checking WriterStop under QueueLock means that no frame can enter
// after the writer has cleared out the rest.
bool TServerSession::Queue(TOutFrame frame, bool beyondLimit) {
    bool overflow = false;
    {
        std::lock_guard<std::mutex> lock(QueueLock);
        if (!WriterStop && !Closing.load()) {
            const size_t size = frame.Payload.size();
            // With MaxQueuedBytes at 4194304, 4194000 bytes waiting and a frame of 400 come to
            // 4194400 and overflow. A frame count of 8192 overflows whatever the size.
            if (!beyondLimit && (QueuedBytes + size > MaxQueuedBytes ||
                                 CountedFrames >= MaxQueuedFrames)) {
                overflow = true;
            } else {
                // Frames let in beyond the limit are left out of both counters, so a large
                // hand-over does not use up the room for ordinary frames. WriterLoop subtracts by
                // the same flag.
                frame.Counted = !beyondLimit;
                QueuedBytes += frame.Counted ? size : 0;
                CountedFrames += frame.Counted ? 1 : 0;
                OutQueue.push_back(std::move(frame));
                QueueCv.notify_one();
                return true;
            }
        }
    }
    // Done outside QueueLock, since logging and the report run foreign code, and a report that
    // calls Send would lock the same mutex again. The exchange lets just the first overflow log
    // and cut the connection.
    if (overflow && !QueueOverflow.exchange(true)) {
        // It does not read: cut it off rather than let anyone wait for it.
        Closing = true;
        LogLine("outgoing queue full, disconnected");
        Socket.Shutdown();
        Wake();
    }
    if (frame.Done) {
        frame.Done(false);
    }
    return false;
}

bool TServerSession::Send(const uint8_t* payload, size_t len) {
    // The payload is copied, so the caller may reuse its buffer as soon as this returns.
    return Send(std::vector<uint8_t>(payload, payload + len), {}, false);
}

bool TServerSession::Send(std::vector<uint8_t> payload, TWritten done, bool beyondLimit) {
    if (Closing.load() || !IsSendableLength(payload.size())) {
        if (done) {
            done(false);
        }
        return false;
    }
    TOutFrame f;
    f.Payload = std::move(payload);
    f.Done = std::move(done);
    // The phase of a frame is the phase in which it was queued. (Not under SendLock: the
    // writer holds it while it waits on the socket.)
    f.Encrypt = ChannelEncrypted.load();
    return Queue(std::move(f), beyondLimit);
}

namespace {

// Bytes written to the socket that its peer's TCP stack has not acknowledged yet (unsent
// ones included); nullopt when the socket cannot tell.
std::optional<uint64_t> Unacknowledged(int fd) {
    int pending = 0;
    if (::ioctl(fd, SIOCOUTQ, &pending) != 0 || pending < 0) {
        return std::nullopt;
    }
    return uint64_t(pending);
}

}  // namespace

// Takes batches from the queue, encodes them under SendLock, writes them in one call and holds the
// reports until the bytes are acknowledged. One thread does all of this, so frames are sealed in
// the order in which they are written.
void TServerSession::WriterLoop() {
    bool broken = false;
    uint64_t written = 0;  // bytes written to the socket so far
    // Frames whose report waits until the peer has acknowledged the bytes up to their end.
    std::deque<std::pair<uint64_t, TWritten>> unacked;
    const auto reportAcknowledged = [&](bool final) {
        if (unacked.empty()) {
            return;
        }
        const auto pending = Unacknowledged(Socket.Handle());
        // With 300 bytes written and 100 pending, 200 are acknowledged: frames ending at 120 and
        // 200 are reported, one ending at 300 waits. The min keeps the unsigned difference from
        // wrapping below zero. If the socket cannot tell, everything written counts as
        // acknowledged.
        const uint64_t acked = pending ? written - std::min(written, *pending) : written;
        while (!unacked.empty() && unacked.front().first <= acked) {
            TWritten done = std::move(unacked.front().second);
            unacked.pop_front();
            done(true);
        }
        if (final) {
            for (auto& [end, done] : unacked) {
                done(false);  // cut before the peer had it: it is kept for later
            }
            unacked.clear();
        }
    };
    std::vector<TOutFrame> batch;
    std::vector<uint8_t> out;
    for (;;) {
        batch.clear();
        {
            std::unique_lock<std::mutex> lock(QueueLock);
            const auto ready = [this] { return !OutQueue.empty() || WriterStop; };
            // Nobody signals an acknowledgement, so while reports are open the wait ends every
            // AckPollMs to look. With none open the thread sleeps until a frame or the stop.
            if (unacked.empty()) {
                QueueCv.wait(lock, ready);
            } else if (!QueueCv.wait_for(lock, std::chrono::milliseconds(AckPollMs), ready)) {
                // Released before the reports run: a report may queue another frame, which needs
                // QueueLock.
                lock.unlock();
                reportAcknowledged(false);
                continue;
            }
            if (OutQueue.empty() || WriterStop) {
                break;  // at the stop the socket is shut already: the rest is not written
            }
            // Several frames in one write: as many as are queued, up to one frame's size.
            size_t bytes = 0;
            // The first frame is taken whatever its size, so the loop cannot stall on a large one.
            // The sum includes the headers of the frames already taken.
            while (!OutQueue.empty() && (batch.empty() || bytes + OutQueue.front().Payload.size() <=
                                                              MaxSendPayload)) {
                TOutFrame f = std::move(OutQueue.front());
                OutQueue.pop_front();
                if (f.Counted) {
                    QueuedBytes -= f.Payload.size();
                    --CountedFrames;
                }
                bytes += f.Payload.size() + FrameHeaderSize;
                const bool last = f.After != TAfter::Nothing;
                batch.push_back(std::move(f));
                // A frame with an action closes its batch, so that nothing queued behind it is
                // written before the half-close.
                if (last) {
                    break;
                }
            }
        }
        // After a failed write the loop keeps emptying the queue and reports the frames as not
        // delivered, until StopWriter ends it.
        if (broken) {
            for (TOutFrame& f : batch) {
                if (f.Done) {
                    f.Done(false);
                }
            }
            continue;
        }
        size_t good = 0;  // frames encoded whole
        bool ok = true;
        {
            std::lock_guard<std::mutex> lock(SendLock);
            out.clear();
            for (const TOutFrame& f : batch) {
                // Has no bytes on the wire, not even a header; it still counts as good so that its
                // action and report are carried out below.
                if (f.Payload.empty()) {
                    ++good;
                    continue;
                }
                if ((f.Encrypt && !ChannelEncrypted.load()) || !IsSendableLength(f.Payload.size())) {
                    ok = false;  // the session ended its encrypted phase
                    break;
                }
                const size_t at = out.size();
                out.resize(at + f.Payload.size() + FrameHeaderSize);
                if (f.Encrypt) {
                    if (!Ciphers.Send.Seal(f.Payload.data(), f.Payload.size(), out.data() + at)) {
                        // Takes back the space of the frame that failed. The frames before it in
                        // the batch are still written and count as good.
                        out.resize(at);
                        ok = false;
                        break;
                    }
                } else {
                    EncodeFrameHeader(static_cast<uint16_t>(f.Payload.size()), out.data() + at);
                    std::memcpy(out.data() + at + FrameHeaderSize, f.Payload.data(),
                                f.Payload.size());
                }
                ++good;
            }
            if (!out.empty() && !Socket.WriteAll(out.data(), out.size(), Ctx.Options->FrameTimeoutMs)) {
                ok = false;
                // How much of the batch got out is unknown here, so none of it counts as written
                // and all its reports are false.
                good = 0;
            }
        }
        uint64_t end = written;
        for (size_t i = 0; i < good; ++i) {
            TOutFrame& f = batch[i];
            if (!f.Payload.empty()) {
                end += f.Payload.size() + FrameHeaderSize;
            }
            if (f.Done) {
                // The report waits for the stream position of the frame's last byte. Payloads of
                // 10 and 20 bytes after 100 written bytes end at 110 and 130, plus one header for
                // the first and two for the second.
                unacked.emplace_back(end, std::move(f.Done));
            }
            if (f.After == TAfter::ShutdownWrite) {
                Socket.ShutdownWrite();
            }
        }
        written = end;
        if (!ok) {
            // A failed or short write leaves the stream out of step: the session ends.
            broken = true;
            if (!Closing.exchange(true)) {
                LogLine("write failed, session closed");
            }
            Socket.Shutdown();
            Wake();
            for (size_t i = good; i < batch.size(); ++i) {
                if (batch[i].Done) {
                    batch[i].Done(false);
                }
            }
        }
        reportAcknowledged(false);
    }
    // A peer that is still there gets a moment to acknowledge the last bytes.
    for (int i = 0; i < 20 && !unacked.empty(); ++i) {
        reportAcknowledged(false);
        if (!unacked.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(AckPollMs));
        }
    }
    reportAcknowledged(true);
    // Moved out under the lock and reported without it. These frames were never taken by the
    // writer, so this is the one report each gets.
    std::deque<TOutFrame> rest;
    {
        std::lock_guard<std::mutex> lock(QueueLock);
        rest.swap(OutQueue);
        QueuedBytes = 0;
        CountedFrames = 0;
    }
    for (TOutFrame& f : rest) {
        if (f.Done) {
            f.Done(false);
        }
    }
}

void TServerSession::StopWriter() {
    {
        std::lock_guard<std::mutex> lock(QueueLock);
        // Set under QueueLock so that the writer cannot miss the notification between testing its
        // condition and going to sleep.
        WriterStop = true;
        QueueCv.notify_all();
    }
    // The test makes a second call harmless. A report running on the writer thread must not end up
    // here, as a thread cannot join itself.
    if (Writer.joinable()) {
        Writer.join();
    }
}

bool TServerSession::Kick(uint8_t reason) {
    if (Closing.load()) {
        return false;
    }
    TOutFrame f;
    f.Payload = {mcKicked, reason};
    f.After = TAfter::ShutdownWrite;
    f.Encrypt = ChannelEncrypted.load();
    // FIN after the kick; the session thread drains what the client still sends, then closes.
    const bool ok = Queue(std::move(f), true);
    Closing = true;
    Wake();
    LogLine("kicked, reason " + std::to_string(reason));
    return ok;
}

// Returns true once the channel is keyed and the ready message is queued. On false the session
// ends; causes found here are logged before the return.
bool TServerSession::Handshake() {
    const LocalServerOptions& opt = *Ctx.Options;
    const auto start = Clock::now();
    // One time budget for all steps: of 10000 ms, a tunnel tag that took 4000 leaves 6000 for the
    // rest. The minimum of 1 still gives ReadFull one attempt at bytes that have already come.
    auto left = [&] { return std::max(1, opt.HandshakeTimeoutMs - MsSince(start)); };
    // A client that closes is logged without a fault. Stopped adds no line, because the end was
    // then started elsewhere.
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
    // Has to come before the first ReadFull, which could draw the tag into InBuffer, where the
    // relay would not find it. The socket is moved away, so this session ends without reading from
    // it.
    if (Tunnelled && Ctx.AdoptVoiceRelay && PeeksRelayTag(Socket, left())) {
        LogLine("voice relay connection on the tunnel port");
        Ctx.AdoptVoiceRelay(std::move(Socket));
        return false;
    }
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
    // The hello is a frame with a one-byte payload, the code alone: two header bytes and one more
    // make the three bytes of hello.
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
    // Overwritten after the keys are derived, since p points into this block, and before the check
    // below, so that the refused case is covered too.
    std::fill(block->begin(), block->end(), '\0');
    if (!keys) {
        Drop(KeyBlockStatusText(st));
        return false;
    }
    {
        // The writer tests ChannelEncrypted and seals under the same lock, so it does not see the
        // flag without the keys.
        std::lock_guard<std::mutex> lock(SendLock);
        Ciphers.Key(*keys);
        ChannelEncrypted = true;
    }
    {
        std::lock_guard<std::mutex> lock(LoginLock);
        // Taken before Burn. The digest outlives the seed, so RelayProof can answer for the rest
        // of the session.
        RelayProofDigest = Sha256(keys->KeySeed.data(), keys->KeySeed.size());
    }
    keys->Burn();
    LogLine("channel encrypted");
    // Queued after the flag is set, so this message goes out encrypted, while the key offer went
    // out in plain.
    return Send(BuildChannelReady(opt.Ready));
}

// Runs the handler on the session thread, so the next frame is not read until it returns. The
// caller has refused length 0, so the code byte is there.
void TServerSession::Dispatch(uint8_t* payload, size_t len) {
    TFrameReader reader(payload, len);
    uint8_t code = 0;
    reader.U8(code);
    // One branch is a temporary, so h refers to a copy of the handler that lives until the end of
    // this method. A code is one byte and the table has 256 entries, so any code is a valid index.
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

// Each round checks the timers first, then tries to read, and sleeps when nothing is there. An
// interval or timeout of 0 or less switches that timer off.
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
                // Builds the number with the first byte highest: the bytes 1, 2, 3, 4 give
                // 0x01020304. Token and time are stored before the send, so they are in place when
                // an answer arrives.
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
        // A connection that has not signed in has a deadline of its own.
        int signInLeft = -1;
        if (SignedInId() == 0 && opt.SignInTimeoutMs > 0) {
            signInLeft =
                static_cast<int>(SignInDeadlineStart.load() + opt.SignInTimeoutMs - SteadyMs());
            if (signInLeft <= 0) {
                Drop("not signed in within " + std::to_string(opt.SignInTimeoutMs / 1000) +
                     " s");
                break;
            }
        }
        // Sleep until a frame comes, the next ping or a deadline; Wake() ends it early.
        int wait = -1;
        // Keeps the smallest time that is not negative; -1 stands for no limit. A ping due in
        // 12000 ms, an idle limit in 40000 and no sign-in deadline (-1) give 12000.
        const auto earliest = [&wait](int ms) {
            if (ms >= 0 && (wait < 0 || ms < wait)) {
                wait = ms;
            }
        };
        if (opt.PingIntervalMs > 0) {
            earliest(std::max(0, opt.PingIntervalMs - MsSince(LastPingSent)));
        }
        if (opt.IdleTimeoutMs > 0) {
            earliest(std::max(0, opt.IdleTimeoutMs - MsSince(lastHeard)));
        }
        earliest(signInLeft);
        uint8_t hdr[2];
        size_t got = 0;
        // Read before waiting, because whole frames may already sit in InBuffer, which poll does
        // not see. Taking a single byte separates the idle wait from a frame that has begun, whose
        // parts then have FrameTimeoutMs each.
        TIoResult io = ReadBuffered(hdr, 1, got);
        if (io == TIoResult::Timeout) {
            WaitReadable(wait);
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
        // Just a complete, decrypted frame counts as a sign of life; stray or partial bytes do not
        // put off the idle timeout.
        lastHeard = Clock::now();
        // Another thread may have kicked the client while the payload was being read; such a frame
        // is not handled any more.
        if (Closing.load()) {
            break;
        }
        Dispatch(RecvBuffer.data(), len);
    }
}

void TServerSession::Linger() {
    // After a kick: let the client read the frame and close first; discard what it sends.
    const auto start = Clock::now();
    if (WakeFd >= 0) {
        uint64_t n = 0;
        // Resets the eventfd. Left readable, it would make WaitReadable return at once and turn
        // the loop below into a busy one; a later Abort can still signal.
        [[maybe_unused]] ssize_t r = ::read(WakeFd, &n, sizeof n);  // the kick's own wake-up
    }
    uint8_t sink[4096];
    while (!Stop.load() && MsSince(start) < LingerMs) {
        size_t got = 0;
        // Closing a TCP socket with unread input can send a reset, which may destroy the kick
        // before the client has read it. InBuffer is passed over, as its content would be
        // discarded anyway.
        TIoResult r = Socket.ReadSome(sink, sizeof sink, got, 0);
        if (r == TIoResult::Timeout) {
            WaitReadable(std::max(1, LingerMs - MsSince(start)));
            continue;
        }
        if (r == TIoResult::Closed || r == TIoResult::Error) {
            break;
        }
    }
}

void TServerSession::Run() {
    LogLine(Tunnelled ? "connected (tunnel)" : "connected");
    // Started before the handshake, whose replies already go through the queue.
    Writer = std::thread([this] { WriterLoop(); });
    try {
        if (Handshake()) {
            EncryptedLoop();
        }
    } catch (const std::exception& e) {
        Drop(std::string("internal error: ") + e.what());
    }
    // True after Kick or EndAfterReply. A client that closed by itself leaves Closing false, and
    // faults, overflows and a server stop end without lingering.
    if (Closing.load() && !Faulted.load() && !Stop.load() && !QueueOverflow.load()) {
        Linger();
    }
    // Closing first, so nothing more is queued; then the shutdown, so that the writer does not
    // wait on the client; then the join. After that the writer no longer uses the ciphers, and
    // they can be burned.
    Closing = true;
    Socket.Shutdown();
    StopWriter();
    {
        std::lock_guard<std::mutex> lock(SendLock);
        Ciphers.Burn();
        ChannelEncrypted = false;
    }
    if (SignInState) {
        bool released = false;
        // Works once, however often it is called: SignedOut may call it as soon as it is done with
        // the id, and the call below covers a callback that did not or that threw. It refers to a
        // local variable, so it must not be kept beyond this block.
        const auto release = [this, &released] {
            if (!released) {
                released = true;
                // Cleared before SignOut frees the id, so that this session does not still show an
                // id that another may already have been given.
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
    // Set last: Finished tells other threads that Run has nothing left to do with this object.
    Done = true;
}
