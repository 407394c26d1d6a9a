#include "gateway/protocol/gate_numbers.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "gateway/data/month_log.h"
#include "platform/money/money.h"
#include "platform/money/money_text.h"
#include "platform/text/control_bytes.h"

namespace gateway::protocol {
namespace {

using platform::money::Money;

constexpr std::int64_t kOne = Money::kUnitsPerYuan;
constexpr std::size_t kShownBytes = 20;

bool InRange(Money value, NumberRange range) {
  const std::int64_t units = value.units();
  const bool whole = units % kOne == 0;
  switch (range) {
    case NumberRange::kAboveZero:
      return units > 0;
    case NumberRange::kZeroOrMore:
      return units >= 0;
    case NumberRange::kGuests:
      return whole && units >= kOne;
    case NumberRange::kCount:
      return whole && units >= 0;
    case NumberRange::kPercent:
      return units >= 0 && units <= 100 * kOne;
  }
  return false;
}

// The narrowest width of the fields named `at.field` (a field may stand
// twice in a line); nullopt when the table has no such field, the largest
// size_t for a field that runs to the end of the line.
std::optional<std::size_t> FieldWidth(const GateNumberField& at) {
  const gate::LineLayout* layout = gate::FindLineLayout(at.code, at.kind);
  if (layout == nullptr) return std::nullopt;
  std::optional<std::size_t> width;
  for (const gate::GateField& field : layout->fields) {
    if (field.name != at.field) continue;
    const std::size_t columns = field.width == gate::kRestOfLine
                                    ? std::numeric_limits<std::size_t>::max()
                                    : static_cast<std::size_t>(field.width);
    width = std::min(width.value_or(columns), columns);
  }
  return width;
}

}  // namespace

std::optional<std::string> GateNumberText(const GateNumberField& at,
                                          std::string_view text,
                                          NumberRange range, Presence presence,
                                          bool negate) {
  const std::optional<std::size_t> width = FieldWidth(at);
  if (!width) return std::nullopt;
  if (text.find_first_not_of(' ') == std::string_view::npos) {
    if (presence == Presence::kOptional) return std::string();
    return std::nullopt;
  }
  const std::optional<Money> value = platform::money::ParseMoney(text);
  if (!value || !InRange(*value, range)) return std::nullopt;
  const std::string written =
      platform::money::FormatMoney(negate ? -*value : *value);
  if (written.size() > *width) return std::nullopt;
  return written;
}

std::string LineNumbers::Take(std::string_view field, std::string_view text,
                              NumberRange range, Presence presence,
                              std::string refusal, bool negate) {
  std::optional<std::string> written =
      GateNumberText({code_, kind_, field}, text, range, presence, negate);
  if (!written) {
    if (!refusal_) refusal_ = std::move(refusal);
    return {};
  }
  return std::move(*written);
}

std::string ShownNumber(std::string_view text) {
  if (text.empty()) return "空";
  return platform::text::BlankControlBytes(
      gateway::data::LogExcerpt(text, kShownBytes));
}

std::string NumberRefusal(std::string_view label, std::string_view text) {
  return std::string(label) + " " + ShownNumber(text) + " 错误.";
}

std::string OrderQuantityRefusal(std::string_view dish_code,
                                 std::string_view text) {
  const std::optional<Money> value = platform::money::ParseMoney(text);
  const std::string shown =
      value ? platform::money::FormatMoney2(*value) : ShownNumber(text);
  return std::string(dish_code) + " 点菜数量 " + shown + " 错误.";
}

std::string CancelQuantityRefusal(std::string_view text) {
  return ShownNumber(text) + " 退单数量不正确.";
}

std::optional<std::string> CheckDishLineNumbers(std::string_view code,
                                                std::string_view dish,
                                                DishNumbers& numbers) {
  LineNumbers line(code, gate::LineKind::kDish);
  const auto refusal = [dish](std::string_view label, std::string_view text) {
    return std::string(dish) + " " + NumberRefusal(label, text);
  };
  numbers.quantity = line.Take("quantity", numbers.quantity,
                               NumberRange::kAboveZero, Presence::kRequired,
                               OrderQuantityRefusal(dish, numbers.quantity));
  if (numbers.price != "-1") {
    numbers.price =
        line.Take("price", numbers.price, NumberRange::kZeroOrMore,
                  Presence::kOptional, refusal("单价", numbers.price));
  }
  numbers.added_amount =
      line.Take("added_amount", numbers.added_amount, NumberRange::kZeroOrMore,
                Presence::kOptional, refusal("加价", numbers.added_amount));
  numbers.qty2 =
      line.Take("qty2", numbers.qty2, NumberRange::kZeroOrMore,
                Presence::kOptional, refusal("辅助数量", numbers.qty2));
  numbers.addon =
      line.Take("addon", numbers.addon, NumberRange::kZeroOrMore,
                Presence::kOptional, refusal("附加金额", numbers.addon));
  return line.refusal();
}

}  // namespace gateway::protocol
