// The code-payment record from the command line (ZQ --codes, ZQ
// --resolve-code): the charges whose outcome is not known listed, and one
// resolved by a person, as its platform confirms it (or forced, with a
// reason). Each command reads and writes the record within the settings
// file's guard, the one the running gateway takes, so it may run beside the
// gateway; the next try of the code reads what it wrote. Main thread of the
// command.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gateway/pay/codepay_record.h"
#include "gateway/pay/pay_channel.h"

namespace gateway::pay {

// What a command says and how it ends: 0 done, 1 refused.
struct CodePayCommandResult {
  int exit_code = 0;
  std::string out;  // for standard output
  std::string err;  // for standard error: the refusal
};

// A header, then one line per charge whose outcome is not known: the code,
// the merchant order number, the amount in yuan with its fen, the desk, the
// bill and the local time it was sent (tabs; an empty field where the entry
// has none); one line saying so when there is none. Refused when the
// settings file `ini_file` cannot be read.
CodePayCommandResult ListUnknownCodes(const std::filesystem::path& ini_file);

// Asks a charge's platform and keeps the payment log of a resolution.
class ChargeAsker {
 public:
  virtual ~ChargeAsker() = default;
  // The platform's word on the charge of `code` for `bill` (the wallet of
  // the bill, else of the code), found by what its entry names.
  virtual PlatformWord AskCharge(std::string_view code,
                                 const std::optional<CodePayBill>& bill,
                                 const UnconfirmedCharge& charge) = 0;
  // The platform's word on its order `order_id`.
  virtual PlatformWord AskOrder(std::string_view code,
                                const std::optional<CodePayBill>& bill,
                                const std::string& order_id) = 0;
  // One line of the payment log.
  virtual void Log(std::string_view line) = 0;
};

// The asker of the program folder's payment settings (the engine's
// channels, never the bank payment library) and its payment log. Throws
// platform::core::IoError when the settings cannot be read.
std::unique_ptr<ChargeAsker> MakeEngineAsker();

// What a person says of a charge whose outcome is not known.
struct CodeResolution {
  std::string_view code;
  std::string_view verdict;  // "paid" or "unpaid"
  // The platform's order id of the paid order ("paid" only).
  std::optional<std::string_view> order_id;
  // Given: resolved as said whatever the platform says, the reason logged.
  std::optional<std::string_view> forced_reason;
};

// Resolves the charge of `said.code` whose outcome is not known: "paid"
// (the waiter's next try of the code then reports the order without
// charging) or "unpaid" (the entry goes: the code may be charged again).
// An order that another code's entry or a booked settlement's claim holds
// (CodePayRecord::HolderOf) is refused first, forced or not, before any
// platform is asked. Then the platform is asked (`asker`): "unpaid" stands
// only when it says nothing was taken, "paid" only when it says the charge
// is paid as that order (where only the order can be asked: that order is
// paid, and, where its answers name the charge an order paid, that it names
// this one); any other word refuses, unless forced with a reason. Refused also
// for a malformed code, verdict, order id or reason, a code without such an
// entry, an entry the gateway changed meanwhile, and a file that cannot be read
// or written: nothing then changes. Every resolution is one line of the payment
// log.
CodePayCommandResult ResolveCode(const std::filesystem::path& ini_file,
                                 const CodeResolution& said, CodePayTime now,
                                 ChargeAsker& asker);

}  // namespace gateway::pay
