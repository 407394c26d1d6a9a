/*
 * Tests for loading the system settings: switches by code, id lengths built step by step, the
 * combined load with its colour file and error path, and the precision read. Each test opens its
 * own SQLite demo database, seeded unless `seed` is false, and changes rows through the connection
 * before loading.
 */
#include "backoffice/common/data/system_params.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "backoffice/common/data/demo_database.h"
#include "backoffice/common/host/message_box.h"
#include "platform/files/atomic_file.h"
#include "platform/prompt/prompts_fake.h"

namespace backoffice::common {
namespace {

using platform::db::Backend;
using platform::prompt::FakePrompts;
using testing::DemoDatabase;

// Sets SWx13's values, SWx16's Param2 and a new SC25 row, then checks them through both the
// generic On and the named accessors, plus lookups of codes that have no row.
TEST(LoadSystemFlagsTest, ReadsEveryRowByItsCode) {
  const auto db = DemoDatabase::Make(Backend::kSqlite);
  platform::db::Connection conn = db->Open();
  conn.Execute(
      "UPDATE H_S_Character SET Selected = 1, Param1 = 1, Waitnum = 20 "
      "WHERE Character_ID = 'SWx13'");
  conn.Execute(
      "UPDATE H_S_Character SET Param2 = 300 WHERE Character_ID = 'SWx16'");
  conn.Execute(
      "INSERT INTO H_S_Character (Character_ID, Selected) VALUES ('SC25', 1)");
  const SystemFlags flags = LoadSystemFlags(conn);
  EXPECT_TRUE(flags.On("SB02"));  // on in the demo
  EXPECT_FALSE(flags.On("SB06"));
  EXPECT_TRUE(flags.On("SC25"));  // a code only some modules read
  EXPECT_TRUE(flags.On("SWx13"));
  EXPECT_EQ(flags.SWx13Param1(), 1);
  EXPECT_EQ(flags.SWx13Waitnum(), 20);
  EXPECT_EQ(flags.SWx16Param2(), 300);
  EXPECT_FALSE(flags.On("SX99"));  // no row: off
  // The map is compared byte for byte, so a lowercase code finds no row and falls back to the
  // default SwitchRow.
  EXPECT_FALSE(flags.On("sb02"));  // codes are exact
}

// An unseeded database has an empty H_S_Character, so every lookup, named accessors included,
// returns a default SwitchRow: off with 0.
TEST(LoadSystemFlagsTest, WithoutRowsEverythingIsOff) {
  const auto db = DemoDatabase::Make(Backend::kSqlite, /*seed=*/false);
  platform::db::Connection conn = db->Open();
  const SystemFlags flags = LoadSystemFlags(conn);
  EXPECT_TRUE(flags.rows().empty());
  EXPECT_FALSE(flags.On("SB01"));
  EXPECT_EQ(flags.SWx13Param1(), 0);
  EXPECT_EQ(flags.SWx13Waitnum(), 0);
  EXPECT_EQ(flags.SWx16Param2(), 0);
}

// The want values follow IdLengths' field order: Table, Dept, Emp, then the three dish lengths. In
// the last case DishA 2 gives 2, DishB adds 1 for 3, Dish adds 2 for 5.
TEST(LoadIDLengthsTest, EachDishLengthBuildsOnTheOneBefore) {
  struct Case {
    std::vector<std::pair<const char*, int>> rows;
    IdLengths want;
  };
  const Case cases[] = {
      {{}, {3, 4, 3, 1, 2, 4}},  // the defaults
      // Without DishA the dish lengths stay at 1, 2 and 4.
      {{{"DeptID", 2}, {"EmpID", 5}, {"TableID", 4}, {"DishB", 3}},
       {4, 2, 5, 1, 2, 4}},
      {{{"DishA", 2}}, {3, 4, 3, 2, 2, 4}},
      {{{"DishA", 2}, {"Dish", 3}}, {3, 4, 3, 2, 2, 4}},  // needs DishB
      {{{"DishA", 2}, {"DishB", 1}, {"Dish", 2}}, {3, 4, 3, 2, 3, 5}},
  };
  for (const Case& c : cases) {
    // A fresh unseeded database per case keeps rows from earlier cases out of this one.
    const auto db = DemoDatabase::Make(Backend::kSqlite, /*seed=*/false);
    platform::db::Connection conn = db->Open();
    for (const auto& [type, len] : c.rows) {
      conn.Execute("INSERT INTO H_S_IDNumSet (IDType, IDLen) VALUES (?, ?)",
                   {type, len});
    }
    const IdLengths got = LoadIDLengths(conn);
    // The row counts of the cases (0, 4, 1, 2, 3) all differ, so the trace tells which case
    // failed.
    SCOPED_TRACE(c.rows.size());
    EXPECT_EQ(got.TableIDLen, c.want.TableIDLen);
    EXPECT_EQ(got.DeptIDLen, c.want.DeptIDLen);
    EXPECT_EQ(got.EmpIDLen, c.want.EmpIDLen);
    EXPECT_EQ(got.DishTypeLen, c.want.DishTypeLen);
    EXPECT_EQ(got.DishSubTypeLen, c.want.DishSubTypeLen);
    EXPECT_EQ(got.DishCodeLen, c.want.DishCodeLen);
  }
}

// Loads twice: first with no ini file, giving the default colour, then after writing one with CRLF
// line ends.
TEST(LoadSystemParamsTest, ReadsColourLengthsAndSwitches) {
  const auto db = DemoDatabase::Make(Backend::kSqlite);
  platform::db::Connection conn = db->Open();
  FakePrompts prompts;
  // No LocalSysInfo.ini yet: the light grey.
  EXPECT_EQ(LoadSystemParams(conn, db->dir(), prompts).ZsColor, 15921906);
  platform::files::WriteFileAtomically(
      db->dir() / "SystemSet" / "LocalSysInfo.ini",
      "[SysFontColor]\r\nZsColor=255\r\n");
  const SystemParams params = LoadSystemParams(conn, db->dir(), prompts);
  EXPECT_EQ(params.ZsColor, 255);
  EXPECT_EQ(params.id_lengths.DishCodeLen, 5);  // demo: 2 + 1 + 2
  EXPECT_TRUE(params.flags.On("SB02"));
  // A successful load shows no prompt.
  EXPECT_TRUE(prompts.shown().empty());
}

// Dropping the switch table makes the load fail inside LoadSystemParams, which must show exactly
// one box and then throw SilentAbort.
TEST(LoadSystemParamsTest, AnErrorIsShownOnceAndAbortsSilently) {
  const auto db = DemoDatabase::Make(Backend::kSqlite);
  platform::db::Connection conn = db->Open();
  conn.Execute("DROP TABLE H_S_Character");
  FakePrompts prompts;
  EXPECT_THROW(LoadSystemParams(conn, db->dir(), prompts), SilentAbort);
  ASSERT_EQ(prompts.shown().size(), 1u);
  EXPECT_EQ(prompts.shown()[0].caption, "错误信息");
  // The box says it in words; the run log keeps the statement's detail.
  EXPECT_EQ(prompts.shown()[0].text.rfind("数据库操作失败", 0), 0u);
  EXPECT_EQ(prompts.shown()[0].text.find("H_S_Character"), std::string::npos);
  // The log file's name carries the date, so every file in RunLog is read and joined before
  // searching.
  std::string logged;
  for (const auto& entry :
       std::filesystem::directory_iterator(db->dir() / "RunLog")) {
    logged += platform::files::ReadFile(entry.path());
  }
  EXPECT_NE(logged.find("H_S_Character"), std::string::npos);
}

// The seeded demo has a precision row holding 0; once it is deleted the read gives nullopt, not 0.
TEST(ReadPrecisionNumTest, FirstRowOrNothing) {
  const auto db = DemoDatabase::Make(Backend::kSqlite);
  platform::db::Connection conn = db->Open();
  EXPECT_EQ(ReadPrecisionNum(conn), 0);
  conn.Execute("DELETE FROM H_S_CheckPrecision");
  EXPECT_EQ(ReadPrecisionNum(conn), std::nullopt);
}

}  // namespace
}  // namespace backoffice::common
