#include "gateway/server/request_cycle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "gateway/data/mobile_mgr.h"
#include "gateway/data/xml_nodes.h"
#include "gateway/protocol/checkout_commands.h"
#include "gateway/protocol/pda_client.h"
#include "gateway/server/gate_exchange.h"
#include "platform/core/mutex.h"
#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/text/cp936.h"

namespace gateway::server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using gateway::protocol::CommandAnswer;
using gateway::protocol::CommandEntry;
using gateway::protocol::PdaClientSettings;
using gateway::protocol::PdaRequest;
using gateway::protocol::TPDAClient;
using platform::text::GbkText;

pugi::xml_node Login(TPDAClient&, PdaRequest& request, pugi::xml_node,
                     pugi::xml_node reply_data) {
  if (!reply_data) {
    request.FGateRequest = {GbkText("DL   " + request.FDevName)};
    request.FExpectedGateCode = "DL";
    request.FSummary = "登录1001";
    return {};
  }
  request.FSummary = platform::text::FromGbk(request.FGateReply.at(1));
  gateway::data::AddXmlChild(reply_data, "code", "0");
  return reply_data;
}
pugi::xml_node Broken(TPDAClient&, PdaRequest&, pugi::xml_node,
                      pugi::xml_node) {
  throw std::runtime_error("连接异常 (database)");
}
pugi::xml_node Local(TPDAClient&, PdaRequest& request, pugi::xml_node,
                     pugi::xml_node reply_data) {
  request.FSummary = "local";
  gateway::data::AddXmlChild(reply_data, "local", "1");
  return reply_data;
}
constexpr CommandEntry kTable[] = {
    {"login", CommandAnswer::kGate, {"DL"}, &Login},
    {"broken", CommandAnswer::kLocal, {}, &Broken},
    {"local", CommandAnswer::kLocal, {}, &Local},
    {"paybill", CommandAnswer::kGate, {"ZFJZ"}, &gateway::protocol::DoPayBill},
};

class NullLog : public GateLog {
 public:
  void WriteLog(std::string_view) override {}
  void WriteDebug(std::string_view, const GateLines&) override {}
};

class RequestCycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() / ("qv-cycle-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "TXT");
    app_dir_.emplace(dir_);
    devices_.emplace(dir_.string());
    devices_->AddDevice("U1", "", "12");
    engine_.emplace(request_lock_, *devices_, PdaClientSettings{}, kTable);
    // The back-end answers inside the post: R1.TXT, then the message.
    gate_.emplace(
        GateOptions{},
        [this](std::uint32_t, std::int64_t, std::int64_t) {
          const GateLines request = LoadGateLines(GateFile("T1.TXT"));
          codes_.push_back(request.front().bytes().substr(0, 4));
          ++posted_;
          SaveGateLines(GateFile("R1.TXT"), backend_(request));
          gate_->AnswerArrived();
          return true;
        },
        log_);
    cycle_.emplace(*engine_, *gate_);
  }
  void TearDown() override {
    cycle_.reset();
    gate_.reset();
    engine_.reset();
    app_dir_.reset();
    fs::remove_all(dir_);
  }
  // Answers each request; by default the login's success.
  std::function<GateLines(const GateLines&)> backend_ =
      [](const GateLines&) -> GateLines {
    return {GbkText("DL   012"), platform::text::ToGbk("1 登录成功")};
  };
  std::vector<std::string> codes_;  // line 1's first four bytes, in order
  std::atomic<int> posted_{0};      // requests the back-end got
  fs::path dir_;
  std::optional<platform::files::ScopedAppDir> app_dir_;
  std::optional<gateway::data::TMobileMgr> devices_;
  platform::core::Mutex request_lock_;
  std::optional<TPDAClient> engine_;
  NullLog log_;
  std::optional<GateExchange> gate_;
  std::optional<RequestCycle> cycle_;
};

TEST_F(RequestCycleTest, GateCommandGoesThroughTheExchange) {
  const RequestResult result = cycle_->HandleRequest(
      "<vorlink UID=\"U1\" cmd=\"login\" "
      "dev=\"pda\"><data><a>1001</a><b>pw</b></data></vorlink>",
      "10.0.0.5");
  EXPECT_NE(result.reply.find(
                "<vorlink ack=\"0\" cmd=\"login\"><data><code>0</code>"),
            std::string::npos);
  EXPECT_TRUE(result.summary.starts_with("登录1001  , ==> * "));
  EXPECT_TRUE(result.summary.ends_with(" ,1 登录成功"));
  EXPECT_EQ(result.device_name, "012");
  EXPECT_FALSE(cycle_->fatal_db_error());
}

TEST_F(RequestCycleTest, AnErrorLeavesNoReplyAndLogsTheMaskedRequest) {
  const RequestResult result = cycle_->HandleRequest(
      "<vorlink UID=\"U1\" cmd=\"login\"><data><a>1001</a><b>secret</b>",
      "10.0.0.5");
  EXPECT_TRUE(result.reply.empty());
  EXPECT_NE(result.summary.find(",10.0.0.5,数据处理错误 ,"), std::string::npos);
  EXPECT_EQ(result.summary.find("secret"), std::string::npos);
  EXPECT_FALSE(cycle_->fatal_db_error());
}

TEST_F(RequestCycleTest, AFatalDatabaseTextMarksTheGatewayForRestart) {
  const RequestResult result = cycle_->HandleRequest(
      "<vorlink UID=\"U1\" cmd=\"broken\"><data/></vorlink>", "10.0.0.5");
  EXPECT_TRUE(result.reply.empty());
  EXPECT_NE(result.summary.find("连接异常 (database)"), std::string::npos);
  EXPECT_TRUE(cycle_->fatal_db_error());
}

const std::string kLogin =
    "<vorlink UID=\"U1\" cmd=\"login\" "
    "dev=\"pda\"><data><a>1001</a><b>pw</b></data></vorlink>";
const std::string kLocal =
    "<vorlink UID=\"U1\" cmd=\"local\" dev=\"pda\"><data/></vorlink>";

TEST_F(RequestCycleTest, LocalCommandsNeverWaitForTheGate) {
  // The back-end takes the login and does not answer until released.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  backend_ = [released](const GateLines&) -> GateLines {
    released.wait();
    return {GbkText("DL   012"), platform::text::ToGbk("1 登录成功")};
  };
  auto stuck = std::async(std::launch::async, [this] {
    return cycle_->HandleRequest(kLogin, "a");
  });
  // Until it is in the exchange.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (posted_ == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  ASSERT_EQ(posted_, 1);

  // A local command is answered meanwhile.
  EXPECT_NE(cycle_->HandleRequest(kLocal, "b").reply.find("<local>1</local>"),
            std::string::npos);
  // A gate command waits for its turn only while the back-end answers.
  auto queued = std::async(std::launch::async, [this] {
    return cycle_->HandleRequest(kLogin, "c");
  });
  gate_->SetBackendAnswering(false);
  const RequestResult refused = queued.get();
  // The handheld's blank after the first 40 bytes of a long text.
  const std::string down_describe =
      "<describe>后台程序未运行或无应答，请检查后台程序 ( back-end not "
      "running)</describe>";
  EXPECT_NE(refused.reply.find(down_describe), std::string::npos)
      << refused.reply;
  EXPECT_NE(refused.summary.find(kBackendDownText), std::string::npos);
  release.set_value();
  EXPECT_NE(stuck.get().reply.find("<code>0</code>"), std::string::npos);
  EXPECT_EQ(codes_.size(), 1u);  // the refused one never reached it

  // While the back-end does not answer, gate commands are answered at once.
  EXPECT_NE(cycle_->HandleRequest(kLogin, "d").reply.find(down_describe),
            std::string::npos);
  EXPECT_EQ(codes_.size(), 1u);
  gate_->SetBackendAnswering(true);
  EXPECT_NE(cycle_->HandleRequest(kLogin, "e").reply.find("<code>0</code>"),
            std::string::npos);
}

TEST_F(RequestCycleTest, ARequestFileThatCannotBeWrittenIsToldAtOnce) {
  // Something that is no file stands where T1.TXT and the gateway's spare
  // copy of it go, as a full disk would make the write fail.
  fs::create_directories(dir_ / "TXT" / "T1.TXT" / "in-the-way");
  const fs::path spare =
      platform::files::TemporaryFileFor(dir_ / "TXT" / "T1.TXT", "spare");
  fs::create_directories(spare / "in-the-way");
  const RequestResult result = cycle_->HandleRequest(kLogin, "a");
  EXPECT_NE(result.reply.find(
                "<describe>无法写入交换文件，请检查磁盘空间 (cannot  write the "
                "gate file): "),
            std::string::npos)
      << result.reply;
  EXPECT_TRUE(codes_.empty());  // the back-end was never asked
  // The gateway serves on once the file can be written again.
  fs::remove_all(dir_ / "TXT" / "T1.TXT");
  fs::remove_all(spare);
  EXPECT_NE(cycle_->HandleRequest(kLogin, "b").reply.find("<code>0</code>"),
            std::string::npos);
}

// A settlement that carries its dishes: they are ordered (the desk opened
// first when it is not) before the settlement goes; their refusal stops it.
TEST_F(RequestCycleTest, PayBillOrdersItsDishesBeforeTheSettlement) {
  const std::string request =
      "<vorlink UID=\"U1\" cmd=\"paybill\" dev=\"pda\"><data><a>A01</a>"
      "<b>4</b><c>W1</c><d>R1</d><amount>25</amount><pay>25</pay>"
      "<paylist><r type=\"cash\" pay=\"25\" from=\"\" oid=\"\"/></paylist>"
      "<pldetails><r gds=\"00012\" qty=\"2\" tasteid=\"\" Exp=\"\" "
      "chucfs=\"\" danw=\"份\" addamt=\"\" price=\"12.5\"/></pldetails>"
      "</data></vorlink>";
  struct Case {
    const char* why;
    std::vector<std::vector<std::string>> answers;  // UTF-8, in order
    std::vector<std::string> codes;                 // requests the back-end got
    const char* reply;                              // part of the reply
  };
  const Case cases[] = {
      {"ordered, then settled",
       {{"DC   012", "点菜成功!"}, {"ZFJZ 012", "结账成功！"}},
       {"DC  ", "ZFJZ"},
       "<desk waiter=\"W1\" bill=\"\">A01</desk>"},
      {"the desk is opened first",
       {{"DC   012", "A01 未开台,请开台后操作."},
        {"KT   012", "开台成功!"},
        {"DC   012", "点菜成功!"},
        {"ZFJZ 012", "结账成功！"}},
       {"DC  ", "KT  ", "DC  ", "ZFJZ"},
       "<desk waiter=\"W1\" bill=\"\">A01</desk>"},
      {"a refused dish: no settlement",
       {{"DC   012", "菜品 00012 宫保鸡丁 已估清."}},
       {"DC  "},
       "<successful>0</successful><code/><describe>菜品 00012 宫保鸡丁 "
       "已估清.</describe>"},
      {"the back-end does not serve the order: no settlement",
       {{"DC   012", "DC此功能未启用."}},
       {"DC  "},
       "<describe>DC此功能未启用.</describe>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    codes_.clear();
    std::size_t next = 0;
    backend_ = [&c, &next](const GateLines&) {
      GateLines answer;
      for (const std::string& line : c.answers.at(next)) {
        answer.push_back(platform::text::ToGbk(line));
      }
      ++next;
      return answer;
    };
    const RequestResult result = cycle_->HandleRequest(request, "10.0.0.5");
    EXPECT_EQ(codes_, c.codes);
    EXPECT_NE(result.reply.find(c.reply), std::string::npos) << result.reply;
  }
}

}  // namespace
}  // namespace gateway::server
