// The payment methods the handhelds offer, "txt\付款方式表.TXT", which the
// gateway reads and writes itself (code 1-5, name 6-25, short code 26-34,
// enabled flag 35-37, parameter 38-137). Texts are UTF-8. One process-wide
// instance (GetSubjectList); no lock (request lock or main thread).
#pragma once

#include <string>
#include <string_view>

#include "gateway/data/object_list.h"

namespace gateway::data {

struct TSubject {
  std::string Code;
  std::string Name;
  std::string ShortCode;
  std::string Param;  // parameter text, for example "inputcard=true"
  bool Enabled = true;
};

class TSubjectList : public TObjectList<TSubject> {
 public:
  // The first method whose Code equals `code` exactly; -1 when none.
  int IndexOfCode(std::string_view code) const override;
  // Reads the table, clearing the list first when the file exists. Lines
  // with an empty code or a code already listed are skipped; never throws.
  void LoadFromFile();
  // Clear, then LoadFromFile.
  void Reload();
  // Replaces the table with one fixed-width line per method (FixLenStr),
  // CR LF after each. Throws platform::core::IoError naming the file.
  void SaveToFile() const;
};

// The process-wide list, created and loaded on first use.
TSubjectList& GetSubjectList();

}  // namespace gateway::data
