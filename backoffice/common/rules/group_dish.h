// Set-meal line expansion: the member lines of a set-meal bill line in
// H_C_BillGroupDetail, created from its definition (H_B_DishGroup with the
// member dishes' data) and given their share of the line's money
// (`ExpandGroupDish`). The pieces are public for the summary library's own
// variant. All ids are bound parameters. The connection's thread, inside the
// caller's transaction; database errors pass to the caller as
// platform::db::DbError, whose transaction then rolls back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backoffice/common/rules/group_spread.h"
#include "platform/db/connection.h"
#include "platform/db/row.h"
#include "platform/money/money.h"
#include "platform/money/quantity.h"

namespace backoffice::common {

// A member line of H_C_BillGroupDetail, as the money steps need it.
struct MemberLine {
  std::int64_t ID = 0;
  std::string Dish_ID;
  std::int64_t Dish_UnitID = 0;
  platform::money::Quantity Dish_Amount;
  platform::money::Money Dish_Price;
};

// One member of a set meal's definition with its dish's data (a missing
// dish, type, price or unit row leaves its fields empty or 0).
struct GroupMember {
  std::string Dish_ID;
  std::int64_t DishUnit_ID = 0;
  platform::money::Quantity Dish_Quantity;  // per set meal
  std::string Dish_Name;
  std::string Dept_ID;
  std::int64_t DishClass = 0;
  std::string DishType_ID;
  std::string DishType_Name;
  std::string Item_ID;
  bool IfRounding = false;
  bool IfDiscount = false;
  bool IfCollect = false;
  platform::money::Money Price;
  platform::money::Money Cost;
  std::string Goods_ID;
  std::string DishUnit_Name;
};

// The member lines of set-meal line (bill, dish, order number), in member
// order (Dish_OrderID, then ID).
std::vector<MemberLine> LoadMemberLines(platform::db::Connection& conn,
                                        std::string_view bill_id,
                                        std::string_view dish_id,
                                        std::int64_t order_id);

// The set-meal line itself in H_C_BillDetail, or nullopt.
std::optional<platform::db::Row> ReadSetMealLine(platform::db::Connection& conn,
                                                 std::string_view bill_id,
                                                 std::string_view dish_id,
                                                 std::int64_t order_id);

// The members of set meal `group_id` in unit `group_unit_id`, by OrderID.
std::vector<GroupMember> LoadGroupDefinition(platform::db::Connection& conn,
                                             std::string_view group_id,
                                             std::int64_t group_unit_id);

// A member's quantity on a line of `sets` set meals: per_set x sets, to
// 1/10000, or to 0.01 when `to_cents` (the summary library's form).
platform::money::Quantity MemberAmount(platform::money::Quantity per_set,
                                       platform::money::Quantity sets,
                                       bool to_cents);

// Appends one member line per definition row for `set_line` (a row of
// H_C_BillDetail), numbered 1, 2, ... in definition order, with its money 0;
// quantities as MemberAmount with `amounts_to_cents`.
void InsertMemberLines(platform::db::Connection& conn,
                       const platform::db::Row& set_line,
                       const std::vector<GroupMember>& members,
                       bool amounts_to_cents);

// Sets the Dish_Amount of member line `id`.
void UpdateMemberAmount(platform::db::Connection& conn, std::int64_t id,
                        platform::money::Quantity amount);

// Dish_Amount x Dish_Price of each line (to 1/10000).
std::vector<platform::money::Money> ListValues(
    const std::vector<MemberLine>& lines);

// Writes the seven money columns of each line (`money` in line order).
void WriteMemberMoney(platform::db::Connection& conn,
                      const std::vector<MemberLine>& lines,
                      const std::vector<MemberMoney>& money);

// `ExpandGroupDish`: the member lines of set-meal line (bill, dish, order
// number) with their share of `money`. Without member lines they are made
// first from the line's definition in its unit; when the line or its
// definition is missing nothing is made or changed. A second call finds the
// lines and only recomputes their money.
void ExpandGroupDish(platform::db::Connection& conn, std::string_view bill_id,
                     std::string_view dish_id, std::int64_t order_id,
                     const GroupDishMoney& money);

}  // namespace backoffice::common
