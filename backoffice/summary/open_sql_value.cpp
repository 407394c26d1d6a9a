/*
 * Both look-ups run the SELECT through QueryFirst and take one field of the row it returns; when
 * there is no row, they return a default Money or an empty string instead.
 */
#include "backoffice/summary/open_sql_value.h"

namespace backoffice::summary {

platform::money::Money OpenSqlFloat(platform::db::Connection& conn,
                                    std::string_view select,
                                    std::size_t field_index,
                                    const platform::db::Params& params) {
  const auto row = conn.QueryFirst(select, params);
  // A default-constructed Money is the zero the header promises for "no row"; NULLs are left to
  // AsMoney.
  if (!row) return platform::money::Money();
  return row->AsMoney(field_index);
}

std::string OpenSqlString(platform::db::Connection& conn,
                          std::string_view select, std::size_t field_index,
                          const platform::db::Params& params) {
  const auto row = conn.QueryFirst(select, params);
  if (!row) return std::string();
  return row->AsText(field_index);
}

}  // namespace backoffice::summary
