/*
 * Tests the checkout settings loaders against a fresh SQLite demo database for each test.
 * LocalSysInfo.ini is written into the database's directory so that ReadLocalSettings finds it.
 * The tests cover the ini defaults and overrides, the COM device lookup, the shared counter,
 * operator and served-table loaders, and the payment mode list with its size bands.
 */
#include "backoffice/checkout/checkout_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "backoffice/common/data/demo_database.h"

namespace backoffice::checkout {
namespace {

class CheckoutSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A new demo database for every test keeps one test's UPDATEs and INSERTs from reaching the
    // next.
    db_ = common::testing::DemoDatabase::Make(platform::db::Backend::kSqlite);
  }
  void WriteSettings(const std::string& text) {
    std::filesystem::create_directories(db_->dir() / "SystemSet");
    // The temporary ofstream closes at the end of the statement, so the file is complete before
    // ReadLocalSettings opens it.
    std::ofstream(db_->dir() / "SystemSet" / "LocalSysInfo.ini") << text;
  }
  std::unique_ptr<common::testing::DemoDatabase> db_;
};

TEST_F(CheckoutSettingsTest, DefaultsWithoutAFile) {
  // With no ini written, every field keeps its default, and the COM ports fall back to ttyS paths.
  const LocalSettings settings = ReadLocalSettings(db_->dir());
  EXPECT_EQ(settings.FIcPort, 1);
  EXPECT_EQ(settings.FRfPort, 2);
  EXPECT_EQ(settings.FCardInputModes, std::vector<std::string>{"0"});
  EXPECT_EQ(settings.FDetailOrder, "ID");
  EXPECT_EQ(ComPortDevice(settings, 1), "/dev/ttyS0");
  EXPECT_EQ(ComPortDevice(settings, 2), "/dev/ttyS1");
}

TEST_F(CheckoutSettingsTest, ReadsPortsMethodsAndGrouping) {
  // Uses CRLF line ends and a lower-case "com4" key, and lists IcKaJi before ShouGongShuRu to show
  // that the method order comes from the code.
  WriteSettings(
      "[Port]\r\nIC=3\r\nShePin=4\r\nCOM3=/dev/ttyUSB0\r\ncom4=/dev/rf\r\n"
      "[JieZhang]\r\nIcKaJi=1\r\nShouGongShuRu=1\r\n"
      "[Pay]\r\nBillType=4\r\n");
  const LocalSettings settings = ReadLocalSettings(db_->dir());
  // IC=3 and ShePin=4 pick up the COM3 and com4 overrides.
  EXPECT_EQ(ComPortDevice(settings, settings.FIcPort), "/dev/ttyUSB0");
  EXPECT_EQ(ComPortDevice(settings, settings.FRfPort), "/dev/rf");
  EXPECT_EQ(settings.FCardInputModes, (std::vector<std::string>{"0", "3"}));
  EXPECT_EQ(settings.FGroupKeyField, "dsTypeID");
  EXPECT_EQ(settings.FDetailOrder, "dsTypeID,Dish_ID");

  // Rewriting the file replaces the earlier content, so only BillType=7 is read, and it falls back
  // to grouping 0.
  WriteSettings("[Pay]\r\nBillType=7\r\n");  // outside 0-4 counts as 0
  EXPECT_EQ(ReadLocalSettings(db_->dir()).FDetailOrder, "ID");
}

TEST_F(CheckoutSettingsTest, ServedTablesCompareWholeCounterNumbers) {
  platform::db::Connection conn = db_->Open();
  // A001 is served by counters 2 and 13 and A002 by counter 12, so the checks show that list
  // entries are compared as whole numbers rather than substrings.
  conn.Execute(
      "UPDATE H_B_Table SET CashCounter = '2,13' WHERE Table_ID = "
      "'A001'");
  conn.Execute(
      "UPDATE H_B_Table SET CashCounter = '12' WHERE Table_ID = "
      "'A002'");
  const auto has = [&](int counter, const char* table) {
    for (const ServedTable& t : LoadServedTables(conn, counter)) {
      if (t.Table_ID == table) return true;
    }
    return false;
  };
  EXPECT_FALSE(has(1, "A001"));
  EXPECT_TRUE(has(2, "A001"));
  EXPECT_TRUE(has(13, "A001"));
  EXPECT_FALSE(has(1, "A002"));  // counter 1 is not counter 12
  EXPECT_TRUE(has(1, "A003"));   // no list: every counter
}

TEST_F(CheckoutSettingsTest, LoadsCounterLimitsAndPayModes) {
  platform::db::Connection conn = db_->Open();
  const CounterInfo counter = LoadCounterInfo(conn, "POS1");
  EXPECT_TRUE(counter.known_counter);
  EXPECT_EQ(counter.CounterID, 1);
  EXPECT_EQ(counter.ShopBranchID, "01");
  // A computer name unknown to the demo data gives known_counter false.
  EXPECT_FALSE(LoadCounterInfo(conn, "OTHER").known_counter);
  conn.Execute("UPDATE H_S_CheckPrecision SET PrecisionNum = 9");
  EXPECT_EQ(LoadCounterInfo(conn, "POS1").PrecisionMode, 7);

  const OperatorLimits limits = LoadOperatorLimits(conn, "0001");
  EXPECT_EQ(limits.LowDstRate, 80);
  // An operator code with no limits in the demo data gives a LowDstRate of 0.
  EXPECT_EQ(LoadOperatorLimits(conn, "0404").LowDstRate, 0);

  PayModes modes = LoadPayModes(conn);
  EXPECT_EQ(modes.items.size(), 8u);
  EXPECT_EQ(modes.items[0].PaymentName, "现金");
  EXPECT_TRUE(modes.items[0].OpenCashBox);
  EXPECT_EQ(modes.FPayModeName4, "微信");
  EXPECT_EQ(modes.item_height, 36);
  // Enabling every demo mode and adding three more makes fourteen, which falls in the 11-16 band.
  conn.Execute("UPDATE H_B_PaymentMode SET ifUse = 1");
  for (int i = 0; i < 3; ++i) {
    conn.Execute(
        "INSERT INTO H_B_PaymentMode (PaymentIndex, PaymentName, ifUse, "
        "OrderID) VALUES (?, 'x', 1, 99)",
        {50 + i});
  }
  modes = LoadPayModes(conn);  // fourteen modes
  EXPECT_EQ(modes.item_height, 30);
  EXPECT_EQ(modes.font_size, 20);
}

}  // namespace
}  // namespace backoffice::checkout
