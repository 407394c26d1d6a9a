// libFuzzer target: any bytes as the base-data tables (dishes, tastes,
// categories, desks, sets, units, reasons, floors) must load into the lists or
// give short ones, never crash.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "gateway/data/canb_list.h"
#include "gateway/data/category_list.h"
#include "gateway/data/dept_list.h"
#include "gateway/data/kouw_mgr.h"
#include "gateway/data/menu_list.h"
#include "gateway/data/set_meals.h"
#include "gateway/data/subject_list.h"
#include "gateway/data/temp_app_dir_fake.h"
#include "gateway/data/unit_list.h"
#include "gateway/data/zuot_list.h"
#include "platform/files/atomic_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  // Static, so the temporary folder is made once and kept across inputs; each input overwrites the
  // same table files.
  static const gateway::data::TempAppDir app_dir;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path txt = app_dir.path() / "txt";
  // The same bytes go into every table, so each loader parses the input under its own column
  // layout.
  for (const char* name :
       {"菜品表.TXT", "客户要求表.TXT", "客户要求类别表.TXT", "菜品类别表.TXT",
        "菜品类别大类表.TXT", "包房名称表.TXT", "菜品套餐表.TXT",
        "菜品套餐内容表.TXT", "多单位.TXT", "退菜理由表.TXT", "楼层表.TXT",
        "付款方式表.TXT"}) {
    platform::files::ReplaceFileUnsynced(txt / name, bytes);
  }
  using namespace gateway::data;
  TKouwMgr tastes;
  tastes.LoadFromFiles();
  // The input is also passed straight to the entry points that parse text themselves, CodesToNames
  // here and ExpandCategoryCodes below.
  tastes.CodesToNames(bytes);
  TMenuList menu;
  TSetMeals meals(menu);
  meals.NextItemGroup("01", "");
  TCategoryList categories;
  categories.LoadFromTables();
  TZuotList rooms;
  TUnitList units;
  // TCanbList's constructor reads its tables (Reload), so constructing it is its load.
  TCanbList reasons;
  TDeptList floors;
  TSubjectList methods;
  methods.LoadFromFile();
  TZuotList::ExpandCategoryCodes(bytes);
  return 0;
}
