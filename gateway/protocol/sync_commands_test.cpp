// check and query through the engine, against text tables written into a
// fresh program folder as the back-end writes them.
#include "gateway/protocol/sync_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "gateway/data/bound_device_fake.h"
#include "gateway/data/mobile_mgr.h"
#include "gateway/data/table_file_fake.h"
#include "gateway/data/temp_app_dir_fake.h"
#include "gateway/data/zuot_list.h"
#include "gateway/protocol/pda_client.h"
#include "platform/core/mutex.h"
#include "platform/files/app_dir.h"
#include "platform/files/ini_file.h"
#include "platform/text/cp936.h"

namespace gateway::protocol {
namespace {

namespace fs = std::filesystem;
using gateway::data::GbkLine;
using gateway::data::WriteGbkTable;
using gateway::data::WriteTable;

// A dish line as the back-end writes it (id, class = first two digits).
std::string DishLine(const char* id, const char* name, const char* price,
                     const char* unit) {
  // The price is right-aligned in a nine-character field, so "12.50" gets four leading spaces and
  // "88.00" likewise, matching how the back-end pads the price column.
  const std::string aligned =
      std::string(9 - std::string_view(price).size(), ' ') + price;
  // Each pair puts a text at a column of the line; the class field is cut from the first two
  // characters of the id ("05001" gives "05"), the unit is written at both 37 and 41, and 45
  // always holds "0".
  return GbkLine({{1, id},
                  {6, std::string_view(id).substr(0, 2)},
                  {8, name},
                  {28, aligned},
                  {37, unit},
                  {41, unit},
                  {45, "0"}});
}

// The children of the reply's data element ("" for an empty one).
std::string DataOf(const std::string& reply) {
  // Only the first "<data>" and the first "</data>" are used, so a reply with nested data elements
  // would be cut at the first close tag.
  const std::size_t open = reply.find("<data>");
  const std::size_t close = reply.find("</data>");
  // A self-closed "<data/>" matches neither search, which is how an empty data element comes out
  // as "".
  if (open == std::string::npos || close == std::string::npos) return "";
  // Six is the length of "<data>": for "<data><x/></data>" open is 0 and close is 10, so substr(6,
  // 4) yields "<x/>".
  return reply.substr(open + 6, close - open - 6);
}

// Each test gets its own program folder, a device registry rooted in it, and an engine over that
// registry, so tables written by one test never reach another.
class SyncCommandsTest : public ::testing::Test {
 protected:
  // U1 is registered with "12" and bound as logged in; its comma-separated name supplies the desk
  // field "05", user "1001" and password "pw" that the configuration and category tests expect.
  SyncCommandsTest() {
    devices_.AddDevice("U1", "", "12");
    gateway::data::BindAsLoggedIn(devices_, "U1");
    gateway::data::BindAsLoggedIn(devices_, "U1");
    devices_.Items(devices_.Locate("U1")).Name = "012,05,1001,pw";
  }

  // Every call starts a fresh request from the same address and wraps cmd and data in a vorlink
  // envelope with seq 1 and dev "pda"; data is pasted in as markup, so callers pass elements, not
  // text.
  std::string Send(std::string_view cmd, std::string_view data,
                   std::string_view uid = "U1") {
    // Emplacing replaces the previous request, so request_ afterwards holds only this call's reply
    // and summary for the test to inspect.
    request_.emplace("10.0.0.5");
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"GBK\"?><vorlink UID=\"" +
        std::string(uid) + "\" cmd=\"" + std::string(cmd) +
        "\" seq=\"1\" dev=\"pda\"><data>" + std::string(data) +
        "</data></vorlink>";
    // The handlers declare that the engine's request lock is held, so it is taken here for the
    // duration of ProcessRequest and released when Send returns.
    const platform::core::MutexLock lock(engine_->request_lock());
    EXPECT_TRUE(engine_->ProcessRequest(*request_, text));
    return request_->GetReplyText();
  }
  std::string Query(std::string_view table) {
    return DataOf(Send("query", table));
  }
  // The settings file is written as GBK bytes, the encoding the gateway reads it in.
  void WriteSettings(std::string_view lines) {
    gateway::data::WriteTableBytes("zqkvr.ini",
                                   platform::text::ToGbk(lines).bytes());
  }
  // The menu tables tie together: 01003 is listed as the half portion of 01001, 01002 is in the
  // hidden list, menu 5 holds 01001 and 01002, and set 01 points at the dish 05001 while set 02
  // has no dish.
  static void WriteMenuTables() {
    WriteGbkTable("txt\\菜品表.TXT",
                  {DishLine("01001", "鱼香肉丝", "12.50", "份"),
                   DishLine("01002", "米饭", "8.00", "例"),
                   DishLine("01003", "半份鱼", "6.25", "份"),
                   DishLine("05001", "双人套餐", "88.00", "套")});
    WriteTable("txt\\半价表.TXT", {"01001,01003"});
    WriteTable("caippic\\CaipHids.lst", {"01002"});
    WriteTable("txt\\菜谱5.TXT", {"01001", "01002"});
    // Set 01 is a dish of the table; set 02 is not.
    WriteGbkTable("txt\\菜品套餐表.TXT",
                  {GbkLine({{1, "01"}, {3, "双人套餐"}, {23, "S"}}),
                   GbkLine({{1, "02"}, {3, "外卖套餐"}, {23, "S"}})});
    WriteGbkTable("txt\\菜品套餐内容表.TXT", {GbkLine({{1, "01"},
                                                       {3, "01001"},
                                                       {16, "1"},
                                                       {25, "0"},
                                                       {28, "份"},
                                                       {30, "1"},
                                                       {31, "01"},
                                                       {33, "1"}}),
                                              GbkLine({{1, "02"},
                                                       {3, "01002"},
                                                       {16, "2"},
                                                       {25, "0"},
                                                       {28, "例"},
                                                       {30, "1"},
                                                       {31, "01"},
                                                       {33, "2"}})});
  }

  // Members are built in declaration order, so the folder exists before the registry takes its
  // path and the lock and registry exist before the engine takes them; destruction runs in
  // reverse, removing the engine first and the folder last.
  gateway::data::TempAppDir dir_;
  gateway::data::TMobileMgr devices_{dir_.path().string()};
  platform::core::Mutex request_lock_;
  // Held in an optional so a test can emplace an engine with other settings; emplace destroys the
  // old engine before building the new one.
  std::optional<TPDAClient> engine_{std::in_place, request_lock_, devices_,
                                    PdaClientSettings{}};
  std::optional<PdaRequest> request_;
};

TEST_F(SyncCommandsTest, CheckAnswersTheClockAndKeepsTheDiagnosticText) {
  devices_.AddDevice("U1", "", "12");
  gateway::data::BindAsLoggedIn(devices_, "U1");
  // This first check carries no txt element, so it is answered with the clock and options but
  // writes no file.
  const std::string reply = Send("check", "<param1>x</param1>");
  EXPECT_TRUE(std::regex_search(
      reply, std::regex("<time year=\"\\d{4}\" mon=\"\\d\\d\" day=\"\\d\\d\" "
                        "hour=\"\\d\\d\" min=\"\\d\\d\" sec=\"\\d\\d\"/>"
                        "<opt uuid=\"U1\"/>")))
      << reply;
  EXPECT_NE(reply.find("<vorlink ack=\"0\" cmd=\"check\">"), std::string::npos);
  // The summary joins the fixed prefix with the device uid.
  EXPECT_EQ(request_->FSummary, "初始化...U1");
  EXPECT_FALSE(fs::exists(dir_.path() / "U1.log"));  // no txt, no file

  PdaClientSettings settings;
  settings.FLongSocket = true;
  // The new engine's FLongSocket setting shows up as an extra LongSocket="1" attribute on the opt
  // element of the next reply.
  engine_.emplace(request_lock_, devices_, settings);
  const std::string with_text =
      Send("check", "<pcname>PC1</pcname><txt>电量低</txt>");
  EXPECT_NE(with_text.find("<opt LongSocket=\"1\" uuid=\"U1\"/>"),
            std::string::npos)
      << with_text;
  // A second text is appended to the same file rather than replacing it.
  Send("check", "<pcname>PC1</pcname><txt>second</txt>");
  // The file is read as raw bytes and decoded from GBK before matching; each entry is a timestamp
  // line naming the pcname, then the text ended by CRLF.
  std::ifstream log(dir_.path() / "U1.log", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(log)), {});
  EXPECT_TRUE(std::regex_match(
      platform::text::FromGbk(platform::text::GbkText(bytes)),
      std::regex(
          "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d Userid:PC1\n电量低\r\n"
          "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d Userid:PC1\n"
          "second\r\n")))
      << bytes;
}

TEST_F(SyncCommandsTest, CheckRefusesAUidThatCannotNameItsFile) {
  // Each uid could either leave the folder or fail to be a plain file name; "a&#1;b" is an XML
  // character reference that turns into a control character once parsed.
  const char* uids[] = {"../x", "..", "a/b", "a\\b", "C:x", "a&#1;b"};
  for (const char* uid : uids) {
    SCOPED_TRACE(uid);
    const std::string reply = Send("check", "<txt>t</txt>", uid);
    EXPECT_NE(reply.find("<error>errorflag</error><ackcommand>check"),
              std::string::npos)
        << reply;
    EXPECT_NE(reply.find("<describe>设备号无效："), std::string::npos);
  }
  // Neither the parent folder nor the program folder gains a file, so every refusal happens before
  // anything is written.
  EXPECT_FALSE(fs::exists(dir_.path().parent_path() / "x.log"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), {}), 0);
  // Without a text no file is named, so the device is answered.
  EXPECT_NE(Send("check", "", "../x").find("<opt uuid=\"../x\"/>"),
            std::string::npos);
}

// Registering U1 again before the check keeps it a device of the registry, which the bounded-text
// case below depends on.
TEST_F(SyncCommandsTest, CheckKeepsTextsOnlyOfRegisteredDevicesAndBounded) {
  devices_.AddDevice("U1", "", "12");
  gateway::data::BindAsLoggedIn(devices_, "U1");
  // Strangers are answered, but none of them gets a file of its own.
  for (const char* uid : {"STRANGER1", "STRANGER2"}) {
    SCOPED_TRACE(uid);
    const std::string reply = Send("check", "<txt>t</txt>", uid);
    EXPECT_NE(reply.find("<opt uuid=\"" + std::string(uid) + "\"/>"),
              std::string::npos)
        << reply;
  }
  // The folder stays empty after both strangers are answered, proving no file was created for an
  // unregistered uid.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), {}), 0);
  // A registered device's huge text is kept cut.
  Send("check", "<txt>" + std::string(100000, 'x') + "</txt>");
  // A text of 100000 characters leaves a file under 5000 bytes, so the kept text is cut rather
  // than refused.
  EXPECT_LT(fs::file_size(dir_.path() / "U1.log"), 5000u);
  // So is the query's debugging text.
  Send("query",
       "<table>zuot</table><txt>" + std::string(100000, 'y') + "</txt>");
  // A query's txt element goes to zqdebug.log under the same bound, even though the zuot table
  // itself is absent.
  EXPECT_LT(fs::file_size(dir_.path() / "zqdebug.log"), 5000u);
}

TEST_F(SyncCommandsTest, QueryAnswersEachKindFromItsTable) {
  WriteMenuTables();
  WriteGbkTable("txt\\包房名称表.TXT", {GbkLine({{1, "12"},
                                                 {5, "大厅12"},
                                                 {25, "01"},
                                                 {29, "4人"},
                                                 {33, "01,105"}})});
  WriteTable("txt\\楼层表.TXT", {"01大厅"});
  WriteGbkTable("txt\\退菜理由表.TXT",
                {GbkLine({{1, "01"}, {3, "不要了"}, {23, "01"}})});
  WriteGbkTable("txt\\客户要求表.TXT", {GbkLine({{1, "001"}, {4, "微辣"}})});
  WriteGbkTable(
      "txt\\折扣模板.TXT",
      {GbkLine({{1, "0001"}, {5, "午市"}, {25, "11:00"}, {34, "14:00"}})});
  WriteGbkTable("txt\\付款方式表.TXT",
                {GbkLine({{1, "01"}, {6, "现金"}, {26, "XJ"}, {36, "1"}}),
                 GbkLine({{1, "02"}, {6, "停用"}, {36, "0"}})});
  WriteGbkTable("txt\\桌台类型表.TXT", {GbkLine({{1, "A1"}, {5, "卡座"}})});
  WriteGbkTable("txt\\用户表.TXT",
                {GbkLine({{1, "1001"}, {6, "张三"}, {26, "经理"}}),
                 GbkLine({{6, "无工号"}})});

  // Each case pairs the inner markup of a query's data with the exact text expected back, so
  // attribute order and empty attributes are checked too.
  struct Case {
    const char* request;
    const char* data;  // the reply's data element, exactly
  };
  const Case cases[] = {
      // The menu filter of menu 5 keeps its two dishes and the custom dish;
      // 01002 is hidden (no f8), 01001 carries its half portion 01003; the
      // price loses its trailing zeros; ScaleMid 1 turns 例 into "例 ".
      {"<table param1=\"5\">caip</table>",
       "<table>caip</table>"
       "<row f1=\"01001\" f2=\"01001\" f3=\"\" f4=\"鱼香肉丝\" f5=\"\" "
       "f6=\"份\" f7=\"12.5\" f8=\"0901\" f9=\"0\" f11=\"\" f12=\"0\" "
       "f13=\"\" f20=\"1\" f21=\"01003\"/>"
       "<row f1=\"01002\" f2=\"01002\" f3=\"\" f4=\"米饭\" f5=\"\" "
       "f6=\"例 \" f7=\"8\" f9=\"0\" f11=\"\" f12=\"0\" f13=\"\"/>"
       "<row f1=\"199999\" f2=\"199999\" f3=\"\" f4=\"★\" f5=\"\" f6=\"\" "
       "f7=\"0\" f8=\"0980\" f9=\"1\" f11=\"\" f12=\"18\" f13=\"\"/>"},
      {"<table>zuot</table>",
       "<table>zuot</table><record f1=\"12\" f2=\"大厅12\" f3=\"01\" f4=\"\" "
       "f5=\"\" f6=\"4人\" f7=\"0901,105\"/>"},
      {"<table>ZUOT</table>", "<table>ZUOT</table>"},  // exact kinds only
      {"<table>ssdept</table>",
       "<table>ssdept</table><record f1=\"01\" f2=\"大厅\"/>"},
      {"<table>TuiDYY</table>",
       "<table>TuiDYY</table><record f1=\"01\" f2=\"不要了\" f3=\"01\"/>"},
      {"<table>kouw</table>",
       "<table>kouw</table><record f1=\"001\" f2=\"微辣\" f3=\"0\" f5=\"\" "
       "f6=\"\" f7=\"0\"/>"},
      {"<table>rebate</table>",
       "<table>rebate</table><record f1=\"0001\" f2=\"午市\" f3=\"0001\" "
       "f4=\"11:00\" f5=\"14:00\"/>"},
      {"<table>payment</table>",  // the disabled method is left out
       "<table>payment</table><record f1=\"01\" f2=\"现金\" f3=\"XJ\" "
       "f4=\"\"/>"},
      {"<table>zuotlx</table>",
       "<table>zuotlx</table><record f1=\"A1\" f2=\"卡座\" f3=\"\"/>"},
      {"<table>yonghxx</table>",  // a line without a number is no user
       "<table>yonghxx</table><record f1=\"1001\" f2=\"张三\" f3=\"经理\" "
       "f4=\"\" f5=\"\"/>"},
      // Both sets after a reload of the menu, the one the dish table lacks
      // included.
      {"<table>stBom</table>",
       "<table>stBom</table><record f1=\"05001\" f2=\"01001\" f3=\"1\" "
       "f4=\"1\" f5=\"1\" f6=\"\" f7=\"0\" f8=\"0\" f9=\"份\"/>"
       "<record f1=\"02\" f2=\"01002\" f3=\"2\" f4=\"1\" f5=\"2\" f6=\"\" "
       "f7=\"0\" f8=\"0\" f9=\"例\"/>"},
      {"<table>kehu</table>", "<table>kehu</table>"},  // no table, no rows
      {"<table>nosuch</table>", "<table>nosuch</table>"},
  };
  // Every kind, including those with no table or an unknown name, still finishes with a summary
  // containing the completion mark.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(Query(c.request), c.data);
    EXPECT_NE(request_->FSummary.find("完成!"), std::string::npos);
  }
  // After the loop the summary is that of the last case, which names the requested kind in
  // brackets.
  EXPECT_EQ(request_->FSummary, "初始化,同步数据[nosuch]完成!");
  Query("<table param1=\"5\">caip</table>");
  // With a menu number the summary also names the menu's own file, here that of menu 5.
  EXPECT_EQ(request_->FSummary, "初始化, [菜谱5] 同步数据[caip]完成!");
}

TEST_F(SyncCommandsTest, QueryRefusesAMenuNumberThatCannotNameAFile) {
  WriteMenuTables();
  const char* menus[] = {"../5", "..", "a/b", "a\\b", "C:5", "5&#1;"};
  // Both kinds read a file named after param1, so both must refuse the same numbers, and no row
  // may be sent alongside the error.
  for (const char* kind : {"caip", "stCategory"}) {
    for (const char* menu : menus) {
      SCOPED_TRACE(std::string(kind) + " " + menu);
      const std::string reply =
          Send("query", "<table param1=\"" + std::string(menu) + "\">" + kind +
                            "</table>");
      EXPECT_NE(reply.find("<error>errorflag</error>"), std::string::npos)
          << reply;
      EXPECT_NE(reply.find("<describe>菜谱号无效："), std::string::npos);
      EXPECT_EQ(reply.find("<row"), std::string::npos);
    }
  }
  // The same number is harmless where no file is named after it.
  EXPECT_EQ(Query("<table param1=\"../5\">ssdept</table>").find("errorflag"),
            std::string::npos);
}

// A prepared caip.dat is parsed and re-serialized as the whole reply; the space before "?>" in the
// expected text shows it is not copied byte for byte.
TEST_F(SyncCommandsTest, PreparedDocumentsReplaceTheWholeReply) {
  WriteMenuTables();
  gateway::data::WriteTableBytes(
      "txt\\caip.dat",
      platform::text::ToGbk("<?xml version=\"1.0\" encoding=\"GBK\"?>"
                            "<vorlink><data><row f1=\"鱼\"/></data></vorlink>")
          .bytes());
  EXPECT_EQ(Send("query", "<table>caip</table>"),
            "<?xml version=\"1.0\" encoding=\"GBK\" ?><vorlink><data><row "
            "f1=\"鱼\"/></data></vorlink>");
  // The summary marks that a prepared document was sent instead of a built list.
  EXPECT_EQ(request_->FSummary, "=菜品");
  // A file that holds no XML is not sent; the list is built instead.
  gateway::data::WriteTableBytes("txt\\caip.dat", "<broken");
  EXPECT_NE(Query("<table>caip</table>").find("<row f1=\"01001\""),
            std::string::npos);
}

TEST_F(SyncCommandsTest, CategoriesFollowTheMenuAndTheDeviceFloor) {
  WriteTable("txt\\菜品类别表.TXT", {"01热菜", "02凉菜"});
  // Category codes gain a "09" prefix ("01" becomes "0901") and f4 counts positions from zero.
  EXPECT_EQ(Query("<table>stCategory</table>"),
            "<table>stCategory</table>"
            "<record f1=\"0901\" f2=\"热菜\" f3=\"0901\" f4=\"0\"/>"
            "<record f1=\"0902\" f2=\"凉菜\" f3=\"0902\" f4=\"1\"/>");

  // Menu 5's own categories; with ActMSGC only those under "99" + the
  // device's desk field (05), positions counting the skipped ones.
  WriteGbkTable("txt\\类别菜谱5.TXT",
                {GbkLine({{1, "0931"}, {5, "早茶"}, {15, "9906"}}),
                 GbkLine({{1, "0932"}, {5, "点心"}, {15, "9905"}})});
  // ActMSGC=1 keeps only categories whose field is "99" followed by the device's desk field, so
  // 9905 stays for desk 05 while 9906 is dropped but still counted, giving 0932 position 1.
  WriteSettings("[KESTRIM]\r\nActMSGC=1\r\n");
  EXPECT_EQ(Query("<table param1=\"5\">stCategory</table>"),
            "<table>stCategory</table>"
            "<record f1=\"0932\" f2=\"点心\" f3=\"0932\" f4=\"1\"/>");
  EXPECT_EQ(request_->FSummary, "初始化, [菜谱5] 同步数据[stCategory]完成!");
}

TEST_F(SyncCommandsTest, ConfigurationCarriesSettingsAndTableAges) {
  // The key is written in clear to show it reaches the handheld in clear and is afterwards
  // rewritten protected.
  WriteSettings(
      "[KESTRIM]\r\nIWAPPKEY=key-1\r\nCardNeedPwd=1\r\nWMZUOT=W1\r\n");
  WriteTable("txt\\酒店名称.TXT", {"好味酒家", "分店"});
  PdaClientSettings settings;
  settings.FStoreNo = 77;
  engine_.emplace(request_lock_, devices_, settings);
  // The surrounding spaces are trimmed before the address is sent as serverip.
  devices_.LocalAddresses() = {" 10.0.0.1 "};
  const std::string data = Query("<table>caipu</table>");
  // Each part is searched separately, so the parts must each appear in the reply but their
  // relative order is not checked; the two shop-name lines each end with CRLF.
  const char* expected[] = {
      "<table>caipu</table><deskid>05</deskid><user>1001</user>"
      "<pass>pw</pass><idle>60</idle><billtime>900</billtime>"
      "<SelfOrderDish>1</SelfOrderDish><compid>77</compid>"
      "<showdetailprice>YES</showdetailprice>"
      "<enabledecimalqty>NO</enabledecimalqty><ShopPhoneNum/><WeiXinUrl/>"
      "<InputCardID>NO</InputCardID><isNeedPwd>1</isNeedPwd><iBoxApiKey/>"
      "<iBoxAppCode/><iBoxMD5key/><iwxshopid/><iwxapikey>key-1</iwxapikey>",
      "<TakeoutDesk>W1</TakeoutDesk><POSFUNC/><ScaleHalf>0.5</ScaleHalf>"
      "<dailynew_name>新推菜</dailynew_name>"
      "<recommend_name>特色菜</recommend_name>"
      "<ShopName>好味酒家\r\n分店\r\n</ShopName>"
      "<serverip>10.0.0.1</serverip>"
      "<opt ScaleMid=\"1\" ScaleLarge=\"1\"/>",
      "units=\"-1\"/>",
  };
  for (const char* part : expected) {
    EXPECT_NE(data.find(part), std::string::npos) << part << "\n" << data;
  }
  // The key reached the handheld in clear and is kept protected.
  const platform::files::IniFile ini(dir_.path() / "zqkvr.ini");
  // After the query the stored key begins with "ENC1:", checked with rfind at position 0 as a
  // prefix test.
  EXPECT_EQ(ini.ReadString("KESTRIM", "IWAPPKEY", "").rfind("ENC1:", 0), 0u);
}

TEST_F(SyncCommandsTest, TableAgesTellTheHandheldWhatChanged) {
  // The lambda returns the zuot attribute of the configuration reply, "-1" for an absent table, or
  // "none" when the attribute is missing.
  auto zuot_age = [this] {
    const std::string data = Query("<table>caipu</table>");
    std::smatch found;
    if (!std::regex_search(data, found, std::regex(" zuot=\"(-?\\d+)\""))) {
      return std::string("none");
    }
    return found[1].str();
  };
  EXPECT_EQ(zuot_age(), "-1");  // no table yet
  WriteTable("txt\\包房名称表.TXT", {"12  大厅12"});
  const fs::path table = dir_.path() / "txt" / "包房名称表.TXT";
  const auto first = fs::last_write_time(table);
  const std::string before = zuot_age();
  // Moving the write time two minutes forward must raise the reported age, so the value follows
  // the file's modification time.
  fs::last_write_time(table, first + std::chrono::minutes(2));
  const std::string after = zuot_age();
  EXPECT_NE(before, "-1");
  EXPECT_GT(std::stoll(after), std::stoll(before));
}

TEST_F(SyncCommandsTest, RoomReloadClearsTheDeskStates) {
  // The room list is global: it is loaded and one desk's state set, and the zuot query's reload
  // must leave the first item's state empty.
  WriteTable("txt\\包房名称表.TXT", {"12  大厅12"});
  gateway::data::GetZuotList().Reload();
  gateway::data::SetZuotState("12", "6");
  Query("<table>zuot</table>");
  EXPECT_EQ(gateway::data::GetZuotList().Items(0).State, "");
}

}  // namespace
}  // namespace gateway::protocol
