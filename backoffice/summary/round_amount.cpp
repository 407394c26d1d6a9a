#include "backoffice/summary/round_amount.h"

#include "backoffice/common/rules/round_money.h"

namespace backoffice::summary {

// The library's own Double variant rounded the same two-decimal text as the
// checkout does; on exact money the two are one rule.
platform::money::Money RoundAmount(int mode, platform::money::Money amount) {
  return common::RoundMoney(mode, amount);
}

}  // namespace backoffice::summary
