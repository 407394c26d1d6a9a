// What the back-office tickets read of the shop and of a bill: the shop's
// names and return tickets, the bill's header, the dish lines with their
// dish type, set-meal members, cancelled lines; the order and grouping of
// the dish lines by a ticket's BillType, and the merge of equal lines
// (switch SC28). Value types and pure functions, except the readers, which
// run on the connection's thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/date_time.h"
#include "platform/db/row.h"
#include "platform/money/money.h"

namespace backoffice::common {

using platform::money::Money;

// The shop data of H_S_BasicInfo the tickets print: its names, and the return
// tickets (TicketMoney for each EachMoney spent on a bill above MaxMoney).
struct TicketShop {
  std::string ShortName;
  std::string welcome;
  std::string Address;
  std::string tel;
  Money MaxMoney, EachMoney, TicketMoney;
};
// The shop's row; every field empty when there is none.
TicketShop ReadTicketShop(platform::db::Connection& conn);

// The H_C_BillInfo columns the tickets print (UTF-8 texts).
struct TicketBill {
  std::string Bill_ID;
  std::string Table_ID;
  std::string Table_Name;
  int Table_Type = 0;
  int Hall_ID = 0;
  int CustAmount = 0;
  std::string Waiter_Name;
  std::string Casher_ID;
  std::string Casher_Name;
  int BillParameter = 0;
  int BillMarkType = 0;
  int discountRate = 100;  // DisCountRate, integer percent
  int PayBillComputer_ID = 0;
  std::int64_t Lsh = 0;
  bool IfBillChecked = false;
  platform::db::DateTime MakeBillTime = platform::db::ZeroDateTime();
  platform::db::DateTime PayBillTime = platform::db::ZeroDateTime();
  std::string DstCard_ID;
  std::string Guest_Name;
  std::string dzfpUrl;
  Money ActualPay, AllDisCountMoney, NotDisCountMoney, CanDisCountMoney,
      RoundingMoney, CanUseTicketTotal, TableMealMoney, OddDishMoney,
      ServiceMoney, TicketTotal, VipFavMoney, LargessMoney, dishdstMoney,
      FavourMoney, DisCount, InvoiceMoney;
};
TicketBill TicketBillOf(const platform::db::Row& row);

// One line of H_C_BillDetail with its dish type (dsTypeID, dsTypeName: the
// H_B_DishType of the dish code's first DishTypeLen characters, empty when
// there is none). Null flags read as 0.
struct TicketDishLine {
  std::int64_t ID = 0;
  std::int64_t Dish_OrderID = 0;
  std::string Dish_ID;
  std::string Dish_Name;
  std::string Dish_Name2;
  std::string Dish_Unit;
  std::int64_t Dish_UnitID = 0;
  std::string Dish_ItemID;
  std::string Dish_ItemName;
  std::string dsTypeID;
  std::string dsTypeName;
  int Dish_Class = 0;  // 4: set meal
  Money Dish_Amount, Dish_Price, Dish_OriginalPrice, Dish_SubTotal;
  bool Dish_Statue_TableSet = false;
  bool Dish_Statue_Free = false;
  bool ifNotAllBillDst = false;
  bool Dish_IfDiscount = false;
  bool dishdiscount = false;
  bool Dish_ModifyedDishPrice = false;
};

// A set-meal member line (H_C_BillGroupDetail).
struct TicketMember {
  std::string ParentDish_ID;
  std::int64_t ParentDish_OrderID = 0;
  std::string Dish_ID;
  std::string Dish_Name;
  std::string Dish_Unit;
  Money Dish_Amount;
};

// A cancelled line (H_C_CancelDishDetail).
struct TicketCancelLine {
  int Bill_CurrentStatus = 0;  // 2 and 3 mark the line
  std::string Dish_Name;
  std::string Dish_Unit;
  Money Dish_Amount, Dish_SubTotal;
  platform::db::DateTime CancelDishTime = platform::db::ZeroDateTime();
  std::string Dish_CancelReason;
};

// The bill's lines in entry order (ID), with their dish types.
std::vector<TicketDishLine> ReadTicketDishLines(platform::db::Connection& conn,
                                                std::string_view bill_id,
                                                int dish_type_len);
// The bill's set-meal members in table order.
std::vector<TicketMember> ReadTicketMembers(platform::db::Connection& conn,
                                            std::string_view bill_id);
// The bill's cancelled lines in table order.
std::vector<TicketCancelLine> ReadTicketCancelLines(
    platform::db::Connection& conn, std::string_view bill_id);

// How BillType groups the dish lines: 3 by item (Dish_ItemID, named by
// Dish_ItemName), 4 by dish type (dsTypeID, dsTypeName), others not.
enum class DishGrouping { kNone, kByItem, kByType };
DishGrouping GroupingOf(int bill_type);
// A line's group key and name under `grouping`.
const std::string& GroupKeyOf(const TicketDishLine& line,
                              DishGrouping grouping);
const std::string& GroupNameOf(const TicketDishLine& line,
                               DishGrouping grouping);

// The lines in the order of `bill_type`: 0 entry order (Dish_ID when
// merged), 1 and 3 Dish_ItemID then Dish_ID, 2 and 4 dsTypeID then Dish_ID;
// equal keys keep entry order. With `merge` (SC28), lines equal in type,
// dish, names, unit, prices, item, class and the five flags become one line
// with the sums of Dish_Amount and Dish_SubTotal (and the first line's ID).
std::vector<TicketDishLine> ArrangeDishLines(std::vector<TicketDishLine> lines,
                                             int bill_type, bool merge);

// The member lines printed under a set-meal line: with `merged` (SC28) the
// members of every bill line equal to it in dish, name, unit, price and the
// flags TableSet, Free, ifNotAllBillDst and IfDiscount, summed per member
// dish, name and unit and ordered by dish; else the members whose parent is
// the line itself (Dish_ID and Dish_OrderID), in table order.
std::vector<TicketMember> SetMealMembersOf(
    const TicketDishLine& line, bool merged,
    const std::vector<TicketDishLine>& bill_lines,
    const std::vector<TicketMember>& members);

}  // namespace backoffice::common
