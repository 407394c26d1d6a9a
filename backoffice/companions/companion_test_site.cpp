/*
 * Builds a throwaway program folder with its own database for the companions' tests. The
 * constructor makes a fresh folder under the temp directory, picks SQLite in that folder or a
 * PostgreSQL test database, and fills it with the demo data first and then the companion rows. The
 * companion rows go in one transaction. WriteFile converts UTF-8 text to GBK and sets mode 0600,
 * so script files pass LoadScriptSection's checks. The destructor releases the PostgreSQL database
 * before removing the folder.
 */
#include "backoffice/companions/companion_test_site.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <initializer_list>
#include <stdexcept>

#include "db/demo_data.h"
#include "platform/core/error.h"
#include "platform/db/connection_string.h"
#include "platform/db/insert_row.h"
#include "platform/db/transaction.h"
#include "platform/money/money.h"
#include "platform/text/cp936.h"

namespace backoffice::companions {
namespace {

namespace db = platform::db;

using db::InsertRow;

// Inserts one H_S_Privilege row. Only Pr_A, Pr_B and Pr_J vary; Pr_C to Pr_I are always 0. For
// example, Right(conn, "0002", "QDZK", 1, -1) stores Pr_A = -1 with everything else 0.
void Right(db::Connection& conn, const char* emp, const char* module,
           int operate_type, int pr_a, int pr_b = 0, int pr_j = 0) {
  InsertRow(conn, "H_S_Privilege",
            {{"OperateID", emp},
             {"ModuleID", module},
             {"OperateType", operate_type},
             {"Pr_A", pr_a},
             {"Pr_B", pr_b},
             {"Pr_C", 0},
             {"Pr_D", 0},
             {"Pr_E", 0},
             {"Pr_F", 0},
             {"Pr_G", 0},
             {"Pr_H", 0},
             {"Pr_I", 0},
             {"Pr_J", pr_j}});
}

// Inserts one H_C_BillInfo row with the given table, status, totalled flag and number of guests.
void Bill(db::Connection& conn, const char* bill, const char* table, int status,
          bool totalled, int guests) {
  InsertRow(conn, "H_C_BillInfo",
            {{"Bill_ID", bill},
             {"Bill_Guidcode", "{00000000-0000-0000-0000-000000000000}"},
             {"Table_ID", table},
             {"CurrentStatus", status},
             {"IfBillChecked", totalled},
             {"CustAmount", guests}});
}

// On top of the demo restaurant: the manager 9999 may authorise discounts,
// whole-bill discounts, free meals and underpayments; 0002 has a zero and a
// negative right; 0001 has a right of another OperateType only; 0003 has the
// rights but no password; 0005 to 0007 (password = number) are supervisors
// with limits of their own. Open bills on A001 (not totalled), B001
// (totalled), A002 (totalled, being settled), a settled one on A003.
void SeedCompanionRows(db::Connection& conn) {
  // All of these rows are committed together by the Commit at the end.
  db::Transaction tx(conn);
  Right(conn, "9999", "ZK", 1, 1, 0, 2);
  Right(conn, "9999", "QDZK", 1, 1);
  Right(conn, "9999", "0331", 1, 1);
  Right(conn, "9999", "YHSQ", 1, 1);
  Right(conn, "0002", "ZK", 1, 0);
  Right(conn, "0002", "QDZK", 1, -1);
  // OperateType 2, whereas every other right here has type 1.
  Right(conn, "0001", "ZK", 2, 1);
  // 0003 is inserted here with an empty password before it receives its right.
  InsertRow(conn, "H_B_Employee",
            {{"Emp_id", "0003"}, {"Emp_Name", "王五"}, {"passwords", ""}});
  Right(conn, "0003", "ZK", 1, 1);
  // Supervisors with every right but limits of their own: 0005 gives line
  // discounts down to 80 %, whole-bill ones down to 90 % and up to 20.00 of
  // underpayment; 0006 has no limits row; 0007 a row without limits.
  const std::pair<const char*, const char*> supervisors[] = {
      {"0005", "赵六"}, {"0006", "钱七"}, {"0007", "孙八"}};
  for (const auto& [emp, name] : supervisors) {
    InsertRow(conn, "H_B_Employee",
              {{"Emp_id", emp}, {"Emp_Name", name}, {"passwords", emp}});
    // Each supervisor gets OperateType 1 and Pr_A 1 on each of the four modules.
    for (const char* module : {"ZK", "QDZK", "0331", "YHSQ"}) {
      Right(conn, emp, module, 1, 1);
    }
  }
  // Only 0005 and 0007 get a limits row; 0006 is left without one.
  InsertRow(conn, "H_B_LowDstRate",
            {{"Emp_id", "0005"},
             {"LowDstRate", 80},
             {"LowAllBillDstRate", 90},
             {"MaxFavourableMoney", platform::money::Money::FromYuan(20)}});
  InsertRow(conn, "H_B_LowDstRate",
            {{"Emp_id", "0007"},
             {"LowDstRate", 0},
             {"LowAllBillDstRate", 0},
             {"MaxFavourableMoney", platform::money::Money()}});
  // A001, B001 and A002 carry status 0, 0 and 10, while A003 carries 1.
  Bill(conn, "24010100001", "A001", 0, false, 4);
  Bill(conn, "24010100002", "B001", 0, true, 8);
  Bill(conn, "24010100003", "A002", 10, true, 2);
  Bill(conn, "24010100004", "A003", 1, true, 3);
  tx.Commit();
}

std::filesystem::path NewScratchFolder() {
  // The process id and a counter make each folder name unique within a run and between test
  // processes running at once.
  static std::atomic<int> counter{0};
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("qv-companions-" + std::to_string(::getpid()) + "-" +
       std::to_string(counter++));
  // Clears a folder left behind by an earlier process that had the same pid.
  std::filesystem::remove_all(dir);
  // SystemSet is created up front, the folder the settings files are written to.
  std::filesystem::create_directories(dir / "SystemSet");
  return dir;
}

}  // namespace

bool TestSite::PostgresqlAvailable() {
  return db::TestPgDatabase::ServerFromEnvironment().has_value();
}

TestSite::TestSite(SiteStore store) : app_dir_(NewScratchFolder()) {
  if (store == SiteStore::kPostgresql) {
    const auto server = db::TestPgDatabase::ServerFromEnvironment();
    // A PostgreSQL site is asked for explicitly, so its absence throws rather than quietly falling
    // back to SQLite.
    if (!server) throw std::runtime_error("QV_TEST_PG is not set");
    pg_ = std::make_unique<db::TestPgDatabase>(*server);
    connection_string_ = pg_->ado_connection_string();
  } else {
    db::ConnectionSpec spec;
    spec.backend = db::Backend::kSqlite;
    spec.provider = "SQLite";
    spec.data_source = (app_dir_ / "qv.db").string();
    connection_string_ = db::FormatConnectionString(spec);
  }
  // Open reads connection_string_, so both branches must set it before this line.
  db::Connection conn = Open();
  ::db::MakeDemoDatabase(conn);
  SeedCompanionRows(conn);
}

TestSite::~TestSite() {
  // The PostgreSQL database is released before the folder is removed; the error_code form of
  // remove_all keeps the destructor from throwing.
  pg_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(app_dir_, ignored);
}

db::Connection TestSite::Open() const {
  return db::Connection::Open(connection_string_);
}

std::filesystem::path TestSite::WriteFile(std::string_view relative,
                                          std::string_view text) const {
  const std::filesystem::path file = app_dir_ / std::filesystem::path(relative);
  std::filesystem::create_directories(file.parent_path());
  // The text is converted to GBK like every settings file, so the libraries read it the way they
  // read real ones.
  const std::string bytes = platform::text::ToGbk(text).bytes();
  {
    // The stream is closed at the end of this block, before the mode is set to 0600.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Checked after the write, so both a failed open and a failed write throw.
    if (!out) throw platform::core::IoError("cannot write " + file.string());
  }
  ::chmod(file.c_str(), 0600);
  return file;
}

}  // namespace backoffice::companions
