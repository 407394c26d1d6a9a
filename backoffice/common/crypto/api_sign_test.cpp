/*
 * Tests SignApiParams against signatures computed by testing::OutsideDigest rather than by the
 * code under test. A fixed clock, a fixed nonce and a UTC+8 time zone make every timestamp and
 * nonce predictable. The cases cover the sort order, caller-set fields being kept, raw values
 * signed but encoded in the query, and case-insensitive ordering. They also cover replacement of
 * an old signature and the shape of values from the default sources.
 */
#include "backoffice/common/crypto/api_sign.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "backoffice/common/crypto/outside_digest.h"

namespace backoffice::common {
namespace {

// Returns the same instant on every call; the steady time is not used by signing and stays at its
// epoch.
class FixedClock final : public platform::core::Clock {
 public:
  explicit FixedClock(std::chrono::system_clock::time_point now) : now_(now) {}
  std::chrono::system_clock::time_point Now() const override { return now_; }
  std::chrono::steady_clock::time_point Steady() const override { return {}; }

 private:
  std::chrono::system_clock::time_point now_;
};

// Every nonce is 12345, so it can be written into the expected texts.
class FixedNonces final : public NonceSource {
 public:
  std::int32_t NextNonce() override { return 12345; }
};

class SignApiParamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The restaurant's local time: China Standard Time, UTC+8.
    setenv("TZ", "CST-8", 1);
    // tzset() makes localtime_r in Timestamp pick up the TZ just set; in POSIX syntax "CST-8" is
    // eight hours east of UTC.
    tzset();
  }

  std::string Sign(NameValueList& params, std::string_view account,
                   std::string_view key) {
    return SignApiParams(params, account, key, clock_, nonces_);
  }

  // 2024-01-02 03:04:05 UTC, 11:04:05 in the restaurant.
  FixedClock clock_{std::chrono::system_clock::from_time_t(1704164645)};
  FixedNonces nonces_;
};

TEST_F(SignApiParamsTest, SignsSortedParametersThenCommaAndKey) {
  NameValueList params(
      {"bzid=B240102001", "table=0000", "type=ali", "amt=12.5"});
  const std::string query = Sign(params, "M8001", "k3y");

  // The expected text sorts the eight names alphabetically, ends with "," and the key, and has no
  // msg_sign line.
  const std::string signed_text =
      "amt=12.5&bzid=B240102001&msid=M8001&nonce=12345&signtype=sha1&"
      "table=0000&timestamp=20240102110405&type=ali,k3y";
  const std::string signature = testing::OutsideDigest("sha1sum", signed_text);
  EXPECT_EQ(query,
            "amt=12.5&bzid=B240102001&msid=M8001&nonce=12345&signtype=sha1&"
            "table=0000&timestamp=20240102110405&type=ali&msg_sign=" +
                signature);
  // The key goes into the digest only, never into the query.
  EXPECT_EQ(query.find("k3y"), std::string::npos);
  // The caller's list keeps its order and gains the signature lines.
  EXPECT_EQ(params.lines(),
            (std::vector<std::string>{
                "bzid=B240102001", "table=0000", "type=ali", "amt=12.5",
                "msid=M8001", "nonce=12345", "timestamp=20240102110405",
                "signtype=sha1", "msg_sign=" + signature}));
}

TEST_F(SignApiParamsTest, KeepsSignatureFieldsTheCallerSet) {
  // All three generated fields are preset, so none is generated and signtype keeps its uppercase
  // "SHA1"; msid is overwritten with the account although "old" was set.
  NameValueList params(
      {"nonce=99", "timestamp=20230101000000", "signtype=SHA1", "msid=old"});
  const std::string query = Sign(params, "M1", "key");
  const std::string signature = testing::OutsideDigest(
      "sha1sum", "msid=M1&nonce=99&signtype=SHA1&timestamp=20230101000000,key");
  EXPECT_EQ(query,
            "msid=M1&nonce=99&signtype=SHA1&timestamp=20230101000000&"
            "msg_sign=" +
                signature);
}

TEST_F(SignApiParamsTest, SignsRawValuesAndPercentEncodesTheQuery) {
  // A dish name with a blank, an "&" and a double quote inside a value.
  NameValueList params({"name=红烧 肉", "memo=a&b\"c", "signtype=sha1",
                        "nonce=1", "timestamp=20240101000000"});
  // The empty account leaves no msid line, so the sorted text begins with memo.
  const std::string query = Sign(params, "", "key");  // no account: no msid
  // The signed text holds the raw blank, "&" and double quote; only the query encodes them.
  const std::string signature = testing::OutsideDigest(
      "sha1sum",
      "memo=a&b\"c&name=红烧 "
      "肉&nonce=1&signtype=sha1&timestamp=20240101000000,key");
  // "&" becomes %26, the double quote %22, the blank %20, and each UTF-8 byte of the dish name its
  // own %XX.
  EXPECT_EQ(query,
            "memo=a%26b%22c&name=%E7%BA%A2%E7%83%A7%20%E8%82%89&nonce=1&"
            "signtype=sha1&timestamp=20240101000000&msg_sign=" +
                signature);
}

TEST_F(SignApiParamsTest, SortsByNameIgnoringCase) {
  // Mixed-case names check that sorting lowercases first: "Beta" falls between "alpha" and "msid",
  // and "type" precedes "type2" as the shorter prefix.
  NameValueList params({"Zeta=1", "type2=x", "alpha=2", "type=y", "Beta=3",
                        "nonce=5", "timestamp=20240101000000", "signtype=sha1",
                        "msid=M"});
  const std::string query = Sign(params, "M", "key");
  EXPECT_EQ(query.substr(0, query.find("&msg_sign=")),
            "alpha=2&Beta=3&msid=M&nonce=5&signtype=sha1&"
            "timestamp=20240101000000&type=y&type2=x&Zeta=1");
}

TEST_F(SignApiParamsTest, AnOldSignatureIsSignedAndReplaced) {
  NameValueList params({"msg_sign=OLD", "amt=1", "nonce=5",
                        "timestamp=20240101000000", "signtype=sha1"});
  const std::string query = Sign(params, "M", "key");
  // The old "msg_sign=OLD" sorts between amt and msid and is signed like any other line.
  const std::string signature =
      testing::OutsideDigest("sha1sum",
                             "amt=1&msg_sign=OLD&msid=M&nonce=5&signtype=sha1&"
                             "timestamp=20240101000000,key");
  // Only the new signature is in the query, and only at its end.
  EXPECT_EQ(query,
            "amt=1&msid=M&nonce=5&signtype=sha1&timestamp=20240101000000&"
            "msg_sign=" +
                signature);
  EXPECT_EQ(params.Value("msg_sign"), signature);
  // The old line was replaced in place, so the new signature stays first in the caller's list.
  EXPECT_EQ(params.lines().front(), "msg_sign=" + signature);
}

TEST_F(SignApiParamsTest, DefaultSourcesGiveANonceAndTheLocalTime) {
  NameValueList params({"amt=1"});
  // The two-argument overload, on the system clock and DefaultNonceSource().
  const std::string query = SignApiParams(params, "M", "key");
  const std::string nonce = params.Value("nonce");
  ASSERT_FALSE(nonce.empty());
  const long long value = std::stoll(nonce);
  EXPECT_GE(value, 0);
  EXPECT_LE(value, 2147483646);
  // Fourteen characters: "yyyyMMddhhnnss".
  EXPECT_EQ(params.Value("timestamp").size(), 14u);
  const std::string signature = params.Value("msg_sign");
  // Forty uppercase hex digits, the hex length of a SHA-1 digest.
  EXPECT_EQ(signature.size(), 40u);
  EXPECT_EQ(signature.find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

}  // namespace
}  // namespace backoffice::common
