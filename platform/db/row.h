// Row: one result row, every column held as the database's text (or null),
// read by typed getters. Columns are found by name without regard to case
// (PostgreSQL answers "bill_id" for Bill_ID). Value type; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/date_time.h"
#include "platform/money/money.h"

namespace platform::db {

// The column names of a result, shared by its rows.
class Columns {
 public:
  explicit Columns(std::vector<std::string> names);
  std::size_t size() const { return names_.size(); }
  const std::string& name(std::size_t index) const { return names_[index]; }
  // The index of the first column of that name (any case), or nullopt.
  std::optional<std::size_t> Find(std::string_view name) const;

 private:
  std::vector<std::string> names_;
  std::vector<std::string> folded_;  // lower-case names
  // An open-addressed table of the folded names: index + 1 of the first
  // column of each name, 0 for an empty slot; a power of two long.
  std::vector<std::uint32_t> slots_;
};

class Row {
 public:
  using Cell = std::optional<std::string>;  // nullopt = NULL
  Row(std::shared_ptr<const Columns> columns, std::vector<Cell> cells);

  std::size_t size() const { return cells_.size(); }
  const Columns& columns() const { return *columns_; }
  bool Has(std::string_view column) const;

  // The getters below take a column name (any case) or an index; an unknown
  // name or an index out of range throws DbError naming it. A NULL reads as
  // Delphi reads it: "" / 0 / Money 0 / false / ZeroDateTime(); IsNull tells.
  bool IsNull(std::string_view column) const;
  bool IsNull(std::size_t index) const;

  // The text as stored (numbers as the database writes them).
  std::string AsText(std::string_view column) const;
  std::string AsText(std::size_t index) const;

  // A whole number; a decimal text with a zero fraction ("12.0000") is taken,
  // true/false read as 1/0; anything else throws DbError.
  std::int64_t AsInt(std::string_view column) const;
  std::int64_t AsInt(std::size_t index) const;

  // An exact decimal (numeric/decimal/integer or a decimal text), rounded
  // half away from zero to 1/10000; never through a double. Throws DbError
  // for a text that is not a number or does not fit.
  money::Money AsMoney(std::string_view column) const;
  money::Money AsMoney(std::size_t index) const;

  // For float columns only (NumUnitAmount); never for money.
  double AsDouble(std::string_view column) const;
  double AsDouble(std::size_t index) const;

  // Non-zero numbers, "t"/"true" (any case) are true; "0", "f", "false" and
  // NULL false; any other text throws DbError.
  bool AsBool(std::string_view column) const;
  bool AsBool(std::size_t index) const;

  // A date-time text as ParseDateTime reads it; other text throws DbError.
  DateTime AsDateTime(std::string_view column) const;
  DateTime AsDateTime(std::size_t index) const;

  // The raw cell.
  const Cell& cell(std::size_t index) const;

 private:
  std::size_t IndexOf(std::string_view column) const;
  std::shared_ptr<const Columns> columns_;
  std::vector<Cell> cells_;
};

using Rows = std::vector<Row>;

}  // namespace platform::db
