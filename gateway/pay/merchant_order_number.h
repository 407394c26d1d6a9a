// Merchant order numbers: the name of each charge the gateway sends, which
// no other charge of the program folder has had, of any channel, within one
// millisecond, from any handheld, or in an earlier run. Twenty digits: the
// local time "yyyymmddhhnnsszzz" (the 17 digits a charge's number always
// began with) and a count of the numbers given within that millisecond. The
// last number given is kept in the settings file under its lock, so that
// the next run, or a clock set back, goes on above it. Any thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/core/clock.h"

namespace gateway::pay {

inline constexpr std::size_t kMerchantOrderNumberDigits = 20;
// Where the last number given is kept: "zqkvr.ini" [ORDERNO] Last.
inline constexpr char kOrderNumberSection[] = "ORDERNO";

// The number of a new charge of the folder of `ini_file` at `clock`'s time:
// the time's 17 digits and "000", or the last number given plus one when
// that is not above it. Throws platform::core::IoError when the settings
// file cannot be read or written: no charge may then go.
std::string NextMerchantOrderNumber(const std::filesystem::path& ini_file,
                                    const platform::core::Clock& clock);

}  // namespace gateway::pay
