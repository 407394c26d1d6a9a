// The keys the edits of the checkout dialog take: the card and member number
// fields digits only, the money fields by the money-key rule, the member code
// dialog's input digits and points. Text that is pasted or dropped goes
// through the same rule a character at a time. UTF-8; pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace backoffice::checkout {

enum class FieldKeys {
  kAny,     // no filter
  kDigits,  // digits, Backspace, Enter, Delete
  kMoney,   // common::AcceptMoneyKey
  kCode,    // digits and ".", Backspace, Enter, Delete
};

// The keys of the dialog's edit named `control` (its object name).
FieldKeys KeysOfField(std::string_view control);

// Whether a field of `keys` takes `key` (a character, or 8 Backspace,
// 13 Enter, 127 Delete) typed at `caret` (0 = before the first character)
// into `text`.
bool AcceptFieldKey(FieldKeys keys, std::string_view text, std::size_t caret,
                    char key);

// A field's text and its caret (a byte offset into `text`).
struct FieldEdit {
  std::string text;
  std::size_t caret = 0;
};

// What a field of `keys` keeps of an edit that turned `before` into `after`
// (typed, pasted, dropped): the characters the edit inserted are typed one
// at a time at the caret through AcceptFieldKey and those refused are left
// out; what it deleted stays deleted. The caret ends after the last
// character taken. A text the rule would type as it stands comes back as it
// is.
FieldEdit FilterFieldEdit(FieldKeys keys, std::string_view before,
                          std::string_view after);

}  // namespace backoffice::checkout
