#include "backend/print/kitchen_outbox.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backend/commands/back_end_fixture.h"
#include "backend/service/server_data.h"
#include "platform/db/db_error.h"
#include "platform/db/statement_observer.h"
#include "platform/db/transaction.h"
#include "platform/files/app_dir.h"
#include "platform/print/raw_printer.h"
#include "platform/print/switchable_printer_fake.h"
#include "platform/print/tcp_printer_fake.h"
#include "platform/text/cp936.h"

namespace backend {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = KitchenPrintEvent::Kind;
using platform::db::Backend;
using platform::db::Row;
using platform::print::LoopbackTcpSink;
using testing::BackEndFixture;
using testing::Dish;
using SteadyClock = std::chrono::steady_clock;

// The jobs in `folder` by file name, in name order.
std::vector<std::pair<std::string, std::string>> Jobs(const fs::path& folder) {
  std::vector<std::pair<std::string, std::string>> jobs;
  if (!fs::exists(folder)) return jobs;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    jobs.emplace_back(entry.path().filename().string(),
                      std::string(std::istreambuf_iterator<char>(in), {}));
  }
  std::sort(jobs.begin(), jobs.end());
  return jobs;
}

platform::print::PrintSink Folder(const fs::path& folder) {
  platform::print::PrintSink sink;
  sink.kind = platform::print::SinkKind::kFolder;
  sink.target = folder.string();
  return sink;
}

// The printers of `map`, with `times` for those on TCP (AmpleTimes for a
// ticket that must go through, ShortTimes for one that must fail by the
// printer's silence).
std::unique_ptr<platform::print::RawPrinter> WithTimes(
    platform::print::PrinterMap map, platform::print::TcpTimes times) {
  return std::make_unique<platform::print::RawPrinter>(
      std::move(map), platform::print::ProbeOptions{}, times);
}

class KitchenOutboxTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    f_ = BackEndFixture::Make(GetParam());
    if (!f_) GTEST_SKIP() << "QV_TEST_PG is not set";
    kitchen_ = f_->dir() / "kitchen";
    bar_ = f_->dir() / "bar";
    fs::create_directories(bar_);
    platform::print::PrinterMap map;
    map.Set("PXQT", Folder(kitchen_));  // not there yet: the printer is off
    map.Set("BAR", Folder(bar_));
    printer_ = std::make_unique<platform::print::RawPrinter>(std::move(map));
    outbox_ = std::make_unique<KitchenOutbox>(
        [this] {
          if (++opens_ == failing_open_) {
            throw platform::db::DbError("the database went away");
          }
          return f_->Open();
        },
        "POS1", *printer_,
        [this](const KitchenPrintEvent& event) { events_.push_back(event); },
        KitchenRetryPolicy{1000ms, 30000ms}, [this] { return now_; });
  }

  std::string Queue(const std::string& printer, const std::string& bytes,
                    const std::string& bill = "B1") {
    auto conn = f_->Open();
    platform::db::Transaction tx(conn);
    const std::string id = QueueKitchenJob(
        conn, "POS1", {bill, "A001", printer, "Lumora查询单", bytes},
        *platform::db::MakeDateTime(2025, 1, 7, 12, 0, 0));
    tx.Commit();
    return id;
  }

  std::vector<Row> StoredJobs() {
    auto conn = f_->Open();
    return conn.Query("SELECT * FROM H_C_KitchenTicketJob ORDER BY Job_No");
  }

  int CountEvents(Kind kind) const {
    return static_cast<int>(
        std::count_if(events_.begin(), events_.end(),
                      [kind](const auto& e) { return e.kind == kind; }));
  }

  std::unique_ptr<BackEndFixture> f_;
  fs::path kitchen_, bar_;
  std::unique_ptr<platform::print::RawPrinter> printer_;
  std::unique_ptr<KitchenOutbox> outbox_;
  std::vector<KitchenPrintEvent> events_;
  SteadyClock::time_point now_ = SteadyClock::time_point() + 1h;
  int opens_ = 0;         // connections the outbox asked for
  int failing_open_ = 0;  // the one that fails, 0 for none
};

// A ticket whose printer is off waits, with the tickets behind it on that
// printer, and goes again at a growing interval that stops growing; another
// printer's ticket is not held up; once the printer is back its tickets come
// out in the order they were stored.
TEST_P(KitchenOutboxTest, ResendsOldestFirstAtABoundedIntervalUntilItPrints) {
  const std::string first = Queue("PXQT", std::string("first\x1b@\0", 8), "B1");
  const std::string second = Queue("pxqt", "second", "B2");
  const std::string bar = Queue("BAR", "bar", "B3");

  auto due = outbox_->PrintDue();
  ASSERT_TRUE(due);
  EXPECT_EQ(*due - now_, 1000ms);
  EXPECT_TRUE(outbox_->Offline("PXQT"));
  ASSERT_EQ(Jobs(bar_).size(), 1u);
  EXPECT_EQ(Jobs(bar_)[0].first, "000001-" + bar + ".prn");
  EXPECT_EQ(CountEvents(Kind::kOffline), 1);
  ASSERT_EQ(CountEvents(Kind::kNotPrinted), 1);  // the second was not tried
  EXPECT_NE(events_.back().text.find("PXQT 打印机未连接."), std::string::npos)
      << events_.back().text;
  EXPECT_NE(events_.back().text.find("B1"), std::string::npos);

  // Before it is due nothing is sent again.
  now_ += 999ms;
  EXPECT_EQ(outbox_->PrintDue(), due);
  EXPECT_EQ(CountEvents(Kind::kNotPrinted), 1);

  const std::chrono::milliseconds intervals[] = {2000ms,  4000ms,  8000ms,
                                                 16000ms, 30000ms, 30000ms};
  for (const auto interval : intervals) {
    now_ = *due;
    due = outbox_->PrintDue();
    ASSERT_TRUE(due);
    EXPECT_EQ(*due - now_, interval);
  }
  EXPECT_EQ(CountEvents(Kind::kNotPrinted), 7);  // a line each time
  EXPECT_EQ(CountEvents(Kind::kOffline), 1);

  fs::create_directories(kitchen_);
  now_ = *due;
  EXPECT_FALSE(outbox_->PrintDue());  // nothing waits any more
  EXPECT_FALSE(outbox_->Offline("PXQT"));
  EXPECT_EQ(CountEvents(Kind::kOnline), 1);
  const auto jobs = Jobs(kitchen_);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0], std::make_pair("000001-" + first + ".prn",
                                    std::string("first\x1b@\0", 8)));
  EXPECT_EQ(jobs[1],
            std::make_pair("000002-" + second + ".prn", std::string("second")));
  for (const Row& row : StoredJobs()) {
    EXPECT_EQ(row.AsInt("Printed"), 1) << row.AsText("Bill_ID");
  }
  EXPECT_EQ(StoredJobs().at(0).AsInt("Attempts"), 8);
}

// Printers on TCP that do not take tickets: a ticket is marked printed only
// in the rows where it came out, the others stay waiting with the printer
// reported offline (in Chinese on the run list, the reason in the request
// log), and a printer that takes tickets again gets each waiting one once.
// Tickets larger than the printer's buffer from a printer never heard to
// answer the status, and ~1 KB tickets (which fit its buffer) from one that
// answered it before; short times while they must fail by the printer's
// silence, ample ones while they must print or fail by its answer.
TEST_P(KitchenOutboxTest, ATicketIsMarkedPrintedOnlyWhenTheTcpPrinterTookIt) {
  using platform::print::FakePrinterState;
  // The printers heard to answer the status are kept in the program folder.
  const platform::files::ScopedAppDir app_dir(f_->dir());
  struct Size {
    const char* why;
    std::size_t bytes;
    bool answered_before;  // the printer took a job before these
  };
  const Size sizes[] = {{"256 KB, never heard", 256 * 1024, false},
                        {"1 KB, answered before", 1024, true}};
  struct Case {
    const char* why;
    FakePrinterState first;
    std::optional<FakePrinterState> then;  // and after a few rounds
  };
  const Case cases[] = {
      {"takes tickets", FakePrinterState::kTakes, std::nullopt},
      {"never reads", FakePrinterState::kNeverReads, std::nullopt},
      // As one that starts reading 20 s later, with a job time of 1 s
      // while it does not.
      {"reads only later", FakePrinterState::kNeverReads,
       FakePrinterState::kTakes},
      {"closes at once", FakePrinterState::kClosesAtOnce, std::nullopt},
      {"answers paper end, then gets paper", FakePrinterState::kPaperEnd,
       FakePrinterState::kTakes},
      {"runs out of paper while it takes them, then gets paper",
       FakePrinterState::kRunsOutOfPaper, FakePrinterState::kTakes},
      // Printed once each, the run list told to look.
      {"answers the status only late after each",
       FakePrinterState::kSlowAfterJob, std::nullopt},
  };
  for (const Size& size : sizes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(size.why) + ": " + c.why);
      f_->Open().Execute("DELETE FROM H_C_KitchenTicketJob");
      events_.clear();
      platform::print::FakeEscPosPrinter kitchen(
          size.answered_before ? FakePrinterState::kTakes : c.first);
      const platform::print::PrintSink sink = LoopbackTcpSink(kitchen.port());
      std::vector<std::string> before;
      if (size.answered_before) {
        ASSERT_EQ(platform::print::SendToSink(sink, "kitchen", "earlier", {},
                                              platform::print::AmpleTimes())
                      .status,
                  platform::print::SinkStatus::kSent);
        before.push_back("earlier");
        ASSERT_EQ(kitchen.printed(1), before);
        kitchen.Set(c.first);
      }
      const bool slow = c.first == FakePrinterState::kSlowAfterJob;
      const bool takes = c.first == FakePrinterState::kTakes || slow;
      // Not taken by what it answers, or by its silence.
      const bool by_answer = c.first == FakePrinterState::kPaperEnd ||
                             c.first == FakePrinterState::kRunsOutOfPaper;
      platform::print::TcpTimes times = platform::print::ShortTimes();
      if (takes || by_answer) times = platform::print::AmpleTimes();
      if (slow) times.status_after = platform::print::kStatusAnswerTime;
      platform::print::PrinterMap map;
      map.Set("PXQT", sink);
      platform::print::SwitchablePrinter printer;
      printer.printer = WithTimes(map, times);
      KitchenOutbox outbox(
          [this] { return f_->Open(); }, "POS1", printer,
          [this](const KitchenPrintEvent& event) { events_.push_back(event); },
          KitchenRetryPolicy{100ms, 100ms}, [this] { return now_; });
      const std::vector<std::string> tickets = {
          "ticket one " + std::string(size.bytes, '1'),
          "ticket two " + std::string(size.bytes, '2')};
      for (const std::string& ticket : tickets) Queue("PXQT", ticket);
      std::vector<std::string> all = before;
      all.insert(all.end(), tickets.begin(), tickets.end());

      for (int round = 0; round < 3; ++round) {
        (void)outbox.PrintDue();
        now_ += 1s;
      }
      const std::vector<std::string>& printed = takes ? all : before;
      EXPECT_EQ(kitchen.printed(printed.size()), printed);
      EXPECT_EQ(kitchen.printed(printed.size() + 1, 300ms), printed);
      for (const Row& stored : StoredJobs()) {
        EXPECT_EQ(stored.AsInt("Printed"), takes ? 1 : 0);
      }
      EXPECT_EQ(outbox.Offline("PXQT"), !takes);
      EXPECT_EQ(CountEvents(Kind::kUnconfirmed), slow ? 2 : 0);
      if (slow) {
        EXPECT_EQ(kitchen.printed(all.size() + 1, 200ms), all);  // no more
        EXPECT_NE(events_.back().text.find("未回报状态"), std::string::npos)
            << events_.back().text;
      }
      if (!takes) {
        ASSERT_EQ(CountEvents(Kind::kOffline), 1);
        const auto offline = std::find_if(
            events_.begin(), events_.end(),
            [](const auto& e) { return e.kind == Kind::kOffline; });
        EXPECT_EQ(offline->text,
                  "打印机 PXQT 离线, 不接收厨房单: PXQT 打印失败.");
        EXPECT_EQ(CountEvents(Kind::kNotPrinted), 3);  // a line each round
        const auto not_printed = std::find_if(
            events_.begin(), events_.end(),
            [](const auto& e) { return e.kind == Kind::kNotPrinted; });
        EXPECT_NE(not_printed->text.find(by_answer ? "(job time 600 s)"
                                                   : "(job time 1 s)"),
                  std::string::npos)
            << not_printed->text;
        EXPECT_EQ(StoredJobs().at(0).AsInt("Attempts"), 3);
      }
      if (!c.then) continue;

      kitchen.Set(*c.then);
      printer.printer = WithTimes(map, platform::print::AmpleTimes());
      for (int round = 0; round < 10 && outbox.PrintDue(); ++round) now_ += 1s;
      EXPECT_EQ(kitchen.printed(all.size()), all);  // each once, in order
      EXPECT_EQ(kitchen.printed(all.size() + 1, 200ms), all);  // no more
      for (const Row& stored : StoredJobs()) {
        EXPECT_EQ(stored.AsInt("Printed"), 1);
      }
      EXPECT_FALSE(outbox.Offline("PXQT"));
      EXPECT_EQ(CountEvents(Kind::kOnline), 1);
    }
  }
}

// A kitchen printer on TCP whose kind changes while the service runs: one
// put in place of a printer that answered the status, but that never
// answers it, gets the tickets that follow (no restart, no file edited), the
// run list told once, also one that keeps every connection open after a
// ticket (its first ticket waited on a while, the run list told to see that
// it came out); one that gave no status at first and then reports paper end,
// also only too late for the question before each ticket, has none of its
// tickets marked printed, and each once it has paper again.
TEST_P(KitchenOutboxTest,
       ATcpPrinterThatChangesItsKindGetsItsTicketsAsItIsNow) {
  using platform::print::FakePrinterState;
  const platform::files::ScopedAppDir app_dir(f_->dir());
  struct Case {
    const char* why;
    FakePrinterState first;  // for the first ticket
    FakePrinterState then;   // for the next two
    bool then_printed;
  };
  const Case cases[] = {
      {"answers, then another that never answers", FakePrinterState::kTakes,
       FakePrinterState::kNoStatus, true},
      {"answers, then another that keeps its connections open",
       FakePrinterState::kTakes, FakePrinterState::kKeepsOpen, true},
      {"never answers, then paper end", FakePrinterState::kNoStatus,
       FakePrinterState::kPaperEnd, false},
      {"never answers, then paper end answered late",
       FakePrinterState::kNoStatus, FakePrinterState::kPaperEndLate, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    f_->Open().Execute("DELETE FROM H_C_KitchenTicketJob");
    events_.clear();
    platform::print::FakeEscPosPrinter kitchen(c.first);
    platform::print::PrinterMap map;
    map.Set("PXQT", LoopbackTcpSink(kitchen.port()));
    // Ample: a ticket that must fail here fails by the printer's status.
    platform::print::SwitchablePrinter printer;
    const auto now_printer_is = [&](FakePrinterState state) {
      kitchen.Set(state);
      platform::print::TcpTimes times =
          platform::print::AmpleTimes(state != FakePrinterState::kNoStatus);
      if (state == FakePrinterState::kPaperEndLate) {
        times.status_before = platform::print::kStatusAnswerTime;  // too late
      }
      if (state == FakePrinterState::kKeepsOpen) {  // a few seconds to take
        times = platform::print::TcpTimes(3s);      // it, one more to end it
        times.kept_open = 1s;
      }
      printer.printer = WithTimes(map, times);
    };
    now_printer_is(c.first);
    KitchenOutbox outbox(
        [this] { return f_->Open(); }, "POS1", printer,
        [this](const KitchenPrintEvent& event) { events_.push_back(event); },
        KitchenRetryPolicy{100ms, 100ms}, [this] { return now_; });
    const auto printed_rows = [this] {
      int printed = 0;
      for (const Row& stored : StoredJobs()) printed += stored.AsInt("Printed");
      return printed;
    };
    const std::vector<std::string> tickets = {
        "ticket one " + std::string(1024, '1'),
        "ticket two " + std::string(1024, '2'),
        "ticket three " + std::string(1024, '3')};
    Queue("PXQT", tickets[0]);
    EXPECT_FALSE(outbox.PrintDue());
    ASSERT_EQ(kitchen.printed(1), std::vector<std::string>{tickets[0]});
    ASSERT_EQ(printed_rows(), 1);

    now_printer_is(c.then);
    Queue("PXQT", tickets[1]);
    Queue("PXQT", tickets[2]);
    for (int round = 0; round < 3; ++round) {
      (void)outbox.PrintDue();
      now_ += 1s;
    }
    const auto said = [this](std::string_view text) {
      return std::count_if(events_.begin(), events_.end(), [&](const auto& e) {
        return e.text.find(text) != std::string::npos;
      });
    };
    if (c.then_printed) {
      EXPECT_EQ(kitchen.printed(3), tickets);
      EXPECT_EQ(printed_rows(), 3);
      EXPECT_FALSE(outbox.Offline("PXQT"));
      EXPECT_EQ(said("打印机 PXQT 不再回报状态"), 1) << events_.size();
      EXPECT_EQ(said("status=no"), 1);
      // Taken after the wait: the kitchen is told to see that it came out.
      EXPECT_EQ(said("请查看是否打出"),
                c.then == FakePrinterState::kKeepsOpen ? 1 : 0);
      continue;
    }
    EXPECT_EQ(kitchen.printed(2, 300ms), std::vector<std::string>{tickets[0]});
    EXPECT_EQ(printed_rows(), 1);
    EXPECT_TRUE(outbox.Offline("PXQT"));
    EXPECT_EQ(said("the printer reports paper end"), 3);  // a line each round
    now_printer_is(FakePrinterState::kTakes);
    for (int round = 0; round < 10 && outbox.PrintDue(); ++round) now_ += 1s;
    EXPECT_EQ(kitchen.printed(3), tickets);
    EXPECT_EQ(kitchen.printed(4, 300ms), tickets);  // each once
    EXPECT_EQ(printed_rows(), 3);
  }
}

// Each printer's tickets go on their own: one that takes no bytes (its job
// waits with ample times) holds up no other's, which print while its
// job waits. A stop then ends without waiting for that job: it is cut off,
// the other printer's tickets are noted printed and the stuck one's is
// kept, not counted as an attempt, and printed once at the next start.
TEST_P(KitchenOutboxTest, APrinterThatTakesNoBytesHoldsUpNoOther) {
  using platform::print::FakePrinterState;
  const platform::files::ScopedAppDir app_dir(f_->dir());
  platform::print::FakeEscPosPrinter stuck(FakePrinterState::kNeverReads);
  platform::print::FakeEscPosPrinter bar(FakePrinterState::kTakes);
  platform::print::PrinterMap map;
  map.Set("PXQT", LoopbackTcpSink(stuck.port()));
  map.Set("BAR", LoopbackTcpSink(bar.port()));
  platform::print::RawPrinter printer(std::move(map), {},
                                      platform::print::AmpleTimes());
  std::mutex events_mutex;
  std::vector<KitchenPrintEvent> events;  // from the printing thread
  const auto open = [this] { return f_->Open(); };
  const auto report = [&](const KitchenPrintEvent& event) {
    const std::lock_guard lock(events_mutex);
    events.push_back(event);
  };
  // Far more than the stuck printer's buffer; stored first.
  const std::string stuck_ticket = "stuck " + std::string(256 * 1024, 's');
  Queue("PXQT", stuck_ticket, "B1");
  const std::vector<std::string> bar_tickets = {"bar one", "bar two",
                                                "bar three"};
  for (const std::string& ticket : bar_tickets) Queue("BAR", ticket, "B2");
  {
    KitchenOutbox outbox(open, "POS1", printer, report);
    std::optional<KitchenPrintWorker> worker(std::in_place, outbox);
    EXPECT_EQ(bar.printed(3), bar_tickets);
    {
      const std::lock_guard lock(events_mutex);
      EXPECT_TRUE(events.empty()) << events.front().text;  // PXQT's job is on
    }
    if (HasFailure()) stuck.Set(FakePrinterState::kTakes);  // a failed run ends
    worker.reset();                                         // the service stops
  }
  for (const Row& row : StoredJobs()) {
    const bool stuck_row = row.AsText("PrinterName") == "PXQT";
    EXPECT_EQ(row.AsInt("Printed"), stuck_row ? 0 : 1) << row.AsText("Bill_ID");
    EXPECT_EQ(row.AsInt("Attempts"), stuck_row ? 0 : 1)
        << row.AsText("Bill_ID");
  }
  stuck.Set(FakePrinterState::kTakes);
  EXPECT_TRUE(stuck.printed(1, 300ms).empty());  // the job cut off is none

  {  // The next start, the printer reading again.
    KitchenOutbox outbox(open, "POS1", printer, report);
    KitchenPrintWorker worker(outbox);
    EXPECT_EQ(stuck.printed(1), std::vector<std::string>{stuck_ticket});
  }
  EXPECT_EQ(stuck.printed(2, 300ms), std::vector<std::string>{stuck_ticket});
  EXPECT_EQ(bar.printed(4, 300ms), bar_tickets);
  for (const Row& row : StoredJobs()) {
    EXPECT_EQ(row.AsInt("Printed"), 1) << row.AsText("Bill_ID");
  }
}

// Names that the routes lead to one printer (as "*" routes every name
// without a line of its own) are one printer, which serves one connection
// at a time: their tickets go to it one after the other, none while another
// is under way, and no name is reported offline.
TEST_P(KitchenOutboxTest, TheNamesOfOnePrinterSendItTheirTicketsInTurn) {
  using platform::print::FakePrinterState;
  const platform::files::ScopedAppDir app_dir(f_->dir());
  platform::print::FakeEscPosPrinter kitchen(FakePrinterState::kTakes,
                                             /*one_at_a_time=*/true);
  platform::print::PrinterMap map;
  map.Set("*",
          LoopbackTcpSink(kitchen.port(), platform::print::StatusAnswer::kYes));
  platform::print::RawPrinter printer(std::move(map), {},
                                      platform::print::AmpleTimes());
  std::mutex events_mutex;
  std::vector<KitchenPrintEvent> events;  // from the printing thread
  const auto report = [&](const KitchenPrintEvent& event) {
    const std::lock_guard lock(events_mutex);
    events.push_back(event);
  };
  const std::vector<std::string> tickets = {"hot ticket", "cold ticket",
                                            "bar ticket"};
  Queue("HOT", tickets[0], "B1");
  Queue("COLD", tickets[1], "B2");
  Queue("BAR", tickets[2], "B3");
  {
    KitchenOutbox outbox([this] { return f_->Open(); }, "POS1", printer,
                         report);
    KitchenPrintWorker worker(outbox);
    EXPECT_EQ(kitchen.printed(3), tickets);
  }
  EXPECT_EQ(kitchen.overlaps(), 0);
  for (const Row& row : StoredJobs()) {
    EXPECT_EQ(row.AsInt("Printed"), 1) << row.AsText("Bill_ID");
  }
  const std::lock_guard lock(events_mutex);
  for (const KitchenPrintEvent& event : events) ADD_FAILURE() << event.text;
}

// Takes from this thread the rights that lift the limit of the processes a
// user may run (the process then keeps its files' rights).
bool DropResourceCapabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  for (const int capability : {CAP_SYS_RESOURCE, CAP_SYS_ADMIN}) {
    data[capability / 32].effective &= ~(1u << (capability % 32));
    data[capability / 32].permitted &= ~(1u << (capability % 32));
  }
  return ::syscall(SYS_capset, &header, data) == 0;
}

// A printer whose thread cannot start (the system gives the service no new
// thread at that moment) is not left waiting for a turn that never comes
// back: its ticket is given again at the next round, and printed.
TEST_P(KitchenOutboxTest, APrinterWhoseThreadDidNotStartGetsItsTicketLater) {
  fs::create_directories(kitchen_);
  Queue("PXQT", "ticket");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Run by a user whose threads are counted (the superuser's are not):
    // the superuser becomes another with its rights to files kept; any
    // other user's are counted already.
    if (::geteuid() == 0 &&
        (::setresuid(65534, 0, 0) != 0 || !DropResourceCapabilities())) {
      _exit(2);
    }
    rlimit roomy{};
    if (::getrlimit(RLIMIT_NPROC, &roomy) != 0) _exit(2);
    roomy.rlim_cur = std::min<rlim_t>(roomy.rlim_max, 1 << 20);
    if (::setrlimit(RLIMIT_NPROC, &roomy) != 0) _exit(2);
    int rounds = 0;  // on the printing thread
    platform::db::SetStatementObserver(
        [&](Backend, std::string_view sql, const platform::db::Params&) {
          if (sql.find("WHERE Printed = 0") == std::string_view::npos) return;
          rlimit now = roomy;
          if (++rounds == 1) now.rlim_cur = 1;  // no thread for this round
          (void)::setrlimit(RLIMIT_NPROC, &now);
        });
    KitchenOutbox outbox([this] { return f_->Open(); }, "POS1", *printer_, {});
    {
      KitchenPrintWorker worker(outbox);
      for (int wait = 0; wait < 600 && Jobs(kitchen_).empty(); ++wait) {
        std::this_thread::sleep_for(100ms);
      }
    }
    _exit(rounds >= 2 && Jobs(kitchen_).size() == 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(StoredJobs().at(0).AsInt("Printed"), 1);
}

// A ticket the order path just stored goes to the printer without being
// read back, and only once its order committed: one rolled back is never
// printed, and one stored by another program's connection is read.
TEST_P(KitchenOutboxTest, PrintsWhatWasCommittedWithoutReadingItBack) {
  fs::create_directories(kitchen_);
  {
    auto conn = f_->Open();
    platform::db::Transaction tx(conn);
    QueueKitchenJob(conn, "POS1", {"B0", "A001", "PXQT", "x", "rolled back"},
                    *platform::db::MakeDateTime(2025, 1, 7));
  }  // rolled back
  int ticket_reads = 0;
  platform::db::SetStatementObserver(
      [&ticket_reads](Backend, std::string_view sql, const auto&) {
        if (sql.find("Ticket, Attempts") != std::string_view::npos) {
          ++ticket_reads;
        }
      });
  const std::string id = Queue("PXQT", std::string("ours\x1b@\0", 7));
  EXPECT_FALSE(outbox_->PrintDue());
  EXPECT_EQ(ticket_reads, 0);
  // Stored by a connection of another program (this process never saw it).
  {
    auto conn = f_->Open();
    conn.Execute(
        "INSERT INTO H_C_KitchenTicketJob (Job_GUID, Computer_Name, Bill_ID, "
        "Table_ID, PrinterName, DocumentName, Ticket, Printed, Attempts) "
        "VALUES ('F00D', 'POS1', 'B2', 'A002', 'PXQT', 'x', ?, 0, 0)",
        {"7468656972" /* "their" */});
  }
  EXPECT_FALSE(outbox_->PrintDue());
  platform::db::SetStatementObserver({});
  EXPECT_EQ(ticket_reads, 1);
  const auto jobs = Jobs(kitchen_);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0], std::make_pair("000001-" + id + ".prn",
                                    std::string("ours\x1b@\0", 7)));
  EXPECT_EQ(jobs[1].second, "their");
  for (const Row& row : StoredJobs()) {
    EXPECT_EQ(row.AsInt("Printed"), 1) << row.AsText("Bill_ID");
  }
}

// The printer took the ticket but its note in the database was lost (a
// crash, a database gone at that moment): the ticket goes again, and the
// printer that keeps the job's id takes it once.
TEST_P(KitchenOutboxTest, ATicketSentAgainAfterALostNoteIsTakenOnce) {
  fs::create_directories(kitchen_);
  const std::string id = Queue("PXQT", "ticket");
  EXPECT_FALSE(outbox_->PrintDue());
  {
    auto conn = f_->Open();
    conn.Execute("UPDATE H_C_KitchenTicketJob SET Printed = 0");
  }
  EXPECT_FALSE(outbox_->PrintDue());
  EXPECT_EQ(Jobs(kitchen_).size(), 1u);
  EXPECT_EQ(StoredJobs().at(0).AsInt("Printed"), 1);
  // Another computer's tickets are its own to print.
  {
    auto conn = f_->Open();
    platform::db::Transaction tx(conn);
    QueueKitchenJob(conn, "POS2", {"B9", "A002", "PXQT", "x", "theirs"},
                    *platform::db::MakeDateTime(2025, 1, 7));
    tx.Commit();
  }
  EXPECT_FALSE(outbox_->PrintDue());
  EXPECT_EQ(Jobs(kitchen_).size(), 1u);
}

// The printer took the ticket, but the database could not be reached again
// to note it: the ticket waits on and goes again once the database is back,
// and the printer that keeps the job's id takes it once.
TEST_P(KitchenOutboxTest, ATicketPrintedAsTheDatabaseWentAwayIsNotedLater) {
  fs::create_directories(kitchen_);
  Queue("PXQT", "ticket");
  failing_open_ = opens_ + 2;  // the round's own, then the one after printing
  const auto due = outbox_->PrintDue();
  ASSERT_TRUE(due);
  EXPECT_EQ(*due - now_, 1000ms);
  EXPECT_EQ(Jobs(kitchen_).size(), 1u);
  EXPECT_EQ(StoredJobs().at(0).AsInt("Printed"), 0);
  ASSERT_EQ(CountEvents(Kind::kNoDatabase), 1);
  EXPECT_NE(events_.back().text.find("the database went away"),
            std::string::npos)
      << events_.back().text;

  now_ = *due;
  EXPECT_FALSE(outbox_->PrintDue());
  EXPECT_EQ(Jobs(kitchen_).size(), 1u);
  EXPECT_EQ(StoredJobs().at(0).AsInt("Printed"), 1);
}

// The database is read but cannot note what printed (a full disk): it is
// asked at a growing interval, not every second, and the printer that keeps
// the job's id takes the ticket once.
TEST_P(KitchenOutboxTest,
       ADatabaseThatCannotNoteAPrintIsAskedLessAndLessOften) {
  fs::create_directories(kitchen_);
  Queue("PXQT", "ticket");
  // Reads work, every update of the tickets is refused.
  const bool sqlite = GetParam() == Backend::kSqlite;
  {
    auto conn = f_->Open();
    if (sqlite) {
      conn.Execute(
          "CREATE TRIGGER no_marks BEFORE UPDATE ON H_C_KitchenTicketJob "
          "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    } else {
      conn.Execute(
          "CREATE FUNCTION no_marks() RETURNS trigger AS $$ BEGIN RAISE "
          "EXCEPTION 'database or disk is full'; END $$ LANGUAGE plpgsql");
      conn.Execute(
          "CREATE TRIGGER no_marks BEFORE UPDATE ON H_C_KitchenTicketJob "
          "FOR EACH ROW EXECUTE FUNCTION no_marks()");
    }
  }
  std::vector<std::chrono::milliseconds> waits;
  for (int round = 0; round < 4; ++round) {
    const auto due = outbox_->PrintDue();
    ASSERT_TRUE(due);
    waits.push_back(
        std::chrono::duration_cast<std::chrono::milliseconds>(*due - now_));
    now_ = *due;
  }
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{1000ms, 2000ms,
                                                           4000ms, 8000ms}));
  EXPECT_EQ(Jobs(kitchen_).size(), 1u);
  f_->Open().Execute(sqlite ? "DROP TRIGGER no_marks"
                            : "DROP TRIGGER no_marks ON H_C_KitchenTicketJob");
  EXPECT_FALSE(outbox_->PrintDue());
  EXPECT_EQ(StoredJobs().at(0).AsInt("Printed"), 1);
}

// The order and its ticket are one commit: a ticket that could not print
// (the service ended, the printer was off) is printed when the service
// runs again, and sending the order again books and prints nothing more.
TEST_P(KitchenOutboxTest, AnOrdersTicketIsStoredWithItAndPrintedAfterARestart) {
  platform::print::PrinterMap off;
  off.SetRefused("*", "switched off");
  f_->SetPrinterMap(std::move(off));
  ASSERT_EQ(BackEndFixture::Text(f_->Login("1", "0001", "1234"))[1],
            "1 登录成功");
  ASSERT_EQ(BackEndFixture::Text(f_->OpenTable("1", "A001", 4, "0001"))[1],
            "开台成功!");
  const auto order =
      testing::OrderRequest("1", "A001", "15:01:23", {Dish("02101").Qty("2")});
  ASSERT_EQ(BackEndFixture::Text(f_->Send(order))[1], "点菜成功!");
  // A refused order leaves no ticket.
  ASSERT_NE(BackEndFixture::Text(f_->Send(testing::OrderRequest(
                "1", "A001", "15:02:00", {Dish("99999")})))[1],
            "点菜成功!");
  const auto stored = StoredJobs();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].AsInt("Printed"), 0);
  EXPECT_EQ(stored[0].AsText("PrinterName"), "PXQT");
  EXPECT_NE(f_->request_log().text().find("PXQT 打印机未连接."),
            std::string::npos)
      << f_->request_log().text();
  bool offline_row = false;
  for (const auto& row : f_->run_list().rows()) {
    offline_row |= row.text.find("打印机 PXQT 离线") != std::string::npos;
  }
  EXPECT_TRUE(offline_row);

  // The service again, its printer on.
  fs::create_directories(kitchen_);
  EXPECT_FALSE(outbox_->PrintDue());
  const auto jobs = Jobs(kitchen_);
  ASSERT_EQ(jobs.size(), 1u);
  const std::string ticket = platform::text::FromGbk(
      platform::text::GbkText::FromBytes(jobs[0].second));
  EXPECT_NE(ticket.find("宫保鸡丁"), std::string::npos) << ticket;
  EXPECT_EQ(StoredJobs()[0].AsInt("Printed"), 1);

  f_->SetPrinterMap([this] {
    platform::print::PrinterMap on;
    on.Set("*", Folder(kitchen_));
    return on;
  }());
  ASSERT_EQ(BackEndFixture::Text(f_->Send(order))[1], "点菜成功!");
  EXPECT_EQ(StoredJobs().size(), 1u);
  EXPECT_EQ(Jobs(kitchen_).size(), 1u);
}

// A printer that takes every job and keeps its id, a line each, in a file
// that outlives the process; it ends the process right after it took the
// `crash_after`-th job (0: never), as a power cut between printing and the
// note of it would.
class JobIdLog final : public platform::print::Printer {
 public:
  JobIdLog(fs::path file, int crash_after)
      : file_(std::move(file)), crash_after_(crash_after) {}

  platform::print::PrintOutcome RawPrint(
      std::string_view document_name, std::string_view bytes,
      std::string_view printer_name) override {
    return RawPrintJob(document_name, bytes, printer_name, "", {});
  }
  platform::print::PrintOutcome RawPrintJob(std::string_view, std::string_view,
                                            std::string_view,
                                            std::string_view job_id,
                                            std::stop_token) override {
    std::ofstream(file_, std::ios::app) << job_id << "\n";
    if (++taken_ == crash_after_) _exit(0);
    return {true, {}, {}};
  }

 private:
  fs::path file_;
  int crash_after_;
  int taken_ = 0;
};

std::vector<std::string> Lines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The tickets of a round are noted in one commit after the round: a crash
// after the printer took them and before that commit sends that round's
// tickets again after the restart, and nothing of the rounds noted before.
TEST_P(KitchenOutboxTest, ACrashBeforeARoundsNoteSendsThatRoundAgainOnly) {
  const fs::path sent = f_->dir() / "sent.txt";
  const auto open = [this] { return f_->Open(); };
  std::vector<std::string> first_round;
  for (const char* bill : {"B1", "B2", "B3"}) {
    first_round.push_back(Queue("PXQT", "ticket", bill));
  }
  {
    JobIdLog printer(sent, 0);
    KitchenOutbox outbox(open, "POS1", printer, {});
    EXPECT_FALSE(outbox.PrintDue());
  }
  std::vector<std::string> second_round;
  for (const char* bill : {"B4", "B5", "B6", "B7"}) {
    second_round.push_back(Queue("PXQT", "ticket", bill));
  }
  const pid_t crashing = fork();
  ASSERT_GE(crashing, 0);
  if (crashing == 0) {
    JobIdLog printer(sent, 4);  // the round's last ticket, then the end
    KitchenOutbox outbox(open, "POS1", printer, {});
    (void)outbox.PrintDue();
    _exit(1);  // the round came to its note: not the crash asked for
  }
  int status = 0;
  ASSERT_EQ(waitpid(crashing, &status, 0), crashing);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  for (const Row& row : StoredJobs()) {
    const bool noted_before = std::count(first_round.begin(), first_round.end(),
                                         row.AsText("Job_GUID")) == 1;
    EXPECT_EQ(row.AsInt("Printed"), noted_before ? 1 : 0);
  }

  // The service again: the lost round goes once more, in one note.
  int notes = 0;
  platform::db::SetStatementObserver(
      [&notes](Backend, std::string_view sql, const platform::db::Params&) {
        if (sql.find("SET Printed = 1") != std::string_view::npos) ++notes;
      });
  {
    JobIdLog printer(sent, 0);
    KitchenOutbox outbox(open, "POS1", printer, {});
    EXPECT_FALSE(outbox.PrintDue());
  }
  platform::db::SetStatementObserver({});
  EXPECT_EQ(notes, 1);
  std::vector<std::string> want = first_round;
  want.insert(want.end(), second_round.begin(), second_round.end());
  want.insert(want.end(), second_round.begin(), second_round.end());
  EXPECT_EQ(Lines(sent), want);
  for (const Row& row : StoredJobs()) {
    EXPECT_EQ(row.AsInt("Printed"), 1) << row.AsText("Bill_ID");
    EXPECT_EQ(row.AsInt("Attempts"), 1) << row.AsText("Bill_ID");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Backends, KitchenOutboxTest,
    ::testing::Values(Backend::kSqlite, Backend::kPostgresql),
    [](const auto& info) {
      return std::string(backoffice::common::testing::BackendName(info.param));
    });

}  // namespace
}  // namespace backend
