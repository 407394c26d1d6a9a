// `NewBillID`: the next bill number of the server's day, YYMMDD followed by
// the day's counter of H_S_MaxIDRule (ProName "BillID") padded to 5 digits,
// never one that H_C_BillInfo holds already. Runs inside the caller's
// transaction and holds the exclusive lock on H_S_MaxIDRule until it ends,
// so two programs drawing at once never get the same number. The
// connection's thread.
#pragma once

#include <string>

#include "platform/db/connection.h"
#include "platform/db/date_time.h"

namespace backend {

// The number for counter `counter` of day `day` ("YYMMDD" + at least five
// digits; a counter above 99999 is written in full).
std::string BillNumberText(platform::db::DateTime day, long long counter);

// Takes the next number for the day of `server_time` and records it in the
// rule row (created for a new day). Throws platform::db::DbError outside a
// transaction or on a database error.
std::string NewBillID(platform::db::Connection& conn,
                      platform::db::DateTime server_time);

}  // namespace backend
