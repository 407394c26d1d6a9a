// The cancel reasons, "txt\退菜理由表.TXT" (code 1-2, text 3-22, type 23-24),
// which the back-end writes, followed by the notices of "txt\知会表.txt" (code
// 4-6, text 7-26, type "03") when that file is present. Texts are UTF-8. One
// process-wide instance (GetCanbList); no lock (request lock or main thread).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "gateway/data/object_list.h"

namespace gateway::data {

struct TCanb {
  std::string Code;
  std::string Name;
  std::string ReasonType;
};

class TCanbList : public TObjectList<TCanb> {
 public:
  // Reads the tables.
  TCanbList();
  // The first item whose Code equals `code` exactly; -1 when none.
  int IndexOfCode(std::string_view code) const override;
  // Clears the list and reads the reasons, then the notices; every line is an
  // item, the codes as they stand (untrimmed). Never throws.
  void Reload();
  // The last-write time of the cancel-reason table (not the notices).
  static std::int32_t TablesAge();
};

// The process-wide list, created and loaded on first use.
TCanbList& GetCanbList();

}  // namespace gateway::data
