/*
 * Tests the encoding helpers, HttpClient against two loopback peers, and ReadHttpOptions. The
 * local FakeHttpServer reads one whole request per connection and stores it under a mutex so the
 * test thread can read it. It then answers by the request line's prefix: 404 for /missing, a
 * cookie for /cookie, silence for /slow, 200 otherwise. TlsServer makes a self-signed certificate
 * in a temporary folder, starts the openssl s_server command on it, and learns its port from the
 * command's output. Each test builds its server before its clients, so the server outlives every
 * request made to it.
 */
#include "platform/net/http_client.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>

#include <mutex>
#include <regex>

#include "platform/files/ini_file.h"
#include "platform/net/http_settings.h"
#include "platform/net/loopback_port.h"
#include "platform/net/net_error.h"
#include "platform/net/tcp_server.h"
#include "platform/proc/process.h"

namespace platform::net {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(PercentEncodeTest, KeepsUnreservedAndEncodesEveryOtherByte) {
  struct Case {
    const char* text;
    const char* want;
  };
  // The '+' case matters because form decoders read a bare '+' as a blank; it must leave as %2B.
  const Case cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},  // unreserved: as is
      {"a b", "a%20b"},              // a blank is %20, not '+'
      {"a+b&c=d/e?f#g%", "a%2Bb%26c%3Dd%2Fe%3Ff%23g%25"},  // delimiters
      {"扫码", "%E6%89%AB%E7%A0%81"},  // UTF-8 bytes, upper-case hex
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PercentEncode(c.text), c.want);
  }
  // The explicit length of 4 is needed: built from a plain char pointer, the string would stop at
  // the embedded NUL and never reach "b\n".
  EXPECT_EQ(PercentEncode(std::string("a\0b\n", 4)), "a%00b%0A");
}

TEST(EncodeUrlTest, KeepsTheUrlsDelimitersAndEscapes) {
  struct Case {
    const char* url;
    const char* want;
  };
  // The "%41" case separates EncodeUrl from PercentEncode, which would turn the same text into
  // "%2541".
  const Case cases[] = {
      {"http://h:80/p/a.jpg?x=1&y=2#top", "http://h:80/p/a.jpg?x=1&y=2#top"},
      {"http://h/a b.jpg", "http://h/a%20b.jpg"},      // a blank
      {"http://h/%41.jpg", "http://h/%41.jpg"},        // already escaped
      {"http://h/图.png", "http://h/%E5%9B%BE.png"},   // UTF-8 bytes
      {"http://h/\"q\"<>", "http://h/%22q%22%3C%3E"},  // quotes, brackets
  };
  for (const Case& c : cases) EXPECT_EQ(EncodeUrl(c.url), c.want) << c.url;
}

TEST(FormEncodeTest, JoinsFieldsInOrder) {
  // Values are encoded but the '&' and '=' joining the pairs are not: the blank in a value becomes
  // %20, and a signature's '+', '/' and '=' become %2B, %2F and %3D.
  EXPECT_EQ(FormEncode({{"out_trade_no", "2501010001"},
                        {"subject", "菜 1"},
                        {"sign", "a+b/c="}}),
            "out_trade_no=2501010001&subject=%E8%8F%9C%201&sign=a%2Bb%2Fc%3D");
  EXPECT_EQ(FormEncode({}), "");
}

// A plain HTTP peer on loopback that records each request and answers by path.
class FakeHttpServer {
 public:
  // Start runs only after server_ is fully built, because the callback captures this and calls
  // Serve.
  FakeHttpServer()
      : server_(Options(),
                [this](TcpStream& connection) { Serve(connection); }) {
    server_.Start();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + path;
  }
  std::string last_request() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_request_;
  }

 private:
  static TcpServerOptions Options() {
    TcpServerOptions options;
    options.loopback_only = true;
    return options;
  }
  void Serve(TcpStream& connection) {
    std::string request;
    char buffer[4096];
    std::size_t body_length = 0;
    std::size_t header_end = std::string::npos;
    // The loop reads until the head is found and the request holds the head, the 4-byte blank line
    // and the body. With the head ending at 100 and Content-Length 25, it needs 129 bytes.
    while (header_end == std::string::npos ||
           request.size() < header_end + 4 + body_length) {
      const std::optional<std::size_t> got = connection.Receive(buffer);
      // An empty optional or 0 bytes means the client left or failed, so nothing is recorded.
      if (!got || *got == 0) return;
      request.append(buffer, *got);
      if (header_end == std::string::npos &&
          (header_end = request.find("\r\n\r\n")) != std::string::npos) {
        std::smatch length;
        const std::string head = request.substr(0, header_end);
        // Without a Content-Length header, as in a GET, body_length stays 0 and the head alone
        // ends the loop.
        if (std::regex_search(
                head, length,
                std::regex("Content-Length: *([0-9]+)", std::regex::icase))) {
          body_length = std::stoul(length[1]);
        }
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      last_request_ = request;
    }
    // rfind with position 0 only matches at the start, which makes it a starts-with test on the
    // request line.
    if (request.rfind("GET /slow", 0) == 0) {
      // This keeps reading until the client closes, so only the client's own time-out can end this
      // exchange.
      while (connection.Receive(buffer).value_or(0) > 0) {
      }  // never answers; the client gives up
      return;
    }
    const bool missing = request.rfind("GET /missing", 0) == 0;
    const bool cookie = request.rfind("GET /cookie", 0) == 0;
    const std::string body = missing ? "no such page" : "{\"code\":\"10000\"}";
    // Each connection serves exactly one request and then Serve returns, so the reply says
    // Connection: close.
    connection.SendAll(
        std::string(missing ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 200 OK") +
        (cookie ? "\r\nSet-Cookie: session=abc; Path=/" : "") +
        "\r\nContent-Type: application/json\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  }

  mutable std::mutex mutex_;
  std::string last_request_;
  // Declared last, so it is destroyed first while mutex_ and last_request_, which Serve uses,
  // still exist.
  TcpServer server_;
};

TEST(HttpClientTest, GetsAndPostsToAPlainServer) {
  FakeHttpServer server;
  HttpOptions options;
  options.headers = {"X-Shop: 1001"};
  HttpClient client(options);

  const HttpResponse got = client.Get(server.url("/gateway.do?a=1"));
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, "{\"code\":\"10000\"}");
  EXPECT_EQ(got.content_type, "application/json");
  // The query is passed through verbatim in the request line, and the configured header goes out
  // as given.
  EXPECT_EQ(server.last_request().rfind("GET /gateway.do?a=1 HTTP/1.1\r\n", 0),
            0u);
  EXPECT_NE(server.last_request().find("\r\nX-Shop: 1001\r\n"),
            std::string::npos);

  const HttpResponse form = client.PostForm(
      server.url("/pay"), {{"total", "0.29"}, {"body", "a b&c"}});
  EXPECT_EQ(form.status, 200);
  const std::string request = server.last_request();
  EXPECT_EQ(request.rfind("POST /pay HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(request.find("Content-Type: application/x-www-form-urlencoded\r\n"),
            std::string::npos);
  // The body is everything after the blank line. The fields keep their given order, and the '&'
  // inside a value is encoded as %26.
  EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4),
            "total=0.29&body=a%20b%26c");

  client.PostJson(server.url("/json"), R"({"amount":29})");
  EXPECT_NE(server.last_request().find("Content-Type: application/json"),
            std::string::npos);
  EXPECT_EQ(
      server.last_request().substr(server.last_request().find("\r\n\r\n") + 4),
      R"({"amount":29})");
}

TEST(HttpClientTest, AnErrorStatusIsAnAnswer) {
  FakeHttpServer server;
  HttpClient client;
  const HttpResponse got = client.Get(server.url("/missing"));
  EXPECT_EQ(got.status, 404);
  EXPECT_EQ(got.body, "no such page");
}

// Each pass uses a fresh client on the same server. The check looks at the POST, the last request,
// to see whether the cookie set by /cookie came back.
TEST(HttpClientTest, CookiesGoBackOnlyWhenAllowed) {
  FakeHttpServer server;
  for (const bool allowed : {false, true}) {
    SCOPED_TRACE(allowed);
    HttpOptions options;
    options.cookies = allowed;
    HttpClient client(options);
    client.Get(server.url("/cookie"));
    client.PostForm(server.url("/pay"), {{"a", "1"}});
    EXPECT_EQ(server.last_request().find("Cookie: session=abc") !=
                  std::string::npos,
              allowed)
        << server.last_request();
  }
}

TEST(HttpClientTest, NoAnswerWithinTheTimeOutFails) {
  FakeHttpServer server;
  HttpOptions options;
  options.total_timeout = milliseconds(300);
  HttpClient client(options);
  try {
    // The query carries a marker so the test can check that the error names the host but not the
    // query.
    client.Get(server.url("/slow?sign=SECRET"));
    FAIL() << "an answer that never came was taken";
  } catch (const NetError& error) {
    const std::string what = error.what();
    EXPECT_NE(what.find("127.0.0.1"), std::string::npos) << what;
    EXPECT_EQ(what.find("SECRET"), std::string::npos)
        << what;  // no query in logs
    // The request went out: the peer may have acted on it.
    EXPECT_EQ(dynamic_cast<const NetNotReached*>(&error), nullptr);
  }
}

// Whether `client` fails on `url` because nothing of the request left.
bool FailsUnreached(HttpClient& client, const std::string& url) {
  // A NetError of any other kind yields false; other exception types are not caught and fail the
  // test.
  try {
    client.Get(url);
  } catch (const NetNotReached&) {
    return true;
  } catch (const NetError&) {
  }
  return false;
}

TEST(HttpClientTest, AClosedPortIsNotReached) {
  HttpClient client;
  EXPECT_TRUE(FailsUnreached(
      client,
      "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/x"));
}

TEST(HttpClientTest, OnlyHttpAndHttpsAreSpoken) {
  HttpClient client;
  // A scheme other than http or https is refused with NetError rather than being read.
  EXPECT_THROW(client.Get("file:///etc/passwd"), NetError);
}

// Runs `openssl` with `args` and waits for it to end well.
void RunOpenssl(const std::vector<std::string>& args) {
  proc::Process openssl = proc::Process::Start("/usr/bin/openssl", args);
  // On failure, ASSERT_EQ returns only from this helper; the calling test goes on running with the
  // failure recorded.
  ASSERT_EQ(openssl.WaitFor(seconds(120)), 0);
}

// Reads the server's first lines until they name the port it took:
// "ACCEPT 127.0.0.1:40123". Throws when the server ends first.
int AwaitPort(proc::Process& server) {
  std::string output;
  const std::regex accept_line("ACCEPT 127\\.0\\.0\\.1:([0-9]+)\n");
  std::smatch found;
  // Output is collected across reads because the line may arrive in pieces.
  while (!std::regex_search(output, found, accept_line)) {
    pollfd watched{server.output_fd(), POLLIN, 0};
    const int ready = ::poll(&watched, 1, 60000);
    const std::string more = server.ReadOutput();
    // A poll time-out or error, or a hang-up with nothing more to read, means the server ended or
    // stalled before naming its port.
    if (ready <= 0 || (more.empty() && (watched.revents & POLLHUP) != 0)) {
      throw std::runtime_error("openssl s_server did not start: " + output);
    }
    output += more;
  }
  return std::stoi(found[1]);
}

// A real TLS server (openssl s_server -www) with a self-signed certificate for
// the name "localhost" only.
class TlsServer {
 public:
  TlsServer() {
    // mkdtemp replaces the XXXXXX in place, so it needs the writable buffer of a non-const string.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "qv-tls-XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data());
    RunOpenssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                "-subj", "/CN=localhost", "-addext",
                "subjectAltName=DNS:localhost", "-keyout",
                (folder_ / "key.pem").string(), "-out", cert().string()});
    proc::StartOptions options;
    options.capture_output = true;
    server_.emplace(proc::Process::Start(
        "/usr/bin/openssl",
        {"s_server", "-accept", "127.0.0.1:0", "-www", "-cert", cert().string(),
         "-key", (folder_ / "key.pem").string()},
        options));
    port_ = AwaitPort(*server_);
  }
  ~TlsServer() {
    // The process object is reset before the folder holding its certificate and key is removed.
    server_.reset();
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::filesystem::path cert() const { return folder_ / "cert.pem"; }
  std::string url(const std::string& host) const {
    return "https://" + host + ":" + std::to_string(port_) + "/";
  }

 private:
  std::filesystem::path folder_;
  std::optional<proc::Process> server_;
  int port_ = 0;
};

TEST(HttpClientTest, HttpsVerifiesTheCertificateAndTheName) {
  TlsServer server;
  HttpOptions trusting;
  trusting.ca_file = server.cert();
  HttpClient client(trusting);
  const HttpResponse got = client.Get(server.url("localhost"));
  EXPECT_EQ(got.status, 200);

  // The right certificate under another name is refused ...
  EXPECT_THROW(client.Get(server.url("127.0.0.1")), NetError);
  // ... and so is a certificate nobody vouches for, before any request.
  HttpClient plain;
  EXPECT_TRUE(FailsUnreached(plain, server.url("localhost")));
}

TEST(ReadHttpOptionsTest, TimeOutsAndTrustFromASection) {
  const std::filesystem::path folder =
      std::filesystem::path(testing::TempDir()) / "http-settings";
  std::filesystem::create_directories(folder);
  files::IniFile ini(folder / "LocalSysInfo.ini");
  // ConnectTimeout is a number and replaces the default; Timeout is not a number and leaves it
  // alone.
  ini.WriteString("Dc78", "ConnectTimeout", "1500");
  ini.WriteString("Dc78", "Timeout", "x");  // no number: the default stays
  ini.WriteString("Dc78", "CaFile", "certs/dc78.pem");
  HttpOptions defaults;
  // 4000 survives because "x" gives no number; cookies comes through because ReadHttpOptions never
  // reads it from the file.
  defaults.total_timeout = milliseconds(4000);
  defaults.cookies = true;
  const HttpOptions read = ReadHttpOptions(ini, "Dc78", folder, defaults);
  EXPECT_EQ(read.connect_timeout, milliseconds(1500));
  EXPECT_EQ(read.total_timeout, milliseconds(4000));
  EXPECT_EQ(read.ca_file, folder / "certs/dc78.pem");
  EXPECT_TRUE(read.cookies);
  // A section without keys keeps every default; "0" is no time-out.
  ini.WriteString("Other", "Timeout", "0");
  const HttpOptions none = ReadHttpOptions(ini, "Other", folder);
  EXPECT_EQ(none.connect_timeout, HttpOptions().connect_timeout);
  EXPECT_EQ(none.total_timeout, HttpOptions().total_timeout);
  EXPECT_TRUE(none.ca_file.empty());
}

}  // namespace
}  // namespace platform::net
