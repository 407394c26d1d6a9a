/*
 * Holds the table list that OpenTableList loads and finds rows in it by exact Table_ID.
 */
#include "backoffice/common/data/sales_dm.h"

namespace backoffice::common {

void TDmSales::OpenTableList(std::string_view select,
                             const platform::db::Params& params) {
  // Cleared first, so a throwing Query leaves the list empty rather than stale.
  dst_table_.clear();
  dst_table_ = conn_.Query(select, params);
}

const platform::db::Row* TDmSales::FindTable(std::string_view table_id) const {
  for (const platform::db::Row& row : dst_table_) {
    if (row.AsText("Table_ID") == table_id) return &row;
  }
  return nullptr;
}

}  // namespace backoffice::common
