// kitchen_bench: the kitchen printing's figures, printed, never judged.
//   kitchen_bench [--tickets N] [--postgresql]
//   kitchen_bench --help | -h | --version | -V
// The printers are stand-ins on loopback that answer the ESC/POS status at
// once, with the kernel's own TCP (its delayed acknowledgement is a
// printer's); the tickets are of a kitchen ticket's size (~1 KB), N of them
// (default 300). It prints:
// 1. the printing thread's time per ticket: N tickets one after the other
//    through the printer routes (RawPrinter, TCP), as one printer's thread
//    sends them: p50, p90, p99 and the longest;
// 2. a burst: N orders, each storing its ticket in a commit of its own on the
//    demo database (an SQLite file; with --postgresql a new database on the
//    server of QV_TEST_PG) and waking the printing (KitchenOutbox and
//    KitchenPrintWorker, as the service runs them), as fast as they commit:
//    the orders' time, and the time from the last order to the last ticket
//    at the printer;
// 3. the same burst beside a second printer that takes no bytes (its one
//    ticket, stored first, far larger than its buffer);
// 4. a stop of the printing right after the last order of another burst
//    (with that printer that takes no bytes): how long the stop takes, how
//    many tickets were printed and how many kept, then whether the next
//    start prints each kept one once.
// It runs in a program folder of its own (the demo database's, removed at
// its end), where the printers heard to answer are kept.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "backend/print/kitchen_outbox.h"
#include "backoffice/common/data/demo_database.h"
#include "platform/db/date_time.h"
#include "platform/db/transaction.h"
#include "platform/files/app_dir.h"
#include "platform/print/printer_map.h"
#include "platform/print/raw_printer.h"
#include "platform/print/tcp_printer_fake.h"
#include "platform/proc/command_line.h"
#include "tools/latency_stats.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using platform::print::FakeEscPosPrinter;
using platform::print::FakePrinterState;
using platform::print::LoopbackTcpSink;

constexpr std::string_view kHelp =
    "usage: kitchen_bench [--tickets N] [--postgresql]\n"
    "       kitchen_bench --help | -h | --version | -V\n"
    "The kitchen printing's figures against stand-in printers on loopback\n"
    "that answer the ESC/POS status (N tickets, default 300): the printing\n"
    "thread's time per ticket, the time from the last order of a burst to\n"
    "its last ticket (alone and beside a printer that takes no bytes), and a\n"
    "stop right after a burst. --postgresql: on a new database of the\n"
    "server of QV_TEST_PG instead of an SQLite file.\n";

double Ms(SteadyClock::duration time) {
  return std::chrono::duration<double, std::milli>(time).count();
}

// A kitchen ticket's size and kind of bytes (GBK text, ESC/POS commands),
// told apart by its number.
std::string Ticket(int number) {
  std::string ticket = "\x1b@\x1b!\x30 A001 ticket " + std::to_string(number);
  while (ticket.size() < 1000) {
    ticket += "\r\n\xb9\xac\xb1\xa3\xbc\xa6\xb6\xa1      \xb7\xdd      2";
  }
  return ticket + "\r\n\x1dV\x42";
}

// The stored tickets by whether they are marked printed.
struct Marks {
  int printed = 0;
  int waiting = 0;
};

class Kitchen {
 public:
  explicit Kitchen(platform::db::Backend backend)
      : db_(backoffice::common::testing::DemoDatabase::Make(backend)) {
    if (!db_) throw std::runtime_error("QV_TEST_PG is not set");
    app_dir_.emplace(db_->dir());
  }

  platform::db::Connection Open() const { return db_->Open(); }

  // One order: its ticket stored in a commit of its own.
  void Order(const std::string& printer, const std::string& ticket) {
    platform::db::Connection conn = db_->Open();
    platform::db::Transaction transaction(conn);
    (void)backend::QueueKitchenJob(
        conn, "POS1", {"B1", "A001", printer, "Lumora查询单", ticket},
        *platform::db::MakeDateTime(2025, 1, 7, 12, 0, 0));
    transaction.Commit();
  }

  Marks Stored() const {
    Marks marks;
    platform::db::Connection conn = db_->Open();
    for (const platform::db::Row& row :
         conn.Query("SELECT Printed FROM H_C_KitchenTicketJob")) {
      (row.AsInt("Printed") == 1 ? marks.printed : marks.waiting) += 1;
    }
    return marks;
  }

  void Clear() { db_->Open().Execute("DELETE FROM H_C_KitchenTicketJob"); }

 private:
  std::unique_ptr<backoffice::common::testing::DemoDatabase> db_;
  std::optional<platform::files::ScopedAppDir> app_dir_;
};

void PrintThreadTime(int tickets) {
  FakeEscPosPrinter kitchen(FakePrinterState::kTakes);
  platform::print::PrinterMap map;
  map.Set("PXQT", LoopbackTcpSink(kitchen.port()));
  platform::print::RawPrinter printer(std::move(map));
  tools::LatencyStats per_ticket;
  const SteadyClock::time_point start = SteadyClock::now();
  int failed = 0;
  for (int n = 1; n <= tickets; ++n) {
    const std::string ticket = Ticket(n);
    const SteadyClock::time_point sent = SteadyClock::now();
    const platform::print::PrintOutcome outcome =
        printer.RawPrint("Lumora查询单", ticket, "PXQT");
    per_ticket.Add(Ms(SteadyClock::now() - sent));
    failed += outcome.printed ? 0 : 1;
  }
  const double wall = Ms(SteadyClock::now() - start) / 1000;
  const std::size_t arrived =
      kitchen.printed(static_cast<std::size_t>(tickets)).size();
  std::printf(
      "print thread, per ticket: p50 %.2f ms, p90 %.2f ms, p99 %.2f ms, "
      "longest %.2f ms (%d tickets in %.2f s, %d not printed, %zu at the "
      "printer)\n",
      per_ticket.Percentile(0.5), per_ticket.Percentile(0.9),
      per_ticket.Percentile(0.99), per_ticket.Percentile(1.0), tickets, wall,
      failed, arrived);
}

// A burst of `tickets` orders to PXQT, with a printer that takes no bytes
// beside it when `stuck_beside`; stopped right after the last order when
// `stop_at_once`.
void Burst(Kitchen& kitchen, int tickets, bool stuck_beside,
           bool stop_at_once) {
  kitchen.Clear();
  FakeEscPosPrinter pxqt(FakePrinterState::kTakes);
  FakeEscPosPrinter stuck(FakePrinterState::kNeverReads);
  platform::print::PrinterMap map;
  map.Set("PXQT", LoopbackTcpSink(pxqt.port()));
  map.Set("BAR", LoopbackTcpSink(stuck.port()));
  platform::print::RawPrinter printer(std::move(map));
  const auto open = [&kitchen] { return kitchen.Open(); };
  backend::KitchenOutbox outbox(open, "POS1", printer, {});
  std::optional<backend::KitchenPrintWorker> worker(std::in_place, outbox);
  if (stuck_beside) {
    kitchen.Order("BAR", "stuck " + std::string(256 * 1024, 's'));
    worker->Wake();
  }
  const SteadyClock::time_point first = SteadyClock::now();
  for (int n = 1; n <= tickets; ++n) {
    kitchen.Order("PXQT", Ticket(n));
    worker->Wake();
  }
  const SteadyClock::time_point last_order = SteadyClock::now();
  const std::string beside =
      stuck_beside ? ", beside a printer that takes no bytes" : "";
  if (!stop_at_once) {
    const std::size_t arrived =
        pxqt.printed(static_cast<std::size_t>(tickets), std::chrono::minutes(5))
            .size();
    const SteadyClock::time_point last_ticket = SteadyClock::now();
    std::printf(
        "burst of %d orders%s: orders %.2f s (%.0f/s), last order to last "
        "ticket %.0f ms (%zu at the printer)\n",
        tickets, beside.c_str(), Ms(last_order - first) / 1000,
        tickets / (Ms(last_order - first) / 1000), Ms(last_ticket - last_order),
        arrived);
  }
  const SteadyClock::time_point stop = SteadyClock::now();
  worker.reset();
  const double stop_ms = Ms(SteadyClock::now() - stop);
  if (!stop_at_once) return;
  const std::vector<std::string> before_restart = pxqt.printed();
  const Marks marks = kitchen.Stored();
  {  // The next start.
    backend::KitchenOutbox again(open, "POS1", printer, {});
    backend::KitchenPrintWorker restarted(again);
    (void)pxqt.printed(static_cast<std::size_t>(tickets),
                       std::chrono::minutes(5));
  }
  const std::vector<std::string> all = pxqt.printed();
  const std::set<std::string> once(all.begin(), all.end());
  std::printf(
      "stop right after a burst of %d orders%s: %.0f ms; %zu printed "
      "before it, %d marked printed, %d kept for the next start%s; after "
      "it %zu printed, %zu of them twice\n",
      tickets, beside.c_str(), stop_ms, before_restart.size(), marks.printed,
      marks.waiting,
      stuck_beside ? " (the one of the printer that takes no bytes among them)"
                   : "",
      all.size(), all.size() - once.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<int> answered = platform::proc::AnswerHelpOrVersion(
          {"kitchen_bench", kHelp}, argc, argv)) {
    return *answered;
  }
  int tickets = 300;
  platform::db::Backend backend = platform::db::Backend::kSqlite;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--tickets" && i + 1 < argc) {
      tickets = std::atoi(argv[++i]);
      if (tickets < 1) {
        return platform::proc::RefuseCommandLine("kitchen_bench",
                                                 "--tickets needs a count");
      }
    } else if (arg == "--postgresql") {
      backend = platform::db::Backend::kPostgresql;
    } else {
      return platform::proc::RefuseArgument("kitchen_bench", arg,
                                            {"--tickets"});
    }
  }
  try {
    Kitchen kitchen(backend);  // first: the program folder of its own
    PrintThreadTime(tickets);
    Burst(kitchen, tickets, /*stuck_beside=*/false, /*stop_at_once=*/false);
    Burst(kitchen, tickets, /*stuck_beside=*/true, /*stop_at_once=*/false);
    Burst(kitchen, tickets, /*stuck_beside=*/true, /*stop_at_once=*/true);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kitchen_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
