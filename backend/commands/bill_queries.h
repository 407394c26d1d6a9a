// The read-only gate commands that answer a handheld with bill information:
// ZDCX (`DoQueryBill`) the open bill of a table line by line, ZZSX
// (`DoListOpenTables`) the tables with an open bill, ZDZ (`DoDiscountTotal`)
// a bill's totals, THYD and YDDD the fixed answers of a reservation. None of
// them changes the database; each reads through a connection of its own.
// Answers are GBK lines (line 1 the header). Main thread.
#pragma once

#include "backend/gate/gate_dispatch.h"
#include "backend/gate/handler_services.h"
#include "gate/gate_request.h"
#include "platform/core/clock.h"

namespace backend {

// ZDCX: after the handset, logged-on and "0303" (查单) checks, the summary
// line, the package line of a package bill, one dish line per bill line and
// the adjustment line when the shown lines and the amount due differ. An
// empty table or "0000" rewrites the sold-out table instead and answers a
// single blank. A table without an open bill answers "桌台是空台!".
void DoQueryBill(HandlerServices& services, const GateCall& call,
                 GateLines& lines);

// The answer of DoQueryBill to `request` (ZDYJ answers with it after its
// total); `call.header` is its line 1. Never throws.
GateLines QueryBillAnswer(HandlerServices& services, const GateCall& call,
                          const gate::GateRequest& request);

// ZZSX: one line per table with an open bill, "%s开台" with the table
// padded to 4; the header alone when a query fails (logged under "ZZSX").
void DoListOpenTables(HandlerServices& services, const GateCall& call,
                      GateLines& lines);

// ZDZ: after the handset and logged-on checks, "%s折扣成功！" (no discount
// is applied) and the amount lines of the table's open bill, if any.
void DoDiscountTotal(HandlerServices& services, const GateCall& call,
                     GateLines& lines);

// THYD: the fixed sample answer, with today's date of `clock`.
void DoReservationInfo(const platform::core::Clock& clock, const GateCall& call,
                       GateLines& lines);

// YDDD: "%s预定抵达" with the desk of line 2.
void DoReservationArrive(const GateCall& call, GateLines& lines);

// Registers ZDCX, ZZSX, ZDZ, THYD and YDDD; `services` and `clock` must
// outlive `table`'s use.
void RegisterBillQueryCommands(GateCommandTable& table,
                               HandlerServices& services,
                               const platform::core::Clock& clock);

}  // namespace backend
