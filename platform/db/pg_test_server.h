// TestPgServer: a PostgreSQL server of one test's own, made in a scratch
// folder and reached only on a Unix socket there (no TCP port), so that the
// test may stop and start it while other tests use the shared server of
// QV_TEST_PG. Links into tests only. One thread.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/db/connection_string.h"

namespace platform::db {

class TestPgServer {
 public:
  // A new server, started; nullptr when PostgreSQL's programs are not
  // installed (the test then skips). Run as root, the server runs as the
  // user "postgres", as PostgreSQL requires. Throws DbError when it cannot
  // be made or started.
  static std::unique_ptr<TestPgServer> Make();
  ~TestPgServer();  // stops the server and removes its folder
  TestPgServer(const TestPgServer&) = delete;
  TestPgServer& operator=(const TestPgServer&) = delete;

  // Its maintenance database "postgres", for TestPgDatabase and the like.
  const ConnectionSpec& spec() const { return spec_; }

  // Stops the server as an administrator does (clients are disconnected)
  // and returns once it has ended. Throws DbError when pg_ctl fails.
  void Stop();
  // Starts it again and returns once it accepts connections. Throws DbError
  // when pg_ctl fails.
  void Start();

 private:
  TestPgServer() = default;
  void Control(const char* mode);  // pg_ctl stop in `mode`

  std::filesystem::path bin_;
  std::filesystem::path dir_;
  ConnectionSpec spec_;
  bool as_postgres_ = false;
};

}  // namespace platform::db
