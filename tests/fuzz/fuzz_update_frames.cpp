// Arbitrary frames from the server into a pending update download through the session. The
// input is cut into frames by a length byte each; the first byte chooses the first frame's
// code when the input should begin with a request. Whatever arrives: the file never holds
// more than was announced, holds exactly what was taken, every frame sent is a two-byte
// request, next or abort, and nothing is sent after the download ended.
#include <cstdint>
#include <vector>

#include <QFile>
#include <QString>

#include "transfer/update_download.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TPrivateTempDir dir;
    if (!dir.IsValid()) {
        return 0;
    }
    std::vector<std::vector<uint8_t>> sent;
    TSessionUpdateDownload d(9, [&](const std::vector<uint8_t>& f) { sent.push_back(f); },
                             dir.FolderPath(), QStringLiteral("Vantok.exe"));
    if (size > 0 && (data[0] & 1)) {
        d.Request();
    }
    size_t i = size > 0 ? 1 : 0;
    while (i < size) {
        const size_t len = std::min<size_t>(data[i], size - i - 1);
        const uint8_t* frame = data + i + 1;
        i += 1 + len;
        const bool ended = d.State() == TSessionUpdateDownload::TState::Done ||
                           d.State() == TSessionUpdateDownload::TState::Failed;
        const size_t before = sent.size();
        if (len > 0 && frame[0] == mcUpdateAbort) {
            d.OnServerAbort();
        } else if (len > 0 && frame[0] == mcUpdateStart) {
            d.OnStart(frame, len);
        } else {
            d.OnData(frame, len);
        }
        if (ended && sent.size() != before) {
            __builtin_trap();  // an ended download answered
        }
        if (d.Received() > d.Total()) {
            __builtin_trap();
        }
    }
    for (const auto& f : sent) {
        if (f.size() != 2 || f[1] != 9 ||
            (f[0] != mcUpdateRequest && f[0] != mcUpdateNext && f[0] != mcUpdateAbort)) {
            __builtin_trap();
        }
    }
    if (d.State() == TSessionUpdateDownload::TState::Done) {
        QFile f(d.FilePath());
        if (!f.open(QIODevice::ReadOnly) || f.size() != d.Total()) {
            __builtin_trap();
        }
        f.remove();
    } else if (d.State() == TSessionUpdateDownload::TState::Failed &&
               QFile::exists(dir.FolderPath() + QStringLiteral("/Vantok.exe"))) {
        __builtin_trap();  // a failed download leaves no partial file
    }
    return 0;
}
