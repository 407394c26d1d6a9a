#include "backoffice/companions/sq_form.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <utility>

#include "backoffice/common/data/counter_info.h"
#include "backoffice/companions/companion_fields.h"
#include "platform/db/connection.h"
#include "platform/db/db_error.h"
#include "platform/money/money_text.h"
#include "platform/text/trim.h"

namespace backoffice::companions {
namespace {

using platform::money::FormatMoney;
using platform::money::Money;
using platform::text::TrimBlanks;

namespace db = platform::db;
namespace common = backoffice::common;

// The right columns by number; the column name comes only from this list.
constexpr const char* kRightColumns[] = {"Pr_A", "Pr_B", "Pr_C", "Pr_D",
                                         "Pr_E", "Pr_F", "Pr_G", "Pr_H",
                                         "Pr_I", "Pr_J"};

// Compares without stopping at the first difference, so the time taken
// tells nothing about how much of a password was right.
bool SameSecret(std::string_view a, std::string_view b) {
  unsigned char difference = a.size() == b.size() ? 0 : 1;
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

// The kinds whose amount is the asked discount rate in percent, and the one
// whose amount is the money given away.
bool AsksRate(int kind) { return kind == 2 || kind == 3; }
constexpr int kFavourKind = 4;

// Why the authorising user's own limits do not cover the request; "" when
// they do. A rate limit is the lowest rate that user may give (0: any); the
// favour limit the most money (0: any).
std::string BeyondLimits(const SqState& request, Money amount,
                         const common::OperatorLimits& limits,
                         const std::string& emp_id) {
  if (AsksRate(request.kind)) {
    const int lowest =
        request.whole_bill ? limits.LowAllBillDstRate : limits.LowDstRate;
    if (amount < Money::FromYuan(lowest)) {
      return "工号 " + emp_id + " 最低只能授权 " + std::to_string(lowest) +
             "% 的" + request.operation_text + ".";
    }
  } else if (request.kind == kFavourKind) {
    const Money most = limits.MaxFavourableMoney;
    if (most > Money() && amount > most) {
      return "工号 " + emp_id + " 最多只能授权 " + FormatMoney(most) + " 的" +
             request.operation_text + ".";
    }
  }
  return "";
}

void Wipe(std::string& secret) {
  for (char& c : secret) *static_cast<volatile char*>(&c) = '\0';
  secret.clear();
}

}  // namespace

SqForm::SqForm(CallerDatabase database, std::string cashier_id)
    : database_(std::move(database)), cashier_id_(TrimBlanks(cashier_id)) {}

void SqForm::FormCreate(std::string_view params) {
  const RequestFields fields(params);
  state_.kind = fields.Number(1, 0);
  state_.column = fields.Number(2, 0);
  state_.bill_id = fields.Text(3);
  state_.module_id = TrimBlanks(fields.Text(4));
  state_.operation_text = fields.Text(5);
  const std::string amount(TrimBlanks(fields.Text(6)));
  const bool rate = AsksRate(state_.kind);
  state_.amount_label = rate ? "折扣率：" : "金额：";
  state_.amount_text = rate && !amount.empty() ? amount + "%" : amount;
  // The summary library asks its whole-bill discount as kind 2 with the
  // whole-bill module.
  state_.whole_bill = state_.kind == 3 || (rate && state_.module_id == "QDZK");
  state_.attempts_left = kMaxAttempts;
  const std::optional<Money> parsed = platform::money::ParseMoney(amount);
  if (parsed) amount_ = *parsed;
  // A limit can only be checked against an amount that is a number.
  const bool limited = rate || state_.kind == kFavourKind;
  state_.can_ok = fields.size() >= 7 && state_.column >= 1 &&
                  state_.column <= 10 && !state_.module_id.empty() &&
                  (!limited || (parsed && *parsed >= Money()));
  if (!state_.can_ok) Refuse("授权请求不正确.");
}

void SqForm::edtEmpIDChange(std::string_view text) {
  state_.emp_id = std::string(text);
}

void SqForm::edtPasswordChange(std::string_view text) {
  Wipe(password_);
  password_ = std::string(text);
  state_.password_empty = password_.empty();
}

void SqForm::CountRefusal(std::string text) {
  Wipe(password_);
  state_.password_empty = true;
  if (--state_.attempts_left <= 0) {
    CloseRefused(std::move(text));
  } else {
    Refuse(std::move(text));
  }
}

void SqForm::btnOkClick() {
  if (closed() || !state_.can_ok) return;
  const std::string emp_id(TrimBlanks(state_.emp_id));
  if (emp_id.empty()) return Hint("请输入工号.");
  if (password_.empty()) return Hint("请输入密码.");
  if (emp_id == cashier_id_) return Hint("请由其他用户授权.");
  bool password_ok = false;
  std::int64_t right_value = 0;
  std::string emp_name;
  common::OperatorLimits limits;
  try {
    db::Connection conn = OpenCallerDatabase(database_);
    const std::optional<db::Row> employee = conn.QueryFirst(
        "SELECT Emp_Name, passwords FROM H_B_Employee WHERE Emp_id=?",
        {emp_id});
    // An employee without a password can never authorise: the typed one is
    // never empty.
    password_ok = employee.has_value() &&
                  SameSecret(TrimBlanks(password_),
                             TrimBlanks(employee->AsText("passwords")));
    if (password_ok) {
      emp_name = employee->AsText("Emp_Name");
      const std::string column = kRightColumns[state_.column - 1];
      const std::optional<db::Row> right = conn.QueryFirst(
          "SELECT " + column +
              " AS RightValue FROM H_S_Privilege WHERE OperateID=? AND "
              "ModuleID=? AND OperateType=1",
          {emp_id, state_.module_id});
      if (right) right_value = right->AsInt("RightValue");  // NULL reads 0
      if (right_value > 0) limits = common::LoadOperatorLimits(conn, emp_id);
    }
  } catch (const std::exception& error) {
    // Not the other user's fault: no attempt is counted.
    Wipe(password_);
    state_.password_empty = true;
    return Refuse(std::string("授权检查失败,") + error.what());
  }
  // The password is judged first, so the dialog tells nothing about the
  // rights of someone whose password was not given.
  if (!password_ok) return CountRefusal("工号或者密码错误.");
  if (right_value <= 0) {
    return CountRefusal("工号 " + emp_id + " 没有 " + state_.operation_text +
                        " 权限.");
  }
  const std::string beyond = BeyondLimits(state_, amount_, limits, emp_id);
  if (!beyond.empty()) return CountRefusal(beyond);
  Wipe(password_);
  state_.password_empty = true;
  Accept({emp_id, emp_name});
}

void SqForm::AnswerFromScript(const ScriptSection& script) {
  if (!script.cancel()) {
    edtEmpIDChange(script.Value("Employee").value_or(""));
    edtPasswordChange(script.Value("Password").value_or(""));
    btnOkClick();
  }
  btnCancelClick();
}

}  // namespace backoffice::companions
