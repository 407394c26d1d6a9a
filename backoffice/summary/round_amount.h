// `RoundAmount`: the summary library's rounding of an amount due by the money
// precision mode (H_S_CheckPrecision.PrecisionNum), on the suite's one money
// type. Pure; any thread.
#pragma once

#include "platform/money/money.h"

namespace backoffice::summary {

// `amount` rounded by `mode` exactly as the checkout's RoundMoney rounds it
// (0/2/4: half up, down, up to 0.1; 1/3/5: half up, down, up to 1; other
// modes unchanged; whole amounts unchanged; a negative amount by its
// magnitude, keeping its sign).
platform::money::Money RoundAmount(int mode, platform::money::Money amount);

}  // namespace backoffice::summary
