#include "gateway/server/request_cycle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "gateway/data/bound_device_fake.h"
#include "gateway/data/mobile_mgr.h"
#include "gateway/data/xml_nodes.h"
#include "gateway/protocol/checkout_commands.h"
#include "gateway/protocol/order_commands.h"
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
    {"adddish",
     CommandAnswer::kGate,
     {"DC"},
     &gateway::protocol::AnswerAddDish},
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
    devices_->AddDevice("U2", "", "13");
    gateway::data::BindAsLoggedIn(*devices_, "U1");
    gateway::data::BindAsLoggedIn(*devices_, "U2");
    devices_->SaveAll();
    // What a crash would keep of the journal: its bytes at each sync.
    devices_->SetJournalSyncCall([this](int fd) { return Sync(fd); });
    engine_.emplace(request_lock_, *devices_, PdaClientSettings{}, kTable);
    // The back-end answers inside the post, R1.TXT and then the message, or
    // later on a thread of its own.
    gate_.emplace(GateOptions{},
                  RequestCycle::PostForRequests(
                      [this](std::uint32_t, std::int64_t, std::int64_t) {
                        const GateLines request =
                            LoadGateLines(GateFile("T1.TXT"));
                        codes_.push_back(request.front().bytes().substr(0, 4));
                        ++posted_;
                        if (answer_later_) {
                          later_.emplace_back(answer_later_, request);
                        } else {
                          Answer(request);
                        }
                        return true;
                      }),
                  log_);
    cycle_.emplace(*engine_, *gate_);
  }
  void TearDown() override {
    for (std::thread& thread : later_) thread.join();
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
  void Answer(const GateLines& request) {
    SaveGateLines(GateFile("R1.TXT"), backend_(request));
    gate_->AnswerArrived();
  }
  // Set: the back-end answers on a thread of its own that runs it.
  std::function<void(const GateLines&)> answer_later_;
  std::vector<std::thread> later_;

  int Sync(int fd) {
    if (sync_hook_) sync_hook_();
    const int rc = ::fdatasync(fd);
    std::ifstream in(dir_ / "zqlist0.dat.journal", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    const std::lock_guard lock(durable_mutex_);
    durable_ = bytes.substr(0, bytes.find('\0'));
    ++syncs_;
    durable_changed_.notify_all();
    return rc;
  }
  // What a crash now would keep of the journal's records.
  std::string Durable() {
    const std::lock_guard lock(durable_mutex_);
    return durable_;
  }
  // Waits (60 s at most, for a fault) until `done` holds of the syncs made;
  // whether it does.
  bool AwaitSyncs(const std::function<bool(int syncs)>& done) {
    std::unique_lock lock(durable_mutex_);
    return durable_changed_.wait_for(lock, 60s, [&] { return done(syncs_); });
  }
  std::function<void()> sync_hook_;  // runs before each sync
  std::mutex durable_mutex_;
  std::condition_variable durable_changed_;
  std::string durable_;
  int syncs_ = 0;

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
  EXPECT_NE(
      cycle_->HandleRequest(kLocal, "10.0.0.5").reply.find("<local>1</local>"),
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

// An order of dish 00012 from device `uid` with order number `number`.
std::string OrderOf(const std::string& uid, int number) {
  return "<vorlink UID=\"" + uid +
         "\" cmd=\"adddish\" dev=\"pda\"><data><a>A01</a><b>2</b><c>W1</c>"
         "<detail><r uid=\"" +
         std::to_string(number) +
         "\" gds=\"00012\" qty=\"1\" tasteid=\"\" Exp=\"\" chucfs=\"\" "
         "danw=\"份\" addamt=\"\" price=\"12.5\"/></detail></data></vorlink>";
}

// The back-end's answer to an order: its line 1, and line 2 as given.
std::function<GateLines(const GateLines&)> OrderAnswer(std::string line2) {
  return [line2](const GateLines& request) -> GateLines {
    return {request.front(), platform::text::ToGbk(line2)};
  };
}

// The journal record of `uid` expecting `next`, up to its month.
std::string RecordOf(const std::string& uid, int next) {
  return uid + "\t" + std::to_string(next) + "\t";
}

// What a crash right after the reply keeps holds the order's numbers,
// whatever the back-end made of the order.
TEST_F(RequestCycleTest, AnOrdersNumbersAreOnDiskBeforeItsReply) {
  struct Case {
    const char* why;
    const char* answer;  // line 2
    bool backend_answers;
    const char* reply;  // part of the reply
  };
  const Case cases[] = {
      {"accepted", "点菜成功!", true,
       "<desk waiter=\"W1\" bill=\"\" ordernum=\"\">A01</desk>"},
      {"refused", "菜品 00012 宫保鸡丁 已估清.", true,
       "<describe>菜品 00012 宫保鸡丁 已估清.</describe>"},
      {"the back-end does not answer", "", false, "<describe>后台程序未运行"},
  };
  int number = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    gate_->SetBackendAnswering(c.backend_answers);
    backend_ = OrderAnswer(c.answer);
    const RequestResult result =
        cycle_->HandleRequest(OrderOf("U1", number), "10.0.0.5");
    EXPECT_NE(result.reply.find(c.reply), std::string::npos) << result.reply;
    EXPECT_NE(Durable().find(RecordOf("U1", number + 1)), std::string::npos)
        << Durable();
    number += 2;
  }
}

// The order's numbers go to disk while the back-end works on the order: its
// answer finds them durable, and the reply waits for no sync of its own.
TEST_F(RequestCycleTest, AnOrdersNumbersAreSyncedWhileTheBackEndWorks) {
  bool synced_before_answer = false;
  answer_later_ = [this, &synced_before_answer](const GateLines& request) {
    // A fault that syncs only after the answer ends this wait after a
    // minute.
    synced_before_answer = AwaitSyncs([](int syncs) { return syncs >= 1; });
    Answer(request);
  };
  backend_ = OrderAnswer("点菜成功!");
  const RequestResult result =
      cycle_->HandleRequest(OrderOf("U1", 5), "10.0.0.5");
  EXPECT_NE(result.reply.find("<desk waiter=\"W1\""), std::string::npos)
      << result.reply;
  later_.back().join();
  later_.pop_back();
  EXPECT_TRUE(synced_before_answer);
  EXPECT_TRUE(AwaitSyncs([](int syncs) { return syncs == 1; }));
}

// Two handhelds at once: the second's order is recorded while the first's
// is at the back-end; the first's reply does not wait for the second's sync,
// and each reply leaves with its own numbers durable.
TEST_F(RequestCycleTest, AReplyWaitsOnlyForItsOwnDevicesNumbers) {
  std::promise<void> release_first;
  const std::shared_future<void> first_released =
      release_first.get_future().share();
  answer_later_ = [this, first_released](const GateLines& request) {
    if (request.front().view().ends_with("012")) first_released.wait();
    Answer(request);
  };
  backend_ = OrderAnswer("点菜成功!");
  auto first = std::async(std::launch::async, [this] {
    return cycle_->HandleRequest(OrderOf("U1", 5), "10.0.0.5");
  });
  // The first order is at the back-end, its numbers durable.
  ASSERT_TRUE(AwaitSyncs([](int syncs) { return syncs >= 1; }));
  ASSERT_NE(Durable().find(RecordOf("U1", 6)), std::string::npos);

  // The second's sync holds until the first's reply has left (a minute at
  // most, for a fault that makes the first wait for it).
  std::promise<void> first_replied;
  const std::shared_future<void> replied = first_replied.get_future().share();
  sync_hook_ = [replied] { replied.wait_for(60s); };
  auto second = std::async(std::launch::async, [this] {
    return cycle_->HandleRequest(OrderOf("U2", 7), "10.0.0.5");
  });
  // Until its numbers are written; it waits for the gate then.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  const auto written = [this] {
    std::ifstream in(dir_ / "zqlist0.dat.journal", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    return bytes.find(RecordOf("U2", 8)) != std::string::npos;
  };
  while (!written() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  ASSERT_TRUE(written());

  release_first.set_value();
  const RequestResult first_result = first.get();
  const std::string durable_at_first_reply = Durable();
  first_replied.set_value();
  const RequestResult second_result = second.get();
  EXPECT_NE(first_result.reply.find("<desk waiter=\"W1\""), std::string::npos)
      << first_result.reply;
  EXPECT_NE(second_result.reply.find("<desk waiter=\"W1\""), std::string::npos)
      << second_result.reply;
  EXPECT_NE(durable_at_first_reply.find(RecordOf("U1", 6)), std::string::npos);
  EXPECT_EQ(durable_at_first_reply.find(RecordOf("U2", 8)), std::string::npos)
      << "the first reply waited for the second order's sync";
  EXPECT_NE(Durable().find(RecordOf("U2", 8)), std::string::npos);
  EXPECT_EQ(codes_, (std::vector<std::string>{"DC  ", "DC  "}));
}

}  // namespace
}  // namespace gateway::server
