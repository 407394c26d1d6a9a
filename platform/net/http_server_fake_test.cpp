// The cookie store and the loopback peer that the payment tests stand on:
// cookies across clients, and HTTPS trusted only through the test authority.
#include "platform/net/http_server_fake.h"

#include <gtest/gtest.h>

#include "platform/crypto/openssl_cli_testing.h"
#include "platform/net/http_client.h"
#include "platform/net/net_error.h"

namespace platform::net {
namespace {

// Sets a session cookie on the first request and reports what came back.
FakeHttpAnswer SessionPeer(const FakeHttpRequest& request) {
  FakeHttpAnswer answer;
  answer.body = "cookie=" + request.Header("Cookie");
  if (request.path() == "/login") {
    answer.headers.push_back("Set-Cookie: JSESSIONID=abc123; Path=/");
  }
  return answer;
}

TEST(CookieStoreTest, KeepsCookiesAcrossClients) {
  FakeHttpServer peer(SessionPeer);
  CookieStore store;
  HttpOptions options;
  options.cookie_store = &store;
  HttpClient(options).Get(peer.base_url() + "/login");
  EXPECT_EQ(HttpClient(options).Get(peer.base_url() + "/next").body,
            "cookie=JSESSIONID=abc123");
  // A client without the store neither keeps nor sends them.
  HttpClient bare;
  bare.Get(peer.base_url() + "/login");
  EXPECT_EQ(bare.Get(peer.base_url() + "/next").body, "cookie=");
}

TEST(HttpClientLimitsTest, BodyCapAndRedirectsAreKept) {
  FakeHttpServer peer([](const FakeHttpRequest& request) {
    FakeHttpAnswer answer(
        200, std::string(request.path() == "/big" ? 5000 : 100, 'x'),
        "image/jpeg");
    if (request.path() == "/moved") {
      answer.status = 302;
      answer.headers.push_back("Location: /big");
    }
    return answer;
  });
  HttpOptions options;
  options.max_body_bytes = 4096;
  options.read_timeout = std::chrono::milliseconds(9000);
  HttpClient client(options);
  EXPECT_EQ(client.Get(peer.base_url() + "/small").body.size(), 100u);
  try {
    client.Get(peer.base_url() + "/big");
    FAIL() << "a body past the cap was taken";
  } catch (const NetError& error) {
    EXPECT_NE(std::string(error.what()).find("larger than 4096"),
              std::string::npos)
        << error.what();
  }
  // The redirect is the answer; its target is never asked for.
  const std::size_t before = peer.request_count();
  EXPECT_EQ(client.Get(peer.base_url() + "/moved").status, 302);
  EXPECT_EQ(peer.request_count(), before + 1);
  // The client still works after a capped answer.
  EXPECT_EQ(client.Get(peer.base_url() + "/small").status, 200);
}

TEST(FakeHttpServerTest, RecordsRequestsAndServesHttpsToTheTrustingOnly) {
  crypto::testing::OpensslCli openssl;
  openssl.MakeCa("ca");
  openssl.MakeServerCert("peer", "ca");
  FakeHttpServer peer(
      [](const FakeHttpRequest& request) {
        FakeHttpAnswer answer;
        answer.body =
            request.method + " " + request.target + " " + request.body;
        return answer;
      },
      FakeTls{openssl.File("peer.pem"), openssl.File("peer-key.pem")});
  HttpOptions trusting;
  trusting.ca_file = openssl.File("ca.pem");
  HttpClient client(trusting);
  EXPECT_EQ(client.PostForm(peer.base_url() + "/pay?x=1", {{"a", "b c"}}).body,
            "POST /pay?x=1 a=b%20c");
  EXPECT_EQ(client.Get(peer.base_url() + "/q").body, "GET /q ");  // kept alive
  ASSERT_EQ(peer.request_count(), 2u);
  EXPECT_EQ(peer.requests()[0].path(), "/pay");
  EXPECT_EQ(peer.requests()[0].query(), "x=1");

  HttpClient system_store;  // the test authority is not in the system's store
  EXPECT_THROW(system_store.Get(peer.base_url() + "/q"), NetError);
  EXPECT_EQ(peer.request_count(), 2u);
}

}  // namespace
}  // namespace platform::net
