/*
 * Refuses an amount whose formatted text is wider than the amount field of the ZFJZ head layout.
 * With a width of 7, the 8-character text 12345.67 is refused, and the limit shown is width minus
 * three nines plus ".99", here 9999.99.
 */
#include "gateway/protocol/settle_limit.h"

#include "gate/gate_layout.h"
#include "platform/money/money_text.h"

namespace gateway::protocol {

std::optional<std::string> CounterOnlyRefusal(std::string_view label,
                                              platform::money::Money amount) {
  if (amount < platform::money::Money()) return std::nullopt;
  const std::size_t width = static_cast<std::size_t>(
      gate::FindField(*gate::FindLineLayout("ZFJZ", gate::LineKind::kHead),
                      "amount")
          ->width);
  const std::string shown = platform::money::FormatMoney2(amount);
  if (shown.size() <= width) return std::nullopt;
  return std::string(label) + " " + shown + " 超过 " +
         std::string(width - 3, '9') + ".99,请到收银台结账.";
}

}  // namespace gateway::protocol
