/*
 * Builds Params: Add appends positional values in order; Set overwrites a value whose name matches
 * without regard to ASCII case, and appends one otherwise.
 */
#include "platform/db/sql_value.h"

#include "platform/text/ascii_case.h"

namespace platform::db {

Params& Params::Add(Value value) {
  positional_.push_back(std::move(value));
  return *this;
}

Params& Params::Set(std::string_view name, Value value) {
  for (NamedValue& named : named_) {
    if (text::EqualsIgnoringAsciiCase(named.name, name)) {
      named.value = std::move(value);
      return *this;
    }
  }
  named_.push_back(NamedValue{std::string(name), std::move(value)});
  return *this;
}

}  // namespace platform::db
