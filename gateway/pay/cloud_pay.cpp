/*
 * Builds the cloud-pay parameter text from name/value pairs and passes it, with the store id and
 * key from the payment settings, to the data layer's library call.
 */
#include "gateway/pay/cloud_pay.h"

#include "gateway/data/cp_api.h"
#include "gateway/pay/pay_settings.h"

namespace gateway::pay {

std::optional<std::string> CloudPayParams(const CloudPayPairs& pairs) {
  std::string params;
  for (const auto& [name, value] : pairs) {
    // A value such as "C1&bn=9" would smuggle in a parameter bn, so the whole text is refused;
    // names are not checked.
    if (value.find_first_of("&=") != std::string::npos) return std::nullopt;
    if (!params.empty()) params += '&';
    params += name + "=" + value;
  }
  return params;
}

std::string CallCloudPay(const PaySettings& settings, std::string_view method,
                         std::string_view params) {
  return gateway::data::CallCpApi(settings.IWSTOREUID, settings.IWAPPKEY,
                                  method, params);
}

}  // namespace gateway::pay
