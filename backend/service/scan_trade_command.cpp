/*
 * Handles four back-end command-line options. It checks argv for them and refuses wrong argument
 * counts. It then opens the database from the folder's settings, which also runs the start step,
 * and dispatches to the scan-trade listing, release, mark or start-step work. For the release and
 * mark options, ReadPassword takes the operator's password from the input, with echo off on a
 * terminal. Every std::exception raised along the way becomes one line on `err` and status 1.
 */
#include "backend/service/scan_trade_command.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "backend/service/hand_set_settings.h"
#include "backend/service/server_data.h"
#include "backoffice/common/data/database_start.h"
#include "backoffice/common/data/server_clock.h"
#include "backoffice/common/online/scan_release.h"
#include "platform/files/site_settings.h"
#include "platform/proc/command_line.h"
#include "platform/proc/computer_name.h"
#include "platform/secret/secret_box.h"

namespace backend {

namespace {

// Prefixes every line this command writes.
constexpr std::string_view kName = "QvHandSet";

// The database of `app_dir`'s handSet.ini, after the start step every
// program of this build runs on it (database_start.h): the tables this build
// adds, and the scan charges an older checkout kept in `folder` (a counter's
// program folder; its counter's), which are listed and released with the
// others. The step run by hand (`by_hand`) fails when the record cannot be
// read (IoError): its charges would hold nothing. Its lines go to `notes`.
platform::db::Connection OpenDatabase(const std::filesystem::path& app_dir,
                                      const std::filesystem::path& folder,
                                      bool by_hand, std::ostream& notes) {
  const HandSetSettings settings =
      ReadHandSetSettings(platform::files::SiteSettingsFile(app_dir),
                          platform::secret::DefaultKeyFile());
  const platform::db::ConnectionSpec spec =
      BackendConnectionSpec(settings, app_dir);
  platform::db::Connection conn = platform::db::Connection::Open(spec);
  // The computer name is taken from `folder`, so a start step run on another counter's folder acts
  // for that counter.
  const std::string computer = platform::proc::SiteComputerName(folder);
  try {
    // Only the by-hand step takes in `folder`'s older scan charges; otherwise the plain start step
    // runs on `app_dir`.
    for (const std::string& note :
         !by_hand ? backoffice::common::StartDatabase(conn, app_dir, computer,
                                                      spec.user_id)
                  : backoffice::common::StartDatabaseForFolder(
                        conn, app_dir, folder, computer, spec.user_id)) {
      notes << kName << ": " << note << "\n";
    }
  } catch (const backoffice::common::SchemaNotMadeError& error) {
    // Turned into a plain runtime_error so the caller's catch prints its Chinese text and exits 1.
    throw std::runtime_error("数据库" + error.Chinese());
  }
  return conn;
}

// One line of `in`; when it is the terminal, asked for on `err` and not
// echoed.
std::string ReadPassword(std::istream& in, std::ostream& err) {
  termios saved{};
  // Prompting and hiding input happen only when reading std::cin from a terminal whose settings
  // can be read. Piped input is read silently, with the terminal left untouched.
  const bool terminal = &in == &std::cin && ::isatty(STDIN_FILENO) == 1 &&
                        ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    err << "密码: " << std::flush;
    termios quiet = saved;
    // Only ECHO is cleared; canonical mode stays, so getline still gets a whole edited line.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string password;
  std::getline(in, password);
  // Restores the saved settings. The newline stands in for the Enter that was not echoed.
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    err << "\n";
  }
  // Drops a trailing CR so input with CR LF line ends gives the same password.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return password;
}

}  // namespace

std::optional<int> ScanTradeCommand(int argc, const char* const* argv,
                                    const std::filesystem::path& app_dir,
                                    std::istream& in, std::ostream& out,
                                    std::ostream& err) {
  // nullopt lets the caller try its other options.
  if (argc < 2) return std::nullopt;
  const std::string_view option = argv[1];
  if (option != "--scan-trades" && option != "--release-scan" &&
      option != "--mark-scan" && option != "--start-step") {
    return std::nullopt;
  }
  bool ask = false;
  if (option == "--scan-trades") {
    // Accepts argc 2, or argc 3 only when argv[2] is --ask.
    if (argc > 3 || (argc == 3 && std::string_view(argv[2]) != "--ask")) {
      return platform::proc::RefuseCommandLine(
          kName, "--scan-trades takes only --ask");
    }
    ask = argc == 3;
  } else if (option == "--release-scan" && argc != 5) {
    return platform::proc::RefuseCommandLine(
        kName, "--release-scan needs TRADE_NO EMP_ID REASON");
  } else if (option == "--mark-scan" && argc != 6) {
    return platform::proc::RefuseCommandLine(
        kName, "--mark-scan needs TRADE_NO refunded|booked EMP_ID REASON");
  } else if (option == "--start-step" && argc > 3) {
    return platform::proc::RefuseCommandLine(
        kName, "--start-step takes one FOLDER at most");
  }
  try {
    if (option == "--start-step") {
      // A relative FOLDER is made absolute against the current directory.
      const std::filesystem::path folder =
          argc == 3 ? std::filesystem::absolute(argv[2]) : app_dir;
      if (!std::filesystem::is_directory(folder)) {
        throw std::runtime_error("没有此程序目录 (no such folder): " +
                                 folder.string());
      }
      (void)OpenDatabase(app_dir, folder, /*by_hand=*/true, out);
      // The connection is only opened for the start step's effects, and it is discarded.
      out << kName << ": 启动步骤已完成: " << folder.string() << "\n";
      return 0;
    }
    // The start step's notes go to `err`, so standard output carries only the result.
    platform::db::Connection conn =
        OpenDatabase(app_dir, app_dir, /*by_hand=*/false, err);
    if (option == "--mark-scan") {
      // The password is read only after the database has opened, so a broken setting fails before
      // the operator is asked.
      const std::string password = ReadPassword(in, err);
      // The time passed along is read through the database connection, not from this machine's
      // clock.
      out << backoffice::common::MarkScanReleaseByHand(
                 conn, argv[2], argv[3], argv[4], password, argv[5],
                 backoffice::common::ServerClock::Read(conn).Now())
          << "\n";
      return 0;
    }
    if (option == "--scan-trades") {
      out << backoffice::common::ScanTradeListing(
          conn, app_dir, ask,
          backoffice::common::ServerClock::Read(conn).Now());
      return 0;
    }
    // Only --release-scan reaches here, since the other options have returned.
    const std::string password = ReadPassword(in, err);
    out << backoffice::common::ReleaseScanTradeByHand(
               conn, app_dir, argv[2], argv[3], password, argv[4],
               backoffice::common::ServerClock::Read(conn).Now())
        << "\n";
    return 0;
  } catch (const std::exception& error) {
    // Covers the database, settings and folder errors above, each as one line with status 1.
    err << kName << ": " << error.what() << "\n";
    return 1;
  }
}

}  // namespace backend
