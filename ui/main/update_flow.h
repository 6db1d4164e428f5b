// The application update without widgets: the question and version texts, the development
// build check and the flow of one update (HTTP addresses first, then the download through
// the session). What is downloaded is a program of another platform: it is kept in a private
// folder, verified and shown, never started.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "session/signin_messages.h"
#include "transfer/update_download.h"

// major "." minor "." release " (build " build ")".
QString VersionText(const TVersion& v);
// The question before an update; empty for a language that asks nothing.
QString UpdateQuestion(int languageIndex, const TVersion& newest, const TVersion& own);

// A development build's version text: "1.2.3 45" or "1.2.3 build 45".
bool ParseDevVersion(const QByteArray& text, TVersion& v);

// GET of a small text: the body of a 2xx answer, nothing on any failure.
using TFetchText =
    std::function<std::optional<QByteArray>(const QString& url, int connectMs, int readMs)>;
// The real fetch with libcurl through the HTTP proxy (empty host: none), at most 64 KiB.
TFetchText CurlFetchText(const QString& proxyHost, uint16_t proxyPort);

// Whether the development build at versionUrl is newer than own; its address (the answer of
// linkUrl) becomes the only update address.
bool CheckDevBuild(const QString& versionUrl, const QString& linkUrl, const TVersion& own,
                   const TFetchText& fetch, QStringList& updateUrls);

// One update run, driven by the window and the frame handlers.
class TUpdateFlow {
public:
    struct THooks {
        std::function<void(const QString& text)> Label;
        std::function<void(int64_t position, int64_t maximum)> Gauge;
        std::function<void()> ShowWindow, CloseWindow;
        std::function<void(const QString& text)> Error;    // not modal
        std::function<void(const QString& path)> Kept;     // the verified file
        std::function<void()> EndSession;                  // no reconnect, session down
        std::function<void(const std::vector<uint8_t>&)> Send;
        // Tries the addresses in order into folder/fileName; calls done on the main thread.
        std::function<void(const QStringList& urls, const QString& folder, const QString& name,
                           std::function<void(const TDownloadResult&)> done)>
            HttpDownload;
    };
    explicit TUpdateFlow(THooks hooks);
    ~TUpdateFlow();

    // The update command with the session connected: the window, then HTTP or the session.
    void Start(const QStringList& urls, uint8_t ownSessionId);
    // The dispatcher's hand-over; frames of no pending request of ours are ignored.
    void OnStart(const uint8_t* frame, size_t len);
    void OnData(const uint8_t* frame, size_t len);
    void OnServerAbort();
    // The window closed or its abort button: a running session download is aborted and the
    // session taken down; an HTTP download is let go.
    void UserAbort(bool sessionConnected);

    bool Active() const { return Phase != TPhase::Idle; }
    bool SessionDownloadRuns() const { return Session && Session->Running(); }
    bool HttpDownloadRuns() const { return Phase == TPhase::Http; }
    QString KeptPath() const { return Kept; }

    static QString FileName() { return QStringLiteral("Vantok.exe"); }

private:
    enum class TPhase { Idle, Http, Session };
    void HttpDone(const TDownloadResult& r);
    void Finish(const QString& path);
    void InternalError();
    THooks H;
    TPhase Phase = TPhase::Idle;
    uint64_t Run = 0;  // an HTTP answer of an earlier run is dropped
    uint8_t Own = 0;
    std::unique_ptr<TPrivateTempDir> Folder;
    std::unique_ptr<TSessionUpdateDownload> Session;
    QString Kept;
};

// The texts of the flow.
QString UpdateInternalErrorText(int languageIndex);
QString UpdateServerAbortText(int languageIndex);
QString UpdateKeptText(int languageIndex, const QString& folder);
QString DevBuildQuestion(int languageIndex);
QString DevBuildFailedText(int languageIndex);
