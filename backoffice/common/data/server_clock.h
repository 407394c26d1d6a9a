// ServerClock: the database server's clock as the back-office modules keep
// it: read once at start by its own statement (the dialect's clock query, so
// it never depends on a table that may be empty) and advanced by the
// monotonic time elapsed since, so a changed local clock does not move it.
// The times written into bills come from here. One thread at a time.
#pragma once

#include "platform/core/clock.h"
#include "platform/db/connection.h"
#include "platform/db/date_time.h"

namespace backoffice::common {

class ServerClock {
 public:
  // Reads the server's clock on `conn`. Throws platform::db::DbError.
  // `clock` (for the elapsed time) must outlive this object.
  static ServerClock Read(platform::db::Connection& conn,
                          const platform::core::Clock& clock =
                              platform::core::SystemClock::Instance());

  // A clock that showed `server_time` at `clock`'s present moment.
  ServerClock(platform::db::DateTime server_time,
              const platform::core::Clock& clock);

  // The server's time now, to the millisecond.
  platform::db::DateTime Now() const;

 private:
  platform::db::DateTime read_value_;
  std::chrono::steady_clock::time_point read_at_;
  const platform::core::Clock* clock_;
};

}  // namespace backoffice::common
