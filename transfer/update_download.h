// The update download: over HTTP with libcurl, or through the session in stop-and-wait
// pieces. The file is only kept: written into a private temporary folder (0700, created
// exclusively), within a size cap, checked against the size and MD5 announced, never run.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "session/wire/message_codes.h"  // mcUpdateRequest .. mcUpdateNext


constexpr int64_t UpdateSizeCap = 64LL * 1024 * 1024;

// A private folder of its own under the system's temporary folder, removed with the object
// unless Keep() was called.
class TPrivateTempDir {
public:
    TPrivateTempDir();
    ~TPrivateTempDir();
    bool IsValid() const { return !Path.isEmpty(); }
    const QString& FolderPath() const { return Path; }
    void Keep() { Kept = true; }

private:
    QString Path;
    bool Kept = false;
};

struct TUpdateCheck {
    int64_t Size = -1;  // -1: not announced
    QString Md5;        // lower-case hex; empty: not announced
};

struct TDownloadResult {
    bool Ok = false;
    QString FilePath;  // the kept file
    QString Error;
    long Status = 0;
};

struct THttpDownloadOptions {
    QString ProxyHost;  // empty: no proxy
    uint16_t ProxyPort = 0;
    int64_t Cap = UpdateSizeCap;
    TUpdateCheck Check;
    std::function<void(int64_t done, int64_t total)> Progress;
    const std::atomic<bool>* Stop = nullptr;
};

// GET url (http or https only) into folder/fileName.
TDownloadResult DownloadHttp(const QString& url, const QString& folder, const QString& fileName,
                             const THttpDownloadOptions& options);

// Checks a finished file against what was announced.
bool MatchesCheck(const QString& path, const TUpdateCheck& check, QString& error);

// The download through the session: Request() sends mcUpdateRequest; mcUpdateStart and
// mcUpdateData are taken only while our own request is pending; each piece is answered by
// mcUpdateNext; a download that passes its announced size is aborted.
class TSessionUpdateDownload {
public:
    using TSend = std::function<void(const std::vector<uint8_t>& frame)>;
    TSessionUpdateDownload(uint8_t ownSessionId, TSend send, QString folder, QString fileName);

    void Request();
    void Abort();  // the client ends it: mcUpdateAbort to the server
    // The frames from the server; each returns whether the frame was taken.
    bool OnStart(const uint8_t* frame, size_t len);
    bool OnData(const uint8_t* frame, size_t len);
    void OnServerAbort();

    enum class TState { Idle, Requested, Receiving, Done, Failed };
    TState State() const { return St; }
    bool Running() const { return St == TState::Requested || St == TState::Receiving; }
    int64_t Total() const { return TotalSize; }
    int64_t Received() const { return Got; }
    QString FilePath() const;
    QString Error() const { return Err; }

private:
    void Fail(const QString& error, bool tellServer);
    uint8_t Own;
    TSend Send;
    QString Folder, Name;
    std::unique_ptr<class QFile> File;
    TState St = TState::Idle;
    int64_t TotalSize = 0, Got = 0;
    QString Err;
};
