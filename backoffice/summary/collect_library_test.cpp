// libqvCollect.so as its callers see it: its exported names, its answers
// through the C boundary (texts malloc'd by the library, freed by the
// caller), and a host program that loads it (and libqvBillPay.so beside it)
// and collects a bill from Collect.ini.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "backoffice/common/data/demo_database.h"
#include "backoffice/summary/collect.h"
#include "backoffice/summary/collect_test_bills.h"
#include "platform/files/ini_file.h"
#include "platform/lib/shared_library.h"
#include "platform/proc/process.h"
#include "platform/text/cp936.h"
#include "tests/build_tree.h"

namespace backoffice::summary {
namespace {

using platform::db::Backend;

constexpr const char* kBill = "24010100001";

// Runs `program` with `args` in the foreground and returns what it printed.
std::string RunToEnd(const std::filesystem::path& program,
                     const std::vector<std::string>& args) {
  platform::proc::StartOptions options;
  options.capture_output = true;
  platform::proc::Process child =
      platform::proc::Process::Start(program, args, options);
  std::string output;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (child.IsRunning() && std::chrono::steady_clock::now() < deadline) {
    output += child.ReadOutput();
    child.WaitFor(std::chrono::milliseconds(200));  // woken by the child's end
  }
  output += child.ReadOutput();
  EXPECT_EQ(child.exit_code(), std::optional<int>(0)) << output;
  return output;
}

TEST(CollectLibraryTest, ExportsItsEntryPointsOnly) {
  const std::filesystem::path nm = "/usr/bin/nm";
  if (!std::filesystem::exists(nm)) GTEST_SKIP() << "nm is not installed";
  std::istringstream lines(
      RunToEnd(nm, {"-D", "--defined-only", QV_COLLECT_LIBRARY}));
  std::set<std::string> names;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t blank = line.rfind(' ');
    if (blank == std::string::npos) continue;
    std::string name = line.substr(blank + 1);
    if (const std::size_t at = name.find('@'); at != std::string::npos) {
      name.erase(at);
    }
    names.insert(name);
  }
  EXPECT_EQ(names, (std::set<std::string>{"CallDllOperate", "CollectedBills",
                                          "PrintCollectBills"}));
}

TEST(CollectLibraryTest, DialogWithoutAScreenAndThePreBillKeepsTheCallersText) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);  // nobody could see it
  auto library = platform::lib::SharedLibrary::Load(QV_COLLECT_LIBRARY);
  ASSERT_TRUE(library.ok()) << library.reason();
  const auto entry = library->FindFunction<CallDllOperateFn>("CallDllOperate");
  const auto print =
      library->FindFunction<PrintCollectBillsFn>("PrintCollectBills");
  ASSERT_NE(entry, nullptr);
  ASSERT_NE(print, nullptr);

  char* result = nullptr;
  entry(&result, 0, "", "", "PXCY", "", "0001", "张三", 0, "1;24010100001;");
  ASSERT_NE(result, nullptr);
  EXPECT_STREQ(result, "1;no returns.");
  free(result);

  // No database: the error comes after the caller's text.
  char* msg = strdup("前文");
  EXPECT_EQ(print(kBill, "Provider=SQLite;Data Source=/nonexistent/x.db",
                  "*_Pad", &msg),
            0);
  ASSERT_NE(msg, nullptr);
  const std::string text(msg);
  EXPECT_EQ(text.rfind("前文", 0), 0u);
  EXPECT_GT(text.size(), std::string("前文").size());
  free(msg);
  EXPECT_EQ(print(kBill, "", "", nullptr), 0);
}

// An export of a library for the host to call.
struct ExportCall {
  const char* library;
  const char* name;
};

class CollectLibraryHostTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    MakeFolder();
    if (!db_) GTEST_SKIP() << "QV_TEST_PG is not set";
  }

  // A fresh demo database and program folder with A001's open bill.
  void MakeFolder() {
    db_.reset();
    db_ = common::testing::DemoDatabase::Make(GetParam());
    if (!db_) return;
    // The host runs from the test's own folder, which becomes its AppDir.
    host_ = db_->dir() / "summary_test_host";
    std::filesystem::copy_file(QV_SUMMARY_TEST_HOST, host_);
    ::setenv("QV_COMPUTER_NAME", "POS1", 1);
    platform::db::Connection conn = db_->Open();
    testing::InsertBill(conn, testing::TestBill{});
    testing::TestLine chicken;
    testing::TestLine cucumber;
    cucumber.Dish_ID = "01101";
    cucumber.Dish_Name = "拍黄瓜";
    cucumber.Price = "12.5";
    testing::InsertLines(conn, kBill, {chicken, cucumber});
  }

  // What the host printed for `calls`, made in one process in this order.
  std::string Run(const std::vector<ExportCall>& calls = {
                      {QV_COLLECT_LIBRARY, "CollectedBills"}}) {
    std::vector<std::string> args = {kBill, "A001", db_->connection_string()};
    for (const ExportCall& call : calls) {
      args.push_back(call.library);
      args.push_back(call.name);
    }
    return RunToEnd(host_, args);
  }

  // What the back-end writes to total the bill at 90 % and to settle it
  // with a cash payment of the total seen on the handheld (45.50 once
  // collected).
  void WriteHandOverFiles() {
    testing::WriteCollectIni(db_->dir(), {{"billid", kBill},
                                          {"tableid", "A001"},
                                          {"DisCountRate", "90"},
                                          {"AllDisCount", "1"}});
    platform::files::IniFile pay(db_->dir() / "OptFile" / "PayBill.ini");
    pay.WriteString("PayInfo", "Billid", kBill);
    pay.WriteString("PayInfo", "amt", "45.5");
    pay.WriteString("PayWay", "1", "0");
    pay.WriteString("1", "paymode", "0");
    pay.WriteString("1", "name", "现金");
    pay.WriteString("1", "moneys", "45.5");
  }

  std::string Header(const char* column) {
    platform::db::Connection conn = db_->Open();
    return conn
        .QueryFirst("SELECT * FROM H_C_BillInfo WHERE Bill_ID = ?", {kBill})
        ->AsText(column);
  }

  std::unique_ptr<common::testing::DemoDatabase> db_;
  std::filesystem::path host_;
};

TEST_P(CollectLibraryHostTest, CollectsABillFromCollectIni) {
  testing::WriteCollectIni(db_->dir(), {{"billid", kBill},
                                        {"tableid", "A001"},
                                        {"DisCountRate", "90"},
                                        {"AllDisCount", "1"}});
  const std::string output = Run();
  EXPECT_NE(
      output.find("CollectedBills=1\nCollectedBills.msg=A001 汇总完成!\n"),
      std::string::npos)
      << output;
  EXPECT_EQ(Header("IfBillChecked"), "1");
  // 50.50 less 10 % = 45.45, rounded half up to 0.1.
  platform::db::Connection conn = db_->Open();
  EXPECT_EQ(testing::HeaderMoney(conn, kBill, "ActualPay"), "45.50");
}

TEST_P(CollectLibraryHostTest, ACollectIniOfAnotherBillWritesNothing) {
  testing::WriteCollectIni(db_->dir(), {{"billid", "24010100002"}});
  const std::string output = Run();
  EXPECT_NE(
      output.find(
          "CollectedBills=0\nCollectedBills.msg=单号错误，请稍候再试...\n"),
      std::string::npos)
      << output;
  EXPECT_EQ(Header("IfBillChecked"), "0");
  EXPECT_EQ(Header("Bill_Guidcode"), testing::kTestGuid);
}

TEST_P(CollectLibraryHostTest, BothLibrariesCollectAndSettleInOneProcess) {
#ifndef QV_BILLPAY_LIBRARY
  GTEST_SKIP() << "libqvBillPay.so is not part of this build";
#else
  WriteHandOverFiles();
  const std::string output = Run({{QV_COLLECT_LIBRARY, "CollectedBills"},
                                  {QV_BILLPAY_LIBRARY, "PayedBills"}});
  EXPECT_NE(output.find("CollectedBills=1\n"), std::string::npos) << output;
  EXPECT_NE(output.find("PayedBills=1\n"), std::string::npos) << output;
  EXPECT_EQ(Header("CurrentStatus"), "1");
  EXPECT_EQ(Header("IfBillChecked"), "1");
#endif
}

// A database that fails under an export (a table gone, a trigger that
// refuses a write) is answered in the system's words, which the back-end
// hands on to the waiter; the statement and the server's text go to the
// export's run log.
TEST_P(CollectLibraryHostTest, ADatabaseFailureIsAnsweredWithoutItsStatement) {
#ifndef QV_BILLPAY_LIBRARY
  GTEST_SKIP() << "libqvBillPay.so is not part of this build";
#else
  const ExportCall collect{QV_COLLECT_LIBRARY, "CollectedBills"};
  const ExportCall pre_bill{QV_COLLECT_LIBRARY, "PrintCollectBills"};
  const ExportCall settle{QV_BILLPAY_LIBRARY, "PayedBills"};
  const ExportCall receipt{QV_BILLPAY_LIBRARY, "PrintPayBills"};
  constexpr const char* kServerText = "qv audit: writes are closed";
  struct Case {
    std::vector<ExportCall> before;  // served, then the database fails
    const char* refused_insert;      // a table whose inserts a trigger fails
    const char* dropped;             // or a table that is gone
    ExportCall call;
    const char* answer;
    std::vector<const char*> logged;  // in its run log, in lower case
  };
  const Case cases[] = {
      {{},
       "H_C_CollectTimes",
       nullptr,
       collect,
       "A001 汇总发生错误,数据库出错.",
       {"insert into h_c_collecttimes", kServerText}},
      {{collect},
       nullptr,
       "H_S_BasicInfo",
       pre_bill,
       "数据库出错.",
       {"select * from h_s_basicinfo"}},
      {{collect},
       "H_C_BillPayment",
       nullptr,
       settle,
       "数据库出错.",
       {"insert into h_c_billpayment", kServerText}},
      {{collect, settle},
       nullptr,
       "H_C_CollectTimes",
       receipt,
       "数据库出错.",
       {"from h_c_collecttimes"}},
  };
  const auto lower = [](std::string text) {
    for (char& c : text) {
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call.name);
    MakeFolder();
    WriteHandOverFiles();
    std::filesystem::create_directories(db_->dir() / "SystemSet");
    std::ofstream(db_->dir() / "SystemSet" / "LocalSysInfo.ini")
        << "[Printers]\r\n*=folder:prints\r\n";
    if (!c.before.empty()) {
      const std::string served = Run(c.before);
      for (const ExportCall& call : c.before) {
        ASSERT_NE(served.find(std::string(call.name) + "=1\n"),
                  std::string::npos)
            << served;
      }
    }
    platform::db::Connection conn = db_->Open();
    if (c.dropped != nullptr) {
      conn.Execute(std::string("DROP TABLE ") + c.dropped);
    } else {
      common::testing::FailInserts(conn, c.refused_insert, kServerText);
    }

    const std::string output = Run({c.call});
    const std::string name = c.call.name;
    EXPECT_NE(output.find(name + "=0\n" + name + ".msg=" + c.answer + "\n"),
              std::string::npos)
        << output;
    std::ifstream file(db_->dir() / "RunLog" / (name + ".txt"),
                       std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    const std::string log =
        lower(platform::text::FromGbk(platform::text::GbkText(bytes.str())));
    for (const char* piece : c.logged) {
      EXPECT_NE(log.find(piece), std::string::npos) << piece << " in " << log;
    }
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(Backends, CollectLibraryHostTest,
                         ::testing::Values(Backend::kSqlite,
                                           Backend::kPostgresql),
                         [](const auto& info) {
                           return common::testing::BackendName(info.param);
                         });

}  // namespace
}  // namespace backoffice::summary
