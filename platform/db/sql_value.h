// Values bound to statement parameters, and the parameter lists of a
// statement: positional ("?", in order) or named (":name"). Values never
// become part of the statement text. Value types; any thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/db/date_time.h"
#include "platform/money/money.h"

namespace platform::db {

// One parameter value. Booleans bind as 1/0 (the Boolean-like columns are
// small integers); Money binds as an exact decimal; text is UTF-8.
class Value {
 public:
  using Variant = std::variant<std::monostate, std::int64_t, double,
                               std::string, money::Money, DateTime>;

  Value() = default;                           // SQL NULL
  Value(std::nullptr_t) {}                     // NOLINT: SQL NULL
  Value(int v) : v_(std::int64_t{v}) {}        // NOLINT
  Value(long v) : v_(std::int64_t{v}) {}       // NOLINT
  Value(long long v) : v_(std::int64_t{v}) {}  // NOLINT
  Value(unsigned v) : v_(std::int64_t{v}) {}   // NOLINT
  // Counts and sizes; they stay far below 2^63.
  Value(unsigned long v) : v_(static_cast<std::int64_t>(v)) {}  // NOLINT
  Value(bool v) : v_(std::int64_t{v ? 1 : 0}) {}                // NOLINT
  Value(double v) : v_(v) {}                  // NOLINT: float columns only
  Value(std::string v) : v_(std::move(v)) {}  // NOLINT
  Value(std::string_view v) : v_(std::string(v)) {}  // NOLINT
  Value(const char* v) : v_(std::string(v)) {}       // NOLINT
  Value(money::Money v) : v_(v) {}                   // NOLINT
  Value(DateTime v) : v_(v) {}                       // NOLINT

  bool is_null() const { return v_.index() == 0; }
  const Variant& variant() const { return v_; }

 private:
  Variant v_;
};

// A value for the placeholder ":name" (name given without the colon).
struct NamedValue {
  std::string name;
  Value value;
};

// The parameters of one statement: either all positional or all named.
//   conn.Execute("UPDATE H_C_BillInfo SET CurrentStatus=10 WHERE Bill_ID=?",
//                {bill_id});
//   conn.Query("SELECT * FROM H_C_BillInfo WHERE Table_ID=:t", {{"t", table}});
class Params {
 public:
  Params() = default;
  Params(std::initializer_list<Value> positional)  // NOLINT: by design
      : positional_(positional) {}
  Params(std::initializer_list<NamedValue> named)  // NOLINT: by design
      : named_(named) {}

  // Appends a positional value (for lists built in a loop).
  Params& Add(Value value);
  // Sets a named value (replacing one of the same name, without regard to
  // case).
  Params& Set(std::string_view name, Value value);

  const std::vector<Value>& positional() const { return positional_; }
  const std::vector<NamedValue>& named() const { return named_; }
  bool empty() const { return positional_.empty() && named_.empty(); }

 private:
  std::vector<Value> positional_;
  std::vector<NamedValue> named_;
};

}  // namespace platform::db
