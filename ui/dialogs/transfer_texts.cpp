/*
 * Turns a transfer's state and counters into the Czech or English wording and the figures shown by
 * the transfers window, and formats a byte count with its short form. The functions keep no state
 * and touch no widget, so they can be called in any order. The caller supplies the language, the
 * clock readings and the progress; sListBox1Click in the window passes them in and puts the
 * results into its labels.
 */
#include "ui/dialogs/transfer_texts.h"

#include "app/utils/formatting.h"

namespace {

// Both literals are decoded as UTF-8, so this source must stay UTF-8 or the Czech accents come out
// wrong.
QString T(bool english, const char* cz, const char* en) {
    return QString::fromUtf8(english ? en : cz);
}

}  // namespace

QString TransferConnectionText(TTransferState s, bool english) {
    switch (s) {
        case TTransferState::Stopped:
            return T(english, "Tento přenos není aktivní", "Transfer is not active");
        case TTransferState::Requesting:
            return T(english, "Žádost o NAT-Traversal informace...", "Requesting NAT-Traversal data...");
        case TTransferState::Establishing:
            return T(english, "Navazování přímého spojení...", "Establishing direct connection...");
        case TTransferState::Direct:
            return T(english, "Přímé klient - klient (UDP)", "Direct client - client (UDP)");
        case TTransferState::Finished:
            return T(english, "Žádné", "None");
        case TTransferState::DirectFailed:
            return T(english, "Přímé spojení se nezdařilo navázat", "Direct connection failed");
        case TTransferState::Terminated:
            return T(english, "Spojení přerušeno", "Connection terminated");
        case TTransferState::Relayed:
            return T(english, "Přes server (HTTP)", "Relayed by server (HTTP)");
        case TTransferState::RelayConnecting:
            return T(english, "Kontaktování HTTP serveru...", "Connecting to HTTP server...");
        case TTransferState::Cancelled:
            return T(english, "Stornováno", "Cancelled");
        // Waiting and Rejected have no case above and get the dash.
        default:
            return QStringLiteral("-");
    }
}

// The path matters only in the Finished state, where it replaces "None" with the route that was
// used. Finished with path None, and every other state, fall through to the plain state text.
QString TransferConnectionText(TTransferState s, TTransferPath path, bool english) {
    if (s == TTransferState::Finished && path == TTransferPath::Relay)
        return TransferConnectionText(TTransferState::Relayed, english);
    if (s == TTransferState::Finished && path == TTransferPath::Direct)
        return TransferConnectionText(TTransferState::Direct, english);
    return TransferConnectionText(s, english);
}

QString TransferDirectionText(uint8_t direction, TTransferState s, bool hasWorker, int64_t done,
                              int64_t size, bool english) {
    const bool receiving = direction == 2;
    QString text = receiving ? T(english, "Příjem", "Receiving") : T(english, "Odesílání", "Sending");
    const QString stopped = T(english, " - UKONČENO", " - STOPPED");
    switch (s) {
        case TTransferState::Stopped:
        case TTransferState::Cancelled:
            return text + stopped;
        case TTransferState::Waiting:
            return text + (receiving ? T(english, " - ČEKÁNÍ NA ODESÍLATELE...", " - WAITING FOR SENDER...")
                                     : T(english, " - POTVRZENÍ OD PŘÍJEMCE...", " - WAITING CONFIRMATION..."));
        case TTransferState::Rejected:
            return text + T(english, " - PŘÍJEMCE ODMÍTL", " - REJECTED BY RECEIVER");
        case TTransferState::Finished:
        case TTransferState::Terminated:
            // Without a worker the byte count is not consulted and the bare direction is returned.
            if (!hasWorker)
                return text;
            if (done >= size && s == TTransferState::Finished)
                return text + T(english, " - DOKONČENO", " - FINISHED");
            // Reached by Terminated, or by Finished with bytes outstanding. With size 1000, done
            // 400 gives the stopped suffix in either state, while Terminated with done 1000 gets
            // no suffix.
            return done < size ? text + stopped : text;
        default:
            return text;
    }
}

// sBitBtn1Click chooses between removing and stopping by Live(), not by this list, so a new state
// has to be placed to agree with both.
QString TransferStopButtonText(TTransferState s, bool english) {
    switch (s) {
        case TTransferState::Stopped:
        case TTransferState::Finished:
        case TTransferState::DirectFailed:
        case TTransferState::Terminated:
        case TTransferState::Rejected:
        case TTransferState::Cancelled:
            return T(english, "Odstranit záznam", "Remove record");
        default:
            return T(english, "Ukončit přenos", "Stop transfer");
    }
}

QString ExistSizeText(int64_t size) {
    QString digits = QString::number(size < 0 ? -size : size);
    // Works from the right so that earlier insertions do not shift later positions: "1234567"
    // becomes "1234 567" at 4, then "1 234 567" at 1. Stopping above 0 avoids a leading space, and
    // the minus sign is added afterwards so that it is not counted as a digit.
    for (int at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(' '));
    if (size < 0)
        digits.prepend(QLatin1Char('-'));
    QString text = digits + QStringLiteral(" B");
    if (size > 1024)
        text += QStringLiteral(" (") + FormatByteSize(size) + QStringLiteral(")");
    return text;
}

// Example: start 1000, end 0, now 5000, done 512000, resumeOffset 102400 and size 921600 give 4
// seconds, an average of 100 KB/s, 4 seconds remaining and 55 percent.
TTransferFigures TransferFigures(uint64_t startMs, uint64_t endMs, uint64_t nowMs, int64_t done,
                                 int64_t resumeOffset, int64_t size, int64_t bytesLastSecond) {
    TTransferFigures f;
    f.Elapsed = QStringLiteral("-");
    f.Remaining = QStringLiteral("-");
    double seconds = 0;
    if (startMs != 0) {
        const uint64_t until = endMs != 0 ? endMs : nowMs;
        // The comparison comes first because the subtraction is unsigned and would wrap to a huge
        // value if the clock were not past the start.
        seconds = until > startMs ? double(until - startMs) / 1000.0 : 0.0;
        f.Elapsed = SecondsToTimeStr(int(seconds));
    }
    // Bytes up to resumeOffset are left out, otherwise a resumed transfer would show too high an
    // average.
    const double average = seconds > 0 ? double(done - resumeOffset) / seconds / 1024.0 : 0.0;
    // A negative bytesLastSecond means there is no momentary figure; an ended transfer shows its
    // average as well.
    f.Average = bytesLastSecond < 0 || endMs != 0;
    const double speed = f.Average ? average : double(bytesLastSecond) / 1024.0;
    f.Speed = QString::number(speed, 'f', 1) + QStringLiteral(" KB/s");
    // The estimate rests on the average even when Speed shows the last second. Without a positive
    // average it stays "-", which also avoids dividing by zero.
    if (average > 0)
        f.Remaining = SecondsToTimeStr(int(double(size - done) / 1024.0 / average));
    if (size > 0)
        f.Percent = int(done * 100 / size);
    return f;
}
