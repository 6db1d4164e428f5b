// Proxy detection: the proxy the desktop session names (the http_proxy/https_proxy
// environment, then the desktop's own proxy settings) and the candidates of a proxy
// auto-configuration script fetched over HTTP. Candidates are "host:port" texts.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

// "host:port" with a host of at least 7 characters and a port of 1..65535.
bool ParseHostPort(const QString& text, QString& host, uint16_t& port);

// The candidates of a script: from the first "RETURN" on, each "PROXY x" up to the next
// double quote or semicolon, upper case, once each, only those ParseHostPort accepts.
QStringList ScanPacScript(const QString& script);

// A proxy setting as the environment writes it ("http://user@host:port/", "host:port")
// reduced to "host:port"; empty when it has no host.
QString ProxyFromUrlText(const QString& text);

// What the desktop session names.
struct TProxySources {
    QString ProxyServer;    // the manual proxy, "host:port"
    QString AutoConfigUrl;  // the script's address
};
// The environment (http_proxy, https_proxy, either case; auto_proxy for a script address),
// then the desktop's settings where gsettings can read them.
TProxySources DesktopProxySources();

// GET of a script: http and https only, no proxy, 5 s to connect, 8 s without data, at most
// 1 MiB, only a 2xx answer. Empty on any failure.
QString FetchPacScript(const QString& url);

// Steps 3 to 5 of the detection over given sources.
QStringList ProxyCandidates(const TProxySources& sources,
                            const std::function<QString(const QString&)>& fetch);

// The detection on a thread of its own; Finished runs in the main thread with the list.
class TProxyDetector : public QObject {
    Q_OBJECT
public:
    using TSourcesFn = std::function<TProxySources()>;
    explicit TProxyDetector(QObject* parent = nullptr);
    ~TProxyDetector() override;
    TSourcesFn Sources = DesktopProxySources;
    std::function<QString(const QString&)> Fetch = FetchPacScript;
    void Start();
    bool Running() const { return Worker.joinable() && !Done; }
signals:
    void Finished(const QStringList& candidates);

private:
    std::thread Worker;
    std::atomic<bool> Done{false};
};
