// The session report a transfer thread sends once the direct path carries the transfer.
#pragma once

#include <cstdint>

#include "transfer/transfer_messages.h"

TTransferBytes DirectTransferReport(uint8_t own, TTransferId id);
