// The vorlink requests a handheld sends for the ordering road: login, the data
// synchronisation, desk state, opening a desk, ordering, the bill query and
// paying. Each builder returns the request document as UTF-8 text (declared
// GBK: the client converts it to the bytes it sends). Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tools {

// The root attributes of a request.
struct RequestEnvelope {
  std::string uid;  // UID: the device in the gateway's registry
  int seq = 1;      // seq: the handheld's running request number
  std::string dev = "pda";
};

// check: the handheld's first contact (answered by the gateway itself).
std::string CheckRequest(const RequestEnvelope& envelope);

// login: waiter number and password as children 1 and 2, then openuid.
std::string LoginRequest(const RequestEnvelope& envelope,
                         std::string_view waiter, std::string_view password,
                         std::string_view open_uid);

// query: one base-data table ("caipu", "caip", "zuot", "kouw" ...).
std::string QueryRequest(const RequestEnvelope& envelope,
                         std::string_view kind);

// deskstate: the states of the taken desks; `waiter` and `desk` are children
// 1 and 2.
std::string DeskStateRequest(const RequestEnvelope& envelope,
                             std::string_view waiter, std::string_view desk);

// opendesk: the data's second child holds desk, guests and waiter.
std::string OpenDeskRequest(const RequestEnvelope& envelope,
                            std::string_view desk, std::string_view guests,
                            std::string_view waiter);

// One row of an order's `detail` element.
struct OrderRow {
  std::string uid;  // the handheld's running order number
  std::string gds;  // dish code
  std::string qty = "1";
  std::string unit;          // danw
  std::string tastes;        // tasteid: taste names or codes, comma-separated
  std::string price = "-1";  // "-1": the menu's price
  bool set_head = false;     // the head row of a set meal (Set and Exp)
  bool set_member = false;   // a row of the set meal above it (Exp)
};

// adddish: desk, guests (blank), waiter and consumption number as children
// 1-4, then ordernum and the detail rows.
std::string AddDishRequest(const RequestEnvelope& envelope,
                           std::string_view desk, std::string_view waiter,
                           const std::vector<OrderRow>& rows);

// deskdetail: the desk's bill; with `total` the leave flag "pay" (param3),
// which has the back-end total the bill first.
std::string DeskDetailRequest(const RequestEnvelope& envelope,
                              std::string_view desk, bool total);

// print: the waiter and the desk as children 1 and 2; the back-end totals
// the bill when needed and prints its pre-bill.
std::string PrintBillRequest(const RequestEnvelope& envelope,
                             std::string_view desk, std::string_view waiter);

// One payment of a paybill request.
struct PaymentRow {
  std::string way;     // type: "Cash", "wx", "ali" ...
  std::string amount;  // pay, in yuan
};

// paybill: table, guests, waiter and bill reference as children 1-4, the
// amount and the paid amount, and one paylist row per payment (`uid` the
// running order number of the first row).
std::string PayBillRequest(const RequestEnvelope& envelope,
                           std::string_view desk, std::string_view waiter,
                           std::string_view amount, std::string_view order_uid,
                           const std::vector<PaymentRow>& payments);

// One row of a deldish request: the line serial (or a five-character dish
// code) and the quantity the handheld cancels (positive; the gateway negates
// it).
struct CancelRow {
  std::string serial;
  std::string qty = "1";
  std::string reason;
};

// deldish: desk, guests, waiter and consumption number as children 1-4, then
// the rows.
std::string DelDishRequest(const RequestEnvelope& envelope,
                           std::string_view desk, std::string_view waiter,
                           std::string_view number,
                           const std::vector<CancelRow>& rows);

// rebatedish: gives the line `serial` away; with `rollback` the handheld
// takes a gift back.
std::string RebateDishRequest(const RequestEnvelope& envelope,
                              std::string_view desk, std::string_view waiter,
                              std::string_view serial, std::string_view reason,
                              bool rollback = false);

// hasten: hurries the line `serial`, or (a `kind` naming 整) the whole desk.
std::string HastenRequest(const RequestEnvelope& envelope,
                          std::string_view desk, std::string_view waiter,
                          std::string_view serial, std::string_view kind = "");

// changedesk: moves the bill of `from` to the free desk `to`.
std::string ChangeDeskRequest(const RequestEnvelope& envelope,
                              std::string_view from, std::string_view to,
                              std::string_view waiter);

// deskunion: merges `from` into `into`, which keeps its bill.
std::string DeskUnionRequest(const RequestEnvelope& envelope,
                             std::string_view from, std::string_view into,
                             std::string_view waiter);

// "cmd" of a request, with the table of a query ("query caip"); for
// naming a request among several.
std::string RequestCaption(std::string_view request);

}  // namespace tools
