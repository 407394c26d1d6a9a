/*
 * Counts the handset table's lines whose columns 1-4 parse as a number; a missing table gives
 * nullopt, and other lines are skipped.
 */
#include "gateway/data/hand_set_table.h"

#include <vector>

#include "gateway/data/base_table.h"
#include "platform/text/number_text.h"

namespace gateway::data {

std::optional<int> HandSetCount() {
  if (!BaseTableExists(kHandSetTable)) return std::nullopt;
  int count = 0;
  for (const platform::text::GbkText& line : ReadBaseTable(kHandSetTable)) {
    if (platform::text::StrToIntOptional(TableField(line, 1, 4))) ++count;
  }
  return count;
}

}  // namespace gateway::data
