// Arbitrary bytes laid over a sound sidecar index (from an offset the first two bytes give,
// the rest cut or extended by the third): the last lines read through it must equal those of
// a full load of the history, and nothing may crash or read past a buffer.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "chat/history_file.h"
#include "chat/history_index.h"
#include "chat/recent_history.h"

namespace {

const std::string kKey = "FUZZ.USER";

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

QByteArray ReadAll(const QString& name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QString file =
        QDir::temp().filePath(QStringLiteral("fuzz_index_%1.vhx").arg(qint64(getpid())));
    static QByteArray sound;
    if (sound.isEmpty()) {
        QFile::remove(file);
        for (int i = 0; i < 40; ++i) {
            AppendHistoryRecord(i % 3 ? QStringLiteral("adam") : QStringLiteral("eva"), i % 2,
                                "text " + std::to_string(i), 45000 + i, file, kKey.data(),
                                int(kKey.size()));
        }
        std::atomic<bool> stop{false};
        Check(BuildHistoryIndex(file, stop));
        sound = ReadAll(HistoryIndexFile(file));
        Check(!sound.isEmpty());
    }
    if (size < 3) {
        return 0;
    }
    QByteArray side = sound;
    const qsizetype at = (data[0] | data[1] << 8) % (side.size() + 1);
    const QByteArray over(reinterpret_cast<const char*>(data + 3), qsizetype(size - 3));
    side.replace(at, std::min<qsizetype>(over.size(), side.size() - at), over);
    if (data[2] & 0x80) {
        side.truncate(side.size() * (data[2] & 0x7F) / 128);
    }
    {
        QFile f(HistoryIndexFile(file));
        Check(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(side);
    }
    DropHistoryIndexMemory(file);
    for (const QString& name : {QStringLiteral("adam"), QStringLiteral("eva")}) {
        THistoryFile h;
        h.SetKey(kKey.data(), int(kKey.size()));
        h.Load(file, name);
        for (const int count : {1, 5, 100}) {
            const auto last = LoadLastHistoryRecords(file, kKey.data(), int(kKey.size()), name, count);
            Check(last.size() == std::min<size_t>(size_t(count), h.Records.size()));
            for (size_t i = 0; i < last.size(); ++i) {
                Check(last[i].Raw == h.Records[h.Records.size() - last.size() + i].Raw);
            }
        }
    }
    Check(IndexedHistoryEnd(file) == QFile(file).size());
    return 0;
}
