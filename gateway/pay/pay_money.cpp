#include "gateway/pay/pay_money.h"

#include <limits>

#include "platform/money/money.h"
#include "platform/money/money_text.h"

namespace gateway::pay {
namespace {

using platform::money::Money;

// `text` with the digits past its second decimal dropped, so that parsing
// cannot round them up into the fen.
std::string CutAfterFen(std::string_view text) {
  const std::size_t point = text.find('.');
  if (point == std::string_view::npos) return std::string(text);
  std::size_t end = point + 1;
  while (end < text.size() && end < point + 3 && text[end] >= '0' &&
         text[end] <= '9') {
    ++end;
  }
  std::size_t rest = end;
  while (rest < text.size() && text[rest] >= '0' && text[rest] <= '9') ++rest;
  // Keep what follows the digits (blanks) so the parser still judges it.
  return std::string(text.substr(0, end)) + std::string(text.substr(rest));
}

}  // namespace

std::optional<std::int32_t> YuanTextToFen(std::string_view text) {
  if (!platform::money::ParseMoney(text)) return std::nullopt;
  const std::optional<Money> cut =
      platform::money::ParseMoney(CutAfterFen(text));
  if (!cut) return std::nullopt;
  const std::int64_t fen = cut->units() / 100;  // exact: two decimals at most
  if (fen > std::numeric_limits<std::int32_t>::max() ||
      fen < std::numeric_limits<std::int32_t>::min()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(fen);
}

std::string FenToYuanText(std::int64_t fen) {
  return platform::money::FormatMoney(Money::FromFen(fen));
}

std::string ShortYuanText(std::string_view yuan) {
  const std::optional<Money> amount = platform::money::ParseMoney(yuan);
  return amount ? platform::money::FormatMoney(*amount) : std::string(yuan);
}

std::string DiscountYuanText(std::int32_t amount_fen,
                             std::string_view paid_yuan) {
  const Money paid = platform::money::ParseMoney(paid_yuan).value_or(Money());
  return platform::money::FormatMoney(Money::FromFen(amount_fen) - paid);
}

}  // namespace gateway::pay
