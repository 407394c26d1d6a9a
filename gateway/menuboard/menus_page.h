// The page "多菜谱" of the menu-board manager TfrmPadTools: several menus
// beside the full dish list, each with its code and name in the menu table
// "txt\菜谱表.TXT", its dishes in "txt\菜谱" + code + ".TXT" and its own
// arrangement of the categories in "txt\类别菜谱" + code + ".TXT". The
// headless model; the Qt view (menus_view.h) shows its state and forwards
// each event. Main thread only; MenuList is read under the request lock.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "gateway/menuboard/category_tree.h"
#include "platform/core/mutex.h"
#include "platform/prompt/prompts.h"
#include "platform/text/gbk_text.h"

namespace gateway::menuboard {

// The menu table's line of a menu: code in 5 bytes, name in 10 (GBK, cut
// without splitting a character, padded with blanks).
platform::text::GbkText MenuTableLine(std::string_view code,
                                      std::string_view name);
// A menu category file's line: code in 4 bytes, name in 10, parent in 4.
platform::text::GbkText MenuCategoryLine(
    const gateway::data::TCategory& category);

struct MenuRow {
  std::string code;        // column 1, as it now stands in the grid
  std::string name;        // column 2
  std::string dish_count;  // column 3, once the menu was selected
};

struct MenuDishRow {
  int number = 0;  // column 0: the dish's place in MenuList, from 1
  std::string PID;
  std::string Name1;
  std::string Units;
  bool selected = false;  // column 4
};

struct MenusState {
  std::vector<MenuRow> menus;       // sgCaipu
  int menu = -1;                    // the selected menu row
  std::vector<MenuDishRow> dishes;  // sgCaip
  CategoryTree tree;                // tvCate
  int node = -1;                    // the selected tree node, -1 when none
};

class MenusPage {
 public:
  // Keeps references to both; `request_lock` is the lock of the handheld
  // requests, under which MenuList is read.
  MenusPage(platform::core::Mutex& request_lock,
            platform::prompt::Prompts& prompts);

  // The page's part of FormShow: the menu table.
  void FormShow();
  void LoadMenuTable();
  // An edit of the menu grid on screen (only the grid changes).
  void sgCaipuSetEditText(int column, int row, std::string_view text);
  void sgCaipuSelectCell(int row);
  void FillMenuDishGrid();
  void LoadMenuCategories(std::string_view code);
  // Column 4 of a dish row.
  void sgCaipCheckBoxClick(int column, int row, bool checked);
  // "新增" with the texts of edtCaipuid and edtCaipuMC.
  void btNewCaipuClick(std::string_view code_text, std::string_view name_text);
  void Button11Click();  // 删除
  void Button12Click();  // 全选
  void Button13Click();  // 全消
  void tvCateChange(int node);
  void Button17Click();  // 上移
  void Button18Click();  // 下移
  void Button19Click();  // 保存

  const MenusState& state() const { return state_; }
  const std::vector<std::string>& MenuDishes() const { return menu_dishes_; }

 private:
  // The selected menu's code when it may name its files; else a message is
  // shown and "" returned.
  std::string SelectedCode();
  void SetDishSelected(int row, bool checked);
  // "全选" / "全消": each row in turn, then the grid again.
  void SetAllDishes(bool checked);
  void ShowError(const std::exception& error);

  platform::core::Mutex& request_lock_;
  platform::prompt::Prompts& prompts_;
  std::vector<std::string> menu_dishes_;
  MenusState state_;
};

}  // namespace gateway::menuboard
