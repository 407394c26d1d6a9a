// The code-payment record from the command line (ZQ --codes, ZQ
// --resolve-code): the charges whose outcome is not known listed, and one
// resolved by the cashier after checking the platform's merchant records.
// Each command reads and writes the record within the settings file's guard,
// the one the running gateway takes, so it may run beside the gateway; the
// next try of the code reads what it wrote. Main thread of the command.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "gateway/pay/codepay_record.h"

namespace gateway::pay {

// What a command says and how it ends: 0 done, 1 refused.
struct CodePayCommandResult {
  int exit_code = 0;
  std::string out;  // for standard output
  std::string err;  // for standard error: the refusal
};

// One line per charge whose outcome is not known: the code, the merchant
// order number, the amount in yuan, the desk, the bill and the time it was
// sent (tabs; an empty field where the entry has none). Refused when the
// settings file `ini_file` cannot be read.
CodePayCommandResult ListUnknownCodes(const std::filesystem::path& ini_file);

// Resolves the charge of `code` whose outcome is not known: `verdict` "paid"
// with `order_id`, the platform's order id of the paid order (the waiter's
// next try of the code then reports it without charging), or "unpaid" (the
// entry goes: the code may be charged again). Refused for a malformed code,
// verdict or order id, a code without such an entry, and a file that cannot
// be read or written.
CodePayCommandResult ResolveCode(const std::filesystem::path& ini_file,
                                 std::string_view code,
                                 std::string_view verdict,
                                 std::optional<std::string_view> order_id,
                                 CodePayTime now);

}  // namespace gateway::pay
