/*
 * Prints a settled bill's checkout receipt without any display: ReceiptRun::Run wraps Print, which
 * opens a connection and reads LocalSysInfo.ini, the bill, its table, and the bill's payments,
 * meal tickets, collections and cancellations, then hands them to BuildReceiptLines. The table's
 * copy count and the print options decide how many copies print and whether they go to the counter
 * printer or to the shared printer of the table's handheld computer. With switch SP29, a positive
 * ActualPay and an e-invoice row, PrintWithInvoiceQr instead prints one job carrying the invoicing
 * page's QR code and stores that page address on the bill. After the receipts, a payment whose
 * mode opens the cash box sends the drawer job. error_ holds the latest failure text, and every
 * outcome carries it.
 */
#include "backoffice/checkout/print_pay_bills.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <set>
#include <vector>

#include "backoffice/checkout/receipt_layout.h"
#include "backoffice/checkout/short_url.h"
#include "backoffice/common/data/counter_printer.h"
#include "backoffice/common/data/server_clock.h"
#include "backoffice/common/data/system_params.h"
#include "backoffice/common/host/error_text.h"
#include "backoffice/common/print/ticket_labels.h"
#include "backoffice/common/print/ticket_rows.h"
#include "backoffice/common/print/ticket_text.h"
#include "backoffice/common/qr/ticket_qr.h"
#include "platform/core/error.h"
#include "platform/db/connection.h"
#include "platform/files/app_dir.h"
#include "platform/files/ini_file.h"
#include "platform/money/money_text.h"
#include "platform/net/http_client.h"
#include "platform/text/cp936.h"
#include "platform/text/trim.h"

namespace backoffice::checkout {
namespace {

using platform::core::Refusal;
using platform::db::Connection;
using platform::db::Row;
using platform::money::Money;
using platform::text::GbkText;

// Settings read once per run from LocalSysInfo.ini; each integer key outside its allowed range
// falls back to 0 through InRange.
struct ReceiptSettings {
  int Style = 0;         // [Dzfp] 0: QR receipt and a copy, 1: QR receipt
  int ShortUrlMode = 0;  // [Dzfp] 1: shorten the invoice address
  int BillType = 0;      // [Pay]
  std::string Title;     // [djcd]
  // Picture options for the invoice QR code, passed to TicketQrRasterIn.
  common::QrPictureSettings qr;
  // Where to ask for a short invoice address; used only when ShortUrlMode is 1.
  ShortUrlService short_url;
  // Receipt label texts, read with ReceiptLabels() as the defaults.
  common::TicketLabels labels;
};

int InRange(const platform::files::IniFile& ini, std::string_view section,
            std::string_view key, int fallback, int low, int high) {
  const int value = ini.ReadInteger(section, key, fallback);
  return value < low || value > high ? fallback : value;
}

// Throws when the ini path cannot be resolved, and Run turns that into a failed outcome. The
// short-url service is read relative to the ini's own folder, not the app folder.
ReceiptSettings ReadSettings(const std::filesystem::path& app_dir) {
  const auto file =
      platform::files::ResolvePath(app_dir, "SystemSet\\LocalSysInfo.ini");
  if (!file) throw platform::core::IoError(file.reason());
  platform::files::IniFile ini(*file);
  ReceiptSettings settings;
  settings.labels = common::ReadTicketLabels(ini, ReceiptLabels());
  settings.Style = InRange(ini, "Dzfp", "Style", 0, 0, 1);
  settings.ShortUrlMode = InRange(ini, "Dzfp", "ShortUrlMode", 0, 0, 1);
  settings.qr = common::ReadQrPictureSettings(ini);
  settings.BillType = InRange(ini, "Pay", "BillType", 0, 0, 4);
  settings.Title = ini.ReadString("djcd", "Title", "");
  settings.short_url = ReadShortUrlService(ini, file->parent_path());
  return settings;
}

// Collects the PaymentIndex of each enabled payment mode whose OpenCashBox is nonzero; Print
// matches each payment's PayMode against this set to decide whether the drawer opens. The ORDER BY
// has no effect on a set.
std::set<int> CashDrawerModes(Connection& conn) {
  std::set<int> modes;
  for (const Row& row :
       conn.Query("Select * from H_B_PaymentMode where ifUse = 1 Order by "
                  "OrderID,PaymentIndex")) {
    if (row.AsInt("OpenCashBox") != 0) {
      modes.insert(static_cast<int>(row.AsInt("PaymentIndex")));
    }
  }
  return modes;
}

// Payment rows in ID order, the order in which they reach the receipt builder; a bill without
// payments gives an empty vector.
std::vector<ReceiptPayment> ReadPayments(Connection& conn,
                                         const std::string& bill_id) {
  std::vector<ReceiptPayment> payments;
  for (const Row& row :
       conn.Query("SELECT * FROM H_C_BillPayment WHERE Bill_ID = ? ORDER BY ID",
                  {bill_id})) {
    ReceiptPayment pay;
    pay.PayMode = static_cast<int>(row.AsInt("PayMode"));
    pay.PayModeName = row.AsText("PayModeName");
    pay.PayModeparamName = row.AsText("PayModeparamName");
    pay.Param1 = row.AsText("Param1");
    pay.Param2 = row.AsText("Param2");
    pay.PayAmount = row.AsMoney("PayAmount");
    pay.MoneyParam1 = row.AsMoney("MoneyParam1");
    pay.MoneyParam2 = row.AsMoney("MoneyParam2");
    pay.YF = static_cast<int>(row.AsInt("YF"));
    payments.push_back(std::move(pay));
  }
  return payments;
}

// Meal tickets in IndexID then Ticket_ID order, each as name, count and total.
std::vector<ReceiptMealTicket> ReadMealTickets(Connection& conn,
                                               const std::string& bill_id) {
  std::vector<ReceiptMealTicket> tickets;
  for (const Row& row :
       conn.Query("SELECT * FROM H_C_PaymentTicket WHERE Bill_ID = ? ORDER BY "
                  "IndexID, Ticket_ID",
                  {bill_id})) {
    tickets.push_back({row.AsText("Ticket_Name"),
                       static_cast<int>(row.AsInt("Amount")),
                       row.AsMoney("Total")});
  }
  return tickets;
}

// Collection entries with the highest collection number first, as CollectTimes DESC orders them.
std::vector<ReceiptCollect> ReadCollects(Connection& conn,
                                         const std::string& bill_id) {
  std::vector<ReceiptCollect> collects;
  for (const Row& row :
       conn.Query("SELECT * FROM H_C_CollectTimes WHERE Bill_ID = ? ORDER BY "
                  "CollectTimes DESC",
                  {bill_id})) {
    collects.push_back({static_cast<int>(row.AsInt("CollectTimes")),
                        row.AsDateTime("CollectTime"),
                        static_cast<int>(row.AsInt("DisCount")),
                        row.AsMoney("CollectMoney")});
  }
  return collects;
}

// The invoicing page of the bill, as the e-invoice setting builds it; the
// values are percent-encoded.
std::string LongInvoiceAddress(const Row& dzfp,
                               const common::TicketBill& bill) {
  // The shop code fdbzm is used twice, as shopNo and as the prefix of orderNo, so shop S001 and
  // bill 24060100001 give orderNo S00124060100001; amt is the bill's ActualPay formatted as money,
  // for example 34.25.
  const std::string shop = dzfp.AsText("fdbzm");
  const auto value = [](const std::string& text) {
    return platform::net::PercentEncode(text);
  };
  return dzfp.AsText("kpewmdz") + "?shopNo=" + value(shop) +
         "&orderNo=" + value(shop + bill.Bill_ID) +
         "&amt=" + value(platform::money::FormatMoney(bill.ActualPay)) +
         "&orderDate=" + value(common::IsoDate(bill.PayBillTime)) +
         "&nsrsbh=" + value(dzfp.AsText("xsfnsrsbh"));
}

// One print run for one call. It keeps references to the call and the printer, so it must not
// outlive them, and it builds up the printer name and error text as it goes.
class ReceiptRun {
 public:
  ReceiptRun(const PrintPayBillsCall& call, common::TicketPrinter& printer)
      : call_(call), printer_(printer) {}

  // No exception escapes. A caught std::exception gives ok=false with error_ (any earlier job
  // failure) followed by ExportFailureReason's text; anything else gives error_ followed by a
  // fixed failure message.
  ReceiptOutcome Run() {
    try {
      return Print();
    } catch (const std::exception& error) {
      return {false,
              error_ + common::ExportFailureReason(
                           error, call_.AppDir, "PrintPayBills", call_.BillID)};
    } catch (...) {
      return {false, error_ + "打印结账单失败."};
    }
  }

 private:
  // Every outcome carries error_, so a run that reaches its end can still report the last job
  // failure.
  ReceiptOutcome Done(bool ok) { return {ok, error_}; }

  // One job; a failure's message becomes the error text.
  bool Send(std::string_view document, std::string_view bytes) {
    const platform::print::PrintOutcome outcome =
        printer_.RawPrint(document, bytes, printer_name_);
    // A successful job does not clear error_, so an earlier failure's text survives later
    // successful jobs.
    if (!outcome.printed) error_ = outcome.message;
    return outcome.printed;
  }

  ReceiptOutcome Print() {
    // The connection opens before the settings are read; a failure in either throws and ends the
    // run through Run's handlers.
    Connection conn = Connection::Open(call_.ConnStr);
    const ReceiptSettings settings = ReadSettings(call_.AppDir);
    // The receipt builder prints the server's clock, not this computer's.
    const platform::db::DateTime clock = common::ServerClock::Read(conn).Now();
    ReceiptInput input;
    input.shop = common::ReadTicketShop(conn);
    const common::SystemFlags flags = common::LoadSystemFlags(conn);
    const common::IdLengths id_lengths = common::LoadIDLengths(conn);
    const std::set<int> drawer_modes = CashDrawerModes(conn);

    const auto bill_row = conn.QueryFirst(
        "SELECT * FROM H_C_BillInfo WHERE Bill_ID = ?", {call_.BillID});
    // A missing bill ends the run with ok=false before anything prints.
    if (!bill_row) {
      error_ = "单据 " + call_.BillID + " 不存在.";
      return Done(false);
    }
    input.bill = common::TicketBillOf(*bill_row);
    const common::TicketBill& bill = input.bill;
    // The table may be missing; each later use then falls back to zero copies and no handheld
    // computer.
    const auto table = conn.QueryFirst(
        "SELECT * FROM H_B_Table WHERE Table_ID = ?", {bill.Table_ID});

    // Options containing bd anywhere mark a reprint, which always prints one copy whatever the
    // table's PrtPayBillCnt.
    const bool reprint = call_.Options.find("bd") != std::string::npos;
    const std::int64_t copies =
        reprint ? 1 : (table ? table->AsInt("PrtPayBillCnt") : 0);
    // Zero or negative copies, or no table row on a first print, print nothing, not even the
    // drawer job. The run still counts as done: ok is true and the message names the table.
    if (copies < 1) {
      error_ = bill.Table_ID + " 存档单打印份数为零.";
      return Done(true);
    }

    // Surrounding spaces are trimmed, so ' POS2 ' names POS2.
    const std::string handheld_computer(platform::text::TrimSpaces(
        table ? table->AsText("HsPrtBillComputer") : std::string()));
    common::PrinterProfile profile;
    // The handheld path needs both *_ in the options and a named computer; otherwise the local
    // counter's printer setting is used.
    if (call_.Options.find("*_") != std::string::npos &&
        !handheld_computer.empty()) {
      // The share name is set before the host-name check so that the refusal message names the
      // printer that would have been used.
      printer_name_ = common::SharedPrinterName(handheld_computer);
      if (!common::IsPlainHostName(handheld_computer)) {
        error_ = printer_name_ + " 打印机未连接.";
        return Done(false);
      }
      // The printer profile comes from the handheld computer's setting, not the local counter's.
      profile = common::LoadPrinterSetting(conn, handheld_computer).profile;
    } else {
      // GetPrinterSetting receives printer_name_, which is still empty at this point; every later
      // job goes to printer_name_.
      profile =
          common::GetPrinterSetting(conn, call_.LocalComputer, printer_name_);
    }

    input.BillID = call_.BillID;
    input.Options = call_.Options;
    input.Title = settings.Title;
    input.BillType = settings.BillType;
    input.lines =
        common::ReadTicketDishLines(conn, bill.Bill_ID, id_lengths.DishTypeLen);
    input.members = common::ReadTicketMembers(conn, bill.Bill_ID);
    input.payments = ReadPayments(conn, bill.Bill_ID);
    input.meal_tickets = ReadMealTickets(conn, bill.Bill_ID);
    input.collects = ReadCollects(conn, bill.Bill_ID);
    // Cancelled lines reach the receipt only with switch SP12.
    if (flags.On("SP12")) {
      input.cancels = common::ReadTicketCancelLines(conn, bill.Bill_ID);
    }
    std::optional<Row> dzfp;
    // The invoice path needs SP29 and an ActualPay above zero; a bill paid 0, or no e-invoice row
    // with mainId 1, leaves dzfp empty, and the plain path prints.
    if (flags.On("SP29") && bill.ActualPay > Money()) {
      dzfp = conn.QueryFirst("SELECT * FROM H_B_DzfpInfo WHERE mainId = 1");
    }

    const std::vector<GbkText> lines =
        BuildReceiptLines(input, profile, flags, settings.labels, clock);
    // The counts cover all payments: one drawer-mode payment is enough to open the drawer, and
    // card payments matter only to SP02 below.
    int drawer_payments = 0;
    int card_payments = 0;
    for (const ReceiptPayment& pay : input.payments) {
      if (drawer_modes.count(pay.PayMode) != 0) ++drawer_payments;
      if (IsCardPayMode(pay.PayMode)) ++card_payments;
    }
    const std::vector<GbkText> closing =
        ReceiptClosingLines(profile, flags, input.shop.welcome);
    const std::vector<GbkText> feed = ReceiptFeedLines(profile);

    if (dzfp) {
      if (!PrintWithInvoiceQr(conn, settings, input, *dzfp, lines, closing,
                              feed)) {
        return Done(false);
      }
    } else {
      // Plain path: receipt lines, closing lines and feed form one text, printed as a separate job
      // per copy.
      std::vector<GbkText> all = lines;
      all.insert(all.end(), closing.begin(), closing.end());
      all.insert(all.end(), feed.begin(), feed.end());
      const std::string text = common::TicketText(all);
      // The first copy's outcome does not stop the loop; a failure only sets error_.
      Send(common::kBillDocumentName, text);
      // Any of these switches forces exactly one extra copy instead of copies - 1. With the
      // table's 3 copies and SP24, two receipts print; with 2 copies and none of these switches,
      // two also print.
      const bool one_more = flags.On("SP24") ||
                            (flags.On("SP02") && card_payments > 0) ||
                            (flags.On("SP05") && bill.Table_Type >= 3);
      const std::int64_t more = one_more ? 1 : copies - 1;
      for (std::int64_t i = 0; i < more; ++i) {
        Send(common::kBillDocumentName, text);
      }
    }
    // The drawer opens after all receipts, and only when Print gets this far; a failure on the
    // invoice path returns before this point.
    if (drawer_payments > 0) {
      Send(common::kCashBoxDocumentName, common::kCashDrawerPulse);
    }
    return Done(true);
  }

  // The receipt with the invoice QR code (and, with Style 0, a copy without
  // it) in one job. False when the printer cannot be reached or the job
  // fails: nothing more is printed.
  bool PrintWithInvoiceQr(Connection& conn, const ReceiptSettings& settings,
                          const ReceiptInput& input, const Row& dzfp,
                          const std::vector<GbkText>& lines,
                          const std::vector<GbkText>& closing,
                          const std::vector<GbkText>& feed) {
    // Both the unanswered-share check and a failed job report this same not-connected text.
    const std::string not_connected = printer_name_ + " 打印机未连接.";
    // This is checked first, so nothing is stored on the bill when the printer cannot be reached.
    if (!printer_.ShareAnswers(printer_name_)) {
      error_ = not_connected;
      return false;
    }
    const common::TicketBill& bill = input.bill;
    std::string address(platform::text::TrimSpaces(bill.dzfpUrl));
    // A non-blank stored address is reused. Otherwise the long address is built, shortened when
    // ShortUrlMode is 1 and the service answers, and written to the bill so that reprints print
    // the same code.
    if (address.empty()) {
      const std::string long_address = LongInvoiceAddress(dzfp, bill);
      address = long_address;
      std::string short_address;
      if (settings.ShortUrlMode == 1 &&
          RequestShortUrl(settings.short_url, long_address, call_.AppDir,
                          short_address)) {
        address = short_address;
      }
      conn.Execute("UPDATE H_C_BillInfo SET dzfpUrl = ? WHERE Bill_ID = ?",
                   {address, bill.Bill_ID});
    } else {
      address = bill.dzfpUrl;
    }
    // The first copy holds the receipt lines, then the QR raster and the hint text xptsxx, then
    // the feed; the closing lines go only into the Style 0 copy.
    std::string job = common::TicketText(lines);
    if (!address.empty()) {
      try {
        // The picture is drawn via SystemSet\1012.bmp under the app folder. A Refusal from drawing
        // skips both the raster and the hint, and its text stays in the outcome while ok remains
        // true.
        job += common::TicketQrRasterIn(call_.AppDir, "SystemSet\\1012.bmp",
                                        address, settings.qr);
        job += common::Gbk(dzfp.AsText("xptsxx")).view();
      } catch (const Refusal& refusal) {
        // No picture rather than a blank one; the receipt still prints.
        error_ = "打印二维码错误," + std::string(refusal.what()) + ".";
      }
    }
    job += common::TicketText(feed);
    // Style 0 adds a second copy without the code to the same job; beyond the zero check, the
    // table's copy count plays no part on this path.
    if (settings.Style == 0) {
      std::vector<GbkText> copy = lines;
      copy.insert(copy.end(), closing.begin(), closing.end());
      job += common::TicketText(copy);
      job += common::TicketText(feed);
    }
    // Everything is one job: if it fails, the run ends false and no drawer job follows.
    const platform::print::PrintOutcome outcome =
        printer_.RawPrint(common::kBillDocumentName, job, printer_name_);
    if (!outcome.printed) {
      error_ = not_connected;
      return false;
    }
    return true;
  }

  const PrintPayBillsCall& call_;
  common::TicketPrinter& printer_;
  // Set by the printer setting or to the handheld computer's share name; each job is sent here.
  std::string printer_name_;
  // The latest failure text; a later failure overwrites an earlier one.
  std::string error_;
};

}  // namespace

// A fresh run per call, so printer name and error text never carry over between calls.
ReceiptOutcome PrintPayBillsHeadless(const PrintPayBillsCall& call,
                                     common::TicketPrinter& printer) {
  return ReceiptRun(call, printer).Run();
}

}  // namespace backoffice::checkout
