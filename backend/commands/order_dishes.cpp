#include "backend/commands/order_dishes.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "backend/commands/carried_bill.h"
#include "backend/gate/gate_checks.h"
#include "backend/gate/handler_failure.h"
#include "backend/gate/request_identity.h"
#include "backend/print/kitchen_outbox.h"
#include "backend/print/kitchen_ticket.h"
#include "backend/service/hand_set_list.h"
#include "backend/service/request_log.h"
#include "backend/service/server_data.h"
#include "backend/service/server_time.h"
#include "backend/service/switch_codes.h"
#include "backoffice/common/data/bill_guid.h"
#include "backoffice/common/data/counter_printer.h"
#include "backoffice/common/data/privilege.h"
#include "backoffice/summary/round_amount.h"
#include "db/schema_catalogue.h"
#include "gate/gate_layout.h"
#include "gate/request_key.h"
#include "platform/core/error.h"
#include "platform/db/insert_row.h"
#include "platform/db/transaction.h"
#include "platform/money/money_text.h"
#include "platform/text/ascii_case.h"
#include "platform/text/cp936.h"
#include "platform/text/number_text.h"
#include "platform/text/split.h"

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
using platform::text::GbkText;

GbkText G(std::string_view utf8) { return platform::text::ToGbk(utf8); }

// Right 0 of module "0301" orders dishes.
constexpr std::string_view kOrderModule = "0301";
constexpr std::string_view kOrderModuleText = "录单点菜";
constexpr std::string_view kTicketDocument = "Lumora查询单";

using Values = std::vector<platform::db::ColumnValue>;

Value QuantityValue(Quantity quantity) {
  return Value(Money::FromUnits(quantity.units()));
}

// "%.2f" of a quantity.
std::string Quantity2(Quantity quantity) {
  return platform::money::FormatMoney2(Money::FromUnits(quantity.units()));
}

using PrintColumns = std::set<std::string>;

// The columns of the print queue that a row may be written into: every one
// but an identity of the catalogue, in lower case.
PrintColumns ReadWritablePrintColumns(Connection& conn) {
  const db::Table* table = db::FindTable("H_C_PrintDishDetail");
  PrintColumns columns;
  for (const std::string& name : conn.TableColumns("H_C_PrintDishDetail")) {
    const db::Column* column =
        table == nullptr ? nullptr : table->FindColumn(name);
    if (column != nullptr && column->type == db::ColumnType::kIdentity) {
      continue;
    }
    columns.insert(platform::text::ToLowerAscii(name));
  }
  return columns;
}

// The print queue's writable columns of each database, read by its first
// order: they change only with the database's schema, and an order that
// fails reads them again (ForgetPrintColumns).
std::mutex print_columns_mutex;
std::vector<std::pair<platform::db::ConnectionSpec,
                      std::shared_ptr<const PrintColumns>>>
    print_columns_of_database;

std::shared_ptr<const PrintColumns> WritablePrintColumns(
    Connection& conn, const platform::db::ConnectionSpec& database) {
  {
    std::lock_guard<std::mutex> lock(print_columns_mutex);
    for (const auto& [spec, columns] : print_columns_of_database) {
      if (spec == database) return columns;
    }
  }
  auto columns =
      std::make_shared<const PrintColumns>(ReadWritablePrintColumns(conn));
  std::lock_guard<std::mutex> lock(print_columns_mutex);
  std::erase_if(print_columns_of_database,
                [&](const auto& entry) { return entry.first == database; });
  print_columns_of_database.emplace_back(database, columns);
  return columns;
}

void ForgetPrintColumns(const platform::db::ConnectionSpec& database) {
  std::lock_guard<std::mutex> lock(print_columns_mutex);
  std::erase_if(print_columns_of_database,
                [&](const auto& entry) { return entry.first == database; });
}

// What the answers carry of a booked line and of the bill is never cut: a
// line's price must fit the price field of the bill query's dish line, and
// its amount, the bill's total and the total rounded as it is due the
// amounts of the summary line, which the gateway reads from at most
// gate::kAnswerAmountChars characters.
int BillDishPriceWidth() {
  static const int width =
      gate::FindField(*gate::FindLineLayout("ZDCX", LineKind::kBillDish),
                      "price")
          ->width;
  return width;
}
constexpr std::string_view kNoOrder = "不能点菜";

// One dish line of the request, as read.
struct DishLine {
  std::string code;  // after the dish-code length
  Quantity quantity;
  std::string flavour_field;
  std::string marker;
  bool wait_call = false;
  std::string order_key;
  Money price;  // -1: the dish's own price
  std::string unit;
  Money added_amount;
};

DishLine ReadDishLine(const gate::GateLineReader& reader, int code_length) {
  DishLine line;
  line.code = DishCodeOfField(reader.ReadText("dish_code"), code_length);
  line.quantity =
      reader.ReadQuantity("quantity").value_or(Quantity::FromInteger(-1));
  // The long flavour text holds the flavours again when they are too long
  // for the short field.
  line.flavour_field = reader.ReadText("long_flavours");
  if (line.flavour_field.empty())
    line.flavour_field = reader.ReadText("flavours");
  line.marker = reader.ReadText("set_marker");
  line.wait_call = reader.ReadText("chucfs") == "1";
  line.order_key = reader.ReadText("order_key");
  line.price = reader.ReadMoney("price").value_or(Money::FromYuan(-1));
  line.unit = reader.ReadText("unit");
  line.added_amount = reader.ReadMoney("added_amount").value_or(Money());
  return line;
}

struct Flavour {
  std::string name;
  std::string relation_dish;
};

struct LineFlavours {
  std::string text;
  std::string related_dish;  // empty: none
};

// The flavour field: flavour numbers become their names, except the first
// one that stands for a related dish; other elements stay as they are.
LineFlavours ResolveFlavours(const std::string& field,
                             const std::map<int, Flavour>& flavours) {
  LineFlavours result;
  std::vector<std::string> parts;
  for (const std::string& element : platform::text::SplitStr(field, ',')) {
    const int id = platform::text::StrToIntDefault(element, 0);
    const auto found = id > 0 ? flavours.find(id) : flavours.end();
    if (found == flavours.end()) {
      parts.push_back(element);
      continue;
    }
    if (result.related_dish.empty() && !found->second.relation_dish.empty()) {
      result.related_dish = found->second.relation_dish;
      continue;
    }
    parts.push_back(found->second.name);
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) result.text += ",";
    result.text += parts[i];
  }
  return result;
}

// The dish rows that handhelds may order of the dishes a request names,
// read in one query per batch of dish IDs; found by dish and (for booking)
// unit as a query of that dish (and unit) would find them: the first in the
// menu's order.
class DishRows {
 public:
  DishRows(Connection& conn, const std::set<std::string>& dish_ids)
      : blind_(conn.backend() == platform::db::Backend::kSqlServer) {
    std::vector<std::string> ids(dish_ids.begin(), dish_ids.end());
    for (std::size_t at = 0; at < ids.size(); at += kIdsPerQuery) {
      const std::size_t count = std::min(kIdsPerQuery, ids.size() - at);
      // The list is filled up to a power of two with its last ID, so that a
      // few statement texts serve every request.
      std::size_t marks = 1;
      while (marks < count) marks *= 2;
      platform::db::Params params;
      for (std::size_t i = 0; i < marks; ++i) {
        params.Add(ids[at + std::min(i, count - 1)]);
      }
      for (Row& row : conn.Query(Select(marks), params)) {
        std::string key = Key(row.AsText("Dish_ID"));
        rows_[std::move(key)].push_back(std::move(row));
      }
    }
  }

  // The first row of `dish_id`, of the unit named `unit` when given; nullptr
  // when there is none.
  const Row* Find(const std::string& dish_id,
                  const std::optional<std::string>& unit) const {
    const auto found = rows_.find(Key(dish_id));
    if (found == rows_.end()) return nullptr;
    for (const Row& row : found->second) {
      if (!unit) return &row;
      // A unit without a name equals no name given.
      if (!row.IsNull("DishUnit_Name") &&
          Key(row.AsText("DishUnit_Name")) == Key(*unit)) {
        return &row;
      }
    }
    return nullptr;
  }

 private:
  // SQL Server's default collation compares without regard to case and to
  // trailing blanks; SQLite and PostgreSQL compare texts as they are.
  std::string Key(std::string_view text) const {
    if (!blind_) return std::string(text);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return platform::text::ToLowerAscii(text);
  }

  static std::string Select(std::size_t marks);

  // Below every backend's limit of bound values.
  static constexpr std::size_t kIdsPerQuery = 512;
  bool blind_;
  std::map<std::string, std::vector<Row>> rows_;
};

std::string DishRows::Select(std::size_t marks) {
  std::string select =
      "SELECT d.Dish_ID, d.Dish_Name, d.Dish_Name2, d.Dish_name3, "
      "d.DishType_ID, d.Item_ID, d.DishClass, d.Dish_Parameter, d.Dept_ID, "
      "d.Chef_ID, d.IfRounding, d.IfDiscount, d.IfTicket, d.IfPeddle, "
      "d.IfEstimate, d.IfCollect, d.IfCumulate, d.IfAddCost, d.IsUseTicket, "
      "d.ifNotAllBillDst, d.AllBillCmpt, d.NumUnit, d.DishBarCode, d.CalMin, "
      "d.NotCalMin, d.NeedTime, d.WaitTime, d.WaitNum, p.DishUnit_ID, "
      "p.Price, p.Cost, p.Deduct, p.Goods_ID, p.AccumulateRate, "
      "p.VipSpecialPrice, t.DishType_Name, i.Item_Name, u.DishUnit_Name "
      "FROM H_B_Dish d "
      "JOIN H_B_DishPrice p ON p.Dish_ID = d.Dish_ID "
      "JOIN H_S_DishUnit u ON u.DishUnit_ID = p.DishUnit_ID "
      "LEFT JOIN H_B_DishType t ON t.DishType_ID = d.DishType_ID "
      "LEFT JOIN H_B_DishItem i ON i.Item_ID = d.Item_ID "
      "WHERE COALESCE(d.IfStop, 0) <> 1 AND d.HandUsed = 1 AND d.Dish_ID IN (";
  for (std::size_t i = 0; i < marks; ++i) select += i == 0 ? "?" : ", ?";
  select += ") ORDER BY t.orders, d.DishType_ID, d.Orders, d.Dish_ID";
  return select;
}

int BitOf(const Row& row, std::string_view column) {
  return row.AsBool(column) ? 1 : 0;
}

// The set-meal parent the member lines below it belong to.
struct Parent {
  std::string dish_id;
  std::string name;
  std::string flavour;
  long long number = 0;
  std::string guid;
  int members = 0;
};

class OrderBooking {
 public:
  OrderBooking(HandlerServices& services, Connection& conn,
               const HandSetOperator& hand, std::string operator_name, Row bill,
               KitchenTicket& ticket)
      : data_(services.data),
        conn_(conn),
        hand_(hand),
        operator_name_(std::move(operator_name)),
        bill_(std::move(bill)),
        bill_id_(bill_.AsText("Bill_ID")),
        now_(ToDateTime(services.server_time.value())),
        ticket_(ticket) {}

  // Reads the dish rows of `lines` (and of their related dishes) in one go;
  // after Prepare.
  void LoadDishes(const std::vector<DishLine>& lines) {
    std::set<std::string> ids;
    for (const DishLine& line : lines) {
      ids.insert(line.code);
      const LineFlavours flavours =
          ResolveFlavours(line.flavour_field, flavours_);
      if (!flavours.related_dish.empty()) ids.insert(flavours.related_dish);
    }
    dishes_.emplace(conn_, ids);
  }

  // Loads what the lines are booked against. The sold-out list, the bill's
  // line count, the flavours and the printer settings of `table` (its
  // H_B_Table row, for the ticket) are read together.
  void Prepare(const std::string& table) {
    const std::vector<platform::db::BatchResult> read = conn_.RunTogether(
        {{"SELECT * FROM H_C_DishLack", {}},
         {"SELECT COUNT(*) AS Lines, COALESCE(MAX(Dish_OrderID), 0) AS Last "
          "FROM H_C_BillDetail WHERE Bill_ID = ?",
          {bill_id_}},
         {"SELECT * FROM H_B_DishFlavor", {}},
         {"SELECT HandsetPort, HsPrintKtBillCmpt FROM H_B_Table "
          "WHERE Table_ID = ?",
          {table}}});
    if (!read[3].rows.empty()) table_row_ = read[3].rows.front();
    for (const Row& row : read[0].rows) {
      sold_out_.push_back(
          {row.AsText("Dish_ID"), row.AsInt("Dish_UnitID"),
           row.AsText("Dish_Name"),
           Quantity::FromUnits(row.AsMoney("LackAmount").units())});
    }
    const Row& booked = read[1].rows.front();
    first_order_ = booked.AsInt("Lines") == 0;
    base_ = first_order_ ? 0 : booked.AsInt("Last");
    for (const Row& row : read[2].rows) {
      flavours_[static_cast<int>(row.AsInt("Flavor_ID"))] = {
          row.AsText("Flavor"), row.AsText("RelationDishid")};
    }
    conn_.LockTableExclusive("H_C_PrintDishDetail");
    print_columns_ = WritablePrintColumns(conn_, data_.connection);
  }

  const Row& bill() const { return bill_; }
  // The table's H_B_Table row as Prepare read it; nullopt when none.
  const std::optional<Row>& table_row() const { return table_row_; }
  bool first_order() const { return first_order_; }
  int booked_lines() const { return booked_lines_; }

  // One dish line; throws Refusal for a line that cannot be booked.
  void Book(const DishLine& line) {
    const ResolvedLine resolved = Resolve(line);
    if (line.quantity < Quantity()) {
      throw Refusal(line.code + " 点菜数量 " + Quantity2(line.quantity) +
                    " 错误.");
    }
    const std::string& code = resolved.code;
    const Row* dish = dishes_->Find(code, resolved.unit);
    std::string message;
    if (!DeductSoldOut(conn_, code, dish ? dish->AsInt("DishUnit_ID") : 0,
                       message, sold_out_, line.quantity)) {
      throw Refusal(message);
    }
    if (!dish)
      throw Refusal(code + " " + resolved.unit + " 菜式编码或单位错误.");
    if (resolved.member) {
      BookMember(*dish, line, code, resolved.flavours.text);
    } else {
      BookLine(*dish, line, code, resolved.flavours.text, resolved.related,
               resolved.is_parent);
    }
  }

  // Writes the lines, member lines and print rows booked so far, each table's
  // rows in the order they were booked (sent with the totals' query that
  // follows: nothing waits for their answer).
  void WriteBooked() {
    platform::db::InsertRowsLater(conn_, "H_C_BillDetail", bill_rows_);
    platform::db::InsertRowsLater(conn_, "H_C_BillGroupDetail", member_rows_);
    // Print rows of bill lines and of member lines name other columns: each
    // run of rows with the same columns is one batch.
    std::size_t from = 0;
    for (std::size_t at = 1; at <= print_rows_.size(); ++at) {
      if (at < print_rows_.size() &&
          platform::db::SameColumns(print_rows_[at], print_rows_[from])) {
        continue;
      }
      platform::db::InsertRowsLater(
          conn_, "H_C_PrintDishDetail",
          std::vector<Values>(print_rows_.begin() + from,
                              print_rows_.begin() + at));
      from = at;
    }
    bill_rows_.clear();
    member_rows_.clear();
    print_rows_.clear();
  }

  // The bill's totals, state and new GUID; throws when another program
  // changed the bill since it was read under the lock.
  void UpdateBill(const std::string& new_guid) {
    const auto totals = conn_.QueryFirst(
        "SELECT COALESCE(SUM(Dish_SubTotal), 0) AS Total, COUNT(*) AS Lines "
        "FROM H_C_BillDetail WHERE Bill_ID = ?",
        {bill_id_});
    const Money total = totals->AsMoney("Total");
    const std::int64_t count = totals->AsInt("Lines");
    // The total rounds by the precision mode when the bill is totalled:
    // the amount due must fit as well (99999.99 to whole yuan is 100000.00).
    CheckCarriedBill(conn_, bill_.AsText("Table_ID"), total, kNoOrder);
    const std::int64_t changed = conn_.Execute(
        "UPDATE H_C_BillInfo SET Bill_Guidcode = ?, IfBillChecked = 0, "
        "TotalMealMoney = ?, BusinessMoney = ?, DishCount = ?, blCloudid = 0 "
        "WHERE Bill_ID = ? AND CurrentStatus = 0 AND "
        "COALESCE(Bill_Guidcode, '') = ?",
        {new_guid, total, total, count, bill_id_,
         bill_.AsText("Bill_Guidcode")});
    if (changed != 1) {
      throw std::runtime_error("账单 " + bill_id_ + " 已被其他程序修改");
    }
  }

 private:
  // A line as it books: its flavours read, the related dish its flavours
  // name in its place, and its part in a set meal.
  struct ResolvedLine {
    LineFlavours flavours;
    bool is_parent = false;
    bool member = false;
    std::string code;
    std::string unit;
    bool related = false;
  };

  // Reads `line`; a set meal's head starts its set meal, a line without a
  // marker ends it.
  ResolvedLine Resolve(const DishLine& line) {
    ResolvedLine resolved;
    resolved.flavours = ResolveFlavours(line.flavour_field, flavours_);
    resolved.is_parent =
        line.marker == "M" || line.marker == "S" || line.marker == "X";
    if (resolved.is_parent) {
      parent_ = Parent{};
      parent_->dish_id = line.code;
    } else if (line.marker.empty()) {
      parent_.reset();
    }
    resolved.member =
        !resolved.is_parent && !line.marker.empty() && parent_.has_value();
    resolved.code = line.code;
    resolved.unit = line.unit;
    if (!resolved.flavours.related_dish.empty()) {
      if (const Row* dish = dishes_->Find(resolved.flavours.related_dish, {})) {
        resolved.code = dish->AsText("Dish_ID");
        resolved.unit = dish->AsText("DishUnit_Name");
        resolved.related = true;
      }
    }
    return resolved;
  }

  // The columns a bill line and a member line share.
  Values CommonValues(const Row& dish, const DishLine& line,
                      const std::string& code, const std::string& guid,
                      long long number, Quantity amount, Money price,
                      Money subtotal, const std::string& flavour) const {
    const std::string& op = hand_.operator_id;
    const std::string& name = operator_name_;
    return {
        {"Dish_GUIDCode", guid},
        {"Bill_ID", bill_id_},
        {"Dish_OrderID", number},
        {"InputDishOrder", number},
        {"CustAmount", bill_.AsInt("CustAmount")},
        {"Hall_ID", bill_.AsInt("Hall_ID")},
        {"Table_ID", bill_.AsText("Table_ID")},
        {"Table_Name", bill_.AsText("Table_Name")},
        {"Waiter_ID", op},
        {"Inputer_ID", op},
        {"OrderDishs_ID", op},
        {"AuthID", op},
        {"PromoterID", op},
        {"Waiter_Name", name},
        {"Inputer_Name", name},
        {"OrderDishs_Name", name},
        {"AuthName", name},
        {"PromoterName", name},
        {"BranchID", data_.BranchID},
        {"Dish_ID", code},
        {"Dish_Name", dish.AsText("Dish_Name")},
        {"Dish_Name2", dish.AsText("Dish_Name2")},
        {"Dish_name3", dish.AsText("Dish_name3")},
        {"Dish_Amount", QuantityValue(amount)},
        {"Dish_FirstAmount", 1},
        {"Dish_Cost", dish.AsMoney("Cost")},
        {"Dish_Price", price},
        {"Dish_OriginalPrice", price},
        {"Dish_UnitID", dish.AsInt("DishUnit_ID")},
        {"Dish_Unit", dish.AsText("DishUnit_Name")},
        {"Dish_Parameter",
         dish.AsMoney("Dish_Parameter") == Money::FromYuan(1) ? 1 : 0},
        {"Dish_SubTotal", subtotal},
        {"Dish_BusinessMoney", subtotal},
        {"Dish_ActualPay", Money()},
        {"Dish_DishTypeID", dish.AsText("DishType_ID")},
        {"Dish_DishTypeName", dish.AsText("DishType_Name")},
        {"Dish_ItemID", dish.AsText("Item_ID")},
        {"Dish_ItemName", dish.AsText("Item_Name")},
        {"Dish_flavor", flavour},
        {"Dish_IfRounding", BitOf(dish, "IfRounding")},
        {"Dish_IfDiscount", BitOf(dish, "IfDiscount")},
        {"Dish_IfTicket", BitOf(dish, "IfTicket")},
        {"Dish_IfEstimate", BitOf(dish, "IfEstimate")},
        {"Dish_IfRetail", BitOf(dish, "IfPeddle")},
        {"Dish_IfDailyRepo", 1},
        {"Dish_Discount", 100},
        {"CustDiscountRate", 100},
        {"Dish_DiscountMoney", Money()},
        {"Dish_FavourMoney", Money()},
        {"Dish_RoundingMoney", Money()},
        {"Dish_Deduct", dish.AsMoney("Deduct")},
        {"Dish_CookerID", dish.AsText("Chef_ID")},
        {"Dish_GoodsID", dish.AsText("Goods_ID")},
        {"Dish_OrderTime", now_},
        {"HandSetID", hand_.hand_set.text},
        {"HandSetOrderTime", line.order_key},
        {"Dish_NeedTime", dish.AsInt("NeedTime")},
        {"MealHour_ID", 0},
        {"CounterComputer_ID", 0},
        {"HurryDishTimes", 0},
        {"Dish_IfCollect", BitOf(dish, "IfCollect")},
        {"Dish_DelayTime", dish.AsInt("WaitTime")},
        {"Dish_DelayCount", dish.AsInt("WaitNum")},
        {"Dish_Statue_WaitCall", line.wait_call ? 1 : 0},
        {"AllBillCmpt", dish.AsText("AllBillCmpt")},
        {"NumUnit", dish.AsText("NumUnit")},
        {"DishBarCode", dish.AsText("DishBarCode")},
        {"AccumulateRate", dish.AsMoney("AccumulateRate")},
        {"ifNotAllBillDst", BitOf(dish, "ifNotAllBillDst")},
        {"Dish_IfCumulate", BitOf(dish, "IfCumulate")},
        {"IfCumulate", BitOf(dish, "IfCumulate")},
        {"Dish_MinCalc", dish.AsInt("CalMin")},
        {"Dish_NotMinCalc", dish.AsInt("NotCalMin")},
        {"Dish_IfCalcService", BitOf(dish, "IfAddCost")},
        {"Dish_VipSpecialPrice", dish.AsMoney("VipSpecialPrice")},
        {"CanUseTicketConsume", dish.AsInt("IsUseTicket")},
        {"Dept_ID", dish.AsText("Dept_ID")},
    };
  }

  void BookLine(const Row& dish, const DishLine& line, const std::string& code,
                const std::string& flavour, bool related, bool is_parent) {
    const Money dish_price = dish.AsMoney("Price");
    Money price = line.price == Money::FromYuan(-1) ? dish_price : line.price;
    Money subtotal = platform::money::MulQuantity(price, line.quantity);
    if (line.added_amount > Money()) {
      subtotal += line.added_amount;
      // A line of quantity 0 keeps its price (there is nothing to divide).
      if (!line.quantity.IsZero()) {
        price =
            platform::money::DivQuantity(subtotal, line.quantity).RoundedTo(2);
      }
    }
    Quantity amount = line.quantity;
    if (related && dish_price > Money()) {
      price = dish_price;
      amount = Quantity::FromUnits(
          platform::money::MulDiv(subtotal, Quantity::kUnitsPerOne,
                                  dish_price.units())
              .RoundedTo(1)
              .units());
    }
    if (!FitsAnswerAmount(subtotal)) {
      RefuseWidth(code, "点菜金额", platform::money::FormatMoney2(subtotal),
                  gate::kAnswerAmountChars, kNoOrder);
    }
    if (platform::money::FormatMoney(price).size() >
        static_cast<std::size_t>(BillDishPriceWidth())) {
      RefuseWidth(code, "单价", platform::money::FormatMoney(price),
                  BillDishPriceWidth(), kNoOrder);
    }
    const long long number = ++base_;
    const std::string guid = backoffice::common::NewGuidText();
    long long dish_class = dish.AsInt("DishClass");
    if (dish_class == 5) dish_class = 4;
    Values values = CommonValues(dish, line, code, guid, number, amount, price,
                                 subtotal, flavour);
    values.emplace_back("Dish_Class", dish_class);
    QueuePrint(values, {});
    bill_rows_.push_back(std::move(values));
    if (is_parent) {
      parent_->number = number;
      parent_->guid = guid;
      parent_->name = dish.AsText("Dish_Name");
      parent_->flavour = flavour;
    }
    ticket_.AddItem(dish.AsText("Dish_Name"), false,
                    dish.AsText("DishUnit_Name"),
                    platform::money::FormatQuantity(amount));
    if (data_.On(kTicketDishNotes) && line.wait_call)
      ticket_.AddNote("    等叫；");
    if (data_.On(kTicketDishNotes) && !flavour.empty()) {
      ticket_.AddNote("    口味:" + flavour);
    }
    ++booked_lines_;
  }

  void BookMember(const Row& dish, const DishLine& line,
                  const std::string& code, const std::string& flavour) {
    Parent& parent = *parent_;
    const Money price = dish.AsMoney("Price");
    const Money subtotal = platform::money::MulQuantity(price, line.quantity);
    const long long number = ++parent.members;
    const std::string member_flavour =
        flavour.empty() ? parent.flavour : flavour + ";" + parent.flavour;
    Values values =
        CommonValues(dish, line, code, parent.guid, number, line.quantity,
                     price, subtotal, member_flavour);
    values.emplace_back("Dish_Class", dish.AsInt("DishClass"));
    values.emplace_back("ParentDish_ID", parent.dish_id);
    values.emplace_back("ParentDish_OrderID", parent.number);
    QueuePrint(values, parent.name);
    member_rows_.push_back(std::move(values));
    ticket_.AddItem(dish.AsText("Dish_Name"), true,
                    dish.AsText("DishUnit_Name"),
                    platform::money::FormatQuantity(line.quantity));
    if (data_.On(kTicketDishNotes) && line.wait_call)
      ticket_.AddNote("    等叫；");
    if (data_.On(kTicketDishNotes) &&
        (!flavour.empty() || !parent.flavour.empty())) {
      ticket_.AddNote(flavour.empty()
                          ? "    口味:" + parent.flavour
                          : "    口味:" + flavour + ";" + parent.flavour);
    }
  }

  void QueuePrint(const Values& booked,
                  const std::optional<std::string>& group_name) {
    Values row;
    for (std::size_t i = 0; i < booked.size(); ++i) {
      if (Printed(i, booked[i].column)) row.emplace_back(booked[i]);
    }
    row.emplace_back("PrintType", first_order_ ? 1 : 2);
    if (group_name) row.emplace_back("Dish_GroupName", *group_name);
    print_rows_.push_back(std::move(row));
  }

  // Whether column `column`, the `place`th of a booked row, goes to the
  // print queue. The rows of an order name the same columns in the same
  // order, so each place is looked up in the print columns once.
  bool Printed(std::size_t place, const std::string& column) {
    if (place >= printed_.size()) printed_.resize(place + 1);
    auto& [name, printed] = printed_[place];
    if (name != column) {
      name = column;
      printed =
          print_columns_->count(platform::text::ToLowerAscii(column)) != 0;
    }
    return printed;
  }

  const ServerData& data_;
  Connection& conn_;
  const HandSetOperator& hand_;
  std::string operator_name_;
  Row bill_;
  std::string bill_id_;
  DateTime now_;
  KitchenTicket& ticket_;

  std::vector<SoldOutRow> sold_out_;
  std::map<int, Flavour> flavours_;
  std::optional<DishRows> dishes_;
  std::shared_ptr<const PrintColumns> print_columns_;
  std::vector<std::pair<std::string, bool>> printed_;  // by place (Printed)
  std::optional<Row> table_row_;
  // Booked rows not yet written (WriteBooked).
  std::vector<Values> bill_rows_;
  std::vector<Values> member_rows_;
  std::vector<Values> print_rows_;
  bool first_order_ = true;
  long long base_ = 0;
  std::optional<Parent> parent_;
  int booked_lines_ = 0;
};

std::string TableCaption(const ServerData& data, const Row& bill) {
  const std::string table = bill.AsText("Table_ID");
  const std::string name = bill.AsText("Table_Name");
  if (data.On(kTicketShowsTableName) && !name.empty() && name != table) {
    return table + "[" + name + "]";
  }
  return table;
}

// The table's own printer settings for handheld tickets.
struct TablePrinting {
  std::string HandsetPort;
  long long HsPrintKtBillCmpt = 0;
};

// The printer of the order's ticket, by the table's and the handset's rules.
TicketPrinterChoice ChooseKitchenPrinter(const ServerData& data,
                                         const HandSetOperator& hand,
                                         const TablePrinting& table) {
  const CounterList counters{data.FCounterNames, data.FCounterIPs,
                             data.computer_name};
  return ChooseTicketPrinter(counters, table.HandsetPort,
                             table.HsPrintKtBillCmpt, hand.PayBillComputer,
                             hand.hand_set.text);
}

// An order the build before the records booked (request_identity.h): lines
// of the desk's bills from this handset that carry the colon key it wrote,
// booked on the request's days. nullopt when there are none.
std::optional<BookedRequest> OrderOfPreviousBuild(
    Connection& conn, const HandSetOfRequest& hand_set,
    const std::string& table, const RequestIdentity& identity) {
  const std::optional<std::string> bill = PreviousBuildBill(
      conn, PreviousBuildRows::kOrderLines, table, hand_set.text, identity);
  if (!bill) return std::nullopt;
  return BookedRequest{"DC", "", *bill, {"点菜成功!"}};
}

}  // namespace

std::string DishCodeOfField(const std::string& field, int code_length) {
  const std::size_t length = static_cast<std::size_t>(std::max(code_length, 1));
  const std::size_t full = std::max<std::size_t>(5, length);
  const std::string code = field.size() > full ? field.substr(0, full) : field;
  return code.size() > length ? code.substr(code.size() - length) : code;
}

bool DeductSoldOut(Connection& conn, const std::string& dish_id,
                   long long unit_id, std::string& message,
                   std::vector<SoldOutRow>& sold_out, Quantity quantity) {
  const auto found = std::find_if(
      sold_out.begin(), sold_out.end(), [&](const SoldOutRow& row) {
        return row.Dish_ID == dish_id && row.Dish_UnitID == unit_id;
      });
  if (found == sold_out.end()) return true;
  if (found->LackAmount <= Quantity()) {
    message = "菜品 " + found->Dish_ID + " " + found->Dish_Name + " 已估清.";
    return false;
  }
  const bool enough =
      found->LackAmount >= quantity &&
      conn.Execute(
          "UPDATE H_C_DishLack SET LackAmount = LackAmount - ? "
          "WHERE Dish_ID = ? AND Dish_UnitID = ? AND LackAmount >= ?",
          {QuantityValue(quantity), dish_id, unit_id,
           QuantityValue(quantity)}) == 1;
  if (!enough) {
    message = "菜品 " + found->Dish_ID + " " + found->Dish_Name + " 估清数量 " +
              Quantity2(found->LackAmount) + " .";
    return false;
  }
  found->LackAmount -= quantity;
  return true;
}

void DoOrderDishes(HandlerServices& services, const GateCall& call,
                   GateLines& lines) {
  const gate::GateRequest request = ReadGateRequest(lines);
  HandSetOperator hand;
  try {
    hand = CheckHandSet(request, services.hand_sets);
  } catch (const Refusal& refusal) {
    lines = {call.header, G(refusal.what())};
    return;
  }
  const ServerData& data = services.data;
  const gate::GateLineReader head = request.Read(2, LineKind::kHead);
  const std::string table = head.ReadText("desk");
  const std::string order_key = head.ReadText("order_key");
  // Nobody is logged on at the handset when the back-end started again
  // since: an order booked before is still answered as booked (the handheld
  // sends again what it got no answer to), anything else waits for a new
  // login.
  const bool logged_on = !hand.operator_id.empty();
  if (!logged_on && !gate::ParseRequestKey(order_key)) {
    lines = {call.header, G(kLogInAgainText)};
    return;
  }
  std::vector<DishLine> dish_lines;
  for (std::size_t number = 3; number <= request.lines().size(); ++number) {
    dish_lines.push_back(ReadDishLine(request.Read(number, LineKind::kDish),
                                      data.id_lengths.DishCodeLen));
  }

  KitchenTicket ticket(data.printer_profile, data.On(kTicketTallItems));
  TablePrinting table_printing;
  std::optional<TicketPrinterChoice> printing;
  try {
    Connection conn = OpenBackendConnection(data);
    // The checks read in the order's transaction: one read of the database's
    // state for the whole command instead of one for each. The operator's
    // right and name are read with the server's clock and what was booked
    // under the order's identity.
    IdentifiedCommand command{
        .conn = conn,
        .request = request,
        .hand_set = hand.hand_set,
        .key_text = order_key,
        .command = "DC",
        .last_clock = ToDateTime(services.server_time.value()),
        .reads = {},
        .records_since = data.records_since};
    if (logged_on) {
      command.reads.push_back(backoffice::common::PrivilegeQuery(
          hand.operator_id, kOrderModule, 0));
      command.reads.push_back(EmployeeNameQuery(hand.operator_id));
    }
    // An order booked before under its identity is answered as it was,
    // whatever became of the login, the table or its bill since; nothing is
    // written.
    const auto booked_before = [&](const RequestIdentity& identity) {
      return OrderOfPreviousBuild(conn, hand.hand_set, table, identity);
    };
    lines = BookIdentified(
        command, call.header, booked_before,
        [&](const IdentifiedReads& first) -> Booked {
          services.server_time.Set(ToCivil(first.now));
          if (!logged_on) throw Refusal(std::string(kLogInAgainText));
          CheckPrivilegeIn(first.read[0].rows, hand.operator_id,
                           kOrderModuleText);
          std::string operator_name =
              EmployeeNameIn(first.read[1].rows, hand.operator_id);

          std::optional<Row> open_bill = ReadOpenBill(conn, table);
          if (!open_bill) throw Refusal(table + " 未开台,请开台后操作.");
          const std::string bill_id = open_bill->AsText("Bill_ID");
          const std::string caption = TableCaption(data, *open_bill);
          const std::string information = TicketInformation(
              data.On(kTicketShowsHall),
              static_cast<int>(open_bill->AsInt("Hall_ID")),
              static_cast<int>(open_bill->AsInt("CustAmount")),
              !data.On(kTicketHidesWaiter), open_bill->AsText("Waiter_ID"),
              !data.On(kTicketHidesInputer), open_bill->AsText("Inputer_ID"));

          OrderBooking booking(services, conn, hand, std::move(operator_name),
                               std::move(*open_bill), ticket);
          CheckTotalledBill(booking.bill(), table, data);
          CheckBillNotHeld(booking.bill(), table);
          booking.Prepare(table);
          booking.LoadDishes(dish_lines);
          std::string new_guid;
          if (!backoffice::common::NewGuidString(
                  booking.bill().AsText("Bill_Guidcode"), new_guid)) {
            throw std::runtime_error("不能生成账单标识");
          }
          const bool first_order = booking.first_order();
          if (data.On(first_order ? kTicketTitleFirstOrder
                                  : kTicketTitleLaterOrder)) {
            ticket.AddTitle(data.ShortName, first_order);
          }
          ticket.AddHead(
              caption, bill_id,
              FormatShortDateTime(services.server_time.value(), false),
              information);
          for (const DishLine& line : dish_lines) booking.Book(line);
          booking.WriteBooked();
          booking.UpdateBill(new_guid);
          const bool foot = data.On(kTicketTitleFirstOrder) ||
                            data.On(kTicketTitleLaterOrder);
          if (foot) {
            ticket.AddFoot(data.tel);
            if (const auto& row = booking.table_row()) {
              table_printing = {row->AsText("HandsetPort"),
                                row->AsInt("HsPrintKtBillCmpt")};
            }
          }
          // The ticket is stored with the order: a committed order always has
          // it.
          if (foot && booking.booked_lines() > 0) {
            printing = ChooseKitchenPrinter(data, hand, table_printing);
            if (printing->printer) {
              QueueKitchenJob(conn, data.computer_name,
                              KitchenJob{bill_id, table, *printing->printer,
                                         std::string(kTicketDocument),
                                         ticket.Text().bytes()},
                              ToDateTime(services.server_time.value()));
            }
          }
          return {bill_id, "点菜成功!"};
        });
  } catch (const Refusal& refusal) {
    lines = {call.header, G(refusal.what())};
    return;
  } catch (const std::exception& error) {
    ForgetPrintColumns(data.connection);
    const std::string failed = table + "点菜失败";
    lines = {call.header, G(failed + "," +
                            FailureReason(error, services.run_list,
                                          hand.hand_set.text, failed))};
    return;
  }
  if (!printing) return;
  if (!printing->log_line.empty()) {
    services.request_log.Append(printing->log_line);
  }
  if (printing->printer && services.print_kitchen_jobs) {
    services.print_kitchen_jobs();
  }
}

void RegisterOrderCommands(GateCommandTable& table, HandlerServices& services) {
  table.Register("DC", [&services](const GateCall& call, GateLines& lines) {
    DoOrderDishes(services, call, lines);
  });
}

}  // namespace backend
