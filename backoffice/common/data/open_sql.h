// The statement helpers of the back-office units (`OpenSql`, `OpenSqlCount`,
// `ExecSqlText`, `BoolToBit`) over platform/db: every value from outside the
// program is a bound parameter, never part of the statement text. The
// connection's thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/db/connection.h"
#include "platform/db/row.h"
#include "platform/db/sql_value.h"

namespace backoffice::common {

// The rows of a SELECT. Throws platform::db::DbError (syntax, lost
// connection, time-out) with nothing returned.
platform::db::Rows OpenSql(platform::db::Connection& conn,
                           std::string_view select,
                           const platform::db::Params& params = {});

// The number of rows of a SELECT (0 for none). Throws DbError.
std::int64_t OpenSqlCount(platform::db::Connection& conn,
                          std::string_view select,
                          const platform::db::Params& params = {});

// Runs a statement that returns no rows; returns the rows it changed.
// Throws DbError.
std::int64_t ExecSqlText(platform::db::Connection& conn,
                         std::string_view statement,
                         const platform::db::Params& params = {});

// 1 for true, 0 for false (the Boolean-like columns are small integers).
constexpr int BoolToBit(bool value) { return value ? 1 : 0; }

}  // namespace backoffice::common
