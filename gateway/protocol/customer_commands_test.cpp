// The guest and miscellaneous commands: gate lines and replies of savecust,
// pingj, call, share and game, and the local setcaipu, htmcx, getfile and
// getupdatelist, with getfile's names held inside their folders.
#include "gateway/protocol/customer_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "gateway/data/menu_list.h"
#include "gateway/data/table_file_fake.h"
#include "gateway/protocol/handheld_engine_fake.h"
#include "gateway/protocol/mime_base64.h"
#include "gateway/protocol/text_scramble.h"
#include "platform/core/error.h"

namespace gateway::protocol {
namespace {

using gateway::data::WriteTableBytes;
using testing::Blanks;
using testing::ErrorData;
using testing::G;

// The fixture's Send returns the gate lines a command writes, Answer feeds answer lines back and
// returns the reply data, and Local returns the reply data of a locally answered command. request_
// and engine_ expose the request and the engine.
class CustomerCommandsTest : public testing::HandheldEngineTest {};

TEST_F(CustomerCommandsTest, RequestsWriteTheirGateLines) {
  // why labels the case in the trace; root holds the attributes added to the request's root
  // element; want is the expected gate lines in order.
  struct Case {
    const char* why;
    const char* cmd;
    std::string data;
    std::string root;
    std::vector<std::string> want;
    std::string summary;
  };
  const std::string pda = " dev=\"pda\"";
  // The desk column is 8 bytes wide. "A012" gets four blanks, and G("大厅1"), 5 GBK bytes, gets
  // three, as the savecust case expects.
  const Case cases[] = {
      {"savecust: the desk, then the eight fields, missing ones empty",
       "savecust",
       "<a>1001</a><b>大厅1</b><c/><num>4</num><sex>男</sex><job>教师</job>",
       pda,
       {"KHZL 012", G("大厅1") + Blanks(3), "4", G("男"), "", "", "", G("教师"),
        "", ""},
       "客户资料, 桌台[大厅1]"},
      {"savecust with a language: the terminal number in line 1",
       "savecust",
       "<a/><b>A012</b>",
       " dev=\"pda\" lantype=\"1\"",
       {"KHZL 012    1", "A012    ", "", "", "", "", "", "", "", ""},
       "客户资料, 桌台[A012]"},
      {"pingj: four marks of 5, the remark as it is",
       "pingj",
       "<a/><b>A0012</b><kouw>4</kouw><fwzl>3</fwzl><cthj>2</cthj>"
       "<ztpf>5</ztpf><yjjy>菜很好吃</yjjy>",
       pda,
       {"KHPJ 012", "A0012   5    4    3    2    ", G("菜很好吃")},
       "客户评价, 桌台[A0012]"},
      {"call: the state alone on line 3",
       "call",
       "<a>1001</a><b>A012</b><state>加水</state>",
       pda,
       {"HJ   012", "A012    U1      ", G("加水")},
       "服务呼叫, 桌台编号:A012"},
      {"call with param1 and state",
       "call",
       "<a>1001</a><b>A012</b><param1>1</param1><state>加水</state>",
       pda,
       {"HJ   012", "A012    U1      ", "1", G("加水")},
       "服务呼叫, 桌台编号:A012"},
      {"share: desk and param2 on line 2, param1 on line 3",
       "share",
       "<a>1001</a><b>A012</b><param1>http://x/1</param1>"
       "<param2>wx</param2>",
       pda,
       {"FENX 012", "A012    wx", "http://x/1"},
       " 分享, 操作员[1001], 桌台[A012]"},
      {"game: the desk",
       "game",
       "<a>1001</a><b>A0012</b>",
       pda,
       {"GAME 012", "A0012   "},
       "读取二维码, 操作员[1001], 桌台[A0012]"},
  };
  // Each case runs on the same fixture, and the summary is checked after the request half only.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Send(c.cmd, c.data, c.root), c.want);
    EXPECT_EQ(request_->FSummary, c.summary);
  }
}

TEST_F(CustomerCommandsTest, AnswersBecomeTheirReplies) {
  struct Case {
    const char* why;
    const char* cmd;
    std::vector<std::string> answer;
    std::string want;
  };
  const Case cases[] = {
      {"savecust saved",
       "savecust",
       {"KHZL 012", "保存成功"},
       "<msg>资料保存成功</msg>"},
      {"savecust against this back-end",
       "savecust",
       {"KHZL 012", "KHZL此功能未启用."},
       ErrorData("savecust", "KHZL此功能未启用.")},
      {"pingj: whatever comes back is the message",
       "pingj",
       {"KHPJ 012", "评价成功"},
       ErrorData("pingj", "评价成功")},
      {"call: this back-end's echo, line 2 as the message",
       "call",
       {"HJ   012", "A012    U1      "},
       ErrorData("call", "A012    U1")},
      {"share done, judged on every line",
       "share",
       {"FENX 012", "1", "分享完成"},
       "<waiterid>1001</waiterid><deskid>A012</deskid>"},
      {"share against this back-end",
       "share",
       {"FENX 012", "FENX此功能未启用."},
       // A blank after the first 40 GBK bytes, as the engine writes it.
       ErrorData("share", " 分享, 操作员[1001], 桌台[A012]FENX此功 能未启用.")},
      {"game: two codes, one named, one empty",
       "game",
       {"GAME 012", "2", "http://q/1,点餐||http://q/2"},
       "<stat>1</stat><url name=\"点餐\">http://q/1</url><url/>"
       "<url>http://q/2</url>"},
      {"game against this back-end",
       "game",
       {"GAME 012", "GAME此功能未启用."},
       "<stat>0</stat>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Every case sends the same operator 1001 and desk A012, which share's success reply echoes
    // back.
    Send(c.cmd, "<a>1001</a><b>A012</b>");
    EXPECT_EQ(Answer(c.answer), c.want);
  }
}

TEST_F(CustomerCommandsTest, SetCaipuReloadsTheMenuAndFailsOnAnEmptyOne) {
  // Starts from an empty menu list, so the first setcaipu finds at most the custom dish and fails
  // with 117.
  gateway::data::SetMenuList(std::make_unique<gateway::data::TMenuList>());
  EXPECT_EQ(Local("setcaipu", "<a>2</a>"),
            "<error>errorflag</error><ackcommand>setcaipu</ackcommand>"
            "<successful>0</successful><code>117</code><describe>"
            "操作异常，请检查后重试！</describe>");
  EXPECT_EQ(request_->FSummary, "设置菜谱 2失败!");
  // With one dish table written, the rebuilt list holds more than the custom dish, and dish 01001
  // can be found in it.
  testing::WriteOneDishTable();
  EXPECT_EQ(Local("setcaipu", "<a>2</a>"), "<caipuid>2</caipuid>");
  EXPECT_EQ(request_->FSummary, "设置菜谱 2完成!");
  EXPECT_GE(gateway::data::MenuList().IndexOfKey("01001"), 0);
}

TEST_F(CustomerCommandsTest, HtmcxHandsEachNoticeOnceWhileTheMainThreadFills) {
  PadMessages& notices = engine_.FPadMessages();
  notices.Append("A013", "b3RoZXI=");
  // The partner's notices arrive on another thread meanwhile.
  std::thread partner([&notices] {
    for (int i = 0; i < 200; ++i) notices.Append("B" + std::to_string(i), "x");
  });
  notices.Append("A012", "5L2g5aW9");
  EXPECT_EQ(Local("htmcx", "<deskid>A012</deskid>"),
            "<encrypt>5L2g5aW9</encrypt>");
  EXPECT_EQ(request_->FSummary, "桌台[A012]短信轮训, 5L2g5aW9");
  // The second poll finds A012's notice already taken and gets an empty encrypt element.
  EXPECT_EQ(Local("htmcx", "<deskid>A012</deskid>"), "<encrypt/>");
  partner.join();
  EXPECT_EQ(notices.Lines().size(), 201u);  // A013 and the partner's
}

TEST_F(CustomerCommandsTest, GetFileSendsFilesOfItsFolderOnly) {
  const std::string picture(1500, 'P');
  WriteTableBytes("CaipPic\\01001.jpg", picture);
  WriteTableBytes("Skins\\blue.png", "PNG");
  WriteTableBytes("media\\intro.mpg", "MPG");
  WriteTableBytes("CaipPic\\1m.txt", G("菜单"));
  // Copies of these files sit both beside the folders and inside CaipPic. The refused cases show
  // they are withheld either way.
  WriteTableBytes("zqkvr.ini", "[KESTRIM]\r\nAliShopKey=secret\r\n");
  WriteTableBytes("CaipPic\\zqkvr.ini", "[KESTRIM]\r\nAliShopKey=secret\r\n");
  WriteTableBytes("zqlist1.dat", "devices");
  WriteTableBytes("CaipPic\\ZQLIST1.DAT", "devices");

  struct Case {
    const char* name;
    const char* kind;
    std::string want;
  };
  const Case sent[] = {
      {"01001.jpg", "bmp", picture},
      {"01001.JPG", "bmp", picture},  // names match without regard to case
      {"blue.png", "png", "PNG"},
      {"intro.mpg", "mpg", "MPG"},
      {"1m.txt", "bmp", G("菜单")},  // GBK as it is for a GBK request
      {"intro.mpg", "doc", ""},      // an unknown kind sends nothing
  };
  for (const Case& c : sent) {
    SCOPED_TRACE(c.name);
    Local("getfile", std::string("<a/><b/><c/><d>") + c.name + "</d><e>" +
                         c.kind + "</e>");
    EXPECT_EQ(request_->FDownload, c.want);
    EXPECT_EQ(request_->FSummary, std::string("升级文件:") + c.name + ",大小" +
                                      std::to_string(c.want.size()));
  }
  // Path climbing in either slash style, a drive prefix, "..", names of withheld files in any
  // case, and a missing file all throw IoError, leaving FDownload empty.
  const Case refused[] = {
      {"..\\zqkvr.ini", "bmp", ""},
      {"../zqkvr.ini", "bmp", ""},
      {"zqkvr.ini", "bmp", ""},
      {"ZQLIST1.DAT", "bmp", ""},
      {"..\\zqlist1.dat", "png", ""},
      {"C:zqkvr.ini", "bmp", ""},
      {"..", "mpg", ""},
      {"missing.jpg", "bmp", ""},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(Send("getfile", std::string("<a/><b/><c/><d>") + c.name +
                                     "</d><e>" + c.kind + "</e>"),
                 platform::core::IoError);
    EXPECT_EQ(request_->FDownload, "");
  }
}

TEST_F(CustomerCommandsTest, ATabletsPictureGoesWithItsHeadScrambled) {
  const std::string picture(1500, 'P');
  WriteTableBytes("CaipPic\\01001.jpg", picture);
  WriteTableBytes("CaipPic\\small.jpg", "tiny");
  const std::string tablet = " dev=\"ipad\"";
  // A tablet's command name itself arrives scrambled under its UID and Base64-encoded.
  const std::string cmd =
      EncodeBase64(ScrambleStr("getfile", platform::text::ToGbk("U1").bytes()));
  Send(cmd, "<a/><b/><c/><d>01001.jpg</d><e>bmp</e>", tablet);
  EXPECT_EQ(request_->FDownload,
            ScrambleStr(picture.substr(0, 1024), "U1") + picture.substr(1024));
  Send(cmd, "<a/><b/><c/><d>small.jpg</d><e>bmp</e>", tablet);
  // A file shorter than 1024 bytes is scrambled whole.
  EXPECT_EQ(request_->FDownload, ScrambleStr("tiny", "U1"));
}

TEST_F(CustomerCommandsTest, GetUpdateListIsTheFixedList) {
  const std::string data = Local("getupdatelist", "");
  EXPECT_TRUE(data.starts_with(
      "<list/><file><fid>测试1</fid><down>yes</down><fname>zenopPda.exe"
      "</fname><fsize>985088</fsize><fdate>200412250001</fdate></file>"))
      << data;
  // The last row, found anywhere in the data, keeps its mixed fid text as written.
  EXPECT_NE(data.find("<fid>问题sdf队部随3</fid><down>yes</down><fname>"
                      "start.dat</fname><fsize>193014</fsize>"),
            std::string::npos);
  EXPECT_EQ(request_->FSummary, " 取文件列表");
}

}  // namespace
}  // namespace gateway::protocol
