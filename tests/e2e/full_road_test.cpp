// The whole road of a handheld request: QvHandSet starts the real gateway ZQ
// in a fresh program folder, a handheld connects on loopback, and its request
// goes through the gateway, the gate files and WM_GATE to the back-end and
// back. Replies are checked byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "backoffice/common/data/demo_database.h"
#include "platform/net/net_error.h"
#include "tests/e2e/handheld_client.h"
#include "tests/e2e/running_program.h"
#include "tests/e2e/suite_app_dir.h"
#include "tests/e2e/suite_backend.h"
#include "tools/handheld_registry.h"
#include "tools/loopback_port.h"

namespace e2e {
namespace {

// A service call from table 大厅1 (the back-end echoes "HJ", and the gateway
// relays the echo's line 2 as the error reply).
constexpr std::string_view kCallRequest =
    "<?xml version=\"1.0\" encoding=\"GBK\"?><vorlink UID=\"PDA00001\" "
    "cmd=\"call\" "
    "seq=\"7\" "
    "dev=\"pda\"><data><waiterid>1001</waiterid><deskid>大厅1</deskid>"
    "</data></vorlink>";
constexpr std::string_view kCallReply =
    "<?xml version=\"1.0\" encoding=\"GBK\" ?><vorlink ack=\"0\" "
    "cmd=\"ack\"><data>"
    "<error>errorflag</error><ackcommand>call</ackcommand><successful>0</"
    "successful>"
    "<code/><describe>大厅1   PDA00001</describe></data></vorlink>";

// A guest rating: its code KHPJ is not served by the back-end.
constexpr std::string_view kRatingRequest =
    "<vorlink UID=\"PDA00002\" cmd=\"pingj\" seq=\"3\" "
    "dev=\"pda\"><data><waiterid>1001"
    "</waiterid><deskid>0012</deskid><ztpf>5</ztpf></data></vorlink>";
constexpr std::string_view kRatingReply =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><vorlink ack=\"0\" "
    "cmd=\"ack\"><data>"
    "<error>errorflag</error><ackcommand>pingj</ackcommand><successful>0</"
    "successful>"
    "<code/><describe>KHPJ此功能未启用.</describe></data></vorlink>";

// A command no handheld protocol has: the gateway answers it itself.
std::string UnknownRequest(std::string_view command) {
  return "<vorlink UID=\"PDA00003\" cmd=\"" + std::string(command) +
         "\" seq=\"1\" dev=\"pda\"><data/></vorlink>";
}
std::string UnknownReply(std::string_view command) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><vorlink ack=\"0\" "
         "cmd=\"ack\"><data>"
         "<error>errorflag</error><ackcommand>" +
         std::string(command) +
         "</ackcommand><successful>0</successful><code/"
         "><describe>不支持的指令：" +
         std::string(command) + "</describe></data></vorlink>";
}
const std::string kUnknownRequest = UnknownRequest("nosuch");
const std::string kUnknownReply = UnknownReply("nosuch");

std::string AnsiReply(std::string_view utf8) {
  return AnsiBytes(utf8) + "\r\n";
}
std::string Utf16Reply(std::string_view utf8) {
  return Utf16Bytes(utf8) + std::string("\0\0\r\n", 4);
}

class FullRoadTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!SuiteAppDir::HasBuiltProgram("ZQ")) {
      GTEST_SKIP() << "the gateway ZQ is not built in " << BuiltAppDir();
    }
    app_.AddProgram("QvHandSet");
    app_.AddProgram("ZQ");
    // The program folder of an installed site holds its gate folder; the
    // back-end writes its tables there before the gateway starts.
    std::filesystem::create_directories(app_.path() / "txt");
    // The gateway hands on requests of registered handhelds only, each
    // logged in from here before.
    tools::WriteHandheldRegistry(app_.path(),
                                 {{1, "PDA00001", "1"},
                                  {2, "PDA00002", "2"},
                                  {3, "PDA00003", "3"},
                                  {9, "PDA00009", "9"}},
                                 0, "127.0.0.1");
    // The demo restaurant, so that the bill commands answer from a database.
    db_ = backoffice::common::testing::DemoDatabase::Make(
        platform::db::Backend::kSqlite);
    app_.WriteFile("SystemSet/handSet.ini",
                   "[HandSetInfo]\r\nStartWait=0\r\nConnString=" +
                       db_->connection_string() + "\r\n");
    // Started without arguments, QvHandSet starts ZQ with its own window.
    backend_ = StartBackend(app_, port_);
    ASSERT_TRUE(GatewayListens(*backend_, port_))
        << "the gateway never listened on " << port_;
  }

  void TearDown() override {
    ReportSuite(app_, backend_.get(), HasFailure());
  }

  SuiteAppDir app_;
  std::unique_ptr<backoffice::common::testing::DemoDatabase> db_;
  tools::LoopbackPort held_port_;
  std::uint16_t port_ = held_port_.number();
  std::unique_ptr<RunningProgram> backend_;
};

TEST_F(FullRoadTest, AnAnsiRequestGoesThroughAnEchoHandler) {
  HandheldClient handheld(port_);
  handheld.Send(AnsiBytes(kCallRequest));
  EXPECT_EQ(handheld.ReadReply(HandheldText::kAnsi), AnsiReply(kCallReply));
  // The gate files of the exchange: the back-end answered with the request,
  // which carries the registered handheld's terminal number.
  EXPECT_EQ(app_.ReadFile("txt/R1.TXT"),
            AnsiBytes("HJ   1\r\n大厅1   PDA00001\r\n"));
}

TEST_F(FullRoadTest, AUtf16RequestWithAnUnknownCodeIsAnsweredInUtf16) {
  HandheldClient handheld(port_);
  handheld.Send(Utf16Bytes(kRatingRequest));
  EXPECT_EQ(handheld.ReadReply(HandheldText::kUtf16Le),
            Utf16Reply(kRatingReply));
}

// An online order left as txt\t0.txt goes through the real gate exchange:
// the gateway writes T1.TXT and posts WM_GATE, QvHandSet answers in R1.TXT,
// and the gateway leaves the answer as txt\R0.TXT.
TEST_F(FullRoadTest, AnOnlineOrderGoesThroughTheGateToTheBackEnd) {
  struct Case {
    const char* why;
    std::string request;
    std::string answer;
  };
  const Case cases[] = {
      {"GT is an echo: the request comes back as it was sent",
       AnsiBytes("GT   0028\r\n0012    00000123\r\n划菜\r\n"),
       AnsiBytes("GT   0028\r\n0012    00000123\r\n划菜\r\n")},
      {"a code the back-end does not serve", AnsiBytes("hykk 0001\r\n0012\r\n"),
       AnsiBytes("HYKK 0001\r\nhykk此功能未启用.\r\n")},
      {"a login, whose password no log may show (1001 is no employee)",
       AnsiBytes("DL   0001\r\nZMT0101010 1001 secret12\r\n"),
       AnsiBytes("DL   0001\r\n1001登陆失败,工号或者密码错误.\r\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove(app_.path() / "txt" / "R0.TXT");
    std::filesystem::remove(app_.path() / "TXT" / "R0.TXT");
    app_.WriteFile("txt/t0.txt", c.request);
    ASSERT_TRUE(backend_->WaitUntil([this] {
      return !app_.Exists("txt/t0.txt") && app_.Exists("txt/R0.TXT");
    }));
    EXPECT_EQ(app_.ReadFile("txt/R0.TXT"), c.answer);
  }
  EXPECT_TRUE(backend_->WaitForOutput("ZMT0101010 1001 ********"));
  EXPECT_EQ(backend_->output().find("secret12"), std::string::npos);
  EXPECT_EQ(app_.LogsText(false).find("secret12"), std::string::npos);
}

TEST_F(FullRoadTest, MalformedXmlGetsNoReplyAndTheConnectionServesOn) {
  HandheldClient handheld(port_);
  handheld.Send(
      AnsiBytes("<vorlink UID=\"PDA00001\" cmd=\"call\" seq=\"8\" "
                "dev=\"pda\"><data><deskid>1"
                "</data></vorlink>"));
  handheld.Send(AnsiBytes(kUnknownRequest));
  // The first bytes that come back are the second request's reply.
  EXPECT_EQ(handheld.ReadReply(HandheldText::kAnsi), AnsiReply(kUnknownReply));
}

TEST_F(FullRoadTest, TwoRequestsInOneSegmentGetTheirRepliesInOrder) {
  HandheldClient handheld(port_);
  handheld.Send(AnsiBytes(UnknownRequest("first") + UnknownRequest("second")));
  EXPECT_EQ(handheld.ReadReply(HandheldText::kAnsi),
            AnsiReply(UnknownReply("first")));
  EXPECT_EQ(handheld.ReadReply(HandheldText::kAnsi),
            AnsiReply(UnknownReply("second")));
}

TEST_F(FullRoadTest, AnOversizedRequestLosesItsConnectionOnly) {
  {
    HandheldClient flood(port_);
    try {
      flood.Send("<vorlink UID=\"PDA00001\" cmd=\"call\"><data><deskid>" +
                 std::string(std::size_t{9} << 20, 'a'));
    } catch (const platform::net::NetError&) {
      // The gateway may close the connection while the bytes still go.
    }
    EXPECT_TRUE(flood.WaitClosed());
    EXPECT_EQ(flood.pending(), "");
  }
  HandheldClient handheld(port_);
  handheld.Send(AnsiBytes(kUnknownRequest));
  EXPECT_EQ(handheld.ReadReply(HandheldText::kAnsi), AnsiReply(kUnknownReply));
}

TEST_F(FullRoadTest, StoppingTheBackEndStopsTheGateway) {
  HandheldClient handheld(port_);
  handheld.Send(AnsiBytes(kUnknownRequest));
  ASSERT_EQ(handheld.ReadReply(HandheldText::kAnsi), AnsiReply(kUnknownReply));
  EXPECT_EQ(backend_->Stop(), 0);
  // QvHandSet waits for the gateway it started, so the port is closed now.
  EXPECT_FALSE(PortAccepts(port_));
  EXPECT_TRUE(handheld.WaitClosed());
}

TEST_F(FullRoadTest, AUtf16RequestIsAnsweredInUtf16) {
  HandheldClient handheld(port_);
  handheld.Send(Utf16Bytes(kUnknownRequest));
  EXPECT_EQ(handheld.ReadReply(HandheldText::kUtf16Le),
            Utf16Reply(kUnknownReply));
}

}  // namespace
}  // namespace e2e
