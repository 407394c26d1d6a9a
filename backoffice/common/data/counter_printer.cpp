/*
 * Resolves which printer a counter computer prints on and loads that printer model's command
 * strings and line widths. GetPrinterSetting reads all counter rows once in Computer_ID order and
 * finds this computer's row with FindCounterComputer. When ShareCounter names another counter, it
 * follows it to that row in the same list, then loads the chosen model through LoadProfile. Every
 * refusal is thrown before the output name is written. RawPrint hands one job to the printer and
 * copies its failure message.
 */
#include "backoffice/common/data/counter_printer.h"

#include <utility>

#include "backoffice/common/data/counter_info.h"
#include "platform/core/error.h"
#include "platform/db/row.h"
#include "platform/text/cp936.h"

namespace backoffice::common {
namespace {

using platform::db::Row;
using platform::db::Rows;

// Matches by numeric Computer_ID, not by name; the first row with that id wins.
const Row* FindCounter(const Rows& rows, std::int64_t computer_id) {
  for (const Row& row : rows) {
    if (row.AsInt("Computer_ID") == computer_id) return &row;
  }
  return nullptr;
}

platform::text::GbkText Command(const Row& row, std::string_view column) {
  return platform::text::ToGbk(row.AsText(column));
}

PrinterProfile LoadProfile(platform::db::Connection& conn, int model_id) {
  const auto row = conn.QueryFirst(
      "SELECT * FROM H_S_PrinterModel WHERE PrinterModel_ID = ?", {model_id});
  if (!row) {
    throw platform::core::Refusal("打印机型号 " + std::to_string(model_id) +
                                  " 未设置.");
  }
  PrinterProfile profile;
  profile.PrinterModelId = model_id;
  profile.CmdInit = Command(*row, "CmdInit");
  profile.CmdCut = Command(*row, "CmdCut");
  profile.CmdNormal = Command(*row, "CmdNormal");
  // A single 0 byte is appended after the column's text, so the test's "\x1b!" becomes the three
  // bytes "\x1b!\0".
  profile.CmdNormal += platform::text::GbkText(std::string(1, '\0'));
  profile.CmdDbHt = Command(*row, "CmdDbHt");
  profile.CmdDbWd = Command(*row, "CmdDbWd");
  profile.CmdDbWdAndHt = Command(*row, "CmdDbWdAndHt");
  profile.SpaceCount = static_cast<int>(row->AsInt("SpaceCount"));
  profile.NrCHarNum = static_cast<int>(row->AsInt("NrCHarNum"));
  profile.WdCHarNum = static_cast<int>(row->AsInt("WdCHarNum"));
  return profile;
}

}  // namespace

std::string SharedPrinterName(std::string_view computer_name) {
  return "\\\\" + std::string(computer_name) + "\\" +
         std::string(kLocalPrinterName);
}

PrinterProfile GetPrinterSetting(platform::db::Connection& conn,
                                 std::string_view computer_name,
                                 std::string& printer_name) {
  // In counter order, as FindCounterComputer reads them everywhere: of two
  // names that differ only in case the same counter is this computer's.
  const Rows counters =
      conn.Query("SELECT * FROM H_S_CounterComputer ORDER BY Computer_ID");
  const Row* own = FindCounterComputer(counters, computer_name);
  if (own == nullptr) {
    throw platform::core::Refusal(UnknownCounterMessage(computer_name));
  }
  const std::int64_t share = own->AsInt("ShareCounter");
  std::string name;
  std::int64_t model_id = 0;
  // A ShareCounter of 0 or of the counter's own id means its own printer. For example, POS2 with
  // ShareCounter 1 prints to \\POS1\pxqt with counter 1's model.
  if (share != 0 && share != own->AsInt("Computer_ID")) {
    const Row* shared = FindCounter(counters, share);
    if (shared == nullptr) {
      throw platform::core::Refusal("款台 " + std::to_string(share) +
                                    " 未设置,不能共享其打印机.");
    }
    name = SharedPrinterName(shared->AsText("Computer_Name"));
    model_id = shared->AsInt("PrinterType");
  } else {
    name = std::string(kLocalPrinterName);
    model_id = own->AsInt("PrinterType");
  }
  // This fallback applies to a shared counter's model as well as to this computer's own.
  if (model_id == 0) model_id = 1;
  PrinterProfile profile = LoadProfile(conn, static_cast<int>(model_id));
  // printer_name is assigned only after LoadProfile succeeds, so a refused model leaves the
  // caller's value untouched.
  printer_name = std::move(name);
  return profile;
}

PrinterSettings LoadPrinterSetting(platform::db::Connection& conn,
                                   std::string_view computer_name) {
  PrinterSettings settings;
  settings.profile =
      GetPrinterSetting(conn, computer_name, settings.CurPrinter);
  return settings;
}

platform::print::PrintOutcome RawPrint(platform::print::Printer& printer,
                                       std::string_view document_name,
                                       const platform::text::GbkText& text,
                                       std::string_view printer_name,
                                       std::string& message) {
  platform::print::PrintOutcome outcome =
      printer.RawPrint(document_name, text.view(), printer_name);
  // Only a failed outcome overwrites message; the outcome itself is returned whole for the
  // caller's log.
  if (!outcome.printed) message = outcome.message;
  return outcome;
}

}  // namespace backoffice::common
