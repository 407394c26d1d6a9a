// The daily serial of settled bills (`Lsh`): one H_C_ArchivesBillIndex row
// per day ("YYYY-MM-DD") holding the last serial given. The connection's
// thread, inside the settlement's transaction.
#pragma once

#include <string>

#include "platform/db/connection.h"
#include "platform/db/date_time.h"

namespace backoffice::checkout {

// The day's text of `time` as H_C_ArchivesBillIndex.IndexDate holds it.
std::string IndexDateOf(platform::db::DateTime time);

// The next serial of the day of `pay_time`: 1 for the day's first settlement
// (its row is created), else the stored serial + 1. The table is locked
// exclusively until the transaction ends, so two settlements of one day, the
// first two included, never get the same serial; a rollback gives the serial
// back. Throws platform::db::DbError outside a transaction or when a row
// count is not what it must be.
int NextDailySerial(platform::db::Connection& conn,
                    platform::db::DateTime pay_time);

}  // namespace backoffice::checkout
