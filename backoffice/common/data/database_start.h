// The one step every program of this build runs on the restaurant's
// database when it starts, before it serves anything: the tables and
// indexes this build adds (db/schema_upgrade.h), the day of the first start
// of a build that records the handheld requests (H_S_FirstStart), then the
// scan charges an older checkout kept in its program folder
// (scan_trade_record.h) moved into H_C_ScanTrade, where every counter sees
// them before it can settle their bills, and the trades whose bills were
// settled another way meanwhile ended with a record. The back-end runs it at
// its start, each back-office library at the first connection of its
// process. Text is UTF-8. Any thread, one connection each.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/date_time.h"
#include "platform/db/db_error.h"

namespace backoffice::common {

// The database lacks tables this build needs and its role may not make
// them: the start ends here (trying again will not mend it). The statements
// the database's owner runs are in sql_file().
class SchemaNotMadeError : public platform::db::DbUnusableError {
 public:
  SchemaNotMadeError(std::vector<std::string> tables,
                     std::filesystem::path sql_file, std::string reason);
  const std::vector<std::string>& tables() const { return tables_; }
  const std::filesystem::path& sql_file() const { return sql_file_; }
  // The database's own word (PostgreSQL: "permission denied for schema
  // public").
  const std::string& reason() const { return reason_; }
  // "缺少表 A, B (用户不能建表: 由数据库所有者执行 FILE)".
  std::string Chinese() const;
  // "lacks the tables A, B and may not make them (its owner runs FILE)".
  std::string English() const;

 private:
  std::vector<std::string> tables_;
  std::filesystem::path sql_file_;
  std::string reason_;
};

// Where the statements for the owner are written: "log/schema_upgrade.sql"
// of the program folder.
std::filesystem::path SchemaUpgradeSqlFile(
    const std::filesystem::path& app_dir);

// Runs the start step on `conn` for the program folder `app_dir`, whose
// counter is `computer_name` (H_S_CounterComputer, any case; the trades it
// adopts name it) and whose role is `role` (the connection's user, given the
// rights on the tables the owner makes). Returns one line for the run log
// for each thing it did (a table made, an index left out, a trade taken in
// or ended). A folder record that cannot be read or removed is such a line
// too (one that was stored is found stored at the next start). Throws
// SchemaNotMadeError (after writing the owner's statements; IoError when
// they cannot be written) and DbError when the database does not answer.
std::vector<std::string> StartDatabase(platform::db::Connection& conn,
                                       const std::filesystem::path& app_dir,
                                       std::string_view computer_name,
                                       std::string_view role);

// The start step run by hand for the program folder `app_dir` (whose log
// takes the owner's statements), on the older checkout's record of `folder`
// (a counter's program folder, `computer_name` its counter): as
// StartDatabase, but a record of `folder` that cannot be read fails the step
// (platform::core::IoError): its charges would hold nothing.
std::vector<std::string> StartDatabaseForFolder(
    platform::db::Connection& conn, const std::filesystem::path& app_dir,
    const std::filesystem::path& folder, std::string_view computer_name,
    std::string_view role);

// The step of H_S_FirstStart that StartDatabase records: the first start of
// a build that records every handheld request it books (H_C_HandSetRequest).
inline constexpr std::string_view kRequestRecordsStep = "HandSetRequest";

// When the database first met `step` (the server's clock then); nullopt when
// it never did. Throws DbError.
std::optional<platform::db::DateTime> FirstStartOf(
    platform::db::Connection& conn, std::string_view step);

// What a checkout does at each bill's opening with the charges an older
// checkout of `app_dir` left of unknown outcome: each goes into
// H_C_ScanTrade under its bill number, open unless its payment was booked
// meanwhile, and leaves the folder's record once stored. One whose number
// another trade holds stays in the folder with a line naming the bill and
// the record. When the record held any, EndScanTradesOfSettledBills. Returns
// StartDatabase's lines (a record that cannot be read is one). Throws
// DbError.
std::vector<std::string> AdoptFolderScanTrades(
    platform::db::Connection& conn, const std::filesystem::path& app_dir,
    std::string_view computer_name);

// The part of StartDatabase that ends the trades of unknown outcome whose
// bills were settled another way (a record taken in after its bill was
// settled at a counter that had not met it): each is released with a record
// (BillSettled) that waits for a person to refund or book it, so that no
// trade stays open for good. Returns a line for each. Throws DbError.
std::vector<std::string> EndScanTradesOfSettledBills(
    platform::db::Connection& conn);

}  // namespace backoffice::common
