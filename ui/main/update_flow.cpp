/*
 * Builds the update texts, looks for a newer development build and runs one update at a time
 * through the phases Idle, Http and Session. Start tries the HTTP addresses; if there are none or
 * they fail, HttpDone asks for the file through the session, whose frames then arrive in OnStart
 * and OnData. Both ways end in Finish on success. The phase and the run number decide whether a
 * late frame or HTTP answer still counts. The flow acts on the outside through its hooks, and
 * apart from HttpDownload they are called without a test, so they must be set.
 */
#include "ui/main/update_flow.h"

#include <QFile>
#include <QUrl>

#include <curl/curl.h>

#include "lang/ui_texts.h"
#include "settings/settings_globals.h"

QString VersionText(const TVersion& v) {
    return QStringLiteral("%1.%2.%3 (build %4)").arg(v.Major).arg(v.Minor).arg(v.Release).arg(v.Build);
}

// The parts are separated by \r, so the text has four lines: the news, the new version, the own
// version and the question.
QString UpdateQuestion(int languageIndex, const TVersion& newest, const TVersion& own) {
    if (languageIndex == 0) {
        return QString::fromUtf8("K dispozici je nová verze aplikace.\rNová: ") + VersionText(newest) +
               QStringLiteral("\r") + QString::fromUtf8("Tato: ") + VersionText(own) +
               QStringLiteral("\r") + QString::fromUtf8("Chcete provést aktualizaci?");
    }
    if (languageIndex == 1) {
        return QStringLiteral("Newer version of application is available.\rNew: ") +
               VersionText(newest) + QStringLiteral("\rThis: ") + VersionText(own) +
               QStringLiteral("\rDo you want to perform update?");
    }
    return QString();
}

namespace {

// Takes plain digits, with no sign or blank. Five digits at most keep v below 100000, so it cannot
// overflow before the range test: "65535" passes and "65536" is refused. On failure out is
// unchanged.
bool DecimalPart(const QByteArray& s, uint16_t& out) {
    if (s.isEmpty() || s.size() > 5) {
        return false;
    }
    uint32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + uint32_t(c - '0');
    }
    if (v > 0xFFFF) {
        return false;
    }
    out = uint16_t(v);
    return true;
}

}  // namespace

bool ParseDevVersion(const QByteArray& text, TVersion& v) {
    if (text.size() <= 4) {
        return false;
    }
    const int dot1 = text.indexOf('.');
    if (dot1 < 0) {
        return false;
    }
    const int dot2 = text.indexOf('.', dot1 + 1);
    if (dot2 < 0) {
        return false;
    }
    const int blank1 = text.indexOf(' ', dot2 + 1);
    if (blank1 < 0) {
        return false;
    }
    const int blank2 = text.indexOf(' ', blank1 + 1);
    // With a second blank the build number follows it, otherwise it follows the first. "1.2.3
    // build 45" has blanks at 5 and 11, so the build is read from 12; "1.2.3 45" has one at 5 and
    // is read from 6.
    const int buildFrom = blank2 >= 0 ? blank2 + 1 : blank1 + 1;
    int buildTo = buildFrom;
    // Stopping at a line end lets the served text finish with a newline.
    while (buildTo < text.size() && text[buildTo] != '\r' && text[buildTo] != '\n' &&
           text[buildTo] != ' ') {
        ++buildTo;
    }
    // The parts are collected in r so that v stays as it was when one of them is refused.
    TVersion r;
    if (!DecimalPart(text.left(dot1), r.Major) ||
        !DecimalPart(text.mid(dot1 + 1, dot2 - dot1 - 1), r.Minor) ||
        !DecimalPart(text.mid(dot2 + 1, blank1 - dot2 - 1), r.Release) ||
        !DecimalPart(text.mid(buildFrom, buildTo - buildFrom), r.Build)) {
        return false;
    }
    v = r;
    return true;
}

namespace {

constexpr qsizetype FetchCap = 64 * 1024;

// libcurl's write callback. Returning less than n makes the transfer fail, so a body above the cap
// is dropped whole and not handed on cut short; exactly 65536 bytes still pass.
size_t CollectCapped(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<QByteArray*>(user);
    const size_t n = size * count;
    if (body->size() + qsizetype(n) > FetchCap) {
        return 0;
    }
    body->append(data, qsizetype(n));
    return n;
}

}  // namespace

// The returned function holds its own copies of the proxy settings, so it can outlive the
// arguments. It blocks the calling thread until the transfer ends.
TFetchText CurlFetchText(const QString& proxyHost, uint16_t proxyPort) {
    return [proxyHost, proxyPort](const QString& url, int connectMs,
                                  int readMs) -> std::optional<QByteArray> {
        const QUrl u(url);
        const QString scheme = u.scheme().toLower();
        if (!u.isValid() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))) {
            return std::nullopt;
        }
        CURL* curl = curl_easy_init();
        if (!curl) {
            return std::nullopt;
        }
        QByteArray body;
        const QByteArray address = u.toEncoded();
        const QByteArray proxy =
            proxyHost.isEmpty()
                ? QByteArray()
                : (proxyHost + QLatin1Char(':') + QString::number(proxyPort)).toUtf8();
        curl_easy_setopt(curl, CURLOPT_URL, address.constData());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // An empty string tells libcurl to use no proxy at all, even if the environment names one.
        curl_easy_setopt(curl, CURLOPT_PROXY, proxy.constData());
        // Keeps libcurl from using signals for its timeouts, which matters in a program with
        // several threads.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(connectMs));
        // readMs limits a stall, not the whole transfer: less than 1 byte per second for that long
        // ends it. Milliseconds are rounded up to seconds, so 8000 gives 8 and 1500 gives 2; 0
        // sets no such limit.
        if (readMs > 0) {
            curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long((readMs + 999) / 1000));
        }
        curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectCapped);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        const CURLcode rc = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(curl);
        // Redirects are not followed, as libcurl's default is left in place, so a 301 answer
        // counts as a failure here.
        if (rc != CURLE_OK || status < 200 || status > 299) {
            return std::nullopt;
        }
        return body;
    };
}

// Both fetches must succeed for a true result. updateUrls is written before the versions are
// compared, so it can change even when the result is false.
bool CheckDevBuild(const QString& versionUrl, const QString& linkUrl, const TVersion& own,
                   const TFetchText& fetch, QStringList& updateUrls) {
    const std::optional<QByteArray> version = fetch(versionUrl, 4200, 8000);
    TVersion dev;
    if (!version || !ParseDevVersion(*version, dev)) {
        return false;
    }
    const std::optional<QByteArray> link = fetch(linkUrl, 7000, 0);
    if (!link) {
        return false;
    }
    // An answer of two bytes or less, such as a bare line end, leaves the addresses as they were.
    if (link->size() > 2) {
        updateUrls = QStringList{QString::fromLatin1(*link)};
    }
    return static_cast<int64_t>(dev.Packed()) > static_cast<int64_t>(own.Packed());
}

// ---- One update run ----------------------------------------------------------------------

TUpdateFlow::TUpdateFlow(THooks hooks) : H(std::move(hooks)) {}
TUpdateFlow::~TUpdateFlow() = default;

void TUpdateFlow::Start(const QStringList& urls, uint8_t ownSessionId) {
    if (Active()) {
        return;
    }
    // A new number makes callbacks still held by an earlier run stale.
    ++Run;
    Own = ownSessionId;
    Kept.clear();
    Session.reset();
    Folder = std::make_unique<TPrivateTempDir>();
    H.Gauge(0, 0);
    H.Label(sUpdateConnectingMirror);
    H.ShowWindow();
    // The phase is still Idle here, so a later Start can try again.
    if (!Folder->IsValid()) {
        H.Error(sUpdateTempWriteFailed);
        H.CloseWindow();
        Folder.reset();
        return;
    }
    if (!urls.isEmpty() && H.HttpDownload) {
        // Set before the hook is called, so that an answer given at once from inside it is
        // accepted.
        Phase = TPhase::Http;
        const uint64_t run = Run;
        H.HttpDownload(urls, Folder->FolderPath(), FileName(), [this, run](const TDownloadResult& r) {
            if (run == Run && Phase == TPhase::Http) {
                HttpDone(r);
            }
        });
        return;
    }
    // With no address or no HTTP hook, an empty result stands for a failed download and leads on
    // to the session.
    HttpDone(TDownloadResult{});
}

void TUpdateFlow::HttpDone(const TDownloadResult& r) {
    if (r.Ok) {
        Finish(r.FilePath);
        return;
    }
    Phase = TPhase::Session;
    H.Label(sUpdateConnectingServer);
    Session = std::make_unique<TSessionUpdateDownload>(Own, H.Send, Folder->FolderPath(), FileName());
    Session->Request();
}

// Common end of both ways. The phase becomes Idle before any hook runs, so a UserAbort caused by
// closing the window returns at once. Keep() comes before the path is handed out.
void TUpdateFlow::Finish(const QString& path) {
    Phase = TPhase::Idle;
    H.Label(sUpdateDone);
    if (Folder) {
        Folder->Keep();
    }
    Kept = path;
    H.CloseWindow();
    H.Kept(path);
}

// Destroys the session download, so a caller must not touch Session afterwards; OnData returns
// straight after it.
void TUpdateFlow::InternalError() {
    Phase = TPhase::Idle;
    Session.reset();
    H.Error(UpdateInternalErrorText(LanguageIndex));
    H.CloseWindow();
    H.EndSession();
}

void TUpdateFlow::OnStart(const uint8_t* frame, size_t len) {
    // The phase is tested first because Session may be null outside the session phase.
    if (Phase != TPhase::Session || !Session->OnStart(frame, len)) {
        return;
    }
    if (Session->State() == TSessionUpdateDownload::TState::Receiving) {
        H.Label(sUpdateReceiving);
        H.Gauge(0, Session->Total());
    }
    // A file that could not be made was answered by mcUpdateAbort; the window stays open
    // until the user closes it.
}

void TUpdateFlow::OnData(const uint8_t* frame, size_t len) {
    if (Phase != TPhase::Session) {
        return;  // nothing of ours is pending
    }
    // A refused frame is an error only while the request still waits for its start; in other
    // states it is dropped quietly.
    if (!Session->OnData(frame, len)) {
        if (Session->State() == TSessionUpdateDownload::TState::Requested) {
            H.Send({mcUpdateAbort, Own});  // data before the start
            InternalError();
        }
        return;
    }
    switch (Session->State()) {
        case TSessionUpdateDownload::TState::Receiving:
            H.Gauge(Session->Received(), Session->Total());
            break;
        case TSessionUpdateDownload::TState::Done:
            H.Gauge(Session->Received(), Session->Total());
            Finish(Session->FilePath());
            break;
        default:
            InternalError();  // overrun or write failure: the abort went to the server
            break;
    }
}

void TUpdateFlow::OnServerAbort() {
    if (Phase != TPhase::Session) {
        return;
    }
    Session->OnServerAbort();
    Phase = TPhase::Idle;
    H.CloseWindow();
    H.Error(UpdateServerAbortText(LanguageIndex));
    H.EndSession();
}

void TUpdateFlow::UserAbort(bool sessionConnected) {
    if (Phase == TPhase::Idle) {
        return;
    }
    // Worked out before the phase is reset, since it depends on it.
    const bool sessionRuns = Phase == TPhase::Session && Session && Session->Running();
    Phase = TPhase::Idle;
    ++Run;  // a late HTTP answer is dropped
    if (sessionRuns) {
        Session->Abort();
        // The session is taken down only when its own download was running; giving up during HTTP
        // leaves it connected.
        if (sessionConnected) {
            H.EndSession();
        }
    }
    H.CloseWindow();
}

// Here and in the texts below, any language but 0 gets English, whereas UpdateQuestion returns an
// empty text for an unknown one.
QString UpdateInternalErrorText(int languageIndex) {
    return languageIndex == 0 ? QString::fromUtf8("Interní chyba aktualizace")
                              : QStringLiteral("Internal update error");
}

QString UpdateServerAbortText(int languageIndex) {
    return languageIndex == 0
               ? QString::fromUtf8("Aktualizační proces byl přerušen ze strany serveru")
               : QStringLiteral("Updating was terminated by server.");
}

QString UpdateKeptText(int languageIndex, const QString& folder) {
    return languageIndex == 0
               ? QString::fromUtf8("Nová verze byla stažena a ověřena. Tento systém ji "
                                   "nespouští; je uložena ve složce:\r") + folder
               : QStringLiteral("The new version was downloaded and verified. It is not started "
                                "on this system; it is kept in the folder:\r") + folder;
}

QString DevBuildQuestion(int languageIndex) {
    return languageIndex == 0
               ? QString::fromUtf8("Chcete provést aktualizaci aplikace Vantok na poslední "
                                   "dostupnou vývojovou verzi?")
               : QStringLiteral("Do you want to update Vantok to latest development version?");
}

QString DevBuildFailedText(int languageIndex) {
    return languageIndex == 0 ? QString::fromUtf8("Stažení nové verze se nezdařilo.")
                              : QStringLiteral("Downloading of new version failed.");
}
