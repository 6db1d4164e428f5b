#include "transfer/http_relay_transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>  // SEEK_SET
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "crypto/block_chain.h"

// ---------------------------------------------------------------- libcurl poster

namespace {

// The client's receive buffer: one whole reply with a chunk.
constexpr size_t ReceiveBuffer = 262161;

// The body as curl reads it: passed through the stream's Outgoing up to Done, sent up to Sent.
struct TUpload {
    std::vector<uint8_t>& Body;
    const TRelayStream& Stream;
    size_t Sent = 0;
    size_t Done = 0;
};

size_t ReadBody(char* buf, size_t size, size_t n, void* user) {
    auto* u = static_cast<TUpload*>(user);
    const size_t total = u->Body.size();
    size_t want = std::min(size * n, total - u->Sent);
    if (want > 0 && u->Sent + want > u->Done && u->Done < total) {
        const size_t g = std::max<size_t>(u->Stream.Granule, 1);
        size_t to = u->Sent + want;
        if (to < total)
            to = u->Done + (to - u->Done) / g * g;
        if (to <= u->Done)  // less than a granule asked for: pass one all the same
            to = std::min(total, u->Done + g);
        u->Stream.Outgoing(u->Body.data() + u->Done, to - u->Done);
        u->Done = to;
    }
    want = std::min(want, u->Done - u->Sent);
    std::memcpy(buf, u->Body.data() + u->Sent, want);
    u->Sent += want;
    return want;
}

int SeekBody(void* user, curl_off_t offset, int origin) {
    // A request sent again (a reused connection that was closed) starts over; what went
    // through the stream stays as it is.
    auto* u = static_cast<TUpload*>(user);
    if (origin != SEEK_SET || offset < 0 || size_t(offset) > u->Done)
        return CURL_SEEKFUNC_CANTSEEK;
    u->Sent = size_t(offset);
    return CURL_SEEKFUNC_OK;
}

// The reply as it arrives: passed through the stream's Incoming up to Done.
struct TDownload {
    std::vector<uint8_t> Reply;
    const TRelayStream* Stream = nullptr;
    size_t Done = 0;
    void Pass(bool all) {
        if (!Stream || !Stream->Incoming || Reply.empty() || Reply[0] != Stream->ReplyCode)
            return;
        Done = std::max(Done, Stream->ReplyFrom);
        if (Done >= Reply.size())
            return;
        const size_t g = std::max<size_t>(Stream->Granule, 1);
        const size_t to = all ? Reply.size() : Done + (Reply.size() - Done) / g * g;
        if (to > Done) {
            Stream->Incoming(Reply.data() + Done, to - Done);
            Done = to;
        }
    }
};

size_t Collect(char* data, size_t size, size_t n, void* user) {
    auto* d = static_cast<TDownload*>(user);
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    d->Reply.insert(d->Reply.end(), bytes, bytes + size * n);
    d->Pass(false);
    return size * n;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;
}

}  // namespace

TCurlRelayPoster::TCurlRelayPoster(std::string url, std::string proxyHost, int proxyPort,
                                   const std::atomic<bool>& stop)
    : Url(std::move(url)), StopFlag(stop) {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
    if (!proxyHost.empty())
        Proxy = proxyHost + ":" + std::to_string(proxyPort);
    Curl = curl_easy_init();
    Headers = curl_slist_append(nullptr, "Content-Type: application/octet-stream");
    Headers = curl_slist_append(static_cast<curl_slist*>(Headers), "Expect:");
}

TCurlRelayPoster::~TCurlRelayPoster() {
    if (Curl)
        curl_easy_cleanup(static_cast<CURL*>(Curl));
    curl_slist_free_all(static_cast<curl_slist*>(Headers));
}

std::optional<std::vector<uint8_t>> TCurlRelayPoster::Post(const std::vector<uint8_t>& body) {
    std::vector<uint8_t> copy = body;
    return Post(copy, TRelayStream{});
}

std::optional<std::vector<uint8_t>> TCurlRelayPoster::Post(std::vector<uint8_t>& body,
                                                           const TRelayStream& stream) {
    auto* c = static_cast<CURL*>(Curl);
    if (!c || StopFlag)
        return std::nullopt;
    TUpload up{body, stream};
    up.Done = stream.Outgoing ? std::min(stream.BodyFrom, body.size()) : body.size();
    TDownload down;
    down.Stream = &stream;
    down.Reply.reserve(ReceiveBuffer);
    curl_easy_reset(c);
    curl_easy_setopt(c, CURLOPT_URL, Url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "V");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(Headers));
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadBody);
    curl_easy_setopt(c, CURLOPT_READDATA, &up);
    curl_easy_setopt(c, CURLOPT_SEEKFUNCTION, SeekBody);
    curl_easy_setopt(c, CURLOPT_SEEKDATA, &up);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &down);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, long(ReceiveBuffer));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 90000L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &StopFlag);
    curl_easy_setopt(c, CURLOPT_PROXY, Proxy.c_str());  // "" = no proxy
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    if (curl_easy_perform(c) != CURLE_OK)
        return std::nullopt;
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    if (code != 200)
        return std::nullopt;
    down.Pass(true);
    return std::move(down.Reply);
}

// ---------------------------------------------------------------- common

THttpRelayTransfer::THttpRelayTransfer(const TRelayParams& p, IRelayPoster& poster,
                                       ITransferFile& file, const std::atomic<bool>& stop,
                                       TSleep sleep)
    : P(p), Poster(poster), File(file), StopFlag(stop), SleepFn(std::move(sleep)) {
    Token = RelayToken(P.SenderLogin, P.ReceiverLogin, P.Id);
}

void THttpRelayTransfer::Sleep(int ms) {
    if (SleepFn)
        SleepFn(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// ---------------------------------------------------------------- cipher threads

namespace {

// Items from one thread to another, at most Depth waiting; in order.
template <class T>
class TRelayPipe {
public:
    explicit TRelayPipe(size_t depth) : Depth(depth) {}
    // False once the pipe is closed: the item is not taken.
    bool Push(T v) {
        std::unique_lock<std::mutex> g(M);
        NotFull.wait(g, [&] { return Closed || Q.size() < Depth; });
        if (Closed)
            return false;
        Q.push_back(std::move(v));
        NotEmpty.notify_one();
        return true;
    }
    // nullopt once the pipe is closed and empty.
    std::optional<T> Pop() {
        std::unique_lock<std::mutex> g(M);
        NotEmpty.wait(g, [&] { return Closed || !Q.empty(); });
        if (Q.empty())
            return std::nullopt;
        T v = std::move(Q.front());
        Q.pop_front();
        NotFull.notify_one();
        return v;
    }
    // No more pushes; with drop, what waits is thrown away too.
    void Close(bool drop) {
        std::lock_guard<std::mutex> g(M);
        Closed = true;
        if (drop)
            Q.clear();
        NotEmpty.notify_all();
        NotFull.notify_all();
    }

private:
    const size_t Depth;
    std::mutex M;
    std::condition_variable NotEmpty, NotFull;
    std::deque<T> Q;
    bool Closed = false;
};

// Pieces the cipher's thread runs ahead of the posts or behind the fetches.
constexpr size_t CipherAhead = 4;

// A thread that is stopped and joined when its scope ends (or earlier, by End); Join waits
// for it to end by itself.
class TScopedWorker {
public:
    TScopedWorker(std::function<void()> stop, std::function<void()> body)
        : StopFn(std::move(stop)), Thread(std::move(body)) {}
    ~TScopedWorker() { End(); }
    void End() {
        if (!Thread.joinable())
            return;
        StopFn();
        Thread.join();
    }
    void Join() {
        if (Thread.joinable())
            Thread.join();
    }

private:
    std::function<void()> StopFn;
    std::thread Thread;
};

}  // namespace

// ---------------------------------------------------------------- sender

void THttpRelaySender::Run() {
    auto fail = [this](TTransferState s, bool cancel) {
        if (cancel && CancelToPeer)
            CancelToPeer();
        StateValue = s;
    };
    if (P.ResumeOffset < 0 || P.ResumeOffset > P.FileSize)
        return fail(TTransferState::Cancelled, true);
    StateValue = TTransferState::RelayConnecting;
    int64_t pos = P.ResumeOffset;
    DoneBytes = pos;
    bool go = false;
    for (int i = 0; i < GoPolls && !go; ++i) {
        const auto r = Poster.Post(BuildRelayRequest(Token, hrSenderPoll));
        if (StopFlag)
            return fail(TTransferState::Stopped, false);
        if (!r)
            return fail(TTransferState::Terminated, true);
        if (!r->empty() && (*r)[0] == hrReady)
            go = true;
        else
            Sleep(1000);
    }
    if (!go)
        return fail(TTransferState::Terminated, false);
    StateValue = TTransferState::Relayed;
    // The file is read and enciphered on a thread of its own, a few pieces ahead of the
    // posts; the running cipher sees the pieces in file order as one stream.
    struct TPiece {
        std::vector<uint8_t> Body;
        int64_t End = 0;
        bool Last = false;
        bool Failed = false;
    };
    TRelayPipe<TPiece> pipe(CipherAhead);
    TScopedWorker cipherThread([&pipe] { pipe.Close(true); }, [this, &pipe, from = pos] {
        TChainedCipher cipher(BlockCipherKind::Twofish256, P.Key.data(), P.Key.size());
        cipher.SetIV(P.IV.data());
        int64_t at = from;
        // A file with nothing left still sends one empty last chunk so that the receiver ends.
        do {
            TPiece piece;
            const size_t want = size_t(std::min<int64_t>(RelayChunkSize, P.FileSize - at));
            piece.Body.resize(RelayPutHeaderSize + want);
            uint8_t* data = piece.Body.data() + RelayPutHeaderSize;
            const long got = want ? File.Read(at, data, want) : 0;
            if (got < 0 || size_t(got) != want) {
                piece.Failed = true;
                pipe.Push(std::move(piece));
                return;
            }
            at += got;
            piece.End = at;
            piece.Last = at >= P.FileSize;
            WriteRelayPutHeader(piece.Body.data(), Token, piece.Last);
            cipher.Encrypt(data, want);
            if (!pipe.Push(std::move(piece)))
                return;
        } while (at < P.FileSize);
    });
    const TRelayStream plain;
    for (bool last = false; !last;) {
        auto piece = pipe.Pop();
        if (!piece || piece->Failed)
            return fail(TTransferState::Stopped, true);
        last = piece->Last;
        auto r = Poster.Post(piece->Body, plain);
        if (!r)
            return fail(StopFlag ? TTransferState::Terminated : TTransferState::Stopped,
                        !StopFlag);
        pos = piece->End;
        DoneBytes = pos;
        if (StopFlag)
            return fail(TTransferState::Terminated, false);
        if (r->empty())
            return fail(TTransferState::Stopped, true);  // the chunk was not taken
        int waits = 0;
        while ((*r)[0] == hrWait && !last) {
            if (++waits > WaitPolls)
                return fail(TTransferState::Terminated, false);
            Sleep(250);
            r = Poster.Post(BuildRelayRequest(Token, hrSenderPoll));
            if (StopFlag)
                return fail(TTransferState::Terminated, false);
            if (!r)
                return fail(TTransferState::Stopped, true);
            if (r->empty())
                return fail(TTransferState::Stopped, false);
        }
    }
    StateValue = TTransferState::Finished;
}

// ---------------------------------------------------------------- receiver

void THttpRelayReceiver::Run() {
    if (P.ResumeOffset < 0 || P.ResumeOffset > P.FileSize) {
        if (CancelToPeer)
            CancelToPeer();
        StateValue = TTransferState::Cancelled;
        return;
    }
    StateValue = TTransferState::Relayed;
    int64_t pos = P.ResumeOffset;
    DoneBytes = pos;
    // Fetched chunks are deciphered and written on a thread of its own while the next
    // fetches go on; the running cipher sees them in order as one stream.
    struct TFetched {
        std::vector<uint8_t> Reply;  // hrData, flag, data
        int64_t At = 0;
    };
    TRelayPipe<TFetched> pipe(CipherAhead);
    std::atomic<bool> writeFailed{false};
    TScopedWorker cipherThread([&pipe] { pipe.Close(true); }, [this, &pipe, &writeFailed] {
        TChainedCipher cipher(BlockCipherKind::Twofish256, P.Key.data(), P.Key.size());
        cipher.SetIV(P.IV.data());
        while (auto f = pipe.Pop()) {
            uint8_t* data = f->Reply.data() + 2;
            const size_t n = f->Reply.size() - 2;
            cipher.Decrypt(data, n);
            if (n && !File.Write(f->At, data, n)) {
                writeFailed = true;
                pipe.Close(true);
                return;
            }
            DoneBytes = f->At + int64_t(n);
        }
    });
    // Ends the transfer once the thread has written what it holds.
    auto close = [&](TTransferState s, bool cancel) {
        cipherThread.End();
        if (cancel && CancelToPeer)
            CancelToPeer();
        Poster.Post(BuildRelayRequest(Token, hrClose));
        StateValue = s;
    };
    const TRelayStream plain;
    for (;;) {
        std::optional<std::vector<uint8_t>> chunk;
        for (int i = 0; i < ChunkPolls && !chunk; ++i) {
            if (writeFailed)
                return close(TTransferState::Stopped, true);
            auto get = BuildRelayRequest(Token, hrGet);
            auto r = Poster.Post(get, plain);
            if (StopFlag)
                return close(TTransferState::Terminated, false);
            if (!r)
                return close(TTransferState::Stopped, true);
            if (r->size() >= 2 && (*r)[0] == hrData)
                chunk = std::move(r);
            else if (r->empty() || (*r)[0] == hrNoData)
                Sleep(250);
        }
        if (!chunk)
            return close(TTransferState::Terminated, false);
        const uint8_t flag = (*chunk)[1];
        const size_t n = chunk->size() - 2;
        if (pos + int64_t(n) > P.FileSize)
            return close(TTransferState::Stopped, true);  // more than was offered
        if (!pipe.Push({std::move(*chunk), pos}))
            return close(TTransferState::Stopped, true);  // the write failed
        pos += int64_t(n);
        if (pos == P.FileSize || flag == hrFlagLast) {
            pipe.Close(false);
            cipherThread.Join();
            if (writeFailed)
                return close(TTransferState::Stopped, true);
            Poster.Post(BuildRelayRequest(Token, hrClose));
            // A last chunk that leaves the file short is no finished transfer.
            StateValue = pos == P.FileSize ? TTransferState::Finished : TTransferState::Stopped;
            return;
        }
    }
}
