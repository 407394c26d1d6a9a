/*
 * Tests of AnswerDeskDetail and AnswerPhoneNumber, driven through the engine. Each test writes GBK
 * tables into its own app directory and sends a vorlink request through ProcessRequest under the
 * request lock, then checks the gate lines that the request produced. Most tests then feed a
 * made-up back-end answer to ParseGateReply and compare the reply's data element. The fixture
 * builds the menu list, the device list and the engine for each test, and TearDown empties the
 * process-wide menu and room lists again so the next test starts without them.
 */
#include "gateway/protocol/bill_query_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "gate/gate_line_builder.h"
#include "gate/gate_request.h"
#include "gateway/data/bound_device_fake.h"
#include "gateway/data/menu_list.h"
#include "gateway/data/mobile_mgr.h"
#include "gateway/data/table_file_fake.h"
#include "gateway/data/zuot_list.h"
#include "gateway/protocol/pda_client.h"
#include "platform/core/mutex.h"
#include "platform/files/app_dir.h"
#include "platform/text/cp936.h"

namespace gateway::protocol {
namespace {

namespace fs = std::filesystem;
using gate::GateLines;
using platform::text::FromGbk;
using platform::text::GbkText;
using platform::text::ToGbk;

// Paths relative to the app directory; TearDown resolves them with AppPath to delete the files.
constexpr const char* kMenuTable = "txt\\菜品表.TXT";
constexpr const char* kRoomTable = "txt\\包房名称表.TXT";
constexpr const char* kSoldOutTable = "txt\\沽清表.TXT";

// Builds a menu-table line with fixed fields: code, name, a price of 28.00, the unit twice and a
// trailing 0, each placed at the column number given with it.
std::string DishLine(const char* id, const char* name, const char* unit) {
  return gateway::data::GbkLine({{1, id},
                                 {8, name},
                                 {28, "    28.00"},
                                 {37, unit},
                                 {41, unit},
                                 {45, "0"}});
}

// A dish line as the back-end writes it.
struct Dish {
  const char* name;
  const char* quantity;
  const char* unit;
  const char* flags;  // the column after the marker: "$" free, "%" member
  const char* price;
  const char* order_id;
  const char* tastes = "";
};
// The waiter and time are fixed here, so every expected dish row in the tests carries usr="张三" and
// time="12:30:05".
GbkText BillLine(const Dish& dish) {
  return gate::GateLineBuilder("ZDCX", gate::LineKind::kBillDish)
      .Set("name", dish.name)
      .Set("quantity", dish.quantity)
      .Set("unit", dish.unit)
      .Set("free", dish.flags)
      .Set("price", dish.price)
      .Set("waiter", "张三")
      .Set("time", "12:30:05")
      .Set("tastes", dish.tastes)
      .Set("order_id", dish.order_id)
      .Build();
}

// Turns UTF-8 literals into GBK lines, the form a gate answer is stored in FGateReply.
GateLines Answer(std::initializer_list<std::string_view> lines) {
  GateLines answer;
  for (std::string_view line : lines) answer.push_back(ToGbk(line));
  return answer;
}

// Converts gate lines back to UTF-8 so the expectations can be written as plain literals.
std::vector<std::string> Utf8(const GateLines& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) out.push_back(FromGbk(line));
  return out;
}

class BillQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory name holds the process id and the test name, so concurrent test processes and
    // tests never share tables; remove_all clears what an aborted earlier run left.
    dir_ = fs::temp_directory_path() /
           ("qv-billquery-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "txt");
    // The app directory is set before any table is written, so the relative table paths land under
    // dir_.
    app_dir_.emplace(dir_);
    gateway::data::WriteGbkTable(
        kMenuTable,
        {DishLine("00012", "宫保鸡丁", "份"),
         DishLine("00020", "双人套餐", "套"), DishLine("00031", "可乐", "瓶")});
    // The menu list is built after its table is written; marking 00020 as a set meal is what later
    // gives row 1025 its Set="1".
    auto menu = std::make_unique<gateway::data::TMenuList>();
    menu->Items(menu->IndexOfGdsCode("00020")).IsSet = true;
    gateway::data::SetMenuList(std::move(menu));
    // Two sold-out entries, code then text then quantity; they become the two gds elements of
    // kSellout in the same order.
    gateway::data::WriteTable(kSoldOutTable, {"00031售罄                0",
                                              "00012限量                5"});
    devices_.emplace(dir_.string());
    devices_->AddDevice("U1", "", "12");  // display name "012"
    // Every request sent below carries UID U1, the device bound here.
    gateway::data::BindAsLoggedIn(*devices_, "U1");
    // The engine takes the lock and the device list, so it is built last and reset first in
    // TearDown.
    engine_.emplace(request_lock_, *devices_, PdaClientSettings{});
  }
  void TearDown() override {
    engine_.reset();
    // The process-wide lists forget this test's tables.
    fs::remove(platform::files::AppPath(kMenuTable));
    fs::remove(platform::files::AppPath(kRoomTable));
    gateway::data::SetMenuList(std::make_unique<gateway::data::TMenuList>());
    // Reloading after the room table is removed leaves the desk list empty for the next test.
    gateway::data::GetZuotList().Reload();
    app_dir_.reset();
    fs::remove_all(dir_);
  }
  // Request mode; the gate lines (UTF-8), none for a local answer.
  std::vector<std::string> Send(std::string_view cmd, std::string_view data) {
    // A fresh request per Send, so Data and Reply always refer to the most recent command.
    request_.emplace("10.0.0.5");
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"GBK\"?><vorlink UID=\"U1\" cmd=\"" +
        std::string(cmd) + "\" seq=\"3\" dev=\"pda\"><data>" +
        std::string(data) + "</data></vorlink>";
    const platform::core::MutexLock lock(engine_->request_lock());
    // A true result means the handler answered locally; the caller then reads the reply with Data
    // instead of calling Reply.
    if (engine_->ProcessRequest(*request_, text)) return {};
    return Utf8(request_->FGateRequest);
  }
  // The reply's data element content, from the local answer or after the
  // back-end's `answer`.
  std::string Data() const {
    const std::string reply = request_->GetReplyText();
    const std::size_t begin = reply.find("<data>");
    const std::size_t end = reply.find("</data>");
    // Without a data element the whole reply is returned, so a failing expectation shows what came
    // back; 6 is the length of "<data>".
    if (begin == std::string::npos || end == std::string::npos) return reply;
    return reply.substr(begin + 6, end - begin - 6);
  }
  std::string Reply(const GateLines& answer) {
    // The answer is stored on the request before parsing, just as the gate would hand it over, and
    // parsing needs the same lock as sending.
    request_->FGateReply = answer;
    const platform::core::MutexLock lock(engine_->request_lock());
    engine_->ParseGateReply(*request_);
    return Data();
  }

  fs::path dir_;
  std::optional<platform::files::ScopedAppDir> app_dir_;
  std::optional<gateway::data::TMobileMgr> devices_;
  platform::core::Mutex request_lock_;
  std::optional<TPDAClient> engine_;
  std::optional<PdaRequest> request_;
};

// The sold-out list alone: the local answer for a reserved desk ends with it, without a dishid.
const char kSellout[] =
    "<sellout><gds qty=\"0\" txt=\"售罄\">00031</gds>"
    "<gds qty=\"5\" txt=\"限量\">00012</gds></sellout>";
// The ending of every reply built from a back-end answer while the sold-out table exists: the
// sold-out list, then dishid 1 as the device's next order number.
const char kClosing[] =
    "<sellout><gds qty=\"0\" txt=\"售罄\">00031</gds>"
    "<gds qty=\"5\" txt=\"限量\">00012</gds></sellout><dishid>1</dishid>";

TEST_F(BillQueryTest, GateLinesCarryTheDeskAtTheGatewaysColumns) {
  struct Case {
    const char* why;
    const char* cmd;
    const char* data;
    bool online_desks;
    std::vector<std::string> lines;
    const char* summary;
  };
  // Blank order number and seat at their widths of 14 and 6; the desk is 8 wide and the user 9, so
  // "U1" is followed by 7 blanks and the state line "2" by 7.
  const std::string tail = std::string(14 + 6, ' ');
  const Case cases[] = {
      {"the bill as it stands",
       "deskdetail",
       "<deskid>A01</deskid><ordernum>N1</ordernum><seat>S1</seat>"
       "<state>2</state>",
       false,
       {"ZDCX 012", "A01     U1       N1            S1    ", "2       "},
       "查询[A01] "},
      {"updatemenu is the same command",
       "updatemenu",
       "<deskid>A01</deskid><ordernum>N1</ordernum><seat>S1</seat>"
       "<state>2</state>",
       false,
       {"ZDCX 012", "A01     U1       N1            S1    ", "2       "},
       "查询[A01] "},
      {"about to pay: the back-end totals the bill first",
       "deskdetail",
       "<deskid>A01</deskid><param3>pay</param3>",
       false,
       {"ZDYJ 012", "A01     U1     " + std::string(2, ' ') + tail,
        std::string(8, ' ')},
       "查询[A01] "},
      {"an online order without a desk is asked by its number",
       "deskdetail",
       "<deskid></deskid><ordernum>K88</ordernum>",
       true,
       {"ZDCX 012  1 ", "K88     U1       K88" + std::string(11 + 6, ' '),
        std::string(8, ' ')},
       "查询[K88] "},
      {"a blank desk becomes the take-away desk; a tab never reaches the line",
       "deskdetail",
       "<deskid> </deskid><seat>S&#9;1</seat>",
       false,
       {"ZDCX 012", "W9      U1     " + std::string(2 + 14, ' ') + "S 1   ",
        std::string(8, ' ')},
       "查询[W9] "},
  };
  // The take-away desk W9 stands in for a blank deskid, as the fifth case shows.
  PdaClientSettings settings;
  settings.FWmZuot = "W9";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    settings.FUseKcDesk = c.online_desks;
    // Settings go in through the constructor, so each case builds a new engine for its online-desk
    // flag.
    engine_.emplace(request_lock_, *devices_, settings);
    EXPECT_EQ(Send(c.cmd, c.data), c.lines);
    EXPECT_EQ(request_->FSummary, c.summary);
    // The handler expects the answer under the code it sent: ZDYJ for pay, ZDCX otherwise.
    EXPECT_EQ(request_->FExpectedGateCode, c.lines.front().substr(0, 4));
  }
}

// Leaving is recognised from either a quit element or param3 "quit", and is answered with state 6
// even for a desk the room list lacks.
TEST_F(BillQueryTest, LeavingOrAReservedDeskIsAnsweredAtOnce) {
  // Leaving, also for a desk the room list does not hold.
  for (const char* data : {"<deskid>Z9</deskid><quit>1</quit>",
                           "<deskid>Z9</deskid><param3>quit</param3>"}) {
    SCOPED_TRACE(data);
    EXPECT_TRUE(Send("deskdetail", data).empty());
    EXPECT_EQ(Data(),
              "<desk bill=\"Z9\" state=\"6\" rens=\"\" time=\"\">Z9</desk>");
    EXPECT_EQ(request_->FSummary, " !退出桌台[Z9]");
  }

  // A one-desk room table; after the reload, state 4 marks A01 as reserved, and the reply carries
  // that state with no gate line sent.
  gateway::data::WriteGbkTable(
      kRoomTable,
      {gateway::data::GbkLine({{1, "A01"}, {5, "大厅1"}, {25, "01"}})});
  gateway::data::GetZuotList().Reload();
  gateway::data::SetZuotState("A01", "4");
  EXPECT_TRUE(Send("deskdetail", "<deskid>A01</deskid>").empty());
  EXPECT_EQ(Data(),
            "<desk bill=\"A01\" state=\"4\" rens=\"\" time=\"\">A01</desk>" +
                std::string(kSellout));
  EXPECT_EQ(request_->FSummary, " 桌台状态[预订]");
}

// Traces each column of a bill. The summary gives rens 4 and pay 122.00 from the amount due. The
// "$" mark gives fs="7". The "%" members get Exp="1" and no price. The dish missing from the menu
// gets the custom code 199999 with its name as kw. The adjustment line becomes row 0 with price
// -6.00.
TEST_F(BillQueryTest, ABillBecomesTheDeskAndOneRowPerDish) {
  Send("deskdetail", "<deskid>A01</deskid>");
  GateLines answer =
      Answer({"ZDCX 012", "人数4 共6道菜,合计128.00,应收122.00"});
  for (const Dish& dish : {
           Dish{"宫保鸡丁", "2", "份", "", "28", "1023", "少辣"},
           Dish{"可乐", "1", "瓶", "$", "6", "1024"},  // free
           Dish{"双人套餐", "1", "套", "", "66", "1025"},
           // Members of the set meal: the first marks the set meal; a dish
           // off the menu goes with the custom code and its name as taste.
           Dish{"宫保鸡丁", "1", "份", "%", "", "1026"},
           Dish{"酸梅汤", "0.5", "杯", "%", "", "1027"},
       }) {
    answer.push_back(BillLine(dish));
  }
  // The adjustment line, one column to the left of a dish line.
  answer.push_back(ToGbk("折扣金额" + std::string(12, ' ') +
                         "  1例  ⊙  -6.00    " + "张三      12:31:00" +
                         std::string(40, ' ') + "0"));
  EXPECT_EQ(
      Reply(answer),
      "<desk rens=\"4\" waiter=\"\" bill=\"A01\" state=\"6\" time=\"\" "
      "beiz=\"\" "
      "pay=\"122.00\">A01</desk>"
      "<row id=\"1023\" gds=\"00012\" qty=\"2\" dw=\"份\" stat=\"1\" "
      "prc=\"28\" "
      "time=\"12:30:05\" usr=\"张三\" kw=\"少辣\"/>"
      "<row id=\"1024\" gds=\"00031\" qty=\"1\" dw=\"瓶\" stat=\"1\" fs=\"7\" "
      "prc=\"6\" time=\"12:30:05\" usr=\"张三\"/>"
      "<row id=\"1025\" gds=\"00020\" qty=\"1\" dw=\"套\" stat=\"1\" "
      "prc=\"66\" "
      "time=\"12:30:05\" usr=\"张三\" Set=\"1\"/>"
      "<row id=\"1026\" gds=\"00012\" qty=\"1\" dw=\"份\" stat=\"1\" Exp=\"1\" "
      "time=\"12:30:05\" usr=\"张三\"/>"
      "<row id=\"1027\" gds=\"199999\" qty=\"0.5\" dw=\"杯\" stat=\"1\" "
      "Exp=\"1\" time=\"12:30:05\" usr=\"张三\" kw=\"酸梅汤\"/>"
      "<row id=\"0\" gds=\"199999\" qty=\"1\" dw=\"例\" stat=\"1\" "
      "prc=\"-6.00\" time=\"12:31:00\" usr=\"张三\" kw=\"折扣金额\"/>" +
          std::string(kClosing));
  // The summary of the request is the back-end's summary line as it came.
  EXPECT_EQ(request_->FSummary, "人数4 共6道菜,合计128.00,应收122.00");
}

// Each case below is checked against a fresh deskdetail request for A01.
TEST_F(BillQueryTest, OtherBackEndsLinesAndTheTotalWithoutPrices) {
  struct Case {
    const char* why;
    GateLines answer;
    std::string data;
  };
  // Amount and discount after the order id: the price is amount / quantity.
  GateLines with_amount =
      Answer({"ZDCX 012", "账单号:A2612150001 人数2 实收45"});
  with_amount.push_back(
      BillLine({"宫保鸡丁", "2", "份", "", "28", "1031    90  45"}));
  const Case cases[] = {
      {"a short line without a marker takes the total",
       Answer({"ZDCX 012", "人数1，共1道菜，合计30.00 备注：不要香菜",
               "鱼香肉丝 2份"}),
       "<desk rens=\"1\" waiter=\"\" bill=\"A01\" state=\"6\" time=\"\" "
       "beiz=\"：不要香菜\">A01</desk>"
       "<row id=\"199999\" gds=\"199999\" qty=\"2\" dw=\"份\" stat=\"2\" "
       "kw=\"鱼香肉丝\" prc=\"15\"/>" +
           std::string(kClosing) + "<memo>：不要香菜</memo>"},
      {"amount and discount of another back-end", with_amount,
       "<desk rens=\"2\" waiter=\"\" bill=\"A2612150001\" state=\"6\" "
       "time=\"\" beiz=\"\" pay=\"45\">A01</desk>"
       "<row id=\"1031\" gds=\"00012\" qty=\"2\" dw=\"份\" stat=\"1\" "
       "prc=\"22.5\" time=\"12:30:05\" usr=\"张三\" zk=\"90\" amt=\"45\"/>" +
           std::string(kClosing)},
      {"a bill without dishes yet",
       Answer({"ZDCX 012", "人数2 共0道菜,合计0.00"}),
       "<desk rens=\"2\" waiter=\"\" bill=\"A01\" state=\"6\" time=\"\" "
       "beiz=\"\">A01</desk>" +
           std::string(kClosing)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Send("deskdetail", "<deskid>A01</deskid>");
    EXPECT_EQ(Reply(c.answer), c.data);
  }
}

TEST_F(BillQueryTest, RefusalsAndMessagesOfTheBackEnd) {
  struct Case {
    const char* why;
    const char* data;  // the request
    GateLines answer;
    std::string reply;  // the data element; "#" stands for three digits
  };
  // The engine's error reply up to the describe text, which starts with the request summary
  // "查询[A01] ".
  const std::string error =
      "<error>errorflag</error><ackcommand>deskdetail</ackcommand>"
      "<successful>0</successful><code/><describe>";
  // An empty desk, or paying an unopened one, is answered as a closed desk with state 1 rather
  // than as an error.
  const Case cases[] = {
      {"no open bill", "<deskid>A01</deskid>",
       Answer({"ZDCX 012", "桌台是空台!"}),
       "<desk state=\"1\">A01</desk>" + std::string(kClosing)},
      {"paying a desk that is not open",
       "<deskid>A01</deskid><param3>pay</param3>",
       Answer({"ZDYJ 012", "A01 未开台,请开台后操作."}),
       "<desk state=\"1\">A01</desk>" + std::string(kClosing)},
      {"a database error", "<deskid>A01</deskid>",
       Answer({"ZDCX 012", "桌台查询发生错误,timeout"}),
       error + "查询[A01] 桌台查询发生错误,timeout</describe>"},
      {"totalling failed", "<deskid>A01</deskid><param3>pay</param3>",
       Answer({"ZDYJ 012", "A01汇总失败,折扣"}),
       error + "查询[A01] A01汇总失败,折扣</describe>"},
      // The back-end's reasons, never a message on a bill of the desk.
      {"totalling with the database down",
       "<deskid>A01</deskid><param3>pay</param3>",
       Answer({"ZDYJ 012", "A01,数据库未连接,请稍后再操作."}),
       // 40 bytes: a blank follows them, as after every 40 of a describe.
       error + "查询[A01] A01,数据库未连接,请稍后再操作. </describe>"},
      {"totalling with the database failing",
       "<deskid>A01</deskid><param3>pay</param3>",
       Answer({"ZDYJ 012", "A01,数据库出错."}),
       error + "查询[A01] A01,数据库出错.</describe>"},
      {"a back-end that does not serve the code", "<deskid>A01</deskid>",
       Answer({"ZDCX 012", "ZDCX此功能未启用."}),
       error + "查询[A01] ZDCX此功能未启用.</describe>"},
      {"an answer without line 2", "<deskid>A01</deskid>", Answer({"ZDCX 012"}),
       error + "查询[A01] ，没有内容！</describe>"},
      {"a message: the bill is the desk and milliseconds",
       "<deskid>A01</deskid>", Answer({"ZDCX 012", "请重新登陆后操作"}),
       "<desk msg=\"请重新登陆后操作\" bill=\"A01###\">A01</desk>" +
           std::string(kClosing)},
      {"the sold-out refresh of desk 0000", "<deskid>0000</deskid>",
       Answer({"ZDCX 012", " "}),
       "<desk msg=\" \" bill=\"0000###\">0000</desk>" + std::string(kClosing)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Send("deskdetail", c.data);
    const std::string reply = Reply(c.answer);
    // The bill of a message reply is the desk followed by three digits of milliseconds, so they
    // are masked before comparing.
    EXPECT_EQ(std::regex_replace(reply, std::regex("(A01|0000)[0-9]{3}\""),
                                 "$1###\""),
              c.reply);
  }
}

// The gate line holds desk A01 padded to 8, the phone number, then U1 padded to 8; the waiter W1
// from element a comes back in the desk element.
TEST_F(BillQueryTest, APhoneNumberLogsOntoADeskWithItsDishes) {
  const char* data = "<a>W1</a><b>A01</b><number>13800001111</number>";
  EXPECT_EQ(
      Send("phonenumber", data),
      (std::vector<std::string>{"ZTSJ 012", "A01     13800001111 U1      "}));
  EXPECT_EQ(
      Reply(Answer(
          {"ZTSJ 012",
           "1 A01     4 ",  // code 1-5, quantity 6-9, unit 10-13, marks 14-17
                            // (read from their second character), tastes 18-57
           "000122   份  1!! 少辣", "000311   份  1$% "})),
      "<desk rens=\"4\" waiter=\"W1\" bill=\"\" state=\"6\">A01</desk>"
      "<row id=\"2\" gds=\"00012\" qty=\"2\" kw=\"少辣\" fs=\"4\"/>"
      "<row id=\"3\" gds=\"00031\" qty=\"1\" kw=\"\" Exp=\"1\" fs=\"7\"/>");
  for (const GateLines& refusal :
       {Answer({"ZTSJ 012", "ZTSJ此功能未启用."}), Answer({"ZTSJ 012"}),
        Answer({"ZTSJ 012", "0 手机号未登记"})}) {
    Send("phonenumber", data);
    EXPECT_NE(Reply(refusal).find("<describe>手机登录[13800001111]"),
              std::string::npos);
  }
}

// With the sold-out table gone, the reply has no sellout element but still ends with dishid.
TEST_F(BillQueryTest, WithoutTheSoldOutTableNoListIsSent) {
  fs::remove(platform::files::AppPath(kSoldOutTable));
  Send("deskdetail", "<deskid>A01</deskid>");
  EXPECT_EQ(Reply(Answer({"ZDCX 012", "桌台是空台!"})),
            "<desk state=\"1\">A01</desk><dishid>1</dishid>");
}

}  // namespace
}  // namespace gateway::protocol
