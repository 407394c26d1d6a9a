/*
 * Tests the base-data export against the demo restaurant on SQLite and, when QV_TEST_PG names a
 * server, on PostgreSQL. Each test builds a fresh demo database in SetUp, changes rows or
 * settings, and calls ExportBaseTables through Export() with a recorder that keeps every run-list
 * row. It then reads the files under the temporary app directory back, split at CR LF, and
 * compares whole GBK lines or byte columns. Some tests instead load the files through the
 * gateway's own readers. Run-list rows pile up across the calls of one test until a test clears
 * them.
 */
#include "backend/tables/base_tables.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/demo_data.h"
#include "gateway/data/canb_list.h"
#include "gateway/data/category_list.h"
#include "gateway/data/dept_list.h"
#include "gateway/data/kouw_mgr.h"
#include "gateway/data/menu_list.h"
#include "gateway/data/set_meals.h"
#include "gateway/data/temp_app_dir_fake.h"
#include "gateway/data/zuot_list.h"
#include "platform/db/pg_test_database.h"
#include "platform/files/atomic_file.h"
#include "platform/money/money_text.h"
#include "platform/money/quantity.h"
#include "platform/text/cp936.h"

namespace backend {
namespace {

using platform::db::Backend;
using platform::db::Connection;
using platform::db::ConnectionSpec;
using platform::db::Row;
using platform::db::TestPgDatabase;
using platform::money::Money;

// GBK bytes of a UTF-8 text.
std::string G(std::string_view utf8) {
  // The files hold GBK, so expectations are built in GBK too. Column widths then count bytes: 大厅1号
  // is 2+2+1+2 = 7 bytes.
  return platform::text::ToGbk(utf8).bytes();
}
// Pads an expected field to its fixed width, for example 13 blanks after the 7-byte 大厅1号 to fill a
// 20-byte name column.
std::string Blanks(std::size_t count) { return std::string(count, ' '); }

// Parameterized by database back end, so every test runs once per back end with its own app
// directory and database.
class BaseTablesTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    // Without a configured PostgreSQL server the PostgreSQL run is skipped, not failed.
    if (GetParam() == Backend::kPostgresql) {
      const auto server = TestPgDatabase::ServerFromEnvironment();
      if (!server) GTEST_SKIP() << "QV_TEST_PG is not set";
      pg_ = std::make_unique<TestPgDatabase>(*server);
      spec_ = pg_->spec();
    } else {
      // The SQLite database file lives under the temporary app directory next to the exported
      // files.
      spec_.backend = Backend::kSqlite;
      spec_.data_source = (app_.path() / "demo.db").string();
    }
    conn_ = std::make_unique<Connection>(Connection::Open(spec_));
    // The expected lines below, such as the 13 dishes and 4 cancel reasons, come from this demo
    // data.
    db::MakeDemoDatabase(*conn_);
    // With a prefix length of 2, dish 01101 gets "01" in columns 6-7 of its line, which gives the
    // "0110101" openings expected below. One test sets it back to 1.
    settings_.dish_type_prefix_length = 2;  // the demo's DishA
  }

  // Each call gets a new recorder, but all of them append to the same run_rows_.
  std::vector<CancelReason> Export() {
    return ExportBaseTables(*conn_, settings_, Recorder());
  }
  // The lambda captures the fixture and is only called during the export it is passed to.
  AddRunInfoFn Recorder() {
    return [this](std::string_view source, std::string_view text) {
      run_rows_.emplace_back(std::string(source), std::string(text));
    };
  }
  // Compares the whole text of each row and ignores its source.
  bool Noted(std::string_view text) const {
    for (const auto& [source, row] : run_rows_) {
      if (row == text) return true;
    }
    return false;
  }

  // The lines of "TXT\<name>.txt", each of which must end with CR LF.
  std::vector<std::string> Lines(std::string_view name) const {
    // Reads the upper-case "TXT" folder. The test with a lower-case folder reads its file directly
    // instead.
    const std::string bytes = platform::files::ReadFile(
        app_.path() / "TXT" / (std::string(name) + ".txt"));
    std::vector<std::string> lines;
    std::size_t from = 0;
    // An empty file gives no lines, which is how the empty 厨师推荐 and 每日新菜 tables are checked. Bytes
    // after the last CR LF fail the test.
    while (from < bytes.size()) {
      const std::size_t end = bytes.find("\r\n", from);
      if (end == std::string::npos) {
        ADD_FAILURE() << name << ": a line without CR LF";
        break;
      }
      lines.push_back(bytes.substr(from, end - from));
      // Skips the two bytes of CR LF.
      from = end + 2;
    }
    return lines;
  }

  // The tests read every export from app_.path(), so the export's AppDir resolves there for the
  // test's lifetime.
  gateway::data::TempAppDir app_;
  // Keeps the PostgreSQL test database alive while conn_ uses it. It stays null for SQLite.
  std::unique_ptr<TestPgDatabase> pg_;
  ConnectionSpec spec_;
  std::unique_ptr<Connection> conn_;
  BaseTablesSettings settings_;
  // Pairs of (source, text) in the order they were added.
  std::vector<std::pair<std::string, std::string>> run_rows_;
};

TEST_P(BaseTablesTest, WritesTheDemoTablesByteForByte) {
  // Adds desk A0012, whose five-character code does not fit the four-column desk number. It must
  // be left out and named in the run list.
  db::AddWideDemoTable(*conn_);
  const std::vector<CancelReason> reasons = Export();
  EXPECT_EQ(Lines("楼层表"),
            (std::vector<std::string>{G("01大厅"), G("02包厢")}));
  const std::vector<std::string> tables = Lines("包房名称表");
  ASSERT_EQ(tables.size(), 7u);  // A0012 does not fit: left out
  // Desk line: 4-byte code, then the name padded to 20 bytes (7 + 13), then the 2-digit hall.
  // 大厅12号 is 8 bytes and takes 12 blanks.
  EXPECT_EQ(tables[0], G("A001大厅1号") + Blanks(13) + "01");
  EXPECT_EQ(tables[3], G("A012大厅12号") + Blanks(12) + "01");
  EXPECT_EQ(tables[4], G("B001福满厅") + Blanks(14) + "02");
  EXPECT_EQ(Lines("客户要求表"),
            (std::vector<std::string>{G("001不辣"), G("002微辣"), G("003特辣"),
                                      G("004少盐"), G("005加饭")}));
  const std::vector<std::string> dishes = Lines("菜品表");
  ASSERT_EQ(dishes.size(), 13u);
  // Dish line: dish code (5), type prefix (2), name padded to 20 (6 + 14), price right-aligned in
  // 9, two 4-byte units, and the kind flag at byte 44. Then come 45 bytes of flavour codes, 10 of
  // abbreviation and 60 of flavour prices, 160 bytes in all.
  EXPECT_EQ(dishes[0], G("0110101拍黄瓜") + Blanks(14) + "    12.50" +
                           G("份  份  ") + "0" + Blanks(45 + 10 + 60));
  EXPECT_EQ(dishes[2].substr(0, 45), G("0210102宫保鸡丁") + Blanks(12) +
                                         "    38.00" + G("份  份  ") + "0");
  // Bytes 27-44 hold price, units and flag. This dish is sold by 例.
  EXPECT_EQ(dishes[3].substr(27, 18), "    28.00" + G("例  例  ") + "0");
  EXPECT_EQ(dishes[5].substr(0, 5), "02103");
  EXPECT_EQ(dishes[5][44], '1');  // sold from an estimate
  EXPECT_EQ(Lines("菜品类别表"),
            (std::vector<std::string>{G("01凉菜"), G("02热菜"), G("03主食"),
                                      G("04酒水"), G("05套餐")}));
  EXPECT_TRUE(Lines("厨师推荐").empty());
  EXPECT_TRUE(Lines("每日新菜").empty());
  // Set line: 2-digit set number, name padded to 20 bytes (8 + 12), then S for the fixed set 05001
  // or M for the choice set 05002.
  EXPECT_EQ(Lines("菜品套餐表"),
            (std::vector<std::string>{G("01双人套餐") + Blanks(12) + "S",
                                      G("02商务套餐") + Blanks(12) + "M"}));
  // Content line: set number and dish code (7 bytes), quantity right-aligned in 9, price
  // right-aligned in 9, and the unit in 4. Fractions keep their digits, as 1.5 shows. Choice-set
  // lines carry a further 4-byte field from byte 32, as ChoiceSetsAndEmptySets checks.
  const std::string one = Blanks(8) + "1";
  EXPECT_EQ(
      Lines("菜品套餐内容表"),
      (std::vector<std::string>{
          "0102101" + one + Blanks(7) + "38" + G("  份") + "1011",
          "0102102" + one + Blanks(7) + "32" + G("  份") + "1021",
          "0103101" + Blanks(8) + "2" + Blanks(6) + "1.5" + G("  份") + "1032",
          "0104102" + Blanks(8) + "2" + Blanks(8) + "5" + G("  瓶") + "1042",
          "0202101" + one + Blanks(7) + "38" + G("  份") + "101   1",
          "0202102" + one + Blanks(7) + "32" + G("  份") + "101    ",
          "0204101" + one + Blanks(8) + "8" + G("  瓶") + "102   1",
          "0204102" + one + Blanks(8) + "5" + G("  瓶") + "102    ",
      }));
  EXPECT_EQ(Lines("退菜理由表"),
            (std::vector<std::string>{G("01客人不要了"), G("02上菜太慢"),
                                      G("03点错菜"), G("04菜品质量问题")}));
  // The returned reasons hold the UTF-8 text, not the GBK bytes of the file.
  ASSERT_EQ(reasons.size(), 4u);
  EXPECT_EQ(reasons[3].id, 4);
  EXPECT_EQ(reasons[3].reason, "菜品质量问题");
  EXPECT_TRUE(Noted("包房名称表 编号 A0012 超过 4 位,未导出"));

  // Sold-out line: dish code, 限量 padded to 20 bytes (4 + 16), then the remaining amount.
  ASSERT_TRUE(ExportSoldOutTable(*conn_, Recorder(), "24-05-06 12:00:00"));
  EXPECT_EQ(Lines("沽清表"),
            (std::vector<std::string>{"02103" + G("限量") + Blanks(16) + "5"}));
}

// Every row comes from "系统". Rows about left-out records are filtered out, so only the before and
// after rows of each group remain, in export order.
TEST_P(BaseTablesTest, AnnouncesEachGroupInTheRunList) {
  Export();
  std::vector<std::string> texts;
  for (const auto& [source, text] : run_rows_) {
    EXPECT_EQ(source, "系统");
    if (text.find("未导出") == std::string::npos) texts.push_back(text);
  }
  EXPECT_EQ(texts,
            (std::vector<std::string>{
                "初始化餐桌资料", "初始化餐桌资料完成", "初始化菜式口味资料",
                "初始化菜式口味资料完成", "初始化菜式资料",
                "初始化菜式资料完成", "初始化菜类资料", "初始化菜类资料完成",
                "初始化特色菜品", "初始化特色菜品完成", "初始化新推菜品",
                "初始化新推菜品完成", "初始化套餐菜品", "初始化套餐菜品完成",
                "初始化退菜原因", "初始化退菜原因完成"}));
}

// With the member price, 21 more bytes follow byte 160: 12 blanks and the price right-aligned in
// 9.
TEST_P(BaseTablesTest, MemberPriceColumnsOnlyWithShowVipPrice) {
  settings_.show_vip_price = true;
  Export();
  const std::vector<std::string> dishes = Lines("菜品表");
  // 12.50 with a tenth off is 11.25.
  EXPECT_EQ(dishes[0].substr(160), Blanks(12) + "    11.25");
  // The second export replaces the file, so the member-price bytes disappear again.
  settings_.show_vip_price = false;
  Export();
  EXPECT_EQ(Lines("菜品表")[0].size(), 160u);
}

// The name is 1 + 10 × 2 = 21 bytes. Cutting it to 20 bytes keeps "x" and nine characters (19
// bytes) and fills the split character's place with one blank. The two characters with low trail
// bytes check that the cut is placed by whole characters.
TEST_P(BaseTablesTest, NamesAreCutAtACharacterAndKeepTheColumns) {
  // 21 bytes: "x" and ten characters, of which 雞 and 魚 have trail bytes
  // below 0xA0.
  const std::string long_name = "x雞魚一二三四五六七八";
  // Setting both special flags puts the dish into both 厨师推荐 and 每日新菜.
  conn_->Execute(
      "UPDATE H_B_Dish SET Dish_Name=?, Ifspecial=1, "
      "IfspecialPrice=1, Dish_Abb=? WHERE Dish_ID='01101'",
      {long_name, "abcdefghijklmn"});
  conn_->Execute("UPDATE H_B_Dish SET Dish_Name=? WHERE Dish_ID='05001'",
                 {long_name});
  conn_->Execute("UPDATE H_B_Table SET Table_Name=? WHERE Table_ID='A001'",
                 {"大厅靠窗一二三四五六七八九"});
  conn_->Execute(
      "UPDATE H_S_CancelDishReason SET CancelReason=? WHERE "
      "CancelReason_ID=1",
      {"客人临时有事不要了一二三四"});
  conn_->Execute("UPDATE H_B_DishFlavor SET Flavor=? WHERE Flavor_ID=1",
                 {"不辣不要辣椒不要花椒一"});
  Export();
  const std::string cut = G("x雞魚一二三四五六七") + " ";  // 20 bytes
  const std::vector<std::string> dishes = Lines("菜品表");
  EXPECT_EQ(dishes[0].substr(7, 20), cut);
  // The abbreviation column keeps only the first 10 bytes.
  EXPECT_EQ(dishes[0].substr(90, 10), "abcdefghij");
  EXPECT_EQ(dishes[0].size(), 160u);
  for (const char* table : {"厨师推荐", "每日新菜"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(
        Lines(table),
        (std::vector<std::string>{"0110101" + cut + "    12.50" + G("份  ")}));
  }
  EXPECT_EQ(Lines("菜品套餐表")[0], "01" + cut + "S");
  // The 13-character desk name (26 bytes) is cut to ten characters, exactly 20 bytes, so no blank
  // is added.
  EXPECT_EQ(Lines("包房名称表")[0], G("A001大厅靠窗一二三四五六") + "01");
  // The reason column is 20 bytes: ten of the thirteen characters remain.
  EXPECT_EQ(Lines("退菜理由表")[0], G("01客人临时有事不要了一"));
  // The flavour column is 16 bytes: eight of the eleven characters remain.
  EXPECT_EQ(Lines("客户要求表")[0], G("001不辣不要辣椒不要"));
}

TEST_P(BaseTablesTest, CodesWiderThanTheirColumnsAreLeftOut) {
  // Hall 5 is written with a zero as "05". Hall 123 is wider than two digits.
  conn_->Execute("INSERT INTO H_B_Hall (Hall_ID, Hall_Name) VALUES (5, ?)",
                 {"五楼"});
  conn_->Execute("INSERT INTO H_B_Hall (Hall_ID, Hall_Name) VALUES (123, ?)",
                 {"远厅"});
  conn_->Execute(
      "INSERT INTO H_S_CancelDishReason (CancelReason_ID, "
      "Parent_ID, CancelReason) VALUES (100, 0, ?)",
      {"太多"});
  conn_->Execute(
      "INSERT INTO H_B_DishFlavor (Flavor_ID, Flavor, Orderid) "
      "VALUES (1000, ?, 9)",
      {"多葱"});
  const std::vector<CancelReason> reasons = Export();
  EXPECT_EQ(Lines("楼层表"),
            (std::vector<std::string>{G("01大厅"), G("02包厢"), G("05五楼")}));
  EXPECT_TRUE(Noted("楼层表 编号 123 超过 2 位,未导出"));
  EXPECT_EQ(Lines("退菜理由表").size(), 4u);
  // Reason 100 is wider than the file's 2-digit column and is missing from the file, yet it is
  // still returned.
  EXPECT_EQ(reasons.size(), 5u);  // the cancel command still knows it
  EXPECT_EQ(Lines("客户要求表").size(), 5u);
  EXPECT_TRUE(Noted("客户要求表 编号 1000 超过 3 位,未导出"));
}

TEST_P(BaseTablesTest, KindFlagFollowsEstimateAndParameter) {
  struct Case {
    bool estimate;
    int parameter;
    char want;
  };
  // The flag follows the estimate flag unless the parameter is one of those listed. Parameter 3
  // keeps the estimate's '1'.
  const Case cases[] = {{false, 0, '0'}, {true, 0, '1'}, {true, 1, '8'},
                        {false, 2, '2'}, {true, 4, '4'}, {false, 6, '6'},
                        {true, 3, '1'}};  // another parameter leaves it
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameter);
    conn_->Execute(
        "UPDATE H_B_Dish SET IfEstimate=?, Dish_Parameter=? WHERE "
        "Dish_ID='01101'",
        {c.estimate, c.parameter});
    // Each case re-exports, so the file always reflects the row as just updated.
    Export();
    EXPECT_EQ(Lines("菜品表")[0][44], c.want);
  }
}

TEST_P(BaseTablesTest, OneLetterPrefixWritesZeroAndTheFirstLetter) {
  // With a 1-character prefix, the 2-byte type column gets "0" and the code's first character.
  settings_.dish_type_prefix_length = 1;
  Export();
  EXPECT_EQ(Lines("菜品表")[0].substr(5, 2), "00");  // "0" + "0" of 01101
  EXPECT_EQ(Lines("菜品类别表")[0], G("001凉菜"));
}

TEST_P(BaseTablesTest, DishFlavoursWhenTheTableLinksThemToDishes) {
  // A flavour table of a site that links flavours to dishes by Dish_ID.
  conn_->Execute("ALTER TABLE H_B_DishFlavor ADD Dish_ID varchar(12)");
  // Flavours 101-116 go to 02101 (dishes[2]). 101 costs 1.50; the rest cost 2.00. The price type
  // alternates with the id's parity.
  for (int id = 101; id <= 116; ++id) {
    conn_->Execute(
        "INSERT INTO H_B_DishFlavor (Flavor_ID, Flavor, AddPrice, "
        "AddPriceType, Orderid, Dish_ID) VALUES (?, ?, ?, ?, ?, '02101')",
        {id, "味" + std::to_string(id), Money::FromFen(id == 101 ? 150 : 200),
         id % 2, id});
  }
  conn_->Execute(
      "INSERT INTO H_B_DishFlavor (Flavor_ID, Flavor, AddPrice, "
      "AddPriceType, Orderid, Dish_ID) VALUES (201, ?, 0, 1, 1, "
      "'01101')",
      {"免费"});
  Export();
  const std::vector<std::string> dishes = Lines("菜品表");
  std::string codes;
  for (int id = 101; id <= 115; ++id) codes += std::to_string(id);
  // 45 bytes hold fifteen 3-digit codes, so the sixteenth is dropped.
  EXPECT_EQ(dishes[2].substr(45, 45), codes);  // 15 of the 16 codes
  // Whole entries within 60 bytes: "1.5;1", then "2;0", "2;1" ...
  std::string prices = "1.5;1";
  // "1.5;1" is 5 bytes and each further entry is 4 bytes. 5 + 13 × 4 = 57 ≤ 60, and a 14th entry
  // would need 61, so 13 entries fit and 3 blanks pad the rest.
  for (int id = 102; prices.size() + 4 <= 60; ++id)
    prices += id % 2 ? ",2;1" : ",2;0";
  EXPECT_EQ(dishes[2].substr(100, 60), prices + Blanks(60 - prices.size()));
  EXPECT_EQ(dishes[2].size(), 160u);
  EXPECT_EQ(dishes[0].substr(45, 45), "201" + Blanks(42));
  // Flavour 201 costs nothing, so its code is listed but no price entry is written.
  EXPECT_EQ(dishes[0].substr(100), Blanks(60));  // no price above 0

  // The gateway reads them back as the dish's tastes.
  gateway::data::GetKouwMgr().LoadFromFiles();
  gateway::data::TMenuList menu;
  // The gateway joins the codes with commas and reads the price field back without its padding.
  EXPECT_EQ(menu.Items(2).ZuofID.substr(0, 8), "101,102,");
  EXPECT_EQ(menu.Items(2).ZuofPrice, prices);
}

TEST_P(BaseTablesTest, ChoiceSetsAndEmptySets) {
  // A fixed set without members takes no number; the choice set's items 1,
  // 1, 2 give the most to choose on the first and third line.
  conn_->Execute(
      "INSERT INTO H_B_Dish (Dish_ID, Dish_Name, DishClass, "
      "DishType_ID, Item_ID) VALUES ('05000', ?, 4, '05', '01')",
      {"空套餐"});
  Export();
  const std::vector<std::string> sets = Lines("菜品套餐表");
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].substr(0, 2), "01");
  EXPECT_EQ(sets[0].substr(2, 8), G("双人套餐"));
  const std::vector<std::string> contents = Lines("菜品套餐内容表");
  ASSERT_EQ(contents.size(), 8u);
  EXPECT_EQ(contents[4].substr(32), "   1");
  EXPECT_EQ(contents[5].substr(32), "    ");
  EXPECT_EQ(contents[6].substr(32), "   1");
}

TEST_P(BaseTablesTest, SoldOutRowsSayLimitedOrSoldOut) {
  // LackAmount 0 turns the demo's limited dish into 售罄 with amount 0. The new row with 2.5 stays
  // 限量. Lines come in dish-code order.
  conn_->Execute("UPDATE H_C_DishLack SET LackAmount=0");
  conn_->Execute(
      "INSERT INTO H_C_DishLack (Dish_ID, Dish_UnitID, Dish_Name, "
      "LackAmount) VALUES ('02101', 2, ?, 2.5)",
      {"宫保鸡丁"});
  ASSERT_TRUE(ExportSoldOutTable(*conn_, Recorder(), "24-05-06 12:00:00"));
  EXPECT_EQ(Lines("沽清表"),
            (std::vector<std::string>{"02101" + G("限量") + Blanks(16) + "2.5",
                                      "02103" + G("售罄") + Blanks(16) + "0"}));
  EXPECT_TRUE(Noted("初始化沽清资料"));
  EXPECT_TRUE(Noted("初始化沽清资料完成"));
}

TEST_P(BaseTablesTest, SoldOutFailureIsARunListRow) {
  // Without the table the query fails. The function returns false and adds a row whose source is
  // "System", not "系统", and whose text starts with the given server time.
  conn_->Execute("DROP TABLE H_C_DishLack");
  EXPECT_FALSE(ExportSoldOutTable(*conn_, Recorder(), "24-05-06 12:00:00"));
  ASSERT_FALSE(run_rows_.empty());
  EXPECT_EQ(run_rows_.back().first, "System");
  EXPECT_EQ(
      run_rows_.back().second.rfind("24-05-06 12:00:00初始化估清错误,", 0), 0u);
  // A connection string that opens nothing also ends in false rather than an exception.
  EXPECT_FALSE(ExportSoldOutTable("Provider=Nothing", Recorder(), "t "));
}

TEST_P(BaseTablesTest, ControlBytesInNamesCannotBreakALine) {
  // CR and LF each become one blank, so 大\r\n厅 keeps the line intact as 大, two blanks, 厅.
  conn_->Execute("UPDATE H_B_Hall SET Hall_Name=? WHERE Hall_ID=1",
                 {"大\r\n厅"});
  Export();
  EXPECT_EQ(Lines("楼层表")[0], G("01大  厅"));
}

TEST_P(BaseTablesTest, ReplacesTheGatewaysFileOfAnotherCase) {
  // The gateway made an empty "txt\菜品表.TXT" before the first export.
  std::filesystem::create_directories(app_.path() / "txt");
  platform::files::WriteFileAtomically(app_.path() / "txt" / "菜品表.TXT", "");
  Export();
  EXPECT_FALSE(std::filesystem::exists(app_.path() / "TXT"));
  EXPECT_EQ(platform::files::ReadFile(app_.path() / "txt" / "菜品表.TXT")
                .substr(0, 5),
            "01101");
  EXPECT_EQ(
      std::distance(std::filesystem::directory_iterator(app_.path() / "txt"),
                    std::filesystem::directory_iterator()),
      10);  // one file per table, no second spelling
}

TEST_P(BaseTablesTest, FailureKeepsEarlierTablesNewAndLaterOnesOld) {
  std::filesystem::create_directories(app_.path() / "TXT");
  platform::files::WriteFileAtomically(app_.path() / "TXT" / "菜品表.txt",
                                       "old\r\n");
  // 楼层表 and 客户要求表 are written before the dish query runs and fails. The old 菜品表 stays, and 退菜理由表,
  // which comes later, is never created.
  conn_->Execute("DROP TABLE H_B_DishItem");  // the dish query fails
  EXPECT_THROW(Export(), platform::db::DbError);
  EXPECT_EQ(Lines("楼层表").size(), 2u);
  EXPECT_EQ(Lines("客户要求表").size(), 5u);
  EXPECT_EQ(Lines("菜品表"), (std::vector<std::string>{"old"}));
  EXPECT_FALSE(std::filesystem::exists(app_.path() / "TXT" / "退菜理由表.txt"));
}

TEST_P(BaseTablesTest, StartUpWritesOnlyWhatItsSettingAsks) {
  const std::string connection = platform::db::FormatConnectionString(spec_);
  // Without auto update, only the cancel reasons are read and 菜品表 is not created, but 沽清表 is still
  // written through the connection string.
  auto reasons = RefreshBaseTablesAtStart(*conn_, connection, false, settings_,
                                          Recorder(), "24-05-06 12:00:00");
  EXPECT_EQ(reasons.size(), 4u);
  EXPECT_FALSE(std::filesystem::exists(app_.path() / "TXT" / "菜品表.txt"));
  EXPECT_EQ(Lines("沽清表").size(), 1u);
  reasons = RefreshBaseTablesAtStart(*conn_, connection, true, settings_,
                                     Recorder(), "24-05-06 12:00:00");
  EXPECT_EQ(Lines("菜品表").size(), 13u);

  // Dropping the hall table makes ExportBaseTables fail at its first table. The sold-out rows are
  // still noted because that export runs first, and the failure becomes the last "系统" row.
  conn_->Execute("DROP TABLE H_B_Hall");
  run_rows_.clear();
  EXPECT_FALSE(RefreshBaseTablesFromMenu(*conn_, connection, settings_,
                                         Recorder(), "24-05-06 12:00:00"));
  EXPECT_TRUE(Noted("初始化沽清资料完成"));  // the sold-out list comes first
  EXPECT_EQ(run_rows_.back().first, "系统");
}

// The gateway's loaders read back what the database holds.
TEST_P(BaseTablesTest, GatewayReadsBackTheDemoRestaurant) {
  settings_.show_vip_price = true;
  Export();
  namespace gw = gateway::data;
  gw::GetKouwMgr().LoadFromFiles();
  auto menu = std::make_unique<gw::TMenuList>();
  gw::TMenuList& m = *menu;

  // Dishes: one per dish and unit, in the export's order, then the custom
  // dish.
  const auto dish_rows = conn_->Query(
      "SELECT D.Dish_ID, D.Dish_Name, D.DishType_ID, D.IfEstimate, P.Price, "
      "P.VipPrice, U.DishUnit_Name FROM H_B_Dish D JOIN H_B_DishPrice P ON "
      "P.Dish_ID=D.Dish_ID JOIN H_S_DishUnit U ON U.DishUnit_ID=P.DishUnit_ID "
      "JOIN H_B_DishType T ON T.DishType_ID=D.DishType_ID WHERE "
      "COALESCE(D.IfStop,0)<>1 AND D.HandUsed=1 ORDER BY T.orders, "
      "D.DishType_ID, D.Orders, D.Dish_ID, P.DishUnit_ID");
  ASSERT_EQ(m.Count(), static_cast<int>(dish_rows.size()) + 1);
  for (std::size_t i = 0; i < dish_rows.size(); ++i) {
    const Row& row = dish_rows[i];
    const gw::TProduct& dish = m.Items(static_cast<int>(i));
    SCOPED_TRACE(row.AsText("Dish_ID"));
    EXPECT_EQ(dish.PID, row.AsText("Dish_ID"));
    EXPECT_EQ(dish.Name1, row.AsText("Dish_Name"));
    EXPECT_EQ(dish.Price(), row.AsMoney("Price"));
    const Money vip = row.AsMoney("VipPrice");
    // The gateway keeps a member price only when it differs from the normal price.
    EXPECT_EQ(dish.MemberPrice, vip == row.AsMoney("Price") ? Money() : vip);
    EXPECT_EQ(dish.Units, row.AsText("DishUnit_Name"));
    // Categories appear in the gateway with "09" before the type code.
    EXPECT_EQ(dish.Category, "09" + row.AsText("DishType_ID"));
    EXPECT_EQ(dish.IsVarQty, row.AsBool("IfEstimate"));
  }
  EXPECT_EQ(m.Items(m.Count() - 1).PID, "199999");

  // Flavours.
  const auto flavours = conn_->Query(
      "SELECT Flavor_ID, Flavor FROM H_B_DishFlavor ORDER BY "
      "Orderid");
  const gw::TKouwMgr& tastes = gw::GetKouwMgr();
  ASSERT_EQ(tastes.Count(), static_cast<int>(flavours.size()));
  for (std::size_t i = 0; i < flavours.size(); ++i) {
    const gw::TKouw& taste = tastes.Items(static_cast<int>(i));
    EXPECT_EQ(std::stoi(taste.Code), flavours[i].AsInt("Flavor_ID"));
    EXPECT_EQ(taste.Name, flavours[i].AsText("Flavor"));
  }

  // Halls and desks.
  const gw::TDeptList floors;
  const auto halls = conn_->Query("SELECT * FROM H_B_Hall ORDER BY Hall_ID");
  ASSERT_EQ(floors.Count(), static_cast<int>(halls.size()));
  for (std::size_t i = 0; i < halls.size(); ++i) {
    EXPECT_EQ(std::stoi(floors.Items(static_cast<int>(i)).Code),
              halls[i].AsInt("Hall_ID"));
    EXPECT_EQ(floors.Items(static_cast<int>(i)).Name,
              halls[i].AsText("Hall_Name"));
  }
  const gw::TZuotList rooms;
  int desks = 0;
  for (const Row& table :
       conn_->Query("SELECT * FROM H_B_Table WHERE UseState<=2")) {
    const std::string id = table.AsText("Table_ID");
    const int index = rooms.IndexOfCode(id);
    // Desks with codes longer than four characters are missing from the gateway's list, and only
    // the others are counted.
    if (id.size() > 4) {  // the handhelds' desk numbers have four columns
      EXPECT_EQ(index, -1) << id;
      continue;
    }
    ++desks;
    ASSERT_GE(index, 0) << id;
    EXPECT_EQ(rooms.Items(index).Name, table.AsText("Table_Name"));
    EXPECT_EQ(std::stoi(rooms.Items(index).Floor), table.AsInt("Hall_ID"));
  }
  EXPECT_EQ(rooms.Count(), desks);

  // Categories.
  gw::TCategoryList categories;
  categories.LoadFromTables();
  const auto types = conn_->Query(
      "SELECT * FROM H_B_DishType WHERE DishType_Level=1 ORDER BY orders");
  ASSERT_EQ(categories.Count(), static_cast<int>(types.size()));
  for (std::size_t i = 0; i < types.size(); ++i) {
    const gw::TCategory& category = categories.Items(static_cast<int>(i));
    EXPECT_EQ(category.Code, "09" + types[i].AsText("DishType_ID"));
    EXPECT_EQ(category.Name, types[i].AsText("DishType_Name"));
    // Every exported category has at least one dish in the loaded menu.
    EXPECT_TRUE(gw::CategoryHasProducts(category, m));
  }

  // Cancel reasons.
  const gw::TCanbList cancel;
  const auto reasons = conn_->Query(
      "SELECT * FROM H_S_CancelDishReason WHERE CancelReason_ID<>Parent_ID "
      "ORDER BY CancelReason_ID");
  ASSERT_EQ(cancel.Count(), static_cast<int>(reasons.size()));
  for (std::size_t i = 0; i < reasons.size(); ++i) {
    EXPECT_EQ(std::stoi(cancel.Items(static_cast<int>(i)).Code),
              reasons[i].AsInt("CancelReason_ID"));
    EXPECT_EQ(cancel.Items(static_cast<int>(i)).Name,
              reasons[i].AsText("CancelReason"));
  }

  // Set meals: the set dishes are the menu's, their members and choices as
  // in the database.
  const gw::TSetMeals meals(m);
  const std::string fixed_no = meals.SetNoOfDish("05001");
  const std::string choice_no = meals.SetNoOfDish("05002");
  ASSERT_FALSE(fixed_no.empty());
  ASSERT_FALSE(choice_no.empty());
  EXPECT_TRUE(m.Items(m.IndexOfPID("05001")).IsSet);
  EXPECT_EQ(m.Items(m.IndexOfPID("05001")).Category4, "S");
  EXPECT_EQ(m.Items(m.IndexOfPID("05002")).Category4, "M");
  std::vector<std::string> members, groups;
  for (int i = 0; i < meals.Count(); ++i) {
    const gw::TSetItem& item = meals.Items(i);
    // Quantity and price are parsed and reformatted on both sides, so "2" and "2.00" compare
    // equal.
    const auto qty = platform::money::ParseQuantity(item.Qty);
    const auto price = platform::money::ParseMoney(item.Price);
    ASSERT_TRUE(qty && price) << item.Qty << " " << item.Price;
    const std::string member =
        item.DishCode + " " + platform::money::FormatQuantity(*qty) + " " +
        platform::money::FormatMoney2(*price) + " " + item.Unit;
    if (item.SetNo == fixed_no) {
      EXPECT_EQ(item.SetPID, "05001");
      members.push_back(member);
    } else {
      EXPECT_EQ(item.SetPID, "05002");
      groups.push_back(item.Group + ":" + item.Choices);
    }
  }
  std::vector<std::string> want_members;
  for (const Row& row : conn_->Query(
           "SELECT G.Dish_ID, G.Dish_Quantity, G.Price, U.DishUnit_Name FROM "
           "H_B_DishGroup G JOIN H_S_DishUnit U ON U.DishUnit_ID=G.DishUnit_ID "
           "WHERE G.Group_ID='05001' ORDER BY G.OrderID")) {
    want_members.push_back(
        row.AsText("Dish_ID") + " " +
        platform::money::FormatQuantity(
            *platform::money::ParseQuantity(row.AsText("Dish_Quantity"))) +
        " " + platform::money::FormatMoney2(row.AsMoney("Price")) + " " +
        row.AsText("DishUnit_Name"));
  }
  EXPECT_EQ(members, want_members);
  // Multisets, because the choice query has no ORDER BY and a group may hold equal entries.
  std::map<std::string, std::multiset<std::string>> want_choices, choices;
  for (const Row& row :
       conn_->Query("SELECT D.itemid, D.Dish_id, D.DishUnit, D.Price FROM "
                    "H_B_DishGroupItemDetail D JOIN H_B_DishGroupItem I ON "
                    "I.itemid=D.itemid WHERE I.group_id='05002'")) {
    char group[8];
    // "%02d" gives the gateway's two-digit group number, for example itemid 1 → "01".
    std::snprintf(group, sizeof group, "%02d",
                  static_cast<int>(row.AsInt("itemid")));
    // Each choice reads dish, 1, unit, price, 0, 1, and ends with ';' in the gateway's text.
    want_choices[group].insert(
        row.AsText("Dish_id") + ",1," + row.AsText("DishUnit") + "," +
        platform::money::FormatMoney(row.AsMoney("Price")) + ",0,1");
  }
  for (const std::string& group : groups) {
    const std::string number = group.substr(0, group.find(':'));
    std::string rest = group.substr(group.find(':') + 1);
    // Splits the choices at each ';'. The text after the last ';' is not taken.
    for (std::size_t end; (end = rest.find(';')) != std::string::npos;) {
      choices[number].insert(rest.substr(0, end));
      rest.erase(0, end + 1);
    }
  }
  EXPECT_EQ(choices, want_choices);
}

// The lambda names the instances Sqlite and Postgresql in the test names.
INSTANTIATE_TEST_SUITE_P(Databases, BaseTablesTest,
                         ::testing::Values(Backend::kSqlite,
                                           Backend::kPostgresql),
                         [](const auto& info) {
                           return info.param == Backend::kSqlite
                                      ? std::string("Sqlite")
                                      : std::string("Postgresql");
                         });

}  // namespace
}  // namespace backend
