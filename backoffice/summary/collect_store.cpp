/*
 * Holds the database side of collecting a bill. ReadOpenBill takes a snapshot of a bill's header
 * while its status is 0 or 10, and HeldBillMessage turns a paying hold into the text to show.
 * LoadCollectLines, LineComplaints, CountTableSetLines and UnconfirmedEstimateNames read the
 * detail lines for the checks. WriteCollection computes the totals from the loaded lines and
 * cancelled dishes, then writes the header, lines, set-meal parts and a history row. The header
 * update goes first and succeeds only if the bill still matches the snapshot; a mismatch throws a
 * Refusal, and the caller's transaction must roll back whatever was written.
 */
#include "backoffice/summary/collect_store.h"

#include "backoffice/common/data/bill_state.h"
#include "backoffice/common/rules/group_spread.h"
#include "backoffice/common/data/open_sql.h"
#include "backoffice/summary/collect_group_dish.h"
#include "backoffice/summary/collect_lines.h"
#include "platform/core/error.h"

namespace backoffice::summary {

using platform::db::Connection;
using platform::db::Row;
using platform::db::Rows;
using platform::money::Money;
using platform::money::MulQuantity;
using platform::money::Quantity;

namespace {

// Lines with this Dish_Class are set meals; WriteCollection spreads their money over the parts.
constexpr int kSetMealClass = 4;

// The amount column is read through the money type and its units are reused, which is valid
// because both types keep four decimals.
Quantity QuantityOf(const Row& row, std::string_view column) {
  return Quantity::FromUnits(row.AsMoney(column).units());
}

// A quantity in a money-typed column (four decimals either way).
Money ColumnOf(Quantity quantity) { return Money::FromUnits(quantity.units()); }

// Maps the columns selected by LoadCollectLines one to one. ListVipPrice comes from the LEFT JOIN,
// so it is NULL when the dish and unit have no price row.
CollectLine LineOf(const Row& row) {
  CollectLine line;
  line.ID = row.AsInt("ID");
  line.Dish_ID = row.AsText("Dish_ID");
  line.Dish_Name = row.AsText("Dish_Name");
  line.Dish_OrderID = row.AsInt("Dish_OrderID");
  line.Dish_UnitID = row.AsInt("Dish_UnitID");
  line.Dish_Class = row.AsInt("Dish_Class");
  line.Dish_Amount = QuantityOf(row, "Dish_Amount");
  line.Dish_Price = row.AsMoney("Dish_Price");
  line.Dish_OriginalPrice = row.AsMoney("Dish_OriginalPrice");
  line.Dish_SubTotal = row.AsMoney("Dish_SubTotal");
  line.Dish_BusinessMoney = row.AsMoney("Dish_BusinessMoney");
  line.Dish_ActualPay = row.AsMoney("Dish_ActualPay");
  line.Dish_DisCountMoney = row.AsMoney("Dish_DisCountMoney");
  line.Dish_FavourMoney = row.AsMoney("Dish_FavourMoney");
  line.Dish_RoundingMoney = row.AsMoney("Dish_RoundingMoney");
  line.VipFavMoney = row.AsMoney("VipFavMoney");
  line.Dish_DisCount = row.AsInt("Dish_DisCount");
  line.dishdiscount = row.AsBool("dishdiscount");
  line.ifNotAllBillDst = row.AsBool("ifNotAllBillDst");
  line.Dish_IfDiscount = row.AsBool("Dish_IfDiscount");
  line.Dish_IfRounding = row.AsBool("Dish_IfRounding");
  line.Dish_IfCumulate = row.AsBool("Dish_IfCumulate");
  line.Dish_IfTicket = row.AsBool("Dish_IfTicket");
  line.CanUseTicketConsume = row.AsBool("CanUseTicketConsume");
  line.Dish_IfCalcService = row.AsInt("Dish_IfCalcService");
  line.Dish_Statue_Free = row.AsInt("Dish_Statue_Free");
  line.Dish_Statue_TableSet = row.AsInt("Dish_Statue_TableSet");
  line.Dish_ModifyedDishPrice = row.AsBool("Dish_ModifyedDishPrice");
  // A VIP price that was never set (NULL, or the 0 a new price row holds)
  // leaves the line at its list price.
  if (!row.IsNull("ListVipPrice") && row.AsMoney("ListVipPrice") > Money()) {
    line.VipPrice = row.AsMoney("ListVipPrice");
  }
  return line;
}

// Writes back only the computed prices, money fields, discount and free status. Amounts and flags
// on the line are left as they are.
void WriteLine(Connection& conn, const CollectLine& line) {
  conn.Execute(
      "UPDATE H_C_BillDetail SET Dish_Price = ?, Dish_OriginalPrice = ?, "
      "Dish_SubTotal = ?, Dish_BusinessMoney = ?, Dish_ActualPay = ?, "
      "Dish_DisCountMoney = ?, Dish_FavourMoney = ?, Dish_RoundingMoney = ?, "
      "VipFavMoney = ?, Dish_DisCount = ?, Dish_Statue_Free = ? WHERE ID = ?",
      {line.Dish_Price, line.Dish_OriginalPrice, line.Dish_SubTotal,
       line.Dish_BusinessMoney, line.Dish_ActualPay, line.Dish_DisCountMoney,
       line.Dish_FavourMoney, line.Dish_RoundingMoney, line.VipFavMoney,
       line.Dish_DisCount, line.Dish_Statue_Free, line.ID});
}

void SumCancelledDishes(Connection& conn, std::string_view bill_id,
                        TCollectTotals& totals) {
  for (const Row& row :
       conn.Query("SELECT Dish_Amount, Dish_Price FROM H_C_CancelDishDetail "
                  "WHERE Bill_ID = ?",
                  {bill_id})) {
    const Quantity amount = QuantityOf(row, "Dish_Amount");
    totals.CancelDishAmount += amount;
    totals.CancelDishMoney += MulQuantity(row.AsMoney("Dish_Price"), amount);
  }
}

// The header with the totals, only while the bill is as it was read.
bool WriteHeader(Connection& conn, const TCollectParams& params,
                 const TCollectTotals& totals, const CollectHeader& seen,
                 std::string_view new_guid, bool SC04) {
  // Under SC04, any bill discount or VIP favour writes TicketTotal as 0, while CanUseTicketTotal
  // is still stored.
  const bool no_ticket =
      SC04 && (!totals.DisCountMoney.IsZero() || !totals.VipFavTotal.IsZero());
  platform::db::Params values;
  values.Set("guid", new_guid)
      .Set("times", seen.CollectTimes + 1)
      .Set("time", params.CollectTime)
      .Set("business", totals.Businessmoney)
      .Set("actual", totals.Actualpay)
      .Set("service_rate", params.ServiceRate)
      .Set("service", totals.ServiceMoney)
      .Set("can_discount", totals.CanDisCountMoney)
      .Set("all_discount", totals.AllDisCountMoney)
      .Set("not_discount", totals.NotDisCountMoney)
      .Set("rate", params.DiscountRate)
      .Set("discount", totals.DisCountMoney + totals.dishdstmoney)
      .Set("dish_discount", totals.dishdstmoney)
      .Set("rounding", totals.RoundingMoney)
      .Set("vip_favour", totals.VipFavTotal)
      .Set("total_meal", totals.TotalMealMoney)
      .Set("table_meal", params.TableMealMoney)
      .Set("odd_dish", totals.OddDishMoney)
      .Set("largess", totals.LargessMoney)
      .Set("cumulate", totals.CanCumulateMoneytotal)
      .Set("use_ticket", totals.CanUseTicketTotal)
      .Set("ticket", no_ticket ? Money() : totals.TicketTotal)
      .Set("card", params.CardID)
      .Set("guest_id", params.GuestID)
      .Set("guest_name", params.GuestName)
      .Set("is_vip", common::BoolToBit(params.IsVip))
      .Set("card_type", params.CardType)
      .Set("parameter", BillParameterOf(params))
      .Set("cancel_amount", ColumnOf(totals.CancelDishAmount))
      .Set("cancel_money", totals.CancelDishMoney)
      .Set("bill", params.BillID)
      .Set("seen_guid", seen.Bill_Guidcode)
      .Set("seen_status", seen.CurrentStatus);
  // The WHERE clause repeats the snapshot's guid (NULL compared as '') and status. Exactly one
  // updated row means the bill was untouched since ReadOpenBill. The header's DisCount includes
  // the dish discounts, and VipFavTotal fills both FavourMoney and VipFavMoney.
  return conn.Execute(
             "UPDATE H_C_BillInfo SET Bill_Guidcode = :guid, "
             "CollectTimes = :times, CollectTime = :time, "
             "BusinessMoney = :business, ActualPay = :actual, "
             "ServiceRate = :service_rate, ServiceMoney = :service, "
             "CanDisCountMoney = :can_discount, "
             "AllDisCountMoney = :all_discount, "
             "NotDisCountMoney = :not_discount, DisCountRate = :rate, "
             "DisCount = :discount, dishdstMoney = :dish_discount, "
             "RoundingMoney = :rounding, FavourMoney = :vip_favour, "
             "VipFavMoney = :vip_favour, TotalMealMoney = :total_meal, "
             "TableMealMoney = :table_meal, OddDishMoney = :odd_dish, "
             "LargessMoney = :largess, LastCollectMoney = :actual, "
             "CanCumulateMoneytotal = :cumulate, "
             "CanUseTicketTotal = :use_ticket, TicketTotal = :ticket, "
             "IfBillChecked = 1, DstCard_ID = :card, Guest_ID = :guest_id, "
             "Guest_Name = :guest_name, IsVip = :is_vip, "
             "CardType = :card_type, BillParameter = :parameter, "
             "CancelDishAmount = :cancel_amount, "
             "CancelDishMoney = :cancel_money "
             "WHERE Bill_ID = :bill AND COALESCE(Bill_Guidcode, '') = "
             ":seen_guid AND CurrentStatus = :seen_status",
             values) == 1;
}

// The history's DisCountMoney is the bill discount without dishdstmoney, unlike the header's
// DisCount. `times` matches the CollectTimes just written to the header.
void AppendHistory(Connection& conn, const TCollectParams& params,
                   const TCollectTotals& totals, std::int64_t times) {
  conn.Execute(
      "INSERT INTO H_C_CollectTimes (Bill_ID, CollectTimes, CollectTime, "
      "DisCount, CollectMoney, CounterComputer_ID, DisCountMoney) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)",
      {params.BillID, times, params.CollectTime, params.DiscountRate,
       totals.Actualpay, params.CounterID, totals.DisCountMoney});
}

}  // namespace

// Bills in any status other than 0 or 10 are treated as not open, and nullopt is returned.
std::optional<CollectHeader> ReadOpenBill(Connection& conn,
                                          std::string_view bill_id) {
  const std::optional<Row> row = conn.QueryFirst(
      "SELECT Bill_ID, Table_ID, Bill_Guidcode, CurrentStatus, "
      "PayingCounterID, CollectTimes, TableMealMoney FROM H_C_BillInfo "
      "WHERE Bill_ID = ? AND CurrentStatus IN (0, 10)",
      {bill_id});
  if (!row) return std::nullopt;
  CollectHeader header;
  header.Bill_ID = row->AsText("Bill_ID");
  header.Table_ID = row->AsText("Table_ID");
  header.Bill_Guidcode = row->AsText("Bill_Guidcode");
  header.CurrentStatus = static_cast<int>(row->AsInt("CurrentStatus"));
  header.PayingCounterID = static_cast<int>(row->AsInt("PayingCounterID"));
  header.CollectTimes = row->AsInt("CollectTimes");
  header.TableMealMoney = row->AsMoney("TableMealMoney");
  return header;
}

// No message means the bill is not being paid. A handheld hold and a counter hold each have their
// own text. The dialog road's texts start with a blank and ask the user to unlock; the headless
// road only refuses.
std::optional<std::string> HeldBillMessage(const CollectHeader& header,
                                           CollectRoad road) {
  common::BillHold hold;
  hold.CurrentStatus = header.CurrentStatus;
  hold.PayingCounterID = header.PayingCounterID;
  if (!hold.paying()) return std::nullopt;
  const bool dialog = road == CollectRoad::kDialog;
  if (hold.held_by_handheld()) {
    return dialog ? " " + header.Table_ID + " 由手机结账中,请确认解锁后再试."
                  : header.Table_ID + " 由手机结账中,请稍候再试.";
  }
  const std::string counter = std::to_string(header.PayingCounterID);
  return dialog
             ? " " + header.Table_ID + " 正被 " + counter +
                   "号款台 结帐,请确认解锁后操作."
             : header.Table_ID + " 正被 " + counter + "号款台 结帐,不能操作.";
}

// Ordered by ID so that the lines are computed, written and set meals expanded in a stable order.
std::vector<CollectLine> LoadCollectLines(Connection& conn,
                                          std::string_view bill_id) {
  const Rows rows = conn.Query(
      "SELECT d.ID, d.Dish_ID, d.Dish_Name, d.Dish_OrderID, d.Dish_UnitID, "
      "d.Dish_Class, d.Dish_Amount, d.Dish_Price, d.Dish_OriginalPrice, "
      "d.Dish_SubTotal, d.Dish_BusinessMoney, d.Dish_ActualPay, "
      "d.Dish_DisCountMoney, d.Dish_FavourMoney, d.Dish_RoundingMoney, "
      "d.VipFavMoney, d.Dish_DisCount, d.dishdiscount, d.ifNotAllBillDst, "
      "d.Dish_IfDiscount, d.Dish_IfRounding, d.Dish_IfCumulate, "
      "d.Dish_IfTicket, d.CanUseTicketConsume, d.Dish_IfCalcService, "
      "d.Dish_Statue_Free, d.Dish_Statue_TableSet, d.Dish_ModifyedDishPrice, "
      "p.VipPrice AS ListVipPrice "
      "FROM H_C_BillDetail d LEFT JOIN H_B_DishPrice p "
      "ON p.Dish_ID = d.Dish_ID AND p.DishUnit_ID = d.Dish_UnitID "
      "WHERE d.Bill_ID = ? ORDER BY d.ID",
      {bill_id});
  std::vector<CollectLine> lines;
  lines.reserve(rows.size());
  for (const Row& row : rows) lines.push_back(LineOf(row));
  return lines;
}

std::string LineComplaints(Connection& conn, std::string_view bill_id,
                           bool check_price, CollectRoad road) {
  std::string msg;
  // The first complaint is "name what " with a trailing blank. Each later one is ",\r" + name +
  // gap + what, so for lines A and B the message reads "A … ,\rB …".
  const auto complain = [&msg](const std::string& name, std::string_view what,
                               std::string_view gap) {
    if (msg.empty()) {
      msg = name + " " + std::string(what) + " ";
    } else {
      msg += ",\r" + name + std::string(gap) + std::string(what);
    }
  };
  // The headless road has always written its later quantity complaints
  // without the blank.
  const std::string_view quantity_gap = road == CollectRoad::kDialog ? " " : "";
  for (const Row& row : conn.Query(
           "SELECT Dish_Name, Dish_Amount, Dish_Price FROM H_C_BillDetail "
           "WHERE Bill_ID = ? ORDER BY ID",
           {bill_id})) {
    const std::string name = row.AsText("Dish_Name");
    // The amount is compared through the money type. A single line can produce both a quantity and
    // a price complaint.
    if (row.AsMoney("Dish_Amount") <= Money()) {
      complain(name, "数量 <= 0", quantity_gap);
    }
    if (check_price && row.AsMoney("Dish_Price") <= Money()) {
      complain(name, "单价 <= 0", " ");
    }
  }
  return msg;
}

// A NULL flag counts as 0. COUNT(*) always returns a row, so the QueryFirst result is always
// present.
std::int64_t CountTableSetLines(Connection& conn, std::string_view bill_id) {
  return conn
      .QueryFirst(
          "SELECT COUNT(*) AS n FROM H_C_BillDetail WHERE Bill_ID = ? AND "
          "COALESCE(Dish_Statue_TableSet, 0) = 1",
          {bill_id})
      ->AsInt("n");
}

// Comma-joined names of estimated lines whose estimate has not been changed; empty when there are
// none.
std::string UnconfirmedEstimateNames(Connection& conn,
                                     std::string_view bill_id) {
  std::string names;
  for (const Row& row : conn.Query(
           "SELECT Dish_Name, Dish_Amount, Dish_Unit FROM H_C_BillDetail "
           "WHERE Bill_ID = ? AND Dish_IfEstimate = 1 AND "
           "COALESCE(Dish_IfEstimateChanged, 0) = 0 ORDER BY ID",
           {bill_id})) {
    if (!names.empty()) names += ",";
    names += row.AsText("Dish_Name");
  }
  return names;
}

TCollectTotals WriteCollection(Connection& conn, const TCollectParams& params,
                               const CollectSwitches& switches,
                               const CollectHeader& seen,
                               std::string_view new_guid) {
  // The totals come from the loaded lines. WriteLine afterwards writes each line's money fields as
  // they stand once CollectBillLines has run.
  std::vector<CollectLine> lines = LoadCollectLines(conn, params.BillID);
  TCollectTotals totals = CollectBillLines(lines, params, switches);
  SumCancelledDishes(conn, params.BillID, totals);
  // The header first: a bill changed since it was read is refused before
  // anything else is written (the caller's rollback undoes the rest).
  if (!WriteHeader(conn, params, totals, seen, new_guid, switches.SC04)) {
    throw platform::core::Refusal(std::string(kBillChangedMessage));
  }
  for (const CollectLine& line : lines) WriteLine(conn, line);
  // Each set-meal line's written money is spread over its parts, found by dish ID and order ID.
  // This runs after the lines are written.
  for (const CollectLine& line : lines) {
    if (line.Dish_Class != kSetMealClass) continue;
    common::GroupDishMoney money;
    money.subtotal = line.Dish_SubTotal;
    money.actual_pay = line.Dish_ActualPay;
    money.discount = line.Dish_DisCountMoney;
    money.favour = line.Dish_FavourMoney;
    money.rounding = line.Dish_RoundingMoney;
    money.vip_favour = line.VipFavMoney;
    ExpandGroupDish(conn, params.BillID, line.Dish_ID, line.Dish_OrderID,
                    money);
  }
  AppendHistory(conn, params, totals, seen.CollectTimes + 1);
  return totals;
}

}  // namespace backoffice::summary
