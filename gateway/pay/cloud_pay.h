// Calls of the cloud-pay and coupon library "CpApi.dll" (coupon check and
// redemption, QR order cancel) with the store id and key of the payment
// settings. The parameter text is built from pairs, and no value may add a
// parameter of its own. Any thread that may load the library (callers
// serialise calls).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gateway::pay {

struct PaySettings;

using CloudPayPairs = std::vector<std::pair<std::string, std::string>>;

// "name=value&name=value" in order; nullopt when a value holds "&" or "=",
// which would change the parameters the library reads (the command answers
// with its error reply instead).
[[nodiscard]] std::optional<std::string> CloudPayParams(
    const CloudPayPairs& pairs);

// CallCpApi(IWSTOREUID, IWAPPKEY, `method`, `params`): the library's JSON
// answer, empty when the library, its exports or the service gave none.
std::string CallCloudPay(const PaySettings& settings, std::string_view method,
                         std::string_view params);

}  // namespace gateway::pay
