// Integer division rounded half away from zero, as money shares and ratios
// are rounded (7 / 2 = 4, -7 / 2 = -4). The operands are 128-bit so that a
// product of two amounts can be divided exactly. Pure; any thread.
#pragma once

#include <cstdint>

namespace platform::money {

// numerator / denominator rounded half away from zero, for either sign of
// either operand. Throws std::domain_error when `denominator` is 0 and
// std::overflow_error when the quotient's magnitude exceeds INT64_MAX.
std::int64_t DivideRounded(__int128 numerator, __int128 denominator);

}  // namespace platform::money
