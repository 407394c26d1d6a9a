/*
 * Tests PrintPayBillsHeadless against a demo database on SQLite and PostgreSQL, with the receipts
 * printed into folders and read back as jobs. The fixture inserts a settled two-line bill paid in
 * cash. Its helpers set the table's copy count, switch on the e-invoice setting, read the stored
 * invoice address and run a print with given options and computer. The cases cover copy counts and
 * reprints, a missing bill, handheld printing, a share that does not answer, the invoice QR path
 * with stored, long and shortened addresses and its failures, and how RequestShortUrl reads the
 * service's answers.
 */
#include "backoffice/checkout/print_pay_bills.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backoffice/checkout/checkout_test_bills.h"
#include "backoffice/checkout/short_url.h"
#include "backoffice/common/data/demo_database.h"
#include "backoffice/common/print/ticket_print_testing.h"
#include "backoffice/common/qr/printed_qr_testing.h"
#include "platform/db/insert_row.h"
#include "platform/net/http_server_fake.h"
#include "platform/text/cp936.h"

namespace backoffice::checkout {
namespace {

namespace fs = std::filesystem;
using platform::db::Backend;
using platform::money::Money;
using platform::net::FakeHttpAnswer;
using platform::net::FakeHttpRequest;
using platform::net::FakeHttpServer;

// The bill number SetUp inserts; every query and call here uses it.
constexpr const char* kBill = "24060100001";
// The exact bytes the drawer job must equal; the explicit length keeps the embedded zero byte.
const std::string kDrawer("\x1b\x70\x00\x64\x64", 5);
// The demo's 80 mm profile: the feed (4 blanks) and the cut end each copy.
const std::string kFeedAndCut = " \r\n \r\n \r\n \r\n\x1dV\x42\x10\r\n";
// What LongInvoiceAddress yields for InvoiceSetting's defaults and SetUp's bill: orderNo joins the
// shop code and the bill ID, and amt is the bill's ActualPay.
const std::string kLongAddress =
    "https://fp.example.cn/kp?shopNo=S001&orderNo=S00124060100001&amt=34.25"
    "&orderDate=2024-06-01&nsrsbh=91330000X";

// Expected text in GBK bytes, the form the jobs carry it in.
std::string Gbk(const std::string& utf8) {
  return platform::text::ToGbk(utf8).bytes();
}

// Counts occurrences, overlapping ones included, since each search resumes one byte after the
// previous hit.
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

// TicketPrintTest provides the database, conn(), Settings, Jobs and the folder printers used here.
class PrintPayBillsTest : public common::testing::TicketPrintTest {
 protected:
  void SetUp() override {
    TicketPrintTest::SetUp();
    // When the base fixture skips this backend, no bill is inserted.
    if (IsSkipped()) return;
    // A bill of 34.25 settled at 19:45:30 with cash, 50 tendered.
    testing::InsertBill(conn(), testing::PlainBill(kBill, 2));
    conn().Execute(
        "UPDATE H_C_BillInfo SET CurrentStatus = 1, Lsh = 3, OddDishMoney = "
        "ActualPay, PayBillComputer_ID = 1, Casher_ID = '0001', Casher_Name = "
        "'张三', Table_Type = 1, MakeBillTime = ?, PayBillTime = ? WHERE "
        "Bill_ID = ?",
        {*platform::db::MakeDateTime(2024, 6, 1, 18, 30),
         *platform::db::MakeDateTime(2024, 6, 1, 19, 45, 30), kBill});
    Pay(0, "现金", Money::FromUnits(342500), Money::FromYuan(50));
  }

  // Adds a payment row; tendered goes into MoneyParam1 and defaults to zero.
  void Pay(int mode, const char* name, Money amount, Money tendered = {}) {
    platform::db::InsertRow(conn(), "H_C_BillPayment",
                            {{"Bill_ID", kBill},
                             {"PayMode", mode},
                             {"PayModeName", name},
                             {"PayAmount", amount},
                             {"MoneyParam1", tendered},
                             {"YF", 0}});
  }
  // Table A001 is the inserted bill's table, as the zero-copies message shows.
  void Copies(int copies) {
    conn().Execute(
        "UPDATE H_B_Table SET PrtPayBillCnt = ? WHERE Table_ID = 'A001'",
        {copies});
  }
  // Turns on SP29 and fills the e-invoice row that LongInvoiceAddress reads.
  void InvoiceSetting(const std::string& address = "https://fp.example.cn/kp") {
    conn().Execute(
        "UPDATE H_S_Character SET Selected = 1 WHERE Character_ID = 'SP29'");
    conn().Execute(
        "UPDATE H_B_DzfpInfo SET kpewmdz = ?, fdbzm = 'S001', xsfnsrsbh = "
        "'91330000X' WHERE mainId = 1",
        {address});
  }
  // The bill's dzfpUrl, which stays empty until the invoice path stores an address.
  std::string StoredAddress() {
    return conn()
        .QueryFirst("SELECT dzfpUrl FROM H_C_BillInfo WHERE Bill_ID = ?",
                    {kBill})
        ->AsText(0);
  }

  // A fresh folder printer per call, so no printer state carries between prints.
  ReceiptOutcome Print(const std::string& options = "") {
    // Every printer prints into prints/ unless told otherwise.
    common::TicketPrinter printer = FolderPrinter();
    return Print(printer, options);
  }
  // Runs a print as the given counter computer, POS1 by default.
  ReceiptOutcome Print(common::TicketPrinter& printer,
                       const std::string& options,
                       const std::string& computer = "POS1") {
    PrintPayBillsCall call;
    call.BillID = kBill;
    call.ConnStr = db_->connection_string();
    call.Options = options;
    call.AppDir = db_->dir();
    call.LocalComputer = computer;
    return PrintPayBillsHeadless(call, printer);
  }
};

TEST_P(PrintPayBillsTest, PrintsTheTablesCopiesThenOpensTheDrawer) {
  // Two copies give two identical receipt jobs and then the drawer job: three jobs in all.
  Copies(2);
  const ReceiptOutcome outcome = Print();
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.Msg, "");
  const std::vector<std::string> jobs = Jobs();
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs[0], jobs[1]);
  // The demo's 80 mm printer: 21 double-width characters, title centred.
  EXPECT_EQ(jobs[0].rfind("\x1b@\x1b!\x30"
                          "   " +
                              Gbk("千味小馆存档单\r\n"),
                          0),
            0u);
  const std::string tail =
      Gbk("paybilltm:24-06-01 19:45:30\r\n") + "\x1b@ \r\n" + kFeedAndCut;
  EXPECT_EQ(jobs[0].substr(jobs[0].size() - tail.size()), tail);
  EXPECT_NE(jobs[0].find(Gbk("付款:")), std::string::npos);
  EXPECT_EQ(jobs[2], kDrawer);

  // One more copy, whatever the table says, with SP24.
  fs::remove_all(db_->dir() / "prints");
  fs::create_directory(db_->dir() / "prints");
  Copies(3);
  conn().Execute(
      "UPDATE H_S_Character SET Selected = 1 WHERE Character_ID = 'SP24'");
  EXPECT_TRUE(Print().ok);
  // SP24 turns the table's 3 copies into one extra copy, so two receipts print.
  EXPECT_EQ(Jobs().size(), 3u);  // two copies and the drawer
}

TEST_P(PrintPayBillsTest, NoCopiesPrintNothingButAReprintPrintsOne) {
  // Zero copies still count as ok, with the table's message and no drawer job.
  Copies(0);
  const ReceiptOutcome none = Print();
  EXPECT_TRUE(none.ok);
  EXPECT_EQ(none.Msg, "A001 存档单打印份数为零.");
  EXPECT_TRUE(Jobs().empty());  // and the drawer stays closed

  // A reprint ignores the zero count and prints the options text bd as the receipt's first line.
  const ReceiptOutcome reprint = Print("bd");
  EXPECT_TRUE(reprint.ok);
  const std::vector<std::string> jobs = Jobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].rfind("\x1b@\x1b!\x20"
                          "bd\r\n",
                          0),
            0u);
  EXPECT_EQ(jobs[1], kDrawer);
}

TEST_P(PrintPayBillsTest, ABillThatDoesNotExistPrintsNothing) {
  // Without the bill row the run ends false, even for a reprint.
  conn().Execute("DELETE FROM H_C_BillInfo");
  const ReceiptOutcome outcome = Print("bd");
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.Msg, "单据 24060100001 不存在.");
  EXPECT_TRUE(Jobs().empty());
}

TEST_P(PrintPayBillsTest, HandheldReceiptsPrintOnTheTablesComputer) {
  // The spaces around POS2 are trimmed before the share name is built.
  conn().Execute(
      "UPDATE H_B_Table SET HsPrtBillComputer = ' POS2 ' WHERE Table_ID = "
      "'A001'");
  // Counter 2 with a printer of its own.
  conn().Execute(
      "UPDATE H_S_CounterComputer SET ShareCounter = 0 WHERE Computer_ID = 2");
  fs::create_directory(db_->dir() / "pos2");
  platform::print::PrinterMap map;
  map.Set("\\\\POS2\\pxqt", Folder("pos2"));
  // Refusing every other name proves the receipt went to POS2's share.
  map.SetRefused("*", "not this one");
  common::TicketPrinter printer(std::move(map));
  // The options *_Pad both select the handheld path and print as the first line.
  EXPECT_TRUE(Print(printer, "*_Pad").ok);
  const std::vector<std::string> jobs = Jobs("pos2");
  ASSERT_EQ(jobs.size(), 2u);
  // Counter 2's 58 mm profile: 16 double-width characters.
  EXPECT_EQ(jobs[0].rfind("\x1b@\x1b!\x20*_Pad\r\n\x1b@\x1b!\x30"
                          " " +
                              Gbk("千味小馆存档单\r\n"),
                          0),
            0u);

  // A computer name that is no plain host name is never a printer.
  conn().Execute(
      "UPDATE H_B_Table SET HsPrtBillComputer = 'a;b' WHERE Table_ID = "
      "'A001'");
  map = platform::print::PrinterMap();
  map.Set("*", Folder("prints"));
  common::TicketPrinter everywhere(std::move(map));
  // a;b fails the host-name check: the outcome is false, the message names the share, and neither
  // folder gets a new job.
  const ReceiptOutcome refused = Print(everywhere, "*_Pad");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.Msg, "\\\\a;b\\pxqt 打印机未连接.");
  EXPECT_TRUE(Jobs().empty());
  EXPECT_EQ(Jobs("pos2").size(), 2u);
}

// On the plain path, a share that does not answer only sets the message; ok stays true.
TEST_P(PrintPayBillsTest, ASharedPrinterThatDoesNotAnswerStillEndsTheRun) {
  // Counter 2 prints on counter 1's share; counter 1 does not answer.
  common::TicketPrinter printer = SilentSharePrinter(1);
  Copies(2);
  const ReceiptOutcome outcome = Print(printer, "", "POS2");
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.Msg, "\\\\127.0.0.1\\pxqt 打印机未共享,错误代码 139 .");
}

TEST_P(PrintPayBillsTest, TheInvoiceQrCodeScansToTheBillsInvoicingPage) {
  InvoiceSetting();
  // Style stays 0 here, so the single job holds the receipt with the code and then a copy without
  // it.
  Settings("[EWM]\r\nMKCC=3\r\n");
  const ReceiptOutcome outcome = Print();
  EXPECT_TRUE(outcome.ok) << outcome.Msg;
  EXPECT_EQ(outcome.Msg, "");
  const std::vector<std::string> jobs = Jobs();
  ASSERT_EQ(jobs.size(), 2u);  // the receipt job and the drawer
  EXPECT_EQ(jobs[1], kDrawer);
  // The printed code decodes to the long address, and the bill stores that same address.
  EXPECT_EQ(common::testing::ReadPrintedQrCodes(jobs[0], db_->dir()),
            (std::vector<std::string>{kLongAddress}));
  EXPECT_EQ(StoredAddress(), kLongAddress);
  EXPECT_TRUE(fs::exists(db_->dir() / "SystemSet" / "1012.bmp"));
  // Style 0: the receipt with the code and the hint, then a copy without it
  // that ends with the closing line.
  const std::string hint = Gbk("扫码开具电子发票");
  // The hint follows the raster directly, then a space and the line end.
  const std::size_t raster_end = jobs[0].find("\x1b\x33\x1e\n");
  ASSERT_NE(raster_end, std::string::npos);
  EXPECT_EQ(jobs[0].substr(raster_end + 4, hint.size() + 3), hint + " \r\n");
  // Two paybilltm lines and two feed-and-cut runs show the two copies in one job.
  EXPECT_EQ(Count(jobs[0], Gbk("paybilltm:")), 2u);
  EXPECT_EQ(Count(jobs[0], kFeedAndCut), 2u);
  EXPECT_EQ(jobs[0].substr(jobs[0].size() - 5 - kFeedAndCut.size()),
            "\x1b@ \r\n" + kFeedAndCut);

  // A reprint prints the stored address; Style 1 prints no second copy.
  conn().Execute("UPDATE H_C_BillInfo SET dzfpUrl = 'http://t.cn/ab~c'");
  Settings("[EWM]\r\nMKCC=3\r\n[Dzfp]\r\nStyle=1\r\n");
  fs::remove_all(db_->dir() / "prints");
  fs::create_directory(db_->dir() / "prints");
  EXPECT_TRUE(Print("bd").ok);
  const std::string reprint = Jobs().at(0);
  // "~" is printed as it stands, not read as an escape.
  EXPECT_EQ(common::testing::ReadPrintedQrCodes(reprint, db_->dir()),
            (std::vector<std::string>{"http://t.cn/ab~c"}));
  EXPECT_EQ(Count(reprint, Gbk("paybilltm:")), 1u);
}

TEST_P(PrintPayBillsTest, ShortUrlRefusalsLeaveTheLongAddress) {
  FakeHttpServer service([](const FakeHttpRequest&) {
    // Every answer is a refusal, so each attempt at shortening fails.
    return FakeHttpAnswer{200, R"({"err":1,"msg":"busy"})"};
  });
  InvoiceSetting();
  Settings("[EWM]\r\nMKCC=3\r\n[Dzfp]\r\nShortUrlMode=1\r\nShortUrlService=" +
           service.base_url() + "\r\n");
  EXPECT_TRUE(Print().ok);
  const auto requests = service.requests();
  // Four posts, each answer logged as one line in RunLog/temp.txt; the long address is then stored
  // and printed.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/urlzip.json");
  EXPECT_EQ(requests[0].body,
            "url=" + platform::net::PercentEncode(kLongAddress));
  std::ifstream log(db_->dir() / "RunLog" / "temp.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  EXPECT_EQ(lines, std::vector<std::string>(4, R"({"err":1,"msg":"busy"})"
                                               "\r"));
  EXPECT_EQ(StoredAddress(), kLongAddress);
  EXPECT_EQ(common::testing::ReadPrintedQrCodes(Jobs().at(0), db_->dir()),
            (std::vector<std::string>{kLongAddress}));
}

TEST_P(PrintPayBillsTest, AQrCodeThatCannotPrintLeavesTheReceipt) {
  InvoiceSetting();
  struct Case {
    const char* settings;
    const char* msg;
  };
  // An oversized picture and a code too large for the chosen version both make the drawing fail.
  const Case cases[] = {
      {"[EWM]\r\nWidth=800\r\nHeight=800\r\n",
       "打印二维码错误,二维码图片 800×800 超出打印缓冲区."},
      {"[EWM]\r\nMKXH=1\r\n", "打印二维码错误,二维码内容超出第 1 版的容量."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    fs::remove_all(db_->dir() / "prints");
    fs::create_directory(db_->dir() / "prints");
    Settings(c.settings);
    const ReceiptOutcome outcome = Print();
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.Msg, c.msg);
    const std::vector<std::string> jobs = Jobs();
    // Each failure still yields the receipt job, with both copies but without raster or hint,
    // followed by the drawer job.
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_TRUE(platform::image::ReadEscPosRasters(jobs[0]).empty());
    EXPECT_EQ(jobs[0].find(Gbk("扫码开具电子发票")), std::string::npos);
    EXPECT_EQ(Count(jobs[0], Gbk("paybilltm:")), 2u);
    EXPECT_EQ(jobs[1], kDrawer);
  }
}

TEST_P(PrintPayBillsTest, AnInvoiceReceiptWithoutItsPrinterPrintsNothing) {
  InvoiceSetting();
  platform::print::PrinterMap map;
  map.SetRefused("*", "no printer here");
  common::TicketPrinter printer(std::move(map));
  // When the share does not answer, nothing prints, ok is false and the bill keeps an empty
  // address.
  const ReceiptOutcome outcome = Print(printer, "");
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.Msg, "pxqt 打印机未连接.");
  EXPECT_EQ(StoredAddress(), "");
}

// Each test runs once per backend and is named by BackendName.
INSTANTIATE_TEST_SUITE_P(Backends, PrintPayBillsTest,
                         ::testing::Values(Backend::kSqlite,
                                           Backend::kPostgresql),
                         [](const auto& info) {
                           return std::string(
                               common::testing::BackendName(info.param));
                         });

TEST(RequestShortUrlTest, AnswersOfTheService) {
  struct Case {
    const char* why;
    FakeHttpAnswer answer;
    bool ok;
    const char* short_url;
    std::size_t posts;
    std::size_t log_lines;
  };
  // For each answer: the expected result, short address, number of posts and number of log lines.
  // Only the refusal with err set is logged, once per attempt, and every failed answer leads to
  // four posts.
  const Case cases[] = {
      {"an object",
       {200, R"({"err":0,"data":{"url":"http://t.cn/A1"}})"},
       true,
       "http://t.cn/A1",
       1,
       0},
      {"a text holding one",
       {200, R"({"err":0,"data":"{\"url\":\"http://t.cn/B2\"}"})"},
       true,
       "http://t.cn/B2",
       1,
       0},
      {"a refusal, four times", {200, R"({"err":1})"}, false, "", 4, 4},
      {"nothing, four times", {200, ""}, false, "", 4, 0},
      {"junk", {200, "<html>busy</html>"}, false, "", 4, 0},
      {"no address in the answer",
       {200, R"({"err":0,"data":{}})"},
       false,
       "",
       4,
       0},
      {"an HTTP error",
       {500, R"({"err":0,"data":{"url":"x"}})"},
       false,
       "",
       4,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Each case starts with an empty folder, so the log count covers only its own lines.
    const fs::path dir = fs::path(::testing::TempDir()) / "short-url";
    fs::remove_all(dir);
    fs::create_directories(dir);
    FakeHttpServer service(
        [&c](const FakeHttpRequest&) { return c.answer; });
    ShortUrlService settings;
    settings.address = service.base_url();
    settings.pause = std::chrono::milliseconds(0);
    std::string short_url;
    EXPECT_EQ(RequestShortUrl(settings, "https://fp/kp?a=1", dir, short_url),
              c.ok);
    EXPECT_EQ(short_url, c.short_url);
    EXPECT_EQ(service.requests().size(), c.posts);
    std::ifstream log(dir / "RunLog" / "temp.txt");
    std::size_t lines = 0;
    for (std::string line; std::getline(log, line);) ++lines;
    EXPECT_EQ(lines, c.log_lines);
  }
  // Not set up: no request at all.
  std::string short_url;
  EXPECT_FALSE(
      RequestShortUrl(ShortUrlService(), "x", ::testing::TempDir(), short_url));
}

}  // namespace
}  // namespace backoffice::checkout
