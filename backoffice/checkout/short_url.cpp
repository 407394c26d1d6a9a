/*
 * Asks a URL-shortening service for the short form of a long address, and reads that service's
 * settings from an ini section. ReadShortUrlService builds a ShortUrlService once. RequestShortUrl
 * then POSTs the long address to its "/urlzip.json" up to kAttempts times on one HTTP client and
 * parses the JSON reply through ShortUrlOf. Refusals are written to the run log, and every failure
 * ends in false rather than an exception, so the caller keeps the long address.
 */
#include "backoffice/checkout/short_url.h"

#include <exception>
#include <nlohmann/json.hpp>
#include <thread>

#include "backoffice/common/host/run_log.h"
#include "platform/files/ini_file.h"
#include "platform/net/http_settings.h"
#include "platform/text/trim.h"

namespace backoffice::checkout {
namespace {

// Counts every pass of the retry loop, including empty replies and refusals, which retry without
// the pause.
constexpr int kAttempts = 4;

// The reply as one line of the run log.
std::string OneLine(std::string text) {
  // Carriage returns and line feeds become blanks so a multi-line reply body stays one record in
  // the log.
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

// The short address of a reply whose `err` is 0; throws for anything else
// that is no refusal (a member missing or of the wrong kind).
std::string ShortUrlOf(const nlohmann::json& reply) {
  // A copy, so that a `data` holding JSON text can be replaced by the object it parses to; at()
  // throws when the member is absent.
  nlohmann::json data = reply.at("data");
  if (data.is_string()) data = nlohmann::json::parse(data.get<std::string>());
  // get<std::string>() throws when `url` is not text, which the caller's catch turns into a paused
  // retry.
  const std::string url = data.at("url").get<std::string>();
  if (url.empty()) throw std::runtime_error("empty short address");
  return url;
}

}  // namespace

ShortUrlService ReadShortUrlService(const platform::files::IniFile& ini,
                                    const std::filesystem::path& base_dir) {
  ShortUrlService service;
  service.address = std::string(platform::text::TrimSpaces(
      ini.ReadString("Dzfp", "ShortUrlService", "")));
  while (!service.address.empty() && service.address.back() == '/') {
    service.address.pop_back();
  }
  // These values apply only where the section sets no value of its own.
  platform::net::HttpOptions defaults;
  defaults.connect_timeout = std::chrono::milliseconds(5000);
  defaults.total_timeout = std::chrono::milliseconds(10000);
  defaults.cookies = true;
  service.http =
      platform::net::ReadHttpOptions(ini, "Dzfp", base_dir, defaults);
  return service;
}

bool RequestShortUrl(const ShortUrlService& service, std::string_view long_url,
                     const std::filesystem::path& app_dir,
                     std::string& short_url) {
  // An unconfigured service makes no request at all.
  if (service.address.empty()) return false;
  try {
    // One client serves all attempts; if building it throws, the outer catch returns false.
    platform::net::HttpClient client(service.http);
    const std::string url = service.address + "/urlzip.json";
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      try {
        const platform::net::HttpResponse response =
            client.PostForm(url, {{"url", std::string(long_url)}});
        // A non-200 status is thrown so it takes the same paused retry as a transport or parse
        // error.
        if (response.status != 200) {
          throw std::runtime_error("HTTP " + std::to_string(response.status));
        }
        // An empty body skips the pause and goes straight to the next attempt.
        if (response.body.empty()) continue;
        const nlohmann::json reply = nlohmann::json::parse(response.body);
        // at() and get() throw when `err` is missing or not a number, which also lands in the
        // pause path.
        if (reply.at("err").get<long long>() != 0) {
          common::WriteRunLog(app_dir, OneLine(response.body), "temp.txt");
          continue;
        }
        // `short_url` is written only here, after ShortUrlOf succeeded, so a failed call leaves
        // the caller's value as it was.
        short_url = ShortUrlOf(reply);
        return true;
      } catch (const std::exception&) {
        // The pause follows the last failed attempt too, so four such failures wait 2000 ms at the
        // default 500 ms, on top of their HTTP time-outs.
        std::this_thread::sleep_for(service.pause);
      }
    }
  } catch (const std::exception&) {  // no client: the long address stays
  }
  return false;
}

}  // namespace backoffice::checkout
