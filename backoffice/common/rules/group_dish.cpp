/*
 * Expands a set-meal bill line into member lines and spreads its money over them. ExpandGroupDish
 * first loads the existing member lines. When there are none, it reads the set-meal line, loads
 * the definition for that line's unit, inserts one zero-money line per member and reloads them to
 * get their database IDs. ListValues then prices each line, ShareGroupMoney splits the line's
 * money by those values, and WriteMemberMoney stores each share by ID, which relies on all three
 * vectors sharing one order.
 */
#include "backoffice/common/rules/group_dish.h"

#include <stdexcept>
#include <utility>

#include "platform/db/insert_row.h"
#include "platform/db/sql_value.h"

namespace backoffice::common {

using platform::db::Row;
using platform::db::Value;
using platform::money::Money;
using platform::money::Quantity;

namespace {

// Reads the column through AsMoney and carries its raw units over unchanged into a Quantity.
Quantity QuantityOf(const Row& row, std::string_view column) {
  return Quantity::FromUnits(row.AsMoney(column).units());
}

// The set-meal line's cell as a value of the column's type; NULL stays NULL.
Value IntCell(const Row& row, std::string_view column) {
  return row.IsNull(column) ? Value() : Value(row.AsInt(column));
}
Value TextCell(const Row& row, std::string_view column) {
  return row.IsNull(column) ? Value() : Value(row.AsText(column));
}
Value TimeCell(const Row& row, std::string_view column) {
  return row.IsNull(column) ? Value() : Value(row.AsDateTime(column));
}

// Rounds the magnitude half away from zero to a multiple of `step`, then restores the sign. With
// step 100, 150 gives 200, -150 gives -200 and 149 gives 100. A result beyond INT64_MAX throws
// instead of wrapping.
std::int64_t RoundUnits(__int128 units, std::int64_t step) {
  const __int128 magnitude = units < 0 ? -units : units;
  const __int128 rounded = (magnitude + step / 2) / step * step;
  if (rounded > INT64_MAX) throw std::overflow_error("quantity overflow");
  return static_cast<std::int64_t>(units < 0 ? -rounded : rounded);
}

}  // namespace

std::vector<MemberLine> LoadMemberLines(platform::db::Connection& conn,
                                        std::string_view bill_id,
                                        std::string_view dish_id,
                                        std::int64_t order_id) {
  std::vector<MemberLine> lines;
  // Ties in Dish_OrderID fall back to ID, so the order is fixed. ListValues and WriteMemberMoney
  // pair lines with their values by index in this order.
  for (const Row& row : conn.Query(
           "SELECT ID, Dish_ID, Dish_UnitID, Dish_Amount, Dish_Price "
           "FROM H_C_BillGroupDetail WHERE Bill_ID = ? AND ParentDish_ID = ? "
           "AND ParentDish_OrderID = ? ORDER BY Dish_OrderID, ID",
           {bill_id, dish_id, order_id})) {
    MemberLine line;
    line.ID = row.AsInt("ID");
    line.Dish_ID = row.AsText("Dish_ID");
    line.Dish_UnitID = row.AsInt("Dish_UnitID");
    line.Dish_Amount = QuantityOf(row, "Dish_Amount");
    line.Dish_Price = row.AsMoney("Dish_Price");
    lines.push_back(std::move(line));
  }
  return lines;
}

std::optional<Row> ReadSetMealLine(platform::db::Connection& conn,
                                   std::string_view bill_id,
                                   std::string_view dish_id,
                                   std::int64_t order_id) {
  // QueryFirst takes the first row that matches the bill, dish and order number. When there is
  // none the result is nullopt, and ExpandGroupDish then stops.
  return conn.QueryFirst(
      "SELECT * FROM H_C_BillDetail WHERE Bill_ID = ? AND Dish_ID = ? AND "
      "Dish_OrderID = ?",
      {bill_id, dish_id, order_id});
}

std::vector<GroupMember> LoadGroupDefinition(platform::db::Connection& conn,
                                             std::string_view group_id,
                                             std::int64_t group_unit_id) {
  std::vector<GroupMember> members;
  // The LEFT JOINs keep each definition row even when its dish, type, price or unit row is
  // missing. The price row is matched on both the dish and the unit.
  for (const Row& row : conn.Query(
           "SELECT g.Dish_ID, g.DishUnit_ID, g.Dish_Quantity, d.Dish_Name, "
           "d.Dept_ID, d.DishClass, d.DishType_ID, d.Item_ID, d.IfRounding, "
           "d.IfDiscount, d.IfCollect, t.DishType_Name, p.Price, p.Cost, "
           "p.Goods_ID, u.DishUnit_Name "
           "FROM H_B_DishGroup g "
           "LEFT JOIN H_B_Dish d ON d.Dish_ID = g.Dish_ID "
           "LEFT JOIN H_B_DishType t ON t.DishType_ID = d.DishType_ID "
           "LEFT JOIN H_B_DishPrice p ON p.Dish_ID = g.Dish_ID AND "
           "p.DishUnit_ID = g.DishUnit_ID "
           "LEFT JOIN H_S_DishUnit u ON u.DishUnit_ID = g.DishUnit_ID "
           "WHERE g.Group_ID = ? AND g.GroupUnit_ID = ? ORDER BY g.OrderID",
           {group_id, group_unit_id})) {
    GroupMember member;
    member.Dish_ID = row.AsText("Dish_ID");
    member.DishUnit_ID = row.AsInt("DishUnit_ID");
    member.Dish_Quantity = QuantityOf(row, "Dish_Quantity");
    member.Dish_Name = row.AsText("Dish_Name");
    member.Dept_ID = row.AsText("Dept_ID");
    member.DishClass = row.AsInt("DishClass");
    member.DishType_ID = row.AsText("DishType_ID");
    member.DishType_Name = row.AsText("DishType_Name");
    member.Item_ID = row.AsText("Item_ID");
    member.IfRounding = row.AsBool("IfRounding");
    member.IfDiscount = row.AsBool("IfDiscount");
    member.IfCollect = row.AsBool("IfCollect");
    member.Price = row.AsMoney("Price");
    member.Cost = row.AsMoney("Cost");
    member.Goods_ID = row.AsText("Goods_ID");
    member.DishUnit_Name = row.AsText("DishUnit_Name");
    members.push_back(std::move(member));
  }
  return members;
}

// At 1/10000 a unit, 0.3333 × 1 is 3333 × 10000 = 33330000. With step 10000 this stays 3333
// (0.3333). With step 1000000 it becomes (33330000 + 500000) / 1000000 × 1000000 = 33000000, then
// 3300, which is 0.33.
Quantity MemberAmount(Quantity per_set, Quantity sets, bool to_cents) {
  const __int128 product =
      static_cast<__int128>(per_set.units()) * sets.units();
  // product is in 1/10^8; to 1/10000 first, then to 0.01 when asked (the
  // second rounding from an exact 1/10^8 value: one rounding only).
  const std::int64_t step = to_cents ? 1000000 : 10000;
  return Quantity::FromUnits(RoundUnits(product, step) /
                             Quantity::kUnitsPerOne);
}

void InsertMemberLines(platform::db::Connection& conn, const Row& set_line,
                       const std::vector<GroupMember>& members,
                       bool amounts_to_cents) {
  // The set count is read once, and each member's amount is its per-set quantity times this count.
  const Quantity sets = QuantityOf(set_line, "Dish_Amount");
  // The counter is pre-incremented below, so members are numbered 1, 2, ... in definition order.
  std::int64_t order = 0;
  for (const GroupMember& member : members) {
    // Context columns are copied from the set line with their NULLs kept, and the quantity's units
    // go into Dish_Amount as a Money value. Discounts start at 100 and the money columns at zero
    // until WriteMemberMoney fills them.
    const std::vector<platform::db::ColumnValue> fields = {
        {"Bill_ID", TextCell(set_line, "Bill_ID")},
        {"ParentDish_ID", TextCell(set_line, "Dish_ID")},
        {"ParentDish_OrderID", IntCell(set_line, "Dish_OrderID")},
        {"Dish_GUIDCode", TextCell(set_line, "Dish_GUIDCode")},
        {"Dish_ID", member.Dish_ID},
        {"Dish_Name", member.Dish_Name},
        {"Dish_Amount", Money::FromUnits(MemberAmount(member.Dish_Quantity,
                                                      sets, amounts_to_cents)
                                             .units())},
        {"Dish_Cost", member.Cost.RoundedTo(2)},
        {"Dish_Price", member.Price},
        {"Dish_UnitID", member.DishUnit_ID},
        {"Dish_Unit", member.DishUnit_Name},
        {"Dish_DishTypeID", member.DishType_ID},
        {"Dish_DishTypeName", member.DishType_Name},
        // The definition carries no item name: both take the item id.
        {"Dish_ItemID", member.Item_ID},
        {"Dish_ItemName", member.Item_ID},
        {"Dept_ID", member.Dept_ID},
        {"Dish_Class", member.DishClass},
        {"Dish_IfRounding", member.IfRounding},
        {"Dish_IfDiscount", member.IfDiscount},
        {"Dish_IfCollect", member.IfCollect},
        {"Dish_GoodsID", member.Goods_ID},
        {"Dish_OrderID", ++order},
        {"CustAmount", IntCell(set_line, "CustAmount")},
        {"Hall_ID", IntCell(set_line, "Hall_ID")},
        {"Table_ID", TextCell(set_line, "Table_ID")},
        {"CounterComputer_ID", IntCell(set_line, "CounterComputer_ID")},
        {"Waiter_ID", TextCell(set_line, "Waiter_ID")},
        {"Waiter_Name", TextCell(set_line, "Waiter_Name")},
        {"Inputer_ID", TextCell(set_line, "Inputer_ID")},
        {"Inputer_Name", TextCell(set_line, "Inputer_Name")},
        {"Dish_Statue_WaitCall", IntCell(set_line, "Dish_Statue_WaitCall")},
        {"Dish_flavor", TextCell(set_line, "Dish_flavor")},
        {"Dish_OrderTime", TimeCell(set_line, "Dish_OrderTime")},
        {"OperTime", TimeCell(set_line, "Dish_OrderTime")},
        {"Dish_Discount", 100},
        {"CustDiscountRate", 100},
        {"AccumulateRate", Money()},
        {"Dish_SubTotal", Money()},
        {"Dish_BusinessMoney", Money()},
        {"Dish_ActualPay", Money()},
        {"Dish_DiscountMoney", Money()},
        {"Dish_FavourMoney", Money()},
        {"Dish_RoundingMoney", Money()},
        {"VipFavMoney", Money()},
    };
    platform::db::InsertRow(conn, "H_C_BillGroupDetail", fields);
  }
}

void UpdateMemberAmount(platform::db::Connection& conn, std::int64_t id,
                        Quantity amount) {
  // The quantity's units are written as a Money value, the same form InsertMemberLines uses for
  // Dish_Amount.
  conn.Execute("UPDATE H_C_BillGroupDetail SET Dish_Amount = ? WHERE ID = ?",
               {Money::FromUnits(amount.units()), id});
}

std::vector<Money> ListValues(const std::vector<MemberLine>& lines) {
  std::vector<Money> values;
  // There is one value per line, in the same order, so the result lines up with `lines` when
  // ShareGroupMoney splits the money.
  values.reserve(lines.size());
  for (const MemberLine& line : lines) {
    values.push_back(
        platform::money::MulQuantity(line.Dish_Price, line.Dish_Amount));
  }
  return values;
}

void WriteMemberMoney(platform::db::Connection& conn,
                      const std::vector<MemberLine>& lines,
                      const std::vector<MemberMoney>& money) {
  // The counts are checked before any update, so a mismatch throws with nothing written.
  if (lines.size() != money.size()) {
    throw std::invalid_argument("member lines and their money differ in count");
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const MemberMoney& m = money[i];
    // Each row is matched by its database ID, taken from the line at the same index as its money.
    conn.Execute(
        "UPDATE H_C_BillGroupDetail SET Dish_SubTotal = ?, "
        "Dish_BusinessMoney = ?, Dish_ActualPay = ?, Dish_DiscountMoney = ?, "
        "Dish_FavourMoney = ?, Dish_RoundingMoney = ?, VipFavMoney = ? "
        "WHERE ID = ?",
        {m.Dish_SubTotal, m.Dish_BusinessMoney, m.Dish_ActualPay,
         m.Dish_DiscountMoney, m.Dish_FavourMoney, m.Dish_RoundingMoney,
         m.VipFavMoney, lines[i].ID});
  }
}

void ExpandGroupDish(platform::db::Connection& conn, std::string_view bill_id,
                     std::string_view dish_id, std::int64_t order_id,
                     const GroupDishMoney& money) {
  std::vector<MemberLine> lines =
      LoadMemberLines(conn, bill_id, dish_id, order_id);
  if (lines.empty()) {
    const std::optional<Row> set_line =
        ReadSetMealLine(conn, bill_id, dish_id, order_id);
    // Without the set-meal line there is nothing to expand, so the call returns with nothing
    // changed.
    if (!set_line) return;
    const std::vector<GroupMember> members =
        LoadGroupDefinition(conn, dish_id, set_line->AsInt("Dish_UnitID"));
    if (members.empty()) return;
    // Quantities are kept to 1/10000 here; rounding to cents is the summary library's form.
    InsertMemberLines(conn, *set_line, members, /*amounts_to_cents=*/false);
    // The lines are reloaded because the inserted rows' IDs come from the database and
    // WriteMemberMoney needs them; the reload also returns them in stored order.
    lines = LoadMemberLines(conn, bill_id, dish_id, order_id);
    if (lines.empty()) return;
  }
  WriteMemberMoney(conn, lines, ShareGroupMoney(money, ListValues(lines)));
}

}  // namespace backoffice::common
