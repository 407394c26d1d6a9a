// Judging a back-end's answer (TXT\R1.TXT as GBK lines, line 1 the echo) the
// way the gateway does: which words of line 2, or of the whole answer, make
// it a success. Words are given in UTF-8 and found in the GBK text on
// character boundaries only. Pure functions; any thread.
#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>

#include "gate/gate_request.h"

namespace gate {

// True when line 2 of `answer` contains one of `words`.
bool Line2Contains(const GateLines& answer,
                   std::initializer_list<std::string_view> words);

// True when any line of `answer`, the echo included, contains one of `words`.
bool AnswerContains(const GateLines& answer,
                    std::initializer_list<std::string_view> words);

// True when line 2 of `answer` is `code` (without regard to case) followed
// directly by "此功能未启用.": the back-end does not handle the code. Such an
// answer is a refusal, never a success.
bool IsNotEnabledAnswer(const GateLines& answer, std::string_view code);

// True when the whole answer contains "失败" or "错误".
bool HasFailureWord(const GateLines& answer);

// The back-end's reasons for a command it could not do, in UTF-8, at the end
// of its answer's line 2: its database cannot be reached, its database
// failed, it failed itself.
inline constexpr std::string_view kDatabaseDownReason =
    "数据库未连接,请稍后再操作.";
inline constexpr std::string_view kDatabaseFailedReason = "数据库出错.";
inline constexpr std::string_view kServiceFailedReason = "手持服务出错.";

// True when line 2 of `answer` gives one of the back-end's reasons above: a
// refusal of every command, whatever else its words say.
bool IsFailureAnswer(const GateLines& answer);

enum class SuccessRule {
  kLoginFirstWordOne,      // DL: line 2 is "1" or begins with "1 "
  kLine2SuccessOrDone,     // line 2 contains 成功 or 完成
  kLine2SuccessOrNormal,   // line 2 contains 成功 or 正常 (KT, HT)
  kLine2SuccessOrArrived,  // line 2 contains 成功 or 抵达 (YDDD)
  kAnswerSuccessOrDone,    // any line contains 成功 or 完成 (ZLQR, TKT,
                           // FENX, HEX)
  kNever,                  // relayed to the handheld as a message (DJZD,
                           // DKYD, HJ, KHPJ)
};

// The rule by which the gateway takes an answer to `code` for a success;
// nullopt for the codes whose answer is read line by line instead (ZDCX,
// ZDYJ, ZZSX, THYD, CHAX, YDHZ, GAME), for the member-card codes (judged by
// their failure words) and for codes outside the table.
std::optional<SuccessRule> SuccessRuleOf(std::string_view code);

// True when `answer` is a success by `rule`. A not-enabled answer to `code`
// and an answer without a line 2 are never a success.
bool IsSuccessAnswer(SuccessRule rule, std::string_view code,
                     const GateLines& answer);

// The same with the rule of `code`. Throws std::invalid_argument when the code
// has no rule.
bool IsSuccessAnswer(std::string_view code, const GateLines& answer);

}  // namespace gate
