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

// The database cannot be used as it is named, and trying again will not mend
// it: the database or the login role does not exist, the login is refused,
// the file is not a database or is damaged. A server that is down or refuses
// connections is a DbUnreachableError.
class DbUnusableError : public DbError {
 public:
  explicit DbUnusableError(const std::string& what) : DbError(what) {}
};

// No connection could be made, for a reason trying again later may mend: the
// server is down, starting, stopping or refuses connections, the network
// fails.
class DbUnreachableError : public DbError {
 public:
  explicit DbUnreachableError(const std::string& what) : DbError(what) {}
};

}  // namespace platform::db
