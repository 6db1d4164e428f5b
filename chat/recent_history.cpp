/*
 * Reads a contact's newest records from the history file and formats the date and header of a
 * history line. Loading takes offsets from the index and checks each record's name before its body
 * is used. If any check fails, the index is dropped and ScanLast walks the whole file instead;
 * both ways return the records oldest first.
 */
#include "chat/recent_history.h"

#include <QLocale>

#include <deque>

#include "chat/history_index.h"
#include "crypto/block_chain.h"
#include "settings/settings_globals.h"

namespace {

// Every record of contact Name in one pass; used when the index cannot be trusted.
std::vector<TChatMess> ScanLast(const QString& FileName, TChainedCipher& cipher,
                                const std::string& wanted, int Count) {
    std::vector<TChatMess> out;
    THistoryScan scan;
    if (!scan.Open(FileName)) {
        return out;
    }
    std::deque<THistoryScan::THead> found;
    THistoryScan::THead head;
    while (scan.NextHead(head)) {
        const bool match = DecryptHistoryName(cipher, head) == wanted;
        scan.SkipBody(head);
        if (match) {
            found.push_back(head);
            // A sliding window over the matches: with Count 2 and matches A, B, C, the third push
            // drops A and leaves B, C.
            if (found.size() > static_cast<size_t>(Count)) {
                found.pop_front();
            }
        }
    }
    out.reserve(found.size());
    for (const auto& h : found) {
        uint8_t* body = scan.ReadAt(h.BodyOffset(), 8 + h.TextLen);
        if (!body) {
            // An unreadable body ends the result here, and the older records already read are
            // kept.
            break;
        }
        // The name is decrypted again directly before its body, as on the indexed path. The scan
        // left the shared chained cipher at the last name in the file, not at this one.
        const std::string name = DecryptHistoryName(cipher, h);
        out.push_back(HistoryRecordFromBody(cipher, h, name, body));
    }
    return out;
}

}  // namespace

std::vector<TChatMess> LoadLastHistoryRecords(const QString& FileName, const void* Key, int KeyLen,
                                              const QString& Name, int Count) {
    std::vector<TChatMess> out;
    // A null key is accepted only together with length 0.
    if (Count <= 0 || KeyLen < 0 || (KeyLen > 0 && !Key)) {
        return out;
    }
    try {
        auto cipher = NewPassphraseBlowfish(Key, static_cast<size_t>(KeyLen), HistoryIvOffset);
        const std::string wanted = HistoryNameBytes(Name);
        const auto offsets =
            LastHistoryOffsets(FileName, EncryptedHistoryName(Key, KeyLen, Name), Count);
        // Without offsets there is no fallback scan: the file is missing or foreign. An empty
        // offset list is different, a valid answer for a contact without records.
        if (!offsets) {
            return out;
        }
        THistoryScan scan;
        if (!scan.Open(FileName)) {
            return out;
        }
        bool sound = true;
        out.reserve(offsets->size());
        int64_t after = 0;
        for (const int64_t at : *offsets) {
            THistoryScan::THead head;
            uint8_t* body = nullptr;
            // The order of the tests matters: the head is read only after a successful seek, and
            // the body is taken only once the name matches. Offsets must also rise without
            // overlap, so after a record that ends at 180 the next may start at 180 but not at
            // 179.
            if (at < after || !scan.Seek(at) || !scan.NextHead(head) ||
                DecryptHistoryName(*cipher, head) != wanted ||
                !(body = scan.TakeBody(head))) {
                sound = false;
                break;
            }
            out.push_back(HistoryRecordFromBody(*cipher, head, wanted, body));
            after = head.End();
        }
        if (!sound) {
            // The index no longer matches the file: drop it and read the file itself.
            ForgetHistoryIndex(FileName);
            // The scan's result replaces the records already collected, so none appears twice.
            out = ScanLast(FileName, *cipher, wanted, Count);
        }
    } catch (...) {
        // Keeps the records read so far.
    }
    return out;
}

QString HistoryDateTimeText(TDateTime When) {
    const QDateTime dt = FromTDateTime(When);
    if (!dt.isValid()) {
        return QString();
    }
    static const char* const kDates[] = {"d.M.yyyy", "M.d.yyyy", "M/d/yyyy"};
    static const char* const kTimes[] = {"H:mm:ss", "H:mm", "h:mm:ss AP", "h:mm AP"};
    const int d = DateFormatIndex >= 0 && DateFormatIndex <= 2 ? DateFormatIndex : 0;
    const int t = TimeFormatIndex >= 0 && TimeFormatIndex <= 3 ? TimeFormatIndex : 0;
    const QLocale c = QLocale::c();
    QString text = c.toString(dt.date(), QString::fromLatin1(kDates[d]));
    // Midnight on 5 March 2024 gives "5.3.2024" with the first formats, and one second later gives
    // "5.3.2024 0:00:01".
    if (dt.time().msecsSinceStartOfDay() != 0) {
        text += QLatin1Char(' ') + c.toString(dt.time(), QString::fromLatin1(kTimes[t]));
    }
    return text;
}

QString HistoryLineHeader(const TChatMess& Mess, const QString& ContactLogin) {
    QString who;
    if (!Mess.Own) {
        who = ContactLogin + QStringLiteral(" (");
    } else if (LanguageIndex == 0) {
        who = QStringLiteral("Já (");
    } else if (LanguageIndex == 1) {
        who = QStringLiteral("Me (");
    }
    return who + HistoryDateTimeText(Mess.When) + QStringLiteral(") :");
}
