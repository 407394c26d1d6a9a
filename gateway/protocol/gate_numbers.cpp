/*
 * Checks and formats the numbers written into gate lines. Each number is checked against the
 * layout of its line, found from gate code and line kind. NumberText takes the narrowest width of
 * the named field, refuses when the field is absent, and treats blank text as empty or refused
 * depending on presence. It then parses the text (amounts with ParseHandheldAmount), checks its
 * range, and refuses a formatted result wider than the field. LineNumbers holds one layout for
 * many fields; its Take records refusals, which CheckDishLineNumbers reads back after checking a
 * dish line. The remaining functions build the Chinese refusal texts.
 */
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

// Money is kept in integer units; a value is whole when it has no units below one yuan.
constexpr std::int64_t kOne = Money::kUnitsPerYuan;
constexpr std::size_t kShownBytes = 20;

bool InRange(Money value, NumberRange range) {
  const std::int64_t units = value.units();
  const bool whole = units % kOne == 0;
  switch (range) {
    case NumberRange::kAboveZero:
      return units > 0;
    case NumberRange::kZeroOrMore:
    case NumberRange::kAmount:
      return units >= 0;
    case NumberRange::kGuests:
      // Guests must be whole and at least one: "2" goes, "0" and "1.5" are refused.
      return whole && units >= kOne;
    case NumberRange::kCount:
      return whole && units >= 0;
    case NumberRange::kPercent:
      // Percent is inclusive at both ends: 0 and 100 go, 100.01 is refused.
      return units >= 0 && units <= 100 * kOne;
  }
  return false;
}

// The narrowest width of the fields named `name` of `layout` (a field may
// stand twice in a line); nullopt when the line has no such field (or there
// is no such line), the largest size_t for a field that runs to the end of
// the line.
std::optional<std::size_t> FieldWidth(const gate::LineLayout* layout,
                                      std::string_view name) {
  if (layout == nullptr) return std::nullopt;
  std::optional<std::size_t> width;
  for (const gate::GateField& field : layout->fields) {
    if (field.name != name) continue;
    // A field running to the end of the line maps to the largest size_t, so any fixed-width
    // occurrence of the same name is narrower and wins.
    const std::size_t columns = field.width == gate::kRestOfLine
                                    ? std::numeric_limits<std::size_t>::max()
                                    : static_cast<std::size_t>(field.width);
    // For occurrences 5 and 3 columns wide, the first sets 5 and the second lowers it to 3.
    width = std::min(width.value_or(columns), columns);
  }
  return width;
}

std::optional<std::string> NumberText(const gate::LineLayout* layout,
                                      std::string_view field,
                                      std::string_view text, NumberRange range,
                                      Presence presence, bool negate) {
  const std::optional<std::size_t> width = FieldWidth(layout, field);
  // A field missing from the layout refuses every text, even a blank one.
  if (!width) return std::nullopt;
  if (text.find_first_not_of(' ') == std::string_view::npos) {
    if (presence == Presence::kOptional) return std::string();
    return std::nullopt;
  }
  const std::optional<Money> value = range == NumberRange::kAmount
                                         ? ParseHandheldAmount(text)
                                         : platform::money::ParseMoney(text);
  if (!value || !InRange(*value, range)) return std::nullopt;
  // The sign is applied before formatting, so a minus sign counts against the field width.
  const std::string written =
      platform::money::FormatMoney(negate ? -*value : *value);
  // Text too wide for the field is refused rather than cut.
  if (written.size() > *width) return std::nullopt;
  return written;
}

}  // namespace

std::optional<Money> ParseHandheldAmount(std::string_view text) {
  const std::optional<Money> value = platform::money::ParseMoney(text);
  if (!value) return std::nullopt;
  // The digits themselves, not the value: ParseMoney rounds past the fourth.
  const std::size_t point = text.find('.');
  if (point != std::string_view::npos) {
    // Starts at the third decimal digit and stops at the first non-digit: "1.230" goes, "1.234" is
    // refused.
    for (std::size_t at = point + 3;
         at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
      if (text[at] != '0') return std::nullopt;
    }
  }
  return value;
}

std::optional<std::string> GateNumberText(const GateNumberField& at,
                                          std::string_view text,
                                          NumberRange range, Presence presence,
                                          bool negate) {
  return NumberText(gate::FindLineLayout(at.code, at.kind), at.field, text,
                    range, presence, negate);
}

LineNumbers::LineNumbers(std::string_view code, gate::LineKind kind)
    : layout_(gate::FindLineLayout(code, kind)) {}

std::optional<std::string> LineNumbers::Text(std::string_view field,
                                             std::string_view text,
                                             NumberRange range,
                                             Presence presence,
                                             bool negate) const {
  return NumberText(layout_, field, text, range, presence, negate);
}

std::string LineNumbers::Take(std::string_view field, std::string_view text,
                              NumberRange range, Presence presence,
                              std::string refusal, bool negate) {
  // Wraps the ready text in a callable and delegates to the other Take overload.
  return Take(
      field, text, range, presence,
      [&refusal] { return std::move(refusal); }, negate);
}

std::string ShownNumber(std::string_view text) {
  // Empty text shows as "空"; other text is cut to a 20-byte excerpt with control bytes blanked.
  if (text.empty()) return "空";
  return platform::text::BlankControlBytes(
      gateway::data::LogExcerpt(text, kShownBytes));
}

std::string NumberRefusal(std::string_view label, std::string_view text) {
  // NumberRefusal("单价", "abc") gives "单价 abc 错误.".
  return std::string(label) + " " + ShownNumber(text) + " 错误.";
}

std::string OrderQuantityRefusal(std::string_view dish_code,
                                 std::string_view text) {
  const std::optional<Money> value = platform::money::ParseMoney(text);
  // A parseable quantity is shown through FormatMoney2, anything else as the raw excerpt.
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
  // The refusal of an amount, made only for one that cannot go.
  const auto take = [&line, dish](std::string_view field, std::string& text,
                                  std::string_view label) {
    // The amount is overwritten with what Take returns, and its refusal names the dish first.
    text = line.Take(field, text, NumberRange::kZeroOrMore,
                     Presence::kOptional, [dish, label, &text] {
                       return std::string(dish) + " " +
                              NumberRefusal(label, text);
                     });
  };
  // The quantity is required and must be above zero.
  numbers.quantity = line.Take(
      "quantity", numbers.quantity, NumberRange::kAboveZero,
      Presence::kRequired,
      [dish, &numbers] { return OrderQuantityRefusal(dish, numbers.quantity); });
  // A price of exactly "-1" is left unchecked and unchanged.
  if (numbers.price != "-1") take("price", numbers.price, "单价");
  take("added_amount", numbers.added_amount, "加价");
  take("qty2", numbers.qty2, "辅助数量");
  take("addon", numbers.addon, "附加金额");
  // Returns whatever refusal the shared LineNumbers recorded while the fields above were checked.
  return line.refusal();
}

}  // namespace gateway::protocol
