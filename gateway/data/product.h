// TProduct: one dish of the gateway's menu, as the dish table, its extension
// file and the menu's other tables fill it. Texts are UTF-8, money is Money.
// Value type; no lock (used under the request lock or on the main thread).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/money/money.h"

namespace gateway::data {

class TProduct {
 public:
  using Money = platform::money::Money;

  TProduct() = default;
  TProduct(const TProduct&) = default;
  TProduct& operator=(const TProduct&) = default;
  virtual ~TProduct() = default;

  // Copies every stored property into `target`.
  virtual void AssignTo(TProduct& target) const;
  // Copies every stored property from `source` (through its AssignTo).
  virtual void Assign(const TProduct& source);
  // The setter of `Price`.
  virtual void SetPrice(Money price) { price_ = price; }
  Money Price() const { return price_; }

  // Appends the streamed properties (Price, Cost, Units ... NeedZuof; the
  // others are not streamed), each value behind a one-byte type tag.
  virtual void SaveToStream(std::string& stream) const;
  // Reads the values SaveToStream wrote from the front of `stream` and
  // consumes them. Throws platform::core::FormatError for a wrong tag or a
  // stream that ends early; the dish is then partly read.
  virtual void LoadFromStream(std::string_view& stream);

  // The display word of `PriceFlag`: "S" 特, "T" 时, "C" 变, "A" 标, "Z" 赠,
  // "M" 会员, "R" 开单, anything else empty.
  std::string PriceFlagStr() const;

  bool operator==(const TProduct&) const = default;

  std::string PID;      // dish identifier (the key)
  std::string GdsCode;  // same as PID
  std::string QCode;    // quick-search abbreviation
  std::string Name1;    // dish name
  std::string Name2;    // English name (extension file, key Eng)
  std::string Name3;    // description (extension file, key memo)
  std::string Name4;
  std::string Size;
  std::string Units;
  std::string Units2;
  std::string Units3;
  std::string Units4;
  std::string Category;  // "09" + class code
  std::string ParentCategory;
  std::string Category2;
  std::string Category3;
  std::string Category4;  // set kind of a set-meal dish
  std::string Container;
  std::string Factory;
  Money Cost;
  std::string PriceFlag;
  std::int32_t MaxRebate = 0;
  bool VariantPrice = false;  // the price may be entered at ordering
  bool Custom = false;        // custom dish
  bool NeedZuof = false;      // a taste must be chosen
  bool MultiZuof = false;     // several tastes may be chosen
  std::string ZuofID;         // taste codes, comma-separated once expanded
  bool LocalPrint = false;
  bool IsSet = false;     // a set meal
  bool IsVarQty = false;  // the quantity may be fractional or entered
  bool InStock = false;
  std::string ManuDept;
  bool IsTime = false;
  Money Conv;
  std::string TimeUnit;
  std::int32_t Digits = 0;
  Money AddAmt;
  Money Amount;
  Money MemberPrice;  // 0 when equal to the price
  Money MemberPrice2;
  Money MemberPrice3;
  std::string ZuofPrice;  // "price;type" entries separated by ","
  bool IsWine = false;
  bool UseTicket = false;
  Money GdsPrice;
  bool UseMPrice = false;
  std::string BarCode;
  bool UsebyNet = false;
  std::string CateName;
  bool IsTiming = false;
  bool IsNotRebate = false;
  std::string SellOut;
  std::string wxID;
  bool InStore = false;    // eat-in
  bool IsTakeout = false;  // takeaway

 private:
  Money price_;
};

}  // namespace gateway::data
