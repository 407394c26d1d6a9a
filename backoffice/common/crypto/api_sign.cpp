/*
 * Builds the signed query text for platform API requests. SignApiParams fills in the account,
 * nonce, timestamp and sign type, and sorts a copy of the lines with SortsBefore. It hashes the
 * joined lines plus "," and the key with Sha1Hex, writes msg_sign back into the caller's list, and
 * percent-encodes the sorted copy through QueryText. The nonce comes from a NonceSource and the
 * time from a Clock, so tests can fix both.
 */
#include "backoffice/common/crypto/api_sign.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <random>
#include <vector>

#include "backoffice/common/crypto/sha.h"
#include "platform/text/ascii_case.h"

namespace backoffice::common {
namespace {

// Negative, zero or positive as `a` sorts before, with or after `b`, ASCII
// case ignored.
int CompareText(std::string_view a, std::string_view b) {
  // Characters are compared lowercased as unsigned bytes; when one text is a prefix of the other
  // the shorter sorts first, so "type" comes before "type2".
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x =
        static_cast<unsigned char>(platform::text::ToLowerAscii(a[i]));
    const auto y =
        static_cast<unsigned char>(platform::text::ToLowerAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Orders by name first and by value only among equal names, both ignoring ASCII case.
bool SortsBefore(const std::string& a, const std::string& b) {
  const int by_name =
      CompareText(NameValueList::NameOf(a), NameValueList::NameOf(b));
  if (by_name != 0) return by_name < 0;
  return CompareText(NameValueList::ValueOf(a), NameValueList::ValueOf(b)) < 0;
}

// The signed text joins the raw lines, unencoded, so an "&" inside a value is signed as it stands.
std::string Join(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& line : lines) {
    if (!joined.empty()) joined += '&';
    joined += line;
  }
  return joined;
}

void AppendPercentEncoded(std::string& out, std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Only the RFC 3986 unreserved set passes through; every other byte, including each byte of
    // multi-byte UTF-8, becomes "%XX" in uppercase hex, so a blank becomes "%20".
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                       (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                       c == '_' || c == '~';
    if (plain) {
      out += ch;
    } else {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    }
  }
}

std::string QueryText(const std::vector<std::string>& lines) {
  std::string query;
  for (const std::string& line : lines) {
    if (!query.empty()) query += '&';
    AppendPercentEncoded(query, NameValueList::NameOf(line));
    // A line without "=" yields only its encoded name, with no "=" after it.
    if (line.find('=') != std::string::npos) {
      query += '=';
      AppendPercentEncoded(query, NameValueList::ValueOf(line));
    }
  }
  return query;
}

// "yyyyMMddhhnnss" of the local time.
std::string Timestamp(const platform::core::Clock& clock) {
  // The local time depends on the process time zone (TZ), which the tests set.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(clock.Now());
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

class RandomNonceSource final : public NonceSource {
 public:
  RandomNonceSource() : generator_(std::random_device{}()) {}
  std::int32_t NextNonce() override {
    // The lock serialises calls on the shared generator, as std::mt19937 is not safe for
    // concurrent use.
    std::lock_guard<std::mutex> hold(lock_);
    return std::uniform_int_distribution<std::int32_t>(0,
                                                       2147483646)(generator_);
  }

 private:
  std::mutex lock_;
  std::mt19937 generator_;
};

}  // namespace

NonceSource& DefaultNonceSource() {
  // A function-local static, constructed and seeded once on first use.
  static RandomNonceSource source;
  return source;
}

std::string SignApiParams(NameValueList& params, std::string_view account_id,
                          std::string_view key,
                          const platform::core::Clock& clock,
                          NonceSource& nonces) {
  params.SetValue("msid", account_id);
  // An empty value counts as unset, so a caller's empty nonce, timestamp or signtype is replaced
  // too.
  if (params.Value("nonce").empty()) {
    params.SetValue("nonce", std::to_string(nonces.NextNonce()));
  }
  if (params.Value("timestamp").empty()) {
    params.SetValue("timestamp", Timestamp(clock));
  }
  if (params.Value("signtype").empty()) params.SetValue("signtype", "sha1");

  // The copy is taken before msg_sign is set, so an older msg_sign in the list is part of the
  // signed text; stable_sort keeps lines that compare equal in their list order.
  std::vector<std::string> sorted = params.lines();
  std::stable_sort(sorted.begin(), sorted.end(), SortsBefore);

  std::string signed_text = Join(sorted);
  signed_text += ',';
  signed_text.append(key);
  const std::string signature = Sha1Hex(signed_text);

  params.SetValue("msg_sign", signature);
  // The signature goes last in the query, in place of any older one.
  std::erase_if(sorted, [](const std::string& line) {
    // Names match ignoring case, so a "MSG_SIGN" line is dropped as well.
    return CompareText(NameValueList::NameOf(line), "msg_sign") == 0;
  });
  sorted.push_back("msg_sign=" + signature);
  return QueryText(sorted);
}

std::string SignApiParams(NameValueList& params, std::string_view account_id,
                          std::string_view key) {
  return SignApiParams(params, account_id, key,
                       platform::core::SystemClock::Instance(),
                       DefaultNonceSource());
}

}  // namespace backoffice::common
