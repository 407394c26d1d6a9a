#include "gate/gate_answer.h"

#include <stdexcept>
#include <string>

#include "platform/text/ascii_case.h"
#include "platform/text/cp936.h"
#include "platform/text/gbk_char.h"

namespace gate {
namespace {

using platform::text::EqualsIgnoringAsciiCase;
using platform::text::GbkText;

// Each word is converted to GBK and looked for with AnsiPosOf, and any result above 0 counts as
// found. An empty word list gives false.
bool ContainsAny(const GbkText& line,
                 std::initializer_list<std::string_view> words) {
  for (const std::string_view word : words) {
    if (platform::text::AnsiPosOf(platform::text::ToGbk(word), line) > 0)
      return true;
  }
  return false;
}

struct CodeRule {
  std::string_view code;
  SuccessRule rule;
};

// Lookup scans this table in order and returns the first entry whose code matches, so each code is
// listed once. A code missing from the table, such as ZDCX, gets nullopt, and the one-argument
// IsSuccessAnswer then throws.
constexpr CodeRule kRules[] = {
    {"DL", SuccessRule::kLoginFirstWordOne},
    {"KT", SuccessRule::kLine2SuccessOrNormal},
    {"XGTT", SuccessRule::kLine2SuccessOrDone},
    {"DC", SuccessRule::kLine2SuccessOrDone},
    {"DCJZ", SuccessRule::kLine2SuccessOrDone},
    // The gateway's cancel takes 成功 too: the back-end answers "退单成功！".
    {"TC", SuccessRule::kLine2SuccessOrDone},
    {"ZS", SuccessRule::kLine2SuccessOrDone},
    {"CPCC", SuccessRule::kLine2SuccessOrDone},
    {"ZZCC", SuccessRule::kLine2SuccessOrDone},
    {"GT", SuccessRule::kLine2SuccessOrDone},
    {"TPJS", SuccessRule::kLine2SuccessOrDone},
    {"HT", SuccessRule::kLine2SuccessOrNormal},
    {"BT", SuccessRule::kLine2SuccessOrDone},
    {"ZDZ", SuccessRule::kLine2SuccessOrDone},
    {"ZFJZ", SuccessRule::kLine2SuccessOrDone},
    {"YDDD", SuccessRule::kLine2SuccessOrArrived},
    {"ZLQR", SuccessRule::kAnswerSuccessOrDone},
    {"TKT", SuccessRule::kAnswerSuccessOrDone},
    {"DJZD", SuccessRule::kNever},
    {"DKYD", SuccessRule::kNever},
    {"HJ", SuccessRule::kNever},
    {"YD", SuccessRule::kLine2SuccessOrDone},
    {"KHZL", SuccessRule::kLine2SuccessOrDone},
    {"FENX", SuccessRule::kAnswerSuccessOrDone},
    {"HEX", SuccessRule::kAnswerSuccessOrDone},
    {"KHPJ", SuccessRule::kNever},
};

}  // namespace

bool Line2Contains(const GateLines& answer,
                   std::initializer_list<std::string_view> words) {
  return answer.size() >= 2 && ContainsAny(answer[1], words);
}

bool AnswerContains(const GateLines& answer,
                    std::initializer_list<std::string_view> words) {
  // The echo is searched too, so a success word in the request's own first line counts, as in the
  // TKT answer "TKT  成功".
  for (const GbkText& line : answer) {
    if (ContainsAny(line, words)) return true;
  }
  return false;
}

bool IsNotEnabledAnswer(const GateLines& answer, std::string_view code) {
  if (answer.size() < 2) return false;
  const std::string_view line = answer[1].view();
  const std::string marker = platform::text::ToGbk("此功能未启用.").bytes();
  // The length must match exactly. For "DKJZ" the line must be 4 bytes plus the marker's GBK
  // bytes, so trailing text fails. "DC此功能未启用." fails the prefix comparison. Only the code part
  // ignores case; the marker is compared byte for byte.
  return line.size() == code.size() + marker.size() &&
         EqualsIgnoringAsciiCase(line.substr(0, code.size()), code) &&
         line.substr(code.size()) == marker;
}

bool HasFailureWord(const GateLines& answer) {
  return AnswerContains(answer, {"失败", "错误"});
}

bool IsFailureAnswer(const GateLines& answer) {
  return Line2Contains(answer, {kDatabaseDownReason, kDatabaseFailedReason,
                                kServiceFailedReason});
}

std::optional<SuccessRule> SuccessRuleOf(std::string_view code) {
  for (const CodeRule& entry : kRules) {
    if (EqualsIgnoringAsciiCase(entry.code, code)) return entry.rule;
  }
  return std::nullopt;
}

bool IsSuccessAnswer(SuccessRule rule, std::string_view code,
                     const GateLines& answer) {
  // The not-enabled check runs before the rule. Without it, an AnswerContains rule would take
  // "TKT此功能未启用." as a success when the echo holds 成功.
  if (answer.size() < 2 || IsNotEnabledAnswer(answer, code)) return false;
  switch (rule) {
    case SuccessRule::kLoginFirstWordOne: {
      const std::string_view line = answer[1].view();
      // "1" alone, or "1 " followed by text, is accepted. "1001登陆失败..." starts with 1 but is
      // neither, so a refusal led by an employee ID is not taken for a login.
      return line == "1" || line.starts_with("1 ");
    }
    case SuccessRule::kLine2SuccessOrDone:
      return Line2Contains(answer, {"成功", "完成"});
    case SuccessRule::kLine2SuccessOrNormal:
      return Line2Contains(answer, {"成功", "正常"});
    case SuccessRule::kLine2SuccessOrArrived:
      return Line2Contains(answer, {"成功", "抵达"});
    case SuccessRule::kAnswerSuccessOrDone:
      return AnswerContains(answer, {"成功", "完成"});
    case SuccessRule::kNever:
      return false;
  }
  // Reached only for a value outside the enumerators, since every case returns.
  return false;
}

bool IsSuccessAnswer(std::string_view code, const GateLines& answer) {
  const std::optional<SuccessRule> rule = SuccessRuleOf(code);
  if (!rule) {
    throw std::invalid_argument("gate code " + std::string(code) +
                                " has no success rule");
  }
  return IsSuccessAnswer(*rule, code, answer);
}

}  // namespace gate
