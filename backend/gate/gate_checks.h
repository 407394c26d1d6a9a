// The checks the gate handlers share, in the order they run them: the
// handset of the request (C1), the operator logged on there (C2), the
// operator's right (C3) and the table's open bill with its state (C4-C7).
// A check that fails throws platform::core::Refusal with the system's text
// (UTF-8); the handler answers it and its transaction rolls back. Main
// thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gate/gate_answer.h"
#include "gate/gate_request.h"
#include "platform/db/connection.h"
#include "platform/db/row.h"
#include "platform/text/gbk_text.h"

namespace backend {

class HandSetList;
struct ServerData;

// The handset a request comes from: the terminal text of line 1 as received
// and its number (0 when it is no number).
struct HandSetOfRequest {
  std::string text;
  int number = 0;
};

// The request of `lines` read by the gate table. Throws
// platform::core::FormatError for lines without a code.
gate::GateRequest ReadGateRequest(
    const std::vector<platform::text::GbkText>& lines);

HandSetOfRequest ReadHandSet(const gate::GateRequest& request);

struct HandSetOperator {
  HandSetOfRequest hand_set;
  std::string operator_id;      // the employee logged on at the handset
  std::string PayBillComputer;  // the handset's counter
};

// C1: refuses "%s 手持设备超限!" for a number outside the handset list, and
// kDatabaseDownRefusal while the list has not been read (the database has
// not answered since the start); the operator is empty when nobody has
// logged on at the handset.
HandSetOperator CheckHandSet(const gate::GateRequest& request,
                             const HandSetList& hand_sets);

// C1 and C2: as CheckHandSet, and refuses "请重新登陆后操作" when nobody has
// logged on at the handset.
HandSetOperator CheckHandSetOperator(const gate::GateRequest& request,
                                     const HandSetList& hand_sets);

// The refusal of C1 while the database has not answered since the start.
inline constexpr std::string_view kDatabaseDownRefusal =
    gate::kDatabaseDownReason;

// The refusal of C2.
inline constexpr std::string_view kLogInAgainText = "请重新登陆后操作";

// C3: refuses "%s 工号未设置 %s 权限." (operator, `module_text`) unless the
// operator holds right `operation` of `module`. Throws DbError.
void CheckPrivilege(platform::db::Connection& conn,
                    const std::string& operator_id, std::string_view module,
                    int operation, std::string_view module_text);
// As CheckPrivilege, on the rows of backoffice::common::PrivilegeQuery read
// already (with other reads, Connection::RunTogether).
void CheckPrivilegeIn(const platform::db::Rows& rows,
                      const std::string& operator_id,
                      std::string_view module_text);

// C5: refuses " %s 已汇总,不能修改." for a totalled `bill` of `table` while
// SC12 is on.
void CheckTotalledBill(const platform::db::Row& bill, const std::string& table,
                       const ServerData& data);

// C6 and C7: refuses "%s 由手机请求账单中,请确认解锁后操作." for a `bill` of
// `table` held by a handheld's payment request and "桌台 %s 正被 %d号款台结帐,
// 不能操作." for one a counter is settling (CurrentStatus 10).
void CheckBillNotHeld(const platform::db::Row& bill, const std::string& table);

// C4, inside the caller's transaction: the open bill of `table`
// (CurrentStatus 0 or 10, the lowest number first) under the exclusive lock
// on H_C_BillInfo; nullopt when there is none (the handlers refuse "%s
// 未开台,请开台后操作."). Throws DbError.
std::optional<platform::db::Row> ReadOpenBill(platform::db::Connection& conn,
                                              const std::string& table);

// Emp_Name of employee `id`, or the id itself when there is no such
// employee. Throws DbError.
std::string EmployeeName(platform::db::Connection& conn, const std::string& id);
// EmployeeName's query, for a caller that reads it together with others, and
// the name its rows give.
platform::db::BatchStatement EmployeeNameQuery(const std::string& id);
std::string EmployeeNameIn(const platform::db::Rows& rows,
                           const std::string& id);

}  // namespace backend
