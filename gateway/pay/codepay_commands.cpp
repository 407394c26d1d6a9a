#include "gateway/pay/codepay_commands.h"

#include <algorithm>
#include <exception>

#include "gateway/pay/pay_code.h"
#include "gateway/pay/pay_money.h"

namespace gateway::pay {
namespace {

// The platforms' order ids: letters, digits, '_' and '-'.
constexpr std::size_t kMaxOrderIdSize = 64;

bool IsOrderId(std::string_view id) {
  return !id.empty() && id.size() <= kMaxOrderIdSize &&
         std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                  (c >= 'a' && c <= 'z') || c == '_' || c == '-';
         });
}

CodePayCommandResult Refused(const std::string& line) {
  return {1, "", "ZQ: " + line + "\n"};
}

}  // namespace

CodePayCommandResult ListUnknownCodes(const std::filesystem::path& ini_file) {
  CodePayCommandResult result;
  try {
    for (const auto& [code, entry] : CodePayRecord(ini_file).ReadAll()) {
      const std::optional<UnconfirmedCharge> charge =
          ReadUnconfirmed(entry.value);
      if (!charge) continue;
      const CodePayBill bill = entry.bill.value_or(CodePayBill{});
      result.out += code + "\t" + charge->number + "\t" +
                    (entry.bill ? FenToYuanText(bill.fen) : "") + "\t" +
                    bill.desk + "\t" + bill.bill + "\t" + charge->sent_at +
                    "\n";
    }
  } catch (const std::exception& error) {
    return Refused(std::string("付款码记录无法读取 (the record cannot be "
                               "read): ") +
                   error.what());
  }
  return result;
}

CodePayCommandResult ResolveCode(const std::filesystem::path& ini_file,
                                 std::string_view code,
                                 std::string_view verdict,
                                 std::optional<std::string_view> order_id,
                                 CodePayTime now) {
  if (!IsPayCode(code)) {
    return Refused("付款码无效 (malformed code: 1-64 letters and digits)");
  }
  const bool paid = verdict == "paid";
  if (!paid && verdict != "unpaid") {
    return Refused(
        "结果应为 paid 或 unpaid (the verdict is paid ORDER_ID or "
        "unpaid): " +
        std::string(verdict));
  }
  if (paid != order_id.has_value()) {
    return Refused(paid ? "paid 需要平台的支付单号 (paid needs the platform's "
                          "order id)"
                        : "unpaid 不带单号 (unpaid takes no order id)");
  }
  if (paid && !IsOrderId(*order_id)) {
    return Refused(
        "支付单号无效 (malformed order id: 1-64 letters, digits, "
        "_ and -)");
  }
  Resolution resolution = Resolution::kNoEntry;
  try {
    resolution = CodePayRecord(ini_file).ResolveUnconfirmed(
        code,
        paid ? std::optional<std::string>(std::string(*order_id))
             : std::nullopt,
        now);
  } catch (const std::exception& error) {
    return Refused(std::string("付款码记录无法写入, 未作改动 (the record "
                               "could not be written, nothing changed): ") +
                   error.what());
  }
  const std::string shown(code);
  switch (resolution) {
    case Resolution::kNoEntry:
      return Refused("没有此付款码的记录 (no entry for the code): " + shown);
    case Resolution::kNotUnconfirmed:
      return Refused(
          "此付款码的支付结果不是未知, 未作改动 (the outcome of "
          "the code is known, nothing changed): " +
          shown);
    case Resolution::kResolved:
      break;
  }
  return {0,
          paid ? "已记为已付: " + shown + " 单号 " + std::string(*order_id) +
                     " (recorded as paid)\n"
               : "已记为未付, 可重新扣款: " + shown +
                     " (recorded as not paid: the code may be charged)\n",
          ""};
}

}  // namespace gateway::pay
