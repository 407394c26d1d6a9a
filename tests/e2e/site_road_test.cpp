// A restaurant installs the suite and serves, as README.md's "Running a site"
// says: the test takes the steps' shell lines and settings blocks from the
// README itself and runs them in a fresh root, with the stand-ins of one
// table for what a test cannot run (the machine's package manager, systemd,
// the service user). Once the service runs, two handhelds play through the
// real gateway with the simulator (log in, open, order, pre-bill, total,
// pay) and the printer folder is read; then the README's backup and restore,
// after which the bills go on from the restored ones. Installed from the
// optimised build by CMake and from the Debian package unpacked, on SQLite
// and on the test PostgreSQL server (QV_TEST_PG). On PostgreSQL the service
// is also started once on the database before its tables are made; from the
// package, the site is then upgraded in place and the package removed and
// purged as dpkg does where systemd does not run. The settings files are
// written as the installer's editor saves them: UTF-8 with LF (nano) from the
// package, GBK with CR LF from the build, as a file brought from a Windows
// counter, there with a counter 2楼 and kitchen printers 1楼 and 2楼, whose
// GBK bytes are also UTF-8 (楼 is C2 A5, UTF-8 for ¥). Beside it an ASCII
// LocalSysInfo.ini, into which the receipt writes its labels, and in which
// the installer then changes a label with a Linux editor (UTF-8): the next
// receipt prints it.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "backoffice/common/print/ticket_test_support.h"
#include "platform/db/connection.h"
#include "platform/db/pg_test_database.h"
#include "platform/text/cp936.h"
#include "tests/build_tree.h"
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
  kUnitThere,   // the unit file is there; linked as systemctl links it
  kEnable,      // the unit's WantedBy link, then as kStart
  kStart,       // the unit's ExecStart, as systemd starts it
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
    {"systemctl link ", Stand::kUnitThere,
     "the unit file is where it names, and the link systemctl makes to it "
     "in the root's /etc/systemd/system"},
    {"systemctl enable --now qvhandset", Stand::kEnable,
     "the link of the unit's WantedBy target, as systemctl enable makes it, "
     "and ExecStart of the installed unit in its WorkingDirectory with its "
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

// The label of the receipt that the installer changes, and its new text.
constexpr const char* kLabelKey = "itemSubName";
constexpr const char* kDefaultLabel = "菜品金额:";
constexpr const char* kEditedLabel = "菜金合计:";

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
  // The settings files of a Windows counter (GBK, CR LF; the counter 2楼,
  // the kitchen printers 1楼 and 2楼), else of nano (UTF-8, LF).
  bool windows_files;
};

void PrintTo(const Road& road, std::ostream* out) {
  *out << road.install << " " << road.database
       << (road.windows_files ? " windows files" : "");
}

// The counter and the kitchen printers of desks A001 and A002 on a road of
// Windows files, and the folders those print into.
constexpr const char* kWindowsCounter = "2楼";
const std::pair<const char*, const char*> kKitchens[] = {{"A001", "1楼"},
                                                         {"A002", "2楼"}};
std::string KitchenFolder(std::string_view printer) {
  return "kitchen" + std::string(printer.substr(0, 1));
}

class SiteRoadTest : public testing::TestWithParam<Road> {
 protected:
  void SetUp() override {
    install_ = GetParam().install;
    database_ = GetParam().database;
    windows_files_ = GetParam().windows_files;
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
  }

  void TearDown() override {
    if (service_) {
      EXPECT_EQ(service_->Stop(), 0) << service_->output();
      if (HasFailure()) std::cerr << service_->output();
      service_.reset();
    }
    // A service the package's scripts started and a failure left running.
    for (const std::string& process : RunningFromTheFolder()) {
      ADD_FAILURE() << "still running: " << process;
      ::kill(static_cast<pid_t>(std::stol(process)), SIGTERM);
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
    if (windows_files_) ReplaceAll(text, "POS1", kWindowsCounter);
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
    if (line.find("runuser -u postgres -- ") != std::string::npos) {
      // The postgres user cannot enter the program folder (mode 750): its
      // programs complain there ("could not change directory").
      std::string folder = folder_.string();
      if (line.rfind("(cd ", 0) == 0) {
        folder = Placed(line.substr(4, line.find(" &&") - 4));
      }
      ASSERT_NE(
          (fs::path(folder) / "").string().rfind((prefix_ / "").string(), 0),
          0u)
          << "a postgres step run in the program folder " << folder;
    }
    const bool makes_the_database =
        line.find("qv_make_demo_db") != std::string::npos;
    if (database_ == "postgresql" && makes_the_database) {
      StartOnTheEmptyDatabase();
      if (HasFatalFailure()) return;
    }
    RunLineAsWritten(line);
    if (makes_the_database && !HasFatalFailure()) {
      PrintKitchensOnTheirPrinters();
    }
  }

  void RunLineAsWritten(std::string line) {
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
          unit_ = rest;
          return LinkUnit("qvhandset.service");
        case Stand::kEnable: {
          const auto keys = UnitKeys(ReadText(prefix_ / "qvhandset.service"));
          ASSERT_TRUE(keys.count("WantedBy"));
          LinkUnit(keys.at("WantedBy") + ".wants/qvhandset.service");
          return Start();
        }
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

  // `editor FILE`: the block the README gives for FILE on this road, in the
  // folder of the lines.
  void WriteBlock(const std::string& file) { WriteBlockInto(folder_, file); }

  void WriteBlockInto(const fs::path& folder, const std::string& file) {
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
    for (const std::string& line : found->lines) {
      text += line + "\n";
      if (windows_files_ && line == "[Printers]") {
        for (const auto& [desk, printer] : kKitchens) {
          text +=
              std::string(printer) + "=folder:" + KitchenFolder(printer) + "\n";
          fs::create_directories(folder / KitchenFolder(printer));
        }
      }
    }
    text = Placed(text);
    if (windows_files_) {
      ReplaceAll(text, "\n", "\r\n");
      text = platform::text::ToGbk(text).bytes();
    }
    std::ofstream out(folder / file, std::ios::binary);
    out << text;
    ASSERT_TRUE(out.flush()) << folder / file;
    if (file == "SystemSet/handSet.ini") {
      // Beside it the installer keeps a settings file of the libraries, in
      // ASCII.
      std::ofstream local(folder / "SystemSet" / "LocalSysInfo.ini",
                          std::ios::binary);
      local << "[Pay]\nBillType=0\n";
      ASSERT_TRUE(local.flush());
    }
  }

  // On a road of Windows files the kitchen tickets of A001 and A002 go to
  // the printers 1楼 and 2楼, as the tables say.
  void PrintKitchensOnTheirPrinters() {
    if (!windows_files_) return;
    platform::db::Connection conn = OpenSiteDatabase();
    for (const auto& [desk, printer] : kKitchens) {
      conn.Execute("UPDATE H_B_Table SET HandsetPort = ? WHERE Table_ID = ?",
                   {std::string(printer), std::string(desk)});
    }
  }

  // The printer folder of the kitchen tickets of `desk`.
  fs::path KitchenOf(std::string_view desk) const {
    for (const auto& [kitchen_desk, printer] : kKitchens) {
      if (windows_files_ && desk == kitchen_desk) {
        return prefix_ / KitchenFolder(printer);
      }
    }
    return prefix_ / "prints";
  }

  // The link `systemctl link` or `enable` makes in the root's
  // /etc/systemd/system, `name` below it, to the unit as the README names
  // it (systemctl --root writes it so).
  void LinkUnit(const std::string& name) {
    ASSERT_FALSE(unit_.empty()) << "enabled before it was linked";
    const fs::path link = root_ / "etc" / "systemd" / "system" / name;
    fs::create_directories(link.parent_path());
    fs::create_symlink(unit_, link);
  }

  // The unit's program as systemd starts it.
  std::unique_ptr<RunningProgram> StartUnit() {
    const auto keys = UnitKeys(ReadText(prefix_ / "qvhandset.service"));
    EXPECT_TRUE(keys.count("ExecStart") && keys.count("WorkingDirectory"));
    const mode_t umask_value = static_cast<mode_t>(
        std::stoi(keys.count("UMask") ? keys.at("UMask") : "0022", nullptr, 8));
    ::setenv("QV_ZQ_PORT", std::to_string(port_).c_str(), 1);
    const mode_t previous = ::umask(umask_value);
    auto program = std::make_unique<RunningProgram>(
        Rooted(keys.at("ExecStart")), std::vector<std::string>{},
        Rooted(keys.at("WorkingDirectory")));
    ::umask(previous);
    ::unsetenv("QV_ZQ_PORT");
    return program;
  }

  // An installer who starts the service before the line that makes the
  // schema: the database answers but has no tables, which ends the start
  // with exit 1 and one line naming the database and the command that
  // makes them. The settings and the log go again, as the installer would
  // start over.
  void StartOnTheEmptyDatabase() {
    fs::create_directories(prefix_ / "SystemSet");
    WriteBlockInto(prefix_, "SystemSet/handSet.ini");
    if (HasFatalFailure()) return;
    std::unique_ptr<RunningProgram> early = StartUnit();
    EXPECT_EQ(early->WaitForExit(), 1) << early->output();
    std::vector<std::string> said;
    std::istringstream out(early->output());
    for (std::string line; std::getline(out, line);) {
      if (line.find("cannot start:") != std::string::npos) {
        said.push_back(line);
      }
    }
    ASSERT_EQ(said.size(), 1u) << early->output();
    for (const std::string& named :
         {site_database_, std::string("qv_make_demo_db --connection"),
          std::string("没有本系统的表")}) {
      EXPECT_NE(said[0].find(named), std::string::npos) << said[0];
    }
    fs::remove_all(prefix_ / "SystemSet");
    fs::remove_all(prefix_ / "log");
  }

  // `systemctl start`: the unit's program as systemd runs it.
  void Start() {
    ASSERT_FALSE(service_) << "the service runs already";
    service_ = StartUnit();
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
    ASSERT_EQ(sim.WaitForExit(), 0)
        << sim.output() << (service_ ? service_->output() : "");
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
    // The kitchen tickets go out after the order's commit, each dish on one,
    // on the table's printer.
    std::string kitchen;
    const auto all_in_kitchen = [&] {
      kitchen.clear();
      for (const std::string& job :
           backoffice::common::testing::FolderJobs(KitchenOf("A001"))) {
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
    EXPECT_NE(receipts[0].find(platform::text::ToGbk(kDefaultLabel).bytes()),
              std::string::npos)
        << "the receipt's label " << kLabelKey;
    const std::vector<std::string> bills = BillsOf("A001");
    ASSERT_EQ(bills.size(), 1u);
    settled_bill_ = bills[0];
    ChangeALabelWithALinuxEditor();
  }

  // The installer changes the receipt's label in LocalSysInfo.ini, which the
  // receipt wrote its labels into, as nano does: the line typed in UTF-8,
  // every other byte as it was.
  void ChangeALabelWithALinuxEditor() {
    const fs::path file = prefix_ / "SystemSet" / "LocalSysInfo.ini";
    std::string bytes = ReadText(file);
    const std::string key = std::string(kLabelKey) + "=";
    const std::size_t at = bytes.find(key);
    ASSERT_NE(at, std::string::npos) << "the receipt wrote no " << kLabelKey;
    const std::size_t value = at + key.size();
    bytes.replace(value, bytes.find_first_of("\r\n", value) - value,
                  kEditedLabel);
    std::ofstream out(file, std::ios::binary);
    out << bytes;
    ASSERT_TRUE(out.flush());
  }

  // Before the restore stops the service: a bill the backup does not hold.
  void OrderAfterTheBackup() {
    Play(kSecondHandheld,
         "login 0002 5678\nopen A002 2\norder A002 02102@份\n");
    const std::string dish = platform::text::ToGbk("鱼香肉丝").bytes();
    EXPECT_TRUE(service_->WaitUntil([&] {
      for (const std::string& job :
           backoffice::common::testing::FolderJobs(KitchenOf("A002"))) {
        if (job.find(dish) != std::string::npos) return true;
      }
      return false;
    })) << "no kitchen ticket of A002 in "
        << KitchenOf("A002");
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
    // The receipt prints the label as the installer typed it.
    Play(kFirstHandheld,
         "login 0001 1234\norder A003 03101@份\ntotal A003\n"
         "pay A003 Cash=1.5\n");
    std::size_t edited = 0;
    for (const std::string& receipt : JobsWith("存档单")) {
      if (receipt.find(platform::text::ToGbk(kEditedLabel).bytes()) !=
          std::string::npos) {
        ++edited;
      }
    }
    EXPECT_EQ(edited, 1u) << "no receipt with the label " << kEditedLabel;
    if (!server_) {
      EXPECT_EQ(ModeOf(prefix_ / "qvdemo.db"), 0600u);
      EXPECT_EQ(ModeOf(backups_ / "qvdemo.db"), 0600u);
    } else {
      EXPECT_EQ(ModeOf(backups_ / (site_database_ + ".dump")), 0600u);
    }
  }

  // The maintainer script `script` of the package run with `argument` as
  // dpkg runs it where systemd does not run, DPKG_ROOT the test's root, and
  // what it printed; stand-ins on PATH note what would change this machine
  // (systemctl, the service user, the owner of /opt/qvhandset), and the
  // test's own user is the service user (runuser -u qvhandset --).
  std::string RunScript(const std::string& script,
                        const std::string& argument) {
    const fs::path control = scratch_.path() / "control";
    const fs::path stubs = scratch_.path() / "stubs";
    if (!fs::exists(control)) {
      Run("/usr/bin/dpkg-deb", {"-e", package_->string(), control.string()});
      fs::create_directories(stubs);
      for (const char* command :
           {"systemctl", "getent", "useradd", "chown", "chmod", "runuser"}) {
        std::ofstream stub(stubs / command);
        stub << "#!/bin/sh\necho \"${0##*/} $*\" >>'"
             << (scratch_.path() / "calls").string() << "'\n";
        if (std::string_view(command) == "runuser") {
          stub << "shift 3\nexec \"$@\"\n";  // -u qvhandset --
        }
        stub.close();
        fs::permissions(stubs / command, fs::perms::owner_all);
      }
    }
    RunningProgram run(
        "/usr/bin/env",
        {"DPKG_ROOT=" + root_.string(),
         "PATH=" + stubs.string() + ":/usr/sbin:/usr/bin:/sbin:/bin", "/bin/sh",
         (control / script).string(), argument},
        folder_);
    EXPECT_EQ(run.WaitForExit(), 0) << run.output();
    return run.output();
  }

  // The package's files unpacked beside the root and renamed over their
  // places, as dpkg installs them over running programs.
  void ReplacePackageFiles() {
    const fs::path fresh = scratch_.path() / "unpacked";
    fs::remove_all(fresh);
    Run("/usr/bin/dpkg-deb", {"-x", package_->string(), fresh.string()});
    package_files_.clear();
    for (const auto& entry : fs::recursive_directory_iterator(fresh)) {
      if (entry.is_directory() && !entry.is_symlink()) continue;
      const fs::path relative = fs::relative(entry.path(), fresh);
      fs::create_directories((root_ / relative).parent_path());
      fs::rename(entry.path(), root_ / relative);
      package_files_.push_back(relative);
    }
  }

  // The settings files of the program folder, by name, with what they
  // hold: SystemSet (the database, the key) and the gateway's zqkvr.ini.
  std::map<std::string, std::string> SettingsFiles() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(prefix_ / "SystemSet")) {
      files[entry.path().string()] = ReadText(entry.path());
    }
    if (fs::exists(prefix_ / "zqkvr.ini")) {
      files["zqkvr.ini"] = ReadText(prefix_ / "zqkvr.ini");
    }
    return files;
  }

  // The names of the files that `after` lost, gained or changed.
  static std::vector<std::string> Changed(
      const std::map<std::string, std::string>& before,
      const std::map<std::string, std::string>& after) {
    std::vector<std::string> names;
    for (const auto& [name, text] : before) {
      const auto found = after.find(name);
      if (found == after.end() || found->second != text) names.push_back(name);
    }
    for (const auto& [name, text] : after) {
      if (!before.count(name)) names.push_back(name);
    }
    return names;
  }

  // Whether the handheld registry (zqlist<USERID>.dat, UTF-16) still holds
  // the handhelds of step 5.
  bool RegistryHoldsTheHandhelds() const {
    std::string registry;
    for (const auto& entry : fs::directory_iterator(prefix_)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("zqlist", 0) == 0 && entry.path().extension() == ".dat") {
        registry += ReadText(entry.path());
      }
    }
    for (const std::string_view uid : {kFirstHandheld, kSecondHandheld}) {
      std::string utf16;
      for (const char c : uid) utf16 += std::string{c, '\0'};
      if (registry.find(utf16) == std::string::npos) return false;
    }
    return true;
  }

  // The pids of the processes that run a program of the program folder.
  std::vector<std::string> RunningFromTheFolder() const {
    std::vector<std::string> running;
    // A test skipped before it named its folder has none (every program
    // would be under "/").
    if (prefix_.empty()) return running;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string pid = entry.path().filename().string();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code error;
      const fs::path exe = fs::read_symlink(entry.path() / "exe", error);
      if (!error && exe.string().rfind(prefix_.string() + "/", 0) == 0) {
        running.push_back(pid + " " + exe.string());
      }
    }
    return running;
  }

  // `dpkg -i` of the same package over the running site, then `dpkg -r` and
  // `dpkg --purge`, where systemd does not run: the upgrade keeps the site
  // serving with its files; the removal stops the service and its gateway
  // by the folder's lock file; the purge leaves no link of the unit; the
  // database, settings, key and registry stay.
  void UpgradeAndRemoveThePackage() {
    ASSERT_TRUE(service_) << "the README left the service stopped";
    ASSERT_FALSE(RunningFromTheFolder().empty());
    const std::map<std::string, std::string> before = SettingsFiles();
    ASSERT_TRUE(RegistryHoldsTheHandhelds());

    RunScript("prerm", "upgrade");
    ReplacePackageFiles();
    RunScript("postrm", "upgrade");
    // An earlier build's checkout of this folder left a scan of unknown
    // outcome in its own record: the upgrade's start step takes it into the
    // database (its bill is settled: the trade ends, a person to check it).
    fs::create_directories(prefix_ / "OptFile");
    std::ofstream(prefix_ / "OptFile" / "ScanPay.ini")
        << "[" << settled_bill_
        << "]\r\namt=39.50\r\nsent=2024-06-01 08:05:00\r\npayid=\r\n";
    const std::string configured = RunScript("postinst", "configure");
    EXPECT_NE(configured.find("启动步骤已完成"), std::string::npos)
        << configured;
    EXPECT_EQ(configured.find("start step"), std::string::npos) << configured;
    EXPECT_EQ(ReadText(prefix_ / "OptFile" / "ScanPay.ini").find(settled_bill_),
              std::string::npos);
    EXPECT_EQ(OpenSiteDatabase()
                  .Query("SELECT Trade_No FROM H_C_ScanTrade WHERE Bill_ID = ?",
                         {settled_bill_})
                  .size(),
              1u);
    // The service ran the replaced programs: it was stopped as systemd stops
    // it and started again on the new ones, as it ran (the handhelds' port
    // of its environment).
    EXPECT_EQ(service_->WaitForExit(), 0)
        << "the upgrade left the replaced programs running\n"
        << service_->output();
    service_.reset();
    const std::vector<std::string> running = RunningFromTheFolder();
    EXPECT_FALSE(running.empty()) << "the upgrade did not start the service";
    // Its error output was a pipe, now gone: it writes to the folder's file.
    EXPECT_TRUE(fs::is_regular_file(prefix_ / "log" / "QvHandSet.err"));
    for (const std::string& process : running) {
      EXPECT_EQ(process.find("(deleted)"), std::string::npos) << process;
    }
    EXPECT_EQ(Changed(before, SettingsFiles()), std::vector<std::string>{});
    EXPECT_TRUE(RegistryHoldsTheHandhelds());
    ASSERT_TRUE(WaitUntil([this] { return tools::PortAccepts(port_); }))
        << "the restarted service never listened on " << port_;
    Play(kSecondHandheld, "login 0002 5678\n");
    if (HasFatalFailure()) return;

    const std::map<std::string, std::string> kept = SettingsFiles();
    RunScript("prerm", "remove");
    EXPECT_EQ(RunningFromTheFolder(), std::vector<std::string>{})
        << "the removal did not stop the service";
    for (const fs::path& file : package_files_) fs::remove(root_ / file);
    RunScript("postrm", "remove");
    RunScript("postrm", "purge");
    EXPECT_EQ(RunningFromTheFolder(), std::vector<std::string>{});
    std::vector<std::string> links;
    for (const auto& entry :
         fs::recursive_directory_iterator(root_ / "etc" / "systemd")) {
      if (entry.is_symlink()) links.push_back(entry.path().string());
    }
    EXPECT_EQ(links, std::vector<std::string>{});
    EXPECT_EQ(Changed(kept, SettingsFiles()), std::vector<std::string>{});
    EXPECT_TRUE(RegistryHoldsTheHandhelds());
    EXPECT_EQ(BillsOf("A001"), std::vector<std::string>{settled_bill_});
  }

  SuiteAppDir scratch_;
  std::string install_;
  std::string database_;
  bool windows_files_ = false;
  std::optional<fs::path> package_;
  std::optional<platform::db::ConnectionSpec> server_;
  std::string site_database_;
  fs::path root_;
  fs::path prefix_;
  fs::path backups_;
  fs::path folder_;
  tools::LoopbackPort held_port_;
  std::uint16_t port_ = held_port_.number();
  std::vector<SiteBlock> blocks_;
  std::unique_ptr<RunningProgram> service_;
  std::string unit_;  // the unit as `systemctl link` named it
  std::vector<fs::path> package_files_;  // relative to the root
  int starts_ = 0;
  int stops_ = 0;
  std::string settled_bill_;
  std::string lost_bill_;
};

TEST_P(SiteRoadTest, TheReadmeStepsInstallASiteThatServesAndRestores) {
  RunReadme();
  if (HasFatalFailure() || install_ != "package") return;
  UpgradeAndRemoveThePackage();
}

INSTANTIATE_TEST_SUITE_P(Roads, SiteRoadTest,
                         testing::Values(Road{"build", "sqlite", true},
                                         Road{"build", "postgresql", true},
                                         Road{"package", "sqlite", false},
                                         Road{"package", "postgresql", false}),
                         [](const auto& info) {
                           std::string name = std::string(info.param.install) +
                                              "_" + info.param.database;
                           name[0] = static_cast<char>(name[0] - 'a' + 'A');
                           const std::size_t underscore = name.find('_');
                           name.erase(underscore, 1);
                           name[underscore] =
                               static_cast<char>(name[underscore] - 'a' + 'A');
                           return name + (info.param.windows_files
                                              ? "WindowsFiles"
                                              : "");
                         });

}  // namespace
}  // namespace e2e
