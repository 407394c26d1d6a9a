// login, opendesk and adddish through the engine with a fake gate: the gate
// lines written and the replies built from the back-end's answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gate/used_numbers.h"
#include "gateway/data/bound_device_fake.h"
#include "gateway/data/fixed_clock_fake.h"
#include "gateway/data/mobile_mgr.h"
#include "gateway/protocol/mime_base64.h"
#include "gateway/protocol/pda_client.h"
#include "gateway/protocol/text_scramble.h"
#include "platform/core/mutex.h"
#include "platform/files/app_dir.h"
#include "platform/text/cp936.h"

namespace gateway::protocol {
namespace {

namespace fs = std::filesystem;

using gateway::data::MovingClock;

class RoadCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qv-road-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    app_dir_.emplace(dir_);
    devices_.emplace(dir_.string(), day_);
    devices_->AddDevice("U1", "", "12");  // display name "012"
    engine_.emplace(request_lock_, *devices_, PdaClientSettings{},
                    CommandTable(), clock_);
  }
  void TearDown() override {
    engine_.reset();
    app_dir_.reset();
    fs::remove_all(dir_);
  }
  // Sends `cmd` with `data` (the data element's content) and `root` (more
  // root attributes) from `uid` at the socket address `address` (naming
  // named_ when set); the gate lines.
  std::vector<std::string> Send(std::string_view cmd, std::string_view data,
                                std::string_view root = " dev=\"pda\"",
                                std::string_view uid = "U1",
                                std::string_view address = "127.0.0.1",
                                std::string_view seq = "1") {
    request_ = std::make_unique<PdaRequest>(
        named_.empty() ? std::string(address) : named_);
    request_->place = PlaceOf(address, request_->FPeerIP);
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"GBK\"?><vorlink UID=\"" +
        std::string(uid) + "\" cmd=\"" + std::string(cmd) + "\" seq=\"" +
        std::string(seq) + "\"" + std::string(root) + "><data>" +
        std::string(data) + "</data></vorlink>";
    std::vector<std::string> lines;
    const platform::core::MutexLock lock(engine_->request_lock());
    if (!engine_->ProcessRequest(*request_, text)) {
      for (const auto& line : request_->FGateRequest) {
        lines.push_back(line.bytes());
      }
    }
    return lines;
  }
  // Feeds the back-end's answer (UTF-8 lines); the reply text.
  std::string Answer(std::initializer_list<std::string_view> lines) {
    request_->FGateReply.clear();
    for (std::string_view line : lines) {
      request_->FGateReply.push_back(platform::text::ToGbk(line));
    }
    const platform::core::MutexLock lock(engine_->request_lock());
    engine_->ParseGateReply(*request_);
    return request_->GetReplyText();
  }
  std::string Login(std::string_view open_uid) {
    return "<a>1001</a><b>pw</b><openuid>" + std::string(open_uid) +
           "</openuid><zzld></zzld><deskid>12</deskid>";
  }

  fs::path dir_;
  std::optional<platform::files::ScopedAppDir> app_dir_;
  gateway::data::FixedClock day_{2026, 12, 14};  // the registry's days
  std::optional<gateway::data::TMobileMgr> devices_;
  platform::core::Mutex request_lock_;
  MovingClock clock_;
  std::optional<TPDAClient> engine_;
  std::unique_ptr<PdaRequest> request_;  // the last one sent
  // The address the requests name ("<!--IP:...-->"); empty: none.
  std::string named_;
};

TEST_F(RoadCommandsTest, LoginWritesTheDlLinesWithTheDeviceIdPaddedToTen) {
  const auto lines = Send("login", Login("o1"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "DL   012");
  EXPECT_EQ(lines[1], "ZMTU1      1001 pw      ");
  EXPECT_EQ(lines[2], "12   ");
  EXPECT_EQ(request_->FExpectedGateCode, "DL");
}

TEST_F(RoadCommandsTest, LoginControlBytesNeverReachTheGateLine) {
  const auto lines = Send("login", "<a>10&#10;1</a><b>p&#13;w</b>");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "ZMTU1      10 1 p w     ");
}

TEST_F(RoadCommandsTest, ControlBytesEchoedInAReplyBecomeBlanks) {
  // Raw, and written as references (which XML 1.0 forbids as well); tab,
  // line feed and carriage return are XML's own and stay.
  Send("login", "<a>0001\x01\x02&#27;\t</a><b>pw</b><openuid>o1</openuid>");
  const std::string reply = Answer({"DL   012", "1 登录成功"});
  EXPECT_NE(reply.find("<waiterid>0001   \t</waiterid>"), std::string::npos)
      << reply;
  for (const char* forbidden : {"&#01;", "&#02;", "&#27;", "\x01", "\x02"}) {
    EXPECT_EQ(reply.find(forbidden), std::string::npos) << reply;
  }
  // And in a refusal, which carries the back-end's text.
  Send("login", "<a>0001\x1f</a><b>pw</b><openuid>o1</openuid>");
  const std::string refused = Answer({"DL   012", "0001\x1f登陆失败"});
  EXPECT_NE(refused.find("<describe>0001 登陆失败</describe>"),
            std::string::npos)
      << refused;
}

TEST_F(RoadCommandsTest, ALoginHoldingAZeroByteIsRefusedBeforeTheGate) {
  using namespace std::string_literals;
  // Each would log in with the password's first part: the zero byte ends
  // the text (the parser's, or the back-end's trimmed field).
  const std::string tablet_password = EncodeBase64(ScrambleStr("1234\0"s, "0"));
  const struct {
    const char* why;
    std::string data;
    std::string cmd = "login";
    std::string root = " dev=\"pda\"";
  } cases[] = {
      {"a raw zero byte", "<a>1001</a><b>1234\0</b>"s},
      {"a reference to one", "<a>1001</a><b>1234&#0;99</b>"},
      {"a hexadecimal one", "<a>1001</a><b>12&#x00;</b>"},
      {"in the waiter number", "<a>1001&#0;</a><b>1234</b>"},
      // Tablets scramble the command under their uid and the fields under
      // the store number.
      {"a tablet's decoded password",
       "<a>" + EncodeBase64(ScrambleStr("1001", "0")) + "</a><b>" +
           tablet_password + "</b>",
       EncodeBase64(ScrambleStr("login", "U1")), " dev=\"ipad\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_TRUE(Send(c.cmd, c.data, c.root).empty());
    // Begun as the back-end's refusals are (a blank after byte 40).
    EXPECT_NE(request_->GetReplyText().find(
                  "<describe>1001登陆失败,工号或密码中有空字符 (a zero byte "
                  "in the waiter number or password)</describe>"),
              std::string::npos)
        << request_->GetReplyText();
  }
  // Other references are read as ever.
  const auto lines = Send("login", "<a>1001</a><b>&#49;&#50;&#x30;</b>");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "ZMTU1      1001 120     ");
}

// A login from `uid` at `address` as waiter `waiter`: whether it reached the
// back-end, and then the reply to the back-end's answer `line2`.
struct GuardedLogin {
  bool relayed = false;
  std::string reply;
};

class LoginGuardRoadTest : public RoadCommandsTest {
 protected:
  void SetUp() override {
    RoadCommandsTest::SetUp();
    devices_->AddDevice("U2", "OLD2", "13");  // OLD2: its UID before
    devices_->AddDevice("U3", "", "14");
  }
  GuardedLogin Try(std::string_view uid, std::string_view address,
                   std::string_view waiter, std::string_view line2,
                   std::string_view open_uid = "") {
    GuardedLogin login;
    const std::string data = "<a>" + std::string(waiter) +
                             "</a><b>pw</b><openuid>" + std::string(open_uid) +
                             "</openuid>";
    login.relayed = !Send("login", data, " dev=\"pda\"", uid, address).empty();
    login.reply =
        login.relayed
            ? Answer(
                  {platform::text::FromGbk(request_->FGateRequest[0]), line2})
            : request_->GetReplyText();
    return login;
  }
  // The answer `line2` to the login `sent` (Send's request, taken from
  // request_ while others were sent).
  GuardedLogin Answered(std::unique_ptr<PdaRequest> sent,
                        std::string_view line2) {
    request_ = std::move(sent);
    return {true, Answer({platform::text::FromGbk(request_->FGateRequest[0]),
                          line2})};
  }
  GuardedLogin Wrong(std::string_view uid, std::string_view address,
                     std::string_view waiter = "1001") {
    return Try(uid, address, waiter,
               std::string(waiter) + "登陆失败,工号或者密码错误.");
  }
  GuardedLogin Right(std::string_view uid, std::string_view address,
                     std::string_view waiter = "1001") {
    return Try(uid, address, waiter, "1 登录成功");
  }
  static bool Accepted(const GuardedLogin& login) {
    return login.relayed &&
           login.reply.find("<code>0</code>") != std::string::npos;
  }
  // Held back by the guard, with `describe` as its reason.
  static bool HeldBack(const GuardedLogin& login, std::string_view describe) {
    return !login.relayed &&
           login.reply.find("<describe>" + std::string(describe) +
                            "</describe>") != std::string::npos;
  }
};

// The refusal of a login whose allowance is spent, before the back-end is
// asked.
std::string SpentRefusal(std::string_view waiter) {
  return std::string(waiter) + "登陆失败,1分钟内已试5次密码,请稍候";
}

// Thirty wrong passwords of one waiter from thirty addresses: five reach the
// back-end in the minute, the right password from a fresh address is refused
// too, and the waiter's own handheld (where he logged in, from where it is
// bound) logs in on an allowance of its own. A waiter number nobody has is
// refused as a known one is.
TEST_F(LoginGuardRoadTest, GuessesAtAWaiterAreFiveAMinuteButHisHandheldLogsIn) {
  // Right passwords spend nothing: handhelds may log in as one waiter many
  // times a minute.
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(Accepted(
        Right(i % 2 == 0 ? "U2" : "U3", "127.0.0." + std::to_string(3 + i))));
  }
  ASSERT_TRUE(Accepted(Right("U1", "127.0.0.2")));
  int relayed = 0;
  for (int i = 1; i <= 30; ++i) {
    const std::string address = "127.0.1." + std::to_string(i);
    const GuardedLogin login = Wrong(i % 2 == 0 ? "U2" : "U3", address);
    if (login.relayed) {
      ++relayed;
    } else {
      EXPECT_TRUE(HeldBack(login, SpentRefusal("1001"))) << login.reply;
    }
    if (i == 5) {
      // The fifth is one line of the day log naming the waiter, the UIDs
      // and the addresses.
      EXPECT_NE(
          request_->FSummary.find(
              "工号 1001 1 分钟内已试 5 次密码 (密码错误的设备 U3, U2; 地址 "
              "127.0.1.1, 127.0.1.2, 127.0.1.3, 127.0.1.4, 127.0.1.5)"),
          std::string::npos)
          << request_->FSummary;
    }
  }
  EXPECT_EQ(relayed, 5);
  // The waiter number the back-end reads (its field, trimmed) is the one
  // counted.
  EXPECT_TRUE(
      HeldBack(Right("U3", "127.0.2.1", " 1001 "), SpentRefusal("1001")));
  EXPECT_TRUE(Accepted(Right("U1", "127.0.0.2")));
  // Not from elsewhere, nor as another waiter: the handheld's allowance is
  // its waiter's at its own place.
  EXPECT_TRUE(HeldBack(Right("U1", "127.0.2.2"), SpentRefusal("1001")));
  EXPECT_TRUE(Accepted(Right("U2", "127.0.1.1", "1002")));

  // A waiter nobody has: the back-end refuses him as a wrong password, and
  // he is counted and held back alike.
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(Wrong("U3", "127.0.3.1", "7777").relayed);
  const GuardedLogin unknown = Right("U3", "127.0.3.1", "7777");
  EXPECT_TRUE(HeldBack(unknown, SpentRefusal("7777"))) << unknown.reply;

  clock_.Advance(std::chrono::seconds(60));
  EXPECT_TRUE(Accepted(Right("U3", "127.0.2.1")));
}

// Behind one address (the reverse proxy's) each handheld has its own
// standing: one handheld's wrong passwords refuse no other; the handheld's
// own allowance is spent by its own wrong passwords only; refusals that are
// no wrong password (no database) give the check back.
TEST_F(LoginGuardRoadTest, OneHandheldsWrongPasswordsNeverRefuseAnother) {
  const std::string_view shared = "127.0.0.9";
  ASSERT_TRUE(Accepted(Right("U3", shared, "1001")));
  clock_.Advance(std::chrono::seconds(60));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Wrong("U1", shared).relayed);
  EXPECT_TRUE(HeldBack(Right("U1", shared), SpentRefusal("1001")));
  EXPECT_TRUE(Accepted(Right("U2", shared, "1002")));
  EXPECT_TRUE(Accepted(Right("U3", shared, "1001")));

  // U2 logged in here as 1002: its own allowance, spent by its own wrong
  // passwords only, and said once.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(
        Try("U2", shared, "1002", "1002登陆失败,数据库未连接,请稍后再登录.")
            .relayed);
  }
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Wrong("U2", shared, "1002").relayed);
  EXPECT_NE(request_->FSummary.find(
                "设备 U2 上工号 1002 1 分钟内已试 5 次密码 (密码错误的地址 "
                "127.0.0.9)，该设备暂停以此工号登录 1 分钟"),
            std::string::npos)
      << request_->FSummary;
  EXPECT_TRUE(HeldBack(Right("U2", shared, "1002"), SpentRefusal("1002")));
  EXPECT_TRUE(Accepted(Right("U3", shared, "1001")));
  clock_.Advance(std::chrono::seconds(60));
  EXPECT_TRUE(Accepted(Right("U2", shared, "1002")));
}

// Behind the reverse proxy anyone may name a handheld's address: wrong
// passwords from there without the "openuid" of the handheld's login spend
// the waiter's allowance, never the handheld's own, which logs in.
TEST_F(LoginGuardRoadTest, ANamedAddressWithoutTheOpenIdSpendsNoHandheldsOwn) {
  const std::string_view place = "127.0.0.1";  // the proxy's, and the named
  ASSERT_TRUE(Accepted(Try("U1", place, "1001", "1 登录成功", "o1")));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Wrong("U1", place).relayed);
  EXPECT_TRUE(HeldBack(Right("U2", "127.0.0.8"), SpentRefusal("1001")));
  EXPECT_TRUE(Accepted(Try("U1", place, "1001", "1 登录成功", "o1")));
}

// One socket address naming a new address at each wrong login of a made-up
// waiter is one place: past its tenth number it is refused before the
// back-end, so it neither fills the places the guard follows nor spends a
// real waiter's allowance, who logs in on a handheld he did not use last.
// Behind the reverse proxy (one socket address, each handheld naming its
// own) the right passwords of many waiters count nothing.
TEST_F(LoginGuardRoadTest, ANamedAddressMakesNoNewPlace) {
  int relayed = 0;
  for (std::size_t i = 0; i < LoginGuard::kMaxPlaces + 4; ++i) {
    named_ = "10.9." + std::to_string(i / 250) + "." + std::to_string(i % 250);
    const std::string waiter = std::to_string(60000 + i);
    const GuardedLogin login = Wrong("U1", "127.0.0.66", waiter);
    if (login.relayed) {
      ++relayed;
    } else if (login.reply.find("已试10个工号") == std::string::npos) {
      ADD_FAILURE() << i << ": " << login.reply;
      break;
    }
  }
  EXPECT_EQ(relayed, static_cast<int>(LoginGuard::kMaxWaitersOfPlace));
  named_.clear();
  EXPECT_TRUE(Accepted(Right("U2", "127.0.0.3", "1001")));

  for (int i = 0; i < 20; ++i) {
    named_ = "192.168.1." + std::to_string(10 + i);
    EXPECT_TRUE(Accepted(
        Right(i % 2 == 0 ? "U2" : "U3", "127.0.0.1", std::to_string(2001 + i))))
        << i;
  }
}

// At a shift's start the waiters log in together behind the reverse proxy,
// each login waiting its turn at the back-end: logins under way hold back
// no waiter number, whether the handhelds name their addresses or not.
TEST_F(LoginGuardRoadTest, WaitersLoggingInAtOnceBehindTheProxyAreAllAccepted) {
  const int waiters = static_cast<int>(LoginGuard::kMaxWaitersOfPlace) + 1;
  for (int i = 4; i <= waiters; ++i) {
    devices_->AddDevice("U" + std::to_string(i), "", std::to_string(11 + i));
  }
  for (const bool naming : {false, true}) {
    SCOPED_TRACE(naming ? "each naming its address" : "naming none");
    std::vector<std::unique_ptr<PdaRequest>> sent;
    for (int i = 1; i <= waiters; ++i) {
      named_ = naming ? "192.168.1." + std::to_string(10 + i) : "";
      const std::string data =
          "<a>" + std::to_string(2000 + i) + "</a><b>pw</b><openuid></openuid>";
      ASSERT_FALSE(Send("login", data, " dev=\"pda\"", "U" + std::to_string(i),
                        LoginGuard::kProxyAddress)
                       .empty())
          << i << ": " << request_->GetReplyText();
      sent.push_back(std::move(request_));
    }
    for (std::unique_ptr<PdaRequest>& login : sent) {
      EXPECT_TRUE(Accepted(Answered(std::move(login), "1 登录成功")));
    }
  }
}

// Behind the reverse proxy a place is the address a login names: a
// stranger's wrong passwords of ten made-up numbers naming one address hold
// back other numbers there only, never a handheld naming its own address
// (nor one naming none).
TEST_F(LoginGuardRoadTest, AStrangerBehindTheProxyKeepsNoOtherNamedAddressOut) {
  const std::string_view proxy = LoginGuard::kProxyAddress;
  named_ = "10.9.9.9";
  for (std::size_t i = 0; i < LoginGuard::kMaxWaitersOfPlace; ++i) {
    ASSERT_TRUE(Wrong("U1", proxy, std::to_string(60000 + i)).relayed) << i;
  }
  const GuardedLogin other = Right("U1", proxy, "1002");
  EXPECT_TRUE(!other.relayed &&
              other.reply.find("已试10个工号") != std::string::npos)
      << other.reply;
  named_ = "192.168.1.20";
  EXPECT_TRUE(Accepted(Right("U2", proxy, "1002")));
  named_.clear();
  EXPECT_TRUE(Accepted(Right("U3", proxy, "1003")));
}

// A flood of wrong logins through the reverse proxy, each naming an address
// of its own, is followed at 1,000 named places: beyond, a login naming a
// new address there is held back for the minute, while the direct
// handhelds, the named places followed and a waiter's own handheld are
// served.
TEST_F(LoginGuardRoadTest, AFloodOfNamedPlacesThroughTheProxyIsBounded) {
  const std::string_view proxy = LoginGuard::kProxyAddress;
  named_ = "192.168.1.30";
  ASSERT_TRUE(Accepted(Try("U1", proxy, "1001", "1 登录成功", "o1")));
  named_ = "192.168.1.31";
  ASSERT_TRUE(Wrong("U3", proxy, "1003").relayed);  // a typo, followed
  std::size_t relayed = 0;
  for (std::size_t i = 0; i < LoginGuard::kMaxProxyPlaces + 4; ++i) {
    named_ = "10.9." + std::to_string(i / 250) + "." + std::to_string(i % 250);
    const std::string waiter = std::to_string(60000 + i);
    const GuardedLogin login = Wrong("U2", proxy, waiter);
    if (login.relayed) {
      ++relayed;
    } else if (login.reply.find("试密码的设备过多") == std::string::npos) {
      ADD_FAILURE() << i << ": " << login.reply;
      break;
    }
  }
  EXPECT_EQ(relayed, LoginGuard::kMaxProxyPlaces - 1);
  named_ = "192.168.1.31";
  EXPECT_TRUE(Accepted(Right("U3", proxy, "1003")));
  named_ = "192.168.1.30";
  EXPECT_TRUE(Accepted(Try("U1", proxy, "1001", "1 登录成功", "o1")));
  named_ = "192.168.1.40";
  const GuardedLogin beyond = Right("U2", proxy, "1002");
  EXPECT_TRUE(!beyond.relayed &&
              beyond.reply.find("试密码的设备过多") != std::string::npos)
      << beyond.reply;
  named_.clear();
  EXPECT_TRUE(Wrong("U2", "127.0.0.3", "1002").relayed);
  EXPECT_TRUE(Accepted(Right("U2", "127.0.0.4", "1002")));
  clock_.Advance(std::chrono::seconds(60));
  named_ = "192.168.1.40";
  EXPECT_TRUE(Accepted(Right("U2", proxy, "1002")));
}

// Logins sent together (each waiting for the back-end) count each: the
// sixth is refused before the first answer comes.
TEST_F(LoginGuardRoadTest, LoginsUnderWayCountAsChecks) {
  const std::string data = "<a>1001</a><b>pw</b><openuid></openuid>";
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(Send("login", data, " dev=\"pda\"", "U2",
                      "127.0.4." + std::to_string(i))
                     .empty());
  }
  EXPECT_TRUE(Send("login", data, " dev=\"pda\"", "U3", "127.0.4.9").empty());
  EXPECT_NE(request_->GetReplyText().find(SpentRefusal("1001")),
            std::string::npos);
}

// A login binds its UID to where it came from: requests naming the UID from
// elsewhere are refused before anything of the device is touched, until a
// login there (which the back-end accepts) moves the binding.
TEST_F(LoginGuardRoadTest, OnlyWhereItsUidLoggedInDoesAHandheldSpeakForIt) {
  const std::string order =
      "<a>A01</a><b></b><c>1001</c><d></d><detail><r uid=\"2\" gds=\"1\" "
      "qty=\"1\" price=\"12\"/></detail>";
  const auto refused_elsewhere = [this] {
    return request_->from_elsewhere &&
           request_->GetReplyText().find("已在别处登录") != std::string::npos;
  };
  // Before any login the UID is served nowhere but its check and login.
  EXPECT_TRUE(
      Send("adddish", order, " dev=\"pda\"", "U1", "127.0.0.5").empty());
  EXPECT_NE(request_->GetReplyText().find(
                "<describe>本手持设备尚未登录,请先登录</describe>"),
            std::string::npos)
      << request_->GetReplyText();
  Send("check", "", " dev=\"pda\"", "U1", "127.0.0.5");
  EXPECT_EQ(request_->GetReplyText().find("尚未登录"), std::string::npos)
      << request_->GetReplyText();
  ASSERT_TRUE(Accepted(Right("U1", "127.0.0.2")));
  EXPECT_TRUE(
      Send("adddish", order, " dev=\"pda\"", "U1", "127.0.0.5").empty());
  EXPECT_TRUE(refused_elsewhere());
  // The handheld reads Chinese only; the addresses go to the day log.
  EXPECT_NE(request_->GetReplyText().find(
                "<describe>本手持设备已在别处登录,请在本机重新登录</describe>"),
            std::string::npos)
      << request_->GetReplyText();
  EXPECT_NE(request_->FSummary.find("设备 U1 登录于 127.0.0.2，本次来自 "
                                    "127.0.0.5 (UID U1 logged in from "
                                    "127.0.0.2, asked from 127.0.0.5"),
            std::string::npos)
      << request_->FSummary;
  EXPECT_FALSE(
      Send("adddish", order, " dev=\"pda\"", "U1", "127.0.0.2").empty());
  EXPECT_FALSE(request_->from_elsewhere);
  // A wrong password elsewhere moves nothing; a right one does.
  ASSERT_TRUE(Wrong("U1", "127.0.0.5").relayed);
  EXPECT_FALSE(
      Send("adddish", order, " dev=\"pda\"", "U1", "127.0.0.2").empty());
  ASSERT_TRUE(Accepted(Right("U1", "127.0.0.5")));
  EXPECT_TRUE(
      Send("adddish", order, " dev=\"pda\"", "U1", "127.0.0.2").empty());
  EXPECT_TRUE(refused_elsewhere());
  EXPECT_FALSE(
      Send("adddish", order, " dev=\"pda\"", "U1", "127.0.0.5").empty());
  // Local commands too; the check of a handheld needs no login.
  Send("query", "<a>zuot</a>", " dev=\"pda\"", "U1", "127.0.0.2");
  EXPECT_TRUE(refused_elsewhere());
  Send("check", "", " dev=\"pda\"", "U1", "127.0.0.2");
  EXPECT_FALSE(request_->from_elsewhere);
}

// A login starting the handheld's numbers afresh (seq 1) makes its earlier
// sendings new requests only when the back-end accepts the password: a
// stranger's login from elsewhere, refused, leaves the handheld's re-send of
// an opening the same request (the same key, so the back-end answers it as
// booked) and is no request of the handheld (its last reply stays).
TEST_F(LoginGuardRoadTest, OnlyAnAcceptedLoginStartsAHandheldsSendingsAfresh) {
  const std::string open_desk = "<a>x</a><b><d>12</d><r>3</r><w>1001</w></b>";
  const auto opening = [&](std::string_view address) {
    const auto lines =
        Send("opendesk", open_desk, " dev=\"pda\"", "U1", address, "5");
    // The key of the opening (its day and the gateway's number).
    const std::size_t key =
        lines.size() > 1 ? lines[1].find("14G") : std::string::npos;
    return key == std::string::npos ? std::string("none")
                                    : lines[1].substr(key, 4);
  };
  ASSERT_TRUE(Accepted(Right("U1", "127.0.0.2")));
  ASSERT_EQ(opening("127.0.0.2"), "14G1");
  const struct {
    const char* why;
    std::string_view address;
    std::string_view line2;
  } strangers[] = {
      {"a wrong password", "127.0.0.9", "1001登陆失败,工号或者密码错误."},
      {"no database", "127.0.0.9", "1001登陆失败,数据库未连接,请稍后再登录."},
  };
  for (const auto& c : strangers) {
    SCOPED_TRACE(c.why);
    ASSERT_TRUE(Try("U1", c.address, "1001", c.line2).relayed);
    EXPECT_TRUE(request_->from_elsewhere);
    EXPECT_EQ(opening("127.0.0.2"), "14G1");
    EXPECT_FALSE(request_->from_elsewhere);
  }
  // Held back by the guard before the back-end: the same.
  for (int i = 0; i < 5; ++i) Wrong("U3", "127.0.1.1");
  const GuardedLogin held = Right("U1", "127.0.0.9");
  ASSERT_TRUE(HeldBack(held, SpentRefusal("1001"))) << held.reply;
  EXPECT_TRUE(request_->from_elsewhere);
  EXPECT_EQ(opening("127.0.0.2"), "14G1");

  // The handheld's own login, accepted, starts its sendings afresh; so does
  // an accepted one from elsewhere, which moves the binding there.
  clock_.Advance(std::chrono::seconds(60));
  ASSERT_TRUE(Accepted(Right("U1", "127.0.0.2")));
  EXPECT_FALSE(request_->from_elsewhere);
  EXPECT_EQ(opening("127.0.0.2"), "14G2");
  ASSERT_TRUE(Accepted(Right("U1", "127.0.0.7")));
  EXPECT_FALSE(request_->from_elsewhere);
  EXPECT_EQ(opening("127.0.0.7"), "14G3");
}

TEST_F(RoadCommandsTest, LoginSuccessGivesTheCounterAndBindsTheOpenId) {
  Send("login", Login("o1"));
  const std::string reply = Answer({"DL   012", "1 登录成功"});
  EXPECT_NE(reply.find("<waiterid>1001</waiterid>"), std::string::npos)
      << reply;
  EXPECT_NE(reply.find("<code>0</code>"), std::string::npos) << reply;
  EXPECT_NE(reply.find("<dishcount>"), std::string::npos) << reply;
  EXPECT_NE(reply.find("<opt ScaleMid=\"1\" ScaleLarge=\"1\""),
            std::string::npos)
      << reply;
  EXPECT_EQ(devices_->Items(devices_->Locate("U1")).OpenUid, "o1");

  // Another open id for the same uid is refused, even with a good answer.
  Send("login", Login("o2"));
  const std::string refused = Answer({"DL   012", "1 登录成功"});
  EXPECT_NE(refused.find("设备号出现异常"), std::string::npos) << refused;
  EXPECT_EQ(refused.find("<code>"), std::string::npos) << refused;
}

// An accepted login goes on above the numbers the back-end booked for the
// handset, its running numbers and the gateway's; an earlier back-end's
// line (the running number alone) raises the running count only; a count
// above them stays.
TEST_F(RoadCommandsTest, ALoginGoesOnAboveTheNumbersTheBackEndBooked) {
  const struct {
    std::string line;
    std::int32_t dish_count, gate_count;
  } cases[] = {
      {gate::UsedNumbersLine({40, 7}).bytes(), 41, 7},
      {"60", 61, 7},
      {gate::UsedNumbersLine({3, 2}).bytes(), 61, 7},
  };
  for (const auto& c : cases) {
    Send("login", Login("o1"));
    const std::string reply = Answer({"DL   012", "1 登录成功", c.line});
    EXPECT_NE(reply.find("<dishcount>" + std::to_string(c.dish_count) +
                         "</dishcount>"),
              std::string::npos)
        << c.line << ": " << reply;
    const gateway::data::Mobile& device =
        devices_->Items(devices_->Locate("U1"));
    EXPECT_EQ(device.DishCount, c.dish_count) << c.line;
    EXPECT_EQ(device.GateCount, c.gate_count) << c.line;
  }
}

TEST_F(RoadCommandsTest, LoginRefusalsGetTheErrorReplyAndBindNothing) {
  const struct {
    std::vector<std::string_view> answer;
  } cases[] = {
      {{"DL   012", "1001密码错误", "请重试"}},  // a number, not the word 1
      {{"DL   012", "DL此功能未启用."}},
      {{"DL   012", "0 密码错误"}},
  };
  for (const auto& c : cases) {
    Send("login", Login("o1"));
    request_->FGateReply.clear();
    for (auto line : c.answer) {
      request_->FGateReply.push_back(platform::text::ToGbk(line));
    }
    const platform::core::MutexLock lock(engine_->request_lock());
    engine_->ParseGateReply(*request_);
    const std::string reply = request_->GetReplyText();
    EXPECT_EQ(reply.find("<code>0</code>"), std::string::npos) << reply;
    EXPECT_NE(reply.find("ack=\"0\""), std::string::npos) << reply;
    EXPECT_EQ(devices_->Items(devices_->Locate("U1")).OpenUid, "");
  }
}

TEST_F(RoadCommandsTest, OpenDeskWritesTheKtLines) {
  gateway::data::BindAsLoggedIn(*devices_, "U1", "127.0.0.1");
  const auto lines =
      Send("opendesk",
           "<a>x</a><b><d>12</d><r>3</r><w>1001</w></b><male>1</male>"
           "<female>2</female><seat>A1</seat><param3>88</param3>"
           "<param4>note</param4><lx>L</lx><zzld>Z9</zzld>");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "KT   012");
  // The gateway numbers the opening (G1), on day 14.
  EXPECT_EQ(lines[1], "12   3  1001  U1        1  2  A1     14G1     ");
  EXPECT_EQ(lines[2], "88   note                L     ");
  EXPECT_EQ(lines[3], "Z9");
}

TEST_F(RoadCommandsTest, OpenDeskRepliesOnSuccessAndRelaysRefusals) {
  gateway::data::BindAsLoggedIn(*devices_, "U1", "127.0.0.1");
  const std::string data = "<a>x</a><b><d>12</d><r>3</r><w></w></b>";
  Send("opendesk", data);
  const std::string ok = Answer({"KT   012", "开台成功"});
  EXPECT_NE(ok.find("<consumeid>12</consumeid>"), std::string::npos) << ok;
  EXPECT_NE(ok.find("<rens>3</rens>"), std::string::npos) << ok;
  EXPECT_NE(ok.find("<waiterid/>"), std::string::npos) << ok;

  Send("opendesk", data);
  const std::string refused = Answer({"KT   012", "KT此功能未启用."});
  EXPECT_NE(refused.find("ack=\"0\""), std::string::npos) << refused;
  EXPECT_EQ(refused.find("<consumeid>"), std::string::npos) << refused;
}

TEST_F(RoadCommandsTest, AddDishWritesTheDcLines) {
  gateway::data::BindAsLoggedIn(*devices_, "U1", "127.0.0.1");
  const auto lines =
      Send("adddish",
           "<a>12</a><b>3</b><c>1001</c><d></d><ordernum>N1</ordernum>"
           "<staff>S1</staff><detail><r uid=\"123\" gds=\"10001\" qty=\"2\" "
           "tasteid=\"a,b\" price=\"18.5\" danw=\"份\" addamt=\"0\" "
           "chucfs=\"1\"/></detail>");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "DC   012");
  const std::string& head = lines[1];
  ASSERT_EQ(head.size(), 68u);
  EXPECT_EQ(head.substr(0, 19), "12      U1         ");
  EXPECT_EQ(head.substr(19, 14), "N1            ");
  // The key of day 14 and the first row's running number, whole.
  EXPECT_EQ(head.substr(37, 18), "14123    S1       ");
  const std::string& dish = lines[2];
  ASSERT_EQ(dish.size(), 133u);
  EXPECT_EQ(dish.substr(0, 37), "12      10001 2    a,b             1 ");
  EXPECT_EQ(dish.substr(46, 17),
            "18.5     " + platform::text::ToGbk("份").bytes() + "      ");
  EXPECT_EQ(dish.substr(63, 6), "      ");  // a zero added amount is blank
}

TEST_F(RoadCommandsTest, AddDishWithoutADeskIsAnsweredLocally) {
  gateway::data::BindAsLoggedIn(*devices_, "U1", "127.0.0.1");
  EXPECT_TRUE(Send("adddish", "<a></a><detail/>").empty());
  EXPECT_NE(request_->GetReplyText().find("ack=\"0\""), std::string::npos);
  EXPECT_TRUE(request_->FGateRequest.empty());
}

TEST_F(RoadCommandsTest, AddDishReplyCarriesTheBillNumber) {
  gateway::data::BindAsLoggedIn(*devices_, "U1", "127.0.0.1");
  Send("adddish",
       "<a>12</a><b>3</b><c>1001</c><detail><r uid=\"5\" "
       "gds=\"10001\" qty=\"1\" price=\"-1\"/></detail>");
  const std::string ok = Answer({"DC   012", "点菜成功", "账单号 B0001"});
  EXPECT_NE(ok.find("<desk waiter=\"1001\" bill=\"B0001\""), std::string::npos)
      << ok;
  Send("adddish", "<a>12</a><detail><r uid=\"6\" gds=\"1\"/></detail>");
  const std::string refused = Answer({"DC   012", "DC此功能未启用."});
  EXPECT_NE(refused.find("ack=\"0\""), std::string::npos) << refused;
}

}  // namespace
}  // namespace gateway::protocol
