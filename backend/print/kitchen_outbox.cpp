#include "backend/print/kitchen_outbox.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <set>
#include <utility>
#include <vector>

#include "backend/service/request_log.h"
#include "backend/service/run_list.h"
#include "backoffice/common/data/bill_guid.h"
#include "platform/db/db_error.h"
#include "platform/db/insert_row.h"
#include "platform/db/transaction.h"
#include "platform/proc/thread_priority.h"

namespace backend {

namespace {

using platform::db::Connection;
using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t kMaxErrorText = 200;
// Tickets noted printed by one statement (its bound values stay well inside
// every database's limit).
constexpr std::size_t kMarksPerStatement = 200;

std::string ToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0F];
  }
  return hex;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::string> FromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]);
    const int low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high << 4 | low);
  }
  return bytes;
}

// The job's id as a printer may keep it in a name: the GUID's letters,
// digits and dashes.
std::string JobId() {
  std::string id;
  for (const char c : backoffice::common::NewGuidText()) {
    if (c != '{' && c != '}') id += c;
  }
  return id;
}

platform::db::DateTime LocalNow() {
  const std::time_t seconds = std::time(nullptr);
  std::tm local{};
  localtime_r(&seconds, &local);
  return platform::db::MakeDateTime(local.tm_year + 1900, local.tm_mon + 1,
                                    local.tm_mday, local.tm_hour, local.tm_min,
                                    local.tm_sec)
      .value_or(platform::db::ZeroDateTime());
}

std::string Cut(std::string text, std::size_t length) {
  // The error texts are ASCII or whole UTF-8 characters; cut at a start byte.
  if (text.size() <= length) return text;
  while (length > 0 &&
         (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
    --length;
  }
  text.resize(length);
  return text;
}

// The tickets this process stored lately, by their id, so that the printing
// thread need not read back what it was just given. Only a ticket the
// printing thread finds stored (committed) is printed from here; one whose
// order was rolled back is never found and goes as the oldest when more come.
class RecentJobs {
 public:
  struct Job {
    std::string bill_id;
    std::string document_name;
    std::string bytes;
  };

  void Remember(const std::string& id, const KitchenJob& job) {
    const std::lock_guard lock(mutex_);
    if (jobs_.size() >= kKept) jobs_.erase(jobs_.begin());
    jobs_.emplace_back(id, Job{job.bill_id, job.document_name, job.bytes});
  }

  // The ticket of `id`, forgotten here; nullopt when it is not kept.
  std::optional<Job> Take(const std::string& id) {
    const std::lock_guard lock(mutex_);
    for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
      if (it->first == id) {
        Job job = std::move(it->second);
        jobs_.erase(it);
        return job;
      }
    }
    return std::nullopt;
  }

 private:
  static constexpr std::size_t kKept = 64;
  std::mutex mutex_;
  std::vector<std::pair<std::string, Job>> jobs_;  // oldest first
};

RecentJobs& Recent() {
  static RecentJobs jobs;
  return jobs;
}

std::string Seconds(std::chrono::milliseconds interval) {
  const auto tenths = (interval.count() + 50) / 100;
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
  return text;
}

}  // namespace

std::string QueueKitchenJob(Connection& conn, std::string_view computer_name,
                            const KitchenJob& job, platform::db::DateTime now) {
  const std::string id = JobId();
  // Sent with the commit that follows.
  platform::db::InsertRowLater(conn, std::string(kKitchenJobTable),
                               {{"Job_GUID", id},
                                {"Computer_Name", std::string(computer_name)},
                                {"Bill_ID", job.bill_id},
                                {"Table_ID", job.table_id},
                                {"PrinterName", job.printer_name},
                                {"DocumentName", job.document_name},
                                {"Ticket", ToHex(job.bytes)},
                                {"CreatedTime", now},
                                {"Printed", 0},
                                {"Attempts", 0}});
  Recent().Remember(id, job);
  return id;
}

void ReportKitchenPrintEvent(const KitchenPrintEvent& event, RunList& run_list,
                             RequestLog& request_log) {
  if (event.kind == KitchenPrintEvent::Kind::kNotPrinted) {
    request_log.Append(event.text);
  } else {
    run_list.AddRunInfo("系统", event.text);
  }
}

KitchenOutbox::KitchenOutbox(Open open, std::string computer_name,
                             platform::print::Printer& printer, Report report,
                             KitchenRetryPolicy policy, Now now)
    : open_(std::move(open)),
      computer_name_(std::move(computer_name)),
      printer_(printer),
      report_(std::move(report)),
      policy_(policy),
      now_(std::move(now)) {}

std::chrono::milliseconds KitchenOutbox::Interval(int failures) const {
  std::chrono::milliseconds interval = policy_.first;
  for (int n = 1; n < failures && interval < policy_.longest; ++n) {
    interval *= 2;
  }
  return std::min(interval, policy_.longest);
}

bool KitchenOutbox::Offline(std::string_view printer_name) const {
  const std::lock_guard lock(mutex_);
  const auto found = printers_.find(printer_.Destination(printer_name));
  return found != printers_.end() && found->second.failures > 0;
}

bool KitchenOutbox::Printing() const {
  const std::lock_guard lock(mutex_);
  return std::any_of(printers_.begin(), printers_.end(),
                     [](const auto& printer) { return printer.second.busy; });
}

std::optional<SteadyClock::time_point> KitchenOutbox::PrintDue(
    bool batch_marks) {
  return LockedRound(batch_marks, [this](const std::string& printer_key,
                                         std::vector<Ticket> tickets) {
    TurnDone(PrintTurn(printer_key, std::move(tickets), {}));
  });
}

std::optional<SteadyClock::time_point> KitchenOutbox::LockedRound(
    bool batch_marks, const Give& give) {
  const std::lock_guard lock(mutex_);
  try {
    return Round(batch_marks, give);
  } catch (const std::exception& error) {
    // Only the reports themselves, or a printer's thread that does not
    // start, could throw here; the next round retries.
    (void)error;
    return now_() + policy_.first;
  }
}

void KitchenOutbox::MarkPrinted(Connection& conn) {
  const auto marks = [&] {
    for (std::size_t at = 0; at < printed_.size(); at += kMarksPerStatement) {
      const std::size_t count =
          std::min(kMarksPerStatement, printed_.size() - at);
      std::string sql =
          "UPDATE H_C_KitchenTicketJob SET Printed = 1, PrintedTime = ?, "
          "Attempts = Attempts + 1, LastError = NULL WHERE Job_No IN (";
      platform::db::Params values{LocalNow()};
      for (std::size_t i = 0; i < count; ++i) {
        sql += i == 0 ? "?" : ", ?";
        values.Add(printed_[at + i]);
      }
      conn.Execute(sql + ")", values);
    }
  };
  if (printed_.size() <= kMarksPerStatement) {
    marks();
  } else {
    platform::db::Transaction transaction(conn);
    marks();
    transaction.Commit();
  }
  printed_.clear();
  held_rounds_ = 0;
}

void KitchenOutbox::NotePrinted() {
  const std::lock_guard lock(mutex_);
  try {
    std::optional<Connection> conn;
    TakeTurns(conn, [](SteadyClock::time_point) {});
    if (printed_.empty()) return;
    if (!conn) conn.emplace(open_());
    MarkPrinted(*conn);
  } catch (const std::exception&) {
    // Sent again at the next start; a printer that keeps ids takes it once.
  }
}

KitchenOutbox::Turn KitchenOutbox::PrintTurn(const std::string& printer_key,
                                             std::vector<Ticket> tickets,
                                             std::stop_token stop) {
  Turn turn;
  turn.printer_key = printer_key;
  for (const Ticket& ticket : tickets) turn.given.push_back(ticket.job_no);
  for (Ticket& ticket : tickets) {
    if (stop.stop_requested()) break;
    platform::print::PrintOutcome outcome;
    try {
      outcome = printer_.RawPrintJob(ticket.document_name, ticket.bytes,
                                     ticket.printer_name, ticket.job_id, stop);
    } catch (const std::exception& error) {
      outcome.message = ticket.printer_name + " 打印失败.";
      outcome.detail = error.what();
    }
    // Cut off by the stop: no failure of the printer's; sent again later.
    if (!outcome.printed && stop.stop_requested()) break;
    const bool printed = outcome.printed;
    turn.sent.emplace_back(std::move(ticket), std::move(outcome));
    if (!printed) break;  // its later tickets wait behind it
  }
  return turn;
}

void KitchenOutbox::TurnDone(Turn turn) {
  const std::lock_guard lock(turns_mutex_);
  turns_.push_back(std::move(turn));
}

void KitchenOutbox::TakeTurns(
    std::optional<Connection>& conn,
    const std::function<void(SteadyClock::time_point)>& due_at) {
  std::vector<Turn> turns;
  {
    const std::lock_guard lock(turns_mutex_);
    turns.swap(turns_);
  }
  const auto report = [this](KitchenPrintEvent::Kind kind,
                             const std::string& printer, std::string text) {
    if (report_) report_({kind, printer, std::move(text)});
  };
  for (Turn& turn : turns) {
    PrinterState& state = printers_[turn.printer_key];
    state.busy = false;
    for (const long long job_no : turn.given) given_.erase(job_no);
    for (auto& [ticket, outcome] : turn.sent) {
      const std::string& printer_name = ticket.printer_name;
      if (outcome.printed) {
        // Noted with the round's other tickets in one commit; a crash before
        // it sends the ticket again, and a printer that keeps the job's id
        // takes it once.
        printed_.push_back(ticket.job_no);
        if (!outcome.detail.empty()) {
          report(KitchenPrintEvent::Kind::kUnconfirmed, printer_name,
                 "打印机 " + printer_name + " 已接收账单 " + ticket.bill_id +
                     " 的厨房单, 但未回报状态, 请查看是否打出 (" +
                     outcome.detail + ")");
        }
        if (outcome.stopped_answering) {
          report(KitchenPrintEvent::Kind::kNoStatus, printer_name,
                 "打印机 " + printer_name +
                     " 不再回报状态 (换了打印机?), 此后按不回报状态的打印机"
                     "送单; 新打印机若不回报状态, 请在 [Printers] 中其一行末加 "
                     "status=no");
        }
        if (state.failures > 0) {
          report(KitchenPrintEvent::Kind::kOnline, printer_name,
                 "打印机 " + printer_name + " 已恢复, 厨房单补打中");
        }
        state = PrinterState{};
        continue;
      }
      ++state.failures;
      const auto interval = Interval(state.failures);
      state.next_try = now_() + interval;
      due_at(state.next_try);
      const std::string reason =
          outcome.detail.empty()
              ? outcome.message
              : outcome.message + " (" + outcome.detail + ")";
      try {
        if (!conn) conn.emplace(open_());
        conn->Execute(
            "UPDATE H_C_KitchenTicketJob SET Attempts = ?, LastError = ? "
            "WHERE Job_No = ?",
            {ticket.attempt, Cut(reason, kMaxErrorText), ticket.job_no});
      } catch (const std::exception&) {
        // Only the count is lost; the ticket is still waiting.
      }
      // The run list reads the message; its technical detail goes to the
      // request log with the ticket's line.
      if (state.failures == 1) {
        report(KitchenPrintEvent::Kind::kOffline, printer_name,
               "打印机 " + printer_name +
                   " 离线, 不接收厨房单: " + outcome.message);
      }
      report(KitchenPrintEvent::Kind::kNotPrinted, printer_name,
             reason + " 账单 " + ticket.bill_id + " 的厨房单第 " +
                 std::to_string(ticket.attempt) + " 次未打印, " +
                 Seconds(interval) + " 秒后重发.");
    }
  }
}

std::optional<SteadyClock::time_point> KitchenOutbox::Round(bool batch_marks,
                                                            const Give& give) {
  const auto report = [this](KitchenPrintEvent::Kind kind,
                             const std::string& printer, std::string text) {
    if (report_) report_({kind, printer, std::move(text)});
  };
  std::optional<SteadyClock::time_point> next_due;
  const auto due_at = [&next_due](SteadyClock::time_point when) {
    if (!next_due || when < *next_due) next_due = when;
  };
  const auto database_failed = [&](const std::exception& error) {
    ++database_failures_;
    const auto interval = Interval(database_failures_);
    database_next_try_ = now_() + interval;
    report(KitchenPrintEvent::Kind::kNoDatabase, "",
           std::string("厨房单未能读取或登记,") + Seconds(interval) +
               " 秒后重试: " + error.what());
    due_at(database_next_try_);
    return next_due;
  };

  std::optional<Connection> conn;
  TakeTurns(conn, due_at);  // the turns that came back since the last round
  if (database_failures_ > 0 && database_next_try_ > now_()) {
    due_at(database_next_try_);
    return next_due;
  }
  platform::db::Rows waiting;
  try {
    if (!conn) conn.emplace(open_());
    waiting = conn->Query(
        "SELECT Job_No, PrinterName, Job_GUID FROM H_C_KitchenTicketJob "
        "WHERE Printed = 0 AND Computer_Name = ? ORDER BY Job_No",
        {computer_name_});
  } catch (const std::exception& error) {
    return database_failed(error);
  }

  // Each due printer's tickets, the printers in the order of their oldest.
  std::vector<std::pair<std::string, std::vector<Ticket>>> turns;
  std::map<std::string, std::size_t> turn_of;
  std::set<std::string> held;  // printers whose later tickets wait
  std::set<std::string> more;  // printers with more than one turn's tickets
  std::map<std::string, std::string> destinations;  // by printer name
  for (const platform::db::Row& waiting_row : waiting) {
    const long long job_no = waiting_row.AsInt("Job_No");
    // Printed already (its mark goes with the next commit of marks), or at
    // its printer now.
    if (std::find(printed_.begin(), printed_.end(), job_no) != printed_.end() ||
        given_.count(job_no) != 0) {
      continue;
    }
    std::string printer_name = waiting_row.AsText("PrinterName");
    // The names of one printer are one printer: its tickets go one after
    // the other, oldest first, as it takes them.
    auto destination = destinations.find(printer_name);
    if (destination == destinations.end()) {
      destination =
          destinations.emplace(printer_name, printer_.Destination(printer_name))
              .first;
    }
    const std::string& key = destination->second;
    if (held.count(key) != 0) continue;
    const PrinterState& state = printers_[key];
    if (state.busy) {
      held.insert(key);  // its turn's end starts a round
      continue;
    }
    if (state.failures > 0 && state.next_try > now_()) {
      held.insert(key);
      due_at(state.next_try);
      continue;
    }
    const auto [found, added] = turn_of.try_emplace(key, turns.size());
    if (added) turns.emplace_back(key, std::vector<Ticket>{});
    std::vector<Ticket>& tickets = turns[found->second].second;
    if (tickets.size() >= kTicketsPerTurn) {
      more.insert(key);
      continue;
    }
    // A ticket stored a moment ago by this process is printed as it was
    // given (never attempted yet); any other is read.
    Ticket ticket;
    ticket.job_no = job_no;
    ticket.job_id = waiting_row.AsText("Job_GUID");
    ticket.printer_name = std::move(printer_name);
    std::optional<RecentJobs::Job> recent = Recent().Take(ticket.job_id);
    std::optional<std::string> bytes;
    if (recent) {
      ticket.bill_id = std::move(recent->bill_id);
      ticket.document_name = std::move(recent->document_name);
      bytes = std::move(recent->bytes);
    } else {
      std::optional<platform::db::Row> job;
      try {
        if (!conn) conn.emplace(open_());
        job = conn->QueryFirst(
            "SELECT Job_GUID, Bill_ID, DocumentName, Ticket, Attempts "
            "FROM H_C_KitchenTicketJob WHERE Job_No = ?",
            {job_no});
      } catch (const std::exception& error) {
        return database_failed(error);
      }
      if (!job) continue;
      ticket.job_id = job->AsText("Job_GUID");
      ticket.bill_id = job->AsText("Bill_ID");
      ticket.document_name = job->AsText("DocumentName");
      bytes = FromHex(job->AsText("Ticket"));
      ticket.attempt = job->AsInt("Attempts") + 1;
    }
    if (!bytes) {
      report(KitchenPrintEvent::Kind::kNotPrinted, ticket.printer_name,
             "账单 " + ticket.bill_id + " 的厨房单已损坏,不能打印 (ticket " +
                 std::to_string(job_no) + ")");
      continue;
    }
    ticket.bytes = std::move(*bytes);
    tickets.push_back(std::move(ticket));
  }
  // The connection goes back while the printers work: the order path then
  // takes this same one, whose page cache has seen this thread's commits,
  // instead of a second one that would read its pages again.
  conn.reset();
  // Each printer's turn is noted once it was given: one that could not be
  // given (its thread did not start) is given again at the next round.
  for (auto& [key, tickets] : turns) {
    if (tickets.empty()) continue;
    std::vector<long long> given;
    for (const Ticket& ticket : tickets) given.push_back(ticket.job_no);
    give(key, std::move(tickets));
    printers_[key].busy = true;
    given_.insert(given.begin(), given.end());
  }
  // The turns printed on this thread are back already.
  TakeTurns(conn, due_at);
  for (const std::string& key : more) {
    const PrinterState& state = printers_[key];
    if (!state.busy && state.failures == 0) due_at(now_());
  }
  // Batched, the marks wait for the rounds that come within the window of
  // the first, up to a bound of rounds: under load one commit notes the
  // tickets of several orders.
  if (!printed_.empty()) {
    if (held_rounds_ == 0) first_printed_ = now_();
    const SteadyClock::time_point marks_due = first_printed_ + kMarkWindow;
    if (batch_marks && ++held_rounds_ < kMaxRoundsPerMark &&
        now_() < marks_due) {
      due_at(marks_due);
    } else {
      try {
        if (!conn) conn.emplace(open_());
        MarkPrinted(*conn);
      } catch (const std::exception& error) {
        // Kept, and noted once the database answers again.
        return database_failed(error);
      }
    }
  }
  // Only a round the database saw through ends its waits: one that reads
  // the tickets but cannot mark them (a full disk) keeps waiting longer.
  database_failures_ = 0;
  return next_due;
}

// One printer's thread: sends the tickets of each turn it is given, then
// hands the turn back and asks for a round.
class KitchenPrintWorker::Lane {
 public:
  Lane(KitchenPrintWorker& worker, std::string printer_key)
      : worker_(worker),
        printer_key_(std::move(printer_key)),
        thread_([this] { Run(); }) {}
  // Ends after the turn it is in (cut off by the worker's stop).
  ~Lane() {
    {
      const std::lock_guard lock(mutex_);
      closing_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  Lane(const Lane&) = delete;
  Lane& operator=(const Lane&) = delete;

  // A printer is given a turn only once its last one came back.
  void Give(std::vector<KitchenOutbox::Ticket> tickets) {
    {
      const std::lock_guard lock(mutex_);
      tickets_ = std::move(tickets);
      given_ = true;
    }
    changed_.notify_all();
  }

 private:
  void Run() {
    (void)platform::proc::LowerThisThreadsPriority(
        platform::proc::kHelperThreadPriorityDrop);
    for (;;) {
      std::vector<KitchenOutbox::Ticket> tickets;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return given_ || closing_; });
        if (!given_) return;
        tickets = std::move(tickets_);
        given_ = false;
      }
      KitchenOutbox& outbox = worker_.outbox_;
      outbox.TurnDone(outbox.PrintTurn(printer_key_, std::move(tickets),
                                       worker_.cut_off_.get_token()));
      worker_.Wake();
    }
  }

  KitchenPrintWorker& worker_;
  const std::string printer_key_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<KitchenOutbox::Ticket> tickets_;
  bool given_ = false;
  bool closing_ = false;
  std::thread thread_;
};

KitchenPrintWorker::KitchenPrintWorker(KitchenOutbox& outbox)
    : outbox_(outbox), thread_([this] { Run(); }) {}

KitchenPrintWorker::~KitchenPrintWorker() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void KitchenPrintWorker::Wake() {
  {
    const std::lock_guard lock(mutex_);
    woken_ = true;
  }
  changed_.notify_all();
}

void KitchenPrintWorker::Give(const std::string& printer_key,
                              std::vector<KitchenOutbox::Ticket> tickets) {
  std::unique_ptr<Lane>& lane = lanes_[printer_key];
  if (!lane) lane = std::make_unique<Lane>(*this, printer_key);
  lane->Give(std::move(tickets));
}

void KitchenPrintWorker::Run() {
  // A ticket may wait a moment; the answer to the next request may not: on
  // a machine of few cores the requests' threads go first.
  (void)platform::proc::LowerThisThreadsPriority(
      platform::proc::kHelperThreadPriorityDrop);
  const KitchenOutbox::Give give =
      [this](const std::string& printer_key,
             std::vector<KitchenOutbox::Ticket> tickets) {
        Give(printer_key, std::move(tickets));
      };
  std::optional<SteadyClock::time_point> next;
  std::optional<SteadyClock::time_point> grace_over;  // once stopping
  for (;;) {
    bool round = false;
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        const SteadyClock::time_point now = SteadyClock::now();
        if (stopping_ && !grace_over) grace_over = now + kStopGrace;
        // A round asked for before the stop still runs: a ticket stored
        // just before the service ends is printed now, not at its next
        // start, as are those the printers were given, within the grace.
        if (woken_ || (next && *next <= now)) {
          round = true;
          break;
        }
        if (grace_over && (*grace_over <= now || !outbox_.Printing())) break;
        std::optional<SteadyClock::time_point> until = next;
        if (grace_over && (!until || *grace_over < *until)) until = grace_over;
        if (until) {
          changed_.wait_until(lock, *until);
        } else {
          changed_.wait(lock);
        }
      }
      woken_ = false;
    }
    if (!round) break;
    next = outbox_.LockedRound(/*batch_marks=*/true, give);
  }
  // A job still under way is cut off; each printer's turn comes back, and
  // the marks still held are noted.
  cut_off_.request_stop();
  lanes_.clear();
  outbox_.NotePrinted();
}

}  // namespace backend
