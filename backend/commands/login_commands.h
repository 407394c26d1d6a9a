// The gate commands that begin a waiter's work at a table: DL (`DoLogin`)
// logs an employee on at a handset, KT (`DoOpenTable`) opens a table's bill
// or updates the open one, XGTT (`DoEditTableHead`) changes an open bill's
// guests and waiter. Each opens its own connection and answers in the
// request's lines. Main thread.
#pragma once

#include "backend/gate/gate_dispatch.h"
#include "backend/gate/handler_services.h"

namespace backend {

// DL: while the start-up data is not loaded (the database has not answered)
// refuses "%s登陆失败,数据库未连接,请稍后再登录." (the employee); refuses a
// handset number outside the handset list ("%s登陆失败,%s 手持设备超限!" and
// the list's size, "后台只有 %d 台手持设备"), checks right 0 of module "0300"
// and the password; on success answers "1 登录成功" and, in a DL kAnswerData
// line, the numbers recorded for the handset (RecordedNumbers), and records
// the employee at the handset (only then).
void DoLogin(HandlerServices& services, const GateCall& call, GateLines& lines);

// KT: after the handset and logged-on checks and the inputer's right, makes
// a new bill (NewBillID under the lock) for a usable table without an open
// one, or sets the guests, inputer and waiter of the open one; "开台成功!".
// KT and XGTT with a key at line 2's order_key have an identity
// (request_identity.h): booked before under it, they are answered as then
// and change nothing.
void DoOpenTable(HandlerServices& services, const GateCall& call,
                 GateLines& lines);

// XGTT: sets the guests (and the waiter, when one is given) of the table's
// open bill; answers "XGTT" and "修改台头成功!".
void DoEditTableHead(HandlerServices& services, const GateCall& call,
                     GateLines& lines);

// Registers DL, KT and XGTT; `services` must outlive `table`'s use.
void RegisterLoginCommands(GateCommandTable& table, HandlerServices& services);

}  // namespace backend
