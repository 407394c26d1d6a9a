/*
 * Implements the shared gate checks: reading the request and its handset number, finding the
 * handset's operator and counter in the handset list, checking an operator's right through a query
 * built by the backoffice code, and reading and inspecting a table's open bill. Each failing check
 * throws Refusal with a text built from the request or the row, so a handler stops at the first
 * check that fails. CheckHandSetOperator runs CheckHandSet and adds one more test. The privilege
 * and employee-name checks are each split into a query and a function over its rows, so a caller
 * can run the query together with others and still get the same result.
 */
#include "backend/gate/gate_checks.h"

#include <string>

#include "backend/service/hand_set_list.h"
#include "backend/service/server_data.h"
#include "backend/service/switch_codes.h"
#include "backoffice/common/data/bill_state.h"
#include "backoffice/common/data/privilege.h"
#include "platform/core/error.h"
#include "platform/text/cp936.h"
#include "platform/text/number_text.h"

namespace backend {

using platform::core::Refusal;

gate::GateRequest ReadGateRequest(
    const std::vector<platform::text::GbkText>& lines) {
  auto request = gate::GateRequest::Parse(lines);
  // An empty parse result means the lines held no command: that is a format fault, not a refusal.
  if (!request) throw platform::core::FormatError("T1.TXT 没有指令");
  return std::move(*request);
}

HandSetOfRequest ReadHandSet(const gate::GateRequest& request) {
  HandSetOfRequest hand_set;
  hand_set.text = platform::text::FromGbk(request.terminal());
  // A terminal text that is not a number gives 0; the text is kept as received so that a refusal
  // can quote it.
  hand_set.number = platform::text::StrToIntDefault(hand_set.text, 0);
  return hand_set;
}

HandSetOperator CheckHandSet(const gate::GateRequest& request,
                             const HandSetList& hand_sets) {
  HandSetOperator result;
  result.hand_set = ReadHandSet(request);
  // The list comes with the start-up data, which waits for the database:
  // until it answers, that is the reason, not the handset.
  if (!hand_sets.loaded()) throw Refusal(std::string(kDatabaseDownRefusal));
  const HandSetRow* row = hand_sets.Row(result.hand_set.number);
  // The refusal quotes the terminal text rather than the parsed number, so a terminal that is not
  // a number is still named.
  if (row == nullptr) throw Refusal(result.hand_set.text + " 手持设备超限!");
  result.operator_id = row->operator_id;
  result.PayBillComputer = row->PayBillComputer;
  return result;
}

HandSetOperator CheckHandSetOperator(const gate::GateRequest& request,
                                     const HandSetList& hand_sets) {
  HandSetOperator result = CheckHandSet(request, hand_sets);
  // An empty operator id in the handset row means nobody is logged on; CheckHandSet lets that
  // through, and only this variant refuses it.
  if (result.operator_id.empty()) throw Refusal(std::string(kLogInAgainText));
  return result;
}

void CheckPrivilege(platform::db::Connection& conn,
                    const std::string& operator_id, std::string_view module,
                    int operation, std::string_view module_text) {
  // Only the query is built here; the rows are judged by CheckPrivilegeIn, so a caller that
  // batches the query gets the same refusal.
  const platform::db::BatchStatement query =
      backoffice::common::PrivilegeQuery(operator_id, module, operation);
  CheckPrivilegeIn(conn.Query(query.sql, query.params), operator_id,
                   module_text);
}

void CheckPrivilegeIn(const platform::db::Rows& rows,
                      const std::string& operator_id,
                      std::string_view module_text) {
  if (!backoffice::common::HasPrivilegeIn(rows)) {
    throw Refusal(operator_id + " 工号未设置 " + std::string(module_text) +
                  " 权限.");
  }
}

std::optional<platform::db::Row> ReadOpenBill(platform::db::Connection& conn,
                                              const std::string& table) {
  // The lock is taken before the read, so the read and the caller's later writes in the same
  // transaction run under the one exclusive lock on H_C_BillInfo.
  conn.LockTableExclusive("H_C_BillInfo");
  // QueryFirst takes the first row of the ordering, so when a table has several open bills the
  // lowest Bill_ID is used; no row gives nullopt.
  return conn.QueryFirst(
      "SELECT * FROM H_C_BillInfo WHERE Table_ID = ? AND CurrentStatus IN "
      "(0, 10) ORDER BY Bill_ID",
      {table});
}

void CheckTotalledBill(const platform::db::Row& bill, const std::string& table,
                       const ServerData& data) {
  // Both conditions must hold: a totalled bill is refused only while kTotalledBillLocked is on in
  // the server data.
  if (bill.AsBool("IfBillChecked") && data.On(kTotalledBillLocked)) {
    throw Refusal(" " + table + " 已汇总,不能修改.");
  }
}

void CheckBillNotHeld(const platform::db::Row& bill, const std::string& table) {
  backoffice::common::BillHold hold;
  hold.CurrentStatus = static_cast<int>(bill.AsInt("CurrentStatus"));
  hold.PayingCounterID = static_cast<int>(bill.AsInt("PayingCounterID"));
  // The two status columns go into BillHold, whose own rules decide held and paying. The handheld
  // hold is tested first, so a bill that is both gets the handheld text.
  if (hold.held_by_handheld()) {
    throw Refusal(table + " 由手机请求账单中,请确认解锁后操作.");
  }
  if (hold.paying()) {
    throw Refusal("桌台 " + table + " 正被 " +
                  std::to_string(hold.PayingCounterID) +
                  "号款台结帐,不能操作.");
  }
}

std::string EmployeeName(platform::db::Connection& conn,
                         const std::string& id) {
  const platform::db::BatchStatement query = EmployeeNameQuery(id);
  return EmployeeNameIn(conn.Query(query.sql, query.params), id);
}

platform::db::BatchStatement EmployeeNameQuery(const std::string& id) {
  return {"SELECT Emp_Name FROM H_B_Employee WHERE Emp_ID = ?", {id}};
}

std::string EmployeeNameIn(const platform::db::Rows& rows,
                           const std::string& id) {
  // With no employee row, the id itself is returned as the name; with several rows, the first
  // row's name is used.
  return rows.empty() ? id : rows.front().AsText("Emp_Name");
}

}  // namespace backend
