#include "backend/commands/login_commands.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/commands/bill_number.h"
#include "backend/gate/gate_checks.h"
#include "backend/gate/handler_failure.h"
#include "backend/gate/request_identity.h"
#include "backend/service/hand_set_list.h"
#include "backend/service/run_list.h"
#include "backend/service/server_data.h"
#include "backend/service/server_time.h"
#include "backoffice/common/data/bill_guid.h"
#include "backoffice/common/data/privilege.h"
#include "gate/request_key.h"
#include "platform/core/error.h"
#include "platform/money/money.h"
#include "platform/text/cp936.h"

namespace backend {

namespace {

using gate::LineKind;
using platform::core::Refusal;
using platform::db::Connection;
using platform::money::Money;
using platform::text::GbkText;

GbkText G(std::string_view utf8) { return platform::text::ToGbk(utf8); }

// Right 0 of module "0300" opens tables, logs on and edits table heads.
constexpr std::string_view kOpenBillModule = "0300";
constexpr std::string_view kOpenBillText = "开单";

// Why a login is refused while the start-up data waits for the database.
constexpr char kDatabaseDownText[] = "数据库未连接,请稍后再登录.";

std::string PrivilegeRefusal(const std::string& employee) {
  return employee + " 工号未设置 " + std::string(kOpenBillText) + " 权限.";
}

// What the frame of an identified request needs of a table's opening or
// head change: `reads` go with the server's clock and the identity's record.
IdentifiedCommand CommandOf(Connection& conn, const gate::GateRequest& request,
                            const HandSetOperator& hand, std::string_view key,
                            std::string_view code,
                            const HandlerServices& services,
                            std::vector<platform::db::BatchStatement> reads) {
  return {.conn = conn,
          .request = request,
          .hand_set = hand.hand_set,
          .key_text = key,
          .command = code,
          .last_clock = ToDateTime(services.server_time.value()),
          .reads = std::move(reads),
          .records_since = services.data.records_since};
}

}  // namespace

void DoLogin(HandlerServices& services, const GateCall& call,
             GateLines& lines) {
  const gate::GateRequest request = ReadGateRequest(lines);
  const HandSetOfRequest hand_set = ReadHandSet(request);
  const gate::GateLineReader head = request.Read(2, LineKind::kHead);
  const std::string employee = head.ReadText("employee");
  const GbkText password = head.ReadGbk("password");
  lines.clear();
  // A refusal begins with the employee and "登陆失败": the gateway takes a
  // line that begins with the word "1" (handset 1's number, too) for a
  // login the back-end accepted.
  const std::string failed = employee + "登陆失败,";
  if (!services.data.loaded) {
    // The handset list comes with the start-up data, which waits for the
    // database: until it answers, that is the reason, not the handset.
    lines = {call.header, G(failed + kDatabaseDownText)};
    services.run_list.AddRunInfo(hand_set.text, failed + kDatabaseDownText);
    return;
  }
  if (services.hand_sets.Row(hand_set.number) == nullptr) {
    // Every later command of this handset would be refused: its login says
    // so, and why.
    const std::string refusal = hand_set.text + " 手持设备超限!后台只有 " +
                                std::to_string(services.hand_sets.size()) +
                                " 台手持设备";
    lines = {call.header, G(failed + refusal)};
    services.run_list.AddRunInfo(hand_set.text,
                                 failed + refusal + " (H_S_HandPad)");
    return;
  }
  try {
    Connection conn = OpenBackendConnection(services.data);
    // The password first: until it is right, no answer tells whether the
    // employee exists or what he may do (a waiter number nobody has is
    // refused as a wrong password, and counted so by the gateway).
    const auto row = conn.QueryFirst(
        "SELECT passwords FROM H_B_Employee WHERE Emp_ID = ?", {employee});
    if (row && G(row->AsText("passwords")) == password &&
        !backoffice::common::HasPrivilege(conn, employee, kOpenBillModule, 0)) {
      // Employee "1" would read "1 工号未设置 ..." as an accepted login.
      lines = {call.header, G(failed + PrivilegeRefusal(employee))};
      return;
    }
    if (row && G(row->AsText("passwords")) == password) {
      // The gateway's counts go on above every number the handset's
      // requests were booked under, whatever its registry still knows.
      const gate::UsedNumbers used = RecordedNumbers(
          conn, hand_set.number, ToDateTime(services.server_time.value()));
      lines.push_back(call.header);
      lines.push_back(G("1 登录成功"));
      lines.push_back(gate::UsedNumbersLine(used));
      services.hand_sets.RecordLogin(hand_set.number, hand_set.text, employee);
      services.run_list.AddRunInfo(hand_set.text, employee + " 登录成功");
    } else {
      const std::string refusal = employee + "登陆失败,工号或者密码错误.";
      lines.push_back(call.header);
      lines.push_back(G(refusal));
      services.run_list.AddRunInfo(
          hand_set.text, employee + " " + "登陆失败,工号或者密码错误.");
    }
  } catch (const std::exception& error) {
    lines.push_back(call.header);
    lines.push_back(
        G(failed + FailureReason(error, services.run_list, hand_set.text,
                                 employee + "登陆失败")));
  }
}

void DoOpenTable(HandlerServices& services, const GateCall& call,
                 GateLines& lines) {
  const gate::GateRequest request = ReadGateRequest(lines);
  const gate::GateLineReader head = request.Read(2, LineKind::kHead);
  const std::string key = head.ReadText("order_key");
  HandSetOperator hand;
  try {
    hand = gate::ParseRequestKey(key)
               ? CheckHandSet(request, services.hand_sets)
               : CheckHandSetOperator(request, services.hand_sets);
  } catch (const Refusal& refusal) {
    lines = {call.header, G(refusal.what())};
    return;
  }
  const gate::GateLineReader extra = request.Read(3, LineKind::kExtra);
  const std::string table = head.ReadText("desk");
  const int guests = head.ReadInt("guests").value_or(0);
  const std::string inputer = head.ReadText("inputer");
  const std::string waiter_field = extra.ReadText("waiter");
  try {
    Connection conn = OpenBackendConnection(services.data);
    // The right, the table and the names are read with the server's clock
    // and what was booked under the opening's identity; an opening booked
    // before is answered as it was, whatever the table holds now.
    IdentifiedCommand command = CommandOf(
        conn, request, hand, key, "KT", services,
        {backoffice::common::PrivilegeQuery(inputer, kOpenBillModule, 0),
         {"SELECT * FROM H_B_Table WHERE Table_ID = ? AND UseState <= 2",
          {table}},
         EmployeeNameQuery(inputer)});
    if (!waiter_field.empty()) {
      command.reads.push_back(EmployeeNameQuery(waiter_field));
    }
    lines = BookIdentified(
        command, call.header, nullptr,
        [&](const IdentifiedReads& first) -> Booked {
          const std::vector<platform::db::BatchResult>& read = first.read;
          if (hand.operator_id.empty()) {
            throw Refusal(std::string(kLogInAgainText));
          }
          CheckPrivilegeIn(read[0].rows, inputer, kOpenBillText);
          if (read[1].rows.empty()) {
            throw Refusal(table + " 开台失败,台号已被系统删除或停用.");
          }
          const platform::db::Row& table_row = read[1].rows.front();
          const std::string inputer_name =
              EmployeeNameIn(read[2].rows, inputer);
          const std::string waiter =
              waiter_field.empty() ? inputer : waiter_field;
          const std::string waiter_name =
              waiter_field.empty() ? inputer_name
                                   : EmployeeNameIn(read[3].rows, waiter);
          const auto bill = ReadOpenBill(conn, table);
          const platform::db::DateTime now =
              ToDateTime(services.server_time.value());
          std::string bill_id;
          if (!bill) {
            const std::string guid = backoffice::common::NewGuidText();
            bill_id = NewBillID(conn, now);
            // The new bill and the guests of an open one go with the commit.
            conn.ExecuteLater(
                "INSERT INTO H_C_BillInfo (Bill_ID, formerBill_ID, "
                "Bill_Guidcode, Table_ID, Table_Name, Table_Type, Hall_ID, "
                "BranchID, Bill_Type, MakeBillTime, handSetID, "
                "CounterComputer_ID, CustAmount, Inputer_ID, Inputer_Name, "
                "Waiter_ID, Waiter_Name, OrderDishs_ID, OrderDishs_Name, "
                "BusinessMoney, TotalMealMoney, DisCountRate, CurrentStatus, "
                "blCloudid) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, 1, ?, ?, "
                "?, ?, ?, ?, ?, ?, ?, 100, 0, 0)",
                {bill_id, bill_id, guid, table, table_row.AsText("Table_Name"),
                 table_row.AsInt("Table_Type"), table_row.AsInt("Hall_ID"),
                 services.data.BranchID, now, hand.hand_set.text, guests,
                 inputer, inputer_name, waiter, waiter_name, inputer,
                 inputer_name, Money(), Money()});
          } else {
            bill_id = bill->AsText("Bill_ID");
            conn.ExecuteLater(
                "UPDATE H_C_BillInfo SET CustAmount = ?, Inputer_ID = ?, "
                "Inputer_Name = ?, Waiter_ID = ?, Waiter_Name = ? WHERE "
                "Bill_ID = ?",
                {guests, inputer, inputer_name, waiter, waiter_name, bill_id});
          }
          return {bill_id, "开台成功!"};
        });
  } catch (const Refusal& refusal) {
    lines = {call.header, G(refusal.what())};
  } catch (const std::exception& error) {
    // Under the header alone: nothing of the request's lines is an answer.
    const std::string failed = table + "开台失败";
    lines = {call.header, G(failed + "," +
                            FailureReason(error, services.run_list,
                                          hand.hand_set.text, failed))};
  }
}

void DoEditTableHead(HandlerServices& services, const GateCall& call,
                     GateLines& lines) {
  const gate::GateRequest request = ReadGateRequest(lines);
  const gate::GateLineReader head = request.Read(2, LineKind::kHead);
  const std::string key = head.ReadText("order_key");
  HandSetOperator hand;
  try {
    hand = gate::ParseRequestKey(key)
               ? CheckHandSet(request, services.hand_sets)
               : CheckHandSetOperator(request, services.hand_sets);
  } catch (const Refusal& refusal) {
    lines = {call.header, G(refusal.what())};
    return;
  }
  const std::string table = head.ReadText("desk");
  const int guests = head.ReadInt("guests").value_or(0);
  const std::string waiter = head.ReadText("waiter");
  // The answers name the code alone, but for the refusal to log in again.
  const GbkText answer_code = G("XGTT");
  GbkText refusal_header = answer_code;
  GbkText failure_header = call.header;
  try {
    Connection conn = OpenBackendConnection(services.data);
    // The right and the waiter's name are read with the server's clock and
    // what was booked under the change's identity; a change booked before is
    // answered as it was, whatever the table holds now.
    IdentifiedCommand command =
        CommandOf(conn, request, hand, key, "XGTT", services,
                  {backoffice::common::PrivilegeQuery(hand.operator_id,
                                                      kOpenBillModule, 0)});
    if (!waiter.empty()) command.reads.push_back(EmployeeNameQuery(waiter));
    lines = BookIdentified(
        command, answer_code, nullptr,
        [&](const IdentifiedReads& first) -> Booked {
          if (hand.operator_id.empty()) {
            refusal_header = call.header;
            throw Refusal(std::string(kLogInAgainText));
          }
          CheckPrivilegeIn(first.read[0].rows, hand.operator_id, kOpenBillText);
          const std::string waiter_name =
              waiter.empty() ? std::string()
                             : EmployeeNameIn(first.read[1].rows, waiter);
          // A failure from here on is answered under the code alone.
          failure_header = answer_code;
          const auto bill = ReadOpenBill(conn, table);
          if (!bill) throw Refusal(table + "未开台,修改台头失败.");
          if (waiter.empty()) {
            conn.Execute(
                "UPDATE H_C_BillInfo SET CustAmount = ? WHERE Bill_ID = ?",
                {guests, bill->AsText("Bill_ID")});
          } else {
            conn.Execute(
                "UPDATE H_C_BillInfo SET CustAmount = ?, Waiter_ID = ?, "
                "Waiter_Name = ? WHERE Bill_ID = ?",
                {guests, waiter, waiter_name, bill->AsText("Bill_ID")});
          }
          return {bill->AsText("Bill_ID"), "修改台头成功!"};
        });
  } catch (const Refusal& refusal) {
    lines = {refusal_header, G(refusal.what())};
  } catch (const std::exception& error) {
    const std::string failed = table + "修改台头失败";
    lines = {failure_header, G(failed + "," +
                               FailureReason(error, services.run_list,
                                             hand.hand_set.text, failed))};
  }
}

void RegisterLoginCommands(GateCommandTable& table, HandlerServices& services) {
  table.Register("DL", [&services](const GateCall& call, GateLines& lines) {
    DoLogin(services, call, lines);
  });
  table.Register("KT", [&services](const GateCall& call, GateLines& lines) {
    DoOpenTable(services, call, lines);
  });
  table.Register("XGTT", [&services](const GateCall& call, GateLines& lines) {
    DoEditTableHead(services, call, lines);
  });
}

}  // namespace backend
