/*
 * Builds and reads privilege checks on H_S_Privilege and formats the request that lets another
 * user authorise one operation. PrivilegeColumn is the single gate for the index. PrivilegeQuery
 * (and so HasPrivilege) and OtherUserAuthRequest (and so AskOtherUserAuth) call it first, so an
 * index outside 0-9 throws before any statement, prompt or library call.
 */
#include "backoffice/common/data/privilege.h"

#include <array>
#include <stdexcept>

#include "backoffice/common/host/message_box.h"
#include "backoffice/common/host/sibling_call.h"
#include "platform/money/money_text.h"

namespace backoffice::common {
namespace {

// The position in this array is the privilege index, so reordering it changes which right every
// caller checks.
constexpr std::array<std::string_view, 10> kPrivilegeColumns = {
    "Pr_A", "Pr_B", "Pr_C", "Pr_D", "Pr_E",
    "Pr_F", "Pr_G", "Pr_H", "Pr_I", "Pr_J"};

}  // namespace

std::string_view PrivilegeColumn(int privilege_index) {
  if (privilege_index < 0 ||
      privilege_index >= static_cast<int>(kPrivilegeColumns.size())) {
    throw std::out_of_range("privilege index " +
                            std::to_string(privilege_index) +
                            " is outside 0-9");
  }
  return kPrivilegeColumns[static_cast<std::size_t>(privilege_index)];
}

bool HasPrivilege(platform::db::Connection& conn, std::string_view operate_id,
                  std::string_view module_id, int privilege_index) {
  const platform::db::BatchStatement query =
      PrivilegeQuery(operate_id, module_id, privilege_index);
  return HasPrivilegeIn(conn.Query(query.sql, query.params));
}

platform::db::BatchStatement PrivilegeQuery(std::string_view operate_id,
                                            std::string_view module_id,
                                            int privilege_index) {
  // The column name comes from the fixed list only; the ids are parameters.
  const std::string column(PrivilegeColumn(privilege_index));
  // Index 2, for example, yields "SELECT Pr_C FROM H_S_Privilege WHERE ...", with operate_id and
  // module_id bound to the two placeholders in that order.
  return {"SELECT " + column +
              " FROM H_S_Privilege WHERE OperateID = ? AND ModuleID = ? AND "
              "OperateType = 1",
          {operate_id, module_id}};
}

bool HasPrivilegeIn(const platform::db::Rows& rows) {
  // Only the first column of the first row is read. No row, 0 or a negative value deny; any
  // positive value grants.
  return !rows.empty() && rows.front().AsInt(0) > 0;
}

std::string OtherUserAuthRequest(int call_mode, int operation_kind,
                                 int privilege_index, std::string_view bill_id,
                                 std::string_view module_id,
                                 std::string_view operation_text,
                                 platform::money::Money amount) {
  PrivilegeColumn(privilege_index);  // refuses an index outside 0-9
  // The request carries the column number, not the index: index 9 (Pr_J) is sent as 10.
  std::string request = std::to_string(call_mode) + ";" +
                        std::to_string(operation_kind) + ";" +
                        std::to_string(privilege_index + 1) + ";";
  request += bill_id;
  request += ";";
  request += module_id;
  request += ";";
  request += operation_text;
  request += ";";
  // The amount goes out as its shortest text, so 128.30 travels as "128.3".
  request += platform::money::FormatMoney(amount);
  request += ";";
  return request;
}

bool AskOtherUserAuth(const ModuleSettings& settings,
                      platform::prompt::Prompts& prompts, int operation_kind,
                      int privilege_index, std::string_view bill_id,
                      std::string_view module_id,
                      std::string_view operation_text,
                      platform::money::Money amount) {
  // Built before the prompt, so a bad index throws without asking the user anything.
  const std::string request =
      OtherUserAuthRequest(settings.CallMode, operation_kind, privilege_index,
                           bill_id, module_id, operation_text, amount);
  if (ShowAskMsg(prompts, "您没有权限进行此操作,是否通过其他用户进行此操作?",
                 kInfoCaption) != kAskYes) {
    return false;
  }
  // Fields holding ';' are refused only after the user has answered Yes, and qvSq is then never
  // called.
  for (std::string_view field : {bill_id, module_id, operation_text}) {
    if (field.find(';') != std::string_view::npos) return false;
  }
  std::string reply;
  CallSiblingDll(settings, prompts, "qvSq.dll", kCallDllOperate, request,
                 reply);
  // Only a reply whose first character is '0' authorises. An empty reply, or one such as
  // "1;refused;", answers false.
  return !reply.empty() && reply[0] == '0';
}

}  // namespace backoffice::common
