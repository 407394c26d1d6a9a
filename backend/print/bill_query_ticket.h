// The bill query ticket DKYD (`DoPrintBillQuery`): the current state of a
// table's open bill ("查菜单", a check ticket, not a receipt) laid out by the
// ticket printer profile, widths counted in GBK bytes, and printed as one raw
// job on the printer that serves the table or the handheld. Nothing in the
// database changes. Main thread.
#pragma once

#include "backend/gate/gate_dispatch.h"
#include "backend/gate/handler_services.h"

namespace backend {

// DKYD: "打印账单成功！", or the refusal of the handset, logged-on and
// "0303" (查单) checks, "%s 未开台,请开台后操作.", "%s 未点单.", "%d
// 手持隶属款台错误." (no printer for the handset's counter) or "%s
// 打印机未连接." (also written to the request log).
void DoPrintBillQuery(HandlerServices& services, const GateCall& call,
                      GateLines& lines);

// Registers DKYD; `services` must outlive `table`'s use.
void RegisterBillQueryTicket(GateCommandTable& table,
                             HandlerServices& services);

}  // namespace backend
