/*
 * Turns database rows into a ticket's bill, dish lines, set-meal members, shop and cancelled
 * lines, and arranges dish lines for printing. Dish lines are read in ID order, and each line's
 * dish type is found from a Dish_ID prefix. ArrangeDishLines then may merge equal lines and sorts
 * them by the bill type's keys. SetMealMembersOf gathers the members shown under one printed line.
 * GroupingOf, GroupKeyOf and GroupNameOf give the heading a line falls under for bill types 3 and
 * 4.
 */
#include "backoffice/common/print/ticket_rows.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "platform/text/trim.h"

namespace backoffice::common {
namespace {

using platform::db::Row;

int IntOf(const Row& row, std::string_view column) {
  return static_cast<int>(row.AsInt(column));
}

// The sort keys of a line for `bill_type`; entry order breaks ties.
std::tuple<std::string_view, std::string_view, std::int64_t> OrderKey(
    const TicketDishLine& line, int bill_type, bool merged) {
  // Types 1 and 3 sort by item id and types 2 and 4 by dish type id, then by Dish_ID. Other types
  // keep entry order, or group by Dish_ID when merged. Empty views compare equal, so there ID
  // alone decides: unmerged type 0 lines with IDs 7 and 3 come out 3, 7. The views point into the
  // line's own strings.
  switch (bill_type) {
    case 1:
    case 3:
      return {line.Dish_ItemID, line.Dish_ID, line.ID};
    case 2:
    case 4:
      return {line.dsTypeID, line.Dish_ID, line.ID};
    default:
      if (merged) return {line.Dish_ID, {}, line.ID};
      return {{}, {}, line.ID};
  }
}

// What makes two lines one when lines are merged.
auto MergeKey(const TicketDishLine& l) {
  // std::tie yields references, so lines compare field by field without copies. ID, Dish_OrderID,
  // Dish_Amount and Dish_SubTotal are left out: the last two are what a merge sums.
  return std::tie(l.dsTypeID, l.dsTypeName, l.Dish_ID, l.Dish_Name,
                  l.Dish_Name2, l.Dish_Unit, l.Dish_Price, l.Dish_OriginalPrice,
                  l.Dish_ItemID, l.Dish_ItemName, l.Dish_Class,
                  l.Dish_Statue_TableSet, l.Dish_Statue_Free, l.ifNotAllBillDst,
                  l.Dish_IfDiscount, l.dishdiscount);
}

// What makes a bill line one of a merged set-meal line's for its members.
bool SameSetMeal(const TicketDishLine& a, const TicketDishLine& b) {
  // Fewer fields than MergeKey: type, second name, original price, item, class and dishdiscount
  // are not compared, so a bill line can belong to a merged line on these fields alone.
  return std::tie(a.Dish_ID, a.Dish_Name, a.Dish_Unit, a.Dish_Price,
                  a.Dish_Statue_TableSet, a.Dish_Statue_Free, a.ifNotAllBillDst,
                  a.Dish_IfDiscount) ==
         std::tie(b.Dish_ID, b.Dish_Name, b.Dish_Unit, b.Dish_Price,
                  b.Dish_Statue_TableSet, b.Dish_Statue_Free, b.ifNotAllBillDst,
                  b.Dish_IfDiscount);
}

}  // namespace

// Lsh stays 64-bit; the other integer fields are narrowed to int through IntOf.
TicketBill TicketBillOf(const Row& row) {
  TicketBill bill;
  bill.Bill_ID = row.AsText("Bill_ID");
  bill.Table_ID = row.AsText("Table_ID");
  bill.Table_Name = row.AsText("Table_Name");
  bill.Table_Type = IntOf(row, "Table_Type");
  bill.Hall_ID = IntOf(row, "Hall_ID");
  bill.CustAmount = IntOf(row, "CustAmount");
  bill.Waiter_Name = row.AsText("Waiter_Name");
  bill.Casher_ID = row.AsText("Casher_ID");
  bill.Casher_Name = row.AsText("Casher_Name");
  bill.BillParameter = IntOf(row, "BillParameter");
  bill.BillMarkType = IntOf(row, "BillMarkType");
  bill.discountRate = IntOf(row, "DisCountRate");
  bill.PayBillComputer_ID = IntOf(row, "PayBillComputer_ID");
  bill.Lsh = row.AsInt("Lsh");
  bill.IfBillChecked = row.AsBool("IfBillChecked");
  bill.MakeBillTime = row.AsDateTime("MakeBillTime");
  bill.PayBillTime = row.AsDateTime("PayBillTime");
  bill.DstCard_ID = row.AsText("DstCard_ID");
  bill.Guest_Name = row.AsText("Guest_Name");
  bill.dzfpUrl = row.AsText("dzfpUrl");
  bill.ActualPay = row.AsMoney("ActualPay");
  bill.AllDisCountMoney = row.AsMoney("AllDisCountMoney");
  bill.NotDisCountMoney = row.AsMoney("NotDisCountMoney");
  bill.CanDisCountMoney = row.AsMoney("CanDisCountMoney");
  bill.RoundingMoney = row.AsMoney("RoundingMoney");
  bill.CanUseTicketTotal = row.AsMoney("CanUseTicketTotal");
  bill.TableMealMoney = row.AsMoney("TableMealMoney");
  bill.OddDishMoney = row.AsMoney("OddDishMoney");
  bill.ServiceMoney = row.AsMoney("ServiceMoney");
  bill.TicketTotal = row.AsMoney("TicketTotal");
  bill.VipFavMoney = row.AsMoney("VipFavMoney");
  bill.LargessMoney = row.AsMoney("LargessMoney");
  bill.dishdstMoney = row.AsMoney("dishdstMoney");
  bill.FavourMoney = row.AsMoney("FavourMoney");
  bill.DisCount = row.AsMoney("DisCount");
  bill.InvoiceMoney = row.AsMoney("InvoiceMoney");
  return bill;
}

std::vector<TicketDishLine> ReadTicketDishLines(platform::db::Connection& conn,
                                                std::string_view bill_id,
                                                int dish_type_len) {
  // Dish types are loaded once per call and keyed by the trimmed DishType_ID, so each line's type
  // is a map lookup rather than a query.
  std::map<std::string, std::string, std::less<>> types;
  for (const Row& type :
       conn.Query("SELECT DishType_ID, DishType_Name FROM H_B_DishType")) {
    types.emplace(platform::text::TrimSpaces(type.AsText("DishType_ID")),
                  type.AsText("DishType_Name"));
  }
  std::vector<TicketDishLine> lines;
  for (const Row& row :
       conn.Query("SELECT * FROM H_C_BillDetail WHERE Bill_ID = ? ORDER BY ID",
                  {std::string(bill_id)})) {
    TicketDishLine line;
    line.ID = row.AsInt("ID");
    line.Dish_OrderID = row.AsInt("Dish_OrderID");
    line.Dish_ID = row.AsText("Dish_ID");
    line.Dish_Name = row.AsText("Dish_Name");
    line.Dish_Name2 = row.AsText("Dish_Name2");
    line.Dish_Unit = row.AsText("Dish_Unit");
    line.Dish_UnitID = row.AsInt("Dish_UnitID");
    line.Dish_ItemID = row.AsText("Dish_ItemID");
    line.Dish_ItemName = row.AsText("Dish_ItemName");
    line.Dish_Class = IntOf(row, "Dish_Class");
    line.Dish_Amount = row.AsMoney("Dish_Amount");
    line.Dish_Price = row.AsMoney("Dish_Price");
    line.Dish_OriginalPrice = row.AsMoney("Dish_OriginalPrice");
    line.Dish_SubTotal = row.AsMoney("Dish_SubTotal");
    line.Dish_Statue_TableSet = row.AsBool("Dish_Statue_TableSet");
    line.Dish_Statue_Free = row.AsBool("Dish_Statue_Free");
    line.ifNotAllBillDst = row.AsBool("ifNotAllBillDst");
    line.Dish_IfDiscount = row.AsBool("Dish_IfDiscount");
    line.dishdiscount = row.AsBool("dishdiscount");
    line.Dish_ModifyedDishPrice = row.AsBool("Dish_ModifyedDishPrice");
    // The first dish_type_len bytes of Dish_ID name its type. A negative length is clamped to 0,
    // and substr stops at the end of a shorter id. With length 2, Dish_ID "0312" looks up type
    // "03"; a prefix with no type leaves dsTypeID and dsTypeName empty.
    const std::string prefix = line.Dish_ID.substr(
        0, static_cast<std::size_t>(std::max(dish_type_len, 0)));
    if (const auto type = types.find(prefix); type != types.end()) {
      line.dsTypeID = type->first;
      line.dsTypeName = type->second;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<TicketMember> ReadTicketMembers(platform::db::Connection& conn,
                                            std::string_view bill_id) {
  std::vector<TicketMember> members;
  for (const Row& row : conn.Query(
           "SELECT * FROM H_C_BillGroupDetail WHERE Bill_ID = ? ORDER BY ID",
           {std::string(bill_id)})) {
    TicketMember member;
    member.ParentDish_ID = row.AsText("ParentDish_ID");
    member.ParentDish_OrderID = row.AsInt("ParentDish_OrderID");
    member.Dish_ID = row.AsText("Dish_ID");
    member.Dish_Name = row.AsText("Dish_Name");
    member.Dish_Unit = row.AsText("Dish_Unit");
    member.Dish_Amount = row.AsMoney("Dish_Amount");
    members.push_back(std::move(member));
  }
  return members;
}

TicketShop ReadTicketShop(platform::db::Connection& conn) {
  TicketShop shop;
  // Only the first row is used; with no row every shop field keeps its default value.
  if (const auto row = conn.QueryFirst("SELECT * FROM H_S_BasicInfo")) {
    shop.ShortName = row->AsText("ShortName");
    shop.welcome = row->AsText("welcome");
    shop.Address = row->AsText("Address");
    shop.tel = row->AsText("tel");
    shop.MaxMoney = row->AsMoney("MaxMoney");
    shop.EachMoney = row->AsMoney("EachMoney");
    shop.TicketMoney = row->AsMoney("TicketMoney");
  }
  return shop;
}

std::vector<TicketCancelLine> ReadTicketCancelLines(
    platform::db::Connection& conn, std::string_view bill_id) {
  std::vector<TicketCancelLine> lines;
  for (const Row& row : conn.Query(
           "SELECT * FROM H_C_CancelDishDetail WHERE Bill_ID = ? ORDER BY ID",
           {std::string(bill_id)})) {
    TicketCancelLine line;
    line.Bill_CurrentStatus = IntOf(row, "Bill_CurrentStatus");
    line.Dish_Name = row.AsText("Dish_Name");
    line.Dish_Unit = row.AsText("Dish_Unit");
    line.Dish_Amount = row.AsMoney("Dish_Amount");
    line.Dish_SubTotal = row.AsMoney("Dish_SubTotal");
    line.CancelDishTime = row.AsDateTime("CancelDishTime");
    line.Dish_CancelReason = row.AsText("Dish_CancelReason");
    lines.push_back(std::move(line));
  }
  return lines;
}

// Only types 3 and 4 print headings; types 1 and 2 get the same sort order from OrderKey without
// them.
DishGrouping GroupingOf(int bill_type) {
  if (bill_type == 3) return DishGrouping::kByItem;
  if (bill_type == 4) return DishGrouping::kByType;
  return DishGrouping::kNone;
}

const std::string& GroupKeyOf(const TicketDishLine& line,
                              DishGrouping grouping) {
  return grouping == DishGrouping::kByItem ? line.Dish_ItemID : line.dsTypeID;
}

const std::string& GroupNameOf(const TicketDishLine& line,
                               DishGrouping grouping) {
  return grouping == DishGrouping::kByItem ? line.Dish_ItemName
                                           : line.dsTypeName;
}

std::vector<TicketDishLine> ArrangeDishLines(std::vector<TicketDishLine> lines,
                                             int bill_type, bool merge) {
  // Sorting by ID first fixes entry order before merging, so a merged line keeps the fields of its
  // earliest line, and the later stable sort breaks ties by ID.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const TicketDishLine& a, const TicketDishLine& b) {
                     return a.ID < b.ID;
                   });
  if (merge) {
    std::vector<TicketDishLine> merged;
    for (TicketDishLine& line : lines) {
      // Each later equal line is folded into the first one found. Two rice lines of amounts 1 and
      // 2 at price 2 (subtotals 2 and 4) become one line of amount 3 and subtotal 6.
      auto same = std::find_if(merged.begin(), merged.end(),
                               [&line](const TicketDishLine& m) {
                                 return MergeKey(m) == MergeKey(line);
                               });
      if (same == merged.end()) {
        merged.push_back(std::move(line));
      } else {
        // The merged line keeps the ID and Dish_OrderID of its first line only, which is why
        // SetMealMembersOf searches bill_lines for the others.
        same->Dish_Amount += line.Dish_Amount;
        same->Dish_SubTotal += line.Dish_SubTotal;
      }
    }
    lines = std::move(merged);
  }
  std::stable_sort(
      lines.begin(), lines.end(),
      [bill_type, merge](const TicketDishLine& a, const TicketDishLine& b) {
        return OrderKey(a, bill_type, merge) < OrderKey(b, bill_type, merge);
      });
  return lines;
}

std::vector<TicketMember> SetMealMembersOf(
    const TicketDishLine& line, bool merged,
    const std::vector<TicketDishLine>& bill_lines,
    const std::vector<TicketMember>& members) {
  std::vector<TicketMember> found;
  // Unmerged, a line's members are those whose parent dish id and order id are the line's own, in
  // stored order.
  if (!merged) {
    for (const TicketMember& member : members) {
      if (member.ParentDish_ID == line.Dish_ID &&
          member.ParentDish_OrderID == line.Dish_OrderID) {
        found.push_back(member);
      }
    }
    return found;
  }
  for (const TicketMember& member : members) {
    // Merged, a member belongs when some line of bill_lines is its parent and SameSetMeal matches
    // that line to the printed one. Members equal in id, name and unit are then summed, so two set
    // meals with one cola each give one cola of amount 2.
    const bool of_this_meal = std::any_of(
        bill_lines.begin(), bill_lines.end(), [&](const TicketDishLine& l) {
          return l.Dish_ID == member.ParentDish_ID &&
                 l.Dish_OrderID == member.ParentDish_OrderID &&
                 SameSetMeal(l, line);
        });
    if (!of_this_meal) continue;
    auto same = std::find_if(found.begin(), found.end(),
                             [&member](const TicketMember& f) {
                               return f.Dish_ID == member.Dish_ID &&
                                      f.Dish_Name == member.Dish_Name &&
                                      f.Dish_Unit == member.Dish_Unit;
                             });
    if (same == found.end()) {
      found.push_back(member);
    } else {
      same->Dish_Amount += member.Dish_Amount;
    }
  }
  // stable_sort keeps members with equal Dish_ID in the order they were found; unmerged members
  // were returned earlier in stored order.
  std::stable_sort(found.begin(), found.end(),
                   [](const TicketMember& a, const TicketMember& b) {
                     return a.Dish_ID < b.Dish_ID;
                   });
  return found;
}

}  // namespace backoffice::common
