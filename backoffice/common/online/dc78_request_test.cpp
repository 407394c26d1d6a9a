/*
 * Runs Dc78Request against a fake HTTP server that checks the signature the way the helpers below
 * recompute it. It also covers refused answers, the status test, and reading settings from a
 * written settings file. Params and PercentDecode take the request target apart, and PlatformSign
 * recomputes the signature from those decoded parameters.
 */
#include "backoffice/common/online/dc78_request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "backoffice/common/crypto/sha.h"
#include "platform/core/error.h"
#include "platform/net/http_server_fake.h"
#include "platform/net/net_error.h"

namespace backoffice::common {
namespace {

namespace fs = std::filesystem;
using platform::net::FakeHttpAnswer;
using platform::net::FakeHttpRequest;
using platform::net::FakeHttpServer;

// Turns each "%XY" into the byte with hex value XY and leaves every other character, including
// "+", as it is.
std::string PercentDecode(std::string_view text) {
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

// The query's parameters, decoded.
std::map<std::string, std::string> Params(const std::string& target) {
  std::map<std::string, std::string> params;
  std::string_view query(target);
  // Without a "?", find gives npos and npos + 1 wraps to 0, so the whole target is read as the
  // query.
  query.remove_prefix(std::min(query.size(), query.find('?') + 1));
  while (!query.empty()) {
    const std::size_t amp = std::min(query.find('&'), query.size());
    const std::string_view pair = query.substr(0, amp);
    // A pair without "=" maps its whole text to itself, since eq + 1 is then 0 for the value too.
    const std::size_t eq = pair.find('=');
    params[PercentDecode(pair.substr(0, eq))] =
        PercentDecode(pair.substr(eq + 1));
    query.remove_prefix(std::min(amp + 1, query.size()));
  }
  return params;
}

// What the platform computes: SHA-1 of the sorted "name=value" lines but
// msg_sign, joined with "&", then "," and the key.
std::string PlatformSign(std::map<std::string, std::string> params,
                         const std::string& key) {
  // The map is a copy. Dropping msg_sign keeps the signature out of its own input, and the map's
  // order gives the sorted lines, for example "amt=34.25&msid=M100&…" followed by ",KEY-1".
  params.erase("msg_sign");
  std::string joined;
  for (const auto& [name, value] : params) {
    if (!joined.empty()) joined += '&';
    joined += name + "=" + value;
  }
  return Sha1Hex(joined + "," + key);
}

TEST(Dc78RequestTest, SendsASignedRequestAndReadsTheAnswer) {
  FakeHttpServer platform([](const FakeHttpRequest& request) {
    const auto params = Params(request.target);
    // A wrong signature answers status 0, so Dc78Succeeded passing below proves the sent signature
    // matched.
    const bool signed_well =
        params.count("msg_sign") != 0 &&
        params.at("msg_sign") == PlatformSign(params, "KEY-1");
    return FakeHttpAnswer{
        200, signed_well ? R"({"status":1,"code_url":"weixin://wxpay/x"})"
                         : R"({"status":0,"info":"bad sign"})"};
  });
  Dc78Settings settings;
  settings.ApiUrl = platform.base_url();
  platform::net::HttpClient client;
  NameValueList params;
  params.Add("amt=34.25");
  params.Add("table=A 01");
  const nlohmann::json answer =
      Dc78Request(client, settings, {"M100", "KEY-1"}, "cash_qr_union", params,
                  Dc78Method::kPostQuery);
  EXPECT_TRUE(Dc78Succeeded(answer));
  EXPECT_EQ(answer["code_url"], "weixin://wxpay/x");
  const auto requests = platform.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, "");
  EXPECT_EQ(requests[0].target.rfind("/Api/cash_qr_union?", 0), 0u);
  const auto sent = Params(requests[0].target);
  EXPECT_EQ(sent.at("msid"), "M100");
  EXPECT_EQ(sent.at("table"), "A 01");
  EXPECT_EQ(sent.at("signtype"), "sha1");
  // The key only signs: it must not appear anywhere in the target.
  EXPECT_EQ(requests[0].target.find("KEY-1"), std::string::npos);

  // GET sends the same request as the query of a GET.
  EXPECT_TRUE(Dc78Succeeded(
      Dc78Request(client, settings, {"M100", "KEY-1"}, "mb_check", {})));
  // Without a method argument the request goes as GET, the default kGet.
  EXPECT_EQ(platform.requests().back().method, "GET");
}

TEST(Dc78RequestTest, RefusesWhatIsNoAnswer) {
  FakeHttpServer platform([](const FakeHttpRequest& request) {
    // A 200 page that is not JSON is refused the same way as a bad status.
    if (request.target.rfind("/Api/html", 0) == 0) {
      return FakeHttpAnswer{200, "<html></html>", "text/html"};
    }
    // Status 502 fails even with a body saying status 1, because the HTTP status is checked before
    // the body.
    return FakeHttpAnswer{502, R"({"status":1})"};
  });
  platform::net::HttpClient client;
  Dc78Settings settings;
  settings.ApiUrl = platform.base_url();
  // What the platform sent back is no answer to read: the cashier is told
  // as for a network failure, the detail going to the run log.
  EXPECT_THROW(Dc78Request(client, settings, {"M", "K"}, "html", {}),
               platform::net::NetError);
  EXPECT_THROW(Dc78Request(client, settings, {"M", "K"}, "gateway", {}),
               platform::net::NetError);
  // Each address fails the prefix test, so FormatError is thrown before any request is made.
  for (const char* address : {"", "ftp://dc78", "dc78.example"}) {
    SCOPED_TRACE(address);
    settings.ApiUrl = address;
    EXPECT_THROW(Dc78Request(client, settings, {"M", "K"}, "x", {}),
                 platform::core::FormatError);
  }
}

TEST(Dc78SucceededTest, StatusOneOnly) {
  EXPECT_TRUE(Dc78Succeeded(nlohmann::json::parse(R"({"status":1})")));
  EXPECT_TRUE(Dc78Succeeded(nlohmann::json::parse(R"({"status":"1"})")));
  EXPECT_FALSE(Dc78Succeeded(nlohmann::json::parse(R"({"status":0})")));
  EXPECT_FALSE(Dc78Succeeded(nlohmann::json::parse(R"({"info":"x"})")));
}

TEST(ReadDc78SettingsTest, AddressAndClientFromTheLibrarySettings) {
  const fs::path dir = fs::path(testing::TempDir()) / "dc78-settings";
  fs::remove_all(dir);
  fs::create_directories(dir / "SystemSet");
  // CRLF lines and a trailing space and slash in ApiUrl check the trimming; Timeout overrides the
  // 30000 ms default.
  std::ofstream(dir / "SystemSet" / "LocalSysInfo.ini", std::ios::binary)
      << "[Dc78]\r\nApiUrl=https://api.dc78.example/ \r\nTimeout=5000\r\n"
         "CaFile=dc78.pem\r\n";
  const Dc78Settings settings = ReadDc78Settings(dir);
  EXPECT_EQ(settings.ApiUrl, "https://api.dc78.example");
  EXPECT_EQ(settings.http.total_timeout, std::chrono::milliseconds(5000));
  // CaFile is read relative to the settings file's own folder.
  EXPECT_EQ(settings.http.ca_file, dir / "SystemSet" / "dc78.pem");
  // A folder without the file gives empty settings rather than an error.
  EXPECT_EQ(ReadDc78Settings(dir / "none").ApiUrl, "");
}

}  // namespace
}  // namespace backoffice::common
