/*
 * Defines six handlers with empty bodies and registers each under its code, so any of these calls
 * leaves the request's own lines as its answer.
 */
#include "backend/commands/echo_commands.h"

namespace backend {

// The parameters are unnamed because nothing is read or written.
void DoServiceCall(const GateCall&, GateLines&) {}
void DoTickDish(const GateCall&, GateLines&) {}
void DoHtmlQuery(const GateCall&, GateLines&) {}
void DoConfirmQty(const GateCall&, GateLines&) {}
void DoClearTable(const GateCall&, GateLines&) {}
void DoStopTiming(const GateCall&, GateLines&) {}

void RegisterEchoCommands(GateCommandTable& table) {
  table.Register("HJ", DoServiceCall);
  table.Register("GT", DoTickDish);
  table.Register("CHAX", DoHtmlQuery);
  table.Register("ZLQR", DoConfirmQty);
  table.Register("TKT", DoClearTable);
  table.Register("TPJS", DoStopTiming);
}

}  // namespace backend
