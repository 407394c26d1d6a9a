// One whole receipt with the e-invoice QR code: PrintPayBills of a settled
// bill of 10 lines on the demo restaurant on SQLite, from the database reads
// to the job in a print folder (the picture drawn, saved and converted each
// time). Milliseconds per receipt; prints only.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "backoffice/checkout/checkout_test_bills.h"
#include "backoffice/checkout/print_pay_bills.h"
#include "backoffice/common/data/demo_database.h"
#include "platform/core/error.h"
#include "platform/db/insert_row.h"

namespace backoffice::checkout {
namespace {

// The bill ID that the benchmark inserts and prints.
constexpr const char* kBill = "24060100001";

void BM_ReceiptWithInvoiceQr(benchmark::State& state) {
  const auto db =
      common::testing::DemoDatabase::Make(platform::db::Backend::kSqlite);
  const std::filesystem::path dir = db->dir();
  std::filesystem::create_directories(dir / "SystemSet");
  std::filesystem::create_directories(dir / "prints");
  // Style=1 keeps each job to one receipt, without the second copy.
  std::ofstream(dir / "SystemSet" / "LocalSysInfo.ini", std::ios::binary)
      << "[EWM]\r\nMKCC=3\r\n[Dzfp]\r\nStyle=1\r\n";
  {
    platform::db::Connection conn = db->Open();
    testing::InsertBill(conn, testing::PlainBill(kBill, 10));
    conn.Execute("UPDATE H_C_BillInfo SET CurrentStatus = 1, Lsh = 1");
    platform::db::InsertRow(conn, "H_C_BillPayment",
                            {{"Bill_ID", kBill},
                             {"PayMode", 0},
                             {"PayModeName", "现金"},
                             {"PayAmount", platform::money::Money::FromYuan(1)},
                             {"YF", 0}});
    // SP29 and the e-invoice row send every run down the QR path.
    conn.Execute(
        "UPDATE H_S_Character SET Selected = 1 WHERE Character_ID = 'SP29'");
    conn.Execute(
        "UPDATE H_B_DzfpInfo SET kpewmdz = 'https://fp.example.cn/kp', fdbzm "
        "= 'S001', xsfnsrsbh = '91330000X' WHERE mainId = 1");
  }
  // Every printer name maps to the prints folder, so each job lands there as a file.
  platform::print::PrinterMap map;
  map.Set("*", {platform::print::SinkKind::kFolder, (dir / "prints").string(),
                "", 0});
  common::TicketPrinter printer(std::move(map));
  PrintPayBillsCall call;
  call.BillID = kBill;
  call.ConnStr = db->connection_string();
  // bd prints exactly one copy regardless of the table's copy count.
  call.Options = "bd";
  call.AppDir = dir;
  call.LocalComputer = "POS1";
  // After the first iteration the bill keeps its stored invoice address, so later runs reuse it
  // instead of building it again; the picture is still drawn each time.
  for (auto _ : state) {
    const ReceiptOutcome outcome = PrintPayBillsHeadless(call, printer);
    // Any message, even with ok true, means part of the receipt did not print, so the timing would
    // not be of a whole receipt.
    if (!outcome.ok || !outcome.Msg.empty()) {
      state.SkipWithError(outcome.Msg.c_str());
      break;
    }
    // Emptying the print folder is kept out of the timing.
    state.PauseTiming();
    std::filesystem::remove_all(dir / "prints");
    std::filesystem::create_directories(dir / "prints");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ReceiptWithInvoiceQr)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace backoffice::checkout
