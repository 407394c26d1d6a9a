// `TDmSales`: the table list of a back-office call (`dstTable`), read on the
// call's connection by the library's own table-list statement. One thread.
#pragma once

#include <optional>
#include <string_view>

#include "platform/db/connection.h"
#include "platform/db/row.h"
#include "platform/db/sql_value.h"

namespace backoffice::common {

class TDmSales {
 public:
  // `conn` must outlive the module.
  explicit TDmSales(platform::db::Connection& conn) : conn_(conn) {}

  // Replaces `dstTable` by the rows of `select` (bound `params`). Throws
  // platform::db::DbError; `dstTable` is then empty.
  void OpenTableList(std::string_view select,
                     const platform::db::Params& params = {});

  const platform::db::Rows& dstTable() const { return dst_table_; }

  // The row of `table_id` (column Table_ID, exact), or nullptr.
  const platform::db::Row* FindTable(std::string_view table_id) const;

 private:
  platform::db::Connection& conn_;
  platform::db::Rows dst_table_;
};

}  // namespace backoffice::common
