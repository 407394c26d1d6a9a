// The table commands of the handheld: cancel (TC), give (ZS) and hurry
// (CPCC one dish, ZZCC the whole table) the dishes of a table's open bill,
// move a bill to a free table (HT) and merge one table's bill into another's
// (BT). Each runs in one transaction of its own connection under the
// exclusive lock of the bill table (and of the print queue where it queues
// kitchen rows) and answers the header and one message line; a refusal rolls
// everything back. A request whose line 2 carries a key (order_key) has an
// identity (request_identity.h): booked before under it, it is answered as
// it was then and changes nothing, also while nobody is logged on at the
// handset; asking for something else under it, it is refused with the line
// that names the earlier request. Main thread.
#pragma once

#include "backend/gate/gate_dispatch.h"
#include "backend/gate/handler_services.h"

namespace backend {

// TC: cancels quantities of bill lines (a line cancelled whole is deleted,
// with its set-meal members), one cancel row and one print row (type 30)
// per request line; "退单成功！". Its identity is the key of its first line.
void DoCancelDish(HandlerServices& services, const GateCall& call,
                  GateLines& lines);

// ZS: makes the lines named by serial free; "赠送成功！". A negative quantity
// (taking a gift back) is refused with "%d 不能取消赠送.". Its identity is
// the key of its first line.
void DoGiveDish(HandlerServices& services, const GateCall& call,
                GateLines& lines);

// CPCC: hurries one line (print row type 3); "催菜成功！".
void DoHurryDish(HandlerServices& services, const GateCall& call,
                 GateLines& lines);

// ZZCC: hurries every line of the bill; "整桌催菜完成！".
void DoHurryTable(HandlerServices& services, const GateCall& call,
                  GateLines& lines);

// HT: moves the open bill of the desk at columns 1-8 to the free table at
// 9-16 (its name, type and hall); "换台成功！".
void DoChangeTable(HandlerServices& services, const GateCall& call,
                   GateLines& lines);

// BT: merges the open bill of the desk at columns 1-8 into the open bill of
// the desk at 9-16, which keeps its bill; the first bill is closed (status
// 2) with a new GUID. "并台成功!".
void DoMergeTables(HandlerServices& services, const GateCall& call,
                   GateLines& lines);

// Registers TC, ZS, CPCC, ZZCC, HT and BT; `services` must outlive
// `table`'s use.
void RegisterTableCommands(GateCommandTable& table, HandlerServices& services);

}  // namespace backend
