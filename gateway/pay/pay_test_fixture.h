// The program folder, settings and injected services of one payment test: a
// fixed clock, recorded pauses, a fixed random number, a recording ticket
// printer and wait window. Tests and benchmarks only; one thread.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/data/app_dir.h"
#include "gateway/data/temp_app_dir_fake.h"
#include "gateway/pay/cash_main.h"
#include "gateway/pay/codepay_record.h"
#include "gateway/pay/pay_environment.h"
#include "gateway/pay/pay_tickets.h"
#include "gateway/pay/pay_time.h"
#include "gateway/pay/wait_form.h"
#include "platform/files/atomic_file.h"
#include "platform/files/ini_file.h"
#include "platform/text/cp936.h"

namespace gateway::pay::testing {

// A local time that stands still; steady time never moves.
class StillClock final : public platform::core::Clock {
 public:
  StillClock(int year, int month, int day, int hour, int minute, int second,
             int millis) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    now_ = std::chrono::system_clock::from_time_t(mktime(&local)) +
           std::chrono::milliseconds(millis);
  }
  std::chrono::system_clock::time_point Now() const override { return now_; }
  std::chrono::steady_clock::time_point Steady() const override { return {}; }

 private:
  std::chrono::system_clock::time_point now_;
};

// Files of at most `bytes` bytes from now until it goes: a disk that
// refuses to rewrite the settings file, whoever runs the test (root too).
// The whole process; no other thread may write files meanwhile.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    signal(SIGXFSZ, SIG_IGN);  // a write past it fails instead
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~ScopedFileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  rlimit saved_{};
};

class RecordingSleeper final : public Sleeper {
 public:
  void Sleep(std::chrono::milliseconds pause) override {
    pauses.push_back(pause);
  }
  std::vector<std::chrono::milliseconds> pauses;
};

class FixedRandom final : public RandomSource {
 public:
  std::uint32_t Next(std::uint32_t max) override {
    return value < max ? value : max;
  }
  std::uint32_t value = 123456789;
};

class RecordingTickets final : public PayTickets {
 public:
  std::string Issue(const PayTicketFacts& facts, bool return_text) override {
    issued.push_back(facts);
    returned_text.push_back(return_text);
    if (fail) throw std::runtime_error("printer offline");
    return "TICKET " + facts.order_id;
  }
  std::vector<PayTicketFacts> issued;
  std::vector<bool> returned_text;
  bool fail = false;
};

// Records what it showed and whether it is still alive.
class RecordingWait final : public TfrmWait {
 public:
  struct Log {
    std::vector<std::string> texts;
    int alive = 0;
    int made = 0;
  };
  explicit RecordingWait(Log& log) : log_(log) {
    ++log_.alive;
    ++log_.made;
  }
  ~RecordingWait() override { --log_.alive; }
  void ShowWaiting(std::string_view text) override {
    log_.texts.push_back("show:" + std::string(text));
  }
  void SetWaitText(std::string_view text) override {
    log_.texts.push_back("text:" + std::string(text));
  }

 private:
  Log& log_;
};

class PayFixture {
 public:
  // 2026-03-05 14:07:09.123 local time.
  PayFixture() : clock_(2026, 3, 5, 14, 7, 9, 123) {}

  std::filesystem::path ini_path() const {
    return gateway::data::IniFilePath();
  }
  void Set(std::string_view key, std::string_view value) {
    platform::files::IniFile(ini_path()).WriteString("KESTRIM", key, value);
  }
  PayEnvironment Environment() {
    PayEnvironment environment;
    environment.clock = &clock_;
    environment.sleeper = &sleeper_;
    environment.random = &random_;
    environment.tickets = &tickets_;
    environment.ca_file = ca_file_;
    environment.wait = [this] {
      return std::make_unique<RecordingWait>(wait_log_);
    };
    return environment;
  }
  // An engine for `pay_type` and `amount` fen, unattended unless told.
  std::unique_ptr<TfrmCashMain> Engine(std::string pay_type,
                                       std::int32_t amount,
                                       bool unattended = true) {
    auto engine = std::make_unique<TfrmCashMain>(Environment());
    engine->PayType = std::move(pay_type);
    engine->Amount = amount;
    engine->Unattended = unattended;
    return engine;
  }
  // Trovpay.log of this month, as UTF-8.
  std::string PayLogText() const {
    const auto file = platform::files::AppPath(
        "log\\" + TimeText(clock_, "%Y%m") + "Trovpay.log");
    const auto bytes = platform::files::ReadFileIfExists(file);
    return bytes ? platform::text::FromGbk(platform::text::GbkText(*bytes))
                 : "";
  }
  std::string CodePayEntry(std::string_view code) const {
    return CodePayRecord(ini_path()).Read(code);
  }

  gateway::data::TempAppDir app_dir_;
  StillClock clock_;
  RecordingSleeper sleeper_;
  FixedRandom random_;
  RecordingTickets tickets_;
  RecordingWait::Log wait_log_;
  std::filesystem::path ca_file_;
};

}  // namespace gateway::pay::testing
