// qv_make_demo_db: creates the back-office database with the demo restaurant.
//   qv_make_demo_db [--counter NAME] [--force] FILE
//       a new SQLite database file (--force replaces an existing one)
//   qv_make_demo_db [--counter NAME] --connection CONNECTION
//       the schema and the demo data in an empty database, given as an ADO
//       connection string or a libpq keyword string
//   qv_make_demo_db --help | -h | --version | -V
// Counter 1 is named after this computer (its host name) unless --counter
// names it; the programs of a folder find it by that name, or by the
// ComputerName setting of its SystemSet\handSet.ini. The
// database holds the employees' passwords: a new file is its owner's alone
// (0600, and so are the journal files SQLite makes beside it).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include "db/demo_data.h"
#include "db/schema_catalogue.h"
#include "platform/db/connection.h"
#include "platform/proc/command_line.h"

namespace {

const platform::proc::ProgramHelp kHelp{
    .name = "qv_make_demo_db",
    .usage =
        "usage: qv_make_demo_db [--counter NAME] [--force] FILE\n"
        "       qv_make_demo_db [--counter NAME] --connection CONNECTION\n"
        "       qv_make_demo_db --help | -h | --version | -V\n"
        "\nMakes the back-office database with the demo restaurant: a new "
        "SQLite FILE\n(mode 0600; --force replaces one that exists), or the "
        "schema and the demo\ndata in the empty database of CONNECTION (an "
        "ADO connection string or a\nlibpq keyword string). Counter 1 is "
        "NAME, this computer's host name by\ndefault. Exit status: 0 when "
        "made, 1 when it cannot be made, 2 for a wrong\ncommand line.\n"};

std::string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "POS1";
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  using platform::db::ConnectionSpec;
  ::umask(077);
  db::DemoOptions options;
  options.counter_name = HostName();
  bool force = false;
  std::string file;
  std::string connection;
  if (const auto status =
          platform::proc::AnswerHelpOrVersion(kHelp, argc, argv)) {
    return *status;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--counter" && i + 1 < argc) {
      options.counter_name = argv[++i];
    } else if (arg == "--connection" && i + 1 < argc) {
      connection = argv[++i];
    } else if (arg == "--force") {
      force = true;
    } else if (!arg.empty() && arg[0] != '-' && file.empty()) {
      file = arg;
    } else {
      return platform::proc::RefuseArgument(kHelp.name, arg,
                                            {"--counter", "--connection"});
    }
  }
  if (file.empty() == connection.empty()) {
    return platform::proc::RefuseCommandLine(
        kHelp.name, file.empty() ? "FILE or --connection is missing"
                                 : "FILE and --connection together");
  }

  ConnectionSpec spec;
  if (!connection.empty()) {
    const bool ado = connection.find('=') != std::string::npos &&
                     connection.find(';') != std::string::npos;
    auto parsed = ado ? platform::db::ParseConnectionString(connection)
                      : platform::db::ParseLibpqConnectionString(connection);
    if (!parsed) {
      std::cerr << "qv_make_demo_db: " << parsed.reason() << "\n";
      return 1;
    }
    spec = parsed.value();
  } else {
    spec.backend = platform::db::Backend::kSqlite;
    spec.provider = "SQLite";
    spec.data_source = std::filesystem::absolute(file).string();
    std::error_code error;
    if (std::filesystem::exists(spec.data_source, error)) {
      if (!force) {
        std::cerr << "qv_make_demo_db: " << spec.data_source
                  << " exists (--force replaces it)\n";
        return 1;
      }
      for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::remove(spec.data_source + suffix, error);
      }
    }
    const int fd = ::open(spec.data_source.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      std::cerr << "qv_make_demo_db: cannot create " << spec.data_source << ": "
                << std::strerror(errno) << "\n";
      return 1;
    }
    ::close(fd);
  }
  try {
    platform::db::Connection conn = platform::db::Connection::Open(spec);
    if (conn.TableExists("H_C_BillInfo")) {
      std::cerr << "qv_make_demo_db: the database already holds the tables\n";
      return 1;
    }
    db::MakeDemoDatabase(conn, options);
  } catch (const std::exception& error) {
    std::cerr << "qv_make_demo_db: " << error.what() << "\n";
    return 1;
  }
  std::cout << "demo database ready: "
            << platform::db::RedactedConnectionString(spec) << "\n"
            << "counter 1: " << options.counter_name
            << " (the computer of that host name, or whose "
               "SystemSet/handSet.ini [HandSetInfo] says ComputerName="
            << options.counter_name << ")\n";
  return 0;
}
