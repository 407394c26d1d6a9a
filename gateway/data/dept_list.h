// The floors (areas) of the restaurant, "txt\楼层表.TXT" (code 1-2, name
// 3-12), which the back-end writes. Texts are UTF-8. One process-wide
// instance (GetDeptList); no lock (request lock or main thread).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "gateway/data/object_list.h"

namespace gateway::data {

struct TDept {
  std::string Code;
  std::string Name;
};

class TDeptList : public TObjectList<TDept> {
 public:
  // Reads the table.
  TDeptList();
  // The first floor whose Code equals `code` exactly; -1 when none.
  int IndexOfCode(std::string_view code) const override;
  // Clears the list and reads the table (every line is a floor). When no
  // floor was read (no table, an empty one) the list holds the one floor "01"
  // "餐厅". Never throws.
  void Reload();
  // The last-write time of the table (TablesAge).
  static std::int32_t TablesAge();
};

// The process-wide list, created and loaded on first use.
TDeptList& GetDeptList();

}  // namespace gateway::data
