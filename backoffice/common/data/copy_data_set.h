// `CopyDataSetRows`: appends the rows of one result to an in-memory list of
// other columns, field by field by name (case-insensitive). Pure; any thread.
#pragma once

#include <memory>

#include "platform/db/row.h"

namespace backoffice::common {

// Appends one row per `source` row to `destination`, each with the columns
// `destination_columns`: a column that the source row also has (any case)
// takes its value (a NULL stays NULL), the others are NULL. Rows already in
// `destination` stay.
void CopyDataSetRows(
    const platform::db::Rows& source,
    const std::shared_ptr<const platform::db::Columns>& destination_columns,
    platform::db::Rows& destination);

}  // namespace backoffice::common
