#include "backend/service/service_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/files/atomic_file.h"

namespace backend {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A wall clock that stays on one day; the steady clock moves when told.
class StepClock final : public platform::core::Clock {
 public:
  std::chrono::system_clock::time_point Now() const override {
    return std::chrono::system_clock::from_time_t(1704442150);  // 2024-01-05
  }
  std::chrono::steady_clock::time_point Steady() const override {
    return steady_;
  }
  void Advance(std::chrono::milliseconds by) { steady_ += by; }

 private:
  std::chrono::steady_clock::time_point steady_ =
      std::chrono::steady_clock::time_point() + 1h;
};

class ServiceLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    std::string pattern =
        (fs::temp_directory_path() / "qv-service-log-XXXXXX").string();
    app_ = ::mkdtemp(pattern.data());
    day_log_ = app_ / "log" / "QvHandSet20240105.log";
    fs::create_directories(app_ / "log");
  }
  void TearDown() override { fs::remove_all(app_); }

  // The day log's text, "" while there is none.
  std::string DayLog() const {
    std::error_code error;
    if (!fs::is_regular_file(day_log_, error)) return "";
    return platform::files::ReadFile(day_log_);
  }
  bool Logged(const std::string& text) const {
    return DayLog().find(text) != std::string::npos;
  }

  fs::path app_;
  fs::path day_log_;
  StepClock clock_;
};

// The lines of the holding thread go out when the hold ends, in their order;
// another thread's line goes out at once.
TEST_F(ServiceLogTest, AHoldKeepsItsThreadsLinesUntilItEnds) {
  ServiceLog log(app_, clock_);
  {
    const ServiceLog::Hold hold(log);
    log.Line("first held");
    log.Request("DL   0001\r\nsecond held");
    EXPECT_FALSE(Logged("held"));
    std::thread([&log] { log.Line("other thread"); }).join();
    EXPECT_TRUE(Logged("other thread"));
    EXPECT_FALSE(Logged("held"));
  }
  const std::string text = DayLog();
  const std::size_t first = text.find("first held");
  const std::size_t second = text.find("second held");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_LT(text.find("other thread"), first);
  EXPECT_LT(first, second);
  log.Line("after the hold");
  EXPECT_TRUE(Logged("after the hold"));
}

// While the day log cannot be written, lines of one kind are held back; the
// first line written again (also one a hold kept) brings the count of those
// held back.
TEST_F(ServiceLogTest, LinesHeldBackOnAFullDiskAreCountedOnceItIsWritten) {
  ServiceLog log(app_, clock_);
  fs::create_directories(day_log_);  // nothing can be appended there
  log.Line("retry 1");               // fails: from now on throttled
  log.Line("retry 2");  // the kind's first line still goes (and fails)
  log.Line("retry 3");  // held back
  log.Line("retry 4");  // held back
  fs::remove(day_log_);
  clock_.Advance(3s);
  {
    const ServiceLog::Hold hold(log);
    log.Line("written again");
    EXPECT_EQ(DayLog(), "");
  }
  const std::string text = DayLog();
  EXPECT_NE(text.find("written again"), std::string::npos) << text;
  EXPECT_NE(text.find("retry 4 ("), std::string::npos) << text;
  EXPECT_NE(text.find("2 more like it held back)"), std::string::npos) << text;
  EXPECT_EQ(text.find("retry 1"), std::string::npos) << text;
  EXPECT_EQ(text.find("retry 3"), std::string::npos) << text;
  EXPECT_LT(text.find("written again"), text.find("retry 4 ("));
  // Once written, every line goes again, without a count.
  log.Line("retry 5");
  log.Line("retry 6");
  EXPECT_TRUE(Logged("retry 5"));
  EXPECT_TRUE(Logged("retry 6"));
}

}  // namespace
}  // namespace backend
