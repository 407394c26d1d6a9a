// The kitchen tickets as an outbox: the order command stores each ticket (its
// printer and its bytes) in the order's own transaction (QueueKitchenJob), so
// that a committed order always has its ticket, and the outbox prints the
// stored tickets after the commit, oldest first for each printer. A ticket
// its printer does not take stays stored and is sent again, after the
// tickets before it on that printer, at a growing but bounded interval, with
// a report each time, until it prints; a ticket left unprinted when the
// service ended is printed when it runs again. Each printer's tickets go on
// their own (KitchenPrintWorker: a thread per printer), so a printer that
// does not take them holds up no other's; the names the routes lead to one
// printer (Printer::Destination) are one printer. A ticket is marked printed
// only after its printer took it, the tickets of a round together in one
// commit (by the printing thread, those of the rounds within a short window
// together, at most kMaxRoundsPerMark rounds); the job carries its id to the
// printer, so a printer that keeps ids takes a ticket sent twice (its mark
// lost in a crash) only once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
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
    kNoStatus,     // a printer that answered the status does not any more
  };
  Kind kind = Kind::kNotPrinted;
  std::string printer_name;
  std::string text;  // one line for a person, UTF-8
};

// Where the service shows an event (main thread): a ticket not printed in
// the request log, the others (a printer going offline or back, one that no
// longer answers the status, a database that cannot be read) as rows of the
// run list.
void ReportKitchenPrintEvent(const KitchenPrintEvent& event, RunList& run_list,
                             RequestLog& request_log);

// How long a printer that failed is left alone before its next ticket goes:
// `first` after the first failure, doubling with each further one, never
// more than `longest`.
struct KitchenRetryPolicy {
  std::chrono::milliseconds first{1000};
  std::chrono::milliseconds longest{30000};
};

// Thread-safe: one round at a time.
class KitchenOutbox {
 public:
  using Open = std::function<platform::db::Connection()>;
  using Report = std::function<void(const KitchenPrintEvent&)>;
  using Now = std::function<std::chrono::steady_clock::time_point()>;

  // `open` gives a connection of the service's database; `report` is called
  // on the thread of the round. `printer` must outlive the outbox.
  KitchenOutbox(Open open, std::string computer_name,
                platform::print::Printer& printer, Report report,
                KitchenRetryPolicy policy = {},
                Now now = std::chrono::steady_clock::now);

  // Batched marks: one commit notes the tickets of at most this many rounds,
  // printed within this long of the first of them.
  static constexpr int kMaxRoundsPerMark = 16;
  static constexpr std::chrono::milliseconds kMarkWindow{250};
  // A printer is given at most this many of its tickets at a time.
  static constexpr std::size_t kTicketsPerTurn = 32;

  // Sends every stored ticket of this computer that is due, oldest first for
  // each printer, on this thread, one printer after the other; a printer
  // that does not take one keeps its later tickets for its next turn. The
  // tickets it printed are noted in one commit at its end, or, with
  // `batch_marks`, together with the tickets of the rounds that follow
  // within the window (the marks are then due at its end). Returns when the
  // next ticket or the marks are due, nullopt when nothing waits. Never
  // throws (a database error is reported and tried again later; printed
  // tickets are noted then).
  std::optional<std::chrono::steady_clock::time_point> PrintDue(
      bool batch_marks = false);

  // Notes the printed tickets whose marks are still held (a stopping
  // service). Never throws: a failure leaves them to be sent again.
  void NotePrinted();

  // Whether `printer_name` is offline: the last ticket of its printer was
  // not taken.
  bool Offline(std::string_view printer_name) const;

 private:
  friend class KitchenPrintWorker;

  // A stored ticket on its way to its printer.
  struct Ticket {
    long long job_no = 0;
    std::string job_id;
    std::string bill_id;
    std::string printer_name;
    std::string document_name;
    std::string bytes;
    long long attempt = 1;
  };
  // What became of a printer's turn: the tickets it was given (by Job_No)
  // and the outcome of each it was sent, in order; one stopped before its
  // end has no outcome.
  struct Turn {
    std::string printer_key;
    std::vector<long long> given;
    std::vector<std::pair<Ticket, platform::print::PrintOutcome>> sent;
  };
  struct PrinterState {
    int failures = 0;  // in a row
    std::chrono::steady_clock::time_point next_try{};
    bool busy = false;  // its turn has not come back yet
  };
  // Where a round gives a printer its due tickets: they go out in order,
  // up to the first not taken, and the turn comes back through TurnDone.
  using Give = std::function<void(const std::string& printer_key,
                                  std::vector<Ticket> tickets)>;

  std::chrono::milliseconds Interval(int failures) const;
  // A round (see PrintDue) that gives each due printer its tickets through
  // `give`. Never throws.
  std::optional<std::chrono::steady_clock::time_point> LockedRound(
      bool batch_marks, const Give& give);
  // The same, mutex_ held.
  std::optional<std::chrono::steady_clock::time_point> Round(bool batch_marks,
                                                             const Give& give);
  // Sends `tickets` to their printer in order until one is not taken or
  // `stop` is asked for. Any thread; touches nothing but the printer.
  Turn PrintTurn(const std::string& printer_key, std::vector<Ticket> tickets,
                 std::stop_token stop);
  // A turn back from a printer (any thread); the next round takes it in.
  void TurnDone(Turn turn);
  // Whether a printer's turn has not come back yet.
  bool Printing() const;
  // Takes in the turns that came back: the printed tickets to be noted, the
  // others' failures counted and reported; `due_at` learns when a printer
  // that failed is due again. Holds mutex_.
  void TakeTurns(
      std::optional<platform::db::Connection>& conn,
      const std::function<void(std::chrono::steady_clock::time_point)>& due_at);
  // Notes the printed tickets on `conn`. Throws DbError.
  void MarkPrinted(platform::db::Connection& conn);

  Open open_;
  std::string computer_name_;
  platform::print::Printer& printer_;
  Report report_;
  KitchenRetryPolicy policy_;
  Now now_;

  mutable std::mutex mutex_;  // one round at a time; guards what follows
  std::map<std::string, PrinterState> printers_;  // by Destination
  std::set<long long> given_;  // tickets at their printer (Job_No)
  int database_failures_ = 0;
  std::chrono::steady_clock::time_point database_next_try_{};
  std::vector<long long> printed_;  // printed tickets not noted yet (Job_No)
  int held_rounds_ = 0;             // rounds whose marks printed_ holds
  std::chrono::steady_clock::time_point first_printed_{};

  mutable std::mutex turns_mutex_;  // guards turns_
  std::vector<Turn> turns_;         // back from the printers, not taken in
};

// The outbox at work: a thread that runs its rounds, one at its start (the
// tickets left from before), then whenever a ticket or the marks are due or
// a printer's turn came back, or at once after Wake; and a thread per
// printer that sends that printer its tickets.
class KitchenPrintWorker {
 public:
  explicit KitchenPrintWorker(KitchenOutbox& outbox);
  // Stops: the tickets stored before (Wake) and those the printers were
  // given go on for up to kStopGrace, then a job still under way is cut off
  // (a printer on TCP; another finishes its job). The tickets not printed
  // wait for the next start; those printed are noted.
  ~KitchenPrintWorker();
  KitchenPrintWorker(const KitchenPrintWorker&) = delete;
  KitchenPrintWorker& operator=(const KitchenPrintWorker&) = delete;

  static constexpr std::chrono::milliseconds kStopGrace{1000};

  // Asks for a round now (a ticket was stored).
  void Wake();

 private:
  class Lane;
  void Run();
  void Give(const std::string& printer_key,
            std::vector<KitchenOutbox::Ticket> tickets);

  KitchenOutbox& outbox_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool woken_ = true;
  bool stopping_ = false;
  std::stop_source cut_off_;  // asked once the stop's grace is over
  // By the printers' Destination; the rounds' thread only.
  std::map<std::string, std::unique_ptr<Lane>> lanes_;
  std::thread thread_;
};

}  // namespace backend
