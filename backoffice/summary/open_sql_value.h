// `OpenSqlFloat` and `OpenSqlString`: one value of the first row of a
// SELECT, for the summary library's small look-ups. Values from outside are
// bound parameters. The connection's thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/db/connection.h"
#include "platform/db/sql_value.h"
#include "platform/money/money.h"

namespace backoffice::summary {

// Field `field_index` (0 = the first column) of the first row as an exact
// amount; 0 for a NULL or when there is no row. Throws platform::db::DbError
// for a database error, a field that is no number or an index past the
// columns.
platform::money::Money OpenSqlFloat(platform::db::Connection& conn,
                                    std::string_view select,
                                    std::size_t field_index,
                                    const platform::db::Params& params = {});

// The same field as text; "" for a NULL or when there is no row.
std::string OpenSqlString(platform::db::Connection& conn,
                          std::string_view select, std::size_t field_index,
                          const platform::db::Params& params = {});

}  // namespace backoffice::summary
