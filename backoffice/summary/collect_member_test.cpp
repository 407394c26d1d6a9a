/*
 * Exercises the member lookups against loopback peers and the demo database. QueuedPeer plays
 * either platform by serving queued answers over plain HTTP or TLS and recording each request, so
 * the tests check both the MemberAnswer returned and the exact form or query the lookup sent.
 * Fields and PercentDecoded undo the form encoding to compare fields by name and order. Each
 * MemberLookupTest works on its own demo database, with the secret-key file pointed into it. A TLS
 * case builds its own CA and certificates through the openssl command line, and computes the
 * expected signature with it independently.
 */
#include "backoffice/summary/collect_member.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "backoffice/common/data/demo_database.h"
#include "platform/crypto/openssl_cli_testing.h"
#include "platform/files/ini_file.h"
#include "platform/money/money_text.h"
#include "platform/net/http_server_fake.h"
#include "platform/secret/secret_box.h"
#include "platform/text/split.h"

namespace backoffice::summary {
namespace {

using platform::net::FakeHttpAnswer;
using platform::net::FakeHttpRequest;
using platform::net::FakeHttpServer;

// A loopback platform answering from a queue; an empty queue hangs up.
class QueuedPeer {
 public:
  // The handler captures this, and server_ is declared after the mutex and the queue. The server
  // therefore starts only once both exist, and it is destroyed before them.
  explicit QueuedPeer(std::optional<platform::net::FakeTls> tls = std::nullopt)
      : server_([this](const FakeHttpRequest&) { return Next(); },
                std::move(tls)) {}
  // Answers may be queued before or between lookups; the lock is needed because the server's
  // handler reads the queue from its own thread.
  void Queue(FakeHttpAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
  }
  FakeHttpServer& server() { return server_; }

 private:
  // When nothing is queued, the answer is a hang-up rather than an error status. Every request
  // beyond the queued ones therefore fails at the connection.
  FakeHttpAnswer Next() {
    std::lock_guard lock(mutex_);
    if (answers_.empty()) {
      FakeHttpAnswer gone;
      gone.hang_up = true;
      return gone;
    }
    FakeHttpAnswer answer = answers_.front();
    answers_.pop_front();
    return answer;
  }
  std::mutex mutex_;
  std::deque<FakeHttpAnswer> answers_;
  FakeHttpServer server_;  // last: stops before the queue goes
};

// Turns each "%XY" into the byte with hex value XY. Everything else, including '+', is copied
// unchanged.
std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(
          std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The fields of a form body or query, decoded, in order.
std::vector<std::pair<std::string, std::string>> Fields(std::string_view body) {
  std::vector<std::pair<std::string, std::string>> fields;
  for (const std::string& part : platform::text::SplitStr(body, '&')) {
    const std::size_t eq = part.find('=');
    fields.emplace_back(PercentDecoded(part.substr(0, eq)),
                        PercentDecoded(part.substr(eq + 1)));
  }
  return fields;
}

// This wall-clock reading is used as the server's time. Read as if it were UTC, it is 1797328800
// seconds from 1970, which is the ts the platform test expects.
const platform::db::DateTime kServerNow =
    *platform::db::MakeDateTime(2026, 12, 15, 10, 0, 0);

class MemberLookupTest : public ::testing::Test {
 protected:
  // The environment variable points the secret store at the demo database's own key file.
  // Protecting the ApiKey in the ini then uses a key that lives only as long as this test.
  void SetUp() override {
    db_ = common::testing::DemoDatabase::Make(platform::db::Backend::kSqlite);
    conn_.emplace(db_->Open());
    ::setenv("QV_SECRET_KEY_FILE",
             (db_->dir() / "SystemSet" / "qvsecret.key").c_str(), 1);
  }
  // The variable is unset in TearDown so later tests do not pick up a key file from a deleted
  // directory.
  void TearDown() override { ::unsetenv("QV_SECRET_KEY_FILE"); }

  platform::files::IniFile Ini() {
    return platform::files::IniFile(db_->dir() / "SystemSet" /
                                    "LocalSysInfo.ini");
  }
  // UseLocalSet "1" makes the lookup take the platform's URL, ID, key and CA file from this ini
  // section. With "0" it reads H_S_VipInf instead, as MemberPlatformNeedsItsSettings shows.
  void LocalPlatform(const std::string& url, const std::string& ca_file) {
    platform::files::IniFile ini = Ini();
    ini.WriteString("WshApi", "UseLocalSet", "1");
    ini.WriteString("WshApi", "https", url);
    ini.WriteString("WshApi", "ApiID", "app01");
    ini.WriteString("WshApi", "ApiKey", "key-of-the-shop");
    ini.WriteString("WshApi", "UseVipPrice", "1");
    ini.WriteString("WshApi", "CaFile", ca_file);
  }
  MemberAnswer Platform(std::string_view code) {
    return LookUpPlatformMember(db_->dir(), *conn_, code, kServerNow,
                                platform::core::SystemClock::Instance());
  }

  std::unique_ptr<common::testing::DemoDatabase> db_;
  std::optional<platform::db::Connection> conn_;
};

// Only a length of exactly 30 triggers the cut. It keeps 16 characters starting at the third, so
// "AB" + "1234567890123456" + 12×'Z' yields the 16 digits, while 29 and 31 characters pass through
// whole.
TEST(PlatformMemberCodeTest, OnlyThirtyCharacterCodesAreCut) {
  const std::string code29(29, '7');
  const std::string code30 =
      "AB" + std::string("1234567890123456") + std::string(12, 'Z');
  const std::string code31(31, '8');
  EXPECT_EQ(PlatformMemberCode(code29), code29);
  EXPECT_EQ(PlatformMemberCode(code30), "1234567890123456");
  EXPECT_EQ(PlatformMemberCode(code31), code31);
}

// The server certificate is signed by the test CA, and CaFile names that CA, so the TLS handshake
// verifies.
TEST_F(MemberLookupTest, MemberPlatformOverVerifiedTls) {
  platform::crypto::testing::OpensslCli openssl;
  openssl.MakeCa("ca");
  openssl.MakeServerCert("server", "ca");
  QueuedPeer peer(platform::net::FakeTls{openssl.File("server.pem"),
                                         openssl.File("server-key.pem")});
  LocalPlatform(peer.server().base_url(), openssl.File("ca.pem").string());
  // The platform gives the balance in cents: 12345 is expected back as 123.45.
  peer.Queue({200,
              R"({"errcode":0,"res":[{"uid":"U77","uno":"NO77","name":"李四",)"
              R"("balance":12345,"gradeName":"Vip金卡"}]})"});
  // A quote, "&" and "=" in the code travel as data.
  const std::string code = "62\"&cno=1";
  // The code contains a quote, '&' and '='. It must reach the platform as one JSON string inside
  // "req", not as extra form fields.
  const MemberAnswer answer = Platform(code);
  ASSERT_TRUE(answer.found) << answer.message;
  EXPECT_EQ(answer.CardID, code);
  EXPECT_EQ(answer.GuestID, "U77");
  EXPECT_EQ(answer.shown_guest_id, "NO77");
  EXPECT_EQ(answer.GuestName, "李四");
  EXPECT_TRUE(answer.IsVip);  // a VIP grade in any case
  EXPECT_EQ(platform::money::FormatMoney2(*answer.balance), "123.45");

  const std::vector<FakeHttpRequest> requests = peer.server().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path(), "/user/account");
  const auto fields = Fields(requests[0].body);
  // The body must have exactly six fields, in this order.
  ASSERT_EQ(fields.size(), 6u);
  const char* names[] = {"req", "appid", "v", "ts", "sig", "fmt"};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(fields[i].first, names[i]);
  EXPECT_EQ(nlohmann::json::parse(fields[0].second),
            nlohmann::json({{"cno", code}}));
  EXPECT_EQ(fields[1].second, "app01");
  // The server's local time counted from 1970 as it stands.
  EXPECT_EQ(fields[3].second, "1797328800");
  // The signature is the MD5 of "cno=<code>&appid=…&appkey=…&v=1.0&ts=…". The key appears only
  // inside this digest; the next check shows it never appears in the body itself.
  EXPECT_EQ(fields[4].second,
            openssl.Digest("-md5", "cno=" + code +
                                       "&appid=app01&appkey=key-of-the-shop"
                                       "&v=1.0&ts=1797328800"));
  EXPECT_EQ(fields[5].second, "JSON");
  EXPECT_EQ(requests[0].body.find("key-of-the-shop"), std::string::npos);
  // The key is kept protected from now on.
  EXPECT_TRUE(
      platform::secret::IsProtected(Ini().ReadString("WshApi", "ApiKey", "")));
}

// Each case gets a fresh peer. Any failure leaves found false and uses the same caption, and only
// the message's start is compared.
TEST_F(MemberLookupTest, MemberPlatformFailuresAreShownAndFindNobody) {
  platform::crypto::testing::OpensslCli openssl;
  openssl.MakeCa("ca");
  openssl.MakeServerCert("server", "ca");
  // "stranger" is made with no issuer, so it does not chain to ca.pem and the handshake is
  // refused.
  openssl.MakeServerCert("stranger", "");
  struct Case {
    const char* why;
    const char* cert;
    std::vector<FakeHttpAnswer> answers;
    std::string message_start;
  };
  // A refusal from the platform is shown as the code that was sent, then a comma, then the
  // platform's errmsg. Transport and parse failures share one prefix instead.
  const Case cases[] = {
      {"an untrusted certificate", "stranger", {}, "读取会员信息失败,"},
      {"an answer cut short",
       "server",
       {{200, R"({"errcode":0,"res":[{"uid")"}},
       "读取会员信息失败,"},
      {"a refusal of the platform",
       "server",
       {{200, R"({"errcode":1001,"errmsg":"会员不存在"})"}},
       "6200,会员不存在"},
      {"three empty answers",
       "server",
       {{200, ""}, {200, ""}, {200, ""}},
       "读取会员信息失败,"},
  };
  // Once the three empty answers are used up, any later attempt meets a hang-up, so that case
  // fails however many attempts the lookup makes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    QueuedPeer peer(
        platform::net::FakeTls{openssl.File(std::string(c.cert) + ".pem"),
                               openssl.File(std::string(c.cert) + "-key.pem")});
    for (const FakeHttpAnswer& answer : c.answers) peer.Queue(answer);
    LocalPlatform(peer.server().base_url(), openssl.File("ca.pem").string());
    const MemberAnswer answer = Platform("6200");
    EXPECT_FALSE(answer.found);
    EXPECT_EQ(answer.caption, "错误信息");
    EXPECT_EQ(answer.message.rfind(c.message_start, 0), 0u) << answer.message;
  }
}

// Without URL or key settings, the local path and the database path each give their own message
// before any request is made.
TEST_F(MemberLookupTest, MemberPlatformNeedsItsSettings) {
  Ini().WriteString("WshApi", "UseLocalSet", "1");
  EXPECT_EQ(Platform("1").message, "未设置本地微生活信息.");
  Ini().WriteString("WshApi", "UseLocalSet", "0");
  conn_->Execute("DELETE FROM H_S_VipInf");
  EXPECT_EQ(Platform("1").message, "未设置微生活信息.");
}

// A single peer serves every case. Its recorded requests are indexed from the count taken before
// each lookup, so that only the current case's requests are checked.
TEST_F(MemberLookupTest, Dc78MemberCheckByNumberThenPhone) {
  QueuedPeer peer;
  Ini().WriteString("Dc78", "ApiUrl", peer.server().base_url());
  conn_->Execute("UPDATE H_S_WxDc SET apiNo = 'M01', apiKey = 'K01'");
  const std::string member =
      R"("mbno":"M100","id":"7","name":"周七","balance":"50.5",)"
      R"("level_name":"金卡")";
  const std::string missing = R"({"status":0,"info":"会员不存在"})";
  struct Case {
    const char* why;
    std::vector<std::string> answers;
    bool swx17;
    std::string message;  // empty: found
    bool vip = false;
    int ratio = 100;
    std::string guest_info = {};
  };
  // A case with a message expects a refusal that starts with it. The refusals from the number
  // lookup and from the phone lookup format the expiry differently. Stopped cards and unknown
  // members are reported with the code sent, then a comma.
  const Case cases[] = {
      {"found by number, rights with ratio 90",
       {R"({"status":1,"state":1,"expiry_date":"2999-12-31",)" + member +
        R"(,"mb_right":"{\"mc_price\":1,\"ratio\":90}"})"},
       true,
       "",
       true,
       90,
       "会员信息: 金卡,折扣: 90"},
      {"found by phone, no member price under SWx17",
       {missing, R"({"status":1,"state":1,)" + member +
                     R"(,"mb_right":"{\"mc_price\":0}"})"},
       true,
       "",
       false,
       100,
       "会员信息: 金卡"},
      {"every member has member prices without SWx17",
       {R"({"status":1,"state":1,)" + member + "}"},
       false,
       "",
       true,
       100,
       "会员信息: 金卡"},
      {"expired, found by number",
       {R"({"status":1,"state":1,"expiry_date":"2026-12-14",)" + member + "}"},
       false,
       "会员卡有效期至: 2026-12-14 "},
      {"expired, found by phone",
       {missing,
        R"({"status":1,"state":1,"expiry_date":"2026-12-14",)" + member + "}"},
       false,
       "会员卡有效期至:2026-12-14."},
      {"a stopped card",
       {R"({"status":1,"state":0})"},
       false,
       "8&=\"1,会员卡已停用或者作废."},
      {"nobody by number or phone",
       {missing, missing},
       false,
       "8&=\"1,会员不存在"},
      {"rights that are not JSON",
       {R"({"status":1,"state":1,)" + member + R"(,"mb_right":"ratio=90"})"},
       true,
       "读取会员信息失败,"},
      {"an answer cut short",
       {R"({"status":1,"sta)"},
       false,
       "读取会员信息失败,"},
      {"the platform hangs up", {}, false, "读取会员信息失败,"},
  };
  // The expiry 2026-12-14 is the day before kServerNow's day, so both expiry cases are refused. In
  // the first case, a date far ahead lets the member through.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::size_t before = peer.server().request_count();
    // A single answer means the number lookup found the member. A "missing" answer first makes the
    // lookup ask again by phone.
    for (const std::string& body : c.answers) peer.Queue({200, body});
    const MemberAnswer answer =
        LookUpDc78Member(db_->dir(), *conn_, "8&=\"1", kServerNow, c.swx17);
    if (!c.message.empty()) {
      EXPECT_FALSE(answer.found);
      EXPECT_EQ(answer.message.rfind(c.message, 0), 0u) << answer.message;
      continue;
    }
    ASSERT_TRUE(answer.found) << answer.message;
    EXPECT_EQ(answer.CardID, "M100");
    EXPECT_EQ(answer.GuestID, "7");
    EXPECT_EQ(answer.GuestName, "周七");
    EXPECT_EQ(answer.IsVip, c.vip);
    EXPECT_EQ(answer.discount_rate, c.ratio);
    EXPECT_EQ(answer.guest_info, c.guest_info);
    EXPECT_EQ(platform::money::FormatMoney2(*answer.balance), "50.50");
    // One request per answer, each carrying the code as one value.
    const auto requests = peer.server().requests();
    ASSERT_EQ(requests.size() - before, c.answers.size());
    const char* keys[] = {"mbno", "phone"};
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
      const FakeHttpRequest& request = requests[before + i];
      EXPECT_EQ(request.path(), "/Api/mb_check");
      int carried = 0;
      // The code must arrive as exactly one value under the key for that step: mbno, then phone.
      // No field may be named "1", and no value may equal the apiKey, so the query carries neither
      // a split piece of the code nor the key in plain text.
      for (const auto& [name, value] : Fields(request.query())) {
        if (name == keys[i]) {
          EXPECT_EQ(value, "8&=\"1");
          ++carried;
        }
        EXPECT_NE(name, "1");
        EXPECT_NE(value, "K01");
      }
      EXPECT_EQ(carried, 1);
    }
  }
}

// The card's blocks are fixed-width. GuestID is the first 8 characters of the guest block
// ("G0000042123456" gives "G0000042"). The VIP flag is the character at offset 12 of the VIP
// block, and "0" there clears it even when the block is shorter.
TEST(RfMemberCardTest, MemberFieldsFromTheBlocks) {
  common::RfMemberCard card;
  card.RfCardNo = "600123";
  card.RfMemberBlock = "600123" + std::string("\xd5\xc5\xc8\xfd", 4) + "    ";
  card.RfGuestBlock = "G0000042123456";
  card.RfVipBlock = "            1   ";
  const MemberAnswer answer = MemberOfRfCard(card);
  EXPECT_EQ(answer.CardID, "600123");
  EXPECT_EQ(answer.GuestID, "G0000042");
  EXPECT_EQ(answer.GuestName, "张三");
  EXPECT_TRUE(answer.IsVip);
  card.RfVipBlock = "            0";
  EXPECT_FALSE(MemberOfRfCard(card).IsVip);
}

}  // namespace
}  // namespace backoffice::summary
