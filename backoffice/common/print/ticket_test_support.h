// Test support for the ticket builders: a printer profile whose commands are
// marker strings, switches by code, fixed times, the lines as UTF-8 and a
// slice of them, the bill and the cancelled line both tickets' tests start
// from, and the jobs of a print folder.
// Tests only; any thread.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "backoffice/common/data/counter_printer.h"
#include "backoffice/common/data/system_params.h"
#include "backoffice/common/print/ticket_rows.h"
#include "platform/db/date_time.h"
#include "platform/money/money.h"
#include "platform/text/cp936.h"

namespace backoffice::common::testing {

// N = `width` bytes a line, W = `width` / 2 double-width characters; the
// commands are markers ("<I>" initialise, "<N>" and its 0 byte normal ...).
inline PrinterProfile MarkerProfile(int width = 32, int space_count = 2) {
  PrinterProfile profile;
  profile.CmdInit = platform::text::GbkText("<I>");
  profile.CmdCut = platform::text::GbkText("<C>");
  profile.CmdNormal = platform::text::GbkText(std::string("<N>\0", 4));
  profile.CmdDbHt = platform::text::GbkText("<H>");
  profile.CmdDbWd = platform::text::GbkText("<W>");
  profile.CmdDbWdAndHt = platform::text::GbkText("<WH>");
  profile.SpaceCount = space_count;
  profile.NrCHarNum = width;
  profile.WdCHarNum = width / 2;
  return profile;
}

// The switches named on, every other one off.
inline SystemFlags Switches(std::initializer_list<const char*> on) {
  std::map<std::string, SwitchRow, std::less<>> rows;
  for (const char* code : on) rows[code].Selected = true;
  return SystemFlags(std::move(rows));
}

inline platform::db::DateTime At(int year, int month, int day, int hour,
                                 int minute, int second = 0) {
  return *platform::db::MakeDateTime(year, month, day, hour, minute, second);
}

inline std::vector<std::string> Utf8(
    const std::vector<platform::text::GbkText>& lines) {
  std::vector<std::string> out;
  for (const platform::text::GbkText& line : lines) {
    out.push_back(platform::text::FromGbk(line));
  }
  return out;
}

// The lines from the first that begins with `from`, `count` of them (fewer
// at the end); one line "no line <from>" when none begins so.
inline std::vector<std::string> Slice(const std::vector<std::string>& lines,
                                      const std::string& from,
                                      std::size_t count) {
  const auto start = std::find_if(
      lines.begin(), lines.end(),
      [&](const std::string& line) { return line.rfind(from, 0) == 0; });
  if (start == lines.end()) return {"no line " + from};
  const std::size_t left = static_cast<std::size_t>(lines.end() - start);
  return std::vector<std::string>(start, start + std::min(count, left));
}

// `yuan` yuan and `fen` fen.
inline platform::money::Money Yuan(std::int64_t yuan, std::int64_t fen = 0) {
  return platform::money::Money::FromYuan(yuan) +
         platform::money::Money::FromFen(fen);
}

// A dish line with serial `id` at `price` (also its original price).
inline TicketDishLine Dish(std::int64_t id, const char* dish, const char* name,
                           platform::money::Money price,
                           platform::money::Money amount,
                           platform::money::Money sub_total,
                           const char* unit = "份") {
  TicketDishLine line;
  line.ID = id;
  line.Dish_OrderID = id;
  line.Dish_ID = dish;
  line.Dish_Name = name;
  line.Dish_Unit = unit;
  line.Dish_Price = price;
  line.Dish_OriginalPrice = price;
  line.Dish_Amount = amount;
  line.Dish_SubTotal = sub_total;
  return line;
}

// `count` blanks and `count` hyphens.
inline std::string B(int count) { return std::string(count, ' '); }
inline std::string D(int count) { return std::string(count, '-'); }

// The rule of a MarkerProfile of `width`.
inline std::string Rule(int width = 32) { return "<I>" + D(width); }

// Bill 240601000012 of table A001 ("大厅1号", hall 1) for 4 guests, served by
// 张三.
inline TicketBill PlainTicketBill() {
  TicketBill bill;
  bill.Bill_ID = "240601000012";
  bill.Table_ID = "A001";
  bill.Table_Name = "大厅1号";
  bill.Hall_ID = 1;
  bill.CustAmount = 4;
  bill.Waiter_Name = "张三";
  return bill;
}

// One 拍黄瓜 of 12.50 cancelled at 18:50:01 "客人不要", marked by `status`.
inline TicketCancelLine CancelledCucumber(int status) {
  TicketCancelLine line;
  line.Bill_CurrentStatus = status;
  line.Dish_Name = "拍黄瓜";
  line.Dish_Unit = "份";
  line.Dish_Amount = Yuan(1);
  line.Dish_SubTotal = Yuan(12, 50);
  line.CancelDishTime = At(2024, 6, 1, 18, 50, 1);
  line.Dish_CancelReason = "客人不要";
  return line;
}

// The jobs a folder sink holds in `folder`, oldest first (raw bytes).
inline std::vector<std::string> FolderJobs(
    const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> jobs;
  for (const std::filesystem::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    jobs.emplace_back(std::istreambuf_iterator<char>(in),
                      std::istreambuf_iterator<char>());
  }
  return jobs;
}

}  // namespace backoffice::common::testing
