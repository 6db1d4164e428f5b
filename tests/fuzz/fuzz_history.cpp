// Arbitrary bytes as a chat history file: the full reader and the last-lines reader must not
// crash or read past a buffer; appending to the file keeps its bytes and the new record is
// then read back as the contact's last one whenever the file starts with the header.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "chat/history_file.h"
#include "chat/recent_history.h"

namespace {

const std::string kKey = "FUZZ.USER";

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int run = 0;
    const QString file =
        QDir::temp().filePath(QStringLiteral("fuzz_history_%1_%2.vhx")
                                  .arg(QString::number(qint64(getpid())), QString::number(run++)));
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return 0;
        }
        f.write(bytes);
    }
    for (const QString& name : {QStringLiteral("adam"), QString()}) {
        THistoryFile h;
        h.SetKey(kKey.data(), int(kKey.size()));
        h.Load(file, name);
        const auto last = LoadLastHistoryRecords(file, kKey.data(), int(kKey.size()), name, 3);
        Check(last.size() == std::min<size_t>(3, h.Records.size()));
        for (size_t i = 0; i < last.size(); ++i) {
            Check(last[i].Raw == h.Records[h.Records.size() - last.size() + i].Raw);
        }
    }

    AppendHistoryRecord(QStringLiteral("adam"), true, "appended", 45000.5, file, kKey.data(),
                        int(kKey.size()));
    QByteArray after;
    {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly)) {
            after = f.readAll();
        }
    }
    Check(after.startsWith(bytes));
    static const QByteArray header = QByteArray("Vantok History Data File v1.00") + char(0xFF);
    if (bytes.startsWith(header) || header.startsWith(bytes)) {
        THistoryFile h;
        h.SetKey(kKey.data(), int(kKey.size()));
        h.Load(file, QStringLiteral("adam"));
        Check(!h.Records.empty() && h.Records.back().Raw == "appended");
    }
    QFile::remove(file);
    return 0;
}
