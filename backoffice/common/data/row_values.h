// Values of a row as the back-office forms show them: a column that may be
// missing or NULL, a tick for a flag, a quantity without trailing zeros.
// Pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/db/row.h"
#include "platform/money/quantity.h"

namespace backoffice::common {

// The column's text; "" when the row lacks it or it is NULL.
inline std::string RowText(const platform::db::Row& row,
                           std::string_view column) {
  return row.Has(column) && !row.IsNull(column) ? row.AsText(column) : "";
}

// The column as a whole number; 0 when the row lacks it or it is NULL.
inline std::int64_t RowInt(const platform::db::Row& row,
                           std::string_view column) {
  return row.Has(column) && !row.IsNull(column) ? row.AsInt(column) : 0;
}

// "√" for a flag that is set, else "".
inline std::string TickText(std::int64_t value) {
  return value != 0 ? "√" : "";
}

// A quantity column as text ("1.5", "2").
inline std::string RowQuantityText(const platform::db::Row& row,
                                   std::string_view column) {
  return platform::money::FormatQuantity(
      platform::money::Quantity::FromUnits(row.AsMoney(column).units()));
}

}  // namespace backoffice::common
