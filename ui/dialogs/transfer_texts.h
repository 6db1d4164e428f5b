// The texts of the transfers window and of the file-exists dialog, apart from the widgets:
// the connection type and the direction's suffix of each state, the stop button's caption,
// the detail view's values and the byte counts of the dialog.
#pragma once

#include <QString>

#include <cstdint>

#include "transfer/udp_transfer_engine.h"  // TTransferState

QString TransferConnectionText(TTransferState s, bool english);
// A finished transfer names the path it had: relayed, direct, else none.
enum class TTransferPath { None, Direct, Relay };
QString TransferConnectionText(TTransferState s, TTransferPath path, bool english);
// "Příjem"/"Receiving" or "Odesílání"/"Sending" and the state's suffix. With a worker the
// end states tell finished (every byte moved) from stopped.
QString TransferDirectionText(uint8_t direction, TTransferState s, bool hasWorker, int64_t done,
                              int64_t size, bool english);
// "Ukončit přenos"/"Stop transfer" while the transfer can still move, else the remove caption.
QString TransferStopButtonText(TTransferState s, bool english);
// Up to 1024 the number in groups of three and " B"; above that followed by " (", the short
// size and ")".
QString ExistSizeText(int64_t size);

// The detail view's computed values (milliseconds of one clock; end 0: still running).
struct TTransferFigures {
    QString Elapsed;    // "h:mm:ss" or "-"
    QString Speed;      // "12.3 KB/s"
    bool Average = false;  // the speed label reads "average"
    QString Remaining;  // "h:mm:ss" or "-"
    int Percent = 0;
};
TTransferFigures TransferFigures(uint64_t startMs, uint64_t endMs, uint64_t nowMs, int64_t done,
                                 int64_t resumeOffset, int64_t size, int64_t bytesLastSecond);
