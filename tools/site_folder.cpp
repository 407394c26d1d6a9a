/*
 * Builds a throwaway program folder for a run: a unique directory with its txt, prints and msg
 * subfolders, the programs and their libraries linked or copied in, and a database that is either
 * the one given or a SQLite file inside the folder. It is filled with the demo data and an
 * optional seed, handSet.ini and the handheld registry are written, and environment variables are
 * set for the processes started later. The destructor deletes the folder unless keep was asked
 * for.
 */
#include "tools/site_folder.h"

#include <stdlib.h>

#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "db/demo_data.h"
#include "platform/db/transaction.h"
#include "platform/files/atomic_file.h"

namespace tools {

namespace fs = std::filesystem;

platform::db::ConnectionSpec ParseDriverConnection(const std::string& text) {
  // A semicolon selects the ADO-style parser; a string like "host=x dbname=y" goes to the libpq
  // parser, and either failure throws with the parser's reason.
  const bool ado = text.find(';') != std::string::npos;
  auto parsed = ado ? platform::db::ParseConnectionString(text)
                    : platform::db::ParseLibpqConnectionString(text);
  if (!parsed) throw std::runtime_error("--connection: " + parsed.reason());
  return parsed.value();
}

void AddDesk(platform::db::Connection& conn, const std::string& id,
             const std::string& name) {
  // One row in H_B_Table with the given id and name and fixed values in every other column, run on
  // the caller's connection.
  conn.Execute(
      "INSERT INTO H_B_Table (Table_ID, Table_Name, Table_Type, Hall_ID, "
      "UseState, ServiceRate, CashCounter, HandsetPort, HsPrintKtBillCmpt, "
      "PrtBillComputer, HsPrtBillComputer, PrtPayBillCnt) "
      "VALUES (?, ?, 1, 1, 0, 0, '', '', 0, '', '', 1)",
      {id, name});
}

SiteFolder::SiteFolder(const fs::path& parent, std::string_view prefix,
                       const SiteFolderSetup& setup, bool keep)
    : keep_(keep) {
  std::string pattern = (parent / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp replaces the XXXXXX in place, which the writable string buffer allows.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a program folder in " +
                             parent.string());
  }
  dir_ = pattern;
  try {
    Prepare(setup);
  } catch (...) {
    std::error_code ignored;
    if (!keep_) fs::remove_all(dir_, ignored);
    throw;
  }
}

SiteFolder::~SiteFolder() {
  if (keep_) {
    std::printf("program folder kept: %s\n", dir_.c_str());
    return;
  }
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

void SiteFolder::Prepare(const SiteFolderSetup& setup) {
  fs::create_directories(dir_ / "txt");
  fs::create_directories(dir_ / "prints");
  fs::create_directories(dir_ / "msg");
  fs::permissions(dir_ / "msg", fs::perms::owner_all);
  // The programs and the libraries QvHandSet loads from its own folder.
  std::vector<fs::path> files = {setup.bin / "QvHandSet", setup.bin / "ZQ"};
  for (const auto& entry : fs::directory_iterator(setup.bin)) {
    if (entry.path().extension() == ".so") files.push_back(entry.path());
  }
  for (const fs::path& file : files) {
    std::error_code error;
    // A hard link is tried first; when it fails, for example across file systems, the file is
    // copied, and a failed copy throws.
    fs::create_hard_link(file, dir_ / file.filename(), error);
    if (error) fs::copy_file(file, dir_ / file.filename());
  }
  if (setup.database) {
    spec_ = *setup.database;
  } else {
    spec_.backend = platform::db::Backend::kSqlite;
    spec_.provider = "SQLite";
    spec_.data_source = (dir_ / setup.sqlite_file).string();
  }
  {
    platform::db::Connection conn = platform::db::Connection::Open(spec_);
    // A database that already holds H_C_BillInfo is refused rather than having the demo data mixed
    // into it.
    if (conn.TableExists("H_C_BillInfo")) {
      throw std::runtime_error(
          "the database of --connection holds tables already: give an empty "
          "one");
    }
    db::DemoOptions demo;
    demo.counter_name = "POS1";
    db::MakeDemoDatabase(conn, demo);
    if (setup.seed) {
      // The seed runs after the demo data in one transaction of its own.
      platform::db::Transaction tx(conn);
      setup.seed(conn);
      tx.Commit();
    }
  }
  // The ini uses CRLF line ends and takes its ConnString from the same spec the folder filled.
  platform::files::WriteFileAtomically(
      dir_ / "SystemSet" / "handSet.ini",
      "[HandSetInfo]\r\nStartWait=0\r\nAutoUpdateDishs=1\r\nConnString=" +
          platform::db::FormatConnectionString(spec_) +
          "\r\n[Printers]\r\n*=" + setup.printers + "\r\n");
  WriteHandheldRegistry(dir_, setup.handhelds);
  ::setenv("QV_ZQ_PORT", std::to_string(port_.number()).c_str(), 1);
  ::setenv("QV_MSG_DIR", (dir_ / "msg").c_str(), 1);
  ::setenv("QV_COMPUTER_NAME", "POS1", 1);
}

}  // namespace tools
