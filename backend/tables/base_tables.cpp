#include "backend/tables/base_tables.h"

#include <exception>
#include <set>
#include <utility>

#include "platform/core/error.h"
#include "platform/db/db_error.h"
#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/money/money_text.h"
#include "platform/money/quantity.h"
#include "platform/text/control_bytes.h"
#include "platform/text/cp936.h"
#include "platform/text/fixed_width.h"

namespace backend {
namespace {

using platform::db::Connection;
using platform::db::Row;
using platform::db::Rows;
using platform::money::Money;
using platform::text::CopyGbk;
using platform::text::FixLenStr;
using platform::text::GbkText;
using platform::text::PadLeftStr;

constexpr std::string_view kSystem = "系统";

// The dish query: one row per dish and unit of the dishes in use on the
// handhelds. `%s` of the original is the extra condition below.
constexpr std::string_view kDishQuery =
    "Select D.*,t.DishType_Name,I.Item_Name, P.DishUnit_ID,P.Price,P.Cost,"
    "P.SpecialPrice,P.Deduct,P.Goods_ID,P.AccumulateRate,P.VipPrice,"
    "P.InGroupDish,P.VipSpecialPrice,P.GroupPrice,P.VipfixedFavourable,"
    "U.DishUnit_Name from H_B_Dish D Inner Join H_B_DishPrice P on "
    "D.Dish_ID=P.Dish_ID Inner Join H_B_DishType t on t.Dishtype_ID = "
    "D.DishType_ID Inner Join H_B_DishItem I on I.Item_ID=D.Item_ID Inner "
    "Join H_S_DishUnit U on P.DishUnit_ID=U.DishUnit_ID where "
    "COALESCE(D.IfStop,0) <> 1 and D.HandUsed = 1 ";
constexpr std::string_view kDishOrder =
    " Order by t.orders,D.DishType_ID,D.Orders,D.Dish_ID,P.DishUnit_ID";

// A text of the database as GBK for a table line; a control byte would end
// the line (and so the record) early.
GbkText Gbk(std::string_view utf8) {
  return platform::text::ToGbk(platform::text::BlankControlBytes(utf8));
}
GbkText Gbk(const Row& row, std::string_view column) {
  return Gbk(row.AsText(column));
}

GbkText ZeroPad(const GbkText& text, std::size_t width) {
  return PadLeftStr(text, width, '0');
}
GbkText RightAlign(const GbkText& text, std::size_t width) {
  return PadLeftStr(text, width, ' ');
}
// Blanks after the text up to `width`; a longer text stays whole.
GbkText BlankPad(const GbkText& text, std::size_t width) {
  if (text.size() >= width) return text;
  return GbkText(text.bytes() + std::string(width - text.size(), ' '));
}
// The text cut to `width` bytes at a character boundary, not padded.
GbkText CutTo(const GbkText& text, std::size_t width) {
  return text.size() > width ? CopyGbk(text, 1, width) : text;
}

// A number as the database driver renders it: the shortest decimal text ("2",
// "1.5"); a text that is no number stays as it is (NULL is empty).
GbkText PlainNumber(const Row& row, std::string_view column) {
  const std::string text = row.AsText(column);
  const auto value = platform::money::ParseQuantity(text);
  return Gbk(value ? platform::money::FormatQuantity(*value) : text);
}
// "%.2f" of a money column, half away from zero.
GbkText TwoDecimals(const Row& row, std::string_view column) {
  return Gbk(platform::money::FormatMoney2(row.AsMoney(column)));
}
GbkText Decimal(std::int64_t value) { return GbkText(std::to_string(value)); }

// Collects the lines of one table, then replaces its file.
class TableFile {
 public:
  explicit TableFile(std::string_view name) : name_(name) {}
  void Add(const GbkText& line) {
    bytes_ += line.bytes();
    bytes_ += "\r\n";
  }
  void Write() const {
    const std::string relative = "TXT\\" + name_ + ".txt";
    auto path =
        platform::files::ResolvePath(platform::files::AppDir(), relative);
    if (!path) {
      throw platform::core::IoError("cannot write " + relative + ": " +
                                    path.reason());
    }
    platform::files::WriteFileAtomically(path.value(), bytes_);
  }

 private:
  std::string name_;
  std::string bytes_;
};

class Exporter {
 public:
  Exporter(Connection& conn, const BaseTablesSettings& settings,
           const AddRunInfoFn& add_run_info)
      : conn_(conn), settings_(settings), add_run_info_(add_run_info) {}

  void Note(std::string_view text) const {
    if (add_run_info_) add_run_info_(kSystem, text);
  }

  // Whether `code` fits the `width` columns the gateway reads it from; a
  // longer one would shift every later column of the line, so its record is
  // left out and announced once.
  bool Fits(std::string_view table, const GbkText& code, std::size_t width) {
    if (code.size() <= width) return true;
    LeaveOut(table, platform::text::FromGbk(code), width);
    return false;
  }
  void LeaveOut(std::string_view table, const std::string& code,
                std::size_t width) {
    if (skipped_.insert(std::string(table) + '\n' + code).second) {
      Note(std::string(table) + " 编号 " + code + " 超过 " +
           std::to_string(width) + " 位,未导出");
    }
  }

  void Halls() {
    TableFile file("楼层表");
    for (const Row& row :
         conn_.Query("Select * from H_B_Hall Order by Hall_ID")) {
      const GbkText id = ZeroPad(Decimal(row.AsInt("Hall_ID")), 2);
      if (!Fits("楼层表", id, 2)) continue;
      file.Add(id + Gbk(row, "Hall_Name"));
    }
    file.Write();
  }

  void Tables() {
    TableFile file("包房名称表");
    for (const Row& row : conn_.Query(
             "Select * from H_B_Table where UseState<=2 Order by Table_ID")) {
      const GbkText id = Gbk(row, "Table_ID");
      if (!Fits("包房名称表", id, 4)) continue;
      // The name is cut at 20 bytes: a longer one would move the hall into
      // other columns.
      file.Add(BlankPad(id, 4) + FixLenStr(Gbk(row, "Table_Name"), 20) +
               ZeroPad(Decimal(row.AsInt("Hall_ID")), 2));
    }
    file.Write();
  }

  void Flavours() {
    flavours_ =
        conn_.Query("Select * from H_B_DishFlavor Order by Orderid, Flavor_ID");
    TableFile file("客户要求表");
    for (const Row& row : flavours_) {
      const GbkText id = FlavourCode(row);
      if (!Fits("客户要求表", id, 3)) continue;
      // The gateway reads the name from columns 4-19 and further fields
      // behind it, so a longer name is cut at a character boundary.
      file.Add(id + CutTo(Gbk(row, "Flavor"), 16));
    }
    file.Write();
  }

  void Dishes() {
    TableFile file("菜品表");
    for (const Row& row :
         conn_.Query(std::string(kDishQuery) + std::string(kDishOrder))) {
      const GbkText id = ZeroPad(Gbk(row, "Dish_ID"), 5);
      if (!Fits("菜品表", id, 5)) continue;
      const GbkText unit = FixLenStr(Gbk(row, "DishUnit_Name"), 4);
      GbkText line = id + DishCategory(row) +
                     FixLenStr(Gbk(row, "Dish_Name"), 20) +
                     RightAlign(TwoDecimals(row, "Price"), 9) + unit + unit +
                     KindFlag(row);
      const auto [codes, prices] = DishFlavours(row.AsText("Dish_ID"));
      // The abbreviation is cut at 10 bytes and the flavour prices kept
      // within 60: a longer field would reach columns 161-172, where the
      // gateway reads a dish code.
      line += FixLenStr(codes, 45) + FixLenStr(Gbk(row, "Dish_Abb"), 10) +
              BlankPad(prices, 60);
      if (settings_.show_vip_price) {
        line += GbkText(std::string(12, ' ')) +
                RightAlign(TwoDecimals(row, "VipPrice"), 9);
      }
      file.Add(line);
    }
    file.Write();
  }

  void DishTypes() {
    TableFile file("菜品类别表");
    for (const Row& row : conn_.Query(
             "Select * from H_B_DishType where DishType_Level=? Order by "
             "orders,Dishtype_ID",
             {1})) {
      const GbkText id = Gbk(row, "DishType_ID");
      file.Add(
          (settings_.dish_type_prefix_length == 1 ? GbkText("0") + id : id) +
          Gbk(row, "DishType_Name"));
    }
    file.Write();
  }

  // 厨师推荐 and 每日新菜: the dish query with one more condition.
  void Featured(std::string_view table, std::string_view condition) {
    TableFile file(table);
    for (const Row& row :
         conn_.Query(std::string(kDishQuery) + std::string(condition) +
                     std::string(kDishOrder))) {
      const GbkText id = ZeroPad(Gbk(row, "Dish_ID"), 5);
      if (!Fits(table, id, 5)) continue;
      const GbkText category = settings_.dish_type_prefix_length == 2
                                   ? CopyGbk(Gbk(row, "Dish_ID"), 1, 2)
                                   : Gbk(row, "DishType_ID");
      // The category fills columns 6-7 exactly, so the name stays at the
      // column 8 where the gateway reads it.
      file.Add(id + FixLenStr(category, 2) +
               FixLenStr(Gbk(row, "Dish_Name"), 20) +
               RightAlign(TwoDecimals(row, "Price"), 9) +
               FixLenStr(Gbk(row, "DishUnit_Name"), 4));
    }
    file.Write();
  }

  void SetMeals() {
    TableFile sets("菜品套餐表");
    TableFile contents("菜品套餐内容表");
    int set_number = 0;
    // The next set number; false when it would not fit its two columns (the
    // set is then left out).
    auto next_number = [&](const Row& set) {
      if (set_number >= 99) {
        Note("菜品套餐表 套餐 " + set.AsText("Dish_ID") + " 超过 99 个,未导出");
        return false;
      }
      ++set_number;
      return true;
    };
    for (const Row& set : conn_.Query(
             "select Dish_ID,Dish_Name from H_B_Dish where DishClass=4 Order "
             "by Dish_ID")) {
      const Rows members = conn_.Query(
          "Select G.*, U.DishUnit_Name from H_B_DishGroup G Left Join "
          "H_S_DishUnit U on G.DishUnit_ID=U.DishUnit_ID where G.Group_ID=? "
          "Order by G.OrderID",
          {set.AsText("Dish_ID")});
      if (members.empty() || !next_number(set)) continue;
      const GbkText number = ZeroPad(Decimal(set_number), 2);
      sets.Add(number + FixLenStr(Gbk(set, "Dish_Name"), 20) + GbkText("S"));
      int running = 0;
      for (const Row& member : members) {
        const GbkText quantity = PlainNumber(member, "Dish_Quantity");
        contents.Add(number + ContentDish(member) + RightAlign(quantity, 9) +
                     RightAlign(PlainNumber(member, "Price"), 9) +
                     RightAlign(CutTo(Gbk(member, "DishUnit_Name"), 4), 4) +
                     GbkText("1") + ZeroPad(Decimal(++running), 2) + quantity);
      }
    }
    for (const Row& set : conn_.Query(
             "select Dish_ID,Dish_Name from H_B_Dish where DishClass=5 Order "
             "by Dish_ID")) {
      const Rows choices = conn_.Query(
          "Select D.*, I.group_id from H_B_DishGroupItemDetail D Inner Join "
          "H_B_DishGroupItem I on D.itemid=I.itemid where I.group_id=? Order "
          "by D.itemid",
          {set.AsText("Dish_ID")});
      if (choices.empty() || !next_number(set)) continue;
      const GbkText number = ZeroPad(Decimal(set_number), 2);
      sets.Add(number + FixLenStr(Gbk(set, "Dish_Name"), 20) + GbkText("M"));
      std::int64_t previous_item = 0;
      for (const Row& choice : choices) {
        const std::int64_t item = choice.AsInt("itemid");
        const GbkText most = item != previous_item
                                 ? RightAlign(PlainNumber(choice, "maxnum"), 4)
                                 : GbkText(std::string(4, ' '));
        previous_item = item;
        contents.Add(number + ContentDish(choice) +
                     RightAlign(GbkText("1"), 9) +
                     RightAlign(PlainNumber(choice, "Price"), 9) +
                     RightAlign(CutTo(Gbk(choice, "DishUnit"), 4), 4) +
                     GbkText("1") + ZeroPad(Decimal(item), 2) + most);
      }
    }
    sets.Write();
    contents.Write();
  }

  std::vector<CancelReason> CancelReasons() {
    std::vector<CancelReason> reasons = QueryCancelReasons(conn_);
    TableFile file("退菜理由表");
    for (const CancelReason& reason : reasons) {
      const GbkText id = ZeroPad(Decimal(reason.id), 2);
      if (!Fits("退菜理由表", id, 2)) continue;
      // The gateway reads the reason from columns 3-22 and its type from
      // 23-24: a longer reason is cut at a character boundary.
      file.Add(id + CutTo(Gbk(reason.reason), 20));
    }
    file.Write();
    return reasons;
  }

 private:
  static GbkText FlavourCode(const Row& flavour) {
    return ZeroPad(Decimal(flavour.AsInt("Flavor_ID")), 3);
  }

  // Columns 6-7 of the dish table.
  GbkText DishCategory(const Row& dish) const {
    const GbkText id = Gbk(dish, "Dish_ID");
    if (settings_.dish_type_prefix_length == 1) {
      return GbkText("0") + CopyGbk(id, 1, 1);
    }
    return CopyGbk(id, 1, 2);
  }

  static GbkText KindFlag(const Row& dish) {
    char flag = dish.AsBool("ifEstimate") ? '1' : '0';
    switch (dish.AsInt("Dish_Parameter")) {
      case 1:
        flag = '8';
        break;
      case 2:
        flag = '2';
        break;
      case 4:
        flag = '4';
        break;
      case 6:
        flag = '6';
        break;
      default:
        break;
    }
    return GbkText(std::string(1, flag));
  }

  // The flavour codes (three digits each, no separator) and the flavour
  // prices ("price;type" joined by ",", only when one price is above 0) of
  // the flavour rows that belong to the dish. The rows belong to a dish by
  // their Dish_ID column; a flavour table without one has no dish's own
  // flavours.
  std::pair<GbkText, GbkText> DishFlavours(const std::string& dish_id) {
    std::vector<const Row*> rows;
    for (const Row& flavour : flavours_) {
      if (!flavour.Has("Dish_ID") || flavour.AsText("Dish_ID") != dish_id)
        continue;
      if (FlavourCode(flavour).size() > 3) continue;  // left out of 客户要求表
      rows.push_back(&flavour);
    }
    GbkText codes;
    bool priced = false;
    for (const Row* flavour : rows) {
      codes += FlavourCode(*flavour);
      priced = priced || flavour->AsMoney("AddPrice") > Money();
    }
    GbkText prices;
    if (priced) {
      for (const Row* flavour : rows) {
        GbkText entry =
            PlainNumber(*flavour, "AddPrice") +
            GbkText(flavour->AsInt("AddPriceType") != 0 ? ";1" : ";0");
        if (!prices.empty()) entry = GbkText(",") + entry;
        if (prices.size() + entry.size() > 60) break;  // whole entries only
        prices += entry;
      }
    }
    return {codes, prices};
  }

  // Columns 3-7 of a content line: the member dish, zero-padded to 5 or its
  // first 5 characters.
  static GbkText ContentDish(const Row& member) {
    const GbkText id = Gbk(member, "Dish_id");
    return id.size() > 5 ? GbkText::FromBytes(id.view().substr(0, 5))
                         : ZeroPad(id, 5);
  }

  Connection& conn_;
  const BaseTablesSettings& settings_;
  const AddRunInfoFn& add_run_info_;
  Rows flavours_;
  std::set<std::string> skipped_;
};

}  // namespace

std::vector<CancelReason> QueryCancelReasons(Connection& conn) {
  std::vector<CancelReason> reasons;
  for (const Row& row :
       conn.Query("Select * from H_S_CancelDishReason where "
                  "CancelReason_ID<>Parent_ID Order by CancelReason_ID")) {
    reasons.push_back(
        {row.AsInt("CancelReason_ID"), row.AsText("CancelReason")});
  }
  return reasons;
}

std::vector<CancelReason> ExportBaseTables(Connection& conn,
                                           const BaseTablesSettings& settings,
                                           const AddRunInfoFn& add_run_info) {
  Exporter exporter(conn, settings, add_run_info);
  exporter.Note("初始化餐桌资料");
  exporter.Halls();
  exporter.Tables();
  exporter.Note("初始化餐桌资料完成");
  exporter.Note("初始化菜式口味资料");
  exporter.Flavours();
  exporter.Note("初始化菜式口味资料完成");
  exporter.Note("初始化菜式资料");
  exporter.Dishes();
  exporter.Note("初始化菜式资料完成");
  exporter.Note("初始化菜类资料");
  exporter.DishTypes();
  exporter.Note("初始化菜类资料完成");
  exporter.Note("初始化特色菜品");
  exporter.Featured("厨师推荐", " and D.Ifspecial = 1 ");
  exporter.Note("初始化特色菜品完成");
  exporter.Note("初始化新推菜品");
  exporter.Featured("每日新菜", " and D.IfspecialPrice=1");
  exporter.Note("初始化新推菜品完成");
  exporter.Note("初始化套餐菜品");
  exporter.SetMeals();
  exporter.Note("初始化套餐菜品完成");
  exporter.Note("初始化退菜原因");
  std::vector<CancelReason> reasons = exporter.CancelReasons();
  exporter.Note("初始化退菜原因完成");
  return reasons;
}

bool ExportSoldOutTable(Connection& conn, const AddRunInfoFn& add_run_info,
                        std::string_view server_time_text) noexcept {
  try {
    if (add_run_info) add_run_info(kSystem, "初始化沽清资料");
    TableFile file("沽清表");
    std::set<std::string> skipped;
    for (const Row& row : conn.Query(
             "Select * from H_C_DishLack Order by Dish_ID, Dish_UnitID")) {
      const GbkText id = ZeroPad(Gbk(row, "Dish_ID"), 5);
      if (id.size() > 5) {
        // The gateway reads the dish from columns 1-5.
        const std::string text = platform::text::FromGbk(id);
        if (skipped.insert(text).second && add_run_info) {
          add_run_info(kSystem, "沽清表 编号 " + text + " 超过 5 位,未导出");
        }
        continue;
      }
      const bool limited = row.AsMoney("LackAmount") > Money();
      file.Add(id + Gbk(limited ? "限量" : "售罄") +
               GbkText(std::string(16, ' ')) +
               (limited ? PlainNumber(row, "LackAmount") : GbkText("0")));
    }
    file.Write();
    if (add_run_info) add_run_info(kSystem, "初始化沽清资料完成");
    return true;
  } catch (const std::exception& error) {
    try {
      if (add_run_info) {
        add_run_info("System", std::string(server_time_text) +
                                   "初始化估清错误," + error.what());
      }
    } catch (...) {
    }
  } catch (...) {
  }
  return false;
}

bool ExportSoldOutTable(std::string_view connection_string,
                        const AddRunInfoFn& add_run_info,
                        std::string_view server_time_text) noexcept {
  try {
    Connection conn = Connection::Open(connection_string);
    return ExportSoldOutTable(conn, add_run_info, server_time_text);
  } catch (const std::exception& error) {
    try {
      if (add_run_info) {
        add_run_info("System", std::string(server_time_text) +
                                   "初始化估清错误," + error.what());
      }
    } catch (...) {
    }
  } catch (...) {
  }
  return false;
}

bool ExportHandSetTable(const std::vector<std::string>& hand_set_ids,
                        const AddRunInfoFn& add_run_info) noexcept {
  try {
    TableFile file("手持设备表");
    for (std::size_t i = 0; i < hand_set_ids.size(); ++i) {
      file.Add(FixLenStr(GbkText(std::to_string(i + 1)), 4) +
               CutTo(Gbk(hand_set_ids[i]), 20));
    }
    file.Write();
    return true;
  } catch (const std::exception& error) {
    try {
      if (add_run_info) add_run_info(kSystem, error.what());
    } catch (...) {
    }
  } catch (...) {
  }
  return false;
}

std::vector<CancelReason> RefreshBaseTablesAtStart(
    Connection& conn, std::string_view connection_string,
    bool auto_update_dishs, const BaseTablesSettings& settings,
    const AddRunInfoFn& add_run_info, std::string_view server_time_text) {
  std::vector<CancelReason> reasons =
      auto_update_dishs ? ExportBaseTables(conn, settings, add_run_info)
                        : QueryCancelReasons(conn);
  ExportSoldOutTable(connection_string, add_run_info, server_time_text);
  return reasons;
}

std::optional<std::vector<CancelReason>> RefreshBaseTablesFromMenu(
    Connection& conn, std::string_view connection_string,
    const BaseTablesSettings& settings, const AddRunInfoFn& add_run_info,
    std::string_view server_time_text) noexcept {
  ExportSoldOutTable(connection_string, add_run_info, server_time_text);
  try {
    return ExportBaseTables(conn, settings, add_run_info);
  } catch (const std::exception& error) {
    try {
      if (add_run_info) add_run_info(kSystem, error.what());
    } catch (...) {
    }
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace backend
