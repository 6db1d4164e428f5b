/*
 * Gathers proxy servers as host:port texts from environment variables, the desktop's settings and
 * proxy auto-config scripts. Start calls copies of Sources and Fetch on a worker thread, where
 * ProxyCandidates merges the configured server with those named in the script. The list, which may
 * be empty, goes back by a queued call and leaves as Finished on the detector's own thread. Both
 * kinds of candidate must pass ParseHostPort before they enter the list.
 */
#include "ui/dialogs/proxy_detector.h"

#include <QMetaObject>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <curl/curl.h>

// On false, host and port keep their old values.
bool ParseHostPort(const QString& text, QString& host, uint16_t& port) {
    const int colon = text.indexOf(QLatin1Char(':'));
    if (colon < 7) {
        return false;
    }
    bool ok = false;
    const QString rest = text.mid(colon + 1);
    const int value = rest.toInt(&ok);
    // toInt tolerates surrounding blanks, so the trimmed comparison is what refuses "3128 ".
    if (!ok || rest.trimmed() != rest || value < 1 || value > 65535) {
        return false;
    }
    host = text.left(colon);
    port = static_cast<uint16_t>(value);
    return true;
}

// Searches the text without running the script, so servers from all its branches are collected, in
// order and without repeats. They come back in upper case.
QStringList ScanPacScript(const QString& script) {
    const QString s = script.toUpper();
    QStringList out;
    int pos = s.indexOf(QStringLiteral("RETURN"));
    if (pos < 0) {
        return out;
    }
    while (true) {
        const int at = s.indexOf(QStringLiteral("PROXY"), pos);
        if (at < 0) {
            break;
        }
        const int begin = at + 6;
        int end = begin;
        while (end < s.size() && s[end] != QLatin1Char('"') && s[end] != QLatin1Char(';')) {
            ++end;
        }
        const QString candidate = s.mid(begin, end - begin);
        QString host;
        uint16_t port = 0;
        if (!out.contains(candidate) && ParseHostPort(candidate, host, port)) {
            out << candidate;
        }
        // Resuming past the current match guarantees that the loop ends.
        pos = std::max(end, at + 5);
    }
    return out;
}

QString ProxyFromUrlText(const QString& text) {
    QString t = text.trimmed();
    if (t.isEmpty()) {
        return QString();
    }
    // Without a scheme, QUrl could take the host in "host:3128" for one.
    if (!t.contains(QStringLiteral("://"))) {
        t.prepend(QStringLiteral("http://"));
    }
    const QUrl url(t);
    if (!url.isValid() || url.host().isEmpty()) {
        return QString();
    }
    // A missing port becomes 3128; user name, password and path are dropped.
    return url.host() + QLatin1Char(':') + QString::number(url.port(3128));
}

namespace {

QString Env(const char* name) {
    return qEnvironmentVariable(name);
}

// One value of the desktop's proxy settings, without its quotes; empty when unreadable.
QString DesktopSetting(const QString& schema, const QString& key) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (tool.isEmpty()) {
        return QString();
    }
    QProcess p;
    p.start(tool, {QStringLiteral("get"), schema, key});
    // Blocks the caller for up to 2 s; a tool still running then is killed and the setting counts
    // as unreadable.
    if (!p.waitForFinished(2000) || p.exitCode() != 0) {
        p.kill();
        p.waitForFinished(500);
        return QString();
    }
    QString v = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    if (v.size() >= 2 && v.startsWith(QLatin1Char('\'')) && v.endsWith(QLatin1Char('\''))) {
        v = v.mid(1, v.size() - 2);
    }
    return v;
}

// The write callback of libcurl: returning fewer bytes than it was given aborts the transfer.
size_t CollectBody(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<QByteArray*>(user);
    const size_t n = size * count;
    if (body->size() + static_cast<qsizetype>(n) > (1 << 20)) {
        return 0;  // over the cap: the transfer fails
    }
    body->append(data, static_cast<qsizetype>(n));
    return n;
}

}  // namespace

// The environment wins: the desktop is asked only when neither a usable server nor a script
// address was found there.
TProxySources DesktopProxySources() {
    TProxySources s;
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY"}) {
        s.ProxyServer = ProxyFromUrlText(Env(name));
        if (!s.ProxyServer.isEmpty()) {
            break;
        }
    }
    s.AutoConfigUrl = Env("auto_proxy");
    if (!s.ProxyServer.isEmpty() || !s.AutoConfigUrl.isEmpty()) {
        return s;
    }
    const QString schema = QStringLiteral("org.gnome.system.proxy");
    const QString mode = DesktopSetting(schema, QStringLiteral("mode"));
    if (mode == QStringLiteral("auto")) {
        s.AutoConfigUrl = DesktopSetting(schema, QStringLiteral("autoconfig-url"));
    } else if (mode == QStringLiteral("manual")) {
        const QString host = DesktopSetting(schema + QStringLiteral(".http"), QStringLiteral("host"));
        const QString port = DesktopSetting(schema + QStringLiteral(".http"), QStringLiteral("port"));
        if (!host.isEmpty()) {
            // The port is not checked here; ParseHostPort later refuses an empty one or 0.
            s.ProxyServer = host + QLatin1Char(':') + port;
        }
    }
    return s;
}

QString FetchPacScript(const QString& url) {
    const QUrl u(url);
    const QString scheme = u.scheme().toLower();
    if (!u.isValid() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))) {
        return QString();
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        return QString();
    }
    QByteArray body;
    const QByteArray address = u.toEncoded();
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // An empty string turns proxies off, including those libcurl would read from the environment,
    // so the script is fetched directly.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    // Keeps libcurl from using signals for timeouts, which matters on a worker thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    // No data for 8 s ends the transfer.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 8L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    // Redirects are not followed, so a 301 reply also ends here with an empty result.
    if (rc != CURLE_OK || status < 200 || status > 299) {
        return QString();
    }
    return QString::fromLatin1(body);
}

// The configured server comes first, then the script's. An empty fetch result adds nothing.
QStringList ProxyCandidates(const TProxySources& sources,
                            const std::function<QString(const QString&)>& fetch) {
    QStringList out;
    QString host;
    uint16_t port = 0;
    if (!sources.ProxyServer.isEmpty() && ParseHostPort(sources.ProxyServer, host, port) &&
        host != QStringLiteral("127.0.0.1")) {
        out << sources.ProxyServer;
    }
    if (!sources.AutoConfigUrl.isEmpty() && fetch) {
        for (const QString& c : ScanPacScript(fetch(sources.AutoConfigUrl))) {
            if (!out.contains(c)) out << c;
        }
    }
    return out;
}

TProxyDetector::TProxyDetector(QObject* parent) : QObject(parent) {}

TProxyDetector::~TProxyDetector() {
    // The fetch is bounded by its timeouts; the hand-over goes nowhere once this is gone.
    if (Worker.joinable()) {
        Worker.join();
    }
}

void TProxyDetector::Start() {
    // A finished thread stays joinable until joined, and assigning over a joinable std::thread
    // terminates the program. A call during a running search is ignored.
    if (Worker.joinable()) {
        if (!Done) return;
        Worker.join();
    }
    Done = false;
    QPointer<TProxyDetector> self(this);
    // The copies keep a running search independent of later changes to Sources and Fetch. Sources
    // must be set, as it is called without a check.
    Worker = std::thread([this, self, sources = Sources, fetch = Fetch] {
        const QStringList found = ProxyCandidates(sources(), fetch);
        // Set before the result is posted, so a Finished handler can call Start again without
        // being turned away.
        Done = true;
        QMetaObject::invokeMethod(
            this, [this, self, found] {
                if (self) emit Finished(found);
            },
            Qt::QueuedConnection);
    });
}
