/*
 * Rewrites a history file without one contact's records, or without any, and searches text with
 * ASCII folding. The rewrite walks the record heads with THistoryScan while a second handle copies
 * the kept byte ranges into a QSaveFile, which replaces the old file on commit. The index is
 * forgotten after that, because its offsets no longer fit.
 */
#include "chat/history_edit.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstring>
#include <vector>

#include "chat/history_file.h"
#include "chat/history_index.h"

namespace {

char16_t FoldAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

}  // namespace

THistoryRewrite RewriteHistoryWithout(const QString& FileName, const std::string& EncName) {
    const QFileInfo info(FileName);
    if (!info.exists()) {
        return THistoryRewrite::Missing;
    }
    if (!info.isFile()) {
        return THistoryRewrite::Foreign;
    }
    // Also for root, who could write it anyway: the owner marked it read-only.
    if (!(info.permissions() & QFileDevice::WriteOwner)) {
        return THistoryRewrite::ReadOnly;
    }
    THistoryScan scan;
    if (!scan.Open(FileName)) {
        // Open does not tell a wrong header from a read error, so the size decides: 31 bytes or
        // more count as foreign, fewer as failed.
        return info.size() >= HistoryHeaderSize ? THistoryRewrite::Foreign
                                                 : THistoryRewrite::Failed;
    }
    QFile in(FileName);
    if (!in.open(QIODevice::ReadOnly)) {
        return THistoryRewrite::Failed;
    }
    QSaveFile out(FileName);
    // Direct writing would overwrite the old file in place, and a failure halfway would then
    // damage it.
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly)) {
        return THistoryRewrite::Failed;
    }
    const int64_t size = scan.FileSize();
    QByteArray header = in.read(HistoryHeaderSize);
    bool ok = header.size() == HistoryHeaderSize && out.write(header) == header.size();
    // Runs of kept records are copied in pieces of at most 1 MiB.
    int64_t runStart = HistoryHeaderSize;
    int64_t end = HistoryHeaderSize;
    auto copy = [&](int64_t from, int64_t to) {
        while (ok && from < to) {
            const int64_t n = std::min<int64_t>(to - from, 1 << 20);
            if (!in.seek(from)) {
                ok = false;
                break;
            }
            const QByteArray part = in.read(n);
            ok = part.size() == n && out.write(part) == n;
            from += n;
        }
    };
    THistoryScan::THead head;
    while (ok && scan.NextHead(head)) {
        // Names are compared in encrypted form: every record's chain restarts at the IV, so equal
        // names under one key have equal bytes and no key is needed here.
        const bool drop = EncName.empty() ||
                          (head.NameLen == EncName.size() &&
                           std::memcmp(head.Name.data(), EncName.data(), EncName.size()) == 0);
        if (drop) {
            // Writes the kept run before the dropped record. With records at 31, 131 and 231 and
            // the middle one dropped, this copies 31 to 131, and the last copy starts at 231.
            copy(runStart, head.Offset);
            runStart = head.End();
        }
        scan.SkipBody(head);
        end = head.End();
    }
    (void)end;
    // The kept run and whatever follows the last whole record.
    copy(runStart, size);
    if (!ok) {
        out.cancelWriting();
        return THistoryRewrite::Failed;
    }
    in.close();
    if (!out.commit()) {
        return THistoryRewrite::Failed;
    }
    ForgetHistoryIndex(FileName);
    return THistoryRewrite::Done;
}

bool ContainsFoldingAscii(const QString& Hay, const QString& Needle) {
    const qsizetype n = Needle.size();
    if (n == 0 || n > Hay.size()) {
        return false;
    }
    const char16_t* h = reinterpret_cast<const char16_t*>(Hay.utf16());
    const char16_t* d = reinterpret_cast<const char16_t*>(Needle.utf16());
    for (qsizetype i = 0; i + n <= Hay.size(); ++i) {
        qsizetype j = 0;
        while (j < n && FoldAscii(h[i + j]) == FoldAscii(d[j])) {
            ++j;
        }
        if (j == n) {
            return true;
        }
    }
    return false;
}
