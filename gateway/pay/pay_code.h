// The customer's payment code as the engine accepts it: it becomes a
// [CODEPAY] key, a JSON value, a bank-library field and a query value, so only
// letters and digits pass. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gateway::pay {

inline constexpr std::size_t kMaxPayCodeLength = 64;

// The answer to a code that does not pass.
inline constexpr char kBadPayCodeText[] = "请输入正确的支付码！";

// True for 1 to 64 ASCII letters and digits.
bool IsPayCode(std::string_view code);

// True when `pay_id` (a channel's order id given back by a caller) is safe as
// one field of a bank-library text: not empty, no "&" and no control bytes.
bool IsPayIdField(std::string_view pay_id);

// True for 1 to 64 ASCII letters, digits, '_' and '-': a platform's order id
// (Alipay trade number, LCSW out_trade_no, dc78 pay id, relay goods order)
// as a person types it to resolve a charge.
bool IsOrderId(std::string_view id);

// The code as the logs show it: its first 6 characters, "****", then its
// characters 11 to 30. A code that does not pass is not shown at all.
std::string MaskedPayCode(std::string_view code);

}  // namespace gateway::pay
