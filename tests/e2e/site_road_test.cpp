// A restaurant installs the suite and serves, as README.md's "Running a site"
// says: the test takes the steps' shell lines and settings blocks from the
// README itself and runs them in a fresh root, with the stand-ins of one
// table for what a test cannot run (the machine's package manager, systemd,
// the service user). Once the service runs, two handhelds play through the
// real gateway with the simulator (log in, open, order, pre-bill, total,
// pay) and the printer folder is read; then the README's backup and restore,
// after which the bills go on from the restored ones. Installed from the
// optimised build by CMake and from the Debian package unpacked, on SQLite
// and on the test PostgreSQL server (QV_TEST_PG).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "backoffice/common/print/ticket_test_support.h"
#include "platform/db/connection.h"
#include "platform/db/pg_test_database.h"
#include "platform/text/cp936.h"
#include "tests/e2e/readme_site_steps.h"
#include "tests/e2e/running_program.h"
#include "tests/e2e/site_install.h"
#include "tests/e2e/suite_app_dir.h"
#include "tools/loopback_port.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using platform::db::Backend;

// What a site line becomes in this test, which is no machine's root, has
// neither systemd nor a service user, and runs beside other tests. The first
// two are rewritten wherever they stand in a line; the others stand for a
// whole line, by how it begins (as the README writes it). A line that none
// stands for runs in bash, its places replaced (Placed below).
enum class Stand {
  kAsTestUser,     // the rest as the test's own user
  kAsServerOwner,  // the rest as the test server's owner
  kUnpack,         // the package unpacked into the test's root
  kCmakeInstall,   // the optimised build installed into the program folder
  kNothing,
  kWriteBlock,  // the README's block for the file written into it
  kUnitThere,
  kStart,  // the unit's ExecStart, as systemd starts it
  kStop,
  kChangeFolder,
};
struct StandIn {
  std::string_view command;
  Stand stand;
  std::string_view instead;
};
constexpr StandIn kStandIns[] = {
    {"runuser -u qvhandset -- ", Stand::kAsTestUser,
     "the test's own user is the service user"},
    {"runuser -u postgres -- ", Stand::kAsServerOwner,
     "the owner of the QV_TEST_PG server and its database (PGHOST, PGPORT, "
     "PGUSER, PGDATABASE) in place of the local postgres account"},
    {"apt install ./qvhandset_", Stand::kUnpack,
     "dpkg-deb -x of the package into the test's root (its postinst makes "
     "the user and chowns: no user here)"},
    {"dpkg -i ", Stand::kUnpack, "as apt install"},
    {"./dev install /opt/qvhandset", Stand::kCmakeInstall,
     "cmake --install of the optimised build the tests run, without a "
     "second build"},
    {"useradd ", Stand::kNothing, "the test's own user is the service user"},
    {"chown ", Stand::kNothing, "the test's own user owns every file"},
    {"editor ", Stand::kWriteBlock,
     "the README's block for that file, written as a person would type it"},
    {"systemctl link ", Stand::kUnitThere, "the unit file is where it names"},
    {"systemctl enable --now qvhandset", Stand::kStart,
     "ExecStart of the installed unit in its WorkingDirectory with its "
     "UMask, the handhelds on a port of the test's own (QV_ZQ_PORT)"},
    {"systemctl start qvhandset", Stand::kStart, "as enable --now"},
    {"systemctl stop qvhandset", Stand::kStop,
     "SIGTERM, as systemd stops it, and its exit 0 awaited"},
    {"cd ", Stand::kChangeFolder, "the folder of the lines that follow"},
};

// The handhelds of the README's step 5 and the demo's employees.
constexpr const char* kFirstHandheld = "PDA00001";
constexpr const char* kSecondHandheld = "PDA00002";

// The round of the first handheld: its desk's bill ordered, its pre-bill
// printed, totalled (38 + 1.50) and paid.
constexpr const char* kRound =
    "login 0001 1234\n"
    "open A001 2\n"
    "order A001 02101@份 03101@份\n"
    "print A001\n"
    "total A001\n"
    "pay A001 Cash=39.5\n";
const char* const kDishes[] = {"宫保鸡丁", "米饭"};

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string RandomSuffix() {
  std::random_device device;
  const char* digits = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 8; ++i) suffix += digits[device() % 36];
  return suffix;
}

std::string Quoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

mode_t ModeOf(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

struct Road {
  const char* install;   // "build" or "package", as the README's markers
  const char* database;  // "sqlite" or "postgresql"
};

void PrintTo(const Road& road, std::ostream* out) {
  *out << road.install << " " << road.database;
}

class SiteRoadTest : public testing::TestWithParam<Road> {
 protected:
  void SetUp() override {
    install_ = GetParam().install;
    database_ = GetParam().database;
    if (!SuiteAppDir::HasBuiltProgram("ZQ") ||
        !SuiteAppDir::HasBuiltProgram("handheld_sim")) {
      GTEST_SKIP() << "the programs are not built in " << BuiltAppDir();
    }
    if (install_ == "package") {
      package_ = SitePackage();
      if (!package_) {
        GTEST_SKIP() << "no site package (./dev package makes it in "
                        "build/package, or name it in QV_PACKAGE)";
      }
    }
    if (database_ == "postgresql") {
      server_ = platform::db::TestPgDatabase::ServerFromEnvironment();
      if (!server_) GTEST_SKIP() << "QV_TEST_PG is not set";
      site_database_ = "qvsite_" + RandomSuffix();
    }
    {
      RunningProgram help(BuiltAppDir() / "ZQ", {"--help"}, scratch_.path());
      help.WaitForExit();
      if (help.output().find("--add-handheld") == std::string::npos) {
        GTEST_SKIP() << "waits for `ZQ --add-handheld`: the README's "
                        "handhelds are registered with it";
      }
    }
    root_ = scratch_.path() / "root";
    prefix_ = root_ / "opt" / "qvhandset";
    backups_ = root_ / "var" / "backups" / "qvhandset";
    fs::create_directories(root_);
    folder_ = scratch_.path();
    port_ = tools::FreeLoopbackPort();
  }

  void TearDown() override {
    if (service_) {
      EXPECT_EQ(service_->Stop(), 0) << service_->output();
      if (HasFailure()) std::cerr << service_->output();
      service_.reset();
    }
    if (HasFailure() && fs::exists(prefix_)) {
      std::cerr << "----- the program folder's logs\n";
      for (const char* folder : {"log", "RunLog"}) {
        std::error_code error;
        for (fs::recursive_directory_iterator it(prefix_ / folder, error), end;
             !error && it != end; it.increment(error)) {
          if (it->is_regular_file()) {
            std::cerr << it->path() << "\n" << ReadText(it->path()) << "\n";
          }
        }
      }
    }
    if (server_ && !site_database_.empty()) {
      try {
        platform::db::Connection conn =
            platform::db::Connection::Open(*server_);
        conn.Execute("DROP DATABASE IF EXISTS " + site_database_ +
                     " WITH (FORCE)");
        conn.Execute("DROP ROLE IF EXISTS " + site_database_);
      } catch (const std::exception& error) {
        ADD_FAILURE() << "cannot drop " << site_database_ << ": "
                      << error.what();
      }
    }
  }

  // The places of the README replaced by the test's own: its root, and on
  // PostgreSQL the test server and a role and database of this test's.
  std::string Placed(std::string text) const {
    ReplaceAll(text, "/opt/qvhandset", prefix_.string());
    ReplaceAll(text, "/var/backups/qvhandset", backups_.string());
    if (server_) {
      const std::string port = std::to_string(server_->port.value_or(5432));
      ReplaceAll(text, "host=localhost port=5432",
                 "host=" + server_->data_source + " port=" + port);
      ReplaceAll(text, "Data Source=localhost;Port=5432",
                 "Data Source=" + server_->data_source + ";Port=" + port);
      ReplaceAll(text, "qvsite", site_database_);
    }
    return text;
  }

  // A path of the installed unit inside the test's root (the package's unit
  // names /opt/qvhandset; CMake wrote the prefix it installed to).
  fs::path Rooted(const std::string& path) const {
    if (path.rfind(root_.string() + "/", 0) == 0) return path;
    return root_ / fs::path(path).relative_path();
  }

  // Runs the README's site blocks of this road in order.
  void RunReadme() {
    const std::string readme = ReadText(fs::path(QV_SOURCE_DIR) / "README.md");
    blocks_ = ReadSiteBlocks(readme, "## Running a site");
    bool ran_any = false;
    for (const SiteBlock& block : blocks_) {
      if (!BlockIsFor(block, install_, database_) || !block.file.empty()) {
        continue;
      }
      for (const std::string& line : block.lines) {
        SCOPED_TRACE("README.md line " + std::to_string(block.line_number) +
                     "+: " + line);
        RunLine(line);
        ran_any = true;
        if (HasFatalFailure()) return;
      }
    }
    ASSERT_TRUE(ran_any) << "no site step for " << install_ << " and "
                         << database_;
    ASSERT_GE(starts_, 2) << "the README never started the service again "
                             "after the restore";
  }

  void RunLine(std::string line) {
    for (const StandIn& stand_in : kStandIns) {
      if (stand_in.stand == Stand::kAsTestUser) {
        ReplaceAll(line, stand_in.command, "");
      } else if (stand_in.stand == Stand::kAsServerOwner &&
                 line.find(stand_in.command) != std::string::npos) {
        ASSERT_TRUE(server_) << "a PostgreSQL step on " << database_;
        ReplaceAll(line, stand_in.command,
                   "env PGHOST=" + Quoted(server_->data_source) + " PGPORT=" +
                       std::to_string(server_->port.value_or(5432)) +
                       " PGUSER=" + Quoted(server_->user_id) +
                       " PGDATABASE=" + Quoted(server_->initial_catalog) + " ");
      }
    }
    for (const StandIn& stand_in : kStandIns) {
      if (line.rfind(stand_in.command, 0) != 0) continue;
      const std::string rest = line.substr(stand_in.command.size());
      switch (stand_in.stand) {
        case Stand::kAsTestUser:
        case Stand::kAsServerOwner:
          break;
        case Stand::kUnpack:
          return Run("/usr/bin/dpkg-deb",
                     {"-x", package_->string(), root_.string()});
        case Stand::kCmakeInstall:
          return Run(QV_CMAKE_COMMAND,
                     {"--install", BuiltAppDir().parent_path().string(),
                      "--prefix", prefix_.string()});
        case Stand::kNothing:
          return;
        case Stand::kWriteBlock:
          return WriteBlock(rest);
        case Stand::kUnitThere:
          ASSERT_EQ(Placed(rest), (prefix_ / "qvhandset.service").string());
          ASSERT_TRUE(fs::is_regular_file(Placed(rest)));
          return;
        case Stand::kStart:
          return Start();
        case Stand::kStop:
          return Stop();
        case Stand::kChangeFolder:
          folder_ = Placed(rest);
          ASSERT_TRUE(fs::is_directory(folder_)) << folder_;
          return;
      }
    }
    RunShell(Placed(line));
  }

  void Run(const fs::path& program, const std::vector<std::string>& args) {
    RunningProgram run(program, args, folder_);
    const std::optional<int> status = run.WaitForExit();
    ASSERT_EQ(status, 0) << run.output();
  }
  void RunShell(const std::string& line) {
    Run("/bin/bash", {"-e", "-o", "pipefail", "-c", line});
  }

  // `editor FILE`: the block the README gives for FILE on this road.
  void WriteBlock(const std::string& file) {
    const SiteBlock* found = nullptr;
    for (const SiteBlock& block : blocks_) {
      if (block.file == file && BlockIsFor(block, install_, database_)) {
        ASSERT_EQ(found, nullptr) << "two blocks for " << file;
        found = &block;
      }
    }
    ASSERT_NE(found, nullptr) << "the README gives no " << file << " for "
                              << install_ << " and " << database_;
    std::string text;
    for (const std::string& line : found->lines) text += line + "\n";
    std::ofstream out(folder_ / file, std::ios::binary);
    out << Placed(text);
    ASSERT_TRUE(out.flush()) << folder_ / file;
  }

  // `systemctl start`: the unit's program as systemd runs it.
  void Start() {
    ASSERT_FALSE(service_) << "the service runs already";
    const auto keys = UnitKeys(ReadText(prefix_ / "qvhandset.service"));
    ASSERT_TRUE(keys.count("ExecStart") && keys.count("WorkingDirectory"));
    const mode_t umask_value = static_cast<mode_t>(
        std::stoi(keys.count("UMask") ? keys.at("UMask") : "0022", nullptr, 8));
    ::setenv("QV_ZQ_PORT", std::to_string(port_).c_str(), 1);
    const mode_t previous = ::umask(umask_value);
    service_ = std::make_unique<RunningProgram>(
        Rooted(keys.at("ExecStart")), std::vector<std::string>{},
        Rooted(keys.at("WorkingDirectory")));
    ::umask(previous);
    ::unsetenv("QV_ZQ_PORT");
    ASSERT_TRUE(service_->WaitUntil([this] {
      return tools::PortAccepts(port_);
    })) << "the gateway never listened on "
        << port_ << "\n"
        << service_->output();
    ++starts_;
    if (starts_ == 1) {
      PlayTheRound();
    } else {
      CheckTheRestore();
    }
  }

  void Stop() {
    ASSERT_TRUE(service_) << "the service does not run";
    if (stops_ == 0) OrderAfterTheBackup();
    ++stops_;
    EXPECT_EQ(service_->Stop(), 0) << service_->output();
    service_.reset();
  }

  // The simulator plays `script` as handheld `uid` through the gateway.
  void Play(const char* uid, const std::string& script) {
    const fs::path file = scratch_.path() / "round.txt";
    {
      std::ofstream out(file, std::ios::binary);
      out << script;
    }
    RunningProgram sim(BuiltAppDir() / "handheld_sim",
                       {"script", "--port", std::to_string(port_), "--uid", uid,
                        "--timeout-ms", "60000", "--strict", file.string()},
                       scratch_.path());
    ASSERT_EQ(sim.WaitForExit(), 0) << sim.output() << service_->output();
  }

  platform::db::Connection OpenSiteDatabase() const {
    if (!server_) {
      platform::db::ConnectionSpec spec;
      spec.backend = Backend::kSqlite;
      spec.data_source = (prefix_ / "qvdemo.db").string();
      return platform::db::Connection::Open(spec);
    }
    platform::db::ConnectionSpec spec = *server_;
    spec.initial_catalog = site_database_;
    return platform::db::Connection::Open(spec);
  }

  // Bill_ID of the bills of `desk`, oldest first.
  std::vector<std::string> BillsOf(const char* desk) const {
    platform::db::Connection conn = OpenSiteDatabase();
    std::vector<std::string> bills;
    for (const platform::db::Row& row :
         conn.Query("SELECT Bill_ID FROM H_C_BillInfo WHERE Table_ID = ? "
                    "ORDER BY Bill_ID",
                    {std::string(desk)})) {
      bills.push_back(row.AsText("Bill_ID"));
    }
    return bills;
  }

  // The print jobs that hold `gbk`.
  std::vector<std::string> JobsWith(const std::string& utf8) const {
    const std::string gbk = platform::text::ToGbk(utf8).bytes();
    std::vector<std::string> jobs;
    for (std::string& job :
         backoffice::common::testing::FolderJobs(prefix_ / "prints")) {
      if (job.find(gbk) != std::string::npos) jobs.push_back(std::move(job));
    }
    return jobs;
  }

  // The first handheld's round, and what the printer folder holds then: the
  // kitchen ticket, the pre-bill and the receipt of the desk's dishes.
  void PlayTheRound() {
    Play(kFirstHandheld, kRound);
    if (HasFatalFailure()) return;
    const std::vector<std::string> pre_bills = JobsWith("结帐单");
    const std::vector<std::string> receipts = JobsWith("存档单");
    ASSERT_EQ(pre_bills.size(), 1u) << "the pre-bill of print A001";
    ASSERT_EQ(receipts.size(), 1u) << "the receipt, switched on (SWx06)";
    // The kitchen tickets go out after the order's commit, each dish on one.
    std::string kitchen;
    const auto all_in_kitchen = [&] {
      kitchen.clear();
      for (const std::string& job :
           backoffice::common::testing::FolderJobs(prefix_ / "prints")) {
        if (job != pre_bills[0] && job != receipts[0]) kitchen += job;
      }
      for (const char* dish : kDishes) {
        if (kitchen.find(platform::text::ToGbk(dish).bytes()) ==
            std::string::npos) {
          return false;
        }
      }
      return true;
    };
    EXPECT_TRUE(service_->WaitUntil(all_in_kitchen))
        << "no kitchen ticket of every dish";
    for (const char* dish : kDishes) {
      SCOPED_TRACE(dish);
      const std::string gbk = platform::text::ToGbk(dish).bytes();
      EXPECT_NE(pre_bills[0].find(gbk), std::string::npos) << "pre-bill";
      EXPECT_NE(receipts[0].find(gbk), std::string::npos) << "receipt";
    }
    const std::vector<std::string> bills = BillsOf("A001");
    ASSERT_EQ(bills.size(), 1u);
    settled_bill_ = bills[0];
  }

  // Before the restore stops the service: a bill the backup does not hold.
  void OrderAfterTheBackup() {
    Play(kSecondHandheld,
         "login 0002 5678\nopen A002 2\norder A002 02102@份\n");
    const std::vector<std::string> bills = BillsOf("A002");
    ASSERT_EQ(bills.size(), 1u);
    lost_bill_ = bills[0];
    EXPECT_EQ(std::stoll(lost_bill_), std::stoll(settled_bill_) + 1);
  }

  // After the restore: the settled bill is back, the later one gone, and
  // the next bill takes the number after the restored ones.
  void CheckTheRestore() {
    EXPECT_EQ(BillsOf("A001"), std::vector<std::string>{settled_bill_});
    EXPECT_TRUE(BillsOf("A002").empty());
    Play(kSecondHandheld, "login 0002 5678\nopen A003 1\n");
    EXPECT_EQ(BillsOf("A003"), std::vector<std::string>{lost_bill_});
    if (!server_) {
      EXPECT_EQ(ModeOf(prefix_ / "qvdemo.db"), 0600u);
      EXPECT_EQ(ModeOf(backups_ / "qvdemo.db"), 0600u);
    } else {
      EXPECT_EQ(ModeOf(backups_ / (site_database_ + ".dump")), 0600u);
    }
  }

  SuiteAppDir scratch_;
  std::string install_;
  std::string database_;
  std::optional<fs::path> package_;
  std::optional<platform::db::ConnectionSpec> server_;
  std::string site_database_;
  fs::path root_;
  fs::path prefix_;
  fs::path backups_;
  fs::path folder_;
  std::uint16_t port_ = 0;
  std::vector<SiteBlock> blocks_;
  std::unique_ptr<RunningProgram> service_;
  int starts_ = 0;
  int stops_ = 0;
  std::string settled_bill_;
  std::string lost_bill_;
};

TEST_P(SiteRoadTest, TheReadmeStepsInstallASiteThatServesAndRestores) {
  RunReadme();
}

INSTANTIATE_TEST_SUITE_P(
    Roads, SiteRoadTest,
    testing::Values(Road{"build", "sqlite"}, Road{"build", "postgresql"},
                    Road{"package", "sqlite"}, Road{"package", "postgresql"}),
    [](const auto& info) {
      std::string name =
          std::string(info.param.install) + "_" + info.param.database;
      name[0] = static_cast<char>(name[0] - 'a' + 'A');
      const std::size_t underscore = name.find('_');
      name.erase(underscore, 1);
      name[underscore] = static_cast<char>(name[underscore] - 'a' + 'A');
      return name;
    });

}  // namespace
}  // namespace e2e
