// The numbers a handheld sends into gate lines (quantities, prices, guests,
// amounts): each is checked against the range of what it counts and against
// the columns the gate-line table (gate/gate_layout.h) gives its field, before
// anything is sent on or written, so no number is ever cut to fit. Pure
// functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "gate/gate_layout.h"
#include "platform/money/money.h"

namespace gateway::protocol {

// An amount of money a handheld sends (a bill, a payment, a balance, a
// charge, a discount), read by the one rule of every command that reads
// one: a decimal yuan text (ParseMoney's form) without a digit other than 0
// past the fen. "12.5", "12.50" and "12.500" are 12.50; "9999.999" and
// "9999.994" are no amount (nullopt), as is a text that is no number.
// Nobody can pay past the fen, and rounding or cutting such a text would
// settle or charge an amount the handheld never showed.
[[nodiscard]] std::optional<platform::money::Money> ParseHandheldAmount(
    std::string_view text);

// What a number may be.
enum class NumberRange {
  kAboveZero,   // a quantity ordered, cancelled or weighed
  kZeroOrMore,  // a price, a second quantity
  kAmount,      // an amount of money (ParseHandheldAmount), 0 or more
  kGuests,      // a whole number of guests, at least 1
  kCount,       // a whole number, 0 or more
  kPercent,     // a rate from 0 to 100
};

enum class Presence {
  kRequired,  // an empty text is refused
  kOptional,  // an empty text leaves the field blank
};

// A number field of the table: field `field` of the `kind` lines of `code`.
struct GateNumberField {
  std::string_view code;
  gate::LineKind kind;
  std::string_view field;
};

// The text field `at` carries for the handheld's number `text`: the number's
// shortest decimal form ("12.50" gives 12.5), negated when `negate`, when
// `text` is a number within `range` and that form fits the narrowest columns
// the table gives the field. An empty `text` gives "" when `presence` is
// kOptional. nullopt for anything else: no number, out of range, too wide.
std::optional<std::string> GateNumberText(const GateNumberField& at,
                                          std::string_view text,
                                          NumberRange range, Presence presence,
                                          bool negate = false);

// The numbers of one line, checked in turn: Take gives each number's text
// for its field; the first number that cannot go leaves its refusal, and the
// line must then not be sent.
class LineNumbers {
 public:
  LineNumbers(std::string_view code, gate::LineKind kind);

  // GateNumberText of `text` for `field`; "" when it cannot go (the first
  // such number keeps `refusal`).
  std::string Take(std::string_view field, std::string_view text,
                   NumberRange range, Presence presence, std::string refusal,
                   bool negate = false);
  // The same with the refusal made by `refusal()` only when it is kept (a
  // dish line's numbers nearly always go).
  template <typename MakeRefusal>
    requires std::is_invocable_r_v<std::string, MakeRefusal&>
  std::string Take(std::string_view field, std::string_view text,
                   NumberRange range, Presence presence,
                   MakeRefusal&& refusal, bool negate = false) {
    std::optional<std::string> written = Text(field, text, range, presence,
                                              negate);
    if (!written) {
      if (!refusal_) refusal_ = refusal();
      return {};
    }
    return std::move(*written);
  }

  // The refusal of the first number that could not go.
  const std::optional<std::string>& refusal() const { return refusal_; }

 private:
  std::optional<std::string> Text(std::string_view field,
                                  std::string_view text, NumberRange range,
                                  Presence presence, bool negate) const;

  const gate::LineLayout* layout_;  // looked up once for the line's numbers
  std::optional<std::string> refusal_;
};

// The numbers of one dish line (DC and DCJZ kDish) as the handheld gave them.
struct DishNumbers {
  std::string quantity, price, added_amount, qty2, addon;
};

// Turns `numbers` into the texts the dish line of `code` carries; returns
// the refusal of the first that cannot go (then `numbers` is not to be
// sent). The quantity must be above 0; the price, the amounts and the second
// quantity may be empty and are never negative, except the price "-1" that
// asks the back-end for the menu's price. `dish` names the dish in the
// refusal.
std::optional<std::string> CheckDishLineNumbers(std::string_view code,
                                                std::string_view dish,
                                                DishNumbers& numbers);

// The handheld's text as a refusal shows it: "空" (empty) for an empty text,
// else the text cut to 20 bytes on a character boundary.
std::string ShownNumber(std::string_view text);

// The refusal of a number without a text of its own: `label` (what the number
// is, e.g. "人数"), a blank, the shown value and " 错误.".
std::string NumberRefusal(std::string_view label, std::string_view text);

// The refusal of an ordered quantity, as the back-end words it:
// "%s 点菜数量 %.2f 错误." with the dish code; a text that is no number is
// shown as it came.
std::string OrderQuantityRefusal(std::string_view dish_code,
                                 std::string_view text);

// The refusal of a cancelled quantity, as the back-end words it: the quantity
// followed by " 退单数量不正确.".
std::string CancelQuantityRefusal(std::string_view text);

}  // namespace gateway::protocol
