/*
 * Prints the pre-bill of a totalled bill. It reads the local ini settings, opens its own
 * connection, and loads the bill, refusing one that is missing or not totalled. It then picks the
 * printer and its profile from the print tag, SC19 and the table's row, and builds the ticket and
 * footer lines with the layout builder. Only after the printer checks pass does it add the
 * pay-code caption and the QR raster from the dc78 platform, put the footer last, and send
 * everything as one raw job. PrintCollectBillsHeadless wraps Print so that every exception becomes
 * a failed outcome.
 */
#include "backoffice/summary/print_collect_bills.h"

#include <exception>
#include <optional>

#include "backoffice/common/data/counter_printer.h"
#include "backoffice/common/data/server_clock.h"
#include "backoffice/common/data/system_params.h"
#include "backoffice/common/host/error_text.h"
#include "backoffice/common/online/dc78_request.h"
#include "backoffice/common/print/ticket_labels.h"
#include "backoffice/common/print/ticket_text.h"
#include "backoffice/common/qr/ticket_qr.h"
#include "backoffice/summary/pay_qr_request.h"
#include "backoffice/summary/pre_bill_layout.h"
#include "platform/core/error.h"
#include "platform/db/connection.h"
#include "platform/files/app_dir.h"
#include "platform/files/ini_file.h"
#include "platform/text/cp936.h"
#include "platform/text/trim.h"

namespace backoffice::summary {
namespace {

using platform::core::Refusal;
using platform::db::Connection;
using platform::db::Row;
using platform::money::Money;
using platform::text::GbkText;

// This document name goes with the raw job to the printer.
constexpr std::string_view kDocumentName = "lmra collect bills";

struct PreBillSettings {
  std::string Title;      // [HuiZong]
  int BillType = 0;       // [Collect]
  bool JzErm = false;     // [Collect] print the pay QR code
  std::string HzErmInfo;  // [Collect] caption above it
  common::QrPictureSettings qr;
  common::TicketLabels labels;
};

// Throws IoError when the ini path cannot be resolved. A BillType outside 0..4, for example 7, is
// read as 0.
PreBillSettings ReadSettings(const std::filesystem::path& app_dir) {
  const auto file =
      platform::files::ResolvePath(app_dir, "SystemSet\\LocalSysInfo.ini");
  if (!file) throw platform::core::IoError(file.reason());
  platform::files::IniFile ini(*file);
  PreBillSettings settings;
  settings.Title = ini.ReadString("HuiZong", "Title", "");
  const int bill_type = ini.ReadInteger("Collect", "BillType", 0);
  settings.BillType = bill_type < 0 || bill_type > 4 ? 0 : bill_type;
  settings.JzErm = ini.ReadBool("Collect", "JzErm", false);
  settings.HzErmInfo = ini.ReadString("Collect", "HzErmInfo", "");
  settings.qr = common::ReadQrPictureSettings(ini);
  settings.labels = common::ReadTicketLabels(ini, PreBillLabels());
  return settings;
}

// Only prices for dish-and-unit pairs that occur in the bill's details are read, keyed the same
// way as PreBillInput::vip_prices. Because emplace keeps the first row, a duplicate key does not
// overwrite.
std::map<std::pair<std::string, std::int64_t>, Money> ReadVipPrices(
    Connection& conn, const std::string& bill_id) {
  std::map<std::pair<std::string, std::int64_t>, Money> prices;
  for (const Row& row : conn.Query(
           "SELECT P.Dish_ID, P.DishUnit_ID, P.VipPrice FROM H_B_DishPrice P "
           "WHERE EXISTS (SELECT 1 FROM H_C_BillDetail D WHERE D.Bill_ID = ? "
           "AND D.Dish_ID = P.Dish_ID AND D.Dish_UnitID = P.DishUnit_ID)",
           {bill_id})) {
    prices.emplace(
        std::make_pair(row.AsText("Dish_ID"), row.AsInt("DishUnit_ID")),
        row.AsMoney("VipPrice"));
  }
  return prices;
}

PreBillOutcome Fail(std::string message) { return {false, std::move(message)}; }

PreBillOutcome Print(const PrintCollectBillsCall& call,
                     common::TicketPrinter& printer) {
  // The settings are read before the connection opens, so a missing ini fails without touching the
  // database.
  const PreBillSettings settings = ReadSettings(call.AppDir);
  Connection conn = Connection::Open(call.ConnStr);
  // The head prints the database server's time, not this computer's.
  const platform::db::DateTime clock = common::ServerClock::Read(conn).Now();
  PreBillInput input;
  input.shop = common::ReadTicketShop(conn);
  const common::SystemFlags flags = common::LoadSystemFlags(conn);
  const common::IdLengths id_lengths = common::LoadIDLengths(conn);

  const auto bill_row = conn.QueryFirst(
      "SELECT * FROM H_C_BillInfo WHERE Bill_ID = ?", {call.BillID});
  // A missing bill has no Table_ID to show, so the message becomes "单号:24010199999 台号: 未汇总.".
  if (!bill_row || !bill_row->AsBool("IfBillChecked")) {
    return Fail("单号:" + call.BillID + " 台号:" +
                (bill_row ? bill_row->AsText("Table_ID") : std::string()) +
                " 未汇总.");
  }
  input.bill = common::TicketBillOf(*bill_row);
  const common::TicketBill& bill = input.bill;
  const auto table = conn.QueryFirst(
      "SELECT * FROM H_B_Table WHERE Table_ID = ?", {bill.Table_ID});

  // The printer: the table's for a handheld's print, else the computer the
  // table names for its pre-bills, else this counter's.
  std::string printer_name;
  common::PrinterProfile profile;
  std::string share_host;
  const std::string handset_port(platform::text::TrimSpaces(
      table ? table->AsText("HandsetPort") : std::string()));
  const std::string bill_computer(platform::text::TrimSpaces(
      table ? table->AsText("PrtBillComputer") : std::string()));
  // A handheld's print ("*_" in the tag) goes to the table's HandsetPort only when SC19 is on and
  // the port is set. It still uses this counter's profile.
  if (call.PrintTag.find("*_") != std::string::npos && flags.On("SC19") &&
      !handset_port.empty()) {
    printer_name = handset_port;
    profile = common::LoadPrinterSetting(conn, call.LocalComputer).profile;
  } else if (!bill_computer.empty()) {
    printer_name = common::SharedPrinterName(bill_computer);
    // A name such as "a;b" is refused before anything is built, and the message shows its shared
    // printer name.
    if (!common::IsPlainHostName(bill_computer)) {
      return Fail(printer_name + " 打印机未连接.");
    }
    share_host = bill_computer;
    profile = common::LoadPrinterSetting(conn, bill_computer).profile;
  } else {
    // This is the only branch where printer_name comes back filled through the argument.
    profile = common::GetPrinterSetting(conn, call.LocalComputer, printer_name);
  }

  std::optional<common::Dc78Account> account;
  // The account is read only when pay codes are switched on; pay_code needs it below.
  if (settings.JzErm) account = common::ReadDc78Account(conn);

  input.BillID = call.BillID;
  input.PrintTag = call.PrintTag;
  input.Title = settings.Title;
  input.BillType = settings.BillType;
  input.lines =
      common::ReadTicketDishLines(conn, bill.Bill_ID, id_lengths.DishTypeLen);
  input.members = common::ReadTicketMembers(conn, bill.Bill_ID);
  // Cancelled dishes are read only under SC10 and Vip prices only under SC32, so with either
  // switch off the builder gets empty data.
  if (flags.On("SC10")) {
    input.cancels = common::ReadTicketCancelLines(conn, bill.Bill_ID);
  }
  if (flags.On("SC32")) input.vip_prices = ReadVipPrices(conn, bill.Bill_ID);
  std::vector<GbkText> lines =
      BuildPreBillLines(input, profile, flags, settings.labels, clock);
  const std::vector<GbkText> footer = PreBillFooterLines(profile, input.shop);

  // A shared computer's print service is checked before the printer name. Both checks come after
  // the lines are built, but before any network request for the code.
  if (!share_host.empty() && !printer.ShareAnswers(printer_name)) {
    return Fail("款台 " + share_host + " 打印服务未共享,错误代码139.");
  }
  if (!printer.Known(printer_name)) {
    return Fail(printer_name + " 打印机未连接.");
  }

  const int table_type =
      table ? static_cast<int>(table->AsInt("Table_Type")) : 0;
  // No pay code is requested for table types 3 and 4, for a bill with nothing to pay, or when the
  // account lacks an ApiNo or ApiKey.
  const bool pay_code = table_type != 3 && table_type != 4 && settings.JzErm &&
                        bill.ActualPay > Money() && account &&
                        !account->ApiNo.empty() && !account->ApiKey.empty();
  if (pay_code && !settings.HzErmInfo.empty()) {
    // The caption goes onto the end of the ticket lines in double width, so it prints just above
    // the picture.
    lines.push_back(profile.CmdDbWd + common::Gbk(settings.HzErmInfo));
  }
  std::string job = common::TicketText(lines);
  std::string msg;
  if (pay_code) {
    try {
      std::string code_url;
      // The last request field, 100, is the rebate sent to the platform. When the request returns
      // false, the job keeps no picture and Msg stays empty.
      if (RequestPayQrCode(common::ReadDc78Settings(call.AppDir), *account,
                           {bill.ActualPay, bill.Bill_ID, bill.Table_ID, 100},
                           code_url)) {
        job += common::TicketQrRasterIn(call.AppDir, "SystemSet\\1013.bmp",
                                        code_url, settings.qr);
      }
    } catch (const std::exception& error) {
      // The pre-bill prints on without a picture.
      msg = "打印二维码错误," + std::string(error.what()) + ".";
    }
  }
  // The footer always follows the picture, and its cut ends the job.
  job += common::TicketText(footer);
  const platform::print::PrintOutcome outcome =
      printer.RawPrint(kDocumentName, job, printer_name);
  // A failed send reports the same "not connected" text as an unknown printer.
  if (!outcome.printed) return Fail(printer_name + " 打印机未连接.");
  return {true, msg};
}

}  // namespace

// std::exception failures get ExportFailureReason's text for this bill; anything else gets a fixed
// message.
PreBillOutcome PrintCollectBillsHeadless(const PrintCollectBillsCall& call,
                                         common::TicketPrinter& printer) {
  try {
    return Print(call, printer);
  } catch (const std::exception& error) {
    return Fail(common::ExportFailureReason(error, call.AppDir,
                                            "PrintCollectBills", call.BillID));
  } catch (...) {
    return Fail("打印结帐单失败.");
  }
}

}  // namespace backoffice::summary
