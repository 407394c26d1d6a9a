/*
 * Asks the dc78 platform for a bill's pay address through common::Dc78Request, sending amt, bzid,
 * table and rebate on one HttpClient that keeps cookies across attempts. It stops at the first
 * successful answer.
 */
#include "backoffice/summary/pay_qr_request.h"

#include <exception>
#include <thread>

#include "platform/money/money_text.h"

namespace backoffice::summary {

namespace {
constexpr int kAttempts = 4;
}  // namespace

bool RequestPayQrCode(const common::Dc78Settings& settings,
                      const common::Dc78Account& account,
                      const PayQrCodeRequest& request, std::string& code_url,
                      std::chrono::milliseconds pause) {
  // Without an API address, no client is built and nothing is sent.
  if (settings.ApiUrl.empty()) return false;
  try {
    platform::net::HttpOptions options = settings.http;
    // The same client and its cookies serve every attempt.
    options.cookies = true;
    platform::net::HttpClient client(options);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      try {
        common::NameValueList params;
        params.Add("amt=" + platform::money::FormatMoney2(request.Amount));
        params.Add("bzid=" + request.BillID);
        params.Add("table=" + request.Table);
        params.Add("rebate=" + std::to_string(request.Rebate));
        const nlohmann::json answer = common::Dc78Request(
            client, settings, account, "cash_qr_union", std::move(params),
            common::Dc78Method::kPostQuery);
        // An answer that reports no success tries again at once, without the pause.
        if (!common::Dc78Succeeded(answer)) continue;
        const auto code = answer.find("code_url");
        code_url = code != answer.end() && code->is_string()
                       ? code->get<std::string>()
                       : std::string();
        return true;
      } catch (const std::exception&) {
        // Only a failed request waits before the next attempt.
        std::this_thread::sleep_for(pause);
      }
    }
  } catch (const std::exception&) {  // no client
  }
  return false;
}

}  // namespace backoffice::summary
