// The private rooms and tables (desks), "txt\包房名称表.TXT" (code 1-4, name
// 5-24, floor 25-28, spec 29-32, categories 33-132), which the back-end
// writes, with the state each desk was last reported in. Texts are UTF-8. One
// process-wide instance (GetZuotList); no lock (request lock or main thread).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "gateway/data/object_list.h"

namespace gateway::data {

struct TZuot {
  std::string Code;
  std::string Name;
  std::string Floor;  // "01" when the table leaves it empty
  std::string Spec;
  std::string Categories;  // comma-separated category codes
  std::string State;       // set by the desk-state command; memory only
};

class TZuotList : public TObjectList<TZuot> {
 public:
  // Reads the table.
  TZuotList();
  // The first desk whose Code equals `code` exactly; -1 when none.
  int IndexOfCode(std::string_view code) const override;
  // Clears the list (and so every State) and reads the table; lines with an
  // empty code are skipped. Never throws.
  void Reload();
  // Sets the State of every desk to empty.
  void ClearStates();
  // The newest last-write time of the table.
  static std::int32_t TablesAge();
  // The comma-separated codes (a blank also separates, double quotes group)
  // with every code of exactly two characters prefixed with "09", joined by
  // ",": "01,02,105" gives "0901,0902,105".
  static std::string ExpandCategoryCodes(std::string_view codes);
};

// The process-wide list, created and loaded on first use.
TZuotList& GetZuotList();

// Sets the State of the desk `room` of `rooms`; nothing when no desk has that
// code.
void SetZuotState(std::string_view room, std::string_view state,
                  TZuotList& rooms = GetZuotList());

}  // namespace gateway::data
