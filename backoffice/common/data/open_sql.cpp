/*
 * Thin wrappers that hand a statement and its bound parameters straight to the connection; none
 * catches, so any platform::db::DbError from Query or Execute reaches the caller unchanged.
 */
#include "backoffice/common/data/open_sql.h"

namespace backoffice::common {

platform::db::Rows OpenSql(platform::db::Connection& conn,
                           std::string_view select,
                           const platform::db::Params& params) {
  return conn.Query(select, params);
}

std::int64_t OpenSqlCount(platform::db::Connection& conn,
                          std::string_view select,
                          const platform::db::Params& params) {
  // Counts by fetching every row and taking the size, so the cost grows with the result, and a
  // SELECT COUNT(*) yields 1 here, not the count.
  return static_cast<std::int64_t>(conn.Query(select, params).size());
}

std::int64_t ExecSqlText(platform::db::Connection& conn,
                         std::string_view statement,
                         const platform::db::Params& params) {
  return conn.Execute(statement, params);
}

}  // namespace backoffice::common
