#include "platform/db/insert_row.h"

#include "platform/db/connection.h"

namespace platform::db {

std::string InsertRowSql(std::string_view table,
                         const std::vector<ColumnValue>& fields) {
  std::string columns;
  std::string marks;
  for (const ColumnValue& field : fields) {
    if (!columns.empty()) {
      columns += ", ";
      marks += ", ";
    }
    columns += field.column;
    marks += "?";
  }
  return "INSERT INTO " + std::string(table) + " (" + columns + ") VALUES (" +
         marks + ")";
}

std::int64_t InsertRow(Connection& conn, std::string_view table,
                       const std::vector<ColumnValue>& fields) {
  Params params;
  for (const ColumnValue& field : fields) params.Add(field.value);
  return conn.Execute(InsertRowSql(table, fields), params);
}

}  // namespace platform::db
