// order_bench: handheld order rounds against the real suite, printed, never
// judged.
//   order_bench [--rounds N] [--handhelds K] [--history LIST] [--tables]
//               [--connection CONN] [--bin DIR] [--dir DIR] [--keep]
//   order_bench --port P [--connection CONN] [--uid UID] [--desks LIST] ...
// A round opens a desk and orders five dishes on it, one handheld request
// each. Without --port the driver makes a program folder under /tmp with the
// demo restaurant (an SQLite file, or the empty database CONN: an ADO or libpq
// string, e.g. PostgreSQL), its handhelds, a kitchen printer folder, and
// starts QvHandSet (from --bin, default this driver's folder), which starts
// ZQ. --dir puts that folder elsewhere (/dev/shm: a memory file system, to
// see the suite without the disk's flushes); --keep leaves it there. With
// --port it drives a running suite instead (its database CONN, when given, is
// seeded; otherwise the desks of LIST are used as they are). For each history
// size of LIST (bills already in the database, default 10,10000; seeded by
// direct inserts of settled bills) it plays N rounds (default 500) on K
// handhelds at once (default 1, at most 4) and prints order requests per second
// and the p50/p99 latency of each request kind. With --tables a round plays
// the table commands instead, on three desks: two are opened and ordered on,
// then a dish is cancelled, one hurried, the whole table hurried, the first
// desk moved to the third and merged into the second, each of those timed.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "db/schema_catalogue.h"
#include "platform/db/connection.h"
#include "platform/db/connection_string.h"
#include "platform/db/transaction.h"
#include "platform/money/money.h"
#include "platform/proc/process.h"
#include "platform/text/split.h"
#include "tools/handheld_client.h"
#include "tools/handheld_registry.h"
#include "tools/handheld_reply.h"
#include "tools/handheld_requests.h"
#include "tools/latency_stats.h"
#include "tools/loopback_port.h"
#include "tools/site_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::money::Money;

constexpr int kMaxHandhelds = 4;  // the demo database's handsets

struct Options {
  int rounds = 500;
  int handhelds = 1;
  std::vector<long> history = {10, 10000};
  std::string connection;
  fs::path bin;
  fs::path dir = fs::temp_directory_path();
  bool keep = false;
  int port = 0;
  std::string uid = "HH000001";
  std::vector<std::string> desks;
  bool tables = false;  // table-command rounds
};

int Usage() {
  std::fprintf(
      stderr,
      "usage: order_bench [--rounds N] [--handhelds K] [--history LIST] "
      "[--tables]\n"
      "                   [--connection CONN] [--bin DIR] [--dir DIR] "
      "[--keep]\n"
      "       order_bench --port P [--connection CONN] [--uid UID] "
      "[--desks LIST]\n"
      "                   [--rounds N] [--history LIST]\n");
  return 1;
}

double Ms(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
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

// The demo restaurant in a program folder of its own, QvHandSet running.
class Site {
 public:
  Site(const Options& options,
       const std::optional<platform::db::ConnectionSpec>& database)
      : folder_(options.dir, "qv-order-bench", Setup(options, database),
                options.keep) {
    platform::proc::StartOptions start;
    start.working_dir = folder_.dir();
    start.capture_output = true;  // the back-end's request log, unread
    backend_ =
        platform::proc::Process::Start(folder_.dir() / "QvHandSet", {}, start);
    const Clock::time_point deadline = Clock::now() + 60s;
    while (!tools::PortAccepts(port())) {
      (void)backend_->ReadOutput();
      if (!backend_->IsRunning() || Clock::now() > deadline) {
        throw std::runtime_error("the suite did not start in " +
                                 folder_.dir().string());
      }
      std::this_thread::sleep_for(20ms);
    }
    drain_ = std::thread([this] {
      while (!stop_) {
        (void)backend_->ReadOutput();
        std::this_thread::sleep_for(50ms);
      }
    });
  }

  ~Site() {
    stop_ = true;
    if (drain_.joinable()) drain_.join();
    if (backend_) backend_->Terminate(30s);
  }

  std::uint16_t port() const { return folder_.port(); }
  const platform::db::ConnectionSpec& spec() const { return folder_.spec(); }
  static std::string Uid(int handheld) {
    return "BENCH00" + std::to_string(handheld);
  }

 private:
  static tools::SiteFolderSetup Setup(
      const Options& options,
      const std::optional<platform::db::ConnectionSpec>& database) {
    tools::SiteFolderSetup setup;
    setup.bin = options.bin;
    setup.database = database;
    setup.sqlite_file = "bench.db";
    for (int n = 1; n <= kMaxHandhelds; ++n) {
      setup.handhelds.push_back({n, Uid(n), std::to_string(n)});
    }
    return setup;
  }

  tools::SiteFolder folder_;
  std::optional<platform::proc::Process> backend_;
  std::atomic<bool> stop_{false};
  std::thread drain_;
};

struct RoundStats {
  tools::LatencyStats open, order;
  // Table rounds.
  tools::LatencyStats cancel, hurry, hurry_table, change, merge;
  int refused = 0;
  std::string first_refusal;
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

// One handheld: logs in, then plays rounds on the desks it takes from
// `next_desk` until they are used up.
void PlayHandheld(std::uint16_t port, const std::string& uid,
                  const std::vector<std::string>& desks,
                  std::atomic<std::size_t>& next_desk, bool tables,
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
  const std::string login =
      exchange(tools::LoginRequest({uid, ++seq}, "0001", "1234", uid));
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
  for (std::size_t at = next_desk++; at < desks.size(); at = next_desk++) {
    const std::string& desk = desks[at];
    Clock::time_point start = Clock::now();
    exchange(tools::OpenDeskRequest({uid, ++seq}, desk, "4", "0001"));
    stats.open.Add(Ms(Clock::now() - start));

    const std::string order = tools::AddDishRequest({uid, ++seq}, desk, "0001",
                                                    RoundDishes(order_number));
    start = Clock::now();
    exchange(order);
    stats.order.Add(Ms(Clock::now() - start));
  }
}

void RunLevel(const Options& options, std::uint16_t port,
              const std::vector<std::string>& uids,
              const std::vector<std::string>& desks, const std::string& title) {
  std::atomic<std::size_t> next_desk{0};
  std::vector<RoundStats> stats(uids.size());
  std::vector<std::thread> threads;
  std::mutex error_mutex;
  std::string error;
  const Clock::time_point start = Clock::now();
  for (std::size_t i = 0; i < uids.size(); ++i) {
    threads.emplace_back([&, i] {
      try {
        PlayHandheld(port, uids[i], desks, next_desk, options.tables, stats[i]);
      } catch (const std::exception& e) {
        const std::lock_guard lock(error_mutex);
        error = e.what();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const double wall =
      std::chrono::duration<double>(Clock::now() - start).count();
  RoundStats all;
  for (const RoundStats& s : stats) {
    all.open.Merge(s.open);
    all.order.Merge(s.order);
    all.cancel.Merge(s.cancel);
    all.hurry.Merge(s.hurry);
    all.hurry_table.Merge(s.hurry_table);
    all.change.Merge(s.change);
    all.merge.Merge(s.merge);
    all.refused += s.refused;
    if (all.first_refusal.empty()) all.first_refusal = s.first_refusal;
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
        "%s, %d handheld(s), %zu table rounds in %.2f s; the table "
        "commands alone: %.0f commands/s\n",
        title.c_str(), options.handhelds, all.merge.count(), wall,
        busy > 0 ? static_cast<double>(commands) / busy : 0.0);
    std::printf("  deldish:    %s\n", tools::Summary(all.cancel, wall).c_str());
    std::printf("  hasten:     %s\n", tools::Summary(all.hurry, wall).c_str());
    std::printf("  hasten all: %s\n",
                tools::Summary(all.hurry_table, wall).c_str());
    std::printf("  changedesk: %s\n", tools::Summary(all.change, wall).c_str());
    std::printf("  deskunion:  %s\n", tools::Summary(all.merge, wall).c_str());
  } else {
    std::printf("%s, %d handheld(s), %zu rounds in %.2f s (%.0f rounds/s)\n",
                title.c_str(), options.handhelds, all.order.count(), wall,
                static_cast<double>(all.order.count()) / wall);
    std::printf("  opendesk: %s\n", tools::Summary(all.open, wall).c_str());
    std::printf("  adddish:  %s\n", tools::Summary(all.order, wall).c_str());
  }
  if (!options.tables && uids.size() == 1 && all.order.TotalSeconds() > 0) {
    // One handheld's orders back to back, without the openings between.
    std::printf(
        "  adddish alone: %.0f order requests/s (5 dishes each)\n",
        static_cast<double>(all.order.count()) / all.order.TotalSeconds());
  }
  if (all.refused > 0) {
    std::printf("  %d requests refused, the first: %s\n", all.refused,
                all.first_refusal.c_str());
  }
  if (!error.empty()) std::printf("  stopped early: %s\n", error.c_str());
}

std::vector<long> ParseHistory(const std::string& text) {
  std::vector<long> sizes;
  for (const std::string& part : platform::text::SplitStr(text, ',')) {
    sizes.push_back(std::stol(part));
  }
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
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
      } else if (arg == "--rounds" && has_value) {
        options.rounds = std::stoi(args[++i]);
      } else if (arg == "--handhelds" && has_value) {
        options.handhelds = std::stoi(args[++i]);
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
        return Usage();
      }
    }
    if (options.rounds <= 0 || options.rounds > 9999 || options.handhelds < 1 ||
        options.handhelds > kMaxHandhelds || options.port < 0 ||
        options.port > 65535) {
      return Usage();
    }

    std::optional<platform::db::ConnectionSpec> database;
    if (!options.connection.empty()) {
      database = tools::ParseDriverConnection(options.connection);
    }
    std::optional<Site> site;
    std::uint16_t port = static_cast<std::uint16_t>(options.port);
    std::vector<std::string> uids;
    if (options.port == 0) {
      site.emplace(options, database);
      port = site->port();
      database = site->spec();
      for (int n = 1; n <= options.handhelds; ++n) uids.push_back(Site::Uid(n));
    } else {
      uids.push_back(options.uid);
      options.handhelds = 1;
    }
    const char* backend_name =
        !database                                             ? "running suite"
        : database->backend == platform::db::Backend::kSqlite ? "SQLite"
        : database->backend == platform::db::Backend::kPostgresql
            ? "PostgreSQL"
            : "SQL Server";

    if (!database) {
      // A running suite without its database: its desks as they are.
      if (options.desks.empty()) options.desks = {"A001", "A002", "A003"};
      std::vector<std::string> desks;
      for (int i = 0; i < options.rounds; ++i) {
        desks.push_back(
            options.desks[static_cast<std::size_t>(i) % options.desks.size()]);
      }
      RunLevel(options, port, uids, desks, backend_name);
      return 0;
    }
    platform::db::Connection conn = platform::db::Connection::Open(*database);
    const std::vector<std::string> desks =
        AddBenchDesks(conn, options.rounds * (options.tables ? 3 : 1));
    for (const long history : options.history) {
      // The rounds of a level before start on free desks.
      conn.Execute(
          "UPDATE H_C_BillInfo SET CurrentStatus = 1 "
          "WHERE CurrentStatus IN (0, 10)");
      const Clock::time_point seeding = Clock::now();
      SeedHistory(conn, history);
      const long bills =
          conn.QueryFirst("SELECT COUNT(*) AS n FROM H_C_BillInfo")->AsInt("n");
      std::printf(
          "[%s: %ld bills in the database, seeded in %.1f s]\n", backend_name,
          bills, std::chrono::duration<double>(Clock::now() - seeding).count());
      RunLevel(options, port, uids, desks,
               std::string(backend_name) + ", " + std::to_string(bills) +
                   " bills before");
    }
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "order_bench: %s\n", error.what());
    return 1;
  }
}
