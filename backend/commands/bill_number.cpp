/*
 * Draws bill numbers from the per-day counter row of H_S_MaxIDRule. NewBillID locks that table and
 * reads the day's counter, then formats YYMMDD plus the counter and steps past any number
 * H_C_BillInfo already holds. The insert or update of the rule row is queued with ExecuteLater.
 */
#include "backend/commands/bill_number.h"

#include <chrono>
#include <cstdio>

namespace backend {

namespace {

using namespace std::chrono;

year_month_day DateOfTime(platform::db::DateTime time) {
  // floor<days> drops the time of day, leaving the calendar date.
  return year_month_day(floor<days>(time));
}

// "YYYY-MM-DD", the CurDate of the rule row.
std::string RuleDate(platform::db::DateTime time) {
  const year_month_day date = DateOfTime(time);
  char text[16];
  std::snprintf(
      text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

bool BillExists(platform::db::Connection& conn, const std::string& bill_id) {
  return conn
      .QueryFirst("SELECT Bill_ID FROM H_C_BillInfo WHERE Bill_ID = ?",
                  {bill_id})
      .has_value();
}

}  // namespace

std::string BillNumberText(platform::db::DateTime day, long long counter) {
  const year_month_day date = DateOfTime(day);
  char text[40];
  // "%05lld" pads to five digits but prints a larger counter in full. For example, 2024-06-01 with
  // counter 1 gives "24060100001", and counter 123456 gives "240601123456".
  std::snprintf(text, sizeof text, "%02d%02u%02u%05lld",
                static_cast<int>(date.year()) % 100,
                static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), counter);
  return text;
}

std::string NewBillID(platform::db::Connection& conn,
                      platform::db::DateTime server_time) {
  const std::string cur_date = RuleDate(server_time);
  // The lock is taken before the read, so a second drawer waits rather than reading the same
  // counter.
  conn.LockTableExclusive("H_S_MaxIDRule");
  const auto rule = conn.QueryFirst(
      "SELECT BillID FROM H_S_MaxIDRule WHERE CurDate = ? AND ProName = ?",
      {cur_date, "BillID"});
  // No row for the day starts at 1; otherwise the stored value plus one, so 7 gives 8.
  long long counter = rule ? rule->AsInt("BillID") + 1 : 1;
  std::string number = BillNumberText(server_time, counter);
  // The rule's row is written with the statements that follow.
  if (!rule) {
    // If the loop below moves the number on, the UPDATE queued after this insert overwrites the
    // row.
    conn.ExecuteLater(
        "INSERT INTO H_S_MaxIDRule (ProName, Code, CurDate, BillID) "
        "VALUES (?, ?, ?, ?)",
        {"BillID", number, cur_date, counter});
  }
  // A number already taken (a bill made elsewhere) moves the counter on.
  bool moved = rule.has_value();
  while (BillExists(conn, number)) {
    ++counter;
    number = BillNumberText(server_time, counter);
    moved = true;
  }
  if (moved) {
    conn.ExecuteLater(
        "UPDATE H_S_MaxIDRule SET BillID = ?, Code = ? "
        "WHERE CurDate = ? AND ProName = ?",
        {counter, number, cur_date, "BillID"});
  }
  return number;
}

}  // namespace backend
