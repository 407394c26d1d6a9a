/*
 * Builds the gateway's menu from the back-end's fixed-column GBK dish table. Each usable line
 * becomes a TProduct through FillFromLine, and the custom dish is appended after them. The
 * optional INI extension file then adds Name2 and Name3. ExpandTastes comes last because it prices
 * taste codes by searching every loaded dish, looked up through the taste registry. Key lookups
 * choose GdsCode or PID by the key's GBK byte length. MenuList builds the shared instance on first
 * use and SetMenuList replaces it.
 */
#include "gateway/data/menu_list.h"

#include <exception>
#include <filesystem>
#include <vector>

#include "gateway/data/base_table.h"
#include "gateway/data/kouw_mgr.h"
#include "platform/files/atomic_file.h"
#include "platform/files/ini_file.h"
#include "platform/money/money_text.h"
#include "platform/text/cp936.h"

namespace gateway::data {
namespace {

using platform::text::GbkText;

constexpr std::string_view kDishTable = "txt\\菜品表.TXT";
constexpr std::string_view kExtensionFile = "TXT\\菜品表扩展.txt";

// Flag digit of column 45 (a set of bits).
constexpr int kFlagVarQty = 1;
constexpr int kFlagVariantPrice = 2;
constexpr int kFlagTastes = 4;
// Digit 8 also sets VariantPrice in FillFromLine, so a custom dish always has a variable price.
constexpr int kFlagCustom = 8;

// The folder and an empty table, when they are missing (the menu then holds
// the custom dish only).
void CreateMissingTable() {
  // Any exception is swallowed here, so a folder that cannot be written never stops the load.
  try {
    const auto path = BaseTablePath(kDishTable);
    if (!path) return;
    std::error_code ignored;
    if (std::filesystem::exists(*path, ignored)) return;
    platform::files::WriteFileAtomically(*path, "");
  } catch (const std::exception&) {
    // The load goes on; a missing table reads as empty.
  }
}

// `text` cut into codes of three GBK bytes; a shorter remainder is dropped.
std::vector<std::string> ThreeByteCodes(const std::string& text) {
  // Cut on bytes, e.g. "0010027" gives "001" and "002", and the trailing "7" is dropped.
  const std::string bytes = platform::text::ToGbk(text).bytes();
  std::vector<std::string> codes;
  for (std::size_t i = 0; i + 3 <= bytes.size(); i += 3) {
    codes.push_back(
        platform::text::FromGbk(GbkText::FromBytes(bytes.substr(i, 3))));
  }
  return codes;
}

// An empty piece keeps its comma: {"2.5;0", ""} joins to "2.5;0,".
std::string Join(const std::vector<std::string>& pieces) {
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) joined += ',';
    joined += pieces[i];
  }
  return joined;
}

void FillFromLine(const GbkText& line, TProduct& dish) {
  // A code in columns 161-172 wins. Columns 1-5 are used only when those are blank.
  dish.PID = TableField(line, 161, 172);
  if (dish.PID.empty()) dish.PID = TableField(line, 1, 5);
  dish.GdsCode = dish.PID;
  dish.SetPrice(TableMoney(TableField(line, 28, 36)));
  dish.Name1 = TableField(line, 8, 27);
  // When the two four-column halves are byte-equal, Units is one half trimmed. Otherwise all eight
  // columns are trimmed together, so "小  " and "碟  " give "小  碟".
  dish.Units =
      TableFieldUntrimmed(line, 37, 40) == TableFieldUntrimmed(line, 41, 44)
          ? TableField(line, 37, 40)
          : TableField(line, 37, 44);
  // Blank columns 6-7 leave the category as just "09".
  dish.Category = "09" + TableField(line, 6, 7);
  dish.QCode = TableField(line, 91, 100);
  const std::string flag = TableField(line, 45, 45);
  // Only a single digit counts; a blank (trimmed to empty) or a letter gives 0, so no flag is set.
  const int flags =
      flag.size() == 1 && flag[0] >= '0' && flag[0] <= '9' ? flag[0] - '0' : 0;
  dish.IsVarQty = (flags & kFlagVarQty) != 0;
  dish.VariantPrice = (flags & (kFlagVariantPrice | kFlagCustom)) != 0;
  dish.NeedZuof = dish.MultiZuof = (flags & kFlagTastes) != 0;
  dish.Custom = (flags & kFlagCustom) != 0;
  // Raw strings of back-to-back three-byte codes; ExpandTastes splits them into comma lists.
  dish.ZuofID = TableField(line, 46, 90);
  dish.ZuofPrice = TableField(line, 101, 160);
  dish.Container = TableField(line, 173, 217);
  // Columns 173-181 are also the start of Container. A member price equal to the price is cleared
  // to the default Money.
  dish.MemberPrice = TableMoney(TableField(line, 173, 181));
  if (dish.MemberPrice == dish.Price()) dish.MemberPrice = {};
  // Every table dish gets these; the custom dish below does not set InStore or IsTakeout.
  dish.PriceFlag = "G";
  dish.InStore = true;
  dish.IsTakeout = true;
}

}  // namespace

// The order is required: the extension file and the taste prices both work on dishes already
// loaded.
TMenuList::TMenuList() {
  LoadFromFile();
  LoadExtension();
  ExpandTastes();
}

int TMenuList::IndexOfPID(std::string_view key) const {
  return IndexOfKey(key);
}

// Compared by GBK bytes: "P0210" (5 bytes) goes to GdsCode, and "199999" (6 bytes) goes to PID.
int TMenuList::IndexOfKey(std::string_view key) const {
  // Characters as the handhelds count them: GBK bytes.
  if (platform::text::ToGbk(key).size() < 6) return IndexOfGdsCode(key);
  return TProductList::IndexOfPID(key);
}

void TMenuList::LoadFromFile() {
  CreateMissingTable();
  custom_pid_.clear();
  for (const GbkText& line : ReadBaseTable(kDishTable)) {
    // Lines shorter than 10 bytes are skipped, and so are lines with no code in either code
    // column.
    if (line.size() < 10) continue;
    auto dish = std::make_unique<TProduct>();
    FillFromLine(line, *dish);
    if (dish->PID.empty()) continue;
    if (dish->Custom) custom_pid_ = dish->PID;
    Add(std::move(dish));
  }
  // The custom dish is always last. It has no taste codes, so ExpandTastes leaves it untouched.
  // custom_pid_ ends as kCustomPID whatever the flagged lines set.
  TProduct& custom = AddNew();
  custom.PID = custom.GdsCode = std::string(kCustomPID);
  custom.Name1 = "★";
  custom.Category = "0980";
  custom.PriceFlag = "G";
  custom.VariantPrice = true;
  custom.Custom = true;
  custom_pid_ = std::string(kCustomPID);
}

void TMenuList::LoadExtension() {
  const auto path = BaseTablePath(kExtensionFile);
  std::error_code error;
  if (!path || !std::filesystem::is_regular_file(*path, error)) return;
  try {
    const platform::files::IniFile extension(*path);
    for (int i = 0; i < Count(); ++i) {
      TProduct& dish = Items(i);
      // Sections are keyed by the final PID, so a dish coded from columns 161-172 is looked up
      // under that code.
      if (!extension.SectionExists(dish.PID)) continue;
      dish.Name2 = extension.ReadString(dish.PID, "Eng", "");
      dish.Name3 = extension.ReadString(dish.PID, "memo", "");
    }
  } catch (const std::exception&) {
    // An unreadable extension file leaves the names as they are.
  }
}

// Only dishes with taste codes are rewritten. Their Container is split too, while other dishes
// keep their raw Container. Prices are computed every time but kept only when the table gave none.
void TMenuList::ExpandTastes() {
  for (int i = 0; i < Count(); ++i) {
    TProduct& dish = Items(i);
    if (dish.ZuofID.empty()) continue;
    const std::vector<std::string> codes = ThreeByteCodes(dish.ZuofID);
    dish.ZuofID = Join(codes);
    std::vector<std::string> prices;
    for (const std::string& code : codes) prices.push_back(GetTastePrice(code));
    dish.Container = Join(ThreeByteCodes(dish.Container));
    if (dish.ZuofPrice.empty()) dish.ZuofPrice = Join(prices);
  }
}

void TMenuList::Reload() {
  // Empties the list first, so a reload replaces the dishes instead of adding to them.
  Clear();
  LoadFromFile();
  LoadExtension();
  ExpandTastes();
}

std::int32_t TMenuList::TablesAge() {
  return gateway::data::TablesAge({kDishTable, kExtensionFile});
}

std::string TMenuList::GetTastePrice(std::string_view code) const {
  // For one code, CodesToNames gives the registry name, or the code itself when the registry lacks
  // it. The first dish with exactly that Name1 wins; a price of 2.50 gives "2.5;0".
  const std::string name = GetKouwMgr().CodesToNames(code);
  for (int i = 0; i < Count(); ++i) {
    if (Items(i).Name1 == name) {
      return platform::money::FormatMoney(Items(i).Price()) + ";0";
    }
  }
  return "";
}

namespace {

// A function-local static, so SetMenuList can install a menu before the first MenuList call builds
// one.
std::unique_ptr<TMenuList>& MenuListHolder() {
  static std::unique_ptr<TMenuList> menu;
  return menu;
}

}  // namespace

TMenuList& MenuList() {
  std::unique_ptr<TMenuList>& menu = MenuListHolder();
  if (!menu) menu = std::make_unique<TMenuList>();
  return *menu;
}

// Any reference taken from MenuList() before this call refers to the freed menu afterwards.
void SetMenuList(std::unique_ptr<TMenuList> menu) {
  MenuListHolder() = std::move(menu);
}

}  // namespace gateway::data
