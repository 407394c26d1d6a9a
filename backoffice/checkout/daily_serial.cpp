/*
 * Hands out the per-day serial of settled bills from H_C_ArchivesBillIndex: it locks the table,
 * raises the day's row by one or creates it at 1 when absent, then reads the value back.
 */
#include "backoffice/checkout/daily_serial.h"

#include "platform/db/db_error.h"

namespace backoffice::checkout {

std::string IndexDateOf(platform::db::DateTime time) {
  return platform::db::FormatDateTime(time).substr(0, 10);
}

int NextDailySerial(platform::db::Connection& conn,
                    platform::db::DateTime pay_time) {
  const std::string day = IndexDateOf(pay_time);
  // Locking before the UPDATE means two settlers cannot both find no row and both insert 1.
  conn.LockTableExclusive("H_C_ArchivesBillIndex");
  const std::int64_t raised = conn.Execute(
      "UPDATE H_C_ArchivesBillIndex SET IndexValue = COALESCE(IndexValue, 0) "
      "+ 1 WHERE IndexDate = ?",
      {day});
  // Zero rows raised means the day has no row yet, so it starts at 1.
  if (raised == 0) {
    if (conn.Execute("INSERT INTO H_C_ArchivesBillIndex (IndexDate, "
                     "IndexValue) VALUES (?, 1)",
                     {day}) != 1) {
      throw platform::db::DbError("daily serial of " + day +
                                  " could not be started");
    }
  } else if (raised != 1) {
    throw platform::db::DbError("daily serial of " + day + " is kept twice");
  }
  const auto row = conn.QueryFirst(
      "SELECT IndexValue FROM H_C_ArchivesBillIndex WHERE IndexDate = ?",
      {day});
  if (!row) {
    throw platform::db::DbError("daily serial of " + day + " is missing");
  }
  return static_cast<int>(row->AsInt("IndexValue"));
}

}  // namespace backoffice::checkout
