// The kitchen tickets as an outbox: the order command stores each ticket (its
// printer and its bytes) in the order's own transaction (QueueKitchenJob), so
// that a committed order always has its ticket, and the outbox prints the
// stored tickets after the commit, oldest first for each printer. A ticket
// its printer does not take stays stored and is sent again, after the
// tickets before it on that printer, at a growing but bounded interval, with
// a report each time, until it prints; a ticket left unprinted when the
// service ended is printed when it runs again. A ticket is marked printed
// only after its printer took it, the tickets of a round together in one
// commit (by the printing thread, those of the rounds within a short window
// together, at most kMaxRoundsPerMark rounds); the job
// carries its id to the printer, so a printer that keeps ids takes a ticket
// sent twice (its mark lost in a crash) only once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/date_time.h"
#include "platform/print/printer.h"

namespace backend {

class RequestLog;
class RunList;

// The table of the stored tickets.
inline constexpr std::string_view kKitchenJobTable = "H_C_KitchenTicketJob";

struct KitchenJob {
  std::string bill_id;
  std::string table_id;
  std::string printer_name;   // as the system names it ("PXQT", "\\H\PXQT")
  std::string document_name;  // the job's title at the printer
  std::string bytes;          // the ticket as the printer gets it
};

// Stores `job` as a ticket of `computer_name` on `conn`, inside the caller's
// transaction (it is printed only once that commits). Returns its id. Throws
// platform::db::DbError.
std::string QueueKitchenJob(platform::db::Connection& conn,
                            std::string_view computer_name,
                            const KitchenJob& job, platform::db::DateTime now);

// What the outbox has to say, for the service's logs.
struct KitchenPrintEvent {
  enum class Kind {
    kNotPrinted,   // a ticket was not taken; it is sent again later
    kOffline,      // a printer stopped taking tickets
    kOnline,       // a printer that was offline took a ticket again
    kNoDatabase,   // the stored tickets could not be read or marked
    kUnconfirmed,  // a printer took a ticket but did not confirm it
  };
  Kind kind = Kind::kNotPrinted;
  std::string printer_name;
  std::string text;  // one line for a person, UTF-8
};

// Where the service shows an event (main thread): a ticket not printed in
// the request log, a printer going offline or back and a database that
// cannot be read as rows of the run list.
void ReportKitchenPrintEvent(const KitchenPrintEvent& event, RunList& run_list,
                             RequestLog& request_log);

// How long a printer that failed is left alone before its next ticket goes:
// `first` after the first failure, doubling with each further one, never
// more than `longest`.
struct KitchenRetryPolicy {
  std::chrono::milliseconds first{1000};
  std::chrono::milliseconds longest{30000};
};

// Thread-safe: one round prints at a time.
class KitchenOutbox {
 public:
  using Open = std::function<platform::db::Connection()>;
  using Report = std::function<void(const KitchenPrintEvent&)>;
  using Now = std::function<std::chrono::steady_clock::time_point()>;

  // `open` gives a connection of the service's database; `report` is called
  // on the printing thread. `printer` must outlive the outbox.
  KitchenOutbox(Open open, std::string computer_name,
                platform::print::Printer& printer, Report report,
                KitchenRetryPolicy policy = {},
                Now now = std::chrono::steady_clock::now);

  // Batched marks: one commit notes the tickets of at most this many rounds,
  // printed within this long of the first of them.
  static constexpr int kMaxRoundsPerMark = 16;
  static constexpr std::chrono::milliseconds kMarkWindow{250};

  // Sends every stored ticket of this computer that is due, oldest first; a
  // printer that does not take one keeps its later tickets for its next
  // turn. The tickets it printed are noted in one commit at its end, or,
  // with `batch_marks`, together with the tickets of the rounds that follow
  // within the window (the marks are then due at its end). Returns when the
  // next ticket or the marks are due, nullopt when nothing waits. Never
  // throws (a database error is reported and tried again later; printed
  // tickets are noted then).
  std::optional<std::chrono::steady_clock::time_point> PrintDue(
      bool batch_marks = false);

  // Notes the printed tickets whose marks are still held (a stopping
  // service). Never throws: a failure leaves them to be sent again.
  void NotePrinted();

  // Whether `printer_name` is offline: its last ticket was not taken.
  bool Offline(std::string_view printer_name) const;

 private:
  struct PrinterState {
    int failures = 0;  // in a row
    std::chrono::steady_clock::time_point next_try{};
  };
  std::chrono::milliseconds Interval(int failures) const;
  std::optional<std::chrono::steady_clock::time_point> Round(bool batch_marks);
  // Notes the printed tickets on `conn`. Throws DbError.
  void MarkPrinted(platform::db::Connection& conn);

  Open open_;
  std::string computer_name_;
  platform::print::Printer& printer_;
  Report report_;
  KitchenRetryPolicy policy_;
  Now now_;

  mutable std::mutex mutex_;  // one round at a time; guards what follows
  std::map<std::string, PrinterState> printers_;  // by lower-case name
  int database_failures_ = 0;
  std::chrono::steady_clock::time_point database_next_try_{};
  std::vector<long long> printed_;  // printed tickets not noted yet (Job_No)
  int held_rounds_ = 0;             // rounds whose marks printed_ holds
  std::chrono::steady_clock::time_point first_printed_{};
};

// A thread that runs the outbox's rounds: one at its start (the tickets left
// from before), then whenever the outbox says the next ticket is due, or at
// once after Wake.
class KitchenPrintWorker {
 public:
  explicit KitchenPrintWorker(KitchenOutbox& outbox);
  ~KitchenPrintWorker();  // stops after its current round and one asked for
  KitchenPrintWorker(const KitchenPrintWorker&) = delete;
  KitchenPrintWorker& operator=(const KitchenPrintWorker&) = delete;

  // Asks for a round now (a ticket was stored).
  void Wake();

 private:
  void Run();

  KitchenOutbox& outbox_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool woken_ = true;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace backend
