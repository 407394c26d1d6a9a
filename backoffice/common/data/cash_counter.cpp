/*
 * Decides whether a counter number is in a comma-separated CashCounter list by walking it item by
 * item and parsing each trimmed item whole with std::from_chars.
 */
#include "backoffice/common/data/cash_counter.h"

#include <charconv>

#include "platform/text/trim.h"

namespace backoffice::common {

bool CounterServesTable(std::string_view cash_counter, int counter_id) {
  if (platform::text::TrimSpaceAndControls(cash_counter).empty()) return true;
  while (true) {
    const std::size_t comma = cash_counter.find(',');
    const std::string_view item =
        platform::text::TrimSpaceAndControls(cash_counter.substr(0, comma));
    int number = 0;
    const auto [end, error] =
        std::from_chars(item.data(), item.data() + item.size(), number);
    // Only a whole parse counts: "1x" stops early and is passed over, like the empty items of
    // ",,3".
    if (!item.empty() && error == std::errc() &&
        end == item.data() + item.size() && number == counter_id) {
      return true;
    }
    if (comma == std::string_view::npos) return false;
    cash_counter.remove_prefix(comma + 1);
  }
}

}  // namespace backoffice::common
