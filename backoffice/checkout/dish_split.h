// The dish money split at settlement: the bill-level amounts (package price,
// bill discount, rounding, waived underpayment, payments that are not
// turnover) shared out over the bill's lines so that reports per dish add up
// to the bill. Money in 1/10000 yuan, shares rounded to the fen. The pure
// split runs on any thread; the database half on the settlement's
// connection, inside its transaction.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/connection.h"
#include "platform/money/money.h"
#include "platform/money/quantity.h"

namespace backoffice::checkout {

// One H_C_BillDetail line as the split reads and writes it.
struct DishLine {
  std::int64_t ID = 0;  // the row's identity, the key of the write-back
  std::string Dish_ID;
  std::string Dish_Name;
  std::int64_t Dish_OrderID = 0;
  std::int64_t Dish_Class = 0;  // 4 = set meal
  bool Dish_Statue_TableSet = false;
  int Dish_Statue_Free = 0;   // kept as stored: written back as it was
  bool dishdiscount = false;  // the line has its own discount rate
  bool ifNotAllBillDst = false;
  bool Dish_IfDiscount = false;
  bool Dish_IfRounding = false;
  platform::money::Quantity Dish_Amount;
  platform::money::Money Dish_Price;
  platform::money::Money Dish_OriginalPrice;
  platform::money::Money Dish_SubTotal;
  platform::money::Money Dish_BusinessMoney;
  platform::money::Money Dish_ActualPay;
  int Dish_DisCount = 100;  // percent, 100 = none
  platform::money::Money Dish_DisCountMoney;
  platform::money::Money Dish_RoundingMoney;
  platform::money::Money Dish_FavourMoney;
  platform::money::Money VipFavMoney;

  // Neither free nor part of the table-set: a line the guest pays for.
  bool ordinary() const { return !Dish_Statue_Free && !Dish_Statue_TableSet; }
};

// What the split shares out, from the checkout totals (dialog) or the bill
// header as the summary library left it (headless).
struct SplitInputs {
  platform::money::Money package_price;  // P: the table-set's fixed price
  int discount_rate = 100;               // q, percent
  bool whole_bill = false;               // 全单折
  platform::money::Money discount;       // D: the whole-bill discount
  platform::money::Money rounding;       // R: negative when rounded up
  platform::money::Money favour;         // F: the waived underpayment
  platform::money::Money due;  // the receivable before the non-income part
  platform::money::Money non_income;  // N: payments that are not turnover
  platform::money::Money service;     // the service charge
  bool SC02 = false;      // the bill discount also reduces table-set lines
  bool SC23 = false;      // free lines keep their value as turnover
  bool headless = false;  // every line's discount money starts from 0
};

struct SplitResult {
  platform::money::Money vip_favour;  // Σ VipFavMoney
  // The service charge, lowered by the non-income part no line could carry.
  platform::money::Money service;
  // Σ own-discount money of the ordinary lines with their own discount.
  platform::money::Money dish_discount;
};

// Splits in place, in the lines' order (the first lines absorb what the
// rounding leaves). Begins from Dish_ActualPay = Dish_SubTotal on every line.
// Never divides by zero, never drives a line below zero, and leaves the lines
// (with the returned service charge) adding up to due - non_income to the
// 1/10000 whenever the inputs agree with the lines. Throws
// std::overflow_error for amounts beyond Money.
SplitResult SplitDishMoney(std::vector<DishLine>& lines,
                           const SplitInputs& inputs);

// The bill's lines in entry order (ID). Throws platform::db::DbError.
std::vector<DishLine> LoadDishLines(platform::db::Connection& conn,
                                    std::string_view bill_id);

// Writes the split's columns of every line back, then spreads each set-meal
// line's money over its member lines (ExpandGroupDish, creating them when
// missing). Throws DbError.
void SaveDishLines(platform::db::Connection& conn, std::string_view bill_id,
                   const std::vector<DishLine>& lines);

}  // namespace backoffice::checkout
