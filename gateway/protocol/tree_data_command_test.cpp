// treedata: each kind's rows from its table or folder, the menu filter, the
// stock numbers of the recommendations, the market-price order, the settings
// copy of picdir without secrets, and kinds and menus that are no plain
// names.
#include "gateway/protocol/tree_data_command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include "gateway/data/base_table.h"
#include "gateway/data/table_file_fake.h"
#include "gateway/protocol/handheld_engine_fake.h"
#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/money/money_text.h"

namespace gateway::protocol {
namespace {

using gateway::data::GbkLine;
using gateway::data::WriteGbkTable;
using gateway::data::WriteTableBytes;

// Fixture on the handheld engine fake; each test writes its tables and files under the app folder,
// then compares the reply text that Local gives for a treedata request.
class TreeDataTest : public testing::HandheldEngineTest {
 protected:
  // Puts the kind in the fourth child (d) and the menu in param2, where the handler reads them; a,
  // b and c stay empty.
  std::string Tree(std::string_view kind, std::string_view menu = "") {
    return Local("treedata", "<a/><b/><c/><d>" + std::string(kind) +
                                 "</d><param2>" + std::string(menu) +
                                 "</param2>");
  }
};

TEST_F(TreeDataTest, TextTablesGiveTheirColumns) {
  // Each of these tables holds one line: the code in column 1 and the row's text in a column of
  // its own kind (5, 7, 26 or 11), so stat stays empty.
  WriteGbkTable("txt\\折扣模板.TXT", {GbkLine({{1, "01"}, {5, "九折"}})});
  WriteGbkTable("txt\\手牌表.TXT", {GbkLine({{1, "H001"}, {7, "手牌一"}})});
  WriteGbkTable("txt\\用户表.TXT", {GbkLine({{1, "1001"}, {26, "王五"}})});
  WriteGbkTable("txt\\会员卡类型表.TXT", {GbkLine({{1, "01"}, {11, "金卡"}})});
  // Code in column 1, text in 11 and stat in 31: the columns read for a txt table named by the
  // kind itself.
  WriteGbkTable("txt\\recommend.TXT",
                {GbkLine({{1, "R1"}, {11, "小写表"}, {31, "x"}})});
  struct Case {
    const char* kind;
    std::string want;
  };
  // game and rebate both read the discount template; an unknown or empty kind gives no rows at
  // all.
  const Case cases[] = {
      {"game", "<row code=\"01\" stat=\"\">九折</row>"},
      {"rebate", "<row code=\"01\" stat=\"\">九折</row>"},
      {"customer_idcard", "<row code=\"H001\" stat=\"\">手牌一</row>"},
      {"staff_idcard", "<row code=\"1001\" stat=\"\">王五</row>"},
      {"cardtype", "<row code=\"01\" stat=\"\">金卡</row>"},
      // Letter case counts: a generic table of that name.
      {"recommend", "<row code=\"R1\" stat=\"x\">小写表</row>"},
      {"nosuch", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(Tree(c.kind), c.want);
  }
  // The summary is the last request's, whose kind and menu are both empty, so both slots around
  // the dash are blank.
  EXPECT_EQ(request_->FSummary, "查询  - ");
}

TEST_F(TreeDataTest, NewDishesFollowTheMenuAndRecommendationsTheirStock) {
  // Code in column 1, name in 8, and the price (28) and unit (37) that are joined into stat
  // "38/份".
  const auto note = [](const char* code, const char* name) {
    return GbkLine({{1, code}, {8, name}, {28, "38"}, {37, "份"}});
  };
  // The third line has no code in column 1 and gives no row.
  WriteGbkTable("txt\\每日新菜.TXT",
                {note("01001", "新菜一"), note("01002", "新菜二"),
                 GbkLine({{8, "无编号"}})});
  WriteGbkTable("txt\\厨师推荐.TXT",
                {note("01001", "推荐一"), note("01002", "推荐二"),
                 note("01003", "推荐三")});
  // Stock in column 6: "5" gives num 5, "0.00" gives 0, and 01003, listed nowhere, gives -1.
  WriteGbkTable("txt\\菜品状态表.TXT", {GbkLine({{1, "01001"}, {6, "5"}}),
                                        GbkLine({{1, "01002"}, {6, "0.00"}})});
  // Menu A lists codes one per line; with param2 "A" only the new dishes on it remain, here 01002.
  WriteGbkTable("txt\\菜谱A.TXT", {"01002", "01003"});

  EXPECT_EQ(Tree("Dailynew"),
            "<row code=\"01001\" stat=\"38/份\">新菜一</row>"
            "<row code=\"01002\" stat=\"38/份\">新菜二</row>");
  EXPECT_EQ(Tree("Dailynew", "A"),
            "<row code=\"01002\" stat=\"38/份\">新菜二</row>");
  // The summary carries the kind and the menu of that request.
  EXPECT_EQ(request_->FSummary, "查询 Dailynew - A");
  EXPECT_EQ(Tree("Recommend"),
            "<row code=\"01001\" stat=\"38/份\" num=\"5\">推荐一</row>"
            "<row code=\"01002\" stat=\"38/份\" num=\"0\">推荐二</row>"
            "<row code=\"01003\" stat=\"38/份\" num=\"-1\">推荐三</row>");
}

TEST_F(TreeDataTest, KindsAndMenusThatAreNoPlainNamesGetNothing) {
  // A table outside "txt" that a path would reach.
  WriteGbkTable("etc\\x.TXT", {GbkLine({{1, "leak"}, {11, "secret"}})});
  // At the top of the app folder, which a kind such as ..\x would reach from txt.
  WriteGbkTable("x.TXT", {GbkLine({{1, "leak"}, {11, "secret"}})});
  WriteGbkTable("txt\\菜谱A.TXT", {"01001"});
  WriteGbkTable("txt\\每日新菜.TXT", {GbkLine({{1, "01001"}, {8, "新菜"}})});
  // Raw bytes shaped like a gate request file: the kind T1 is refused in either letter case
  // although the file exists.
  WriteTableBytes("txt\\T1.TXT", "ZTDK 012\r\n\r\n654321     1\r\n");
  // Parent steps with either slash, a drive prefix, a leading slash or a control byte each give an
  // empty reply.
  for (const char* kind :
       {"..\\..\\etc\\x", "../x", "..\\x", "C:x", "/etc/x", "a\x01"}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(Tree(kind), "");
  }
  // The menu is checked too: this path reaches an existing menu, yet no row comes back.
  EXPECT_EQ(Tree("Dailynew", "..\\txt\\菜谱A"), "");
  // The gate's hand-off files carry card passwords.
  EXPECT_EQ(Tree("T1"), "");
  EXPECT_EQ(Tree("t1"), "");
  // Nor do the handhelds' terminal keys leave the gateway.
  WriteGbkTable("TXT\\点菜机.txt", {"012,T0001,terminalkey0123456789"});
  EXPECT_EQ(Tree("点菜机"), "");
}

TEST_F(TreeDataTest, FoldersAreListedByNameWithoutRegardToCase) {
  // The sizes differ so that each row can be found by its code, which is the file's size in bytes.
  WriteTableBytes("media\\b.mpg", "12345");
  WriteTableBytes("media\\A.mpg", "1");
  WriteTableBytes("media\\c.mpg", "");  // "A" < "b" < "c" without case
  WriteTableBytes("Skins\\Z.png", "zz");
  WriteTableBytes("Skins\\a.png", "a");
  WriteTableBytes("CaipPic\\b.jpg", "bb");
  WriteTableBytes("CaipPic\\noext", "x");
  WriteTableBytes("CaipPic\\.hidden.jpg", "x");
  const std::string media = Tree("mediadir");
  // ".", "..", then A, b, c.
  const std::size_t dot = media.find(">.</row>");
  const std::size_t dots = media.find(">..</row>");
  const std::size_t a = media.find("code=\"1\"");
  const std::size_t b = media.find("code=\"5\"");
  const std::size_t c = media.find(">c.mpg<");
  ASSERT_NE(dot, std::string::npos) << media;
  EXPECT_TRUE(dot < dots && dots < a && a < b && b < c) << media;

  const std::string skins = Tree("skindir");
  // skindir lists no dot entries, and a.png comes before Z.png because the order ignores case.
  EXPECT_EQ(skins.find(">.<"), std::string::npos);
  EXPECT_LT(skins.find(">a.png<"), skins.find(">Z.png<")) << skins;

  // Names with a dot after their first character: the settings copy too.
  WriteTableBytes("zqkvr.ini",
                  "[KESTRIM]\r\nTITLE=1\r\nAliShopKey=secret\r\n"
                  "[CODEPAY]\r\n28001=paying\r\n");
  // Asking for picdir writes the copy first, so it shows among the pictures; noext and .hidden
  // have no dot after their first character and are left out.
  const std::string pictures = Tree("picdir");
  EXPECT_NE(pictures.find(">b.jpg<"), std::string::npos) << pictures;
  EXPECT_NE(pictures.find(">zqkvr.txt<"), std::string::npos) << pictures;
  EXPECT_EQ(pictures.find("noext"), std::string::npos) << pictures;
  EXPECT_EQ(pictures.find("hidden"), std::string::npos) << pictures;
  const std::string copy =
      platform::files::ReadFile(platform::files::AppPath("CaipPic\\zqkvr.txt"));
  // Only TITLE of KESTRIM reaches the copy, as JSON; AliShopKey and the whole CODEPAY section stay
  // out.
  EXPECT_EQ(copy, "{\"KESTRIM\":{\"TITLE\":\"1\"}}");
}

TEST_F(TreeDataTest, FileTimesArePackedLocalDateTimes) {
  WriteTableBytes("Skins\\a.png", "a");
  const auto path = platform::files::AppPath("Skins\\a.png");
  // 2026-12-15 10:20:30 local time.
  std::tm local{};
  // tm_year counts from 1900 and tm_mon from 0; tm_isdst -1 lets mktime work out whether summer
  // time applies.
  local.tm_year = 126;
  local.tm_mon = 11;
  local.tm_mday = 15;
  local.tm_hour = 10;
  local.tm_min = 20;
  local.tm_sec = 30;
  local.tm_isdst = -1;
  const std::time_t when = std::mktime(&local);
  const timespec times[2] = {{when, 0}, {when, 0}};
  // Sets both the access and the modification time to that moment.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  // Date in the high half, (year-1980)*512 + month*32 + day = 23951; time in the low half,
  // hour*2048 + minute*32 + seconds/2 = 21135, seconds being counted in twos.
  const std::int32_t packed =
      ((2026 - 1980) * 512 + 12 * 32 + 15) << 16 | (10 * 2048 + 20 * 32 + 15);
  // The code is the size of a.png: one byte.
  EXPECT_EQ(Tree("skindir"), "<row code=\"1\" stat=\"" +
                                 std::to_string(packed) + "\">a.png</row>");
}

TEST(MarketPriceDishesTest, DearestFirstByExactPriceLeavingTheMenuAlone) {
  gateway::data::TProductList menu;
  const auto add = [&menu](const char* code, const char* price,
                           const char* flag) {
    gateway::data::TProduct& dish = menu.AddNew();
    dish.GdsCode = code;
    dish.SetPrice(*platform::money::ParseMoney(price));
    dish.PriceFlag = flag;
  };
  add("A", "10.20", "T");
  add("B", "10.40", "T");  // under half a yuan apart: still ordered
  add("C", "99", "G");     // not a market price
  add("D", "10.20", "T");  // the same price as A keeps its place after A
  add("E", "88", "T");
  std::vector<std::string> codes;
  for (const gateway::data::TProduct* dish : MarketPriceDishes(menu)) {
    codes.push_back(dish->GdsCode);
  }
  // C is left out because its flag is not T; then E, B, and A and D in menu order.
  EXPECT_EQ(codes, (std::vector<std::string>{"E", "B", "A", "D"}));
  // The menu itself still has A first and E last.
  EXPECT_EQ(menu.Items(0).GdsCode, "A");
  EXPECT_EQ(menu.Items(4).GdsCode, "E");
}

}  // namespace
}  // namespace gateway::protocol
