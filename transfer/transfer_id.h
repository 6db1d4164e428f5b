// The sender's draw of a transfer id.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "transfer/transfer_messages.h"

// Whether a record at this id is still live (state other than 0, 6, 7 and 8).
using TIdInUse = std::function<bool(TTransferId)>;
// Two bytes from the strong generator, each 0..254, redrawn while the id is in use or shares
// a byte position with a running call's id. Empty after a bounded number of draws.
std::optional<TTransferId> DrawTransferId(const TIdInUse& inUse,
                                          std::optional<TTransferId> callId = std::nullopt);
