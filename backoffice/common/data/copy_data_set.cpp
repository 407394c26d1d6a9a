/*
 * Copies rows between column layouts by looking up each destination column's name in the source
 * row's own columns. New rows are appended and rows already in the destination stay in place.
 */
#include "backoffice/common/data/copy_data_set.h"

#include <optional>
#include <vector>

namespace backoffice::common {

void CopyDataSetRows(
    const platform::db::Rows& source,
    const std::shared_ptr<const platform::db::Columns>& destination_columns,
    platform::db::Rows& destination) {
  using platform::db::Row;
  const platform::db::Columns& columns = *destination_columns;
  for (const Row& row : source) {
    // Cells start empty, so columns the source row lacks stay NULL.
    std::vector<Row::Cell> cells(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const std::optional<std::size_t> from =
          row.columns().Find(columns.name(i));
      if (from) cells[i] = row.cell(*from);
    }
    destination.emplace_back(destination_columns, std::move(cells));
  }
}

}  // namespace backoffice::common
