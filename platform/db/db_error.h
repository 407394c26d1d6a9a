// DbError: a database operation failed (connect, statement, transaction, a
// column read with the wrong type). The text says what failed and names the
// statement or column; it never holds the password of the connection.
#pragma once

#include <stdexcept>
#include <string>

namespace platform::db {

class DbError : public std::runtime_error {
 public:
  explicit DbError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace platform::db
