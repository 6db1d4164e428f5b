// Arbitrary bytes as a call-record file: the reader, the index and the chunk decoder must not
// crash or read past a buffer, and every frame they count is a frame they can read.
#include <QDir>
#include <QFile>
#include <QString>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "media/call_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QString path = QDir::tempPath() + QStringLiteral("/fuzz_call_record_%1.vcx")
                                                       .arg(QString::number(qint64(getpid())));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    TCallRecordReader reader;
    const auto kind = reader.Open(path);
    if (kind == TCallRecordReader::TOpen::FileError)
        return 0;
    if (kind == TCallRecordReader::TOpen::Encrypted && !reader.TryPassword("fuzz"))
        return 0;
    const int frames = reader.BuildIndex();
    static TCallRecordDecoder decoder;
    std::vector<uint8_t> pcm;
    int read = 0;
    for (int n; (n = decoder.DecodeChunk(reader, pcm)) > 0;) {
        read += n;
        if (pcm.size() > size_t(n) * 8192)
            std::abort();
    }
    if (read != frames)
        std::abort();
    if (frames > 0 && !reader.SeekFrame(frames - 1))
        std::abort();
    return 0;
}
