// MenuBoardSite: a program folder with a small menu for the menu-board
// pages' tests: classes 01 凉菜, 02 热菜 and 03 酒水 (no dishes), dishes
// 01001 and 01002 (凉菜) and 02001 (热菜), loaded as the process-wide menu
// and category list. Tests only.
#pragma once

#include <memory>

#include "gateway/data/category_list.h"
#include "gateway/data/kouw_mgr.h"
#include "gateway/data/menu_list.h"
#include "gateway/data/table_file_fake.h"
#include "gateway/data/temp_app_dir_fake.h"

namespace gateway::menuboard {

class MenuBoardSite {
 public:
  MenuBoardSite() {
    using gateway::data::GbkLine;
    gateway::data::WriteTable("txt\\菜品类别表.TXT",
                              {"01凉菜", "02热菜", "03酒水"});
    gateway::data::WriteGbkTable(
        "txt\\菜品表.TXT", {Dish("01001", "拍黄瓜"), Dish("01002", "凉拌木耳"),
                            Dish("02001", "宫保鸡丁")});
    gateway::data::GetKouwMgr().LoadFromFiles();
    gateway::data::SetMenuList(std::make_unique<gateway::data::TMenuList>());
    gateway::data::GetCategoryList().Reload();
  }
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  static std::string Dish(const char* id, const char* name) {
    return gateway::data::GbkLine({{1, id},
                                   {6, std::string_view(id).substr(0, 2)},
                                   {8, name},
                                   {28, "    12.00"},
                                   {37, "份"},
                                   {41, "份"},
                                   {45, "0"}});
  }

  gateway::data::TempAppDir dir_;
};

}  // namespace gateway::menuboard
