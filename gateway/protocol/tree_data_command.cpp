/*
 * Answers the handheld's tree-data query. Child 4 names the kind of list and param2 optionally
 * names a menu, and both must pass IsPlainName before anything is read. The kind selects one row
 * source: market-price dishes from the menu, a folder listing, a text table cut at fixed columns,
 * or new-dish and recommendation notes filtered by the menu's dish codes. Any other kind falls
 * through to the text table of that name. Every source appends row elements with text, code and
 * stat.
 */
#include "gateway/protocol/tree_data_command.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/data/app_dir.h"
#include "gateway/data/base_table.h"
#include "gateway/data/folder_files.h"
#include "gateway/data/menu_list.h"
#include "gateway/data/secret_keys.h"
#include "gateway/data/xml_nodes.h"
#include "gateway/protocol/settings_export.h"
#include "platform/money/money_text.h"
#include "platform/text/ascii_case.h"

namespace gateway::protocol {
namespace {

using gateway::data::AddXmlChild;
using gateway::data::GetXmlChildText;
using gateway::data::GetXmlChildValue;
using gateway::data::TableField;
using platform::text::GbkText;

pugi::xml_node AddRow(pugi::xml_node reply_data, const std::string& text,
                      const std::string& code, const std::string& stat) {
  // The text goes in the element body; code and stat are attributes, and the row is returned so
  // callers can add more attributes.
  pugi::xml_node row = AddXmlChild(reply_data, "row", text);
  row.append_attribute("code") = code.c_str();
  row.append_attribute("stat") = stat.c_str();
  return row;
}

// A text table's columns: text, code and (first 0: empty) stat.
struct TableColumns {
  std::size_t text_first, text_last, code_first, code_last;
  // A stat_first of 0 marks a table without a stat column; its rows get an empty stat.
  std::size_t stat_first = 0, stat_last = 0;
};

void AddTableRows(pugi::xml_node reply_data, std::string_view table,
                  const TableColumns& columns) {
  for (const GbkText& line : gateway::data::ReadBaseTable(table)) {
    AddRow(reply_data, TableField(line, columns.text_first, columns.text_last),
           TableField(line, columns.code_first, columns.code_last),
           columns.stat_first == 0
               ? std::string()
               : TableField(line, columns.stat_first, columns.stat_last));
  }
}

void AddMarketPriceDishes(pugi::xml_node reply_data) {
  gateway::data::TMenuList& menu = gateway::data::MenuList();
  // The menu is reloaded on each query before its market-price dishes are listed.
  menu.Reload();
  for (const gateway::data::TProduct* dish : MarketPriceDishes(menu)) {
    // Stat is the formatted price, a slash and the units.
    AddRow(reply_data, dish->Name1, dish->GdsCode,
           platform::money::FormatMoney(dish->Price()) + "/" + dish->Units);
  }
}

void AddFolderRows(pugi::xml_node reply_data, std::string_view folder,
                   bool with_dots, bool dotted_names_only) {
  for (const gateway::data::FolderEntry& entry :
       gateway::data::ListFolder(folder, with_dots)) {
    // A name whose first "." stands at its second character or later.
    if (dotted_names_only) {
      const std::size_t dot = entry.name.find('.');
      // For example, "a.jpg" is kept, while ".cfg" and "README" are skipped.
      if (dot == std::string::npos || dot == 0) continue;
    }
    // Code carries the file size and stat its time, both as decimal text.
    AddRow(reply_data, entry.name, std::to_string(entry.size),
           std::to_string(entry.time));
  }
}

// The remaining quantity of `code` in the dish stock table: "0" for an empty
// or zero quantity, "-1" when the table holds no line for it.
std::string StockOf(const std::vector<GbkText>& stock,
                    const std::string& code) {
  for (const GbkText& line : stock) {
    // Only the first line with a matching code counts.
    if (TableField(line, 1, 5) != code) continue;
    const std::string quantity = TableField(line, 6, 11);
    // An empty quantity, "0.0" and "0.00" all read as "0"; any other text is passed through as
    // written.
    return quantity.empty() || quantity == "0.0" || quantity == "0.00"
               ? "0"
               : quantity;
  }
  return "-1";
}

// The new dishes or the recommendations, in the menu's filter when it has
// codes.
void AddDishNotes(pugi::xml_node reply_data, std::string_view table,
                  const std::vector<std::string>& filter, bool with_stock) {
  // The stock table is read once per query and only for the recommendations.
  const std::vector<GbkText> stock =
      with_stock ? gateway::data::ReadBaseTable("txt\\菜品状态表.TXT")
                 : std::vector<GbkText>();
  for (const GbkText& line : gateway::data::ReadBaseTable(table)) {
    const std::string code = TableField(line, 1, 5);
    // Lines with an empty code field are skipped.
    if (code.empty()) continue;
    // With an empty filter every dish is listed; otherwise only codes equal to a listed code,
    // ignoring ASCII case.
    if (!filter.empty() &&
        std::none_of(
            filter.begin(), filter.end(), [&code](const std::string& listed) {
              return platform::text::EqualsIgnoringAsciiCase(listed, code);
            })) {
      continue;
    }
    // The name is at columns 8–27, the price at 28–36 and the unit at 37–40, joined into stat as
    // price/unit.
    pugi::xml_node row =
        AddRow(reply_data, TableField(line, 8, 27), code,
               TableField(line, 28, 36) + "/" + TableField(line, 37, 40));
    if (with_stock) {
      // The num attribute is only on recommendation rows and holds StockOf's result, so "-1" means
      // the dish is not in the stock table.
      row.append_attribute("num") = StockOf(stock, code).c_str();
    }
  }
}

// The dish codes of the menu file "txt\菜谱" + `menu` + ".TXT"; none when
// there is no such menu.
std::vector<std::string> MenuFilter(const std::string& menu) {
  std::vector<std::string> codes;
  // No menu means no filter, so AddDishNotes lists every dish.
  if (menu.empty()) return codes;
  for (const GbkText& line :
       gateway::data::ReadBaseTable("txt\\菜谱" + menu + ".TXT")) {
    // Each whole line of the menu file is taken as one dish code.
    codes.push_back(TableField(line, 1, line.size()));
  }
  return codes;
}

// The gate exchange's hand-off files, which carry requests with their card
// passwords; no list is read from them.
bool IsGateFile(std::string_view kind) {
  for (const std::string_view name : {"T1", "R1", "T20", "R20", "T0", "R0"}) {
    // This matches in any ASCII case, so "t1" is refused like "T1".
    if (platform::text::EqualsIgnoringAsciiCase(kind, name)) return true;
  }
  return false;
}

// The handhelds' terminal keys never leave the gateway.
bool IsDeviceTerminalTable(std::string_view kind) {
  // The kind is compared as the full path "txt\<kind>.TXT", ignoring ASCII case.
  return platform::text::EqualsIgnoringAsciiCase(
      "txt\\" + std::string(kind) + ".TXT",
      gateway::data::kDeviceTerminalTable);
}

}  // namespace

std::vector<const gateway::data::TProduct*> MarketPriceDishes(
    const gateway::data::TProductList& menu) {
  std::vector<const gateway::data::TProduct*> dishes;
  for (int i = 0; i < menu.Count(); ++i) {
    // Only dishes whose PriceFlag is exactly "T" are listed.
    if (menu.Items(i).PriceFlag == "T") dishes.push_back(&menu.Items(i));
  }
  // A stable sort, dearest first; dishes with equal prices keep their menu order.
  std::stable_sort(
      dishes.begin(), dishes.end(),
      [](const gateway::data::TProduct* a, const gateway::data::TProduct* b) {
        return a->Price() > b->Price();
      });
  return dishes;
}

pugi::xml_node AnswerTreeData(TPDAClient& /*engine*/, PdaRequest& request,
                              pugi::xml_node request_data,
                              pugi::xml_node reply_data) {
  const std::string kind = GetXmlChildText(request_data, 4);
  const std::string menu = GetXmlChildValue(request_data, "param2");
  // The summary is set before the name check, so refused queries are logged too.
  request.FSummary = "查询 " + kind + " - " + menu;
  // A kind or menu that fails IsPlainName gets an empty data element, with no rows and no error.
  if (!gateway::data::IsPlainName(kind) ||
      (!menu.empty() && !gateway::data::IsPlainName(menu))) {
    return reply_data;
  }
  // The filter is read for every kind but only used by the two dish-note kinds.
  const std::vector<std::string> filter = MenuFilter(menu);
  if (kind == "shitj") {
    AddMarketPriceDishes(reply_data);
  } else if (kind == "picdir") {
    // The tablets fetch their settings with the pictures.
    IniToJsonFile(gateway::data::IniFilePath(), "CaipPic\\");
    AddFolderRows(reply_data, "CaipPic", false, true);
  } else if (kind == "skindir") {
    AddFolderRows(reply_data, "Skins", false, false);
  } else if (kind == "mediadir") {
    AddFolderRows(reply_data, "media", true, false);
  } else if (kind == "game" || kind == "rebate") {
    AddTableRows(reply_data, "txt\\折扣模板.TXT", {5, 24, 1, 4});
  } else if (kind == "customer_idcard") {
    AddTableRows(reply_data, "txt\\手牌表.TXT", {7, 26, 1, 6});
  } else if (kind == "staff_idcard") {
    AddTableRows(reply_data, "txt\\用户表.TXT", {26, 45, 1, 5});
  } else if (kind == "cardtype") {
    AddTableRows(reply_data, "txt\\会员卡类型表.TXT", {11, 30, 1, 10});
  } else if (kind == "Dailynew") {
    AddDishNotes(reply_data, "txt\\每日新菜.TXT", filter, false);
  } else if (kind == "Recommend") {
    AddDishNotes(reply_data, "txt\\厨师推荐.TXT", filter, true);
  } else if (!IsGateFile(kind) && !IsDeviceTerminalTable(kind)) {
    AddTableRows(reply_data, "txt\\" + kind + ".TXT", {11, 30, 1, 10, 31, 34});
  }
  return reply_data;
}

}  // namespace gateway::protocol
