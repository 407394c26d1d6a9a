// InputCardForm: the model of qvInputCard's dialog, the entry of a member
// card. Request "mode;1;": a card number typed or swiped, looked up in H_B_Card
// (unknown and lost cards are refused); consent "0;card;guest id;VIP flag;
// guest name;". Request "mode;2;card;": the member code of an online member
// platform, typed or scanned, prefilled with the bill's card; consent
// "0;code;". No Qt; the thread of the call.
#pragma once

#include <string>
#include <string_view>

#include "backoffice/companions/caller_database.h"
#include "backoffice/companions/companion_form.h"

namespace backoffice::companions {

struct InputCardState {
  int mode = 0;           // 1 member card, 2 online member code
  std::string caption;    // the window title
  std::string prompt;     // the label of the field
  std::string card_text;  // the field as typed (prefilled in mode 2)
  bool can_ok = false;
};

// The card number in a typed or swiped text: blanks around removed; a
// magnetic track as a keyboard reader sends it (";800001=...?" or
// "%...^...?") gives the number before its field separator.
std::string CardNumberFromInput(std::string_view text);

class InputCardForm final : public CompanionForm {
 public:
  // Longest card number (H_B_Card.Card_ID) and member code accepted.
  static constexpr std::size_t kMaxCardLength = 20;
  static constexpr std::size_t kMaxCodeLength = 64;

  explicit InputCardForm(CallerDatabase database);

  void FormCreate(std::string_view params);
  void edtCardChange(std::string_view text);
  // Mode 1: the card must be known and not lost. Mode 2: any code without
  // ";" or control characters. The reason of a refusal in the status line.
  void btnOkClick();
  // Key Card (the text typed).
  void AnswerFromScript(const ScriptSection& script) override;

  const InputCardState& state() const { return state_; }

 private:
  void CheckMemberCard(const std::string& card);

  CallerDatabase database_;
  InputCardState state_;
};

}  // namespace backoffice::companions
