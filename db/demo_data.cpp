/*
 * Fills a database that already has its schema with one demo restaurant: the shop, its counters,
 * printers and handhelds, code lengths and feature switches, employees with privileges and
 * discount limits, halls and tables, a menu with prices, set meals, flavours and cancel reasons,
 * and the payment modes with cards and guests. Every row passes through Insert, which checks the
 * table and every column name against the schema catalogue and throws std::logic_error before any
 * SQL runs. SeedDemo runs the six seeding steps inside one transaction and commits only after all
 * of them return. MakeDemoDatabase creates the schema and then seeds it, while AddWideDemoTable
 * adds one extra table on request.
 */
#include "db/demo_data.h"

#include <initializer_list>
#include <stdexcept>

#include "db/schema_catalogue.h"
#include "platform/db/insert_row.h"
#include "platform/db/transaction.h"

namespace db {
namespace {

using platform::db::ColumnValue;
using platform::db::Connection;
using platform::db::Value;
using platform::money::Money;

// INSERT of one row; the column names are the catalogue's, checked here.
void Insert(Connection& conn, const char* table_name,
            const std::vector<ColumnValue>& fields) {
  // FindTable looks the name up in the schema catalogue, and a null result means the table is not
  // in it.
  const Table* table = FindTable(table_name);
  if (table == nullptr)
    throw std::logic_error(std::string("demo: no table ") + table_name);
  // Every column is checked before the row is written, so one misspelt name throws without any
  // INSERT having run for that row.
  for (const ColumnValue& field : fields) {
    if (table->FindColumn(field.column) == nullptr) {
      throw std::logic_error("demo: no column " + field.column + " in " +
                             table_name);
    }
  }
  // The INSERT uses the catalogue's table name rather than the caller's literal.
  platform::db::InsertRow(conn, table->name, fields);
}

// Yuan and fen are added rather than combined digit by digit: Yuan(12, 50) is 12 yuan plus 50 fen,
// that is 12.50, and Yuan(1, 50) is 1.50.
Money Yuan(std::int64_t yuan, std::int64_t fen = 0) {
  return Money::FromYuan(yuan) + Money::FromFen(fen);
}

void SeedShop(Connection& conn, const DemoOptions& options) {
  Insert(conn, "H_S_BasicInfo",
         {{"BranchID", "01"},
          {"ShortName", "千味小馆"},
          {"HeadName", "QW0001"},
          {"Address", "幸福路 88 号"},
          {"tel", "0571-88886666"},
          {"welcome", "欢迎光临 千味小馆"},
          {"MaxMoney", Yuan(200)},
          {"EachMoney", Yuan(100)},
          {"TicketMoney", Yuan(50)}});
  Insert(conn, "H_B_SocketInfo",
         {{"BandingIp", "127.0.0.1"}, {"SocketPort", 7258}});
  // Precision 0 is the seeded value; code that needs totals to the fen, such as the settlement
  // bench, sets PrecisionNum itself after seeding.
  Insert(conn, "H_S_CheckPrecision", {{"PrecisionNum", 0}});

  // Counter 1 is this computer with its own receipt printer; counter 2 borrows
  // the printer of counter 1.
  Insert(conn, "H_S_CounterComputer",
         {{"Computer_ID", 1},
          {"Computer_Name", options.counter_name},
          {"Computer_IP", "127.0.0.1"},
          {"ShareCounter", 0},
          {"PrinterType", 1},
          {"PayBillMode", 0}});
  Insert(conn, "H_S_CounterComputer",
         {{"Computer_ID", 2},
          {"Computer_Name", "POS2"},
          {"Computer_IP", "127.0.0.2"},
          {"ShareCounter", 1},
          {"PrinterType", 2},
          {"PayBillMode", 0}});
  // ESC/POS commands; CmdNormal is "ESC !" and gets its 0 byte when loaded.
  Insert(conn, "H_S_PrinterModel",
         {{"PrinterModel_ID", 1},
          {"PrinterModel_Name", "80mm receipt printer"},
          {"CmdInit", "\x1b@"},
          {"CmdCut", "\x1dV\x42\x10"},
          {"CmdNormal", "\x1b!"},
          {"CmdDbHt", "\x1b!\x10"},
          {"CmdDbWd", "\x1b!\x20"},
          {"CmdDbWdAndHt", "\x1b!\x30"},
          {"SpaceCount", 4},
          {"NrCHarNum", 42},
          {"WdCHarNum", 21}});
  // The narrow model fits 32 normal and 16 wide characters per line against 42 and 21, the wide
  // count being half the normal one in both.
  Insert(conn, "H_S_PrinterModel",
         {{"PrinterModel_ID", 2},
          {"PrinterModel_Name", "58mm receipt printer"},
          {"CmdInit", "\x1b@"},
          {"CmdCut", "\x1dV\x42\x10"},
          {"CmdNormal", "\x1b!"},
          {"CmdDbHt", "\x1b!\x10"},
          {"CmdDbWd", "\x1b!\x20"},
          {"CmdDbWdAndHt", "\x1b!\x30"},
          {"SpaceCount", 3},
          {"NrCHarNum", 32},
          {"WdCHarNum", 16}});
  // Handsets 1 to 4 all name Computer_ID 1, the first counter, as their PayBillComputer.
  for (int handset = 1; handset <= 4; ++handset) {
    Insert(conn, "H_S_HandPad",
           {{"HandSet_ID", handset}, {"PayBillComputer", 1}});
  }
}

void SeedSettings(Connection& conn) {
  // Code lengths: dish types of 2, sub-types of 1 more, dish codes of 5.
  const std::pair<const char*, int> lengths[] = {{"DeptID", 2},  {"EmpID", 4},
                                                 {"TableID", 4}, {"DishA", 2},
                                                 {"DishB", 1},   {"Dish", 2}};
  // One H_S_IDNumSet row per code type, six rows in all.
  for (const auto& [type, length] : lengths) {
    Insert(conn, "H_S_IDNumSet", {{"IDType", type}, {"IDLen", length}});
  }
  // A counter of an earlier day, so that a new day starts its own row.
  Insert(conn, "H_S_MaxIDRule",
         {{"CurDate", "2024-01-01"},
          {"ProName", "BillID"},
          {"Code", "24010100003"},
          {"BillID", 3}});

  // Every switch the modules read, off unless named here. Kitchen tickets for
  // first and further orders with their wait-call and flavour lines are on.
  const char* on[] = {"SB19", "SB20", "SB22", "SB02"};
  // The list is built as 11 SB codes, SC00 to SC24 (25) plus three more SC codes, SP01 to SP34
  // without SP21 and SP22 (32), and six SWx codes: 77 rows.
  std::vector<std::string> codes = {"SB01", "SB02", "SB03", "SB06",
                                    "SB19", "SB20", "SB22", "SB38",
                                    "SB43", "SB44", "SB52"};
  // Numbers under 10 get a leading 0, so i = 3 gives "SC03" and i = 12 gives "SC12".
  for (int i = 0; i <= 24; ++i)
    codes.push_back((i < 10 ? "SC0" : "SC") + std::to_string(i));
  for (const char* code : {"SC28", "SC29", "SC33"}) codes.emplace_back(code);
  for (int i = 1; i <= 34; ++i) {
    if (i == 21 || i == 22) continue;
    codes.push_back((i < 10 ? "SP0" : "SP") + std::to_string(i));
  }
  for (const char* code :
       {"SWx04", "SWx06", "SWx12", "SWx13", "SWx14", "SWx16"}) {
    codes.emplace_back(code);
  }
  // A code is selected only when it appears in `on`; all four codes of `on` are in the list, so
  // each gets a selected row, and a code named in `on` but missing from the list would get no row
  // at all.
  for (const std::string& code : codes) {
    bool selected = false;
    for (const char* c : on) selected = selected || code == c;
    Insert(conn, "H_S_Character",
           {{"Character_ID", code},
            {"Selected", selected},
            {"Param1", 0},
            {"Param2", 0},
            {"Waitnum", 0}});
  }
}

void SeedPeople(Connection& conn) {
  struct Employee {
    const char* id;
    const char* name;
    const char* password;
  };
  // Demo logins only: a site's own employees replace them.
  const Employee employees[] = {{"0001", "张三", "1234"},
                                {"0002", "李四", "5678"},
                                {"9999", "店长", "8888"}};
  for (const Employee& e : employees) {
    Insert(conn, "H_B_Employee",
           {{"Emp_id", e.id}, {"Emp_Name", e.name}, {"passwords", e.password}});
  }
  // 0001 and 9999 may do everything the handhelds and counters ask for; 0002
  // may open tables, order and look at bills, but not give, cancel, total,
  // settle, move tables or hurry.
  const char* modules[] = {"0300", "0301", "0302", "0303",
                           "0304", "0305", "0325", "0326"};
  // 0001 and 9999 each get a row for all eight modules with every Pr_ column from Pr_A to Pr_J set
  // to 1: 16 rows.
  for (const char* emp : {"0001", "9999"}) {
    for (const char* module : modules) {
      Insert(conn, "H_S_Privilege",
             {{"OperateID", emp},
              {"ModuleID", module},
              {"OperateType", 1},
              {"Pr_A", 1},
              {"Pr_B", 1},
              {"Pr_C", 1},
              {"Pr_D", 1},
              {"Pr_E", 1},
              {"Pr_F", 1},
              {"Pr_G", 1},
              {"Pr_H", 1},
              {"Pr_I", 1},
              {"Pr_J", 1}});
    }
  }
  // 0002 gets only three of the eight modules, and in each only Pr_A is given; the remaining Pr_
  // columns are left to whatever the schema supplies.
  for (const char* module : {"0300", "0301", "0303"}) {
    Insert(conn, "H_S_Privilege",
           {{"OperateID", "0002"},
            {"ModuleID", module},
            {"OperateType", 1},
            {"Pr_A", 1}});
  }
  // 0001's discount rates are 80 with at most 50 yuan favourable; 9999's rates are 0 with up to
  // 1000 yuan.
  Insert(conn, "H_B_LowDstRate",
         {{"Emp_id", "0001"},
          {"LowDstRate", 80},
          {"LowAllBillDstRate", 80},
          {"MaxFavourableMoney", Yuan(50)}});
  Insert(conn, "H_B_LowDstRate",
         {{"Emp_id", "9999"},
          {"LowDstRate", 0},
          {"LowAllBillDstRate", 0},
          {"MaxFavourableMoney", Yuan(1000)}});
}

// One H_B_Table row: hall goes to Hall_ID, type to Table_Type and service_rate to ServiceRate.
struct DemoTable {
  const char* id;
  const char* name;
  int hall;
  int type;
  int service_rate;
};

// Every other H_B_Table column gets the same value for every table: UseState 0, PrtPayBillCnt 1,
// HsPrintKtBillCmpt 0 and empty computer and port names.
void InsertTable(Connection& conn, const DemoTable& t) {
  Insert(conn, "H_B_Table",
         {{"Table_ID", t.id},
          {"Table_Name", t.name},
          {"Table_Type", t.type},
          {"Hall_ID", t.hall},
          {"UseState", 0},
          {"ServiceRate", t.service_rate},
          {"CashCounter", ""},
          {"HandsetPort", ""},
          {"HsPrintKtBillCmpt", 0},
          {"PrtBillComputer", ""},
          {"HsPrtBillComputer", ""},
          {"PrtPayBillCnt", 1}});
}

void SeedRooms(Connection& conn) {
  Insert(conn, "H_B_Hall", {{"Hall_ID", 1}, {"Hall_Name", "大厅"}});
  Insert(conn, "H_B_Hall", {{"Hall_ID", 2}, {"Hall_Name", "包厢"}});
  Insert(conn, "H_B_TabletType", {{"TableType_ID", 1}, {"tableType", "散台"}});
  Insert(conn, "H_B_TabletType", {{"TableType_ID", 2}, {"tableType", "包间"}});
  // Type 3 sends a totalled bill straight on to checkout.
  Insert(conn, "H_B_TabletType", {{"TableType_ID", 3}, {"tableType", "快餐"}});
  // Desk codes the handhelds' table lists carry (four characters at most).
  const DemoTable tables[] = {
      {"A001", "大厅1号", 1, 1, 0}, {"A002", "大厅2号", 1, 1, 0},
      {"A003", "大厅3号", 1, 1, 0}, {"A012", "大厅12号", 1, 1, 0},
      {"B001", "福满厅", 2, 2, 10}, {"B002", "禄满厅", 2, 2, 10},
      {"K001", "快餐1号", 1, 3, 0},
  };
  // Seven tables: four in hall 1 of type 1, two rooms in hall 2 of type 2 with service rate 10,
  // and one of type 3.
  for (const DemoTable& t : tables) InsertTable(conn, t);
}

void SeedMenu(Connection& conn) {
  const std::pair<const char*, const char*> types[] = {{"01", "凉菜"},
                                                       {"02", "热菜"},
                                                       {"03", "主食"},
                                                       {"04", "酒水"},
                                                       {"05", "套餐"}};
  // The pre-increment numbers the five top-level types 1 to 5 in list order.
  int order = 0;
  for (const auto& [id, name] : types) {
    Insert(conn, "H_B_DishType",
           {{"DishType_ID", id},
            {"DishType_Name", name},
            {"DishType_Level", 1},
            {"orders", ++order}});
  }
  // Sub-type ids are their parent's two characters plus one more, "011" under "01" and "021" under
  // "02", matching the DishA and DishB lengths of SeedSettings.
  Insert(conn, "H_B_DishType",
         {{"DishType_ID", "011"},
          {"DishType_Name", "冷盘"},
          {"DishType_Level", 2},
          {"orders", 1}});
  Insert(conn, "H_B_DishType",
         {{"DishType_ID", "021"},
          {"DishType_Name", "炒菜"},
          {"DishType_Level", 2},
          {"orders", 2}});
  Insert(conn, "H_B_DishItem", {{"Item_ID", "01"}, {"Item_Name", "厨房"}});
  Insert(conn, "H_B_DishItem", {{"Item_ID", "02"}, {"Item_Name", "吧台"}});
  const std::pair<int, const char*> units[] = {{1, "份"}, {2, "例"}, {3, "瓶"},
                                               {4, "位"}, {5, "套"}, {6, "斤"}};
  for (const auto& [id, name] : units) {
    Insert(conn, "H_S_DishUnit",
           {{"DishUnit_ID", id}, {"DishUnit_Name", name}});
  }

  struct Dish {
    const char* id;
    const char* name;
    const char* item;
    int dish_class;  // 4 = set meal, 5 = choice set
    bool discount;
    bool stopped;
  };
  const Dish dishes[] = {
      {"01101", "拍黄瓜", "01", 0, true, false},
      {"01102", "凉拌木耳", "01", 0, true, false},
      {"02101", "宫保鸡丁", "01", 0, true, false},
      {"02102", "鱼香肉丝", "01", 0, true, false},
      {"02103", "水煮鱼", "01", 0, true, false},
      {"02104", "清蒸鲈鱼", "01", 0, true, false},
      {"02199", "时令野菜", "01", 0, true, true},  // stopped: not on the menu
      {"03101", "米饭", "01", 0, false, false},
      {"03102", "扬州炒饭", "01", 0, true, false},
      {"04101", "青岛啤酒", "02", 0, false, false},
      {"04102", "可乐", "02", 0, false, false},
      {"05001", "双人套餐", "01", 4, false, false},
      {"05002", "商务套餐", "01", 5, false, false},
  };
  for (const Dish& d : dishes) {
    // A std::string copy, so that substr and == can be used on the code below.
    const std::string id = d.id;
    // DishType_ID is the code's first two characters, so "02103" falls under type "02"; IfEstimate
    // is set for "02103" alone, the dish that also gets an H_C_DishLack row further on.
    Insert(conn, "H_B_Dish",
           {{"Dish_ID", id},
            {"Dish_Name", d.name},
            {"Dish_Name2", ""},
            {"Dish_name3", ""},
            {"Dish_Abb", ""},
            {"DishType_ID", id.substr(0, 2)},
            {"Item_ID", d.item},
            {"DishClass", d.dish_class},
            {"Dish_Parameter", 0},
            {"Dept_ID", "01"},
            {"Chef_ID", ""},
            {"IfRounding", true},
            {"IfDiscount", d.discount},
            {"IfTicket", true},
            {"IfPeddle", false},
            {"IfEstimate", id == "02103"},
            {"IfCollect", true},
            {"IfCumulate", true},
            {"IfAddCost", false},
            {"IsUseTicket", true},
            {"ifNotAllBillDst", false},
            {"AllBillCmpt", ""},
            {"NumUnit", ""},
            {"DishBarCode", ""},
            {"CalMin", 0},
            {"NotCalMin", 0},
            {"NeedTime", 15},
            {"WaitTime", 0},
            {"WaitNum", 0},
            {"IfStop", d.stopped},
            {"HandUsed", true},
            {"Ifspecial", false},
            {"IfspecialPrice", false},
            {"Orders", 0}});
  }

  struct Price {
    const char* dish;
    int unit;
    Money price;
    Money cost;
  };
  const Price prices[] = {
      {"01101", 1, Yuan(12, 50), Yuan(4)},  // a price with jiao
      {"01102", 1, Yuan(16), Yuan(5)},
      {"02101", 1, Yuan(38), Yuan(15)},
      {"02101", 2, Yuan(28), Yuan(11)},  // the same dish in a second unit
      {"02102", 1, Yuan(32), Yuan(12)},
      {"02103", 1, Yuan(68), Yuan(30)},
      {"02104", 6, Yuan(58), Yuan(35)},  // by weight
      {"02199", 1, Yuan(20), Yuan(8)},
      {"03101", 1, Yuan(1, 50), Yuan(0, 50)},
      {"03102", 1, Yuan(18), Yuan(6)},
      {"04101", 3, Yuan(8), Yuan(4)},
      {"04102", 3, Yuan(5), Yuan(2)},
      {"05001", 5, Yuan(88), Yuan(35)},
      {"05002", 5, Yuan(58), Yuan(25)},
  };
  // Each price row also sets SpecialPrice and GroupPrice to the price itself, and VipSpecialPrice
  // equals VipPrice.
  for (const Price& p : prices) {
    // Members pay nine tenths, rounded to the fen.
    const std::int64_t tenth_off = p.price.units() * 9 / 10;
    // 9/10 of the units is truncated first, then (x + 50) / 100 * 100 rounds half up to a whole
    // hundred units: x = 112549 gives 112500, and x = 112550 gives 112600.
    const Money vip = Money::FromUnits((tenth_off + 50) / 100 * 100);
    Insert(conn, "H_B_DishPrice",
           {{"Dish_ID", p.dish},
            {"DishUnit_ID", p.unit},
            {"Price", p.price},
            {"Cost", p.cost},
            {"SpecialPrice", p.price},
            {"Deduct", Money()},
            {"Goods_ID", ""},
            {"AccumulateRate", Money()},
            {"VipPrice", vip},
            {"InGroupDish", false},
            {"VipSpecialPrice", vip},
            {"GroupPrice", p.price},
            {"VipfixedFavourable", Money()}});
  }

  // The set meal for two: its members per set, in order.
  struct Member {
    const char* dish;
    int unit;
    std::int64_t quantity;
    Money price;
  };
  // Quantities go in as Money through FromYuan, so a quantity of 2 is stored as the money value 2
  // yuan; GroupUnit_ID 5 matches the unit of 05001's own price row.
  const Member members[] = {{"02101", 1, 1, Yuan(38)},
                            {"02102", 1, 1, Yuan(32)},
                            {"03101", 1, 2, Yuan(1, 50)},
                            {"04102", 3, 2, Yuan(5)}};
  // OrderID numbers the members 1 to 4 in list order.
  int member_order = 0;
  for (const Member& m : members) {
    Insert(conn, "H_B_DishGroup",
           {{"Group_ID", "05001"},
            {"GroupUnit_ID", 5},
            {"Dish_ID", m.dish},
            {"DishUnit_ID", m.unit},
            {"Dish_Quantity", Money::FromYuan(m.quantity)},
            {"Price", m.price},
            {"CanChange", false},
            {"OrderID", ++member_order}});
  }
  // The business set: one main dish and one drink to choose.
  Insert(conn, "H_B_DishGroupItem", {{"itemid", 1}, {"group_id", "05002"}});
  Insert(conn, "H_B_DishGroupItem", {{"itemid", 2}, {"group_id", "05002"}});
  // Item 1 offers two dishes and item 2 two drinks, one of each at most through maxnum 1; DishUnit
  // here carries the unit's name, not its id, and each price equals that dish's price in that
  // unit.
  const struct {
    int item;
    const char* dish;
    const char* unit;
    Money price;
  } choices[] = {{1, "02101", "份", Yuan(38)},
                 {1, "02102", "份", Yuan(32)},
                 {2, "04101", "瓶", Yuan(8)},
                 {2, "04102", "瓶", Yuan(5)}};
  for (const auto& c : choices) {
    Insert(conn, "H_B_DishGroupItemDetail",
           {{"itemid", c.item},
            {"Dish_id", c.dish},
            {"DishUnit", c.unit},
            {"maxnum", 1},
            {"Price", c.price}});
  }

  // Only the last flavour names a related dish, "03101"; the others relate to none.
  const std::pair<const char*, const char*> flavors[] = {{"不辣", ""},
                                                         {"微辣", ""},
                                                         {"特辣", ""},
                                                         {"少盐", ""},
                                                         {"加饭", "03101"}};
  int flavor_id = 0;
  // Flavor_ID and Orderid are the same counter, so both run 1 to 5 in list order.
  for (const auto& [name, dish] : flavors) {
    ++flavor_id;
    Insert(conn, "H_B_DishFlavor",
           {{"Flavor_ID", flavor_id},
            {"Flavor", name},
            {"AddPrice", Money()},
            {"AddPriceType", 0},
            {"Orderid", flavor_id},
            {"RelationDishid", dish}});
  }
  // The fish is sold from an estimate: five left today.
  Insert(conn, "H_C_DishLack",
         {{"Dish_ID", "02103"},
          {"Dish_UnitID", 1},
          {"Dish_Name", "水煮鱼"},
          {"LackAmount", Money::FromYuan(5)}});

  // Reasons are the rows whose number differs from their parent's; row 0 is
  // the group itself.
  Insert(
      conn, "H_S_CancelDishReason",
      {{"CancelReason_ID", 0}, {"Parent_ID", 0}, {"CancelReason", "退菜理由"}});
  // Reasons get ids 1 to 4 under parent 0, after the group row with id 0.
  const char* reasons[] = {"客人不要了", "上菜太慢", "点错菜", "菜品质量问题"};
  int reason_id = 0;
  for (const char* reason : reasons) {
    Insert(conn, "H_S_CancelDishReason",
           {{"CancelReason_ID", ++reason_id},
            {"Parent_ID", 0},
            {"CancelReason", reason}});
  }
}

void SeedPayments(Connection& conn) {
  struct Mode {
    int index;
    const char* name;
    bool in_use;
    int cash_box;
    int turnover;
    int points;
  };
  // Only cash opens the cash box; three modes, indices 12, 31 and 34, are seeded as not in use.
  const Mode modes[] = {
      {0, "现金", true, 1, 1, 1},       {2, "银行卡", true, 0, 1, 1},
      {3, "储值卡", true, 0, 1, 0},     {4, "微信", true, 0, 1, 1},
      {5, "挂账", true, 0, 1, 0},       {6, "餐券", true, 0, 0, 0},
      {9, "支付宝", true, 0, 1, 1},     {12, "会员平台", false, 0, 1, 0},
      {30, "扫码支付", true, 0, 1, 1},  {31, "在线会员卡", false, 0, 1, 0},
      {34, "在线积分", false, 0, 0, 0},
  };
  // OrderID follows list order, not PaymentIndex: the mode with index 9 is seventh and gets
  // OrderID 7, and the index-30 mode gets OrderID 9.
  int order = 0;
  for (const Mode& m : modes) {
    Insert(conn, "H_B_PaymentMode",
           {{"PaymentIndex", m.index},
            {"PaymentName", m.name},
            {"ifUse", m.in_use},
            {"OrderID", ++order},
            {"OpenCashBox", m.cash_box},
            {"AddToActualpay", m.turnover},
            {"JoinCumulationPoint", m.points}});
  }
  Insert(conn, "H_B_CreditCardList",
         {{"CardType_ID", 1},
          {"CardType_Name", "银联卡"},
          {"BankName", "中国银行"},
          {"ChargeRate", Money()}});
  Insert(conn, "H_B_CreditCardList",
         {{"CardType_ID", 2},
          {"CardType_Name", "信用卡"},
          {"BankName", "工商银行"},
          {"ChargeRate", Money()}});
  // Two meal tickets worth 50 and 100 yuan, each with Nums 0.
  Insert(conn, "H_B_MealTicket",
         {{"MealTicket_ID", 1},
          {"MealTicket_Name", "50元餐券"},
          {"MealTicketMoney", Yuan(50)},
          {"Nums", 0}});
  Insert(conn, "H_B_MealTicket",
         {{"MealTicket_ID", 2},
          {"MealTicket_Name", "100元餐券"},
          {"MealTicketMoney", Yuan(100)},
          {"Nums", 0}});

  // A stored-value card, a card reported lost, and a guest-credit card.
  Insert(conn, "H_B_Card",
         {{"Card_ID", "800001"},
          {"BranchID", "01"},
          {"CardParent_ID", 1},
          {"Guest_ID", "G0001"},
          {"Guest_Name", "赵会员"},
          {"Guest_Abb", "zhy"},
          {"Phone", "13800000001"},
          {"ifLost", false},
          {"SaveCardMoney", Yuan(500)},
          {"OnCreditMaxMoney", Money()},
          {"OnCreditNotPayMoney", Money()}});
  Insert(conn, "H_B_Card",
         {{"Card_ID", "800002"},
          {"BranchID", "01"},
          {"CardParent_ID", 1},
          {"Guest_ID", "G0002"},
          {"Guest_Name", "钱会员"},
          {"Guest_Abb", "qhy"},
          {"Phone", "13800000002"},
          {"ifLost", false},
          {"SaveCardMoney", Yuan(80)},
          {"OnCreditMaxMoney", Money()},
          {"OnCreditNotPayMoney", Money()}});
  // The second card is marked as lost only through this H_S_LostCardRecord row.
  Insert(conn, "H_S_LostCardRecord", {{"Card_ID", "800002"}});
  // The guest-credit card has no stored value, a 1000-yuan credit limit with 120 yuan not yet
  // paid, and a matching H_B_GuestInfo row that allows credit.
  Insert(conn, "H_B_Card",
         {{"Card_ID", "900001"},
          {"BranchID", "01"},
          {"CardParent_ID", 4},
          {"Guest_ID", "G0003"},
          {"Guest_Name", "王老板"},
          {"Guest_Abb", "wlb"},
          {"Phone", "13900000003"},
          {"ifLost", false},
          {"SaveCardMoney", Money()},
          {"OnCreditMaxMoney", Yuan(1000)},
          {"OnCreditNotPayMoney", Yuan(120)}});
  Insert(conn, "H_B_GuestInfo",
         {{"Guest_ID", "G0003"},
          {"Guest_Name", "王老板"},
          {"Guest_Abb", "wlb"},
          {"Card_ID", "900001"},
          {"Phone", "13900000003"},
          {"Tel", ""},
          {"AllowedOnCredit", 1}});

  // Online platforms: rows present, addresses and keys left for the site.
  Insert(conn, "H_S_VipInf",
         {{"ID", 1},
          {"LocalAddr", ""},
          {"apiID", ""},
          {"apiKey", ""},
          {"ShopId", ""},
          {"BranchID", "01"},
          {"jffs", 0},
          {"jfbz", 0},
          {"UseVipPrice", false},
          {"AllUseVipPrice", false}});
  // Links payment index 34, a mode seeded as not in use, to the online member row with ID 1.
  Insert(conn, "H_S_VipInfPayed",
         {{"ID", 1},
          {"PayOrder", 2},
          {"PaymentIndex", 34},
          {"PayName", "在线积分"}});
  Insert(conn, "H_S_WxDc", {{"ID", 1}, {"apiNo", ""}, {"apiKey", ""}});
  Insert(conn, "H_B_DzfpInfo",
         {{"mainId", 1},
          {"kpewmdz", ""},
          {"fdbzm", ""},
          {"xsfnsrsbh", ""},
          {"xptsxx", "扫码开具电子发票"}});
}

}  // namespace

// All six steps share one transaction, and nothing is committed unless every one of them returns.
void SeedDemo(Connection& connection, const DemoOptions& options) {
  platform::db::Transaction tx(connection);
  SeedShop(connection, options);
  SeedSettings(connection);
  SeedPeople(connection);
  SeedRooms(connection);
  SeedMenu(connection);
  SeedPayments(connection);
  tx.Commit();
}

void AddWideDemoTable(Connection& connection) {
  // A table whose code has five characters, one more than the seeded tables' codes and TableID's
  // IDLen of 4, sharing its name with A012; SeedDemo never adds it.
  InsertTable(connection, {"A0012", "大厅12号", 1, 1, 0});
}

// The schema comes first because every Insert checks against the catalogue's tables and writes
// into them.
void MakeDemoDatabase(Connection& connection, const DemoOptions& options) {
  CreateSchema(connection);
  SeedDemo(connection, options);
}

}  // namespace db
