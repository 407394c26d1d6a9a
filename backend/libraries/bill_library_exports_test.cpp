/*
 * Drives a whole checkout through the linked exports on a fixture database. It logs in, opens
 * table A001, orders one dish, totals and prints the pre-bill, then pays; after that it pays a
 * second table, A002, without totalling first. A fake HTTP server answers the pay-code requests,
 * and a settings file written into the program folder sends every print to a "prints" folder. The
 * test then reads the jobs and their QR codes back from disk and counts the server's requests. At
 * the end it removes what it wrote in the program folder.
 */
#include "backend/libraries/bill_library_exports.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backend/commands/back_end_fixture.h"
#include "backend/commands/checkout_commands.h"
#include "backoffice/common/print/ticket_test_support.h"
#include "backoffice/common/qr/printed_qr_testing.h"
#include "platform/net/http_server_fake.h"
#include "platform/text/cp936.h"

namespace backend {
namespace {

using testing::BackEndFixture;
using Lines = std::vector<std::string>;

// Runs one checkout handler on a copy of the request's lines: the code and header are taken from
// those lines, the handler rewrites them in place, and the rewritten lines are returned as its
// answer.
GateLines Handle(void (*handler)(CheckoutServices&, const GateCall&,
                                 GateLines&),
                 CheckoutServices& services, const gate::GateRequest& request) {
  GateLines lines = request.lines();
  const GateCall call{GateCode(lines), GateHeader(lines)};
  handler(services, call, lines);
  return lines;
}

// The search uses the GBK bytes of the UTF-8 text, since a job is compared as raw bytes.
bool Holds(const std::string& job, const std::string& utf8) {
  return job.find(platform::text::ToGbk(utf8).bytes()) != std::string::npos;
}

// The one test of this program: the libraries read their hand-over files
// and settings from the program's folder, which two tests at once would
// share.
TEST(LinkedBillLibrariesTest, TotalsPrintsAndSettlesThroughTheLinkedExports) {
  ::setenv("QV_COMPUTER_NAME", "POS1", 1);  // the demo's counter 1
  // The pay code of the pre-bill from a loopback platform.
  const std::string code_url = "weixin://wxpay/bizpayurl?pr=Q7~x";
  // Answers every request with status 1 and the code_url, the pay code the pre-bill should print;
  // requests() later counts how many times a print asked for a code.
  platform::net::FakeHttpServer dc78(
      [&code_url](const platform::net::FakeHttpRequest&) {
        return platform::net::FakeHttpAnswer{
            200, R"({"status":1,"code_url":")" + code_url + "\"}"};
      });
  // The pre-bill after a fresh total, the receipt after a settlement, and
  // the receipt's e-invoice code.
  auto f = BackEndFixture::Make(
      platform::db::Backend::kSqlite, [](platform::db::Connection& conn) {
        conn.Execute(
            "UPDATE H_S_Character SET Selected = 1 WHERE Character_ID IN "
            "('SWx04', 'SWx06', 'SP29')");
        conn.Execute(
            "UPDATE H_S_WxDc SET apiNo = 'M100', apiKey = 'KEY-1' WHERE ID = "
            "1");
        // These values form the receipt's invoice address checked below: the base address, then
        // shopNo S001, then orderNo made of S001 followed by the bill id.
        conn.Execute(
            "UPDATE H_B_DzfpInfo SET kpewmdz = 'https://fp.example.cn/kp', "
            "fdbzm = 'S001', xsfnsrsbh = '91330000X' WHERE mainId = 1");
      });
  // Made after the fixture; its app_dir() is the test program's folder, the one the exports read
  // their files from.
  LinkedBillLibraries libraries;
  const std::filesystem::path app_dir = libraries.app_dir();
  const std::filesystem::path prints = app_dir / "prints";
  // Emptied first, so jobs left by an earlier run do not enter the job counts below.
  std::filesystem::remove_all(prints);
  std::filesystem::create_directories(prints);
  const std::filesystem::path pictures = app_dir / "pictures";
  std::filesystem::create_directories(pictures);
  std::filesystem::create_directories(app_dir / "SystemSet");
  // The "*" printer entry sends every print to the prints folder, and ApiUrl points at the fake
  // server; binary mode keeps the CRLF line ends as written.
  std::ofstream(app_dir / "SystemSet" / "LocalSysInfo.ini", std::ios::binary)
      << "[Printers]\r\n*=folder:prints\r\n[Collect]\r\nJzErm=1\r\n[EWM]\r\n"
         "MKCC=3\r\n[Dc78]\r\nApiUrl="
      << dc78.base_url() << "\r\n";

  ASSERT_EQ(BackEndFixture::Text(f->Login("1", "0001", "1234"))[1],
            "1 登录成功");
  ASSERT_EQ(BackEndFixture::Text(f->OpenTable("1", "A001", 2, "0001"))[1],
            "开台成功!");
  ASSERT_EQ(BackEndFixture::Text(f->Send(testing::OrderRequest(
                "1", "A001", "12:00:00", {testing::Dish("02101")})))[1],
            "点菜成功!");

  // The fixture's services paired with the linked libraries, so the handlers below reach the real
  // exports.
  CheckoutServices services{f->services(), libraries};
  const Lines total = BackEndFixture::Text(Handle(
      DoSummarizeBill, services, testing::DeskRequest("ZDYJ", "1", "A001")));
  ASSERT_GE(total.size(), 2u);
  // Two guests and one dish at 38.00 give a total of 38.00 to collect.
  EXPECT_EQ(total[1], "人数2 共1道菜,合计38.00,应收38.00");

  // The pre-bill with its pay code.
  EXPECT_EQ(
      BackEndFixture::Text(Handle(DoPrintCheckoutBill, services,
                                  testing::DeskRequest("DJZD", "1", "A001"))),
      (Lines{"DJZD 1", "打结账单成功！"}));
  std::vector<std::string> jobs =
      backoffice::common::testing::FolderJobs(prints);
  // Only the pre-bill has printed so far, tagged as a handheld's print.
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(Holds(jobs[0], "*_Pad\r\n"));
  EXPECT_TRUE(Holds(jobs[0], "结帐单"));
  EXPECT_EQ(backoffice::common::testing::ReadPrintedQrCodes(jobs[0], pictures),
            (std::vector<std::string>{code_url}));
  // One server request so far: the pay code of this pre-bill.
  EXPECT_EQ(dc78.requests().size(), 1u);

  // Totalled already: no second pre-bill, the receipt with the invoice code.
  EXPECT_EQ(
      BackEndFixture::Text(Handle(
          DoCheckoutPay, services,
          testing::CheckoutPayRequest("1", "A001", "38", {{"AliPay", "38"}}))),
      (Lines{"ZFJZ 1", "结账成功！"}));
  platform::db::Connection conn = f->Open();
  const auto bill = conn.QueryFirst(
      "SELECT Bill_ID, CurrentStatus, Lsh, dzfpUrl FROM H_C_BillInfo WHERE "
      "Table_ID = 'A001'");
  EXPECT_EQ(bill->AsInt("CurrentStatus"), 1);
  EXPECT_EQ(bill->AsInt("Lsh"), 1);
  const std::string address = bill->AsText("dzfpUrl");
  // rfind at position 0 tests for a prefix. For example, with a bill id B the address must begin
  // with the base address, "?shopNo=S001&orderNo=S001", then B, then "&amt=38&"; anything after
  // that is not checked.
  EXPECT_EQ(address.rfind("https://fp.example.cn/kp?shopNo=S001&orderNo=S001" +
                              bill->AsText("Bill_ID") + "&amt=38&",
                          0),
            0u)
      << address;
  jobs = backoffice::common::testing::FolderJobs(prints);
  // Only the receipt is added: the bill was already totalled, so no second pre-bill is printed.
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_TRUE(Holds(jobs[1], "存档单"));
  EXPECT_EQ(backoffice::common::testing::ReadPrintedQrCodes(jobs[1], pictures),
            (std::vector<std::string>{address}));

  // A table paid without a total first: the pre-bill, then the receipt.
  ASSERT_EQ(BackEndFixture::Text(f->OpenTable("1", "A002", 2, "0001"))[1],
            "开台成功!");
  ASSERT_EQ(BackEndFixture::Text(f->Send(testing::OrderRequest(
                "1", "A002", "12:05:00", {testing::Dish("02101")})))[1],
            "点菜成功!");
  EXPECT_EQ(
      BackEndFixture::Text(Handle(
          DoCheckoutPay, services,
          testing::CheckoutPayRequest("1", "A002", "38", {{"AliPay", "38"}}))),
      (Lines{"ZFJZ 1", "结账成功！"}));
  jobs = backoffice::common::testing::FolderJobs(prints);
  // Paying without a total adds two jobs, the pre-bill and then the receipt, and that pre-bill
  // asks the server for a second pay code.
  ASSERT_EQ(jobs.size(), 4u);
  EXPECT_TRUE(Holds(jobs[2], "结帐单"));
  EXPECT_TRUE(Holds(jobs[2], "大厅2号"));  // the table's name, as SB02 asks
  EXPECT_TRUE(Holds(jobs[3], "存档单"));
  EXPECT_EQ(dc78.requests().size(), 2u);

  // The hand-over and settings files live in the program folder, which later runs share, so they
  // are removed along with the print and picture folders.
  for (const char* name : {"OptFile/Collect.ini", "OptFile/PayBill.ini",
                           "SystemSet/LocalSysInfo.ini"}) {
    std::filesystem::remove(app_dir / name);
  }
  std::filesystem::remove_all(prints);
  std::filesystem::remove_all(pictures);
}

}  // namespace
}  // namespace backend
