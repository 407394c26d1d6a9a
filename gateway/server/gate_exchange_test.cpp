#include "gateway/server/gate_exchange.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/error.h"
#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/msg/window.h"
#include "platform/net/udp_socket.h"
#include "platform/text/ascii_case.h"

namespace gateway::server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::msg::Window;
using platform::text::GbkText;

class FakeGateLog : public GateLog {
 public:
  void WriteLog(std::string_view text) override {
    const std::lock_guard lock(mutex_);
    lines_.emplace_back(text);
  }
  void WriteDebug(std::string_view caption, const GateLines&) override {
    const std::lock_guard lock(mutex_);
    dumps_.emplace_back(caption);
  }
  std::vector<std::string> lines() const {
    const std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<std::string> dumps() const {
    const std::lock_guard lock(mutex_);
    return dumps_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_, dumps_;
};

// A back-end on its own thread: for each WM_GATE it reads T1.TXT, waits
// until `release` allows one more answer, writes R1.TXT (line 1 upper-cased,
// then "OK") and posts WM_GATE back.
class FakeBackend {
 public:
  explicit FakeBackend(bool answers_at_once = true) : free_(answers_at_once) {
    thread_ = std::thread([this] { Loop(); });
  }
  ~FakeBackend() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    released_.notify_all();
    window_.Wake();
    thread_.join();
  }
  platform::msg::WindowHandle handle() const { return window_.handle(); }
  void set_partner(platform::msg::WindowHandle gateway) { gateway_ = gateway; }
  void Release() {
    {
      const std::lock_guard lock(mutex_);
      ++permits_;
    }
    released_.notify_all();
  }
  int requests_seen() const { return seen_.load(); }

 private:
  void Loop() {
    while (true) {
      {
        const std::lock_guard lock(mutex_);
        if (stop_) return;
      }
      const std::optional<platform::msg::Message> message = window_.Wait(1s);
      if (!message || message->msg != kWmGate) continue;
      GateLines request = LoadGateLines(GateFile("T1.TXT"));
      ++seen_;
      {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [this] { return stop_ || free_ || permits_ > 0; });
        if (stop_) return;
        if (!free_) --permits_;
      }
      const std::string first =
          platform::text::ToUpperAscii(request.at(0).bytes());
      SaveGateLines(GateFile("R1.TXT"), {GbkText(first), GbkText("OK")});
      window_.Post(gateway_, kWmGate, 0, kGateFileReady);
    }
  }

  Window window_ = Window::Create();
  std::atomic<platform::msg::WindowHandle> gateway_{0};
  bool free_;
  std::mutex mutex_;
  std::condition_variable released_;
  int permits_ = 0;
  bool stop_ = false;
  std::atomic<int> seen_{0};
  std::thread thread_;
};

// The gateway's window and the main thread's part: answer-ready messages go
// to the exchange.
class GatewayLoop {
 public:
  explicit GatewayLoop(GateExchange*& exchange) : exchange_(exchange) {
    thread_ = std::thread([this] {
      while (!stop_) {
        const std::optional<platform::msg::Message> message = window_.Wait(1s);
        if (message && message->msg == kWmGate &&
            message->lparam == kGateReverse) {
          const std::lock_guard lock(mutex_);
          ++reverse_;
          reverse_seen_.notify_all();
        } else if (message && message->msg == kWmGate && exchange_ != nullptr) {
          exchange_->AnswerArrived(
              message->bytes.empty()
                  ? std::nullopt
                  : std::optional<std::string>(message->bytes));
        }
      }
    });
  }
  ~GatewayLoop() {
    stop_ = true;
    window_.Wake();
    thread_.join();
  }
  Window& window() { return window_; }
  // Waits until `count` messages of the reverse direction (LParam 20) have
  // reached this loop (messages reach a window in the order they were
  // sent), running `meanwhile` now and then, as the heartbeat runs.
  bool ReverseSeen(int count, const std::function<void()>& meanwhile) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::unique_lock lock(mutex_);
    while (!reverse_seen_.wait_for(lock, 20ms,
                                   [&] { return reverse_ >= count; })) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      lock.unlock();
      meanwhile();
      lock.lock();
    }
    return true;
  }

 private:
  GateExchange*& exchange_;
  Window window_ = Window::Create();
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable reverse_seen_;
  int reverse_ = 0;
  std::thread thread_;
};

class GateExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qv-gate-exchange-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "TXT");
    app_dir_.emplace(dir_);
  }
  void TearDown() override {
    app_dir_.reset();
    fs::remove_all(dir_);
  }
  std::unique_ptr<GateExchange> MakeExchange(GatewayLoop& loop,
                                             platform::msg::WindowHandle to,
                                             GateOptions options = {}) {
    auto exchange = std::make_unique<GateExchange>(
        options,
        [&loop, to](std::uint32_t msg, std::int64_t w, std::int64_t l) {
          return loop.window().Post(to, msg, w, l);
        },
        log_);
    current_ = exchange.get();
    return exchange;
  }
  fs::path dir_;
  std::optional<platform::files::ScopedAppDir> app_dir_;
  FakeGateLog log_;
  GateExchange* current_ = nullptr;
};

TEST_F(GateExchangeTest, TakesTheBackendsAnswerWokenByItsMessage) {
  FakeBackend backend;
  GatewayLoop loop(current_);
  backend.set_partner(loop.window().handle());
  auto exchange = MakeExchange(loop, backend.handle());
  const GateOutcome outcome = exchange->Run(
      *exchange->TakeTurn(), {GbkText("dc   012"), GbkText("0001")}, "adddish");
  EXPECT_TRUE(outcome.signalled);
  EXPECT_EQ(outcome.answer, (GateLines{GbkText("DC   012"), GbkText("OK")}));
  EXPECT_EQ(platform::files::ReadFile(dir_ / "TXT" / "T1.TXT"),
            "dc   012\r\n0001\r\n");
  EXPECT_EQ(log_.dumps().front(), "----- T1.txt --------");
  EXPECT_TRUE(log_.dumps().back().ends_with("ms ----- R1.txt -------- "));
  exchange->Cancel();
  current_ = nullptr;
}

TEST_F(GateExchangeTest, ALateAnswerIsNeverTakenForTheNextRequest) {
  FakeBackend backend(/*answers_at_once=*/false);
  GatewayLoop loop(current_);
  backend.set_partner(loop.window().handle());
  auto exchange = MakeExchange(loop, backend.handle());

  // The first request times out while the back-end is still busy with it.
  const GateWait first = exchange->PostAndWait(
      *exchange->TakeTurn(), {GbkText("KT   012"), GbkText("A")}, 100ms);
  EXPECT_FALSE(first.answer);
  ASSERT_FALSE(log_.lines().empty());
  EXPECT_NE(log_.lines().back().find("等待后台应答超时"), std::string::npos);

  // The next request waits for that answer first, then gets its own.
  auto second = std::async(std::launch::async, [&] {
    return exchange->Run(*exchange->TakeTurn(),
                         {GbkText("zs   012"), GbkText("B")}, "rebatedish");
  });
  backend.Release();  // the late answer to KT
  backend.Release();  // the answer to ZS
  const GateOutcome outcome = second.get();
  EXPECT_TRUE(outcome.signalled);
  EXPECT_EQ(outcome.answer.at(0), GbkText("ZS   012"));
  EXPECT_EQ(backend.requests_seen(), 2);
  exchange->Cancel();
  current_ = nullptr;
}

TEST_F(GateExchangeTest,
       ALateAnswerNobodyReadIsNotTheAnswerOfAnUnansweredRequest) {
  FakeBackend backend(/*answers_at_once=*/false);
  GatewayLoop loop(current_);
  backend.set_partner(loop.window().handle());
  GateOptions options;
  options.self_test = true;  // the request's wait ends after a few seconds
  auto exchange = MakeExchange(loop, backend.handle(), options);

  // The first request times out; its answer comes later, as a file that no
  // request reads.
  const GateWait first = exchange->PostAndWait(
      *exchange->TakeTurn(), {GbkText("KT   012"), GbkText("A")}, 100ms);
  ASSERT_FALSE(first.answer);
  backend.Release();
  const fs::path answer = dir_ / "TXT" / "R1.TXT";
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!(fs::exists(answer) &&
           platform::files::ReadFile(answer).starts_with("KT   012")) &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(platform::files::ReadFile(answer).starts_with("KT   012"));

  // The next request (another handheld's, say) is never answered: it fails
  // rather than reading the first one's answer as its own.
  EXPECT_THROW(
      (void)exchange->Run(*exchange->TakeTurn(),
                          {GbkText("DC   013"), GbkText("B")}, "adddish"),
      GateUnavailable);
  EXPECT_EQ(backend.requests_seen(), 2);
  exchange->Cancel();
  current_ = nullptr;
}

// A back-end window played step by step by the test thread: it takes each
// request message, reads T1.TXT when it takes it, and answers (R1.TXT: line 1
// upper-cased, then "BILL" and the request's line 2) only when told, giving
// the answer its request's time as the real back-end does, or, as a back-end
// that does not, a time of the file system's own.
class ScriptedBackend {
 public:
  explicit ScriptedBackend(bool keeps_request_time)
      : keeps_request_time_(keeps_request_time) {}
  platform::msg::WindowHandle handle() const { return window_.handle(); }
  void set_partner(platform::msg::WindowHandle gateway) { gateway_ = gateway; }

  // The next request message and the request file as it stands then; false
  // when none came.
  bool TakeRequest(gate::GateFileContent& read) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
      const auto message = window_.Wait(1s);
      if (!message || message->msg != kWmGate ||
          message->lparam != kGateFileReady) {
        continue;
      }
      std::optional<gate::GateFileContent> content =
          gate::LoadGateFileContentIfExists(GateFile("T1.TXT"));
      if (!content) return false;
      read = std::move(*content);
      return true;
    }
    return false;
  }
  void Answer(const gate::GateFileContent& read) {
    gate::SaveExchangeLines(
        GateFile("R1.TXT"),
        {GbkText(platform::text::ToUpperAscii(read.lines.at(0).bytes())),
         GbkText("BILL " + read.lines.at(1).bytes())},
        keeps_request_time_ ? std::optional<std::int64_t>(read.modified_ns)
                            : std::nullopt);
    window_.Post(gateway_, kWmGate, 0, kGateFileReady);
  }
  // An answer-ready message with nothing new, one too many.
  void Stray() { window_.Post(gateway_, kWmGate, 0, kGateFileReady); }
  // The back-end's window announced again.
  void Register() {
    const auto own = static_cast<std::int64_t>(window_.handle());
    window_.Post(gateway_, kWmGate, own, own);
  }
  // A message of the reverse direction: no answer, for the gateway's loop.
  void Reverse() { window_.Post(gateway_, kWmGate, 0, kGateReverse); }

 private:
  bool keeps_request_time_;
  Window window_ = Window::Create();
  platform::msg::WindowHandle gateway_ = 0;
};

// Rows of message sequences: requests A, B and C of one handheld and one
// code (so their first lines are the same; only line 2, the desk, differs),
// the back-end's answers late, missing or one message too many. In every
// row no request takes another one's answer, and the back-end is told of
// each request while it still waits (also while an earlier one is owed).
// Three requests answered at once follow every row: each takes its own
// answer, the exchange is in step again.
TEST_F(GateExchangeTest, NoRequestTakesAnotherOnesAnswerAndEachIsToldAtOnce) {
  enum Step {
    kSendA,      // A, a wait that ends before its answer comes
    kSendLongA,  // A, a wait its answer ends
    kSendB,
    kSendShortB,  // B, a wait that ends before its answer comes
    kSendC,
    kPause,  // until B's wait has ended on the one answer it saw
    kAnswerA,
    kAnswerB,
    kAnswerC,
    kStray,
    kRegister,
  };
  struct Row {
    const char* why;
    std::vector<Step> steps;
    // Per request: the desk its answer names; "" for no answer. For a
    // back-end that keeps the request's time and for one that does not.
    std::map<char, std::string> kept, not_kept;
    bool only_not_kept = false;  // the steps need a back-end that does not
  };
  const Row rows[] = {
      {"never answered, then the next request",
       {kSendA, kSendB, kAnswerB},
       {{'A', ""}, {'B', "A013"}},
       // B's answer cannot be told from A's; no second one follows it, so
       // B takes it rather than waiting out its time.
       {{'A', ""}, {'B', "A013"}}},
      {"answered late before the next request's wait",
       {kSendA, kAnswerA, kSendB, kAnswerB},
       {{'A', ""}, {'B', "A013"}},
       {{'A', ""}, {'B', "A013"}}},
      {"answered late during the next request's wait",
       {kSendA, kSendB, kAnswerA, kAnswerB},
       {{'A', ""}, {'B', "A013"}},
       {{'A', ""}, {'B', "A013"}}},
      {"answered late after the next request's wait",
       {kSendA, kSendShortB, kAnswerA, kAnswerB, kSendC, kAnswerC},
       {{'A', ""}, {'B', ""}, {'C', "A014"}},
       // Both late answers came before any was looked at: the one seen
       // (B's) is taken for A's; C's could be B's, but none follows it, so
       // C takes it.
       {{'A', ""}, {'B', ""}, {'C', "A014"}}},
      {"answered late during the next request's wait, whose own comes later",
       {kSendA, kSendB, kAnswerA, kPause, kSendC, kAnswerB, kAnswerC},
       {},
       // B cannot tell A's answer from its own and takes it when no other
       // follows it soon; its own, coming while C waits, is then taken for
       // B's, not C's.
       {{'A', ""}, {'B', "A012"}, {'C', "A014"}},
       true},
      {"one stray message during a wait",
       {kSendLongA, kStray, kAnswerA, kSendB, kAnswerB},
       {{'A', "A012"}, {'B', "A013"}},
       {{'A', "A012"}, {'B', "A013"}}},
      {"the back-end registering again during a wait",
       {kSendLongA, kRegister, kAnswerA},
       {{'A', "A012"}},
       {{'A', "A012"}}},
  };
  for (const bool kept : {true, false}) {
    for (const Row& row : rows) {
      if (kept && row.only_not_kept) continue;
      SCOPED_TRACE(std::string(row.why) +
                   (kept ? "" : ", a back-end that does not keep the time"));
      std::map<char, std::string> want = kept ? row.kept : row.not_kept;
      fs::remove_all(dir_ / "TXT");
      fs::create_directories(dir_ / "TXT");
      ScriptedBackend backend(kept);
      GatewayLoop loop(current_);
      backend.set_partner(loop.window().handle());
      GateOptions options;
      options.window = &loop.window();  // as the gateway waits
      auto exchange = MakeExchange(loop, backend.handle(), options);

      int reverse_sent = 0;
      std::map<char, std::future<GateWait>> waits;
      std::map<char, gate::GateFileContent> read;
      const auto send = [&](char name, bool ends_first) {
        const std::string desk = std::string("A01") + char('2' + name - 'A');
        // A wait that should end with an answer is long; one that should
        // not, short.
        const auto timeout = ends_first || want.at(name).empty() ? 300ms : 30s;
        waits[name] = std::async(std::launch::async, [&, desk, timeout] {
          return exchange->PostAndWait(*exchange->TakeTurn(),
                                       {GbkText("ZDCX 012"), GbkText(desk)},
                                       timeout);
        });
        ASSERT_TRUE(backend.TakeRequest(read[name]))
            << name << " never reached the back-end";
        EXPECT_EQ(read[name].lines.at(1), GbkText(desk));
        if (timeout == 30s) {
          EXPECT_NE(waits[name].wait_for(0s), std::future_status::ready)
              << name << " reached the back-end only after its wait";
        }
        // A wait meant to end first has ended before the back-end goes on.
        if (ends_first) waits[name].wait();
      };
      for (const Step step : row.steps) {
        switch (step) {
          case kSendA:
            send('A', true);
            break;
          case kSendLongA:
            send('A', false);
            break;
          case kSendB:
            send('B', false);
            break;
          case kSendShortB:
            send('B', true);
            break;
          case kSendC:
            send('C', false);
            break;
          case kAnswerA:
            backend.Answer(read.at('A'));
            break;
          case kAnswerB:
            backend.Answer(read.at('B'));
            break;
          case kAnswerC:
            backend.Answer(read.at('C'));
            break;
          case kPause:
            // Waited for, not slept: B's wait for a second answer begins
            // only when it has read the first.
            waits.at('B').wait();
            break;
          case kStray:
            backend.Stray();
            break;
          case kRegister:
            backend.Register();
            break;
        }
        // A waiting request takes the back-end's messages in their order:
        // once a later one went round the gateway, it has judged this one
        // (so the back-end does not write its next answer over one the
        // gateway has not looked at).
        const bool no_answer = step == kStray || step == kRegister;
        if (step >= kAnswerA) {
          for (int i = 0; i < (no_answer ? 2 : 1); ++i) {
            backend.Reverse();
            // A window kept lent after a request comes back, as the
            // gateway's heartbeat gives it back.
            ASSERT_TRUE(loop.ReverseSeen(++reverse_sent,
                                         [&] { exchange->ReturnWindow(); }));
          }
        }
        if (no_answer) {
          EXPECT_NE(waits.at('A').wait_for(0s), std::future_status::ready)
              << "a message without an answer ended the wait";
        }
        if (HasFatalFailure()) break;
      }
      char next = static_cast<char>('A' + want.size());
      for (int i = 0; i < 3 && !HasFatalFailure(); ++i, ++next) {
        want[next] = std::string("A01") + char('2' + next - 'A');
        send(next, false);
        if (HasFatalFailure()) break;
        backend.Answer(read.at(next));
      }
      if (HasFatalFailure()) exchange->Cancel();
      for (auto& [name, wait] : waits) {
        if (HasFatalFailure()) {
          wait.wait();
          continue;
        }
        const GateWait got = wait.get();
        const std::string desk =
            got.answer ? got.answer->at(1).bytes().substr(5) : "";
        EXPECT_EQ(desk, want.at(name)) << "the answer " << name << " took";
      }
      exchange->Cancel();
      current_ = nullptr;
      if (HasFatalFailure()) return;
    }
  }
}

TEST_F(GateExchangeTest, ManyWaitingRequestsEachGetTheirTurnOneAtATime) {
  FakeBackend backend;
  GatewayLoop loop(current_);
  backend.set_partner(loop.window().handle());
  auto exchange = MakeExchange(loop, backend.handle());
  constexpr int kThreads = 8;
  constexpr int kEach = 25;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> answered{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::optional<GateExchange::Turn> turn = exchange->TakeTurn();
        if (++inside > 1) ++overlaps;
        const std::string code = "KT   " + std::to_string(t * 100 + i);
        const GateOutcome outcome =
            exchange->Run(*turn, {GbkText(code)}, "opendesk");
        if (outcome.signalled && outcome.answer.at(0) == GbkText(code))
          ++answered;
        --inside;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(answered.load(), kThreads * kEach);
  exchange->Cancel();
  current_ = nullptr;
}

TEST_F(GateExchangeTest, AStrayMessageBeforeTheRequestDoesNotEndItsWait) {
  FakeBackend backend(/*answers_at_once=*/false);
  GatewayLoop loop(current_);
  platform::files::WriteFileAtomically(dir_ / "TXT" / "R1.TXT",
                                       "DC   012\r\nearlier\r\n");
  auto exchange = MakeExchange(loop, backend.handle());
  exchange->AnswerArrived();
  exchange->AnswerArrived();
  const std::optional<GateExchange::Turn> turn = exchange->TakeTurn();
  const GateWait wait =
      exchange->PostAndWait(*turn, {GbkText("DC   012")}, 100ms);
  // The answer file of an earlier exchange answers nothing of this request.
  EXPECT_FALSE(wait.answer);
  exchange->Cancel();
  current_ = nullptr;
}

TEST_F(GateExchangeTest, AnAnswerWithoutItsFileFailsTheRequest) {
  GatewayLoop loop(current_);
  // A "back-end" that only signals.
  Window signaller = Window::Create();
  std::thread answer([&] {
    const auto message = signaller.Wait(10s);
    if (message)
      signaller.Post(loop.window().handle(), kWmGate, 0, kGateFileReady);
  });
  // An answer left by an earlier run answers none of this one's requests.
  platform::files::WriteFileAtomically(dir_ / "TXT" / "R1.TXT",
                                       "DC   012\r\nstale\r\n");
  GateOptions options;
  options.self_test = true;  // the message brings nothing: the wait runs out
  auto exchange = MakeExchange(loop, signaller.handle(), options);
  EXPECT_THROW((void)exchange->Run(*exchange->TakeTurn(), {GbkText("DC   012")},
                                   "adddish"),
               platform::core::IoError);
  answer.join();
  exchange->Cancel();
  current_ = nullptr;
}

TEST_F(GateExchangeTest, AnAnswerTheMessageCarriesNeedsNoFile) {
  GatewayLoop loop(current_);
  // A back-end that cannot write R1.TXT (a full disk) and sends the answer.
  Window carrier = Window::Create();
  std::thread answer([&] {
    if (carrier.Wait(10s)) {
      carrier.Post(loop.window().handle(), kWmGate, 0, kGateFileReady,
                   "DC   012\r\n\xb5\xe3\xb2\xcb\xb3\xc9\xb9\xa6!\r\n");
    }
  });
  auto exchange = MakeExchange(loop, carrier.handle());
  const GateOutcome outcome = exchange->Run(
      *exchange->TakeTurn(), {GbkText("DC   012"), GbkText("0001")}, "adddish");
  answer.join();
  EXPECT_TRUE(outcome.signalled);
  EXPECT_EQ(outcome.answer,
            (GateLines{GbkText("DC   012"),
                       GbkText("\xb5\xe3\xb2\xcb\xb3\xc9\xb9\xa6!")}));
  EXPECT_FALSE(fs::exists(dir_ / "TXT" / "R1.TXT"));
  exchange->Cancel();
  current_ = nullptr;
}

TEST_F(GateExchangeTest, AnAnswerIsTakenOnceWhateverTheCaseOfItsName) {
  GatewayLoop loop(current_);
  // A back-end that writes its first answer as r1.txt and then only signals.
  Window lower_case = Window::Create();
  std::thread answer([&] {
    for (int request = 0; request < 2; ++request) {
      if (!lower_case.Wait(10s)) return;
      if (request == 0) {
        platform::files::WriteFileAtomically(dir_ / "TXT" / "r1.txt",
                                             "DC   012\r\nlower\r\n");
      }
      lower_case.Post(loop.window().handle(), kWmGate, 0, kGateFileReady);
    }
  });
  GateOptions options;
  options.self_test = true;  // the second message brings nothing
  auto exchange = MakeExchange(loop, lower_case.handle(), options);
  const GateOutcome outcome =
      exchange->Run(*exchange->TakeTurn(), {GbkText("DC   012")}, "adddish");
  EXPECT_EQ(outcome.answer, (GateLines{GbkText("DC   012"), GbkText("lower")}));
  // The answer read before answers nothing of the next request.
  EXPECT_THROW((void)exchange->Run(*exchange->TakeTurn(), {GbkText("DC   013")},
                                   "adddish"),
               GateUnavailable);
  answer.join();
  exchange->Cancel();
  current_ = nullptr;
}

TEST_F(GateExchangeTest, TheRequestFileIsMadeOnceAndThenWrittenOver) {
  FakeBackend backend;
  GatewayLoop loop(current_);
  backend.set_partner(loop.window().handle());
  auto exchange = MakeExchange(loop, backend.handle());
  // The request trades places with the gateway's spare copy: two files,
  // written over in turn, and no file made or removed per exchange.
  std::set<ino_t> requests;
  for (int i = 0; i < 6; ++i) {
    const std::string code = "KT   " + std::to_string(100 + i);
    const GateOutcome outcome =
        exchange->Run(*exchange->TakeTurn(), {GbkText(code)}, "opendesk");
    EXPECT_EQ(outcome.answer.at(0), GbkText(code));
    EXPECT_EQ(platform::files::ReadFile(dir_ / "TXT" / "T1.TXT"),
              code + "\r\n");
    struct stat info {};
    ASSERT_EQ(::stat((dir_ / "TXT" / "T1.TXT").c_str(), &info), 0);
    requests.insert(info.st_ino);
  }
  EXPECT_EQ(requests.size(), 2u);
  exchange->Cancel();
  current_ = nullptr;
  // A gateway that stops leaves no spare behind.
  exchange.reset();
  for (const auto& entry : fs::directory_iterator(dir_ / "TXT")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".T1.TXT."))
        << entry.path();
  }
}

// TXT renamed, removed or replaced while the gateway runs: each request goes
// to the folder at its path, or, where that folder leads outside the program
// folder, is refused at once, with one log line however many are refused.
TEST_F(GateExchangeTest, EachRequestGoesToTheFolderAtItsPathOrIsRefused) {
  FakeBackend backend;
  GatewayLoop loop(current_);
  backend.set_partner(loop.window().handle());
  auto exchange = MakeExchange(loop, backend.handle());
  const auto ask = [&](const char* line) {
    return exchange->Run(*exchange->TakeTurn(), {GbkText(line)}, "opendesk")
        .answer.at(0);
  };
  EXPECT_EQ(ask("KT   101"), GbkText("KT   101"));

  fs::rename(dir_ / "TXT", dir_ / "TXT.old");
  fs::create_directory(dir_ / "txt");
  EXPECT_EQ(ask("KT   102"), GbkText("KT   102"));
  EXPECT_EQ(platform::files::ReadFile(dir_ / "txt" / "T1.TXT"), "KT   102\r\n");
  EXPECT_EQ(platform::files::ReadFile(dir_ / "TXT.old" / "T1.TXT"),
            "KT   101\r\n");

  fs::remove_all(dir_ / "txt");  // the request makes it again
  EXPECT_EQ(ask("KT   103"), GbkText("KT   103"));
  ASSERT_TRUE(fs::is_directory(dir_ / "TXT"));

  const std::size_t lines_before = log_.lines().size();
  const fs::path outside =
      dir_.parent_path() / (dir_.filename().string() + "-outside");
  fs::create_directories(outside);
  fs::remove_all(dir_ / "TXT");
  fs::create_directory_symlink(outside, dir_ / "TXT");
  for (int i = 0; i < 2; ++i) {
    try {
      (void)ask("KT   104");
      ADD_FAILURE() << "a folder outside was used";
    } catch (const GateUnavailable& refused) {
      EXPECT_EQ(std::string(refused.what()), kGateFolderText);
    }
  }
  EXPECT_EQ(log_.lines().size(), lines_before + 1);
  EXPECT_EQ(backend.requests_seen(), 3);
  EXPECT_FALSE(fs::exists(outside / "T1.TXT"));

  fs::remove(dir_ / "TXT");
  fs::create_directory(dir_ / "TXT");
  EXPECT_EQ(ask("KT   105"), GbkText("KT   105"));
  fs::remove_all(outside);
  exchange->Cancel();
  current_ = nullptr;
}

TEST_F(GateExchangeTest, DebugModeWithoutABackendReadsTheCannedAnswer) {
  GatewayLoop loop(current_);
  GateOptions options;
  options.debug = true;
  options.self_test = true;  // the wait ends after 61 steps
  options.backend_known = false;
  auto exchange = MakeExchange(loop, 0, options);
  platform::files::WriteFileAtomically(dir_ / "TXT" / "opendesk_R1.TXT",
                                       "KT   012\r\ncanned\r\n");
  const GateOutcome outcome =
      exchange->Run(*exchange->TakeTurn(), {GbkText("KT   012")}, "opendesk");
  EXPECT_FALSE(outcome.signalled);
  EXPECT_EQ(outcome.answer,
            (GateLines{GbkText("KT   012"), GbkText("canned")}));
  current_ = nullptr;
}

TEST_F(GateExchangeTest, CancelEndsAWaitingRequest) {
  FakeBackend backend(/*answers_at_once=*/false);
  GatewayLoop loop(current_);
  auto exchange = MakeExchange(loop, backend.handle());
  auto waiting = std::async(std::launch::async, [&] {
    return exchange->PostAndWait(*exchange->TakeTurn(), {GbkText("DC   012")},
                                 60s);
  });
  exchange->Cancel();
  EXPECT_THROW(waiting.get(), platform::core::IoError);
  current_ = nullptr;
}

TEST_F(GateExchangeTest, UdpVariantTakesOnlyThePartnersAnswer) {
  platform::net::UdpSocket backend = platform::net::UdpSocket::Bind(0, true);
  std::thread serve([&] {
    const auto request = backend.Receive(10s);
    if (!request) return;
    EXPECT_EQ(request->bytes, "DC   012\r\n0001\r\n\x04");
    // A datagram from another socket is not the back-end's.
    platform::net::UdpSocket other = platform::net::UdpSocket::Open();
    other.SendTo("127.0.0.1", request->from_port, "XX   stale");
    backend.SendTo("127.0.0.1", request->from_port, "DC   012\r\nOK");
  });
  GatewayLoop loop(current_);
  GateOptions options;
  options.udp_host = "127.0.0.1";
  options.udp_port = backend.local_port();
  auto exchange = MakeExchange(loop, 0, options);
  const GateOutcome outcome = exchange->Run(
      *exchange->TakeTurn(), {GbkText("DC   012"), GbkText("0001")}, "adddish");
  serve.join();
  EXPECT_EQ(outcome.answer, (GateLines{GbkText("DC   012"), GbkText("OK")}));
  EXPECT_TRUE(fs::exists(dir_ / "TXT" / "T1.TXT"));  // written in both variants
  current_ = nullptr;
}

}  // namespace
}  // namespace gateway::server
