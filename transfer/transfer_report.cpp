/*
 * Builds the report bytes through BuildTransferReport, passing the id's Hi before Lo.
 */
#include "transfer/transfer_report.h"

#include "media/session_report.h"

TTransferBytes DirectTransferReport(uint8_t own, TTransferId id) {
    return BuildTransferReport(own, id.Hi, id.Lo);
}
