/*
 * Turns the schema text compiled into the build into table descriptions, and from them writes the
 * CREATE TABLE, ALTER TABLE ADD and CREATE INDEX statements for SQLite, PostgreSQL and SQL Server.
 * The text is parsed once, on the first call to Catalogue, into a static vector that FindTable,
 * CopyRecordFields and the creators all read, and a malformed line throws std::logic_error from
 * that first call. ColumnSql is where a column's type becomes each backend's SQL type and where
 * NOT NULL and DEFAULT 0 are decided, so CreateTableSql and AddColumnSql write a column the same
 * way. Index names come from each index's position, which is how CreateMissingIndexes tells which
 * indexes a database lacks.
 */
#include "db/schema_catalogue.h"

#include <cctype>
#include <sstream>
#include <stdexcept>

#include "platform/db/insert_row.h"
#include "platform/db/transaction.h"

namespace db {

// The text of schema.txt (generated into the build).
extern const char* const kSchemaText;

namespace {

using platform::db::Backend;

// ASCII letters without regard to case; no allocation (it runs for every
// column of every lookup).
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const unsigned char x = static_cast<unsigned char>(a[i]);
    const unsigned char y = static_cast<unsigned char>(b[i]);
    if (x == y) continue;
    // Setting bit 0x20 lowers an ASCII capital, e.g. 'B' (0x42) becomes 'b' (0x62). The range
    // check keeps non-letters that differ only in that bit, such as '[' and '{', from matching,
    // and bytes above 0x7F match only when equal.
    const unsigned char lower = static_cast<unsigned char>(x | 0x20);
    if (lower != (y | 0x20) || lower < 'a' || lower > 'z') return false;
  }
  return true;
}

// "(a, b)" after a keyword -> {"a", "b"}.
std::vector<std::string> NameList(std::string_view text) {
  // The list runs from the first '(' to the last ')', and spaces are dropped. An empty item
  // between two commas stays as an empty name, a trailing empty one is dropped, and "()" gives an
  // empty list.
  const auto open = text.find('(');
  const auto close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos ||
      close < open) {
    throw std::logic_error("schema: no (...) list in: " + std::string(text));
  }
  std::vector<std::string> names;
  std::string name;
  for (char c : text.substr(open + 1, close - open - 1)) {
    if (c == ',') {
      names.push_back(name);
      name.clear();
    } else if (c != ' ') {
      name += c;
    }
  }
  if (!name.empty()) names.push_back(name);
  return names;
}

Column ParseColumn(const std::string& line) {
  std::istringstream words(line);
  std::string name, type, flag;
  // A column line is NAME TYPE followed by optional flags, e.g. "Bill_ID text(12) notnull".
  words >> name >> type;
  Column column;
  column.name = name;
  // Plain "text" means 255 characters. For "text(12)", stoi gets "12)", stops at the ')' and gives
  // 12.
  if (type.rfind("text", 0) == 0) {
    column.type = ColumnType::kText;
    column.length = 255;
    if (type == "text(max)") {
      column.length = kUnboundedText;
    } else if (type.size() > 4) {
      column.length = std::stoi(type.substr(5));
    }
  } else if (type == "int") {
    column.type = ColumnType::kInt;
  } else if (type == "smallint") {
    column.type = ColumnType::kSmallInt;
  } else if (type == "bigint") {
    column.type = ColumnType::kBigInt;
  } else if (type == "bool") {
    column.type = ColumnType::kBool;
  } else if (type == "money") {
    column.type = ColumnType::kMoney;
  } else if (type == "dec0") {
    column.type = ColumnType::kDec0;
  } else if (type == "float") {
    column.type = ColumnType::kFloat;
  } else if (type == "datetime") {
    column.type = ColumnType::kDateTime;
  } else if (type == "identity") {
    column.type = ColumnType::kIdentity;
  } else {
    throw std::logic_error("schema: unknown type in: " + line);
  }
  // Only "notnull" is accepted. Any other word after the type throws instead of being ignored.
  while (words >> flag) {
    if (flag != "notnull")
      throw std::logic_error("schema: unknown flag in: " + line);
    column.not_null = true;
  }
  return column;
}

// Adds `column`, or replaces the column of the same name in place.
void PutColumn(Table& table, Column column) {
  // Replacing in place keeps the column's position, so a line after "like" that redefines a copied
  // column changes it without moving it in the CREATE TABLE order.
  for (Column& existing : table.columns) {
    if (SameName(existing.name, column.name)) {
      existing = std::move(column);
      return;
    }
  }
  table.columns.push_back(std::move(column));
}

std::vector<Table> ParseCatalogue(std::string_view text) {
  std::vector<Table> tables;
  std::istringstream lines{std::string(text)};
  std::string raw;
  while (std::getline(lines, raw)) {
    // Text after '#' is a comment. Trailing whitespace and leading spaces (not tabs) are trimmed,
    // and a line left empty is skipped.
    const auto hash = raw.find('#');
    std::string line = raw.substr(0, hash);
    while (!line.empty() &&
           std::isspace(static_cast<unsigned char>(line.back()))) {
      line.pop_back();
    }
    const auto begin = line.find_first_not_of(' ');
    if (begin == std::string::npos) continue;
    line = line.substr(begin);
    // "table NAME ... key(A, B)" opens a new table, and every later line up to the next "table"
    // adds to it. That is why a line before the first table throws.
    if (line.rfind("table ", 0) == 0) {
      Table table;
      std::istringstream words(line.substr(6));
      words >> table.name;
      if (const auto key = line.find("key("); key != std::string::npos) {
        table.primary_key = NameList(line.substr(key));
      }
      tables.push_back(std::move(table));
      continue;
    }
    if (tables.empty())
      throw std::logic_error("schema: a line before any table");
    Table& table = tables.back();
    if (line.rfind("like ", 0) == 0) {
      const std::string other = line.substr(5);
      const Table* source = nullptr;
      // Only columns are copied, not the source's key or indexes. The source has to appear earlier
      // in the text.
      for (const Table& t : tables) {
        if (SameName(t.name, other)) source = &t;
      }
      if (source == nullptr)
        throw std::logic_error("schema: like unknown " + other);
      for (Column column : source->columns) {
        // A copied entry number is the source row's, not a new identity.
        if (column.type == ColumnType::kIdentity)
          column.type = ColumnType::kDec0;
        PutColumn(table, std::move(column));
      }
    } else if (line.rfind("index(", 0) == 0) {
      table.indexes.push_back(NameList(line));
    } else {
      PutColumn(table, ParseColumn(line));
    }
  }
  // Keys and indexes are checked only after every line is read, because the key is named on the
  // table line before any of its columns appear.
  for (const Table& table : tables) {
    for (const std::string& key : table.primary_key) {
      if (table.FindColumn(key) == nullptr) {
        throw std::logic_error("schema: key " + key + " not in " + table.name);
      }
    }
    for (const auto& index : table.indexes) {
      for (const std::string& column : index) {
        if (table.FindColumn(column) == nullptr) {
          throw std::logic_error("schema: index column " + column + " not in " +
                                 table.name);
        }
      }
    }
  }
  return tables;
}

std::string ColumnSql(const Table& table, const Column& column,
                      Backend backend) {
  std::string type;
  bool numeric = true;
  switch (column.type) {
    case ColumnType::kText:
      numeric = false;
      if (column.length == kUnboundedText) {
        type = backend == Backend::kSqlServer ? "NVARCHAR(MAX)" : "TEXT";
      } else {
        // SQLite gets TEXT whatever the length, so a limit reaches the SQL only as VARCHAR(n) on
        // PostgreSQL or NVARCHAR(n) on SQL Server.
        type = backend == Backend::kSqlite ? "TEXT"
               : backend == Backend::kSqlServer
                   ? "NVARCHAR(" + std::to_string(column.length) + ")"
                   : "VARCHAR(" + std::to_string(column.length) + ")";
      }
      break;
    case ColumnType::kInt:
      type = backend == Backend::kSqlServer ? "INT" : "INTEGER";
      break;
    case ColumnType::kSmallInt:
    case ColumnType::kBool:
      type = "SMALLINT";
      break;
    case ColumnType::kBigInt:
      type = "BIGINT";
      break;
    case ColumnType::kMoney:
      type = "NUMERIC(19,4)";
      break;
    case ColumnType::kDec0:
      type = "NUMERIC(19,0)";
      break;
    case ColumnType::kFloat:
      type = backend == Backend::kSqlite       ? "REAL"
             : backend == Backend::kPostgresql ? "DOUBLE PRECISION"
                                               : "FLOAT";
      break;
    case ColumnType::kDateTime:
      numeric = false;
      type = backend == Backend::kPostgresql ? "TIMESTAMP(3)" : "DATETIME";
      break;
    case ColumnType::kIdentity:
      // An identity column returns with PRIMARY KEY inline and gets neither the NOT NULL nor the
      // DEFAULT below. SQL Server leaves the inner switch and reaches the last return.
      switch (backend) {
        case Backend::kSqlite:
          return column.name + " INTEGER PRIMARY KEY AUTOINCREMENT";
        case Backend::kPostgresql:
          return column.name +
                 " BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
        case Backend::kSqlServer:
          break;
      }
      return column.name + " NUMERIC(19,0) IDENTITY(1,1) PRIMARY KEY";
  }
  std::string sql = column.name + " " + type;
  // Key membership is matched without regard to case. Key columns get NOT NULL and no DEFAULT,
  // other numeric columns default to 0, and text and datetime get no default. E.g. H_S_HandPad's
  // key becomes "HandSet_ID INTEGER NOT NULL" on PostgreSQL.
  bool in_key = false;
  for (const std::string& key : table.primary_key) {
    if (SameName(key, column.name)) in_key = true;
  }
  if (column.not_null || in_key) sql += " NOT NULL";
  if (numeric && !in_key) sql += " DEFAULT 0";
  return sql;
}

}  // namespace

const Column* Table::FindColumn(std::string_view column) const {
  for (const Column& c : columns) {
    if (SameName(c.name, column)) return &c;
  }
  return nullptr;
}

const std::vector<Table>& Catalogue() {
  // A function-local static, so the text is parsed once, on the first call, with thread-safe
  // initialisation. If parsing throws, the next call tries again.
  static const std::vector<Table> tables = ParseCatalogue(kSchemaText);
  return tables;
}

const Table* FindTable(std::string_view name) {
  for (const Table& table : Catalogue()) {
    if (SameName(table.name, name)) return &table;
  }
  return nullptr;
}

// The result follows the target's column order and spelling, not the source's. A source "bill_id"
// comes out as the catalogue's "Bill_ID", and source columns the target lacks are ignored.
std::vector<platform::db::ColumnValue> CopyRecordFields(
    const platform::db::Row& source, std::string_view target) {
  const Table* table = FindTable(target);
  if (table == nullptr) {
    throw platform::db::DbError("表 " + std::string(target) +
                                " 不在数据目录中");
  }
  std::vector<platform::db::ColumnValue> values;
  for (const Column& column : table->columns) {
    if (column.type == ColumnType::kIdentity || !source.Has(column.name)) {
      continue;
    }
    platform::db::Value value;
    // A NULL source value leaves the default-constructed Value. Otherwise the target column's type
    // picks the reader, so kMoney and kDec0 both come back through AsMoney.
    if (!source.IsNull(column.name)) {
      switch (column.type) {
        case ColumnType::kInt:
        case ColumnType::kSmallInt:
        case ColumnType::kBigInt:
        case ColumnType::kBool:
          value = source.AsInt(column.name);
          break;
        case ColumnType::kMoney:
        case ColumnType::kDec0:
          value = source.AsMoney(column.name);
          break;
        case ColumnType::kFloat:
          value = source.AsDouble(column.name);
          break;
        case ColumnType::kDateTime:
          value = source.AsDateTime(column.name);
          break;
        case ColumnType::kText:
        // kIdentity never gets here, because it was skipped above. It is listed so the switch
        // names every type.
        case ColumnType::kIdentity:
          value = source.AsText(column.name);
          break;
      }
    }
    values.emplace_back(column.name, std::move(value));
  }
  return values;
}

std::string AddColumnSql(const Table& table, std::string_view name,
                         Backend backend) {
  const Column* column = table.FindColumn(name);
  if (column == nullptr) {
    throw platform::db::DbError("no column " + std::string(name) + " in " +
                                table.name);
  }
  // SQL Server takes "ADD" alone and the other backends take "ADD COLUMN". The column text comes
  // from ColumnSql, so an added column reads as it would in a CREATE TABLE.
  return "ALTER TABLE " + table.name +
         (backend == Backend::kSqlServer ? " ADD " : " ADD COLUMN ") +
         ColumnSql(table, *column, backend);
}

std::string CreateTableSql(const Table& table, Backend backend) {
  std::string sql = "CREATE TABLE " + table.name + " (";
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += ColumnSql(table, table.columns[i], backend);
  }
  // A key named on the table line becomes the constraint PK_<table>. A table whose only key is its
  // identity has that key inline in the column instead.
  if (!table.primary_key.empty()) {
    sql += ", CONSTRAINT PK_" + table.name + " PRIMARY KEY (";
    for (std::size_t i = 0; i < table.primary_key.size(); ++i) {
      if (i > 0) sql += ", ";
      sql += table.primary_key[i];
    }
    sql += ")";
  }
  sql += ")";
  return sql;
}

namespace {

// Names count from 1 by position, so the first index of H_C_BillInfo is IX_H_C_BillInfo_1. A name
// stays tied to its index only while the catalogue keeps its indexes in the same order.
std::string IndexName(const Table& table, std::size_t i) {
  return "IX_" + table.name + "_" + std::to_string(i + 1);
}

}  // namespace

std::vector<std::string> CreateIndexSql(const Table& table,
                                        Backend /*backend*/) {
  std::vector<std::string> statements;
  for (std::size_t i = 0; i < table.indexes.size(); ++i) {
    std::string sql =
        "CREATE INDEX " + IndexName(table, i) + " ON " + table.name + " (";
    for (std::size_t k = 0; k < table.indexes[i].size(); ++k) {
      if (k > 0) sql += ", ";
      sql += table.indexes[i][k];
    }
    statements.push_back(sql + ")");
  }
  return statements;
}

void CreateSchema(platform::db::Connection& connection) {
  // Tables are made in catalogue order, each followed by its indexes, and the transaction commits
  // only after the last one.
  platform::db::Transaction tx(connection);
  for (const Table& table : Catalogue()) {
    connection.Execute(CreateTableSql(table, connection.backend()));
    for (const std::string& sql : CreateIndexSql(table, connection.backend())) {
      connection.Execute(sql);
    }
  }
  tx.Commit();
}

void CreateMissingIndexes(platform::db::Connection& connection,
                          std::string_view name) {
  const Table* table = FindTable(name);
  if (table == nullptr) {
    throw platform::db::DbError("no table " + std::string(name) +
                                " in the catalogue");
  }
  const std::vector<std::string> statements =
      CreateIndexSql(*table, connection.backend());
  // statements[i] and IndexName(*table, i) both count table.indexes in order, so each existence
  // check matches its statement. Indexes already present are skipped, and no transaction is opened
  // here.
  for (std::size_t i = 0; i < statements.size(); ++i) {
    if (!connection.IndexExists(IndexName(*table, i))) {
      connection.Execute(statements[i]);
    }
  }
}

void CreateTable(platform::db::Connection& connection, std::string_view name) {
  const Table* table = FindTable(name);
  if (table == nullptr) {
    throw platform::db::DbError("no table " + std::string(name) +
                                " in the catalogue");
  }
  // No transaction of its own. A caller that wants the table and its indexes made as one wraps
  // this call.
  connection.Execute(CreateTableSql(*table, connection.backend()));
  for (const std::string& sql : CreateIndexSql(*table, connection.backend())) {
    connection.Execute(sql);
  }
}

}  // namespace db
