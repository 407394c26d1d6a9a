// SignApiParams: the SHA-1 message signature of requests to the online
// ordering platform's API (member, points and code-scan pay calls). Texts are
// UTF-8. Any thread; a NonceSource as its own comment says.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "backoffice/common/host/name_value_list.h"
#include "platform/core/clock.h"

namespace backoffice::common {

// Where the `nonce` of a request comes from.
class NonceSource {
 public:
  virtual ~NonceSource() = default;
  // A whole number from 0 to 2147483646.
  virtual std::int32_t NextNonce() = 0;
};

// Uniform random nonces from a generator seeded once per process. Any thread.
NonceSource& DefaultNonceSource();

// Signs `params` for account `account_id` with the platform key `key`:
// - sets `msid` to `account_id` (an empty id removes the line);
// - adds `nonce` (from `nonces`), `timestamp` (local time of `clock`,
//   "yyyyMMddhhnnss") and `signtype` "sha1" where the caller set none;
// - `msg_sign` = Sha1Hex of the lines sorted by name (ASCII case ignored;
//   equal names by value) joined with "&", then "," and the key. Values are
//   signed as they stand; a `msg_sign` already in the list is signed too.
// The caller's list gets all these lines. Returns the query text (without the
// "?"): the sorted lines with each name and value percent-encoded (every
// byte but A-Z, a-z, 0-9 and "-._~" as "%XX"), joined with "&", `msg_sign`
// last. The key appears in neither.
std::string SignApiParams(NameValueList& params, std::string_view account_id,
                          std::string_view key,
                          const platform::core::Clock& clock,
                          NonceSource& nonces);

// The same on the system clock and DefaultNonceSource().
std::string SignApiParams(NameValueList& params, std::string_view account_id,
                          std::string_view key);

}  // namespace backoffice::common
