// SqForm: the model of qvSq's dialog, another user's authorisation of one
// operation the operator may not do alone (a free meal, a discount, an
// underpayment). The other user types an employee number and password; the
// dialog consents only when that password is the employee's own
// (H_B_Employee.passwords) and the employee holds the right asked for
// (H_S_Privilege, the request's module and right column, OperateType 1) and,
// for a discount or an underpayment, whose own limits (H_B_LowDstRate, none
// without a row) reach as far as the request.
// No Qt; the thread of the call.
#pragma once

#include <string>
#include <string_view>

#include "backoffice/companions/caller_database.h"
#include "backoffice/companions/companion_form.h"
#include "platform/money/money.h"

namespace backoffice::companions {

// What the view shows.
struct SqState {
  // From the request "mode;kind;column;bill;module;text;amount;".
  int kind = 0;    // 1 free meal, 2 discount, 3 whole-bill discount,
                   // 4 underpayment
  int column = 0;  // the right column 1..10 (Pr_A .. Pr_J)
  std::string bill_id;
  std::string module_id;       // ModuleID of H_S_Privilege ("ZK", "0331" ...)
  std::string operation_text;  // "折扣"
  std::string amount_label;    // "折扣率：" for a rate, else "金额："
  std::string amount_text;     // "85%" or "12.5"
  bool whole_bill = false;     // a whole-bill discount (LowAllBillDstRate)
  // Typed.
  std::string emp_id;
  bool password_empty = true;  // the view clears its field when set
  bool can_ok = false;         // the request is readable
  int attempts_left = 0;
};

class SqForm final : public CompanionForm {
 public:
  // Refused checks allowed in one dialog before it closes refused.
  static constexpr int kMaxAttempts = 3;

  // `database`: the caller's connection arguments; `cashier_id`: the operator
  // asking, who cannot authorise himself.
  SqForm(CallerDatabase database, std::string cashier_id);

  // Reads the request. A request that cannot be read (a discount or an
  // underpayment whose amount is no number not below 0 among them) leaves OK
  // disabled with the reason in the status line.
  void FormCreate(std::string_view params);
  void edtEmpIDChange(std::string_view text);
  // The password is held only until the next check and never shown.
  void edtPasswordChange(std::string_view text);
  // Checks the employee, password, right and limits: consent "0;emp id;name;",
  // or the reason in the status line; after kMaxAttempts refused checks the
  // dialog closes refused.
  void btnOkClick();
  // Keys Employee, Password (and Cancel).
  void AnswerFromScript(const ScriptSection& script) override;

  const SqState& state() const { return state_; }

 private:
  void CountRefusal(std::string text);

  CallerDatabase database_;
  std::string cashier_id_;
  std::string password_;
  platform::money::Money amount_;  // the request's amount or rate
  SqState state_;
};

}  // namespace backoffice::companions
