// `RoundMoney`: the rounding of an amount due by the money precision mode of
// H_S_CheckPrecision.PrecisionNum. Pure; any thread.
#pragma once

#include "platform/money/money.h"

namespace backoffice::common {

// The precision modes.
enum class PrecisionMode : int {
  kHalfUpToJiao = 0,  // 12.35 -> 12.4
  kHalfUpToYuan = 1,  // 12.5 -> 13
  kDownToJiao = 2,    // 12.39 -> 12.3
  kDownToYuan = 3,    // 12.99 -> 12
  kUpToJiao = 4,      // 12.31 -> 12.4
  kUpToYuan = 5,      // 12.01 -> 13
  kNoRounding = 7,    // what the checkout takes for values outside 0-7
};

// `amount` rounded by `mode`:
//   0  to 0.1, half up      2  to 0.1, down      4  to 0.1, up
//   1  to 1, half up        3  to 1, down        5  to 1, up
//   any other mode: unchanged.
// Modes other than 1 first round the amount to the fen, half up (12.345 is
// 12.35, 12.001 is 12.00), and leave a whole-yuan amount as it is. A negative
// amount is rounded by its magnitude and keeps its sign (-12.35 -> -12.4 in
// mode 0), so a refund rounds as its sale does.
platform::money::Money RoundMoney(int mode, platform::money::Money amount);

}  // namespace backoffice::common
