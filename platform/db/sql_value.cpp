#include "platform/db/sql_value.h"

#include <strings.h>

namespace platform::db {

Params& Params::Set(std::string_view name, Value value) {
  for (NamedValue& named : named_) {
    if (named.name.size() == name.size() &&
        strncasecmp(named.name.data(), name.data(), name.size()) == 0) {
      named.value = std::move(value);
      return *this;
    }
  }
  named_.push_back(NamedValue{std::string(name), std::move(value)});
  return *this;
}

}  // namespace platform::db
