#include "backoffice/common/data/counter_printer.h"

#include <gtest/gtest.h>

#include "backoffice/common/data/counter_info.h"
#include "backoffice/common/data/demo_database.h"
#include "platform/core/error.h"
#include "platform/files/atomic_file.h"
#include "platform/net/loopback_port.h"
#include "platform/print/raw_printer.h"

namespace backoffice::common {
namespace {

using platform::db::Backend;
using platform::text::GbkText;
using testing::DemoDatabase;

class CounterPrinterTest : public ::testing::Test {
 protected:
  CounterPrinterTest()
      : db_(DemoDatabase::Make(Backend::kSqlite)), conn_(db_->Open()) {}
  std::unique_ptr<DemoDatabase> db_;
  platform::db::Connection conn_;
};

TEST_F(CounterPrinterTest, OwnPrinterWithItsModel) {
  const PrinterSettings settings = LoadPrinterSetting(conn_, "POS1");
  EXPECT_EQ(settings.CurPrinter, "pxqt");
  const PrinterProfile& p = settings.profile;
  EXPECT_EQ(p.PrinterModelId, 1);
  EXPECT_EQ(p.CmdInit.bytes(), "\x1b@");
  EXPECT_EQ(p.CmdCut.bytes(), "\x1dV\x42\x10");
  EXPECT_EQ(p.CmdNormal.bytes(), std::string("\x1b!\0", 3));  // one 0 byte
  EXPECT_EQ(p.CmdDbHt.bytes(), "\x1b!\x10");
  EXPECT_EQ(p.CmdDbWd.bytes(), "\x1b!\x20");
  EXPECT_EQ(p.CmdDbWdAndHt.bytes(), "\x1b!\x30");
  EXPECT_EQ(p.SpaceCount, 4);
  EXPECT_EQ(p.NrCHarNum, 42);
  EXPECT_EQ(p.WdCHarNum, 21);
  // Windows computer names have no case.
  EXPECT_EQ(LoadPrinterSetting(conn_, "pos1").CurPrinter, "pxqt");
}

TEST_F(CounterPrinterTest, SharedPrinterTakesTheSharingCountersModel) {
  // POS2 (model 2) borrows counter 1's printer: its share and its model.
  std::string printer;
  const PrinterProfile p = GetPrinterSetting(conn_, "POS2", printer);
  EXPECT_EQ(printer, "\\\\POS1\\pxqt");
  EXPECT_EQ(p.PrinterModelId, 1);
  EXPECT_EQ(p.NrCHarNum, 42);
}

TEST_F(CounterPrinterTest, ShareOfItselfAndModelZeroAreLocalModelOne) {
  conn_.Execute(
      "UPDATE H_S_CounterComputer SET ShareCounter = 2, PrinterType = 0 "
      "WHERE Computer_ID = 2");
  const PrinterSettings settings = LoadPrinterSetting(conn_, "POS2");
  EXPECT_EQ(settings.CurPrinter, "pxqt");
  EXPECT_EQ(settings.profile.PrinterModelId, 1);
}

TEST_F(CounterPrinterTest, MissingSettingsAreRefusedNotGuessed) {
  std::string printer = "unchanged";
  EXPECT_THROW(
      {
        try {
          GetPrinterSetting(conn_, "POS9", printer);
        } catch (const platform::core::Refusal& refusal) {
          EXPECT_STREQ(refusal.what(),
                       "款台设置不正确,请联系管理员设置后登陆.(本机: POS9)");
          throw;
        }
      },
      platform::core::Refusal);
  conn_.Execute(
      "UPDATE H_S_CounterComputer SET ShareCounter = 7 WHERE Computer_ID = 2");
  EXPECT_THROW(GetPrinterSetting(conn_, "POS2", printer),
               platform::core::Refusal);
  conn_.Execute(
      "UPDATE H_S_CounterComputer SET ShareCounter = 0, PrinterType = 5 "
      "WHERE Computer_ID = 2");
  EXPECT_THROW(GetPrinterSetting(conn_, "POS2", printer),
               platform::core::Refusal);
  EXPECT_EQ(printer, "unchanged");
}

class CounterPrinterBackendTest : public ::testing::TestWithParam<Backend> {};

// Two counters whose names differ only in case, neither of them this
// computer's spelling: the printer is the counter's that the lookups of the
// bill find (the lower number), whatever order the table's rows lie in
// (PostgreSQL gives an updated row last).
TEST_P(CounterPrinterBackendTest, NamesOfOneCaseFindTheCounterTheBillFinds) {
  const auto db = DemoDatabase::Make(GetParam());
  if (!db) GTEST_SKIP() << "QV_TEST_PG is not set";
  platform::db::Connection conn = db->Open();
  // POS2 (counter 2) takes counter 1's printer; "pos1" shares POS2's.
  conn.Execute(
      "INSERT INTO H_S_CounterComputer (Computer_ID, Computer_Name, "
      "Computer_IP, ShareCounter, PrinterType, PayBillMode) VALUES (3, "
      "'pos1', '127.0.0.3', 2, 2, 0)");
  conn.Execute(
      "UPDATE H_S_CounterComputer SET Computer_IP = '127.0.0.1' WHERE "
      "Computer_ID = 1");
  const auto counter = FindCounterComputer(conn, "Pos1");
  ASSERT_TRUE(counter);
  EXPECT_EQ(counter->AsInt("Computer_ID"), 1);
  std::string printer;
  EXPECT_EQ(GetPrinterSetting(conn, "Pos1", printer).PrinterModelId, 1);
  EXPECT_EQ(printer, "pxqt");
  // Each exact name is its own counter.
  EXPECT_EQ(LoadPrinterSetting(conn, "pos1").CurPrinter, "\\\\POS2\\pxqt");
  EXPECT_EQ(LoadPrinterSetting(conn, "POS1").CurPrinter, "pxqt");
}

// A counter name from a settings line that reads both ways finds its
// counter under either reading: GBK 2楼 read as UTF-8 2¥, UTF-8 Café read as
// GBK Caf茅.
TEST_P(CounterPrinterBackendTest, ANameThatReadsBothWaysFindsItsCounter) {
  const auto db = DemoDatabase::Make(GetParam());
  if (!db) GTEST_SKIP() << "QV_TEST_PG is not set";
  platform::db::Connection conn = db->Open();
  conn.Execute(
      "INSERT INTO H_S_CounterComputer (Computer_ID, Computer_Name, "
      "Computer_IP, ShareCounter, PrinterType, PayBillMode) VALUES (3, "
      "'2楼', '127.0.0.3', 0, 1, 0), (4, 'Café', '127.0.0.4', 0, 1, 0)");
  const std::pair<const char*, int> names[] = {
      {"2楼", 3}, {"2¥", 3}, {"Café", 4}, {"Caf茅", 4}};
  for (const auto& [name, id] : names) {
    const auto counter = FindCounterComputer(conn, name);
    ASSERT_TRUE(counter) << name;
    EXPECT_EQ(counter->AsInt("Computer_ID"), id) << name;
  }
  EXPECT_FALSE(FindCounterComputer(conn, "3楼"));
}

INSTANTIATE_TEST_SUITE_P(Backends, CounterPrinterBackendTest,
                         ::testing::Values(Backend::kSqlite,
                                           Backend::kPostgresql),
                         [](const auto& info) {
                           return testing::BackendName(info.param);
                         });

TEST_F(CounterPrinterTest, RawPrintSendsOneJobOrSaysWhy) {
  std::filesystem::create_directories(db_->dir() / "jobs");
  platform::print::PrinterMap map;
  map.Set("pxqt", {platform::print::SinkKind::kFolder,
                   (db_->dir() / "jobs").string(), "", 0});
  // A port nobody listens on stands for a sharing computer that is off.
  platform::print::RawPrinter printer(map, {platform::net::ClosedLoopbackPort(),
                                            std::chrono::milliseconds(1000)});

  const GbkText ticket(std::string("\x1b@TICKET\0\r\n", 11));
  std::string message = "kept";
  EXPECT_TRUE(
      RawPrint(printer, kBillDocumentName, ticket, "PXQT", message).printed);
  EXPECT_EQ(message, "kept");  // left alone on success
  std::vector<std::filesystem::path> jobs;
  for (const auto& entry :
       std::filesystem::directory_iterator(db_->dir() / "jobs")) {
    jobs.push_back(entry.path());
  }
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(platform::files::ReadFile(jobs[0]), ticket.bytes());  // NUL kept

  EXPECT_FALSE(RawPrint(printer, kBillDocumentName, ticket,
                        "\\\\127.0.0.1\\pxqt", message)
                   .printed);
  EXPECT_EQ(message, "\\\\127.0.0.1\\pxqt 打印机未共享,错误代码 139 .");
}

}  // namespace
}  // namespace backoffice::common
