/*
 * Refuses a command that would leave a bill whose total, or whose amount due, is wider in
 * two-decimal text than the gateway's answer amount field. The total is checked first. It is then
 * rounded by the precision mode read from the database, and the result is checked again. A command
 * that lowers the total skips both checks.
 */
#include "backend/commands/carried_bill.h"

#include "backoffice/summary/round_amount.h"
#include "backoffice/summary/summary_params.h"
#include "gate/gate_layout.h"
#include "platform/core/error.h"
#include "platform/money/money_text.h"

namespace backend {

using platform::money::Money;

bool FitsAnswerAmount(Money amount) {
  // Compares the byte length of the formatted text.
  return platform::money::FormatMoney2(amount).size() <=
         static_cast<std::size_t>(gate::kAnswerAmountChars);
}

void RefuseWidth(std::string_view what, std::string_view label,
                 std::string_view value, int width, std::string_view action) {
  throw platform::core::Refusal(
      std::string(what) + " " + std::string(label) + " " + std::string(value) +
      " 超出 " + std::to_string(width) + " 位," + std::string(action) + ".");
}

void CheckCarriedBill(platform::db::Connection& conn, std::string_view desk,
                      Money total, std::string_view action,
                      std::optional<Money> before) {
  // A lowered total returns here even when it is still too wide, so the bill can be brought back
  // within the width.
  if (before && total < *before) return;
  if (!FitsAnswerAmount(total)) {
    RefuseWidth(desk, "账单合计", platform::money::FormatMoney2(total),
                gate::kAnswerAmountChars, action);
  }
  // Rounding can change the width, so the amount due needs its own check.
  const Money due = backoffice::summary::RoundAmount(
      backoffice::summary::CollectPrecisionMode(conn), total);
  if (!FitsAnswerAmount(due)) {
    RefuseWidth(desk, "应收", platform::money::FormatMoney2(due),
                gate::kAnswerAmountChars, action);
  }
}

}  // namespace backend
