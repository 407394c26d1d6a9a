// qv_soak: handhelds order, re-send and settle against the real suite for a
// while, then a checker reads the database and the printer folder.
//   qv_soak [--handhelds N] [--seconds S] [--kill K] [--seed X]
//           [--connection CONN] [--bin DIR] [--dir DIR] [--keep]
//   qv_soak --help | -h | --version | -V
// The driver makes a program folder with the demo restaurant (an SQLite file,
// or the empty database CONN: an ADO or libpq string), N registered
// handhelds (default 10, at most 10) and a kitchen printer folder, and starts
// QvHandSet from --bin (default this driver's folder), which starts ZQ. The
// handhelds share a few more desks than there are handhelds: each opens a
// desk (or joins its open bill), orders one to three dishes, now and then
// totals and pays the desk in cash (a bill another handheld added to or paid
// meanwhile is refused), sends an acknowledged request again byte for byte,
// at once or late, when the desk has moved on to the next guests. A request
// without a reply (a killed program) is sent again on a new connection until
// it is answered. With --kill K it kill -9's the back-end (started again at
// once, as the service manager does) or the gateway (the back-end starts it
// again) K times at random moments, a back-end kill preferably while a
// committed order's ticket is not printed yet. When the time is up the suite
// is left to print what it holds and stopped, and the checker reads every
// request's rows: an acknowledged one booked exactly once (an order's lines,
// a settlement's payment, on the bill of its desk), a refused one nothing
// (also one refused after an attempt without a reply: a request already
// booked is answered as booked when it comes again), an unknown one all or
// nothing; every sending again acknowledged; every bill paid in whole or not
// at all, with one kitchen ticket per order booked on it, printed once. The
// gateway's own answers that the back-end could not be asked or did not
// answer count as no reply. Prints the figures, the requests doubled and
// swallowed and each fault found; exit 0 when none, 1 when any, 2 when the
// run could not be made.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <pugixml.hpp>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/connection_string.h"
#include "platform/files/atomic_file.h"
#include "platform/proc/command_line.h"
#include "platform/proc/process.h"
#include "platform/text/cp936.h"
#include "tools/handheld_client.h"
#include "tools/handheld_reply.h"
#include "tools/handheld_requests.h"
#include "tools/loopback_port.h"
#include "tools/site_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kMaxHandhelds = 10;
constexpr int kDemoHandsets = 4;
// How long one request may go unanswered before it is sent again, and how
// long a request is tried in all.
constexpr auto kReplyWait = 20s;
constexpr auto kRequestGiveUp = 120s;

struct Options {
  int handhelds = 10;
  int seconds = 30;
  int kills = 0;
  unsigned seed = 0;
  std::string connection;
  fs::path bin;
  fs::path dir = fs::temp_directory_path();
  bool keep = false;
};

const platform::proc::ProgramHelp kHelp{
    .name = "qv_soak",
    .usage =
        "usage: qv_soak [--handhelds N] [--seconds S] [--kill K] "
        "[--seed X]\n"
        "               [--connection CONN] [--bin DIR] [--dir DIR] "
        "[--keep]\n"
        "       qv_soak --help | -h | --version | -V\n"
        "\n"
        "N registered handhelds (1-10, default 10) order, re-send, total and\n"
        "pay against the real suite (QvHandSet from --bin) for S seconds, the\n"
        "back-end or the gateway killed K times; then a checker reads the\n"
        "database and the printer folder. Exit status: 0 no fault found, 1 a\n"
        "fault found, 2 the run could not be made or a wrong command line.\n"};

std::string Uid(int handheld) {
  return "SOAK" + std::to_string(1000 + handheld);
}

// The desks every handheld uses, a few more than there are handhelds: each
// is opened, paid and opened again by one handheld or another. Four
// characters, as desk codes have.
int SharedDesks(int handhelds) { return handhelds + 4; }

std::string SharedDesk(int desk) {
  char text[16];
  std::snprintf(text, sizeof text, "S%03d", desk);
  return text;
}

// The suite in its program folder: the back-end runs as our child and is
// started again after a kill; its output goes to backend.out.
class Site {
 public:
  Site(const Options& options,
       const std::optional<platform::db::ConnectionSpec>& database)
      : folder_(options.dir, "qv-soak", Setup(options, database), options.keep),
        dir_(folder_.dir()) {
    Start();
    drain_ = std::thread([this] { Drain(); });
  }

  ~Site() {
    stop_ = true;
    if (drain_.joinable()) drain_.join();
    const std::lock_guard lock(mutex_);
    if (backend_) backend_->Terminate(30s);
  }

  const fs::path& dir() const { return dir_; }
  std::uint16_t port() const { return folder_.port(); }
  const platform::db::ConnectionSpec& spec() const { return folder_.spec(); }

  // Whether the gateway takes connections (within `wait`).
  bool WaitAccepting(std::chrono::milliseconds wait) const {
    const auto end = Clock::now() + wait;
    while (!tools::PortAccepts(port())) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }

  // kill -9 of the back-end, which is started again at once.
  void KillBackend() {
    const std::lock_guard lock(mutex_);
    ::kill(backend_->pid(), SIGKILL);
    backend_->WaitFor(30s);
    backend_.reset();
    StartLocked();
  }

  // kill -9 of the gateway the pid file names; false when none was there.
  bool KillGateway() {
    const auto text = platform::files::ReadFileIfExists(dir_ / "ZQ.pid", 64);
    if (!text) return false;
    const long pid = std::atol(text->c_str());
    return pid > 1 && ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
  }

  // Stops the back-end (and so its gateway) in order; its exit status.
  std::optional<int> Stop() {
    const std::lock_guard lock(mutex_);
    ::kill(backend_->pid(), SIGTERM);
    const auto status = backend_->WaitFor(60s);
    if (!status) backend_->Terminate(1s);
    return status;
  }

 private:
  // N handhelds, each with a handset of its own and its desks.
  static tools::SiteFolderSetup Setup(
      const Options& options,
      const std::optional<platform::db::ConnectionSpec>& database) {
    tools::SiteFolderSetup setup;
    setup.bin = options.bin;
    setup.database = database;
    setup.sqlite_file = "soak.db";
    const int handhelds = options.handhelds;
    for (int n = 0; n < handhelds; ++n) {
      setup.handhelds.push_back({n + 1, Uid(n), std::to_string(n + 1)});
    }
    setup.seed = [handhelds](platform::db::Connection& conn) {
      // The back-end numbers its handsets 1, 2 ... in the table's order; the
      // demo has the first four.
      for (int n = 0; n < handhelds; ++n) {
        if (n + 1 > kDemoHandsets) {
          conn.Execute(
              "INSERT INTO H_S_HandPad (HandSet_ID, PayBillComputer) "
              "VALUES (?, 1)",
              {n + 1});
        }
      }
      for (int desk = 0; desk < SharedDesks(handhelds); ++desk) {
        tools::AddDesk(conn, SharedDesk(desk), "压测" + SharedDesk(desk));
      }
    };
    return setup;
  }

  void Start() {
    const std::lock_guard lock(mutex_);
    StartLocked();
  }

  void StartLocked() {
    platform::proc::StartOptions start;
    start.working_dir = dir_;
    start.capture_output = true;
    backend_ = platform::proc::Process::Start(dir_ / "QvHandSet", {}, start);
  }

  void Drain() {
    std::ofstream out(dir_ / "backend.out", std::ios::app | std::ios::binary);
    while (!stop_) {
      {
        const std::lock_guard lock(mutex_);
        if (backend_) out << backend_->ReadOutput();
      }
      std::this_thread::sleep_for(50ms);
    }
  }

  tools::SiteFolder folder_;
  fs::path dir_;
  std::mutex mutex_;  // guards backend_
  std::optional<platform::proc::Process> backend_;
  std::atomic<bool> stop_{false};
  std::thread drain_;
};

enum class Outcome { kNone, kAcked, kRefused, kUnknown };

struct OrderedDish {
  std::string code;
  std::string qty;
};

// One request that changes a bill, as the handheld sent it: what the
// checker looks for in the database, row by row.
struct Sent {
  enum class Kind { kOrder, kSettlement };
  Kind kind = Kind::kOrder;
  int handset = 0;
  std::string number;  // its running number (the first row's, the payment's)
  std::string desk;
  std::string bytes;                // the request, sent again as it is
  std::vector<OrderedDish> dishes;  // an order's
  Outcome outcome = Outcome::kNone;
  bool refused_after_loss = false;  // refused after an attempt unanswered
  int resent = 0;                   // sendings again after its answer
  bool resend_refused = false;      // one of them was refused
};

struct HandheldLog {
  std::vector<Sent> sent;
  int requests = 0;
  int resends_after_loss = 0;
  int resends_at_once = 0;
  int late_resends = 0;
  std::map<std::string, std::string> first_refusal;  // by request kind
};

// The gateway's answer that it could not ask the back-end, or got no answer
// from it (gateway/server/gate_exchange.h): the request's outcome is not
// known from it, so the handheld sends it again.
bool GatewayCouldNotAsk(const std::string& reply) {
  const tools::ReplyVerdict verdict = tools::JudgeReply(reply);
  if (!verdict.refused) return false;
  for (const char* text :
       {"(back-end not running)", "(back-end did not answer)",
        "(cannot write the gate file)"}) {
    if (verdict.describe.find(text) != std::string::npos) return true;
  }
  return false;
}

// One handheld on its own connection, reconnecting after a lost reply.
class Handheld {
 public:
  Handheld(std::uint16_t port, int number) : port_(port), number_(number) {}

  // The reply to `request` and whether an earlier attempt went unanswered
  // (its outcome is then not known from a refusal); nullopt when no attempt
  // was answered in time.
  struct Answer {
    std::optional<std::string> reply;
    bool lost_before = false;
  };
  Answer Send(const std::string& request, HandheldLog& log) {
    Answer answer;
    const auto give_up = Clock::now() + kRequestGiveUp;
    while (Clock::now() < give_up) {
      ++log.requests;
      try {
        if (!client_) {
          client_.emplace(
              tools::HandheldClient::Connect("127.0.0.1", port_, 2s));
        }
        answer.reply = client_->Exchange(
            request, tools::HandheldEncoding::kAnsi, kReplyWait);
      } catch (const std::exception&) {
        answer.reply.reset();
      }
      if (answer.reply && GatewayCouldNotAsk(*answer.reply)) {
        answer.reply.reset();  // as a reply lost: the outcome is not known
      }
      if (answer.reply) {
        const tools::ReplyVerdict verdict = tools::JudgeReply(*answer.reply);
        if (verdict.refused) {
          log.first_refusal.emplace(tools::RequestCaption(request),
                                    verdict.describe);
        }
        return answer;
      }
      answer.lost_before = true;
      ++log.resends_after_loss;
      client_.reset();
      std::this_thread::sleep_for(200ms);
    }
    return answer;
  }

  tools::RequestEnvelope Envelope() { return {Uid(number_), ++seq_}; }

  void LogIn(HandheldLog& log) {
    const Answer answer = Send(
        tools::LoginRequest(Envelope(), "0001", "1234", Uid(number_)), log);
    if (answer.reply && !tools::JudgeReply(*answer.reply).refused) {
      const long long next =
          std::atoll(tools::ReplyValue(*answer.reply, "dishcount").c_str());
      if (next > order_number_) order_number_ = next;
    }
  }

  long long NextOrderNumber() { return order_number_++; }

 private:
  std::uint16_t port_;
  int number_;
  int seq_ = 0;
  long long order_number_ = 1;
  std::optional<tools::HandheldClient> client_;
};

// A refusal is the back-end's verdict even after a lost attempt: a request
// it booked before is answered as booked when it comes again.
Outcome OutcomeOf(const Handheld::Answer& answer) {
  if (!answer.reply) return Outcome::kUnknown;
  if (!tools::JudgeReply(*answer.reply).refused) return Outcome::kAcked;
  return Outcome::kRefused;
}

std::string PayAttribute(const std::string& reply) {
  pugi::xml_document doc;
  doc.load_string(reply.c_str());
  return doc.child("vorlink")
      .child("data")
      .child("desk")
      .attribute("pay")
      .value();
}

// Sends `sent` (its first sending) and records the outcome.
void SendFirst(Handheld& handheld, Sent& sent, HandheldLog& log) {
  const Handheld::Answer answer = handheld.Send(sent.bytes, log);
  sent.outcome = OutcomeOf(answer);
  sent.refused_after_loss =
      sent.outcome == Outcome::kRefused && answer.lost_before;
}

// `sent` again, byte for byte, after it was acknowledged: answered as
// booked, whatever the desk holds now.
void SendAgain(Handheld& handheld, Sent& sent, HandheldLog& log) {
  ++sent.resent;
  const Outcome again = OutcomeOf(handheld.Send(sent.bytes, log));
  if (again == Outcome::kRefused) sent.resend_refused = true;
}

// `sent`, now and then once more at once, into the log; after a refusal the
// handheld logs in again (its numbers go on from the gateway's).
void SendAndLog(Handheld& handheld, Sent sent, std::mt19937& random,
                HandheldLog& log) {
  SendFirst(handheld, sent, log);
  if (sent.outcome == Outcome::kAcked && random() % 3 == 0) {
    ++log.resends_at_once;
    SendAgain(handheld, sent, log);
  }
  log.sent.push_back(sent);
  if (sent.outcome != Outcome::kAcked) handheld.LogIn(log);
}

// The handheld plays rounds on desks that every handheld uses: it opens a
// desk (or joins its open bill), orders, sends an order again at once now and
// then, pays the desk now and then (its bill may have grown meanwhile, or be
// paid by another handheld already), and sends one of its earlier
// acknowledged requests again, late, when the desk has moved on.
void Play(std::uint16_t port, int number, int desks, Clock::time_point end,
          unsigned seed, HandheldLog& log) {
  std::mt19937 random(seed);
  Handheld handheld(port, number);
  handheld.LogIn(log);
  const std::pair<const char*, const char*> menu[] = {{"02101", "份"},
                                                      {"02102", "份"},
                                                      {"01101", "份"},
                                                      {"03101", "份"},
                                                      {"04101", "瓶"}};
  while (Clock::now() < end) {
    const std::string desk =
        SharedDesk(static_cast<int>(random() % static_cast<unsigned>(desks)));
    const Handheld::Answer opened = handheld.Send(
        tools::OpenDeskRequest(handheld.Envelope(), desk, "2", "0001"), log);
    if (OutcomeOf(opened) == Outcome::kRefused) {
      handheld.LogIn(log);
      continue;
    }
    Sent order;
    order.handset = number + 1;
    order.desk = desk;
    std::vector<tools::OrderRow> rows;
    std::vector<std::size_t> picks = {0, 1, 2, 3, 4};
    std::shuffle(picks.begin(), picks.end(), random);
    const int count = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < count; ++i) {
      tools::OrderRow row;
      row.uid = std::to_string(handheld.NextOrderNumber());
      row.gds = menu[picks[static_cast<std::size_t>(i)]].first;
      row.unit = menu[picks[static_cast<std::size_t>(i)]].second;
      row.qty = std::to_string(1 + random() % 2);
      rows.push_back(row);
      order.dishes.push_back({row.gds, row.qty});
    }
    order.number = rows.front().uid;
    order.bytes =
        tools::AddDishRequest(handheld.Envelope(), desk, "0001", rows);
    SendAndLog(handheld, order, random, log);

    if (random() % 2 == 0) {
      const Handheld::Answer total = handheld.Send(
          tools::DeskDetailRequest(handheld.Envelope(), desk, true), log);
      const std::string due = total.reply ? PayAttribute(*total.reply) : "";
      if (!due.empty() && OutcomeOf(total) == Outcome::kAcked) {
        Sent settlement;
        settlement.kind = Sent::Kind::kSettlement;
        settlement.handset = number + 1;
        settlement.desk = desk;
        settlement.number = std::to_string(handheld.NextOrderNumber());
        settlement.bytes =
            tools::PayBillRequest(handheld.Envelope(), desk, "0001", due,
                                  settlement.number, {{"Cash", due}});
        SendAndLog(handheld, settlement, random, log);
      }
    }
    // A late sending again of an earlier acknowledged request.
    if (log.sent.size() > 2 && random() % 4 == 0) {
      Sent& earlier = log.sent[random() % (log.sent.size() - 1)];
      if (earlier.outcome == Outcome::kAcked) {
        ++log.late_resends;
        SendAgain(handheld, earlier, log);
      }
    }
  }
}

// The kills at their moments, from the start of the run.
void Kill(Site& site, const std::vector<Clock::time_point>& moments,
          unsigned seed, std::vector<std::string>& done) {
  std::mt19937 random(seed ^ 0x5eed);
  bool backend_next = random() % 2 == 0;
  for (const Clock::time_point moment : moments) {
    std::this_thread::sleep_until(moment);
    if (backend_next) {
      // Preferably while a committed order's ticket waits for its printer.
      bool waiting = false;
      try {
        platform::db::Connection conn =
            platform::db::Connection::Open(site.spec());
        const auto until = Clock::now() + 3s;
        while (!waiting && Clock::now() < until) {
          waiting = conn.QueryFirst(
                            "SELECT COUNT(*) AS n FROM H_C_KitchenTicketJob "
                            "WHERE Printed = 0")
                        ->AsInt("n") > 0;
          if (!waiting) std::this_thread::sleep_for(2ms);
        }
      } catch (const std::exception&) {
        // The table may not be there yet: kill anyway.
      }
      site.KillBackend();
      done.push_back(waiting ? "back-end (a ticket not printed yet)"
                             : "back-end");
    } else {
      done.push_back(site.KillGateway() ? "gateway" : "gateway (none running)");
    }
    backend_next = !backend_next;
  }
}

// The checker's reading of the database and the printer folder, request by
// request and bill by bill.
class Checker {
 public:
  Checker(const Site& site)
      : site_(site), conn_(platform::db::Connection::Open(site.spec())) {
    for (const auto& entry : fs::directory_iterator(site.dir() / "prints")) {
      const std::string name = entry.path().filename().string();
      if (name.empty() || name[0] == '.') continue;
      std::ifstream in(entry.path(), std::ios::binary);
      prints_.emplace(name,
                      std::string(std::istreambuf_iterator<char>(in), {}));
    }
  }

  void Fault(const std::string& text) {
    ++faults_;
    if (faults_ <= 30) std::printf("  FAULT: %s\n", text.c_str());
  }
  int faults() const { return faults_; }
  int doubled() const { return doubled_; }
  int swallowed() const { return swallowed_; }
  int checked() const { return checked_; }

  // The rows one request left: an order's lines (they carry its handset
  // and its key, the day and its number), a settlement's payments (their
  // mark is the handset, the day and its number). Acknowledged: exactly
  // what it asked, once; refused: nothing; unknown: all or nothing.
  void CheckSent(const Sent& sent) {
    ++checked_;
    const std::string what =
        (sent.kind == Sent::Kind::kOrder ? "order " : "settlement ") +
        std::to_string(sent.handset) + "/" + sent.number + " on " + sent.desk;
    if (sent.resend_refused) Fault(what + ": sent again, it was refused");
    std::size_t want = 0;
    std::size_t found = 0;
    if (sent.kind == Sent::Kind::kOrder) {
      want = sent.dishes.size();
      const auto lines = conn_.Query(
          "SELECT d.Dish_ID, d.Dish_Amount, b.Table_ID FROM H_C_BillDetail d "
          "JOIN H_C_BillInfo b ON b.Bill_ID = d.Bill_ID WHERE d.HandSetID = ? "
          "AND d.HandSetOrderTime LIKE ?",
          {std::to_string(sent.handset), "__" + sent.number});
      found = lines.size();
      for (const auto& line : lines) {
        if (line.AsText("Table_ID") != sent.desk) {
          Fault(what + ": a line on desk " + line.AsText("Table_ID"));
        }
        const auto dish = std::find_if(
            sent.dishes.begin(), sent.dishes.end(), [&](const OrderedDish& d) {
              return d.code == line.AsText("Dish_ID");
            });
        if (dish == sent.dishes.end() ||
            line.AsText("Dish_Amount").rfind(dish->qty, 0) != 0) {
          Fault(what + ": booked " + line.AsText("Dish_ID") + " x " +
                line.AsText("Dish_Amount") + ", not as ordered");
        }
      }
    } else {
      want = 1;
      const auto paid = conn_.Query(
          "SELECT b.Table_ID, b.CurrentStatus FROM H_C_BillPayment p JOIN "
          "H_C_BillInfo b ON b.Bill_ID = p.Bill_ID WHERE p.Ticket_amount1 "
          "LIKE ?",
          {std::to_string(sent.handset) + " ________ " + sent.number});
      found = paid.size();
      for (const auto& payment : paid) {
        if (payment.AsText("Table_ID") != sent.desk ||
            payment.AsInt("CurrentStatus") != 1) {
          Fault(what + ": paid bill of desk " + payment.AsText("Table_ID") +
                " in state " + std::to_string(payment.AsInt("CurrentStatus")));
        }
      }
    }
    if (found > want) {
      ++doubled_;
      Fault(what + ": booked " + std::to_string(found) + " rows for " +
            std::to_string(want) +
            (sent.resent > 0
                 ? " (sent again " + std::to_string(sent.resent) + " times)"
                 : ""));
    } else if (sent.outcome == Outcome::kAcked && found < want) {
      ++swallowed_;
      Fault(what + ": acknowledged, " + std::to_string(found) +
            " rows booked for " + std::to_string(want));
    } else if (sent.outcome == Outcome::kRefused && found != 0) {
      Fault(
          what + ": refused" +
          (sent.refused_after_loss ? " after an attempt without a reply" : "") +
          ", yet booked");
    } else if (sent.outcome == Outcome::kUnknown && found != 0 &&
               found != want) {
      Fault(what + ": half booked");
    }
  }

  // Every bill: paid in whole or not at all; one kitchen ticket per order
  // booked on it, printed once, with every dish of the bill on its tickets.
  void CheckBills() {
    for (const auto& bill : conn_.Query(
             "SELECT Bill_ID, CurrentStatus, ActualPay FROM H_C_BillInfo")) {
      const std::string id = bill.AsText("Bill_ID");
      const auto paid = conn_.QueryFirst(
          "SELECT COUNT(*) AS n, SUM(PayAmount) AS amount FROM "
          "H_C_BillPayment WHERE Bill_ID = ?",
          {id});
      const long long payments = paid->AsInt("n");
      const int status = static_cast<int>(bill.AsInt("CurrentStatus"));
      if (status == 1) {
        if (payments == 0 ||
            paid->AsMoney("amount") < bill.AsMoney("ActualPay")) {
          Fault("bill " + id + " settled without its payments");
        }
        ++settled_;
      } else if (status != 0 || payments != 0) {
        Fault("bill " + id + " half settled (state " + std::to_string(status) +
              ", " + std::to_string(payments) + " payments)");
      }
      const auto orders = conn_.QueryFirst(
          "SELECT COUNT(*) AS n FROM (SELECT DISTINCT HandSetID, "
          "HandSetOrderTime FROM H_C_BillDetail WHERE Bill_ID = ?) o",
          {id});
      const auto jobs = conn_.Query(
          "SELECT Job_GUID, Printed FROM H_C_KitchenTicketJob WHERE Bill_ID = "
          "?",
          {id});
      if (static_cast<long long>(jobs.size()) != orders->AsInt("n")) {
        Fault("bill " + id + ": " + std::to_string(jobs.size()) +
              " kitchen tickets for " + std::to_string(orders->AsInt("n")) +
              " orders");
      }
      std::string text;
      for (const auto& job : jobs) {
        const std::string guid = job.AsText("Job_GUID");
        std::vector<const std::string*> files;
        for (const auto& [name, bytes] : prints_) {
          if (name.find(guid) != std::string::npos) files.push_back(&bytes);
        }
        ticket_files_ += files.size();
        if (job.AsInt("Printed") != 1 || files.size() != 1) {
          Fault("bill " + id + ": a kitchen ticket printed " +
                std::to_string(files.size()) + " times (marked " +
                std::to_string(job.AsInt("Printed")) + ")");
          continue;
        }
        text += platform::text::FromGbk(
            platform::text::GbkText::FromBytes(*files[0]));
      }
      for (const auto& line :
           conn_.Query("SELECT Dish_Name FROM H_C_BillDetail WHERE Bill_ID = ?",
                       {id})) {
        if (text.find(line.AsText("Dish_Name")) == std::string::npos) {
          Fault("bill " + id + ": no ticket shows " + line.AsText("Dish_Name"));
        }
      }
    }
  }

  // Tickets in the folder that belong to no stored ticket.
  void CheckStrays() {
    if (ticket_files_ != prints_.size()) {
      Fault(std::to_string(prints_.size() - ticket_files_) +
            " printed files belong to no stored ticket");
    }
  }

  int settled() const { return settled_; }

 private:
  const Site& site_;
  platform::db::Connection conn_;
  std::map<std::string, std::string> prints_;
  std::size_t ticket_files_ = 0;
  int faults_ = 0;
  int settled_ = 0;
  int doubled_ = 0;
  int swallowed_ = 0;
  int checked_ = 0;
};

int Count(const std::vector<HandheldLog>& logs, Sent::Kind kind,
          Outcome outcome) {
  int n = 0;
  for (const auto& log : logs) {
    for (const Sent& sent : log.sent) {
      n += sent.kind == kind && sent.outcome == outcome;
    }
  }
  return n;
}

int CountRefusedAfterLoss(const std::vector<HandheldLog>& logs,
                          Sent::Kind kind) {
  int n = 0;
  for (const auto& log : logs) {
    for (const Sent& sent : log.sent) {
      n += sent.kind == kind && sent.refused_after_loss;
    }
  }
  return n;
}

int Run(const Options& options) {
  std::optional<platform::db::ConnectionSpec> database;
  if (!options.connection.empty())
    database = tools::ParseDriverConnection(options.connection);
  Site site(options, database);
  if (!site.WaitAccepting(120s)) {
    std::fprintf(stderr, "qv_soak: the suite did not start in %s\n",
                 site.dir().c_str());
    return 2;
  }
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(options.seconds);
  std::mt19937 random(options.seed);
  std::vector<Clock::time_point> moments;
  for (int k = 0; k < options.kills; ++k) {
    const auto span = std::chrono::duration_cast<Clock::duration>(
        std::chrono::seconds(options.seconds) * 8 / 10);
    moments.push_back(start + std::chrono::seconds(options.seconds) / 10 +
                      span * static_cast<long>(random() % 1000) / 1000);
  }
  std::sort(moments.begin(), moments.end());

  const int desks = SharedDesks(options.handhelds);
  std::vector<HandheldLog> logs(static_cast<std::size_t>(options.handhelds));
  std::vector<std::thread> threads;
  for (int n = 0; n < options.handhelds; ++n) {
    threads.emplace_back([&, n] {
      Play(site.port(), n, desks, end, options.seed + static_cast<unsigned>(n),
           logs[static_cast<std::size_t>(n)]);
    });
  }
  std::vector<std::string> kills;
  std::thread killer([&] { Kill(site, moments, options.seed, kills); });
  killer.join();
  for (std::thread& thread : threads) thread.join();
  const double played =
      std::chrono::duration<double>(Clock::now() - start).count();

  // The suite back and its waiting tickets printed before it stops.
  site.WaitAccepting(120s);
  {
    platform::db::Connection conn = platform::db::Connection::Open(site.spec());
    const auto until = Clock::now() + 60s;
    while (Clock::now() < until &&
           conn.QueryFirst("SELECT COUNT(*) AS n FROM H_C_KitchenTicketJob "
                           "WHERE Printed = 0")
                   ->AsInt("n") > 0) {
      std::this_thread::sleep_for(100ms);
    }
  }
  const std::optional<int> stopped = site.Stop();

  int requests = 0, lost = 0, at_once = 0, late = 0;
  for (const auto& log : logs) {
    requests += log.requests;
    lost += log.resends_after_loss;
    at_once += log.resends_at_once;
    late += log.late_resends;
  }
  std::printf(
      "qv_soak: %s, %d handhelds on %d shared desks, %.1f s, %d requests "
      "(%d attempts without a reply)\n",
      site.spec().backend == platform::db::Backend::kSqlite ? "SQLite"
                                                            : "PostgreSQL",
      options.handhelds, desks, played, requests, lost);
  using K = Sent::Kind;
  std::printf(
      "  orders: %d acknowledged, %d refused (%d after an attempt without a "
      "reply), %d unknown; settlements: %d acknowledged, %d refused (%d after "
      "an attempt without a reply), %d unknown\n",
      Count(logs, K::kOrder, Outcome::kAcked),
      Count(logs, K::kOrder, Outcome::kRefused),
      CountRefusedAfterLoss(logs, K::kOrder),
      Count(logs, K::kOrder, Outcome::kUnknown),
      Count(logs, K::kSettlement, Outcome::kAcked),
      Count(logs, K::kSettlement, Outcome::kRefused),
      CountRefusedAfterLoss(logs, K::kSettlement),
      Count(logs, K::kSettlement, Outcome::kUnknown));
  std::printf(
      "  sent again byte for byte after their answer: %d at once, %d late "
      "(the desk moved on)\n",
      at_once, late);
  std::map<std::string, std::string> refusals;
  for (const auto& log : logs) {
    refusals.insert(log.first_refusal.begin(), log.first_refusal.end());
  }
  for (const auto& [kind, text] : refusals) {
    std::string line = text;
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::printf("  first refusal of %s: %s\n", kind.c_str(), line.c_str());
  }
  std::printf("  kills:");
  for (const std::string& kill : kills) std::printf(" [%s]", kill.c_str());
  std::printf("%s\n", kills.empty() ? " none" : "");

  Checker checker(site);
  for (const auto& log : logs) {
    for (const Sent& sent : log.sent) checker.CheckSent(sent);
  }
  checker.CheckBills();
  checker.CheckStrays();
  if (stopped != 0) {
    checker.Fault("the back-end did not stop in order (status " +
                  (stopped ? std::to_string(*stopped) : std::string("none")) +
                  ")");
  }
  if (Count(logs, K::kOrder, Outcome::kAcked) == 0) {
    checker.Fault("no order was acknowledged at all");
  }
  std::printf(
      "  checked %d requests row by row: %d doubled, %d swallowed; %d bills "
      "settled, %d faults\n",
      checker.checked(), checker.doubled(), checker.swallowed(),
      checker.settled(), checker.faults());
  return checker.faults() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto status =
          platform::proc::AnswerHelpOrVersion(kHelp, argc, argv)) {
    return *status;
  }
  Options options;
  options.bin = fs::read_symlink("/proc/self/exe").parent_path();
  options.seed = static_cast<unsigned>(std::random_device{}());
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& arg = args[i];
      const bool has_value = i + 1 < args.size();
      if (arg == "--keep") {
        options.keep = true;
      } else if (arg == "--handhelds" && has_value) {
        options.handhelds = std::stoi(args[++i]);
      } else if (arg == "--seconds" && has_value) {
        options.seconds = std::stoi(args[++i]);
      } else if (arg == "--kill" && has_value) {
        options.kills = std::stoi(args[++i]);
      } else if (arg == "--seed" && has_value) {
        options.seed = static_cast<unsigned>(std::stoul(args[++i]));
      } else if (arg == "--connection" && has_value) {
        options.connection = args[++i];
      } else if (arg == "--bin" && has_value) {
        options.bin = args[++i];
      } else if (arg == "--dir" && has_value) {
        options.dir = args[++i];
      } else {
        return platform::proc::RefuseArgument(
            kHelp.name, arg,
            {"--handhelds", "--seconds", "--kill", "--seed", "--connection",
             "--bin", "--dir"});
      }
    }
    if (options.handhelds < 1 || options.handhelds > kMaxHandhelds ||
        options.seconds < 1 || options.seconds > 24 * 3600 ||
        options.kills < 0 || options.kills > 1000) {
      return platform::proc::RefuseCommandLine(
          kHelp.name, "--handhelds, --seconds or --kill out of its range");
    }
    std::printf("qv_soak: seed %u\n", options.seed);
    return Run(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "qv_soak: %s\n", error.what());
    return 2;
  }
}
