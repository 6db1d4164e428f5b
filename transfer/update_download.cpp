/*
 * Fetches an update file either over HTTP or piece by piece through the session. DownloadHttp
 * blocks its caller: libcurl passes the body to Write and calls Progress along the way, and the
 * closed file then goes through MatchesCheck. TSessionUpdateDownload is driven by incoming frames
 * instead: Request() asks, OnStart creates the file, and OnData fills it until the announced size
 * is reached. Both create the file exclusively, so an existing file of that name is never
 * overwritten.
 */
#include "transfer/update_download.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QUrl>

#include <curl/curl.h>
#include <sys/stat.h>

#include <cstdlib>

#include "crypto/md5.h"

TPrivateTempDir::TPrivateTempDir() {
    // mkdtemp creates the folder exclusively, readable by the owner only.
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/vantok-update-XXXXXX"));
    // mkdtemp writes the real name over the X's in this buffer. If it fails, Path stays empty and
    // IsValid() is false.
    if (char* made = ::mkdtemp(pattern.data())) {
        ::chmod(made, 0700);
        Path = QFile::decodeName(made);
    }
}

TPrivateTempDir::~TPrivateTempDir() {
    // The empty check matters: a QDir made from an empty path means the current directory, which
    // would then be deleted.
    if (!Kept && !Path.isEmpty()) {
        QDir(Path).removeRecursively();
    }
}

// Leaves error untouched on success. With neither size nor MD5 announced, a file that can be
// opened passes.
bool MatchesCheck(const QString& path, const TUpdateCheck& check, QString& error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read the file");
        return false;
    }
    // Zero counts as an announced size; only a negative one skips the test.
    if (check.Size >= 0 && f.size() != check.Size) {
        error = QStringLiteral("size differs from the announced one");
        return false;
    }
    if (!check.Md5.isEmpty()) {
        // The whole file is read into memory, so its size should be bounded beforehand, as the cap
        // does in DownloadHttp.
        const QByteArray data = f.readAll();
        const std::string md5 = Md5Hex(std::string_view(data.constData(), static_cast<size_t>(data.size())));
        if (QString::fromStdString(md5) != check.Md5.toLower()) {
            error = QStringLiteral("MD5 differs from the announced one");
            return false;
        }
    }
    return true;
}

namespace {

struct TSink {
    QFile* File;
    int64_t Written = 0;
    int64_t Cap;
    bool Over = false;
    long Status = 0;
    CURL* Curl;
};

// Returning anything but n makes libcurl end the transfer with a write error; each refusal below
// relies on that.
size_t Write(char* data, size_t size, size_t count, void* user) {
    auto* s = static_cast<TSink*>(user);
    const size_t n = size * count;
    // Only a 2xx answer is written at all.
    long status = 0;
    curl_easy_getinfo(s->Curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
        s->Status = status;
        return 0;
    }
    // Tested before writing, so the file never passes the cap. With a cap of 100 and 90 written,
    // 10 more bytes are taken and 11 are refused.
    if (s->Written + static_cast<int64_t>(n) > s->Cap) {
        s->Over = true;
        return 0;
    }
    if (s->File->write(data, static_cast<qint64>(n)) != static_cast<qint64>(n)) {
        return 0;
    }
    s->Written += static_cast<int64_t>(n);
    return n;
}

// Runs inside curl_easy_perform, on the thread that called DownloadHttp, so a slow callback holds
// up the transfer. Stop may be set from another thread. The total is 0 while the length is
// unknown.
int Progress(void* user, curl_off_t total, curl_off_t done, curl_off_t, curl_off_t) {
    const auto* o = static_cast<const THttpDownloadOptions*>(user);
    if (o->Stop && o->Stop->load()) {
        return 1;  // aborts the transfer
    }
    if (o->Progress) {
        o->Progress(static_cast<int64_t>(done), static_cast<int64_t>(total));
    }
    return 0;
}

}  // namespace

TDownloadResult DownloadHttp(const QString& url, const QString& folder, const QString& fileName,
                             const THttpDownloadOptions& options) {
    TDownloadResult r;
    const QUrl u(url);
    const QString scheme = u.scheme().toLower();
    if (!u.isValid() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))) {
        r.Error = QStringLiteral("not an http or https address");
        return r;
    }
    const QString path = folder + QLatin1Char('/') + fileName;
    QFile file(path);
    // NewOnly fails if the name is taken, so the removals further down can only hit the file
    // created here.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        r.Error = QStringLiteral("cannot create the file");
        return r;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    CURL* curl = curl_easy_init();
    if (!curl) {
        r.Error = QStringLiteral("no HTTP client");
        return r;
    }
    // Filled by position, so the order of TSink's fields matters.
    TSink sink{&file, 0, options.Cap, false, 0, curl};
    const QByteArray address = u.toEncoded();
    const QByteArray proxy = options.ProxyHost.isEmpty()
                                 ? QByteArray()
                                 : (options.ProxyHost + QLatin1Char(':') +
                                    QString::number(options.ProxyPort)).toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are limited as well, so a server cannot send the client on to another scheme such
    // as file.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.constData());  // "" = no proxy at all
    // Keeps libcurl from using signals for its timeouts, which is unsuitable in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    // Gives up after 30 seconds below one byte per second. There is no limit on the total time, so
    // a slow but moving download goes on.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 30L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    // Without this libcurl would not call Progress, and Stop would go unnoticed.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &options);
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.Status);
    curl_easy_cleanup(curl);
    // Closing writes out buffered bytes, so MatchesCheck reads the complete file.
    file.close();
    // The status is tested besides rc because a 404 with an empty body never reaches Write and
    // ends with CURLE_OK.
    if (rc != CURLE_OK || r.Status < 200 || r.Status > 299) {
        // The cap comes first: its status is a 2xx and libcurl would report only a write error.
        r.Error = sink.Over ? QStringLiteral("larger than allowed")
                  : (r.Status != 0 && (r.Status < 200 || r.Status > 299))
                      ? QStringLiteral("HTTP status %1").arg(r.Status)
                      : QString::fromUtf8(curl_easy_strerror(rc));
        QFile::remove(path);
        return r;
    }
    if (!MatchesCheck(path, options.Check, r.Error)) {
        QFile::remove(path);
        return r;
    }
    r.Ok = true;
    r.FilePath = path;
    return r;
}

// ---- Through the session ---------------------------------------------------------------------

TSessionUpdateDownload::TSessionUpdateDownload(uint8_t ownSessionId, TSend send, QString folder,
                                               QString fileName)
    : Own(ownSessionId), Send(std::move(send)), Folder(std::move(folder)), Name(std::move(fileName)) {}

QString TSessionUpdateDownload::FilePath() const {
    return St == TState::Done ? Folder + QLatin1Char('/') + Name : QString();
}

void TSessionUpdateDownload::Request() {
    // Ignored while a download runs; after Done or Failed it starts afresh. A file kept from an
    // earlier download must be moved away first, or OnStart cannot create the new one.
    if (Running()) {
        return;
    }
    File.reset();
    Got = TotalSize = 0;
    Err.clear();
    St = TState::Requested;
    Send({mcUpdateRequest, Own});
}

// Drops the partial file and ends in Failed. tellServer is false when the server itself ended the
// download.
void TSessionUpdateDownload::Fail(const QString& error, bool tellServer) {
    if (tellServer) {
        Send({mcUpdateAbort, Own});
    }
    if (File) {
        File->close();
        File->remove();
        File.reset();
    }
    Err = error;
    St = TState::Failed;
}

void TSessionUpdateDownload::Abort() {
    if (Running()) {
        Fail(QStringLiteral("aborted"), true);
    }
}

void TSessionUpdateDownload::OnServerAbort() {
    if (Running()) {
        Fail(QStringLiteral("the server ended the download"), false);
    }
}

bool TSessionUpdateDownload::OnStart(const uint8_t* frame, size_t len) {
    if (St != TState::Requested || len < 5 || frame[0] != mcUpdateStart) {
        return false;  // nothing of ours is pending
    }
    // Little-endian: the bytes 00 00 10 00 give 1048576. Widening before the shift keeps a high
    // last byte from making the size negative.
    const int64_t size = int64_t(frame[1]) | int64_t(frame[2]) << 8 | int64_t(frame[3]) << 16 |
                         int64_t(frame[4]) << 24;
    if (size <= 0 || size > UpdateSizeCap) {
        Fail(QStringLiteral("announced size not allowed"), true);
        return true;
    }
    File = std::make_unique<QFile>(Folder + QLatin1Char('/') + Name);
    if (!File->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        // Dropped before Fail(), which would otherwise remove the file that already holds this
        // name.
        File.reset();
        Fail(QStringLiteral("cannot create the file"), true);
        return true;
    }
    File->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    TotalSize = size;
    St = TState::Receiving;
    // Asks for the first piece; the state is already Receiving, so OnData will accept it.
    Send({mcUpdateNext, Own});
    return true;
}

bool TSessionUpdateDownload::OnData(const uint8_t* frame, size_t len) {
    if (St != TState::Receiving || len < 1 || frame[0] != mcUpdateData) {
        return false;
    }
    const int64_t n = static_cast<int64_t>(len - 1);
    // With 1000 bytes announced and 900 received, a piece of 100 completes the file and one of 101
    // aborts the download.
    if (Got + n > TotalSize) {
        Fail(QStringLiteral("more data than announced"), true);
        return true;
    }
    if (File->write(reinterpret_cast<const char*>(frame + 1), n) != n) {
        Fail(QStringLiteral("cannot write the file"), true);
        return true;
    }
    Got += n;
    // The last piece gets no mcUpdateNext; reaching the announced size is what ends the download.
    if (Got == TotalSize) {
        File->close();
        File.reset();
        St = TState::Done;
        return true;
    }
    Send({mcUpdateNext, Own});
    return true;
}
