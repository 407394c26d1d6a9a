// The order command DC (`DoOrderDishes`): books the dish lines of a request
// on the table's open bill, set-meal members as H_C_BillGroupDetail lines,
// takes each quantity off the sold-out list (`DeductSoldOut`), queues a
// kitchen print row per booked line, renews the bill's totals and GUID and
// stores the kitchen ticket (kitchen_outbox.h), all in one transaction under
// the exclusive lock of the bill table, and prints the stored ticket after the
// commit. An order booked before under its identity (request_identity.h) is
// answered as it was then and books nothing. Main thread.
#pragma once

#include <string>
#include <vector>

#include "backend/gate/gate_dispatch.h"
#include "backend/gate/handler_services.h"
#include "platform/db/connection.h"
#include "platform/money/quantity.h"

namespace backend {

// One row of H_C_DishLack as the order holds it during its transaction.
struct SoldOutRow {
  std::string Dish_ID;
  long long Dish_UnitID = 0;
  std::string Dish_Name;
  platform::money::Quantity LackAmount;
};

// `DeductSoldOut`: true when `quantity` of dish `dish_id` in unit `unit_id`
// may be ordered; for a limited dish the quantity is then taken off, in the
// list and in H_C_DishLack (inside the caller's transaction). False with
// `message` "菜品 %s %s 已估清." for a dish sold out, "菜品 %s %s 估清数量
// %.2f ." for a quantity above what is left. Throws DbError.
bool DeductSoldOut(platform::db::Connection& conn, const std::string& dish_id,
                   long long unit_id, std::string& message,
                   std::vector<SoldOutRow>& sold_out,
                   platform::money::Quantity quantity);

// DC: answers the header and "点菜成功!", or the header and the refusal of
// the first check or dish line that fails (nothing is then booked). The
// identity is the key at line 2's order_key; an order sent again under it
// gets the answer of its booking (or, asking for other dishes, the refusal
// that names the earlier order), also while nobody is logged on.
void DoOrderDishes(HandlerServices& services, const GateCall& call,
                   GateLines& lines);

// The dish code of a request's dish field: its last `code_length`
// characters as a five-character code (a longer field keeps its first
// five; a field no longer than the code is taken whole).
std::string DishCodeOfField(const std::string& field, int code_length);

// Registers DC; `services` must outlive `table`'s use.
void RegisterOrderCommands(GateCommandTable& table, HandlerServices& services);

}  // namespace backend
