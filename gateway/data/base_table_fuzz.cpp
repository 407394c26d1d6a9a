// libFuzzer target: any bytes as the base-data tables (dishes, tastes,
// categories, desks, sets, units, reasons, floors) must load into the lists or
// give short ones, never crash.
#include <stdlib.h>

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
#include "gateway/data/unit_list.h"
#include "gateway/data/zuot_list.h"
#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"

namespace {

const std::filesystem::path& FuzzAppDir() {
  static const std::filesystem::path dir = [] {
    std::string name =
        (std::filesystem::temp_directory_path() / "base-table-fuzz-XXXXXX")
            .string();
    if (mkdtemp(name.data()) == nullptr) abort();
    platform::files::SetAppDir(name);
    std::filesystem::create_directories(std::filesystem::path(name) / "txt");
    return std::filesystem::path(name);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path txt = FuzzAppDir() / "txt";
  for (const char* name :
       {"菜品表.TXT", "客户要求表.TXT", "客户要求类别表.TXT", "菜品类别表.TXT",
        "菜品类别大类表.TXT", "包房名称表.TXT", "菜品套餐表.TXT",
        "菜品套餐内容表.TXT", "多单位.TXT", "退菜理由表.TXT", "楼层表.TXT",
        "付款方式表.TXT"}) {
    platform::files::WriteFileAtomically(txt / name, bytes);
  }
  using namespace gateway::data;
  TKouwMgr tastes;
  tastes.LoadFromFiles();
  tastes.CodesToNames(bytes);
  TMenuList menu;
  TSetMeals meals(menu);
  meals.NextItemGroup("01", "");
  TCategoryList categories;
  categories.LoadFromTables();
  TZuotList rooms;
  TUnitList units;
  TCanbList reasons;
  TDeptList floors;
  TSubjectList methods;
  methods.LoadFromFile();
  TZuotList::ExpandCategoryCodes(bytes);
  return 0;
}
