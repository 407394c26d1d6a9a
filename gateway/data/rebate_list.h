// The discount templates, "txt\折扣模板.TXT" (code 1-4, name 5-24, start time
// 25-33, end time 34-42, times as "HH:MM"). Texts are UTF-8. One process-wide
// instance (GetRebateList); no lock (request lock or main thread).
#pragma once

#include <string>
#include <string_view>

#include "gateway/data/object_list.h"
#include "platform/core/clock.h"

namespace gateway::data {

struct TRebate {
  std::string Code;
  std::string Name;
  std::string StartTime;
  std::string EndTime;
};

class TRebateList : public TObjectList<TRebate> {
 public:
  // The first template whose Code equals `code` exactly; -1 when none.
  int IndexOfCode(std::string_view code) const override;
  // Clears the list and reads the table (every line is a template); a missing
  // table leaves it empty. Never throws.
  void Reload();
  // The Code of the first template with StartTime <= now <= EndTime, now as
  // "HH:MM" of the local time and the comparisons byte-wise; empty when none.
  // A window that crosses midnight never matches.
  std::string CurrentRebate(const platform::core::Clock& clock =
                                platform::core::SystemClock::Instance()) const;
};

// The process-wide list, created empty on first use (Reload fills it).
TRebateList& GetRebateList();

}  // namespace gateway::data
