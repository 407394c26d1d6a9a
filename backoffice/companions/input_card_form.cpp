/*
 * Implements the member-card dialog's model. FormCreate reads the mode from field 1 and sets the
 * caption and prompt, edtCardChange keeps the typed text, and btnOkClick checks that text and
 * answers through Hint or Refuse, or through Accept. In mode 1 the text is first reduced to a card
 * number by CardNumberFromInput, then looked up by CheckMemberCard, which consents with card id,
 * guest id, a member-price flag and guest name. In mode 2 the trimmed code is accepted as it is
 * once it fits one reply field. Any other mode leaves can_ok false, so OK does nothing.
 */
#include "backoffice/companions/input_card_form.h"

#include <exception>
#include <optional>
#include <utility>

#include "backoffice/companions/companion_fields.h"
#include "platform/db/connection.h"
#include "platform/text/trim.h"

namespace backoffice::companions {
namespace {

using platform::text::TrimBlanks;

namespace db = platform::db;

// Guest-credit cards (CardParent_ID 4) carry no member prices.
constexpr std::int64_t kCreditCardParent = 4;

// A field of a reply must not hold the separator, and a code nothing that
// could end a line.
bool FitsOneField(std::string_view text) {
  // Bytes of UTF-8 multibyte characters are all 0x80 or above, so Chinese text passes; only ';',
  // the ASCII control bytes below 0x20 and 0x7F are rejected.
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == ';' || byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

// Characters, not bytes, of a UTF-8 text.
std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    // Counts every byte that is not a continuation byte (10xxxxxx), so each UTF-8 sequence counts
    // once: "赵" is three bytes but one character.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace

std::string CardNumberFromInput(std::string_view text) {
  std::string card(TrimBlanks(text));
  // Track 2 ";number=...?" or track 1 "%Bnumber^...?" of a swiped card.
  if (card.size() >= 2 && (card.front() == ';' || card.front() == '%') &&
      card.back() == '?') {
    // Drops the start sentinel and the closing '?': ";800001=4912?" becomes "800001=4912".
    std::string inner = card.substr(1, card.size() - 2);
    // The 'B' after '%' is the track-1 format code, not part of the number; without it the text is
    // searched as it is.
    if (card.front() == '%' && !inner.empty() && inner.front() == 'B') {
      inner.erase(0, 1);
    }
    // Without a separator find_first_of gives npos and substr(0, npos) keeps the whole text, so
    // ";800001?" gives "800001".
    const std::size_t separator = inner.find_first_of("=^");
    card = TrimBlanks(inner.substr(0, separator));
  }
  return card;
}

InputCardForm::InputCardForm(CallerDatabase database)
    : database_(std::move(database)) {}

void InputCardForm::FormCreate(std::string_view params) {
  const RequestFields fields(params);
  // 0 is the default passed for field 1, so a request without a mode falls to the refusal below.
  state_.mode = fields.Number(1, 0);
  if (state_.mode == 1) {
    state_.caption = "会员卡";
    state_.prompt = "请输入或刷会员卡号：";
  } else if (state_.mode == 2) {
    state_.caption = "会员号";
    state_.prompt = "请输入会员号或扫描会员码：";
    state_.card_text = TrimBlanks(fields.Text(2));
  } else {
    // can_ok stays false, so btnOkClick ignores every later OK and the reason stays shown.
    return Refuse("会员卡请求不正确.");
  }
  state_.can_ok = true;
}

void InputCardForm::edtCardChange(std::string_view text) {
  state_.card_text = std::string(text);
}

void InputCardForm::btnOkClick() {
  // OK does nothing once the dialog is closed or when FormCreate refused the request.
  if (closed() || !state_.can_ok) return;
  if (state_.mode == 1) {
    const std::string card = CardNumberFromInput(state_.card_text);
    if (card.empty()) return Hint("请输入会员卡号.");
    // The limit counts characters, not bytes: with kMaxCardLength 20 a 21-digit number is refused.
    // The test shows "80;0001" reported as "80,0001" through ReplyField.
    if (!FitsOneField(card) || CharacterCount(card) > kMaxCardLength) {
      return Refuse("卡号 " + ReplyField(card) + " 不正确.");
    }
    return CheckMemberCard(card);
  }
  // Mode 2 takes the trimmed text directly, without the track parsing of mode 1.
  const std::string code(TrimBlanks(state_.card_text));
  if (code.empty()) return Hint("请输入会员号.");
  if (!FitsOneField(code) || CharacterCount(code) > kMaxCodeLength) {
    return Refuse("会员号不正确.");
  }
  Accept({code});
}

void InputCardForm::CheckMemberCard(const std::string& card) {
  bool found = false;
  bool reported_lost = false;
  bool member_prices = false;
  std::string card_id, guest_id, guest_name;
  try {
    // A failure to open or query arrives as an exception and is refused with its text; nothing is
    // accepted.
    db::Connection conn = OpenCallerDatabase(database_);
    const std::optional<db::Row> row = conn.QueryFirst(
        "SELECT Card_ID, Guest_ID, Guest_Name, CardParent_ID, ifLost "
        "FROM H_B_Card WHERE Card_ID=?",
        {card});
    if (row) {
      found = true;
      // A card counts as lost by its own ifLost flag or by a row in H_S_LostCardRecord; the second
      // query runs only when the flag is false.
      reported_lost =
          row->AsBool("ifLost") ||
          conn.QueryFirst(
                  "SELECT Card_ID FROM H_S_LostCardRecord WHERE Card_ID=?",
                  {card})
              .has_value();
      // CardParent_ID 4 puts "0" in the consent, any other value "1"; card 900001 in the test
      // answers "0".
      member_prices = row->AsInt("CardParent_ID") != kCreditCardParent;
      // The reply takes the stored values, trimmed, rather than the typed text.
      card_id = TrimBlanks(row->AsText("Card_ID"));
      guest_id = TrimBlanks(row->AsText("Guest_ID"));
      guest_name = TrimBlanks(row->AsText("Guest_Name"));
    }
  } catch (const std::exception& error) {
    return Refuse(std::string("读取会员卡失败,") + error.what());
  }
  // These refusals come after the try block, when the connection has already gone out of scope.
  if (!found) return Refuse("卡号 " + card + " 不存在.");
  if (reported_lost) return Refuse("卡 " + card + " 已挂失,不能继续使用.");
  Accept({card_id, guest_id, member_prices ? "1" : "0", guest_name});
}

// btnCancelClick follows in every case: after a consent the reply stays "0;6200;" in the test, and
// after a refusal it ends as "1;reason;".
void InputCardForm::AnswerFromScript(const ScriptSection& script) {
  if (!script.cancel()) {
    edtCardChange(script.Value("Card").value_or(""));
    btnOkClick();
  }
  btnCancelClick();
}

}  // namespace backoffice::companions
