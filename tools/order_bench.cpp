// order_bench: handheld order rounds against the real suite, printed beside
// the floors they are measured against, never judged.
//   order_bench [--rounds N] [--handhelds LIST] [--history LIST] [--tables]
//               [--connection CONN] [--bin DIR] [--dir DIR] [--keep]
//               [--strace] [--quick] [--load N] [--kept N]
//   order_bench --port P [--connection CONN] [--uid UID] [--desks LIST] ...
//   order_bench --help | -h | --version | -V
// A round opens a desk and orders five dishes on it, one handheld request
// each. Without --port the driver makes a program folder under /tmp with the
// demo restaurant (an SQLite file, or the empty database CONN: an ADO or libpq
// string, e.g. PostgreSQL), its handhelds, a kitchen printer on loopback, and
// starts QvHandSet (from --bin, default this driver's folder), which starts
// ZQ. --dir puts that folder elsewhere (/dev/shm: a memory file system, to
// see the suite without the disk's flushes); --keep leaves it there. With
// --port it drives a running suite instead (its database CONN, when given, is
// seeded; otherwise the desks of LIST are used as they are), one handheld,
// without floors. For each history size of LIST (bills already in the
// database, default 10,100000; seeded by direct inserts of settled bills) and
// each number of handhelds of LIST (default 1,10,50; at most 200) it plays N
// rounds (default 300) shared among the handhelds and prints order requests
// per second and the p50/p99 latency of each request kind, beside:
// - the replay floor: the statements the back-end logged for each request of
//   the first level (QV_STATEMENT_LOG, when it has one handheld), run again
//   as one plain transaction per request on a twin of the database taken
//   before that level (an SQLite file in the same folder, with WAL and
//   synchronous=FULL; a database of the same PostgreSQL server);
// - the gate floor: the gate exchange's own file and message steps between
//   two processes of the driver's, with the level's last request and answer
//   files (tools/order_floors.h), measured after the replay; each ratio is a
//   figure's p50 to the replay's p50 of its kind plus the gate floor's p50;
// - the disk's sync rate in the program folder (512-byte append + fdatasync);
// - with --strace (when strace is there), the system calls of the back-end
//   and of the gateway per request, their TCP connects and disk syncs
//   (fsync, fdatasync; the timings are then those of traced programs);
// - at more than one handheld, the p99 beside that many times the p50 of one
//   handheld (requests pass the gate one at a time).
// --load N: each history size is measured twice, quietly and then with N busy
// processes on the CPUs the driver does not run on (every CPU when it may
// run on all; run it under taskset), the suite, the replay and the gate
// floor all under that load, and the ratios under load are printed beside
// the quiet ones.
// --kept N: each handheld starts holding N kept sendings of today in the
// registry (half running numbers, every other one, and half requests the
// gateway numbered), as a busy handheld holds over its window.
// The handhelds of a level log in one after another, as a site's do at the
// start of a shift (logins of one waiter at once are checks of his
// password), and play their rounds together.
// --quick: a smoke run (20 rounds, 1 and 2 handhelds, 10 bills). With
// --tables a round plays the table commands instead, on three desks: two are
// opened and ordered on, then a dish is cancelled, one hurried, the whole
// table hurried, the first desk moved to the third and merged into the
// second, each of those timed.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "db/schema_catalogue.h"
#include "gate/gate_files.h"
#include "platform/db/connection.h"
#include "platform/db/connection_string.h"
#include "platform/db/transaction.h"
#include "platform/files/atomic_file.h"
#include "platform/money/money.h"
#include "platform/print/tcp_printer_fake.h"
#include "platform/proc/command_line.h"
#include "platform/proc/process.h"
#include "platform/text/split.h"
#include "platform/text/utf16.h"
#include "tools/busy_load.h"
#include "tools/handheld_client.h"
#include "tools/handheld_registry.h"
#include "tools/handheld_reply.h"
#include "tools/handheld_requests.h"
#include "tools/latency_stats.h"
#include "tools/loopback_port.h"
#include "tools/order_floors.h"
#include "tools/site_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::db::Backend;
using platform::money::Money;

constexpr int kMaxHandhelds = 200;
constexpr int kDemoHandSets = 4;  // the demo database's own
// What QvHandSet reads to log its statements (see backend/service).
constexpr char kStatementLogVariable[] = "QV_STATEMENT_LOG";
constexpr char kStrace[] = "/usr/bin/strace";
constexpr char kGatewayProgram[] = "ZQ";

struct Options {
  int rounds = 300;
  std::vector<int> handhelds = {1, 10, 50};
  std::vector<long> history = {10, 100000};
  double sync_probe_seconds = 1.0;
  std::string connection;
  fs::path bin;
  fs::path dir = fs::temp_directory_path();
  bool keep = false;
  bool strace = false;
  int port = 0;
  std::string uid = "HH000001";
  std::vector<std::string> desks;
  bool tables = false;  // table-command rounds
  int load = 0;         // busy processes of the loaded pass
  int kept = 0;         // kept sendings of each handheld at the start
};

const platform::proc::ProgramHelp kHelp{
    .name = "order_bench",
    .usage =
        "usage: order_bench [--rounds N] [--handhelds LIST] [--history LIST] "
        "[--tables]\n"
        "                   [--connection CONN] [--bin DIR] [--dir DIR] "
        "[--keep]\n"
        "                   [--strace] [--quick] [--load N] [--kept N]\n"
        "       order_bench --port P [--connection CONN] [--uid UID] "
        "[--desks LIST]\n"
        "                   [--rounds N] [--history LIST]\n"
        "       order_bench --help | -h | --version | -V\n"
        "\n"
        "Handheld order rounds against the real suite (QvHandSet from --bin,\n"
        "in a program folder of its own with the demo restaurant, or a\n"
        "running suite on --port), each figure printed beside its floors\n"
        "measured in the same run; never judged. N 1-9999 (300), LIST of\n"
        "handhelds 1-200 (1,10,50), LIST of bills (10,100000); --load N busy\n"
        "processes beside it (0-256); --kept N sendings each handheld holds\n"
        "(0-100000). Exit status: 0 when it ran, 1 an error,\n"
        "2 a wrong command line.\n"};

double Ms(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

const char* BackendName(const std::optional<platform::db::ConnectionSpec>& db) {
  if (!db) return "running suite";
  switch (db->backend) {
    case Backend::kSqlite:
      return "SQLite";
    case Backend::kPostgresql:
      return "PostgreSQL";
    case Backend::kSqlServer:
      return "SQL Server";
  }
  return "?";
}

// The bench's own desks, one per round ("D0001" ...), added once.
std::vector<std::string> AddBenchDesks(platform::db::Connection& conn,
                                       int count) {
  std::vector<std::string> desks;
  platform::db::Transaction tx(conn);
  for (int i = 1; i <= count; ++i) {
    char desk[16];
    std::snprintf(desk, sizeof desk, "D%04d", i);
    desks.emplace_back(desk);
    if (conn.QueryFirst("SELECT Table_ID FROM H_B_Table WHERE Table_ID = ?",
                        {desks.back()})) {
      continue;
    }
    tools::AddDesk(conn, desks.back(), "压测" + desks.back());
  }
  tx.Commit();
  return desks;
}

// Settled bills of an earlier day with five lines each, until `wanted`
// settled bills are in the database.
void SeedHistory(platform::db::Connection& conn, long wanted) {
  const long settled =
      conn.QueryFirst(
              "SELECT COUNT(*) AS n FROM H_C_BillInfo WHERE CurrentStatus = 1")
          ->AsInt("n");
  platform::db::Transaction tx(conn);
  const Money price = Money::FromYuan(38);
  for (long n = settled; n < wanted; ++n) {
    char bill_id[16];
    std::snprintf(bill_id, sizeof bill_id, "250101%05ld", n % 100000);
    bill_id[4] = static_cast<char>('0' + n / 100000 % 10);  // another day
    conn.Execute(
        "INSERT INTO H_C_BillInfo (Bill_ID, Bill_Guidcode, Table_ID, "
        "Table_Name, Hall_ID, BranchID, MakeBillTime, handSetID, CustAmount, "
        "CurrentStatus, DishCount, TotalMealMoney, BusinessMoney, ActualPay, "
        "DisCountRate) VALUES (?, ?, 'A001', '大厅1号', 1, '01', "
        "'2025-01-01 12:00:00', '1', 2, 1, 5, ?, ?, ?, 100)",
        {std::string(bill_id), "{HISTORY-" + std::to_string(n) + "}", price * 5,
         price * 5, price * 5});
    for (int line = 1; line <= 5; ++line) {
      conn.Execute(
          "INSERT INTO H_C_BillDetail (Bill_ID, Dish_OrderID, Dish_ID, "
          "Dish_Name, Dish_Amount, Dish_Price, Dish_SubTotal, Dish_Unit, "
          "Dish_UnitID, Table_ID, HandSetID, HandSetOrderTime, Dish_OrderTime, "
          "Dish_GUIDCode) VALUES (?, ?, '02101', '宫保鸡丁', 1, ?, ?, '份', 1, "
          "'A001', '1', '01:00:01', '2025-01-01 12:00:00', ?)",
          {std::string(bill_id), line, price, price,
           "{HISTORY-" + std::to_string(n) + "-" + std::to_string(line) + "}"});
    }
  }
  tx.Commit();
}

// The bills a level left open are settled, so the next level starts on free
// desks.
void FreeDesks(platform::db::Connection& conn) {
  conn.Execute(
      "UPDATE H_C_BillInfo SET CurrentStatus = 1 "
      "WHERE CurrentStatus IN (0, 10)");
}

// Gives each handheld of the registry in `dir` `kept` sendings of today:
// half running numbers (every other one, so that no two make a run) and
// half requests the gateway numbered; its counts go on after them.
void KeepSendings(const fs::path& dir, int kept) {
  if (kept <= 0) return;
  const fs::path file = dir / "zqlist0.dat";
  pugi::xml_document doc;
  const std::string xml =
      platform::text::Utf16LeToUtf8(platform::files::ReadFile(file));
  if (!doc.load_string(xml.c_str(),
                       pugi::parse_default | pugi::parse_declaration)) {
    throw std::runtime_error("cannot read " + file.string());
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char day[16];
  std::strftime(day, sizeof day, "%Y%m%d", &local);
  const std::string today = day;
  const int numbers = kept / 2;
  const int given = kept - numbers;
  std::string sent;
  for (int i = 0; i < numbers; ++i) {
    sent += std::to_string(2 + 2 * i) + "@" + today + ",";
  }
  std::string gate_sent;
  for (int i = 1; i <= given; ++i) {
    gate_sent +=
        "k" + std::to_string(i) + "@" + today + "=" + std::to_string(i) + ",";
  }
  for (pugi::xml_node row :
       doc.child("vorlink").child("data").children("row")) {
    row.attribute("DishCount").set_value(2 + 2 * numbers);
    row.attribute("Date").set_value(today.substr(0, 6).c_str());
    row.append_attribute("Sent") = sent.c_str();
    row.append_attribute("GateSent") = gate_sent.c_str();
    row.append_attribute("GateCount") = given;
  }
  std::ostringstream text;
  doc.save(text, "", pugi::format_raw, pugi::encoding_utf8);
  platform::files::WriteFileAtomically(
      file, platform::text::Utf8ToUtf16Le(text.str()));
}

// The demo restaurant in a program folder of its own, QvHandSet running
// (under strace when asked), logging its statements.
class Site {
 public:
  Site(const Options& options,
       const std::optional<platform::db::ConnectionSpec>& database,
       int handhelds)
      : folder_(options.dir, "qv-order-bench",
                Setup(options, database, handhelds, printer_.port()),
                options.keep),
        strace_(options.strace) {
    ::setenv(kStatementLogVariable, statement_log().c_str(), 1);
    KeepSendings(folder_.dir(), options.kept);
    Start();
  }

  ~Site() { Stop(); }

  void Start() {
    platform::proc::StartOptions start;
    start.working_dir = folder_.dir();
    start.capture_output = true;  // the back-end's request log, unread
    const fs::path backend = folder_.dir() / "QvHandSet";
    if (strace_) {
      backend_ = platform::proc::Process::Start(
          kStrace,
          {"-ff", "-qq", "-o", strace_prefix().string(), backend.string()},
          start);
    } else {
      backend_ = platform::proc::Process::Start(backend, {}, start);
    }
    const Clock::time_point deadline = Clock::now() + 60s;
    while (!tools::PortAccepts(port())) {
      (void)backend_->ReadOutput();
      if (!backend_->IsRunning() || Clock::now() > deadline) {
        throw std::runtime_error("the suite did not start in " +
                                 folder_.dir().string());
      }
      std::this_thread::sleep_for(20ms);
    }
    stop_ = false;
    drain_ = std::thread([this] {
      while (!stop_) {
        (void)backend_->ReadOutput();
        std::this_thread::sleep_for(50ms);
      }
    });
  }

  // Ends QvHandSet (and with it ZQ); under strace the traced back-end is
  // asked first, strace ends after it.
  void Stop() {
    stop_ = true;
    if (drain_.joinable()) drain_.join();
    if (!backend_) return;
    if (strace_) {
      std::ifstream children("/proc/" + std::to_string(backend_->pid()) +
                             "/task/" + std::to_string(backend_->pid()) +
                             "/children");
      for (pid_t child = 0; children >> child;) ::kill(child, SIGTERM);
    }
    backend_->Terminate(30s);
    backend_.reset();
  }

  std::uint16_t port() const { return folder_.port(); }
  const fs::path& dir() const { return folder_.dir(); }
  // QvHandSet's process (under strace: strace's child), and the gateway it
  // started; nullopt when not (or no longer) there.
  std::optional<int> backend_pid() const {
    if (!backend_) return std::nullopt;
    if (!strace_) return static_cast<int>(backend_->pid());
    return ChildNamed(static_cast<int>(backend_->pid()), "QvHandSet");
  }
  std::optional<int> gateway_pid() const {
    const std::optional<int> backend = backend_pid();
    if (!backend) return std::nullopt;
    return ChildNamed(*backend, kGatewayProgram);
  }
  const platform::db::ConnectionSpec& spec() const { return folder_.spec(); }
  fs::path statement_log() const { return dir() / "statements.log"; }
  // The trace's files: this prefix, a dot and the thread's id.
  fs::path strace_prefix() const { return dir() / "strace"; }
  bool traced() const { return strace_; }
  static std::string Uid(int handheld) {
    char uid[16];
    std::snprintf(uid, sizeof uid, "BENCH%03d", handheld);
    return uid;
  }

 private:
  static tools::SiteFolderSetup Setup(
      const Options& options,
      const std::optional<platform::db::ConnectionSpec>& database,
      int handhelds, std::uint16_t printer_port) {
    tools::SiteFolderSetup setup;
    setup.bin = options.bin;
    setup.printers = "tcp:127.0.0.1:" + std::to_string(printer_port);
    setup.database = database;
    setup.sqlite_file = "bench.db";
    for (int n = 1; n <= handhelds; ++n) {
      setup.handhelds.push_back({n, Uid(n), std::to_string(n)});
    }
    setup.seed = [handhelds](platform::db::Connection& conn) {
      for (int n = kDemoHandSets + 1; n <= handhelds; ++n) {
        conn.Execute(
            "INSERT INTO H_S_HandPad (HandSet_ID, PayBillComputer) "
            "VALUES (?, 1)",
            {n});
      }
    };
    return setup;
  }

  static std::optional<int> ChildNamed(int parent, std::string_view name) {
    std::ifstream children("/proc/" + std::to_string(parent) + "/task/" +
                           std::to_string(parent) + "/children");
    for (int child = 0; children >> child;) {
      std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
      std::string command;
      if (std::getline(comm, command) && command == name) return child;
    }
    return std::nullopt;
  }

  // The kitchen printer: a network printer on loopback that takes every job
  // at once, as printers that answer do (a folder printer would add its own
  // file syncs to the disk the order path syncs on).
  platform::print::FakeTcpPrinter printer_;
  tools::SiteFolder folder_;
  bool strace_ = false;
  std::optional<platform::proc::Process> backend_;
  std::atomic<bool> stop_{false};
  std::thread drain_;
};

// A copy of the site's database as it is now, beside it: the replay floor's
// database. SQLite: a file in the same folder. PostgreSQL: a database of the
// same server made from the site's as its template, which needs the site's
// back-end stopped for the moment.
class TwinDatabase {
 public:
  explicit TwinDatabase(Site& site) : spec_(site.spec()) {
    if (spec_.backend == Backend::kSqlite) {
      const fs::path file = site.dir() / "replay.db";
      fs::remove(file);
      platform::db::Connection conn = platform::db::Connection::Open(spec_);
      conn.Execute("VACUUM INTO ?", {file.string()});
      spec_.data_source = file.string();
      return;
    }
    if (spec_.backend != Backend::kPostgresql) {
      throw std::runtime_error("no replay floor for this database");
    }
    platform::db::ConnectionSpec server = spec_;
    server.initial_catalog = "postgres";
    spec_.initial_catalog += "_replay";
    site.Stop();
    std::exception_ptr failure;
    try {
      platform::db::Connection admin = platform::db::Connection::Open(server);
      Drop(admin);
      // The back-end's sessions end a moment after it does.
      const Clock::time_point deadline = Clock::now() + 30s;
      for (;;) {
        try {
          admin.Execute("CREATE DATABASE " + Quoted(spec_.initial_catalog) +
                        " TEMPLATE " + Quoted(site.spec().initial_catalog));
          break;
        } catch (const platform::db::DbError&) {
          if (Clock::now() > deadline) throw;
          std::this_thread::sleep_for(100ms);
        }
      }
      server_ = server;
    } catch (...) {
      failure = std::current_exception();
    }
    site.Start();
    if (failure) std::rethrow_exception(failure);
  }

  ~TwinDatabase() {
    try {
      if (spec_.backend == Backend::kSqlite) {
        for (const char* tail : {"", "-wal", "-shm"}) {
          fs::remove(spec_.data_source + tail);
        }
      } else if (server_) {
        platform::db::Connection admin =
            platform::db::Connection::Open(*server_);
        Drop(admin);
      }
    } catch (const std::exception& error) {
      std::fprintf(stderr, "order_bench: the replay database stays: %s\n",
                   error.what());
    }
  }
  TwinDatabase(const TwinDatabase&) = delete;
  TwinDatabase& operator=(const TwinDatabase&) = delete;

  const platform::db::ConnectionSpec& spec() const { return spec_; }

 private:
  void Drop(platform::db::Connection& admin) const {
    if (admin.QueryFirst("SELECT 1 AS found FROM pg_database WHERE datname = ?",
                         {spec_.initial_catalog})) {
      admin.Execute("DROP DATABASE " + Quoted(spec_.initial_catalog));
    }
  }

  static std::string Quoted(const std::string& name) {
    std::string quoted = "\"";
    for (const char c : name) {
      quoted += c;
      if (c == '"') quoted += '"';
    }
    return quoted + "\"";
  }

  platform::db::ConnectionSpec spec_;
  std::optional<platform::db::ConnectionSpec> server_;
};

struct RoundStats {
  tools::LatencyStats open, order;
  // Table rounds.
  tools::LatencyStats cancel, hurry, hurry_table, change, merge;
  int refused = 0;
  std::string first_refusal;
  // With a statement log: where each timed request's statements are.
  std::vector<tools::LoggedRequest> logged;
  // The level's figures beside its floors, as printed: the p50 of all
  // requests and of adddish to the floors', the p99 to N x one handheld's
  // p50 (more than one handheld).
  std::optional<double> ratio;
  std::optional<double> order_ratio;
  std::optional<double> tail_ratio;
};

// The five dishes of a round, their order numbers from `order_number` on.
std::vector<tools::OrderRow> RoundDishes(long long& order_number) {
  std::vector<tools::OrderRow> rows;
  const std::pair<const char*, const char*> dishes[] = {{"02101", "份"},
                                                        {"02102", "份"},
                                                        {"01101", "份"},
                                                        {"03101", "份"},
                                                        {"04101", "瓶"}};
  for (const auto& [code, unit] : dishes) {
    tools::OrderRow row;
    row.uid = std::to_string(order_number++);
    row.gds = code;
    row.unit = unit;
    if (rows.empty()) row.tastes = "微辣";
    rows.push_back(row);
  }
  return rows;
}

// A table round on three desks of `desks` from `at`: the first two opened
// and ordered on, then cancel, hurry, hurry the table, move the first desk
// to the third and merge it into the second, each timed.
void PlayTableRound(
    const std::function<std::string(const std::string&)>& exchange,
    const std::string& uid, int& seq, long long& order_number,
    const std::vector<std::string>& desks, std::size_t at, RoundStats& stats) {
  const std::string& first = desks[at];
  const std::string& second = desks[at + 1];
  const std::string& third = desks[at + 2];
  for (const std::string& desk : {first, second}) {
    exchange(tools::OpenDeskRequest({uid, ++seq}, desk, "4", "0001"));
    exchange(tools::AddDishRequest({uid, ++seq}, desk, "0001",
                                   RoundDishes(order_number)));
  }
  const auto timed = [&](tools::LatencyStats& into,
                         const std::string& request) {
    const Clock::time_point start = Clock::now();
    exchange(request);
    into.Add(Ms(Clock::now() - start));
  };
  timed(stats.cancel, tools::DelDishRequest({uid, ++seq}, first, "0001",
                                            std::to_string(order_number++),
                                            {{"1", "1", ""}}));
  timed(stats.hurry, tools::HastenRequest({uid, ++seq}, first, "0001", "2"));
  timed(stats.hurry_table,
        tools::HastenRequest({uid, ++seq}, first, "0001", "", "整桌催菜"));
  timed(stats.change,
        tools::ChangeDeskRequest({uid, ++seq}, first, third, "0001"));
  timed(stats.merge,
        tools::DeskUnionRequest({uid, ++seq}, third, second, "0001"));
}

// One handheld: logs in (in its turn), then plays rounds on the desks it takes
// from `next_desk` until they are used up. With `log` (one handheld alone),
// notes which bytes of the statement log each timed request added.
void PlayHandheld(std::uint16_t port, const std::string& uid,
                  const std::vector<std::string>& desks,
                  std::atomic<std::size_t>& next_desk, bool tables,
                  const fs::path* log, std::mutex& login_turn,
                  RoundStats& stats) {
  tools::HandheldClient client =
      tools::HandheldClient::Connect("127.0.0.1", port, 5s);
  int seq = 0;
  const auto exchange = [&](const std::string& request) {
    const auto reply =
        client.Exchange(request, tools::HandheldEncoding::kAnsi, 60s);
    if (!reply) throw std::runtime_error("no reply from the gateway");
    const tools::ReplyVerdict verdict = tools::JudgeReply(*reply);
    if (verdict.refused) {
      ++stats.refused;
      if (stats.first_refusal.empty()) stats.first_refusal = verdict.describe;
    }
    return *reply;
  };
  // One login at a time.
  std::string login;
  {
    const std::lock_guard turn(login_turn);
    login = exchange(tools::LoginRequest({uid, ++seq}, "0001", "1234", uid));
  }
  long long order_number =
      std::atoll(tools::ReplyValue(login, "dishcount").c_str());
  if (tables) {
    // Three desks a round.
    for (std::size_t at = 3 * next_desk++; at + 2 < desks.size();
         at = 3 * next_desk++) {
      PlayTableRound(exchange, uid, seq, order_number, desks, at, stats);
    }
    return;
  }
  const auto timed = [&](const char* kind, tools::LatencyStats& into,
                         const std::string& request) {
    const std::uintmax_t begin = log ? tools::LogSize(*log) : 0;
    const Clock::time_point start = Clock::now();
    exchange(request);
    into.Add(Ms(Clock::now() - start));
    if (log) stats.logged.push_back({kind, begin, tools::LogSize(*log)});
  };
  for (std::size_t at = next_desk++; at < desks.size(); at = next_desk++) {
    const std::string& desk = desks[at];
    timed("opendesk", stats.open,
          tools::OpenDeskRequest({uid, ++seq}, desk, "4", "0001"));
    timed("adddish", stats.order,
          tools::AddDishRequest({uid, ++seq}, desk, "0001",
                                RoundDishes(order_number)));
  }
}

// What the floors of a history size measured, printed beside each level.
struct Floors {
  std::optional<tools::ReplayResult> replay;
  std::string replay_missing;  // why there is none
  std::optional<tools::GateFloor> gate;
  std::size_t request_bytes = 0;  // of the gate floor's files
  std::string gate_missing;       // why there is none
};

// Round trips of the gate floor: a fraction of a second.
constexpr int kGateFloorRounds = 2000;

// The gate floor with the request and answer files the level left in the
// site's TXT folder (its last exchange), in a folder of its own beside them.
void GateFloorOfLevel(const fs::path& site_dir, Floors& floors) {
  const auto bytes = [](const gate::GateLines& lines) {
    std::size_t count = 0;
    for (const auto& line : lines) count += line.bytes().size() + 2;
    return count;
  };
  try {
    const fs::path txt = site_dir / "txt";
    const gate::GateLines request =
        gate::LoadGateLines(txt / std::string(gate::kRequestFile));
    floors.request_bytes = bytes(request);
    floors.gate = tools::MeasureGateFloor(site_dir / "gate-floor" / "TXT",
                                          kGateFloorRounds, request);
  } catch (const std::exception& error) {
    floors.gate.reset();
    floors.gate_missing = error.what();
  }
}

// The gate floor's line of a level.
void PrintGateFloor(const Floors& floors) {
  if (!floors.gate) {
    std::printf("  gate floor: %s\n", floors.gate_missing.c_str());
    return;
  }
  const tools::LatencyStats& trips = floors.gate->round_trips;
  std::printf(
      "  gate floor: p50 %.3f ms p99 %.3f ms, %.0f round trips/s (T1.TXT %zu "
      "bytes, two processes of the driver's); CPU per round "
      "trip: answering side %.3f ms, asking side %.3f ms\n",
      trips.Percentile(0.50), trips.Percentile(0.99),
      trips.TotalSeconds() > 0
          ? static_cast<double>(trips.count()) / trips.TotalSeconds()
          : 0.0,
      floors.request_bytes, floors.gate->answering_cpu_ms,
      floors.gate->asking_cpu_ms);
}

std::string Figure(const tools::LatencyStats& stats) {
  char text[96];
  std::snprintf(text, sizeof text, "p50 %.2f ms p99 %.2f ms",
                stats.Percentile(0.50), stats.Percentile(0.99));
  return text;
}

// The ratio of `figure`'s p50 to the replay's p50 of its kind plus the gate
// floor's p50 (the replay alone without a gate floor); nullopt without a
// replay.
std::optional<double> FloorRatio(const tools::LatencyStats& figure,
                                 const tools::LatencyStats* replay,
                                 const std::optional<tools::GateFloor>& gate) {
  if (replay == nullptr || replay->count() == 0) return std::nullopt;
  const double floor_p50 = replay->Percentile(0.50) +
                           (gate ? gate->round_trips.Percentile(0.50) : 0.0);
  if (floor_p50 <= 0) return std::nullopt;
  return figure.Percentile(0.50) / floor_p50;
}

// " | replay p50 X ms R/s + gate G ms | ratio Q" for a figure beside its
// floors.
std::string BesideFloor(const tools::LatencyStats& figure,
                        const tools::LatencyStats* replay,
                        const std::optional<tools::GateFloor>& gate) {
  const std::optional<double> ratio = FloorRatio(figure, replay, gate);
  if (!ratio) return "";
  char gate_text[48] = "";
  if (gate) {
    std::snprintf(gate_text, sizeof gate_text, " + gate %.3f ms",
                  gate->round_trips.Percentile(0.50));
  }
  char text[160];
  std::snprintf(text, sizeof text,
                " | replay p50 %.2f ms %.0f/s%s | ratio %.2f",
                replay->Percentile(0.50),
                static_cast<double>(replay->count()) / replay->TotalSeconds(),
                gate_text, *ratio);
  return text;
}

struct Level {
  int handhelds = 1;
  std::string title;  // "SQLite 1 handheld, 10 bills"
  const fs::path* log = nullptr;
};

// `single_p50`: the p50 of one handheld at this history size, measured
// before (nullptr when none was).
RoundStats RunLevel(const Options& options, std::uint16_t port,
                    const std::vector<std::string>& uids,
                    const std::vector<std::string>& desks, const Level& level,
                    const Site* site, Floors* floors,
                    const platform::db::ConnectionSpec* twin,
                    const double* single_p50 = nullptr) {
  std::atomic<std::size_t> next_desk{0};
  std::vector<RoundStats> stats(uids.size());
  std::vector<std::thread> threads;
  std::mutex error_mutex;
  std::string error;
  std::mutex login_turn;
  const tools::TracedCalls calls_before =
      site && site->traced()
          ? tools::CountTracedCalls(site->strace_prefix(), kGatewayProgram)
          : tools::TracedCalls{};
  // The back-end, its main thread (the one that takes the gate's message,
  // runs the command and writes the answer) and the gateway.
  struct CpuSeconds {
    std::optional<double> backend, backend_main, gateway;
  };
  const auto cpu = [site] {
    CpuSeconds seconds;
    if (site == nullptr) return seconds;
    if (const auto pid = site->backend_pid()) {
      seconds.backend = tools::ProcessCpuSeconds(*pid);
      seconds.backend_main = tools::ProcessCpuSeconds(*pid, *pid);
    }
    if (const auto pid = site->gateway_pid()) {
      seconds.gateway = tools::ProcessCpuSeconds(*pid);
    }
    return seconds;
  };
  const auto cpu_before = cpu();
  const Clock::time_point start = Clock::now();
  for (std::size_t i = 0; i < uids.size(); ++i) {
    threads.emplace_back([&, i] {
      try {
        PlayHandheld(port, uids[i], desks, next_desk, options.tables,
                     uids.size() == 1 ? level.log : nullptr, login_turn,
                     stats[i]);
      } catch (const std::exception& e) {
        const std::lock_guard lock(error_mutex);
        error = e.what();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const double wall =
      std::chrono::duration<double>(Clock::now() - start).count();
  const auto cpu_after = cpu();
  RoundStats all;
  for (RoundStats& s : stats) {
    all.open.Merge(s.open);
    all.order.Merge(s.order);
    all.cancel.Merge(s.cancel);
    all.hurry.Merge(s.hurry);
    all.hurry_table.Merge(s.hurry_table);
    all.change.Merge(s.change);
    all.merge.Merge(s.merge);
    all.refused += s.refused;
    if (all.first_refusal.empty()) all.first_refusal = s.first_refusal;
    all.logged.insert(all.logged.end(), s.logged.begin(), s.logged.end());
  }
  if (options.tables) {
    const tools::LatencyStats* kinds[] = {
        &all.cancel, &all.hurry, &all.hurry_table, &all.change, &all.merge};
    std::size_t commands = 0;
    double busy = 0;
    for (const tools::LatencyStats* kind : kinds) {
      commands += kind->count();
      busy += kind->TotalSeconds();
    }
    std::printf(
        "%s: %zu table rounds in %.2f s; the table commands alone: %.0f "
        "commands/s\n",
        level.title.c_str(), all.merge.count(), wall,
        busy > 0 ? static_cast<double>(commands) / busy : 0.0);
    std::printf("  deldish:    %s\n", tools::Summary(all.cancel, wall).c_str());
    std::printf("  hasten:     %s\n", tools::Summary(all.hurry, wall).c_str());
    std::printf("  hasten all: %s\n",
                tools::Summary(all.hurry_table, wall).c_str());
    std::printf("  changedesk: %s\n", tools::Summary(all.change, wall).c_str());
    std::printf("  deskunion:  %s\n", tools::Summary(all.merge, wall).c_str());
  } else {
    const bool replayed_here = floors && twin && !all.logged.empty();
    if (replayed_here) {
      platform::db::Connection conn = platform::db::Connection::Open(*twin);
      floors->replay = tools::ReplayRequests(conn, *level.log, all.logged);
      if (floors->replay->statements == 0) {
        floors->replay.reset();
        floors->replay_missing = "the back-end logged no statements";
      }
      if (site) GateFloorOfLevel(site->dir(), *floors);
    }
    tools::LatencyStats requests = all.open;
    requests.Merge(all.order);
    const tools::ReplayResult* replay =
        floors && floors->replay ? &*floors->replay : nullptr;
    const std::optional<tools::GateFloor> no_gate;
    const std::optional<tools::GateFloor>& gate =
        floors ? floors->gate : no_gate;
    all.ratio = FloorRatio(requests, replay ? &replay->all : nullptr, gate);
    all.order_ratio =
        FloorRatio(all.order, replay ? replay->Kind("adddish") : nullptr, gate);
    std::printf(
        "%s: %.0f req/s %s%s\n", level.title.c_str(),
        wall > 0 ? static_cast<double>(requests.count()) / wall : 0.0,
        Figure(requests).c_str(),
        replay ? BesideFloor(requests, &replay->all, gate).c_str() : "");
    std::printf(
        "  opendesk: %s%s\n", Figure(all.open).c_str(),
        replay ? BesideFloor(all.open, replay->Kind("opendesk"), gate).c_str()
               : "");
    std::printf(
        "  adddish:  %s%s\n", Figure(all.order).c_str(),
        replay ? BesideFloor(all.order, replay->Kind("adddish"), gate).c_str()
               : "");
    if (level.handhelds == 1 && all.order.TotalSeconds() > 0) {
      // One handheld's orders back to back, without the openings between.
      std::printf(
          "  adddish alone: %.0f order requests/s (5 dishes each)\n",
          static_cast<double>(all.order.count()) / all.order.TotalSeconds());
    }
    if (replay && level.handhelds > 1 && replay->all.TotalSeconds() > 0) {
      std::printf("  rate against the replay's: %.2f\n",
                  static_cast<double>(requests.count()) / wall /
                      (static_cast<double>(replay->all.count()) /
                       replay->all.TotalSeconds()));
    }
    if (replayed_here && replay) {
      std::printf(
          "  statements per request: %.1f (replayed); the replay's CPU per "
          "request: %.2f ms\n",
          static_cast<double>(replay->statements) /
              static_cast<double>(replay->requests),
          replay->cpu_seconds * 1000.0 / static_cast<double>(replay->requests));
      if (replay->failed > 0) {
        std::printf("  replay: %d requests failed, the first: %s\n",
                    replay->failed, replay->first_failure.c_str());
      }
      PrintGateFloor(*floors);
    }
    if (floors && !replay && !floors->replay_missing.empty()) {
      std::printf("  replay: %s\n", floors->replay_missing.c_str());
    }
    if (level.handhelds > 1 && single_p50 != nullptr && *single_p50 > 0) {
      const double n = level.handhelds;
      all.tail_ratio = requests.Percentile(0.99) / (n * *single_p50);
      std::printf(
          "  p99 %.2f ms beside %d x the p50 of one handheld (%.2f ms): "
          "%.2f ms, ratio %.2f\n",
          requests.Percentile(0.99), level.handhelds, *single_p50,
          n * *single_p50, *all.tail_ratio);
    }
    if (requests.count() > 0) {
      // Per request of the level, from the CPU time of each process.
      const auto per_request = [&](const std::optional<double>& before,
                                   const std::optional<double>& after) {
        if (!before || !after) return std::string("?");
        char text[32];
        std::snprintf(text, sizeof text, "%.2f ms",
                      (*after - *before) * 1000.0 /
                          static_cast<double>(requests.count()));
        return std::string(text);
      };
      std::printf(
          "  CPU per request: back-end %s (its main thread, the turn from "
          "the gate's message to the answer, %s), gateway %s (user and "
          "system, all threads%s)\n",
          per_request(cpu_before.backend, cpu_after.backend).c_str(),
          per_request(cpu_before.backend_main, cpu_after.backend_main).c_str(),
          per_request(cpu_before.gateway, cpu_after.gateway).c_str(),
          site && site->traced() ? "; traced" : "");
    }
    if (site && site->traced() && requests.count() > 0) {
      const tools::TracedCalls after =
          tools::CountTracedCalls(site->strace_prefix(), kGatewayProgram);
      const auto per_request = [&](long calls) {
        return static_cast<double>(calls) /
               static_cast<double>(requests.count());
      };
      const auto print = [&](const char* program, const tools::ProgramCalls& a,
                             const tools::ProgramCalls& b) {
        std::printf(
            "  %s: %.1f system calls per request, %.2f connects, %.2f disk "
            "syncs (fdatasync %.2f, fsync %.2f; traced)\n",
            program, per_request(a.calls - b.calls),
            per_request(a.connects - b.connects),
            per_request(a.syncs() - b.syncs()),
            per_request(a.fdatasync - b.fdatasync),
            per_request(a.fsync - b.fsync));
      };
      print("back-end", after.backend, calls_before.backend);
      print("gateway ", after.gateway, calls_before.gateway);
      // The names stat'ed, each at 0.05 a request or more, most first; names
      // in the program folder are given relative to it.
      const auto stats = [&](const char* program, const tools::ProgramCalls& a,
                             const tools::ProgramCalls& b) {
        std::vector<std::pair<double, std::string>> names;
        for (const auto& [name, count] : a.stats_by_name) {
          const auto earlier = b.stats_by_name.find(name);
          const double each = per_request(
              count - (earlier == b.stats_by_name.end() ? 0 : earlier->second));
          if (each < 0.05) continue;
          std::string shown = name;
          const std::string folder = site->dir().string();
          if (shown == folder) {
            shown = "the program folder";
          } else if (shown.starts_with(folder + "/")) {
            shown = shown.substr(folder.size() + 1);
          }
          names.emplace_back(each, shown);
        }
        std::sort(names.rbegin(), names.rend());
        std::string list;
        for (const auto& [each, name] : names) {
          char text[32];
          std::snprintf(text, sizeof text, " %.2f", each);
          list += (list.empty() ? "" : ",") + (" " + name) + text;
        }
        std::printf("  %s: %.2f file stats per request%s%s\n", program,
                    per_request(a.file_stats - b.file_stats),
                    list.empty() ? "" : ":", list.c_str());
      };
      stats("back-end", after.backend, calls_before.backend);
      stats("gateway ", after.gateway, calls_before.gateway);
      std::printf("  disk syncs: %.2f per request, both programs\n",
                  per_request(after.backend.syncs() + after.gateway.syncs() -
                              calls_before.backend.syncs() -
                              calls_before.gateway.syncs()));
    }
  }
  if (all.refused > 0) {
    std::printf("  %d requests refused, the first: %s\n", all.refused,
                all.first_refusal.c_str());
  }
  if (!error.empty()) std::printf("  stopped early: %s\n", error.c_str());
  std::fflush(stdout);
  return all;
}

std::vector<long> ParseHistory(const std::string& text) {
  std::vector<long> sizes;
  for (const std::string& part : platform::text::SplitStr(text, ',')) {
    sizes.push_back(std::stol(part));
  }
  return sizes;
}

std::vector<int> ParseHandhelds(const std::string& text) {
  std::vector<int> counts;
  for (const std::string& part : platform::text::SplitStr(text, ',')) {
    counts.push_back(std::stoi(part));
  }
  return counts;
}

// A loaded level's figures beside the same level's quiet ones.
void PrintBesideQuiet(const RoundStats& quiet, const RoundStats& loaded) {
  const auto pair = [](const char* what, const std::optional<double>& q,
                       const std::optional<double>& l) {
    if (!q || !l || *q <= 0) return;
    std::printf("  %s: %.2f under load, %.2f quiet: %.2fx\n", what, *l, *q,
                *l / *q);
  };
  pair("ratio to the floors", quiet.ratio, loaded.ratio);
  pair("adddish ratio to the floors", quiet.order_ratio, loaded.order_ratio);
  pair("p99 to N x p50", quiet.tail_ratio, loaded.tail_ratio);
  std::fflush(stdout);
}

std::string LevelTitle(const char* backend, int handhelds, long bills) {
  return std::string(backend) + " " + std::to_string(handhelds) +
         (handhelds == 1 ? " handheld, " : " handhelds, ") +
         std::to_string(bills) + " bills";
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto status =
          platform::proc::AnswerHelpOrVersion(kHelp, argc, argv)) {
    return *status;
  }
  Options options;
  options.bin = fs::read_symlink("/proc/self/exe").parent_path();
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& arg = args[i];
      const bool has_value = i + 1 < args.size();
      if (arg == "--keep") {
        options.keep = true;
      } else if (arg == "--tables") {
        options.tables = true;
      } else if (arg == "--strace") {
        options.strace = true;
      } else if (arg == "--load" && has_value) {
        options.load = std::stoi(args[++i]);
      } else if (arg == "--kept" && has_value) {
        options.kept = std::stoi(args[++i]);
      } else if (arg == "--quick") {
        options.rounds = 20;
        options.handhelds = {1, 2};
        options.history = {10};
        options.sync_probe_seconds = 0.2;
      } else if (arg == "--rounds" && has_value) {
        options.rounds = std::stoi(args[++i]);
      } else if (arg == "--handhelds" && has_value) {
        options.handhelds = ParseHandhelds(args[++i]);
      } else if (arg == "--history" && has_value) {
        options.history = ParseHistory(args[++i]);
      } else if (arg == "--connection" && has_value) {
        options.connection = args[++i];
      } else if (arg == "--bin" && has_value) {
        options.bin = args[++i];
      } else if (arg == "--dir" && has_value) {
        options.dir = args[++i];
      } else if (arg == "--port" && has_value) {
        options.port = std::stoi(args[++i]);
      } else if (arg == "--uid" && has_value) {
        options.uid = args[++i];
      } else if (arg == "--desks" && has_value) {
        options.desks = platform::text::SplitStr(args[++i], ',');
      } else {
        return platform::proc::RefuseArgument(
            kHelp.name, arg,
            {"--rounds", "--handhelds", "--history", "--connection", "--bin",
             "--dir", "--port", "--uid", "--desks", "--kept"});
      }
    }
    const bool bad_handhelds =
        std::any_of(options.handhelds.begin(), options.handhelds.end(),
                    [](int n) { return n < 1 || n > kMaxHandhelds; });
    if (options.rounds <= 0 || options.rounds > 9999 ||
        options.handhelds.empty() || bad_handhelds || options.port < 0 ||
        options.port > 65535 || options.load < 0 || options.load > 256 ||
        options.kept < 0 || options.kept > 100000) {
      return platform::proc::RefuseCommandLine(
          kHelp.name,
          "--rounds, --handhelds, --port, --load or --kept out of its range");
    }
    if (options.strace && !fs::exists(kStrace)) {
      std::printf("[no %s: disk syncs per order are not counted]\n", kStrace);
      options.strace = false;
    }

    std::optional<platform::db::ConnectionSpec> database;
    if (!options.connection.empty()) {
      database = tools::ParseDriverConnection(options.connection);
    }
    if (options.port != 0) {
      // A running suite: one handheld, no floors.
      const std::vector<std::string> uids = {options.uid};
      const char* name = BackendName(database);
      Level level;
      if (!database) {
        // Without its database: its desks as they are.
        if (options.desks.empty()) options.desks = {"A001", "A002", "A003"};
        std::vector<std::string> desks;
        for (int i = 0; i < options.rounds; ++i) {
          desks.push_back(options.desks[static_cast<std::size_t>(i) %
                                        options.desks.size()]);
        }
        level.title = name;
        RunLevel(options, static_cast<std::uint16_t>(options.port), uids, desks,
                 level, nullptr, nullptr, nullptr);
        return 0;
      }
      platform::db::Connection conn = platform::db::Connection::Open(*database);
      const std::vector<std::string> desks =
          AddBenchDesks(conn, options.rounds * (options.tables ? 3 : 1));
      for (const long history : options.history) {
        FreeDesks(conn);
        SeedHistory(conn, history);
        level.title = LevelTitle(name, 1, history);
        RunLevel(options, static_cast<std::uint16_t>(options.port), uids, desks,
                 level, nullptr, nullptr, nullptr);
      }
      return 0;
    }

    const int most =
        *std::max_element(options.handhelds.begin(), options.handhelds.end());
    Site site(options, database, most);
    database = site.spec();
    const char* name = BackendName(database);
    std::printf(
        "[%s in %s; the disk: %.0f syncs/s (512-byte append + "
        "fdatasync, %.1f s); kitchen printer: raw TCP on loopback%s]\n",
        name, site.dir().c_str(),
        tools::DiskSyncRate(site.dir(), options.sync_probe_seconds),
        options.sync_probe_seconds,
        site.traced() ? "; programs under strace" : "");
    if (database->backend == Backend::kPostgresql) {
      platform::db::Connection conn = platform::db::Connection::Open(*database);
      const auto fsync = conn.QueryFirst("SHOW fsync");
      std::printf("[the PostgreSQL server syncs in its own folder: fsync=%s]\n",
                  fsync ? fsync->AsText(std::size_t{0}).c_str() : "?");
    }
    std::vector<std::string> desks;
    {
      platform::db::Connection conn = platform::db::Connection::Open(*database);
      desks = AddBenchDesks(conn, options.rounds * (options.tables ? 3 : 1));
    }
    const fs::path log = site.statement_log();
    for (const long history : options.history) {
      long bills = 0;
      {
        platform::db::Connection conn =
            platform::db::Connection::Open(*database);
        FreeDesks(conn);
        const Clock::time_point seeding = Clock::now();
        SeedHistory(conn, history);
        bills = conn.QueryFirst("SELECT COUNT(*) AS n FROM H_C_BillInfo")
                    ->AsInt("n");
        // The server's autovacuum would analyze the tables the seed filled
        // while the level runs, and slow it beside a replay that comes after:
        // they are analyzed now, as a site's long-standing tables are.
        const bool analyzed = database->backend == Backend::kPostgresql;
        if (analyzed) conn.Execute("VACUUM ANALYZE");
        std::printf(
            "[%s: %ld bills in the database, seeded in %.1f s%s]\n", name,
            bills,
            std::chrono::duration<double>(Clock::now() - seeding).count(),
            analyzed ? ", then VACUUM ANALYZE" : "");
      }
      // The quiet pass, then with --load the same levels under load.
      std::vector<std::pair<std::string, RoundStats>> quiet;
      for (const bool loaded : {false, true}) {
        if (loaded && options.load == 0) break;
        std::optional<tools::BusyLoad> load;
        if (loaded) {
          // Every level of the last pass ended with its bills open.
          platform::db::Connection conn =
              platform::db::Connection::Open(*database);
          FreeDesks(conn);
          load.emplace(options.load);
          std::printf("[under load: %d busy processes on %s]\n", load->count(),
                      load->where().c_str());
          std::fflush(stdout);
        }
        Floors floors;
        std::optional<TwinDatabase> twin;
        if (options.tables) {
          floors.replay_missing = "not for table rounds";
        } else if (options.handhelds.front() != 1) {
          floors.replay_missing =
              "measured when the first level has 1 handheld";
        } else {
          try {
            twin.emplace(site);
          } catch (const std::exception& error) {
            floors.replay_missing =
                std::string("no twin database: ") + error.what();
          }
        }
        bool first = true;
        std::optional<double> single_p50;
        std::size_t quiet_seen = 0;  // levels of this pass so far
        for (const int handhelds : options.handhelds) {
          if (!first) {
            platform::db::Connection conn =
                platform::db::Connection::Open(*database);
            FreeDesks(conn);
          }
          std::vector<std::string> uids;
          for (int n = 1; n <= handhelds; ++n) uids.push_back(Site::Uid(n));
          Level level;
          level.handhelds = handhelds;
          level.title = LevelTitle(name, handhelds, bills) +
                        (loaded ? ", under load" : "");
          level.log = first && twin ? &log : nullptr;
          RoundStats played =
              RunLevel(options, site.port(), uids, desks, level, &site, &floors,
                       first && twin ? &twin->spec() : nullptr,
                       single_p50 ? &*single_p50 : nullptr);
          if (handhelds == 1) {
            tools::LatencyStats requests = played.open;
            requests.Merge(played.order);
            if (requests.count() > 0) single_p50 = requests.Percentile(0.50);
          }
          first = false;
          const std::size_t level_index = quiet_seen++;
          if (!loaded) {
            quiet.emplace_back(LevelTitle(name, handhelds, bills),
                               std::move(played));
          } else {
            PrintBesideQuiet(quiet[level_index].second, played);
          }
        }
      }
    }
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "order_bench: %s\n", error.what());
    return 1;
  }
}
