#include "platform/db/pg_test_server.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <system_error>
#include <vector>

#include "platform/core/error.h"
#include "platform/db/db_error.h"
#include "platform/proc/process.h"

namespace platform::db {

namespace fs = std::filesystem;

namespace {

// The newest installed server's programs; empty when there is none.
fs::path ServerPrograms() {
  std::vector<fs::path> found;
  std::error_code error;
  for (const auto& entry :
       fs::directory_iterator("/usr/lib/postgresql", error)) {
    if (fs::exists(entry.path() / "bin" / "initdb")) {
      found.push_back(entry.path() / "bin");
    }
  }
  // Major versions are whole numbers: the longest, then the greatest name.
  std::sort(found.begin(), found.end(),
            [](const fs::path& a, const fs::path& b) {
              const std::string x = a.parent_path().filename().string();
              const std::string y = b.parent_path().filename().string();
              return x.size() != y.size() ? x.size() < y.size() : x < y;
            });
  return found.empty() ? fs::path() : found.back();
}

// Runs `program` with `args` (as "postgres" when `as_postgres`) and waits for
// it; throws DbError with its output when it fails.
void Run(const fs::path& program, std::vector<std::string> args,
         bool as_postgres) {
  fs::path run = program;
  if (as_postgres) {
    args.insert(args.begin(), {"-u", "postgres", "--", program.string()});
    run = "/usr/sbin/runuser";
  }
  platform::proc::StartOptions options;
  options.capture_output = true;
  platform::proc::Process process = [&] {
    try {
      return platform::proc::Process::Start(run, args, options);
    } catch (const platform::core::IoError& error) {
      throw DbError(error.what());
    }
  }();
  std::string output;
  std::optional<int> code;
  // pg_ctl waits for the server itself (its -w); this bound only keeps a
  // wedged program from holding the test for ever.
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (!code && std::chrono::steady_clock::now() < give_up) {
    code = process.WaitFor(std::chrono::milliseconds(200));
    output += process.ReadOutput();
  }
  output += process.ReadOutput();
  if (code != 0) {
    throw DbError(program.filename().string() + " failed: " + output);
  }
}

}  // namespace

std::unique_ptr<TestPgServer> TestPgServer::Make() {
  const fs::path bin = ServerPrograms();
  if (bin.empty()) return nullptr;
  std::unique_ptr<TestPgServer> server(new TestPgServer());
  server->bin_ = bin;
  char pattern[] = "/tmp/qv-pg-own-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    throw DbError("cannot make a folder for a PostgreSQL server");
  }
  server->dir_ = pattern;
  if (::geteuid() == 0) {
    const passwd* user = ::getpwnam("postgres");
    if (user == nullptr || ::chown(pattern, user->pw_uid, user->pw_gid) != 0) {
      throw DbError("no user postgres to run a PostgreSQL server as");
    }
    server->as_postgres_ = true;
  }
  Run(bin / "initdb",
      {"-D", (server->dir_ / "data").string(), "-U", "qv", "--auth=trust", "-E",
       "UTF8", "--locale=C.UTF-8", "--no-sync"},
      server->as_postgres_);
  server->Start();
  auto spec = ParseLibpqConnectionString("host=" + server->dir_.string() +
                                         " port=5432 user=qv dbname=postgres");
  if (!spec) throw DbError("test server: " + spec.reason());
  server->spec_ = spec.value();
  return server;
}

TestPgServer::~TestPgServer() {
  try {
    Control("immediate");
  } catch (...) {
    // A server that did not run: its folder goes all the same.
  }
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

void TestPgServer::Control(const char* mode) {
  Run(bin_ / "pg_ctl",
      {"-D", (dir_ / "data").string(), "-m", mode, "-w", "stop"}, as_postgres_);
}

void TestPgServer::Stop() { Control("fast"); }

void TestPgServer::Start() {
  Run(bin_ / "pg_ctl",
      {"-D", (dir_ / "data").string(), "-l", (dir_ / "server.log").string(),
       "-w", "-o",
       "-k " + dir_.string() +
           " -c listen_addresses='' -c fsync=off -c max_connections=40",
       "start"},
      as_postgres_);
}

}  // namespace platform::db
