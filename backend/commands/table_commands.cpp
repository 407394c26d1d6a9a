#include "backend/commands/table_commands.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/commands/carried_bill.h"
#include "backend/commands/order_dishes.h"
#include "backend/gate/gate_checks.h"
#include "backend/gate/handler_failure.h"
#include "backend/gate/request_identity.h"
#include "backend/service/server_data.h"
#include "backend/service/server_time.h"
#include "backend/service/switch_codes.h"
#include "backoffice/common/data/bill_guid.h"
#include "backoffice/common/data/privilege.h"
#include "backoffice/common/data/scan_trades.h"
#include "db/schema_catalogue.h"
#include "gate/request_key.h"
#include "platform/core/error.h"
#include "platform/db/insert_row.h"
#include "platform/db/transaction.h"
#include "platform/money/money.h"
#include "platform/money/quantity.h"
#include "platform/text/ascii_case.h"
#include "platform/text/cp936.h"
#include "platform/text/number_text.h"

namespace backend {

namespace {

using gate::LineKind;
using platform::core::Refusal;
using platform::db::Connection;
using platform::db::DateTime;
using platform::db::Row;
using platform::db::Value;
using platform::money::Money;
using platform::money::Quantity;
using Values = std::vector<platform::db::ColumnValue>;

// A request the build before the records booked (request_identity.h),
// found in the rows it left; nullopt when none is found.
using PreviousBuild = std::optional<BookedRequest> (*)(
    Connection& conn, const gate::GateRequest& request,
    const HandSetOfRequest& hand_set, const RequestIdentity& identity);

// Declared here because kCancel points to it before its definition in the TC section.
std::optional<BookedRequest> CancelOfPreviousBuild(
    Connection& conn, const gate::GateRequest& request,
    const HandSetOfRequest& hand_set, const RequestIdentity& identity);

// The right a command asks for and how its failures read.
struct CommandRule {
  // The module code passed with `right` to PrivilegeQuery; HT and BT share one module and right.
  std::string_view module;
  int right = 0;  // 0 = Pr_A, 1 = Pr_B, 2 = Pr_C
  // The name CheckPrivilegeIn uses when it refuses the operator.
  std::string_view module_text;
  LineKind desk_line;  // the kind of line 2, which carries the desk
  // An exception's answer: the desk (when `desk_first`), this text, the
  // reason a waiter is given (the exception's message goes to the run list).
  std::string_view failure;
  // Only kMerge clears this, so a merge failure answer starts with the failure text instead of the
  // desk.
  bool desk_first = true;
  // Only kCancel sets this; for every other rule booked_before answers nullopt without touching
  // the connection.
  PreviousBuild previous_build = nullptr;
};

constexpr CommandRule kCancel{"0302",
                              2,
                              "退菜",
                              LineKind::kDish,
                              "退单失败,",
                              true,
                              CancelOfPreviousBuild};
// Gifts, hurries, changes and merges leave desk_first at true and previous_build at nullptr.
constexpr CommandRule kGive{"0300", 1, "开单赠送", LineKind::kDish,
                            "赠送失败,"};
// Shared by CPCC and ZZCC, which differ only in their body.
constexpr CommandRule kHurry{"0326", 0, "催菜", LineKind::kHead, "催菜失败,"};
constexpr CommandRule kChange{"0325", 0, "合换桌", LineKind::kHead,
                              "换台失败,"};
// Same module, right and line kind as kChange, but its failure answer omits the desk.
constexpr CommandRule kMerge{"0325",          0,           "合换桌",
                             LineKind::kHead, "并台失败,", false};

// What a command's body works with, inside its transaction.
struct Session {
  // Services and the request are borrowed from RunTableCommand; the session lives only while the
  // body runs.
  HandlerServices& services;
  const gate::GateRequest& request;
  const HandSetOperator& hand;
  Connection& conn;
  // Read from the EmployeeNameQuery rows; written into print rows, cancel rows and a gift's
  // AuthName.
  std::string operator_name;
  std::string desk;     // line 2's desk
  std::string bill_id;  // the bill the body changed, set by the body
};

// The body answers its success text or throws Refusal.
using Body = std::function<std::string(Session&)>;

// The request's key: line 2's order_key, when the code's lines have one.
std::string KeyOf(const gate::GateRequest& request, LineKind kind) {
  const gate::LineLayout* layout = gate::FindLineLayout(request.code(), kind);
  if (layout == nullptr || gate::FindField(*layout, "order_key") == nullptr) {
    return "";
  }
  return request.Read(2, kind).ReadText("order_key");
}

// A request booked before under its identity (request_identity.h) is
// answered as it was then and changes nothing, whatever became of the login,
// the table or its bill since; any other request needs its operator logged
// on (C2) and is done by `body`, in one transaction with its record.
void RunTableCommand(HandlerServices& services, const GateCall& call,
                     GateLines& lines, const CommandRule& rule,
                     const Body& body) {
  const gate::GateRequest request = ReadGateRequest(lines);
  HandSetOperator hand;
  const std::string key = KeyOf(request, rule.desk_line);
  // Only a key that gate::ParseRequestKey accepts makes the request keyed; a keyed request gets
  // CheckHandSet instead of CheckHandSetOperator.
  const bool keyed = gate::ParseRequestKey(key).has_value();
  try {
    // The log-on test on operator_id is left to the booking callback, so it applies only when the
    // body actually runs.
    hand = keyed ? CheckHandSet(request, services.hand_sets)
                 : CheckHandSetOperator(request, services.hand_sets);
  } catch (const Refusal& refusal) {
    // A handset refusal is answered before any connection is opened; nothing is booked.
    lines = {call.header, platform::text::ToGbk(refusal.what())};
    return;
  }
  // Read outside the try so the generic failure handler can still put the desk in front of its
  // answer.
  const std::string desk = request.Read(2, rule.desk_line).ReadText("desk");
  std::string answer;
  try {
    Connection conn = OpenBackendConnection(services.data);
    // The operator's right and name are read with the server's clock and
    // what was booked under the request's identity.
    const std::string code = platform::text::ToUpperAscii(request.code());
    // The code is upper-cased before it enters the identity, so a request's code is matched
    // regardless of the case it arrived in.
    const IdentifiedCommand command{
        .conn = conn,
        .request = request,
        .hand_set = hand.hand_set,
        .key_text = key,
        .command = code,
        .last_clock = ToDateTime(services.server_time.value()),
        .reads = {backoffice::common::PrivilegeQuery(hand.operator_id,
                                                     rule.module, rule.right),
                  EmployeeNameQuery(hand.operator_id)},
        .records_since = services.data.records_since};
    // Gives BookIdentified a second way to find an earlier booking: the rows a rule's
    // previous_build lookup finds for the same identity.
    const auto booked_before = [&](const RequestIdentity& identity) {
      return rule.previous_build == nullptr
                 ? std::nullopt
                 : rule.previous_build(conn, request, hand.hand_set, identity);
    };
    // On success BookIdentified produces the whole answer, so the function returns here and skips
    // the failure answer below.
    lines = BookIdentified(
        command, call.header, booked_before,
        [&](const IdentifiedReads& first) -> Booked {
          // An empty operator id means no one is logged on; checked only here, after the identity
          // lookup.
          if (hand.operator_id.empty()) {
            throw Refusal(std::string(kLogInAgainText));
          }
          // read[0] and read[1] follow the order of `.reads`: privilege rows first, then employee
          // name rows.
          CheckPrivilegeIn(first.read[0].rows, hand.operator_id,
                           rule.module_text);
          Session session{services,
                          request,
                          hand,
                          conn,
                          EmployeeNameIn(first.read[1].rows, hand.operator_id),
                          desk,
                          {}};
          // The body's own Refusal escapes the callback and reaches the first catch below.
          std::string done = body(session);
          return {session.bill_id, std::move(done)};
        });
    return;
  } catch (const Refusal& refusal) {
    // A Refusal's text is the whole answer, with no desk or failure prefix.
    answer = refusal.what();
  } catch (const std::exception& error) {
    // Example: desk "A01" with failure text "X," gives the answer prefix "A01X,", and
    // FailureReason gets the label "A01X" (cut at the last comma) for the run list.
    const std::string failed =
        (rule.desk_first ? desk : std::string()) + std::string(rule.failure);
    answer =
        failed + FailureReason(error, services.run_list, hand.hand_set.text,
                               failed.substr(0, failed.rfind(',')));
  }
  // Both failure paths end here: the call's header followed by one GBK-encoded text line.
  lines = {call.header, platform::text::ToGbk(answer)};
}

// A quantity is written into a money-typed column by carrying its units unchanged; QuantityOf
// reads it back the same way.
Value QuantityValue(Quantity quantity) {
  return Value(Money::FromUnits(quantity.units()));
}

Quantity QuantityOf(Money amount) {
  return Quantity::FromUnits(amount.units());
}

// amount x price with two decimals ("%.2f").
Money Subtotal(Quantity amount, Money price) {
  // Example: amount 2 at price 12.35 gives 24.70; any longer product is rounded to two decimals.
  return platform::money::MulQuantity(price, amount).RoundedTo(2);
}

// Sets `column` of a copied row (any case), or adds it.
void Put(Values& values, std::string_view column, Value value) {
  for (platform::db::ColumnValue& field : values) {
    if (platform::text::EqualsIgnoringAsciiCase(field.column, column)) {
      field.value = std::move(value);
      return;
    }
  }
  values.emplace_back(std::string(column), std::move(value));
}

std::string NewGuid(const Row& bill) {
  std::string guid;
  // The new GUID is derived from the bill's current one; failing to make it throws a
  // runtime_error, which RunTableCommand answers as a generic failure.
  if (!backoffice::common::NewGuidString(bill.AsText("Bill_Guidcode"), guid)) {
    throw std::runtime_error("不能生成账单标识");
  }
  return guid;
}

// A bill update that holds only while the bill still has the GUID it was
// read with.
void UpdateBillChecked(Connection& conn, const Row& bill,
                       const std::string& assignments,
                       platform::db::Params params) {
  // The bill's ID and GUID are appended after the caller's values, so callers pass exactly the
  // values for the placeholders in `assignments`, in order.
  params.Add(bill.AsText("Bill_ID"));
  params.Add(bill.AsText("Bill_Guidcode"));
  // COALESCE lets a bill read with a NULL GUID match on the empty text that AsText returned for
  // it.
  const std::int64_t changed =
      conn.Execute("UPDATE H_C_BillInfo SET " + assignments +
                       " WHERE Bill_ID = ? AND COALESCE(Bill_Guidcode, '') = ?",
                   params);
  // Zero rows changed means the GUID moved on after the read; the throw makes the request answer a
  // failure instead of overwriting the other writer's change.
  if (changed != 1) {
    throw std::runtime_error("账单 " + bill.AsText("Bill_ID") +
                             " 已被其他程序修改");
  }
}

std::vector<Row> BillLines(Connection& conn, const std::string& bill_id) {
  // Ordered by serial, then ID, so LineOfSerial's first match for a repeated serial is the line
  // with the lowest ID.
  return conn.Query(
      "SELECT * FROM H_C_BillDetail WHERE Bill_ID = ? ORDER BY Dish_OrderID, "
      "ID",
      {bill_id});
}

const Row* LineOfSerial(const std::vector<Row>& lines, std::int64_t serial) {
  for (const Row& line : lines) {
    if (line.AsInt("Dish_OrderID") == serial) return &line;
  }
  return nullptr;
}

// Every body except MergeTables reads its bill through here; MergeTables reads both bills with
// ReadOpenBill and builds its own refusals.
Row OpenBillOrRefuse(Connection& conn, const std::string& desk) {
  auto bill = ReadOpenBill(conn, desk);
  if (!bill) throw Refusal(desk + " 未开台,请开台后操作.");
  return std::move(*bill);
}

// A cancel or give reason: the number of the field, and the text of the
// cancel reason of that number, else the field itself.
struct Reason {
  std::int64_t id = 0;
  std::string text;
};

// Example: field "3" with a known cancel reason 3 gives id 3 and that reason's text; field "cold"
// gives id 0 and text "cold", unless a reason with id 0 exists.
Reason ResolveReason(const ServerData& data, const std::string& field) {
  Reason reason{platform::text::StrToIntDefault(field, 0), field};
  for (const CancelReason& known : data.cancel_reasons) {
    if (known.id == reason.id) {
      reason.text = known.reason;
      break;
    }
  }
  return reason;
}

// A kitchen print row copied from a bill line. The line's entry number
// stays behind: the queue's rows of an order carry none either.
Values PrintRowOf(const Row& line) {
  // The copy keeps only columns of H_C_PrintDishDetail; the ID column is then dropped from it.
  Values row = db::CopyRecordFields(line, "H_C_PrintDishDetail");
  std::erase_if(row, [](const platform::db::ColumnValue& field) {
    return platform::text::EqualsIgnoringAsciiCase(field.column, "ID");
  });
  return row;
}

// HurryLine queues print type 3 through here.
void QueueLinePrint(Connection& conn, const Row& line, int print_type) {
  Values row = PrintRowOf(line);
  Put(row, "PrintType", print_type);
  platform::db::InsertRow(conn, "H_C_PrintDishDetail", row);
}

// The print row that tells the kitchen of a move or a merge.
void QueueMovePrint(Connection& conn, const std::string& bill_id,
                    const std::string& from, const std::string& to,
                    std::int64_t hall, int print_type) {
  // As in CancelDishes and the hurry bodies, the print table is locked before its row is written.
  conn.LockTableExclusive("H_C_PrintDishDetail");
  platform::db::InsertRow(conn, "H_C_PrintDishDetail",
                          {{"Bill_ID", bill_id},
                           {"Table_ID", from},
                           {"newtable_id", to},
                           {"Hall_ID", hall},
                           {"PrintType", print_type},
                           {"Dish_DishTypeID", ""},
                           {"Dish_ItemID", ""}});
}

// Where a moved line goes, for its history row.
struct Move {
  // ChangeTable writes 1 and MergeTables writes 0.
  int OperType = 0;
  DateTime time;
  std::int64_t NewHall_ID = 0;
  std::string NewTable_ID;
  std::string Bill_ID;
};

// Old*, Former* and the other copied columns come from `line` as it was read, so this runs before
// the line's table or bill is changed; `serial` lets a merge record the line's new number.
void WriteHistory(Connection& conn, const Row& line, const Move& move,
                  std::int64_t serial) {
  Values row = db::CopyRecordFields(line, "H_C_MergeChangeTableDishDetail");
  Put(row, "Dish_OrderID", serial);
  Put(row, "OperType", move.OperType);
  Put(row, "OperTime", move.time);
  Put(row, "OldHall_ID", line.AsInt("Hall_ID"));
  Put(row, "OldTable_ID", line.AsText("Table_ID"));
  Put(row, "NewHall_ID", move.NewHall_ID);
  Put(row, "NewTable_ID", move.NewTable_ID);
  Put(row, "Bill_ID", move.Bill_ID);
  Put(row, "FormerBill_ID", line.AsText("Bill_ID"));
  Put(row, "FormerTable_ID", line.AsText("Table_ID"));
  platform::db::InsertRow(conn, "H_C_MergeChangeTableDishDetail", row);
}

// Stores the database clock in services.server_time, which later requests pass to BookIdentified
// as last_clock.
DateTime ReadServerClock(Session& s) {
  const DateTime now = s.conn.ServerClock();
  s.services.server_time.Set(ToCivil(now));
  return now;
}

// TC ------------------------------------------------------------------------

// A bill line as the cancels of one request leave it.
struct CancelLine {
  // The row as first read; its amount and subtotal columns are not refreshed after a cancel.
  Row row;
  // The quantity still on the line after earlier cancels in the same request.
  Quantity amount;
  // Set once the line is deleted, so later request lines can no longer match it.
  bool deleted = false;
};

// The gateway sends the quantity negated, the back-end's older lines
// positive: either cancels its magnitude. nullopt for no number.
std::optional<Quantity> CancelQuantity(const gate::GateLineReader& field) {
  const std::optional<Quantity> read = field.ReadQuantity("quantity");
  if (!read) return std::nullopt;
  // Example: -2 and 2 both give 2; zero stays zero and is refused by the caller.
  return *read < Quantity() ? -*read : *read;
}

std::string CancelDishes(Session& s) {
  const ServerData& data = s.services.data;
  // The bill is read once, and every check and the final guarded update use this copy.
  const Row bill = OpenBillOrRefuse(s.conn, s.desk);
  const std::string bill_id = bill.AsText("Bill_ID");
  s.bill_id = bill_id;
  CheckTotalledBill(bill, s.desk, data);
  CheckBillNotHeld(bill, s.desk);

  // Made from the GUID as read, before any change, and written only in the final update.
  const std::string guid = NewGuid(bill);
  std::vector<CancelLine> lines;
  Money total_before;
  // Ordered by ID alone, so a dish-code match below takes that dish's lowest-ID line first.
  for (Row& row : s.conn.Query(
           "SELECT * FROM H_C_BillDetail WHERE Bill_ID = ? ORDER BY ID",
           {bill_id})) {
    const Quantity amount = QuantityOf(row.AsMoney("Dish_Amount"));
    // The bill's total before this request, given to CheckCarriedBill for comparison.
    total_before += row.AsMoney("Dish_SubTotal");
    lines.push_back({std::move(row), amount});
  }
  s.conn.LockTableExclusive("H_C_PrintDishDetail");
  const DateTime now = ReadServerClock(s);

  // Request lines from 2 to the last each name one cancel; a refusal on any of them aborts the
  // whole request.
  for (std::size_t number = 2; number <= s.request.lines().size(); ++number) {
    const gate::GateLineReader field = s.request.Read(number, LineKind::kDish);
    const Reason reason = ResolveReason(data, field.ReadText("reason"));
    const std::optional<Quantity> read = CancelQuantity(field);
    if (!read || read->IsZero()) {
      // The refusal text starts with "0" for a zero quantity and "-1" when no number was read.
      throw Refusal((read ? "0" : "-1") + std::string(" 退单数量不正确."));
    }
    const Quantity quantity = *read;
    const std::string reference = field.ReadText("serial");

    CancelLine* line = nullptr;
    // A five-character reference is a dish code, turned into one by DishCodeOfField; any other
    // reference is read as a serial, with 0 when it is not a number.
    if (reference.size() == 5) {
      const std::string code =
          DishCodeOfField(reference, data.id_lengths.DishCodeLen);
      for (CancelLine& candidate : lines) {
        if (!candidate.deleted && candidate.row.AsText("Dish_ID") == code) {
          line = &candidate;
          break;
        }
      }
      if (line == nullptr) throw Refusal(code + " 点单中未找到.");
    } else {
      const int serial = platform::text::StrToIntDefault(reference, 0);
      for (CancelLine& candidate : lines) {
        if (!candidate.deleted &&
            candidate.row.AsInt("Dish_OrderID") == serial) {
          line = &candidate;
          break;
        }
      }
      if (line == nullptr) {
        throw Refusal(std::to_string(serial) + " 流水号未找到.");
      }
    }
    // Example: with kUnitsPerOne units per dish, 1.5 is not whole and is refused unless the line
    // allows retail amounts.
    const bool whole = quantity.units() % Quantity::kUnitsPerOne == 0;
    if (!line->row.AsBool("Dish_IfRetail") && !whole) {
      throw Refusal(reference + " 不能零点.");
    }
    // Compared with what earlier cancels left: a line of 3 cancelled by 2 and then by 2 again
    // refuses the second.
    if (line->amount < quantity) {
      throw Refusal(reference + " 退单数量大于点单数量.");
    }
    const Money price = line->row.AsMoney("Dish_Price");
    const Money cancelled = Subtotal(quantity, price);

    // The kitchen gets a type-30 print row carrying only the cancelled amount and its subtotal.
    Values print = PrintRowOf(line->row);
    Put(print, "Waiter_ID", s.hand.operator_id);
    Put(print, "Waiter_Name", s.operator_name);
    Put(print, "PrintType", 30);
    Put(print, "Dish_Amount", QuantityValue(quantity));
    Put(print, "Dish_SubTotal", cancelled);
    Put(print, "Dish_CancelID", reason.id);
    Put(print, "Dish_CancelReason", reason.text);
    platform::db::InsertRow(s.conn, "H_C_PrintDishDetail", print);

    // The cancel record keeps the cancelled amount; business money and actual pay are set to the
    // cancelled subtotal.
    Values cancel = db::CopyRecordFields(line->row, "H_C_CancelDishDetail");
    Put(cancel, "Waiter_ID", s.hand.operator_id);
    Put(cancel, "Waiter_Name", s.operator_name);
    Put(cancel, "CancelDishTime", now);
    Put(cancel, "HandSetID", s.hand.hand_set.text);
    // This request line's own order_key is stored in HandSetOrderTime.
    Put(cancel, "HandSetOrderTime", field.ReadText("order_key"));
    Put(cancel, "Dish_Amount", QuantityValue(quantity));
    Put(cancel, "Dish_SubTotal", cancelled);
    Put(cancel, "Dish_BusinessMoney", cancelled);
    Put(cancel, "Dish_ActualPay", cancelled);
    Put(cancel, "Dish_CancelID", reason.id);
    Put(cancel, "Dish_CancelReason", reason.text);
    platform::db::InsertRow(s.conn, "H_C_CancelDishDetail", cancel);

    const std::int64_t id = line->row.AsInt("ID");
    line->amount -= quantity;
    // A fully cancelled line is deleted; its set-meal members are matched by bill, parent serial
    // and parent dish.
    if (line->amount.IsZero()) {
      s.conn.Execute("DELETE FROM H_C_BillDetail WHERE ID = ?", {id});
      // A set meal's members go with it.
      s.conn.Execute(
          "DELETE FROM H_C_BillGroupDetail WHERE Bill_ID = ? AND "
          "ParentDish_OrderID = ? AND ParentDish_ID = ?",
          {bill_id, line->row.AsInt("Dish_OrderID"),
           line->row.AsText("Dish_ID")});
      line->deleted = true;
    } else {
      // Example: 3 at 10.00 with 1 cancelled leaves 2, so the subtotal, business money and actual
      // pay become 20.00.
      const Money left = Subtotal(line->amount, price);
      s.conn.Execute(
          "UPDATE H_C_BillDetail SET Dish_Amount = ?, Dish_SubTotal = ?, "
          "Dish_BusinessMoney = ?, Dish_ActualPay = ? WHERE ID = ?",
          {QuantityValue(line->amount), left, left, left, id});
    }
  }

  // Recomputed from the lines still stored after every cancel; the count becomes the bill's
  // DishCount.
  const auto totals = s.conn.QueryFirst(
      "SELECT COALESCE(SUM(Dish_SubTotal), 0) AS Total, COUNT(*) AS Lines "
      "FROM H_C_BillDetail WHERE Bill_ID = ?",
      {bill_id});
  const Money total = totals->AsMoney("Total");
  // Cancelling a line below zero raises the bill.
  CheckCarriedBill(s.conn, s.desk, total, "不能退菜", total_before);
  // Clears IfBillChecked and blCloudid along with the new totals.
  UpdateBillChecked(s.conn, bill,
                    "Bill_Guidcode = ?, IfBillChecked = 0, TotalMealMoney = "
                    "?, BusinessMoney = ?, DishCount = ?, blCloudid = 0",
                    {guid, total, total, totals->AsInt("Lines")});
  return "退单成功！";
}

// A cancel the build before the records booked: its cancel rows on the
// desk's bills from this handset that carry the colon key it wrote, on the
// request's days.
std::optional<BookedRequest> CancelOfPreviousBuild(
    Connection& conn, const gate::GateRequest& request,
    const HandSetOfRequest& hand_set, const RequestIdentity& identity) {
  const std::optional<std::string> bill =
      PreviousBuildBill(conn, PreviousBuildRows::kCancels,
                        request.Read(2, LineKind::kDish).ReadText("desk"),
                        hand_set.text, identity);
  if (!bill) return std::nullopt;
  // The replay answers as a TC that booked this bill with the cancel's success text.
  return BookedRequest{"TC", "", *bill, {"退单成功！"}};
}

// ZS ------------------------------------------------------------------------

// Whether every line the ZS request names is free already: a gift sent
// again that no record names (the build before the records sent gifts
// without a key), or a gift of what is given already. It changes nothing.
bool GivenAlready(const gate::GateRequest& request,
                  const std::vector<Row>& lines) {
  // A request with no dish lines is never treated as given already.
  if (request.lines().size() < 2) return false;
  for (std::size_t number = 2; number <= request.lines().size(); ++number) {
    const gate::GateLineReader field = request.Read(number, LineKind::kDish);
    const std::optional<Quantity> quantity = field.ReadQuantity("quantity");
    const Row* line = LineOfSerial(
        lines, platform::text::StrToIntDefault(field.ReadText("serial"), 0));
    // A negative quantity, a serial not on the bill, or a line not marked free makes the request a
    // real gift.
    if ((quantity && *quantity < Quantity()) || line == nullptr ||
        !line->AsBool("Dish_Statue_Free")) {
      return false;
    }
  }
  return true;
}

std::string GiveDishes(Session& s) {
  const ServerData& data = s.services.data;
  const Row bill = OpenBillOrRefuse(s.conn, s.desk);
  const std::string bill_id = bill.AsText("Bill_ID");
  s.bill_id = bill_id;
  // Read ordered by serial, so LineOfSerial finds a repeated serial's lowest-ID line.
  const std::vector<Row> lines = BillLines(s.conn, bill_id);
  // The bill keeps its GUID and its total.
  if (GivenAlready(s.request, lines)) return "赠送成功！";
  CheckTotalledBill(bill, s.desk, data);
  CheckBillNotHeld(bill, s.desk);
  // Made from the GUID as read, before any line changes.
  const std::string guid = NewGuid(bill);
  for (std::size_t number = 2; number <= s.request.lines().size(); ++number) {
    const gate::GateLineReader field = s.request.Read(number, LineKind::kDish);
    const Reason reason = ResolveReason(data, field.ReadText("reason"));
    const int serial =
        platform::text::StrToIntDefault(field.ReadText("serial"), 0);
    // A negative quantity asks to take a gift back, which this command
    // cannot do: it would otherwise give the dish away.
    const std::optional<Quantity> quantity = field.ReadQuantity("quantity");
    if (quantity && *quantity < Quantity()) {
      throw Refusal(std::to_string(serial) + " 不能取消赠送.");
    }
    // A serial named twice is updated twice with the same values.
    const Row* line = LineOfSerial(lines, serial);
    if (line == nullptr) {
      throw Refusal(std::to_string(serial) + " 流水号未找到.");
    }
    // Example: amount 2 at 15.00 keeps subtotal and business money at 30.00 while actual pay drops
    // to 0; the cancel-reason columns hold the gift reason.
    const Money subtotal = Subtotal(QuantityOf(line->AsMoney("Dish_Amount")),
                                    line->AsMoney("Dish_Price"));
    s.conn.Execute(
        "UPDATE H_C_BillDetail SET Dish_SubTotal = ?, Dish_BusinessMoney = ?, "
        "Dish_Statue_Free = 1, Dish_ActualPay = 0, Dish_CancelID = ?, "
        "Dish_CancelReason = ?, AuthID = ?, AuthName = ? WHERE ID = ?",
        {subtotal, subtotal, reason.id, reason.text, s.hand.operator_id,
         s.operator_name, line->AsInt("ID")});
  }
  // The bill's totals are recomputed from the stored lines; ActualPay takes the paid sum, which
  // falls by each gift's value.
  const auto totals = s.conn.QueryFirst(
      "SELECT COALESCE(SUM(Dish_SubTotal), 0) AS Total, "
      "COALESCE(SUM(Dish_ActualPay), 0) AS Paid FROM H_C_BillDetail WHERE "
      "Bill_ID = ?",
      {bill_id});
  const Money total = totals->AsMoney("Total");
  // The guard compares against the GUID read at the start, so a bill changed meanwhile fails the
  // whole gift.
  UpdateBillChecked(s.conn, bill,
                    "Bill_Guidcode = ?, IfBillChecked = 0, TotalMealMoney = "
                    "?, BusinessMoney = ?, ActualPay = ?, blCloudid = 0",
                    {guid, total, total, totals->AsMoney("Paid")});
  return "赠送成功！";
}

// CPCC, ZZCC ----------------------------------------------------------------

void HurryLine(Connection& conn, const Row& line) {
  // COALESCE makes the first hurry of a line count 1 when the column is NULL.
  conn.Execute(
      "UPDATE H_C_BillDetail SET HurryDishTimes = COALESCE(HurryDishTimes, 0) "
      "+ 1 WHERE ID = ?",
      {line.AsInt("ID")});
  // The print row is copied from the row as read, before the count above was raised.
  QueueLinePrint(conn, line, 3);
}

std::string HurryDish(Session& s) {
  // The print table is locked in this transaction before the lines are read and hurried.
  const Row bill = OpenBillOrRefuse(s.conn, s.desk);
  s.bill_id = bill.AsText("Bill_ID");
  s.conn.LockTableExclusive("H_C_PrintDishDetail");
  const std::vector<Row> lines = BillLines(s.conn, bill.AsText("Bill_ID"));
  const int serial = platform::text::StrToIntDefault(
      s.request.Read(2, LineKind::kHead).ReadText("serial"), 0);
  const Row* line = LineOfSerial(lines, serial);
  // Only one line is hurried even if several share the serial; the lowest-ID one is chosen.
  if (line == nullptr) throw Refusal(std::to_string(serial) + " 流水号未找到.");
  HurryLine(s.conn, *line);
  return "催菜成功！";
}

std::string HurryTable(Session& s) {
  const Row bill = OpenBillOrRefuse(s.conn, s.desk);
  s.bill_id = bill.AsText("Bill_ID");
  s.conn.LockTableExclusive("H_C_PrintDishDetail");
  // Each line of the bill gets a count raise and its own type-3 print row; a bill with no lines
  // still answers success.
  for (const Row& line : BillLines(s.conn, bill.AsText("Bill_ID"))) {
    HurryLine(s.conn, line);
  }
  return "整桌催菜完成！";
}

// HT ------------------------------------------------------------------------

std::string ChangeTable(Session& s) {
  const ServerData& data = s.services.data;
  const std::string& old_desk = s.desk;
  const std::string new_desk =
      s.request.Read(2, LineKind::kHead).ReadText("new_desk");
  // The target must exist with UseState at most 2, NULL counting as 0.
  const auto table = s.conn.QueryFirst(
      "SELECT * FROM H_B_Table WHERE Table_ID = ? AND COALESCE(UseState, 0) "
      "<= 2",
      {new_desk});
  if (!table) throw Refusal(new_desk + " 换台失败,台号已被系统删除或停用.");
  // This also refuses a move to the same desk, since its bill is open.
  if (ReadOpenBill(s.conn, new_desk)) {
    throw Refusal(new_desk + " 已开台,不能换台操作.");
  }
  // Unlike cancels, gifts and merges, a change does not call CheckBillNotHeld.
  const Row bill = OpenBillOrRefuse(s.conn, old_desk);
  CheckTotalledBill(bill, old_desk, data);

  const std::string bill_id = bill.AsText("Bill_ID");
  s.bill_id = bill_id;
  const std::string table_id = table->AsText("Table_ID");
  const std::string table_name = table->AsText("Table_Name");
  const std::int64_t hall = table->AsInt("Hall_ID");
  // The bill moves first; its lines are still on the old table when their history is written
  // below.
  UpdateBillChecked(
      s.conn, bill,
      "Bill_Guidcode = ?, Table_ID = ?, Table_Name = ?, "
      "Table_Type = ?, Hall_ID = ?",
      {NewGuid(bill), table_id, table_name, table->AsInt("Table_Type"), hall});
  // One server time marks every history row of this move.
  const Move move{1, ReadServerClock(s), hall, table_id, bill_id};
  for (const Row& line : BillLines(s.conn, bill_id)) {
    WriteHistory(s.conn, line, move, line.AsInt("Dish_OrderID"));
  }
  // Set-meal members and bill lines take the new table, name and hall; their bill stays the same.
  for (const char* lines : {"H_C_BillGroupDetail", "H_C_BillDetail"}) {
    s.conn.Execute(std::string("UPDATE ") + lines +
                       " SET Table_ID = ?, Table_Name = ?, Hall_ID = ? WHERE "
                       "Bill_ID = ?",
                   {table_id, table_name, hall, bill_id});
  }
  // Type 6 tells the kitchen the bill went from the old desk to the new table.
  QueueMovePrint(s.conn, bill_id, old_desk, table_id, hall, 6);
  return "换台成功！";
}

// BT ------------------------------------------------------------------------

std::string MergeTables(Session& s) {
  const ServerData& data = s.services.data;
  const std::string& from = s.desk;
  const std::string into =
      s.request.Read(2, LineKind::kHead).ReadText("into_desk");
  // Bill A is the one merged away; bill B, on into_desk, receives its lines.
  const auto bill_a = ReadOpenBill(s.conn, from);
  if (!bill_a) throw Refusal(from + "未开台");
  CheckTotalledBill(*bill_a, from, data);
  // A counter or a handheld settling the bill would settle lines that are
  // no longer on it.
  CheckBillNotHeld(*bill_a, from);
  // B must only be open; B alone is not passed to CheckTotalledBill or CheckBillNotHeld.
  const auto bill_b = ReadOpenBill(s.conn, into);
  if (!bill_b) throw Refusal(into + "未开台");
  const std::string a_id = bill_a->AsText("Bill_ID");
  const std::string b_id = bill_b->AsText("Bill_ID");
  // Two desks that read to the same bill are refused, including a merge of a desk into itself.
  if (a_id == b_id) throw Refusal("并台失败,不能并入本桌台.");
  // A counter's scan of unknown outcome belongs to this bill: merged away,
  // nothing could book or close it any more.
  if (const auto trade = backoffice::common::FindOpenScanTrade(s.conn, a_id)) {
    throw Refusal(from + "并台失败," +
                  backoffice::common::ScanTradeHoldText(*trade));
  }
  // The merged bill must still reach the handhelds whole.
  CheckCarriedBill(
      s.conn, into,
      bill_a->AsMoney("TotalMealMoney") + bill_b->AsMoney("TotalMealMoney"),
      "不能并台", bill_b->AsMoney("TotalMealMoney"));
  s.bill_id = b_id;

  const std::string b_table = bill_b->AsText("Table_ID");
  const std::string b_name = bill_b->AsText("Table_Name");
  const std::int64_t b_hall = bill_b->AsInt("Hall_ID");
  // Type 7 queues the merge for the kitchen before any line moves.
  QueueMovePrint(s.conn, b_id, from, b_table, b_hall, 7);
  const Move move{0, ReadServerClock(s), b_hall, b_table, b_id};

  // Moved lines number on after B's last, so that a serial names one line
  // of the merged bill; their set-meal members follow their new number.
  std::int64_t serial =
      s.conn
          .QueryFirst(
              "SELECT COALESCE(MAX(Dish_OrderID), 0) AS Last FROM "
              "H_C_BillDetail WHERE Bill_ID = ?",
              {b_id})
          ->AsInt("Last");
  // Example: B's serials end at 5 and A holds serials 1, 2 and 3 on `from`: they become 6, 7 and
  // 8, and members whose parent serial was 1 take 6.
  for (const Row& line : BillLines(s.conn, a_id)) {
    const std::int64_t old_serial = line.AsInt("Dish_OrderID");
    // A line of bill A recorded under another table gets a history row with its own serial and no
    // update here.
    if (line.AsText("Table_ID") != from) {
      WriteHistory(s.conn, line, move, old_serial);
      continue;
    }
    const std::int64_t new_serial = ++serial;
    WriteHistory(s.conn, line, move, new_serial);
    // The Bill_ID = a_id filter keeps members already moved to B from matching a later line's old
    // serial.
    s.conn.Execute(
        "UPDATE H_C_BillGroupDetail SET Bill_ID = ?, Table_ID = ?, "
        "Table_Name = ?, Hall_ID = ?, FormerTable_ID = ?, "
        "ParentDish_OrderID = ? WHERE Bill_ID = ? AND Table_ID = ? AND "
        "ParentDish_OrderID = ?",
        {b_id, b_table, b_name, b_hall, from, new_serial, a_id, from,
         old_serial});
    s.conn.Execute(
        "UPDATE H_C_BillDetail SET Bill_ID = ?, Table_ID = ?, Table_Name = ?, "
        "Hall_ID = ?, FormerTable_ID = ?, Dish_OrderID = ? WHERE ID = ?",
        {b_id, b_table, b_name, b_hall, from, new_serial, line.AsInt("ID")});
  }
  // Members of A on `from` that no moved line claimed move to B with their parent serial
  // unchanged.
  s.conn.Execute(
      "UPDATE H_C_BillGroupDetail SET Bill_ID = ?, Table_ID = ?, "
      "Table_Name = ?, Hall_ID = ?, FormerTable_ID = ? WHERE Bill_ID = ? AND "
      "Table_ID = ?",
      {b_id, b_table, b_name, b_hall, from, a_id, from});
  // Cancel records of A's table follow it to B, so they show on the merged bill.
  s.conn.Execute(
      "UPDATE H_C_CancelDishDetail SET Bill_ID = ?, Table_ID = ?, "
      "Table_Name = ?, Hall_ID = ? WHERE Bill_ID = ? AND Table_ID = ?",
      {b_id, b_table, b_name, b_hall, a_id, from});

  // Sums the columns of both bills as read at the start, not as recomputed from the moved lines.
  const auto sum = [&](std::string_view column) {
    return bill_a->AsMoney(column) + bill_b->AsMoney(column);
  };
  // Counted after the moves, so it includes A's moved lines.
  const std::int64_t b_lines =
      s.conn
          .QueryFirst(
              "SELECT COUNT(*) AS Lines FROM H_C_BillDetail WHERE Bill_ID = ?",
              {b_id})
          ->AsInt("Lines");
  // B's update is guarded by the GUID read at the start, so a B changed meanwhile fails the whole
  // merge.
  UpdateBillChecked(
      s.conn, *bill_b,
      "Bill_Guidcode = ?, IfBillChecked = 0, CustAmount = ?, "
      "BusinessMoney = ?, TotalMealMoney = ?, TableMealMoney = ?, "
      "CollectTimes = 0, DishCount = ?",
      {NewGuid(*bill_b),
       bill_a->AsInt("CustAmount") + bill_b->AsInt("CustAmount"),
       sum("BusinessMoney"), sum("TotalMealMoney"), sum("TableMealMoney"),
       b_lines});
  // The closed bill gets a new GUID too: a counter that read it before
  // cannot settle it.
  UpdateBillChecked(s.conn, *bill_a,
                    "Bill_Guidcode = ?, CurrentStatus = 2, CustAmount = 0, "
                    "BusinessMoney = 0, TotalMealMoney = 0, TableMealMoney = "
                    "0, blCloudid = 0",
                    {NewGuid(*bill_a)});
  // A code payment claimed for the closed bill (a settlement of it that
  // failed) goes with its lines.
  s.conn.Execute("UPDATE H_C_CodePayUse SET Bill_ID = ? WHERE Bill_ID = ?",
                 {b_id, a_id});
  return "并台成功!";
}

}  // namespace

void DoCancelDish(HandlerServices& services, const GateCall& call,
                  GateLines& lines) {
  RunTableCommand(services, call, lines, kCancel, CancelDishes);
}

void DoGiveDish(HandlerServices& services, const GateCall& call,
                GateLines& lines) {
  RunTableCommand(services, call, lines, kGive, GiveDishes);
}

void DoHurryDish(HandlerServices& services, const GateCall& call,
                 GateLines& lines) {
  RunTableCommand(services, call, lines, kHurry, HurryDish);
}

void DoHurryTable(HandlerServices& services, const GateCall& call,
                  GateLines& lines) {
  RunTableCommand(services, call, lines, kHurry, HurryTable);
}

void DoChangeTable(HandlerServices& services, const GateCall& call,
                   GateLines& lines) {
  RunTableCommand(services, call, lines, kChange, ChangeTable);
}

void DoMergeTables(HandlerServices& services, const GateCall& call,
                   GateLines& lines) {
  RunTableCommand(services, call, lines, kMerge, MergeTables);
}

// The handlers capture `services` by reference, so it must outlive `table`; CPCC and ZZCC share
// the hurry rule but run different bodies.
void RegisterTableCommands(GateCommandTable& table, HandlerServices& services) {
  using Handler = void (*)(HandlerServices&, const GateCall&, GateLines&);
  const std::pair<std::string_view, Handler> handlers[] = {
      {"TC", DoCancelDish},   {"ZS", DoGiveDish},    {"CPCC", DoHurryDish},
      {"ZZCC", DoHurryTable}, {"HT", DoChangeTable}, {"BT", DoMergeTables}};
  for (const auto& [code, handler] : handlers) {
    table.Register(
        code, [&services, handler](const GateCall& call, GateLines& lines) {
          handler(services, call, lines);
        });
  }
}

}  // namespace backend
