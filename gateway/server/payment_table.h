// The payment-method table "txt\付款方式表.txt" that the gateway writes for
// itself on first start (code 1-5, name 6-25, short code 26-34, enabled flag
// 35-37, parameter 38-137; GBK, CR LF). Main thread.
#pragma once

#include "gateway/server/gate_files.h"

namespace gateway::server {

// The eight lines of a new table.
GateLines DefaultPaymentMethodLines();

// Writes the table when AppDir has none; an existing table is never touched.
// Returns whether it was written. Throws platform::core::IoError.
bool WritePaymentMethodTableIfMissing();

}  // namespace gateway::server
