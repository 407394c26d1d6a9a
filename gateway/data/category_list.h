// The dish categories: built from "txt\菜品类别表.TXT" (written by the
// back-end) and the optional big classes of "txt\菜品类别大类表.TXT", or from a
// menu's own category file. Codes are "09" + class (or "99" + big class).
// Texts are UTF-8. One process-wide instance (GetCategoryList); no lock
// (request lock or main thread).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "gateway/data/menu_list.h"
#include "gateway/data/object_list.h"

namespace gateway::data {

struct TCategory {
  std::string Code;
  std::string Name;
  std::string ParentCode;  // its own Code for a top-level category
};

class TCategoryList : public TObjectList<TCategory> {
 public:
  // The first category whose Code equals `code` exactly; -1 when none.
  int IndexOfCode(std::string_view code) const override;
  // Clears the list and builds it from the two category tables: the big
  // classes with their classes first, then the classes of no big class; or,
  // without big classes, every class, under a parent listed before it or as
  // its own parent. Never throws.
  void LoadFromTables();
  // Clear, then LoadFromTables.
  void Reload();
  // Replaces the list by a menu's own category file (`relative_name` inside
  // AppDir; code 1-4, name 5-14, parent 15-18) when that file exists; a
  // missing file or a refused name ("..", an absolute path) changes nothing.
  void LoadFromFile(std::string_view relative_name);
  // The newest last-write time of the two category tables.
  static std::int32_t TablesAge();
};

// Whether some dish of `menu` has the category's Code as its Category.
bool CategoryHasProducts(const TCategory& category,
                         const TProductList& menu = MenuList());

// The process-wide list, created and loaded (LoadFromTables) on first use.
TCategoryList& GetCategoryList();

}  // namespace gateway::data
