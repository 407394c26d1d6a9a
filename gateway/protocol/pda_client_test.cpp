#include "gateway/protocol/pda_client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "gateway/data/bound_device_fake.h"
#include "gateway/data/mobile_mgr.h"
#include "gateway/data/xml_nodes.h"
#include "gateway/protocol/mime_base64.h"
#include "gateway/protocol/text_scramble.h"
#include "platform/core/error.h"
#include "platform/files/app_dir.h"
#include "platform/text/cp936.h"

namespace gateway::protocol {
namespace {

namespace fs = std::filesystem;
using platform::text::GbkText;

// The UID is sent with blanks around it ("U1" padded) so that every test also checks
// ReadRootAttributes' trim. The GBK declaration becomes the reply's encoding for every non-tablet
// command.
std::string Request(std::string_view cmd, std::string_view dev = "pda",
                    std::string_view extra = "") {
  return "<?xml version=\"1.0\" encoding=\"GBK\"?><vorlink UID=\" U1 \" "
         "cmd=\"" +
         std::string(cmd) + "\" seq=\"7\" dev=\"" + std::string(dev) + "\"" +
         std::string(extra) + "><data><a>1</a></data></vorlink>";
}

// A gate command and a local `query` for the engine's own paths.
pugi::xml_node TestGate(TPDAClient&, PdaRequest& request, pugi::xml_node,
                        pugi::xml_node reply_data) {
  // A null reply_data is request mode: the handler writes one gate line, "TEST " plus the display
  // name ("TEST 012" for U1), and expects the echo TEST.
  if (!reply_data) {
    request.FGateRequest = {GbkText("TEST " + request.FDevName)};
    request.FExpectedGateCode = "TEST";
    request.FSummary = "test";
    return {};
  }
  // Reply mode reads the second answer line; .at(1) throws when the back-end sent fewer than two
  // lines.
  gateway::data::AddXmlChild(reply_data, "answer",
                             platform::text::FromGbk(request.FGateReply.at(1)));
  return reply_data;
}
// A local handler, so the engine's IsLocal path answers it even for devices the registry does not
// hold.
pugi::xml_node TestQuery(TPDAClient&, PdaRequest&, pugi::xml_node,
                         pugi::xml_node reply_data) {
  gateway::data::AddXmlChild(reply_data, "menu", "菜");
  return reply_data;
}
// TST2 is a second gate code of the same entry, so the echo test can show that a code known to
// FindGateCode is still refused when it is not the expected one.
constexpr CommandEntry kTestTable[] = {
    {"test", CommandAnswer::kGate, {"TEST", "TST2"}, &TestGate},
    {"query", CommandAnswer::kLocal, {}, &TestQuery},
};

class TPDAClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory is named by process id and test name so that concurrent test runs and
    // successive tests never share registry files.
    dir_ = fs::temp_directory_path() /
           ("qv-pda-client-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The app directory is pointed at the temporary one, so IsLocal's lookup of the desk-state
    // table sees only what the test puts there.
    app_dir_.emplace(dir_);
    devices_.emplace(dir_.string());
    devices_->AddDevice("U1", "", "12");  // display name "012"
    // Without this binding the UID's LoginPlace stays empty and Dispatch refuses every non-login
    // command for U1 before it reaches a handler.
    gateway::data::BindAsLoggedIn(*devices_, "U1");
  }
  void TearDown() override {
    // The scoped app directory is released before its directory is removed.
    app_dir_.reset();
    fs::remove_all(dir_);
  }
  // Settings are all defaults; the table defaults to the real CommandTable, whose handlers the
  // tests only reach by unknown names.
  TPDAClient MakeEngine(std::span<const CommandEntry> table = CommandTable()) {
    return TPDAClient(request_lock_, *devices_, PdaClientSettings{}, table);
  }
  platform::core::Mutex request_lock_;
  fs::path dir_;
  std::optional<platform::files::ScopedAppDir> app_dir_;
  // Held in optionals so that they are built in SetUp, after the directory exists.
  std::optional<gateway::data::TMobileMgr> devices_;
};

TEST_F(TPDAClientTest, UnknownCommandGetsTheErrorEnvelope) {
  TPDAClient engine = MakeEngine();
  const platform::core::MutexLock lock(engine.request_lock());
  PdaRequest request("10.0.0.5");
  // "NoSuch" is lower-cased because dev is "pda", so both the describe and the ackcommand carry
  // "nosuch" while FRawCmd keeps the text as sent.
  ASSERT_TRUE(engine.ProcessRequest(request, Request("NoSuch")));
  EXPECT_EQ(
      request.GetReplyText(),
      "<?xml version=\"1.0\" encoding=\"GBK\" ?><vorlink ack=\"0\" cmd=\"ack\">"
      "<data><error>errorflag</error><ackcommand>nosuch</ackcommand>"
      "<successful>0</successful><code/><describe>不支持的指令：nosuch</"
      "describe>"
      "</data></vorlink>");
  EXPECT_EQ(request.FSummary, "不支持的指令：nosuch");
  EXPECT_EQ(request.FUid, "U1");
  EXPECT_EQ(request.FRawCmd, "NoSuch");
  EXPECT_EQ(request.FDevName, "012");
}

// Dispatch checks IsLocal before registration, so an unknown UID is refused for gate commands
// only.
TEST_F(TPDAClientTest, GateCommandsOfUnregisteredDevicesNeverReachTheGate) {
  TPDAClient engine = MakeEngine(kTestTable);
  const platform::core::MutexLock lock(engine.request_lock());
  const auto from = [](std::string_view uid, std::string_view cmd) {
    return "<vorlink UID=\"" + std::string(uid) + "\" cmd=\"" +
           std::string(cmd) + "\" dev=\"pda\"><data/></vorlink>";
  };
  // A stranger, and no uid at all (which must not borrow a device whose
  // second uid is empty).
  for (const std::string_view uid : {"STRANGER", ""}) {
    // The empty UID gets no IndexOfUid match, so it skips the elsewhere check and falls to the
    // registration refusal like the stranger.
    SCOPED_TRACE(uid);
    PdaRequest request("10.0.0.5");
    // An error reply completes the request, so ProcessRequest returns true and no gate line is
    // written.
    ASSERT_TRUE(engine.ProcessRequest(request, from(uid, "test")));
    EXPECT_TRUE(request.FGateRequest.empty());
    // The refusal names the command that registers a handheld.
    EXPECT_NE(request.GetReplyText().find(
                  "<describe>设备未注册，请用 ZQ --add-handheld 登记  (device "
                  "not registered: ZQ --add-handheld UID [NUMBER]): " +
                  std::string(uid) + "</describe>"),
              std::string::npos)
        << request.GetReplyText();
    // A local command is still answered.
    PdaRequest local("10.0.0.5");
    // The local query passes because Dispatch returns from IsLocal before it asks IsRegistered.
    ASSERT_TRUE(engine.ProcessRequest(local, from(uid, "query")));
    EXPECT_NE(local.GetReplyText().find("<menu>菜</menu>"), std::string::npos);
  }
  PdaRequest known("10.0.0.5");
  // False means the gate lines were written: a registered, bound device reaches TestGate's request
  // mode.
  EXPECT_FALSE(engine.ProcessRequest(known, from("U1", "test")));

  // Devices registered beyond the cap are kept, and refused with a text that
  // names the cap until it is raised.
  devices_->AddDevice("U2", "", "13");
  gateway::data::BindAsLoggedIn(*devices_, "U2");
  // With the cap at 1 and two devices, U2 stays registered but IsBeyondCap holds for it, so the
  // refusal names MaxDevices=1.
  devices_->SetMaxCount(1);
  PdaRequest beyond("10.0.0.5");
  ASSERT_TRUE(engine.ProcessRequest(beyond, from("U2", "test")));
  EXPECT_TRUE(beyond.FGateRequest.empty());
  // The doubled blank after the Chinese part is the break that the error reply inserts in its
  // describe text, as ErrorDescribeHasABlankAfterItsFirst40Bytes shows.
  EXPECT_NE(beyond.GetReplyText().find(
                "<describe>手持设备超过上限 MaxDevices=1，暂停服务  "
                "(registered beyond the cap MaxDevices=1 of zqkvr.ini): U2"
                "</describe>"),
            std::string::npos)
      << beyond.GetReplyText();
  devices_->SetMaxCount(2);
  PdaRequest raised("10.0.0.5");
  // Raising the cap to 2 lets the same device through to the gate handler without re-registering.
  EXPECT_FALSE(engine.ProcessRequest(raised, from("U2", "test")));
}

TEST_F(TPDAClientTest, TableHoldsEveryHandheldCommandWithItsGateCodes) {
  struct Case {
    const char* name;
    CommandAnswer answer;
    std::array<std::string_view, 4> codes;
  };
  using A = CommandAnswer;
  const Case cases[] = {
      {"check", A::kLocal, {}},
      {"login", A::kGate, {"DL"}},
      {"query", A::kLocal, {}},
      {"deskstate", A::kDeskState, {"ZZSX"}},
      {"deskdetail", A::kGate, {"ZDCX", "ZDYJ"}},
      {"updatemenu", A::kGate, {"ZDCX", "ZDYJ"}},
      {"opendesk", A::kGate, {"KT"}},
      {"phonenumber", A::kGate, {"ZTSJ"}},
      {"treedata", A::kLocal, {}},
      {"co_check", A::kLocal, {}},
      {"co_cut", A::kLocal, {}},
      {"hexiao", A::kGate, {"HEX"}},
      {"codepay", A::kLocal, {}},
      {"prepay", A::kLocal, {}},
      {"checkpay", A::kLocal, {}},
      {"closepay", A::kLocal, {}},
      {"adddish", A::kGate, {"DC"}},
      {"payadddish", A::kGate, {"DCJZ"}},
      {"deldish", A::kGate, {"TC"}},
      {"hasten", A::kGate, {"CPCC", "ZZCC", "GT", "TPJS"}},
      {"print", A::kGate, {"DJZD"}},
      {"printalldish", A::kGate, {"DKYD"}},
      {"setdeskpeoples", A::kGate, {"XGTT"}},
      {"changedesk", A::kGate, {"HT"}},
      {"cleardesk", A::kGate, {"TKT"}},
      {"modifyqty", A::kGate, {"ZLQR"}},
      {"rebatedish", A::kGate, {"ZS"}},
      {"rebatexiaof", A::kGate, {"ZDZ"}},
      {"deskunion", A::kGate, {"BT"}},
      {"divide", A::kLocal, {}},
      {"yudquery", A::kGate, {"YDHZ"}},
      {"yudinfo", A::kGate, {"THYD"}},
      {"yudinfo2", A::kGate, {"THYD"}},
      {"yudopen", A::kGate, {"YDDD"}},
      {"yudopen2", A::kGate, {"YDDD"}},
      {"addyud", A::kGate, {"YD"}},
      {"setcaipu", A::kLocal, {}},
      {"htmcx", A::kLocal, {}},
      {"call", A::kGate, {"HJ"}},
      {"getfile", A::kLocal, {}},
      {"getupdatelist", A::kLocal, {}},
      {"movecaip", A::kLocal, {}},
      {"cardopen", A::kGate, {"HYKK"}},
      {"cardrefund", A::kGate, {"HYTK"}},
      {"recharge", A::kGate, {"HYCZ"}},
      {"cardxiaof", A::kGate, {"ZTDK"}},
      {"cardjies", A::kGate, {"HYJZ"}},
      {"jies", A::kGate, {"DKJZ"}},
      {"share", A::kGate, {"FENX"}},
      {"game", A::kGate, {"GAME"}},
      {"pingj", A::kGate, {"KHPJ"}},
      {"savecust", A::kGate, {"KHZL"}},
      {"paybill", A::kGate, {"ZFJZ"}},
  };
  // The size check together with finding each name pins the table to these entries; gate codes are
  // compared as whole arrays, so unused places must be empty.
  ASSERT_EQ(CommandTable().size(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto it =
        std::find_if(CommandTable().begin(), CommandTable().end(),
                     [&](const CommandEntry& e) { return e.name == c.name; });
    ASSERT_NE(it, CommandTable().end());
    EXPECT_EQ(it->answer, c.answer);
    EXPECT_EQ(it->gate_codes, c.codes);
    ASSERT_NE(it->handler, nullptr);
  }
}

// A tablet's command is Base64 of the command scrambled under its trimmed UID; DecodeCommand
// reverses both steps and, unlike for handhelds, never lower-cases.
TEST_F(TPDAClientTest, CommandNameFollowsTheDeviceKind) {
  TPDAClient engine = MakeEngine(kTestTable);
  const platform::core::MutexLock lock(engine.request_lock());
  const std::string key = "U1";
  struct Case {
    std::string cmd;
    const char* dev;
    bool dispatched;  // reached the gate handler
    const char* working_cmd;
  };
  const Case cases[] = {
      {"TeSt", "pda", true, "test"},  // lower-cased for handhelds
      {EncodeBase64(ScrambleStr("test", key)), "ipad", true, "test"},
      {EncodeBase64(ScrambleStr("TEST", key)), "ipadhd", false,
       "TEST"},                       // not lower-cased
      {"test", "iphone", false, ""},  // a tablet must encode its command
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dev);
    PdaRequest request("10.0.0.5");
    const bool complete = engine.ProcessRequest(request, Request(c.cmd, c.dev));
    EXPECT_EQ(!complete, c.dispatched);
    if (*c.working_cmd) {
      EXPECT_EQ(request.FCmd, c.working_cmd);
    }
    if (c.dispatched) {  // an error reply clears the tablet mark
      EXPECT_EQ(request.FTablet, std::string_view(c.dev) != "pda");
    }
  }
}

TEST_F(TPDAClientTest, LanTypeSelectsTheTerminalForm) {
  TPDAClient engine = MakeEngine(kTestTable);
  const platform::core::MutexLock lock(engine.request_lock());
  struct Case {
    const char* extra;
    const char* terminal;
  };
  const Case cases[] = {
      {"", "012"},                     // no lantype: the display name
      {" lantype=\"3\"", "012    1"},  // four columns and "   1"
      {" lantype=\"-2\"", "012"},      // negative counts as absent
      {" lantype=\"x\"", "012    1"},  // not a number reads as 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    PdaRequest request("10.0.0.5");
    (void)engine.ProcessRequest(request, Request("test", "pda", c.extra));
    EXPECT_EQ(request.FTerminal, c.terminal);
  }
}

TEST_F(TPDAClientTest, GateReplyIsCheckedAgainstTheExpectedEcho) {
  TPDAClient engine = MakeEngine(kTestTable);
  const platform::core::MutexLock lock(engine.request_lock());
  struct Case {
    std::vector<std::string> answer;
    const char* want;  // part of the reply
  };
  const Case cases[] = {
      {{"TEST 012", "done"},
       "<vorlink ack=\"0\" cmd=\"test\"><data><answer>done</answer>"},
      {{"test 012", "ok"}, "<answer>ok</answer>"},  // case is ignored
      {{"TES", "x"}, "<describe>R1.txt返回指令错误：TES TEST</describe>"},
      {{"TST2", "x"}, "<describe>R1.txt返回指令错误：TST2 TEST</describe>"},
      {{"刷新", "x"},
       "<describe>不支持的指令：刷新</describe>"},  // passes, then unknown
      {{}, "<describe>R1.txt没有内容</describe>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    PdaRequest request("10.0.0.5");
    // Each case starts a fresh request, so FExpectedGateCode is set to TEST again by TestGate's
    // request mode.
    ASSERT_FALSE(engine.ProcessRequest(request, Request("test")));
    EXPECT_EQ(request.FGateRequest.at(0).bytes(), "TEST 012");
    request.FGateReply.clear();
    for (const std::string& line : c.answer) {
      request.FGateReply.push_back(platform::text::ToGbk(line));
    }
    engine.ParseGateReply(request);
    EXPECT_NE(request.GetReplyText().find(c.want), std::string::npos)
        << request.GetReplyText();
  }
}

TEST_F(TPDAClientTest, ErrorDescribeHasABlankAfterItsFirst40Bytes) {
  TPDAClient engine = MakeEngine();
  const platform::core::MutexLock lock(engine.request_lock());
  PdaRequest request("10.0.0.5");
  // The unknown command only serves to start the reply envelope that AddErrorReply writes into.
  ASSERT_TRUE(engine.ProcessRequest(request, Request("x")));
  const std::string a39(39, 'a');
  const std::string a40(40, 'a');
  struct Case {
    std::string message;
    std::string describe;
  };
  // The describe gets one blank near byte 40; FSummary keeps the message unbroken in every case.
  const Case cases[] = {
      {a39, a39},                     // below 40 bytes: as it came
      {a40, a40 + " "},               // exactly 40: ends in the blank
      {a39 + "bc", a39 + "b c"},      // 41 ASCII: 40, a blank, 1
      {a39 + "中", a39 + " 中"},      // bytes 40-41 one character: 39
      {a39 + "中国", a39 + " 中国"},  // ... and the rest whole
      {"A002 台号已改变，请重新选择桌台后操作，数据库 PostgreSQL 连接异常",
       "A002 台号已改变，请重新选择桌台后操作， 数据库 PostgreSQL 连接异常"},
      {a40 + std::string(300, 'b'),  // a long refusal is not cut
       a40 + " " + std::string(300, 'b')},
      // A bill number across byte 40 stays whole: the blank before it is
      // the break.
      {"一二三四五六七八九十一二三四五六账单 26121700003 已结账",
       "一二三四五六七八九十一二三四五六账单 26121700003 已结账"},
      // A masked pay code across byte 40: the blank goes before it.
      {"一二三四五六七八九十一二三四五六码:1350****1234 无效",
       "一二三四五六七八九十一二三四五六码: 1350****1234 无效"},
      // A word that fills the whole head is cut as before.
      {a39 + "bc", a39 + "b c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const pugi::xml_node reply =
        request.AddErrorReply(request.FReplyData, c.message);
    EXPECT_EQ(std::string(reply.child("describe").text().as_string()),
              c.describe);
    EXPECT_EQ(request.FSummary, c.message);
  }
  // The log summary itself as the message (handlers relay the back-end's
  // joined answer that way).
  request.FSummary = a39 + "bc";
  // The message is FSummary itself, so AddErrorReply must read its argument before it overwrites
  // the summary.
  const pugi::xml_node reply =
      request.AddErrorReply(request.FReplyData, request.FSummary);
  EXPECT_EQ(std::string(reply.child("describe").text().as_string()),
            a39 + "b c");
  EXPECT_EQ(request.FSummary, a39 + "bc");
}

TEST_F(TPDAClientTest, FailReplyCarriesTheCode) {
  TPDAClient engine = MakeEngine();
  const platform::core::MutexLock lock(engine.request_lock());
  PdaRequest request("10.0.0.5");
  ASSERT_TRUE(engine.ProcessRequest(request, Request("x")));
  pugi::xml_node reply = request.AddFailReply(request.FReplyData, 3);
  EXPECT_STREQ(reply.child("successful").text().as_string(), "0");
  EXPECT_STREQ(reply.child("code").text().as_string(), "3");
  EXPECT_STREQ(reply.child("describe").text().as_string(),
               "操作异常，请检查后重试！");
  // The summary is the describe text followed by the command, here "x".
  EXPECT_EQ(request.FSummary, "操作异常，请检查后重试！x");
  reply = request.AddFailReply(request.FReplyData, 0);
  // Code 0 marks success: successful becomes 1.
  EXPECT_STREQ(reply.child("successful").text().as_string(), "1");
}

TEST_F(TPDAClientTest, TabletQueryReplyIsDeclaredUtf8AndScrambled) {
  TPDAClient engine = MakeEngine(kTestTable);
  const platform::core::MutexLock lock(engine.request_lock());
  PdaRequest request("10.0.0.5");
  ASSERT_TRUE(engine.ProcessRequest(
      request, Request(EncodeBase64(ScrambleStr("query", "U1")), "ipad")));
  const std::string reply = request.GetReplyText();
  ASSERT_TRUE(reply.ends_with("</vorlink>"));
  // The whole envelope before the trailing 10 bytes of "</vorlink>" is Base64 of the reply
  // scrambled under the UID.
  const std::string plain =
      UnscrambleStr(DecodeBase64(reply.substr(0, reply.size() - 10)), "U1");
  EXPECT_EQ(
      platform::text::FromGbk(GbkText(plain)),
      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><vorlink ack=\"0\" cmd=\"" +
          EncodeBase64(ScrambleStr("query", "U1")) +
          "\"><data><menu>菜</menu></data></vorlink>");

  // An error reply to a tablet is never scrambled.
  PdaRequest error_request("10.0.0.5");
  ASSERT_TRUE(engine.ProcessRequest(
      error_request, Request(EncodeBase64(ScrambleStr("nope", "U1")), "ipad")));
  EXPECT_TRUE(error_request.GetReplyText().starts_with("<?xml"));
}

TEST_F(TPDAClientTest, UnparsableRequestThrows) {
  TPDAClient engine = MakeEngine();
  const platform::core::MutexLock lock(engine.request_lock());
  PdaRequest request("10.0.0.5");
  // An unclosed element fails the parse; a text of blanks parses to no root element; both throw
  // FormatError.
  EXPECT_THROW(
      (void)engine.ProcessRequest(request, "<vorlink cmd=\"x\"><data>"),
      platform::core::FormatError);
  EXPECT_THROW((void)engine.ProcessRequest(request, "   "),
               platform::core::FormatError);
}

// A payment-like command whose wait runs outside the request lock until the
// test opens the gate, and a quick command; both note what happened, in order.
struct WaitScript {
  // One mutex guards every field; the handler thread, the serving threads and the test thread all
  // change them.
  std::mutex mutex;
  std::condition_variable changed;
  bool waiting = false;
  bool open = false;
  bool fail = false;
  // The events in the order they happened, which the test compares with its expected sequence.
  std::vector<std::string> order;

  void Note(const std::string& what) {
    const std::lock_guard<std::mutex> lock(mutex);
    order.push_back(what);
    changed.notify_all();
  }
  // Waits (generously) until `done` holds; whether it did.
  bool Await(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> lock(mutex);
    // Bounded at 60 seconds so that a lost wake-up fails the test instead of hanging it.
    return changed.wait_for(lock, std::chrono::seconds(60), done);
  }
};
// A global because a CommandHandler is a plain function pointer and cannot capture the script.
WaitScript* wait_script = nullptr;

pugi::xml_node TestWait(TPDAClient& engine, PdaRequest& request, pugi::xml_node,
                        pugi::xml_node reply_data)
    QV_REQUIRES(engine.request_lock()) {
  // The lambda runs with the request lock released; it blocks on the script's own mutex only, so
  // other requests can take the request lock meanwhile.
  engine.RunOutsideRequestLock(request, [] {
    WaitScript& script = *wait_script;
    std::unique_lock<std::mutex> lock(script.mutex);
    script.order.push_back("wait " +
                           std::string(script.fail ? "fails" : "starts"));
    script.waiting = true;
    script.changed.notify_all();
    // Thrown while waiting is already set, so the test sees the wait begin and then the exception
    // leave ProcessRequest.
    if (script.fail) throw std::runtime_error("platform gone");
    script.changed.wait(lock, [&script] { return script.open; });
    script.order.push_back("wait ends");
  });
  gateway::data::AddXmlChild(reply_data, "paid", "1");
  return reply_data;
}
pugi::xml_node TestQuick(TPDAClient&, PdaRequest& request, pugi::xml_node,
                         pugi::xml_node reply_data) {
  wait_script->Note("quick " + request.FUid);
  return reply_data;
}
// The quick command is named "check" so that Dispatch answers it before any device check, which
// lets the unregistered U2 be served.
constexpr CommandEntry kWaitTable[] = {
    {"pay", CommandAnswer::kLocal, {}, &TestWait},
    {"check", CommandAnswer::kLocal, {}, &TestQuick},
};

std::string DeviceRequest(std::string_view uid, std::string_view cmd) {
  return "<vorlink UID=\"" + std::string(uid) + "\" cmd=\"" + std::string(cmd) +
         "\" seq=\"1\" dev=\"pda\"><data/></vorlink>";
}

TEST_F(TPDAClientTest, OtherDevicesAreServedWhileAPaymentWaits) {
  WaitScript script;
  wait_script = &script;
  TPDAClient engine = MakeEngine(kWaitTable);
  const auto serve = [&engine](const std::string& text) {
    const platform::core::MutexLock lock(engine.request_lock());
    PdaRequest request("10.0.0.5");
    return engine.ProcessRequest(request, text);
  };
  // The payment thread holds the request lock until RunOutsideRequestLock releases it for the
  // wait.
  std::thread payment([&] { EXPECT_TRUE(serve(DeviceRequest("U1", "pay"))); });
  ASSERT_TRUE(script.Await([&script] { return script.waiting; }));
  // Another handheld is answered, the payment still waiting.
  std::thread other([&] { EXPECT_TRUE(serve(DeviceRequest("U2", "check"))); });
  EXPECT_TRUE(script.Await([&script] {
    return std::find(script.order.begin(), script.order.end(), "quick U2") !=
           script.order.end();
  }));
  // The paying handheld's own next request waits for its turn.
  std::thread own([&] { EXPECT_TRUE(serve(DeviceRequest("U1", "check"))); });
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool queued = false;
  // The count is read under the request lock, as its accessor requires, until the U1 check is seen
  // waiting for its turn.
  while (!queued && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
    const platform::core::MutexLock lock(engine.request_lock());
    queued = engine.requests_awaiting_turn() == 1;
  }
  EXPECT_TRUE(queued);
  {
    const std::lock_guard<std::mutex> lock(script.mutex);
    script.open = true;
    script.changed.notify_all();
  }
  payment.join();
  other.join();
  own.join();
  // U1's check comes only after its payment's wait ended, while U2's came during it.
  EXPECT_EQ(script.order, (std::vector<std::string>{"wait starts", "quick U2",
                                                    "wait ends", "quick U1"}));

  // A wait that fails ends the device's turn all the same, the lock held.
  script.fail = true;
  script.order.clear();
  // The exception leaves ProcessRequest with the lock held again; TurnEnd's destructor has already
  // cleared U1's busy mark.
  EXPECT_THROW(serve(DeviceRequest("U1", "pay")), std::runtime_error);
  // Had the failed wait left U1 busy, this check would wait forever in AwaitDeviceTurn.
  EXPECT_TRUE(serve(DeviceRequest("U1", "check")));
  EXPECT_EQ(script.order, (std::vector<std::string>{"wait fails", "quick U1"}));
  // Cleared so that no later test reaches a script that no longer exists.
  wait_script = nullptr;
}

}  // namespace
}  // namespace gateway::protocol
