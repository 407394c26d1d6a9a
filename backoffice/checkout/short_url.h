// RequestShortUrl: the short form of an e-invoice address from the
// URL-shortening service ("/urlzip.json" of its address; section [Dzfp] of
// LocalSysInfo.ini: ShortUrlService, and the client's ConnectTimeout,
// Timeout and CaFile). The caller's thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/net/http_client.h"

namespace platform::files {
class IniFile;
}

namespace backoffice::checkout {

struct ShortUrlService {
  std::string address;  // "http://host[:port]"; empty: not set up
  platform::net::HttpOptions http;
  // The wait after an attempt that got no usable answer.
  std::chrono::milliseconds pause{500};
};

// [Dzfp] of `ini` (relative CaFile inside `base_dir`); time-outs 5000 ms to
// connect and 10000 ms in all unless set.
ShortUrlService ReadShortUrlService(const platform::files::IniFile& ini,
                                    const std::filesystem::path& base_dir);

// Up to four attempts, each POSTing the form field url=`long_url`: an empty
// reply tries again at once; a JSON reply with `err` 0 gives `data`.`url`
// (`data` an object or a text holding one) and True; `err` not 0 appends the
// reply as one line to app_dir\RunLog\temp.txt and tries again at once;
// anything else (no answer, no JSON, a member missing) waits the pause and
// tries again. False after the fourth attempt, and at once when the
// service is not set up. Never throws.
bool RequestShortUrl(const ShortUrlService& service, std::string_view long_url,
                     const std::filesystem::path& app_dir,
                     std::string& short_url);

}  // namespace backoffice::checkout
