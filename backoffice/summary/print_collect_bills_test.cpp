/*
 * Runs PrintCollectBillsHeadless against a demo database on SQLite and PostgreSQL, with printers
 * that write each job into a folder and a fake HTTP server standing in for the dc78 platform. The
 * tests cover the plain print, refusals for bills that are not totalled and printers that cannot
 * be reached, the printer choice under SC19, and the pay QR code with its caption. They also cover
 * how a failed code still leaves the pre-bill printed, and how RequestPayQrCode retries and
 * decides.
 */
#include "backoffice/summary/print_collect_bills.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backoffice/common/data/demo_database.h"
#include "backoffice/common/print/ticket_print_testing.h"
#include "backoffice/common/qr/printed_qr_testing.h"
#include "backoffice/summary/collect_test_bills.h"
#include "backoffice/summary/pay_qr_request.h"
#include "platform/net/http_server_fake.h"
#include "platform/text/cp936.h"

namespace backoffice::summary {
namespace {

namespace fs = std::filesystem;
using platform::db::Backend;
using platform::net::FakeHttpAnswer;
using platform::net::FakeHttpRequest;
using platform::net::FakeHttpServer;

// This is the bill SetUp inserts and the calls print unless told otherwise.
constexpr const char* kBill = "24010100001";
// This is the code the fake platform hands out; in the failure cases it is too long for QR version
// 1.
constexpr const char* kCodeUrl = "weixin://wxpay/bizpayurl?pr=Ab~9xYz";
// Every complete job must end with these bytes.
const std::string kCut = "\x1dV\x42\x10\r\n";

// Expected text is converted to GBK bytes so it can be searched for in the raw jobs.
std::string Gbk(const std::string& utf8) {
  return platform::text::ToGbk(utf8).bytes();
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class PrintCollectBillsTest : public common::testing::TicketPrintTest {
 protected:
  // When the backend is unavailable, the base class skips the test, and SetUp must not touch the
  // database.
  void SetUp() override {
    TicketPrintTest::SetUp();
    if (IsSkipped()) return;
    // A totalled bill of 38.00 on table A001.
    testing::InsertBill(conn(), testing::TestBill{});
    testing::InsertLines(conn(), kBill, {testing::TestLine{}});
    // Marks the inserted bill as totalled, with 38.00 to pay, so the print is not refused.
    conn().Execute(
        "UPDATE H_C_BillInfo SET IfBillChecked = 1, ActualPay = 38, "
        "OddDishMoney = 38 WHERE Bill_ID = ?",
        {kBill});
  }

  // The assignments are spliced into the SQL and apply to table A001 only.
  void Table(const std::string& assignments) {
    conn().Execute("UPDATE H_B_Table SET " + assignments +
                   " WHERE Table_ID = 'A001'");
  }
  // The pay code set up: the shop's account and the platform at `address`.
  void PayCode(const std::string& address, const std::string& more = "") {
    // The account must have both apiNo and apiKey, or the code does not print pay codes.
    conn().Execute(
        "UPDATE H_S_WxDc SET apiNo = 'M100', apiKey = 'KEY-1' WHERE ID = 1");
    // `more` lands inside [EWM], so it can change the QR picture settings (MKXH, Width, Height)
    // before [Dc78] starts.
    Settings(
        "[Collect]\r\nJzErm=1\r\nHzErmInfo=扫码付款\r\n[EWM]\r\nMKCC=3\r\n" +
        more + "[Dc78]\r\nApiUrl=" + address + "\r\n");
  }

  // The prints folder is emptied between cases so that Jobs() sees only this case's job.
  void ClearJobs() const {
    fs::remove_all(db_->dir() / "prints");
    fs::create_directory(db_->dir() / "prints");
  }

  PreBillOutcome Print(const std::string& tag = "") {
    common::TicketPrinter printer = FolderPrinter();
    return Print(printer, tag);
  }
  // "POS1" is this counter, whose profile and printer are used when the table names neither
  // printer.
  PreBillOutcome Print(common::TicketPrinter& printer, const std::string& tag,
                       const std::string& bill = kBill) {
    PrintCollectBillsCall call;
    call.BillID = bill;
    call.ConnStr = db_->connection_string();
    call.PrintTag = tag;
    call.AppDir = db_->dir();
    call.LocalComputer = "POS1";
    return PrintCollectBillsHeadless(call, printer);
  }
};

// With no pay code set up, the job carries no raster and Msg stays empty.
TEST_P(PrintCollectBillsTest, PrintsTheTotalledBillOnThisCounter) {
  const PreBillOutcome outcome = Print();
  EXPECT_TRUE(outcome.ok) << outcome.Msg;
  EXPECT_EQ(outcome.Msg, "");
  const std::vector<std::string> jobs = Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  // The demo's 80 mm printer: 21 double-width characters, title centred.
  EXPECT_EQ(jobs[0].rfind("\x1b@\x1b!\x30"
                          "   " +
                              Gbk("千味小馆结帐单\r\n"),
                          0),
            0u);
  EXPECT_NE(jobs[0].find(Gbk("宫保鸡丁")), std::string::npos);
  EXPECT_NE(jobs[0].find(Gbk("应收金额:38.00")), std::string::npos);
  EXPECT_NE(jobs[0].find(Gbk("本店地址:幸福路 88 号\r\n")), std::string::npos);
  EXPECT_TRUE(EndsWith(jobs[0], kCut));
  EXPECT_TRUE(platform::image::ReadEscPosRasters(jobs[0]).empty());
}

TEST_P(PrintCollectBillsTest, ABillNotTotalledPrintsNothing) {
  conn().Execute("UPDATE H_C_BillInfo SET IfBillChecked = 0");
  EXPECT_EQ(Print().Msg, "单号:24010100001 台号:A001 未汇总.");
  platform::print::PrinterMap map;
  map.Set("*", Folder("prints"));
  common::TicketPrinter printer(std::move(map));
  const PreBillOutcome missing = Print(printer, "", "24010199999");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.Msg, "单号:24010199999 台号: 未汇总.");
  EXPECT_TRUE(Jobs().empty());
}

// The table names both a handset printer and POS2, so the print tag and SC19 alone decide where
// the job goes.
TEST_P(PrintCollectBillsTest, HandheldPrintsGoToTheTablesPrinterUnderSC19) {
  Table("HandsetPort = 'TablePrinter', PrtBillComputer = 'POS2'");
  // Counter 2 with a printer of its own.
  conn().Execute(
      "UPDATE H_S_CounterComputer SET ShareCounter = 0 WHERE Computer_ID = 2");
  fs::create_directory(db_->dir() / "table");
  fs::create_directory(db_->dir() / "pos2");
  platform::print::PrinterMap map;
  map.Set("TablePrinter", Folder("table"));
  map.Set("\\\\POS2\\pxqt", Folder("pos2"));
  map.Set("*", Folder("prints"));
  common::TicketPrinter printer(std::move(map));

  // Without SC19 the handheld's print follows the table's print computer,
  // with that computer's 58 mm profile.
  EXPECT_TRUE(Print(printer, "*_Pad").ok);
  ASSERT_EQ(Jobs("pos2").size(), 1u);
  // POS2's 58 mm profile leaves one blank before the title, and the tag is printed as the job's
  // first line.
  EXPECT_EQ(Jobs("pos2")[0].rfind("\x1b@*_Pad\r\n\x1b@\x1b!\x30"
                                  " " +
                                      Gbk("千味小馆结帐单\r\n"),
                                  0),
            0u);

  testing::SetSwitch(conn(), "SC19", true);
  EXPECT_TRUE(Print(printer, "*_Pad").ok);
  ASSERT_EQ(Jobs("table").size(), 1u);
  // This counter's 80 mm profile.
  EXPECT_EQ(Jobs("table")[0].rfind("\x1b@*_Pad\r\n\x1b@\x1b!\x30"
                                   "   " +
                                       Gbk("千味小馆结帐单\r\n"),
                                   0),
            0u);
  // A counter's own print (no tag) never takes the table's printer.
  EXPECT_TRUE(Print(printer, "").ok);
  // POS2 now has two jobs and the counter's folder none, so the untagged print followed
  // PrtBillComputer.
  EXPECT_EQ(Jobs("pos2").size(), 2u);
  EXPECT_TRUE(Jobs().empty());
}

// Covers three ways a print fails. Each one leaves the counter's folder without a job.
TEST_P(PrintCollectBillsTest, APrintComputerThatCannotBeReachedPrintsNothing) {
  // A name that is no plain host name is never a printer.
  Table("PrtBillComputer = 'a;b'");
  PreBillOutcome outcome = Print();
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.Msg, "\\\\a;b\\pxqt 打印机未连接.");

  // A computer that does not answer on its sharing port.
  common::TicketPrinter printer = SilentSharePrinter(2);
  Table("PrtBillComputer = '127.0.0.1'");
  outcome = Print(printer, "");
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.Msg, "款台 127.0.0.1 打印服务未共享,错误代码139.");

  // This counter's printer refused.
  Table("PrtBillComputer = ''");
  platform::print::PrinterMap refused;
  refused.SetRefused("*", "no printer here");
  common::TicketPrinter none(std::move(refused));
  outcome = Print(none, "");
  EXPECT_FALSE(outcome.ok);
  // "pxqt" is the name from this counter's printer setting; the refused send reports it.
  EXPECT_EQ(outcome.Msg, "pxqt 打印机未连接.");
  EXPECT_TRUE(Jobs().empty());
}

// The fake platform answers status 0 twice, so the call succeeds on the third POST. The query
// carries the amount, bill, table, rebate and account, and the printed picture must scan back to
// kCodeUrl.
TEST_P(PrintCollectBillsTest, ThePayQrCodeScansToTheCodeTheShopGot) {
  std::atomic<int> asked{0};
  FakeHttpServer platform([&asked](const FakeHttpRequest&) {
    // The platform is busy twice, then answers.
    if (++asked < 3) return FakeHttpAnswer{200, R"({"status":0})"};
    return FakeHttpAnswer{
        200, std::string(R"({"status":1,"code_url":")") + kCodeUrl + "\"}"};
  });
  PayCode(platform.base_url());
  const PreBillOutcome outcome = Print();
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.Msg, "");
  const auto requests = platform.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target.rfind("/Api/cash_qr_union?", 0), 0u);
  for (const char* param : {"amt=38.00", "bzid=24010100001", "table=A001",
                            "rebate=100", "msid=M100"}) {
    EXPECT_NE(requests[0].target.find(param), std::string::npos) << param;
  }
  const std::vector<std::string> jobs = Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(common::testing::ReadPrintedQrCodes(jobs[0], db_->dir()),
            (std::vector<std::string>{kCodeUrl}));
  EXPECT_TRUE(fs::exists(db_->dir() / "SystemSet" / "1013.bmp"));
  // The caption in double width above the picture, the footer below it.
  const std::size_t caption = jobs[0].find("\x1b!\x20" + Gbk("扫码付款\r\n"));
  // The bytes searched for here stand after the raster; they fix where the picture ends so the
  // caption and footer can be placed around it.
  const std::size_t raster_end = jobs[0].find("\x1b\x33\x1e\n");
  const std::size_t footer = jobs[0].find(Gbk("本店地址:"));
  ASSERT_NE(caption, std::string::npos);
  ASSERT_NE(raster_end, std::string::npos);
  EXPECT_LT(caption, raster_end);
  EXPECT_LT(raster_end, footer);
  EXPECT_TRUE(EndsWith(jobs[0], kCut));

  // Private rooms and their kind never get a pay code.
  ClearJobs();
  // After the switch to table type 3, the request count staying at 3 proves no new request was
  // made; neither picture nor caption is printed.
  conn().Execute("UPDATE H_B_Table SET Table_Type = 3");
  EXPECT_TRUE(Print().ok);
  EXPECT_EQ(platform.requests().size(), 3u);
  EXPECT_TRUE(platform::image::ReadEscPosRasters(Jobs().at(0)).empty());
  EXPECT_EQ(Jobs().at(0).find(Gbk("扫码付款")), std::string::npos);
}

// Each case must still send one job, ok, with no raster but with the footer and the cut. Only Msg
// differs between the cases.
TEST_P(PrintCollectBillsTest, APayCodeThatCannotPrintLeavesThePreBill) {
  struct Case {
    const char* why;
    std::string answer;
    const char* more_settings;
    const char* msg;
  };
  const Case cases[] = {
      {"no code", R"({"status":1,"code_url":""})", "",
       "打印二维码错误,二维码内容为空."},
      {"a control byte", R"({"status":1,"code_url":"ab\u0007c"})", "",
       "打印二维码错误,二维码内容含有不能打印的字符."},
      {"too long for version 1",
       std::string(R"({"status":1,"code_url":")") + kCodeUrl + "\"}",
       "MKXH=1\r\n", "打印二维码错误,二维码内容超出第 1 版的容量."},
      {"a picture too big for the block",
       std::string(R"({"status":1,"code_url":")") + kCodeUrl + "\"}",
       "Width=800\r\nHeight=800\r\n",
       "打印二维码错误,二维码图片 800×800 超出打印缓冲区."},
      // Four refusals: no code and nothing to say.
      {"refused", R"({"status":0,"info":"busy"})", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ClearJobs();
    // A fresh server per case keeps each case's answer fixed and its request count separate.
    FakeHttpServer platform([&c](const FakeHttpRequest&) {
      return FakeHttpAnswer{200, c.answer};
    });
    PayCode(platform.base_url(), c.more_settings);
    const PreBillOutcome outcome = Print();
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.Msg, c.msg);
    const std::vector<std::string> jobs = Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_TRUE(platform::image::ReadEscPosRasters(jobs[0]).empty());
    EXPECT_NE(jobs[0].find(Gbk("本店地址:")), std::string::npos);
    EXPECT_TRUE(EndsWith(jobs[0], kCut));
  }
}

// The same cases run on both backends, and each test name carries the backend's name.
INSTANTIATE_TEST_SUITE_P(Backends, PrintCollectBillsTest,
                         ::testing::Values(Backend::kSqlite,
                                           Backend::kPostgresql),
                         [](const auto& info) {
                           return std::string(
                               common::testing::BackendName(info.param));
                         });

// Up to four POSTs are made. Status 1 ends the attempts even without a code, while status 0, no
// status or text that is not JSON goes on to four attempts and then fails. A zero delay keeps the
// retries quick.
TEST(RequestPayQrCodeTest, AttemptsUntilThePlatformAnswers) {
  struct Case {
    const char* why;
    std::vector<FakeHttpAnswer> answers;  // the last one repeats
    bool ok;
    const char* code_url;
    std::size_t posts;
  };
  const Case cases[] = {
      {"on the third attempt",
       {{200, R"({"status":0})"},
        {502, ""},
        {200, R"({"status":1,"code_url":"weixin://x"})"}},
       true,
       "weixin://x",
       3},
      {"status 1 without a code", {{200, R"({"status":"1"})"}}, true, "", 1},
      {"status 0 four times", {{200, R"({"status":0})"}}, false, "", 4},
      {"no status", {{200, R"({"code_url":"weixin://x"})"}}, false, "", 4},
      {"junk", {{200, "<html>busy</html>", "text/html"}}, false, "", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::atomic<std::size_t> asked{0};
    FakeHttpServer platform([&c, &asked](const FakeHttpRequest&) {
      // Once the index runs past the list, the last answer repeats.
      return c.answers[std::min(asked++, c.answers.size() - 1)];
    });
    common::Dc78Settings settings;
    settings.ApiUrl = platform.base_url();
    std::string code_url;
    EXPECT_EQ(RequestPayQrCode(
                  settings, {"M100", "KEY-1"},
                  {platform::money::Money::FromYuan(38), kBill, "A001", 100},
                  code_url, std::chrono::milliseconds(0)),
              c.ok);
    EXPECT_EQ(code_url, c.code_url);
    EXPECT_EQ(platform.requests().size(), c.posts);
  }
  // Not set up: no request at all.
  std::string code_url;
  // Default settings have no ApiUrl, so the call returns false without sending anything.
  EXPECT_FALSE(RequestPayQrCode(common::Dc78Settings(), {"M", "K"}, {},
                                code_url, std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace backoffice::summary
