// Exact decimal texts as the databases write numbers ("12.3400", "-0.5",
// "1.5e-05"), read into 1/10000 units and written from them. Internal to
// platform/db. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::db::internal {

// The text's value in 1/10000, rounded half away from zero; nullopt for a
// text that is no decimal number or does not fit in 64 bits.
std::optional<std::int64_t> ParseDecimalUnits(std::string_view text);

// "-12.3400": units as a decimal with four places.
std::string FormatDecimalUnits(std::int64_t units);

}  // namespace platform::db::internal
