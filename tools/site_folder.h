// What the load drivers set up before they start the real suite: a program
// folder of their own with the built programs and their libraries, the demo
// restaurant in its database, handSet.ini with every printer as the folder
// prints/ (or the sink the setup names), the registered handhelds, and the
// environment that points the programs at a handheld port the folder holds
// (LoopbackPort) and a private window folder. Test tools only; one thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/connection_string.h"
#include "tools/handheld_registry.h"
#include "tools/loopback_port.h"

namespace tools {

// A driver's --connection: an ADO string or a libpq keyword string. Throws
// std::runtime_error naming the option.
platform::db::ConnectionSpec ParseDriverConnection(const std::string& text);

// Adds desk `id` (hall 1, type 1, no service charge) named `name`.
void AddDesk(platform::db::Connection& conn, const std::string& id,
             const std::string& name);

struct SiteFolderSetup {
  std::filesystem::path bin;  // where QvHandSet, ZQ and the .so files are
  // An empty database to fill, or nullopt for a new SQLite file in the
  // folder named `sqlite_file`.
  std::optional<platform::db::ConnectionSpec> database;
  std::string sqlite_file = "site.db";
  std::vector<RegisteredHandheld> handhelds;
  // More rows after the demo restaurant, in its own transaction.
  std::function<void(platform::db::Connection&)> seed;
  // Where every printer prints: handSet.ini's [Printers] "*" setting.
  std::string printers = "folder:prints";
};

class SiteFolder {
 public:
  // Makes `parent`/`prefix`-XXXXXX and everything of `setup` in it, and sets
  // QV_ZQ_PORT, QV_MSG_DIR and QV_COMPUTER_NAME (POS1, the demo's counter 1)
  // of this process for the programs it starts. Throws std::runtime_error
  // (a database that holds tables already), DbError or IoError; the folder
  // is removed then.
  SiteFolder(const std::filesystem::path& parent, std::string_view prefix,
             const SiteFolderSetup& setup, bool keep);
  // Removes the folder unless it is to be kept (then its path is printed).
  ~SiteFolder();
  SiteFolder(const SiteFolder&) = delete;
  SiteFolder& operator=(const SiteFolder&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  const platform::db::ConnectionSpec& spec() const { return spec_; }
  std::uint16_t port() const { return port_.number(); }

 private:
  void Prepare(const SiteFolderSetup& setup);

  std::filesystem::path dir_;
  bool keep_ = false;
  platform::db::ConnectionSpec spec_;
  LoopbackPort port_;  // held while the folder is there
};

}  // namespace tools
