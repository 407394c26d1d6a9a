// Fuzz target (libFuzzer, clang): money texts from outside never crash the
// parser, and whatever it accepts formats and reads back to the same amount.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/money/money_text.h"
#include "platform/money/quantity.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace platform::money;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<Money> amount = ParseMoney(text);
  if (amount) {
    if (ParseMoney(FormatMoneyFixed(*amount, 4)) != amount) std::abort();
    (void)FormatMoney(*amount);
    (void)FormatMoney2(*amount);
  }
  (void)ParseQuantity(text);
  return 0;
}
