/*
 * This is the model behind the "多菜谱" page, and it does all of the page's file work. FormShow and
 * LoadMenuTable read the menu table into rows. Selecting a menu row reads that menu's dish file
 * into menu_dishes_, rebuilds the dish rows from MenuList, and loads a private category list with
 * the menu's own file laid over it. Each tick rewrites the dish file at once, while 新增 and 删除
 * rewrite the whole menu table and then reload it. A code is used in a file name only after
 * IsPlainName accepts it, and each event catches the exceptions of its own file calls and shows
 * them as a prompt.
 */
#include "gateway/menuboard/menus_page.h"

#include <algorithm>
#include <exception>
#include <filesystem>

#include "gateway/data/base_table.h"
#include "gateway/data/category_list.h"
#include "gateway/data/folder_files.h"
#include "gateway/data/menu_list.h"
#include "gateway/menuboard/text_lines.h"
#include "platform/core/error.h"
#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/text/control_bytes.h"
#include "platform/text/cp936.h"
#include "platform/text/fixed_width.h"
#include "platform/text/trim.h"

namespace gateway::menuboard {
namespace {

using platform::text::FixLenStr;
using platform::text::GbkText;
using platform::text::ToGbk;

constexpr std::string_view kMenuTable = "txt\\菜谱表.TXT";

std::string DishFile(std::string_view code) {
  return "txt\\菜谱" + std::string(code) + ".TXT";
}

std::string CategoryFile(std::string_view code) {
  return "txt\\类别菜谱" + std::string(code) + ".TXT";
}

void WriteGbkLines(std::string_view relative_name,
                   const std::vector<GbkText>& lines) {
  std::string bytes;
  // Every line, the last one included, ends in CRLF; an empty list gives an empty file.
  for (const GbkText& line : lines) bytes += line.bytes() + "\r\n";
  platform::files::WriteFileAtomically(platform::files::AppPath(relative_name),
                                       bytes);
}

// The menu table's lines; throws platform::core::IoError when it exists but
// cannot be read.
std::vector<GbkText> ReadMenuTableStrict() {
  const std::optional<std::string> bytes =
      platform::files::ReadFileIfExists(platform::files::AppPath(kMenuTable));
  // A missing table counts as empty, so the first new menu creates the file.
  if (!bytes) return {};
  return gateway::data::ReadBaseTable(kMenuTable);
}

std::string RefusedCodeText(std::string_view code) {
  return "菜谱号无效：" + platform::text::BlankControlBytes(code);
}

}  // namespace

GbkText MenuTableLine(std::string_view code, std::string_view name) {
  // Example: code "A1" and name "A一二三四五". The name's 11 bytes are cut to 9 so that 五 is not split,
  // then padded to 10, which gives "A1   A一二三四 ".
  return FixLenStr(ToGbk(code), 5) + FixLenStr(ToGbk(name), 10);
}

GbkText MenuCategoryLine(const gateway::data::TCategory& category) {
  // 18 bytes per line; for example, 凉菜 with code 0901 and parent 0901 gives "0901凉菜      0901".
  return FixLenStr(ToGbk(category.Code), 4) +
         FixLenStr(ToGbk(category.Name), 10) +
         FixLenStr(ToGbk(category.ParentCode), 4);
}

MenusPage::MenusPage(platform::core::Mutex& request_lock,
                     platform::prompt::Prompts& prompts)
    : request_lock_(request_lock), prompts_(prompts) {}

void MenusPage::FormShow() {
  menu_dishes_.clear();
  LoadMenuTable();
}

// The rows are rebuilt, so any selection is dropped; dish_count stays empty until a menu is
// selected.
void MenusPage::LoadMenuTable() {
  state_.menus.clear();
  state_.menu = -1;
  for (const GbkText& line : gateway::data::ReadBaseTable(kMenuTable)) {
    // Bytes 1–5 and 6–15 match the 5 + 10 layout that MenuTableLine writes.
    state_.menus.push_back({gateway::data::TableField(line, 1, 5),
                            gateway::data::TableField(line, 6, 15), ""});
  }
}

void MenusPage::sgCaipuSetEditText(int column, int row, std::string_view text) {
  // Only the state changes here, but SelectedCode later reads this edited code, so an edit decides
  // which files the next reads and writes touch.
  if (row < 0 || row >= static_cast<int>(state_.menus.size())) return;
  MenuRow& menu = state_.menus[static_cast<std::size_t>(row)];
  if (column == 1) menu.code = std::string(text);
  if (column == 2) menu.name = std::string(text);
  if (column == 3) menu.dish_count = std::string(text);
}

std::string MenusPage::SelectedCode() {
  if (state_.menu < 0 || state_.menu >= static_cast<int>(state_.menus.size()))
    return "";
  const std::string& code =
      state_.menus[static_cast<std::size_t>(state_.menu)].code;
  // This is checked on every use, because an on-screen edit can turn the code into any text, such
  // as "../../x".
  if (!gateway::data::IsPlainName(code)) {
    prompts_.ShowInfo(RefusedCodeText(code), "提示");
    return "";
  }
  return code;
}

void MenusPage::sgCaipuSelectCell(int row) {
  if (row < 0 || row >= static_cast<int>(state_.menus.size())) return;
  state_.menu = row;
  const std::string code = SelectedCode();
  // Cleared first, so a refused code or a menu without a dish file shows no ticks.
  menu_dishes_.clear();
  if (!code.empty() && gateway::data::BaseTableExists(DishFile(code))) {
    menu_dishes_ = ReadTextLines(DishFile(code));
    // The count changes only when the file exists; otherwise the earlier text stays.
    state_.menus[static_cast<std::size_t>(row)].dish_count =
        std::to_string(menu_dishes_.size());
  }
  FillMenuDishGrid();
  // A refused code arrives here as "", which leaves only the standard categories.
  LoadMenuCategories(code);
}

void MenusPage::FillMenuDishGrid() {
  state_.dishes.clear();
  // The lock is held while MenuList is read and released when the function returns.
  platform::core::MutexLock lock(request_lock_);
  const gateway::data::TMenuList& menu = gateway::data::MenuList();
  for (int i = 0; i < menu.Count(); ++i) {
    const gateway::data::TProduct& dish = menu.Items(i);
    // Rows are ticked by a linear search of the menu's codes.
    const bool selected = std::find(menu_dishes_.begin(), menu_dishes_.end(),
                                    dish.PID) != menu_dishes_.end();
    state_.dishes.push_back(
        {i + 1, dish.PID, dish.Name1, dish.Units, selected});  // from 1
  }
}

void MenusPage::LoadMenuCategories(std::string_view code) {
  // A copy of our own: the process-wide list the handhelds read keeps the
  // standard categories.
  gateway::data::TCategoryList categories;
  categories.LoadFromTables();
  // The standard tables come first, and the menu's file is then laid over them.
  if (!code.empty()) categories.LoadFromFile(CategoryFile(code));
  std::vector<gateway::data::TCategory> list;
  for (int i = 0; i < categories.Count(); ++i)
    list.push_back(categories.Items(i));
  state_.tree = BuildCategoryTree(list);
  state_.node = -1;
}

void MenusPage::SetDishSelected(int row, bool checked) {
  if (row < 0 || row >= static_cast<int>(state_.dishes.size())) return;
  MenuDishRow& dish = state_.dishes[static_cast<std::size_t>(row)];
  // Rows without a PID never enter the file.
  if (dish.PID.empty()) return;
  const std::string code = SelectedCode();
  if (code.empty()) return;
  const auto at = std::find(menu_dishes_.begin(), menu_dishes_.end(), dish.PID);
  // Codes keep the order in which they were ticked and never repeat. For example, with 01002
  // already ticked, 全选 appends 01001, 02001 and 199999 after it.
  if (checked && at == menu_dishes_.end()) menu_dishes_.push_back(dish.PID);
  if (!checked && at != menu_dishes_.end()) menu_dishes_.erase(at);
  dish.selected = checked;
  // The whole file is rewritten on every tick, so 全选 writes it once per row.
  WriteTextLines(DishFile(code), menu_dishes_);
  // state_.menu is in range here, because SelectedCode returned a code.
  state_.menus[static_cast<std::size_t>(state_.menu)].dish_count =
      std::to_string(menu_dishes_.size());
}

void MenusPage::sgCaipCheckBoxClick(int column, int row, bool checked) {
  if (column != 4) return;
  try {
    SetDishSelected(row, checked);
  } catch (const std::exception& error) {
    ShowError(error);
  }
}

void MenusPage::Button12Click() { SetAllDishes(true); }

void MenusPage::Button13Click() { SetAllDishes(false); }

void MenusPage::SetAllDishes(bool checked) {
  try {
    // An exception stops the loop at the failing row, and the rows before it stay written.
    for (int row = 0; row < static_cast<int>(state_.dishes.size()); ++row)
      SetDishSelected(row, checked);
  } catch (const std::exception& error) {
    ShowError(error);
  }
  // The rows are rebuilt from menu_dishes_, so the ticks match the list even after a failure.
  FillMenuDishGrid();
}

void MenusPage::btNewCaipuClick(std::string_view code_text,
                                std::string_view name_text) {
  if (code_text.empty() || name_text.empty()) return;
  // The code is cut to the 5 GBK bytes the table keeps and then trimmed, so it equals the code
  // later read back from the table; "12" becomes "12   " and then "12".
  const std::string code = std::string(platform::text::TrimSpaceAndControls(
      platform::text::FromGbk(FixLenStr(ToGbk(code_text), 5))));
  if (!gateway::data::IsPlainName(code)) {
    prompts_.ShowInfo(RefusedCodeText(code), "提示");
    return;
  }
  try {
    // A duplicate is recognized by its dish file, so a code becomes free again once 删除 has removed
    // that file.
    if (gateway::data::BaseTableExists(DishFile(code))) {
      prompts_.ShowInfo("菜谱已存在！" + code, "提示");
      return;
    }
    std::vector<GbkText> table = ReadMenuTableStrict();
    // The raw texts go in, and MenuTableLine cuts them to width.
    table.push_back(MenuTableLine(code_text, name_text));
    WriteGbkLines(kMenuTable, table);
    // An empty dish file is created so that the duplicate check finds it.
    WriteTextLines(DishFile(code), {});
  } catch (const std::exception& error) {
    ShowError(error);
  }
  // The table is reloaded even after an error, which also clears the selection.
  LoadMenuTable();
}

void MenusPage::Button11Click() {
  // The question comes before the selection is checked.
  if (prompts_.Ask("你确定要删除这个菜谱？", "提示") !=
      platform::prompt::Answer::kYes)
    return;
  if (state_.menu < 0 || state_.menu >= static_cast<int>(state_.menus.size()))
    return;
  const std::string code =
      state_.menus[static_cast<std::size_t>(state_.menu)].code;
  try {
    std::vector<GbkText> table = ReadMenuTableStrict();
    const auto line =
        std::find_if(table.begin(), table.end(), [&](const GbkText& l) {
          return gateway::data::TableField(l, 1, 5) == code;
        });
    if (line != table.end()) {
      // Only the dish file is removed; the category file of the menu is left in place.
      if (gateway::data::IsPlainName(code)) {
        // This overload throws std::filesystem::filesystem_error on failure, and the catch below
        // handles it; a file that is already absent is not an error.
        std::filesystem::remove(platform::files::AppPath(DishFile(code)));
      }
      table.erase(line);
    }
    // The table is rewritten even when no line matched.
    WriteGbkLines(kMenuTable, table);
  } catch (const std::exception& error) {
    ShowError(error);
  }
  LoadMenuTable();
}

void MenusPage::tvCateChange(int node) {
  // Index 0 and any index out of range count as no selection, so those nodes never move.
  state_.node =
      node > 0 && node < static_cast<int>(state_.tree.nodes.size()) ? node : -1;
}

// Only the tree in the state changes; nothing is written until 保存.
void MenusPage::Button17Click() { MoveCategory(state_.tree, state_.node, -1); }

void MenusPage::Button18Click() { MoveCategory(state_.tree, state_.node, 1); }

void MenusPage::Button19Click() {
  const std::string code = SelectedCode();
  if (code.empty()) return;
  std::vector<GbkText> lines;
  // Lines are saved in the tree's current order, which is the order the moves produced.
  for (const gateway::data::TCategory& category : CategoryTreeList(state_.tree))
    lines.push_back(MenuCategoryLine(category));
  try {
    WriteGbkLines(CategoryFile(code), lines);
  } catch (const std::exception& error) {
    ShowError(error);
  }
}

void MenusPage::ShowError(const std::exception& error) {
  prompts_.ShowInfo(error.what(), "错误");
}

}  // namespace gateway::menuboard
