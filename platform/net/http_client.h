// HTTP(S) requests over libcurl. HTTPS always verifies the server's
// certificate and name. An HttpClient is used by one thread at a time; make
// one per thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::net {

// Cookies kept across requests and across HttpClient objects that name the
// store in their options: what a server sets on one request is sent back on
// the next, as a browser session does. Any thread; it must outlive every
// client that uses it.
class CookieStore {
 public:
  CookieStore();
  CookieStore(const CookieStore&) = delete;
  CookieStore& operator=(const CookieStore&) = delete;
  ~CookieStore();

 private:
  friend class HttpClient;
  struct State;
  std::unique_ptr<State> state_;
};

struct HttpOptions {
  std::chrono::milliseconds connect_timeout{10000};
  std::chrono::milliseconds total_timeout{30000};
  // Fails the request when no byte arrives for this long (a read time-out,
  // counted in whole seconds, at least one); 0 = total_timeout alone.
  std::chrono::milliseconds read_timeout{0};
  // Fails the request as soon as the answer's body grows past this many
  // bytes, before more is received; 0 = no limit.
  std::size_t max_body_bytes = 0;
  // Trust the certificates (PEM) in this file instead of the system's store,
  // e.g. a loopback test server's; empty = the system's store.
  std::filesystem::path ca_file;
  // Sent with every request, "Name: value".
  std::vector<std::string> headers;
  // Keep the cookies the server sets and send them back on the client's
  // later requests.
  bool cookies = false;
  // Where cookies are kept across clients (see CookieStore); a client that
  // names a store shares its cookies whether or not `cookies` is set.
  CookieStore* cookie_store = nullptr;
};

struct HttpResponse {
  long status = 0;   // 200, 404, ...
  std::string body;  // the bytes as received
  std::string content_type;
};

using FormFields = std::vector<std::pair<std::string, std::string>>;

class HttpClient {
 public:
  explicit HttpClient(HttpOptions options = {});
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  // Each returns the server's answer whatever its status (a redirect is
  // returned, never followed). Each throws NetError naming the URL's host
  // when no answer comes: look-up, connect, TLS (certificate not trusted),
  // time-out, a body past max_body_bytes.
  HttpResponse Get(const std::string& url);
  // Body "a=1&b=x%20y" (FormEncode), as application/x-www-form-urlencoded.
  HttpResponse PostForm(const std::string& url, const FormFields& fields);
  // `json_text` as written by the JSON library, as application/json.
  HttpResponse PostJson(const std::string& url, std::string_view json_text);
  // Any body with its content type ("text/xml; charset=utf-8").
  HttpResponse Post(const std::string& url, std::string_view body,
                    const std::string& content_type);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// RFC 3986 percent-encoding of UTF-8 bytes: letters, digits and "-._~" stay,
// every other byte becomes "%XX" (upper-case hex; a blank is "%20").
std::string PercentEncode(std::string_view text);

// A URL as an HTTP client sends it: every byte that may not stand in a URL
// (blanks, quotes, non-ASCII UTF-8 ...) percent-encoded, while the URL's own
// delimiters (":/?#[]@!$&'()*+,;=") and existing "%XX" escapes are kept.
std::string EncodeUrl(std::string_view url);

// "name=value&name=value" with both sides percent-encoded, in the given order.
std::string FormEncode(const FormFields& fields);

}  // namespace platform::net
