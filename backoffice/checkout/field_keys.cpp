/*
 * Assigns each checkout edit a key filter by its object name and applies that filter to single
 * keys and to whole edits. FilterFieldEdit finds the bytes an edit kept at both ends and moves
 * both ends back onto UTF-8 character boundaries. It then replays each inserted byte through
 * AcceptFieldKey at a caret that advances with every byte taken. Money fields defer to
 * common::AcceptMoneyKey, which sees the text as rebuilt so far.
 */
#include "backoffice/checkout/field_keys.h"

#include <algorithm>

#include "backoffice/common/rules/form_rules.h"

namespace backoffice::checkout {
namespace {

constexpr char kBackspace = 8;
constexpr char kEnter = 13;
constexpr char kDelete = 127;

bool IsDigit(char key) { return key >= '0' && key <= '9'; }

// A byte that continues a UTF-8 character.
bool Continues(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

}  // namespace

FieldKeys KeysOfField(std::string_view control) {
  static constexpr std::string_view kDigitFields[] = {
      "edtSaveCardID", "edtWshCode", "edtOnLineCardID"};
  static constexpr std::string_view kMoneyFields[] = {
      "edtPayMoney",       "edtInvoiceMoney", "edtCardPayFor",
      "edtSaveCardMoneys", "edtMoneys",       "edtWshCzje",
      "edtWshJfJe",        "edtOnLineCzJe",   "edtOnLineJfje"};
  if (std::ranges::find(kDigitFields, control) != std::end(kDigitFields)) {
    return FieldKeys::kDigits;
  }
  if (std::ranges::find(kMoneyFields, control) != std::end(kMoneyFields)) {
    return FieldKeys::kMoney;
  }
  // Every name not listed, edtInput aside, gets kAny and is not filtered.
  if (control == "edtInput") return FieldKeys::kCode;
  return FieldKeys::kAny;
}

bool AcceptFieldKey(FieldKeys keys, std::string_view text, std::size_t caret,
                    char key) {
  const bool control_key = key == kBackspace || key == kEnter || key == kDelete;
  switch (keys) {
    case FieldKeys::kAny:
      return true;
    case FieldKeys::kDigits:
      return control_key || IsDigit(key);
    case FieldKeys::kMoney:
      return common::AcceptMoneyKey(text, caret, key);
    case FieldKeys::kCode:
      return control_key || IsDigit(key) || key == '.';
  }
  // Reached only for a value outside the four enumerators.
  return false;
}

FieldEdit FilterFieldEdit(FieldKeys keys, std::string_view before,
                          std::string_view after) {
  // The edit kept `after`'s first `head` and last `tail` bytes of `before`
  // and inserted what lies between them; both ends stop on whole characters.
  std::size_t head = 0;
  const std::size_t shorter = std::min(before.size(), after.size());
  while (head < shorter && before[head] == after[head]) ++head;
  while (head > 0 && head < after.size() && Continues(after[head])) --head;
  std::size_t tail = 0;
  // Capping tail at shorter - head keeps the kept ends from overlapping. For "12.34" to "12.345",
  // head is 5 and tail 0, so only "5" is replayed.
  while (tail < shorter - head &&
         before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) {
    ++tail;
  }
  while (tail > 0 && Continues(after[after.size() - tail])) --tail;
  FieldEdit kept;
  kept.text = std::string(after.substr(0, head));
  kept.text += after.substr(after.size() - tail);
  kept.caret = head;
  // Each byte is replayed separately, UTF-8 continuation bytes included, so digit and code fields
  // refuse every byte of a non-ASCII character.
  for (const char key : after.substr(head, after.size() - head - tail)) {
    // Control bytes are dropped before the filter, so even a kAny field never inserts them.
    if (key == kBackspace || key == kEnter || key == kDelete) continue;
    if (!AcceptFieldKey(keys, kept.text, kept.caret, key)) continue;
    kept.text.insert(kept.caret, 1, key);
    ++kept.caret;
  }
  return kept;
}

}  // namespace backoffice::checkout
