// The commands that the back-end accepts and answers with the request itself:
// HJ, GT, CHAX, ZLQR, TKT and TPJS. Their handlers do nothing, so the answer
// file holds the request's lines unchanged (line 1 keeps its case). Main
// thread.
#pragma once

#include "backend/gate/gate_dispatch.h"

namespace backend {

void DoServiceCall(const GateCall& call, GateLines& lines);  // HJ
void DoTickDish(const GateCall& call, GateLines& lines);     // GT
void DoHtmlQuery(const GateCall& call, GateLines& lines);    // CHAX
void DoConfirmQty(const GateCall& call, GateLines& lines);   // ZLQR
void DoClearTable(const GateCall& call, GateLines& lines);   // TKT
void DoStopTiming(const GateCall& call, GateLines& lines);   // TPJS

// Registers the six handlers above under their codes.
void RegisterEchoCommands(GateCommandTable& table);

}  // namespace backend
