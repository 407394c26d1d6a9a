/*
 * Wraps libcurl for blocking HTTP and HTTPS GET and POST requests that return status, content type
 * and body, and supplies the percent and form encoders used to build them. HttpClient owns one
 * easy handle in its State, and every request goes through State::Perform. Perform sets the
 * options for the request, runs the transfer, and turns failures into NetError or NetNotReached.
 * CookieStore wraps a libcurl share object that clients can join through
 * HttpOptions::cookie_store; without a store, a client with cookies on keeps them in its own
 * handle.
 */
#include "platform/net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "platform/net/net_error.h"

namespace platform::net {
namespace {

// call_once makes the first CookieStore or HttpClient constructor run curl_global_init exactly
// once, even when several threads construct at the same time.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Target of the write callback. body is the response string being filled, and too_large records
// that the limit stopped the transfer, so Perform can report the size instead of a generic write
// error.
struct BodySink {
  std::string* body;
  std::size_t max_bytes;  // 0 = no limit
  bool too_large = false;
};

// Returning less than was given makes libcurl stop the transfer.
std::size_t AppendBody(char* bytes, std::size_t size, std::size_t count,
                       void* sink_pointer) {
  auto* sink = static_cast<BodySink*>(sink_pointer);
  const std::size_t n = size * count;
  // Writing the test as n > max - size avoids the overflow that size + n could hit, and the check
  // before each append keeps body within max_bytes. Example: max 10 with 8 bytes held and a 3-byte
  // chunk gives 3 > 2, so the transfer stops.
  if (sink->max_bytes != 0 && n > sink->max_bytes - sink->body->size()) {
    sink->too_large = true;
    return 0;
  }
  sink->body->append(bytes, n);
  return n;
}

// The host of `url` for messages; never the path or query, which may carry a
// signature or a token.
std::string HostOf(const std::string& url) {
  // Any failure of libcurl's URL parser leaves the placeholder "(bad URL)", so an error message
  // can still be built from unparsable input.
  std::string host = "(bad URL)";
  CURLU* parts = curl_url();
  if (parts == nullptr) return host;
  char* text = nullptr;
  if (curl_url_set(parts, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parts, CURLUPART_HOST, &text, 0) == CURLUE_OK) {
    host = text;
    curl_free(text);
  }
  curl_url_cleanup(parts);
  return host;
}

// Owns a curl_slist and frees it on destruction. It must outlive curl_easy_perform, because the
// handle keeps a pointer to the list rather than a copy.
class HeaderList {
 public:
  ~HeaderList() { curl_slist_free_all(list_); }
  void Add(const std::string& header) {
    // curl_slist_append returns null on failure and leaves the old list intact, so list_ is
    // replaced only on success and the destructor still frees what was built.
    curl_slist* grown = curl_slist_append(list_, header.c_str());
    if (grown == nullptr) throw NetError("out of memory for HTTP headers");
    list_ = grown;
  }
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

// Letters, digits, "-._~" and the ASCII bytes of `kept` stay; every other byte
// becomes "%XX".
std::string PercentEncodeExcept(std::string_view text, std::string_view kept) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  // Each byte can grow to three characters, hence the reserve.
  encoded.reserve(text.size() * 3);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') ||
                            (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' ||
                            byte == '.' || byte == '_' || byte == '~';
    // Bytes of 0x80 and above are encoded even when they appear in kept, so UTF-8 text becomes %XX
    // sequences: "é" (C3 A9) becomes "%C3%A9".
    if (unreserved || (byte < 0x80 && kept.find(c) != std::string_view::npos)) {
      encoded += c;
    } else {
      encoded += '%';
      // The high nibble and then the low nibble index kHex, so a space (0x20) becomes "%20".
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

}  // namespace

struct CookieStore::State {
  CURLSH* share = nullptr;
  // libcurl may hold one kind of data's lock while it takes another's.
  std::mutex mutexes[CURL_LOCK_DATA_LAST];

  // Static, so it can be passed as a plain C callback; the State pointer comes back through
  // CURLSHOPT_USERDATA. Shared and exclusive access take the same mutex.
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* state) {
    static_cast<State*>(state)->mutexes[data].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* state) {
    static_cast<State*>(state)->mutexes[data].unlock();
  }
};

CookieStore::CookieStore() : state_(std::make_unique<State>()) {
  InitCurlOnce();
  state_->share = curl_share_init();
  if (state_->share == nullptr) throw NetError("cannot set up a cookie store");
  curl_share_setopt(state_->share, CURLSHOPT_LOCKFUNC, &State::Lock);
  curl_share_setopt(state_->share, CURLSHOPT_UNLOCKFUNC, &State::Unlock);
  // USERDATA is the heap-allocated State, whose address stays fixed for the life of the share.
  // Only cookie data is shared.
  curl_share_setopt(state_->share, CURLSHOPT_USERDATA, state_.get());
  curl_share_setopt(state_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
}

CookieStore::~CookieStore() { curl_share_cleanup(state_->share); }

struct HttpClient::State {
  HttpOptions options;
  CURL* curl = nullptr;
  // Records whether this handle's own cookie engine has been started. It is turned on once and the
  // handle is never reset after that, so the flag stays true.
  bool cookie_engine_on = false;

  ~State() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }

  // One request; `body` is sent as a POST when `post` is set.
  HttpResponse Perform(const std::string& url, bool post, std::string_view body,
                       const std::string& content_type) {
    // Every option below is set for each request. A handle keeping its own
    // cookies is not reset: libcurl 7.88 loses (and leaks) the cookie
    // engine's start list on a reset. A shared store survives resets.
    const bool own_cookies = options.cookies && options.cookie_store == nullptr;
    if (!own_cookies) curl_easy_reset(curl);
    // error_text must stay alive through curl_easy_perform because it is registered as the
    // handle's error buffer. An empty first byte afterwards means libcurl wrote nothing into it.
    char error_text[CURL_ERROR_SIZE] = {};
    HttpResponse response;
    HeaderList headers;
    for (const std::string& header : options.headers) headers.Add(header);
    if (post) headers.Add("Content-Type: " + content_type);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // libcurl refuses any URL scheme other than these two.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Stops libcurl from using signals for timeouts, which matters when requests run on several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.connect_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(options.total_timeout.count()));
    // The read timeout becomes a low-speed rule: less than 1 byte per second for that many whole
    // seconds aborts the transfer. Milliseconds round up, so 1500 ms gives 2 s and 1 ms gives 1 s.
    if (options.read_timeout.count() > 0) {
      const long seconds = std::max<long>(
          1, static_cast<long>((options.read_timeout.count() + 999) / 1000));
      curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, seconds);
    }
    if (options.max_body_bytes != 0) {  // refused at once by Content-Length
      curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                       static_cast<curl_off_t>(options.max_body_bytes));
    }
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.ca_file.empty()) {
      curl_easy_setopt(curl, CURLOPT_CAINFO, options.ca_file.c_str());
    }
    // An empty cookie file turns the engine on without reading a file, once;
    // the cookies then stay with the handle.
    if (own_cookies && !cookie_engine_on) {
      curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
      cookie_engine_on = true;
    }
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendBody);
    // sink lives in this stack frame, which outlives curl_easy_perform. Its limit stops bodies
    // that arrive without a Content-Length.
    BodySink sink{&response.body, options.max_body_bytes};
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    if (options.cookie_store != nullptr) {
      curl_easy_setopt(curl, CURLOPT_SHARE,
                       options.cookie_store->state_->share);
      curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");  // cookies on, no file
    }
    if (post) {
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      // POSTFIELDS does not copy, so the body must stay valid until perform returns, which holds
      // inside this call. The explicit size allows bodies that contain NUL bytes.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(body.size()));
    } else {
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    const CURLcode result = curl_easy_perform(curl);
    // Either the sink or libcurl's own size check can stop an oversized answer; both produce the
    // same message, which names only the host.
    if (sink.too_large || result == CURLE_FILESIZE_EXCEEDED) {
      throw NetError("HTTP answer from " + HostOf(url) + " is larger than " +
                     std::to_string(options.max_body_bytes) + " bytes");
    }
    if (result != CURLE_OK) {
      const std::string reason =
          error_text[0] != '\0' ? error_text : curl_easy_strerror(result);
      const std::string what =
          "HTTP request to " + HostOf(url) + " failed: " + reason;
      // A request size of 0 means no request bytes went out, as when DNS lookup or connect fails.
      // That case throws NetNotReached, and any later failure throws NetError, so callers can tell
      // the two apart.
      long sent = 0;
      curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &sent);
      if (sent == 0) throw NetNotReached(what);
      throw NetError(what);
    }
    // HTTP error statuses such as 404 are returned in response.status, not thrown.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    char* type = nullptr;
    // The content-type pointer belongs to the handle, so it is copied into the response before
    // another request can change it.
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK &&
        type != nullptr) {
      response.content_type = type;
    }
    return response;
  }
};

HttpClient::HttpClient(HttpOptions options)
    : state_(std::make_unique<State>()) {
  InitCurlOnce();
  state_->options = std::move(options);
  // If curl_easy_init fails, the throw destroys State with curl still null, so its destructor
  // frees nothing.
  state_->curl = curl_easy_init();
  if (state_->curl == nullptr) throw NetError("cannot set up an HTTP client");
}

// The moves and the destructor are defaulted here, where State is complete, because
// unique_ptr<State> needs the full type to destroy it.
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

HttpResponse HttpClient::Get(const std::string& url) {
  return state_->Perform(url, false, {}, {});
}

HttpResponse HttpClient::PostForm(const std::string& url,
                                  const FormFields& fields) {
  // body is a local string and Perform finishes before returning, so the string_view passed on
  // stays valid.
  const std::string body = FormEncode(fields);
  return state_->Perform(url, true, body, "application/x-www-form-urlencoded");
}

HttpResponse HttpClient::PostJson(const std::string& url,
                                  std::string_view json_text) {
  return state_->Perform(url, true, json_text,
                         "application/json; charset=utf-8");
}

HttpResponse HttpClient::Post(const std::string& url, std::string_view body,
                              const std::string& content_type) {
  return state_->Perform(url, true, body, content_type);
}

std::string PercentEncode(std::string_view text) {
  return PercentEncodeExcept(text, "");
}

// Keeps the URL delimiters and '%', so existing escapes pass through while spaces and non-ASCII
// bytes are encoded: "a b?x=%41" becomes "a%20b?x=%41".
std::string EncodeUrl(std::string_view url) {
  return PercentEncodeExcept(url, ":/?#[]@!$&'()*+,;=%");
}

// Names and values are fully encoded with no byte kept, so '&' or '=' inside them cannot split
// fields: {"a b", "x&y"} gives "a%20b=x%26y". Spaces become %20, not '+'.
std::string FormEncode(const FormFields& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    body += PercentEncode(name);
    body += '=';
    body += PercentEncode(value);
  }
  return body;
}

}  // namespace platform::net
