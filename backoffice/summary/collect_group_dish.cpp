/*
 * Builds or refreshes the member lines of one set-meal line of a bill, then writes each member's
 * share of that line's money. If the set-meal line or its definition for the line's unit is
 * missing, nothing is touched. With no member lines yet, it inserts them from the definition and
 * reloads them. Otherwise it sets each line's quantity to the definition's quantity times the
 * number of sets. The money is then split over the lines by their list values.
 */
#include "backoffice/summary/collect_group_dish.h"

#include <optional>
#include <vector>

#include "backoffice/common/rules/group_dish.h"

namespace backoffice::summary {

using common::GroupMember;
using common::MemberLine;
using platform::money::Quantity;

void ExpandGroupDish(platform::db::Connection& conn, std::string_view bill_id,
                     std::string_view dish_id, std::int64_t order_id,
                     const common::GroupDishMoney& money) {
  std::vector<MemberLine> lines =
      common::LoadMemberLines(conn, bill_id, dish_id, order_id);
  const std::optional<platform::db::Row> set_line =
      common::ReadSetMealLine(conn, bill_id, dish_id, order_id);
  if (!set_line) return;
  const std::vector<GroupMember> members = common::LoadGroupDefinition(
      conn, dish_id, set_line->AsInt("Dish_UnitID"));
  if (members.empty()) return;
  const Quantity sets =
      Quantity::FromUnits(set_line->AsMoney("Dish_Amount").units());

  if (lines.empty()) {
    common::InsertMemberLines(conn, *set_line, members,
                              /*amounts_to_cents=*/true);
    lines = common::LoadMemberLines(conn, bill_id, dish_id, order_id);
    if (lines.empty()) return;
  } else {
    // A set meal whose quantity changed after ordering brings its members
    // along.
    for (MemberLine& line : lines) {
      for (const GroupMember& member : members) {
        if (member.Dish_ID != line.Dish_ID ||
            member.DishUnit_ID != line.Dish_UnitID) {
          continue;
        }
        const Quantity want =
            common::MemberAmount(member.Dish_Quantity, sets, true);
        const Quantity have = common::MemberAmount(
            line.Dish_Amount, Quantity::FromInteger(1), true);
        if (have != want) {
          common::UpdateMemberAmount(conn, line.ID, want);
          line.Dish_Amount = want;
        }
        // Only the first definition member that matches a line is used; a line that matches none
        // keeps its amount.
        break;
      }
    }
  }
  common::WriteMemberMoney(
      conn, lines, common::ShareGroupMoney(money, common::ListValues(lines)));
}

}  // namespace backoffice::summary
