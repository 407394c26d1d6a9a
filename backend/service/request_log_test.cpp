/*
 * Tests the request log, in three parts. A table of gate requests checks what RequestLogText masks
 * and how it converts GBK text. A RequestLog is then checked for its line ends, its sink and its
 * size bound. A RunList is checked for row numbering across dropped rows and across Clear.
 */
#include "backend/service/request_log.h"

#include <gtest/gtest.h>

#include <cctype>

#include "backend/service/run_list.h"
#include "platform/text/cp936.h"

namespace backend {
namespace {

using platform::text::GbkText;

// Wraps raw GBK bytes as a request line, so each case can spell its bytes out.
GbkText G(std::string_view bytes) { return GbkText::FromBytes(bytes); }

TEST(RequestLogTextTest, MasksThePasswordsOfLoginsAndCardPayments) {
  // Each case pairs a request with its expected log text; `why` names the case in failure output.
  struct Case {
    const char* why;
    GateLines request;
    std::string want;
  };
  // Line 2 of a login: device id 1-10, employee 12-16, password 17-24.
  const Case cases[] = {
      {"the login as the gateway writes it",
       {G("DL   0001"), G("ZMT0101010 1001 secret12 rest")},
       "DL   0001\r\nZMT0101010 1001 ******** rest"},
      {"a lower-case code is a login too",
       {G("dl   0001"), G("ZMT0101010 1001 abc")},
       "dl   0001\r\nZMT0101010 1001 ***"},
      {"a line 2 that ends before the password",
       {G("DL   0001"), G("ZMT0101010")},
       "DL   0001\r\nZMT0101010"},
      {"a double-byte character reaching into column 17 is masked whole",
       {G("DL   0001"), G("ZMT0101010 100x\xD6\xD0pw")},
       "DL   0001\r\nZMT0101010 100x****"},
      {"the card password of a stored-value card payment",
       {G("ZTDK 0001"), G("A001    card"), G("123456     1")},
       "ZTDK 0001\r\nA001    card\r\n********** 1"},
      {"a card payment without its password line",
       {G("ZTDK 0001"), G("A001    card")},
       "ZTDK 0001\r\nA001    card"},
      {"other commands are logged as they are",
       {G("KT   0001"), G("ZMT0101010 1001 secret12")},
       "KT   0001\r\nZMT0101010 1001 secret12"},
      {"GBK text is logged as UTF-8",
       {G("HJ   0001"), G("\xB2\xCB")},
       "HJ   0001\r\n菜"},
  };
  for (const Case& c : cases) {
    // A failing expectation reports which case it came from.
    SCOPED_TRACE(c.why);
    EXPECT_EQ(RequestLogText(c.request), c.want);
  }
}

TEST(RequestLogTest, AppendsEntriesAndHandsThemToTheSink) {
  RequestLog log;
  std::vector<std::string> seen;
  log.SetSink([&](std::string_view entry) { seen.emplace_back(entry); });
  log.Append("GT   0028\r\nx");
  log.Append("HJ   0001");
  EXPECT_EQ(log.text(), "GT   0028\r\nx\r\nHJ   0001\r\n");
  EXPECT_EQ(seen, (std::vector<std::string>{"GT   0028\r\nx", "HJ   0001"}));
  log.Clear();
  EXPECT_EQ(log.text(), "");
}

// A service runs for months: about 1 KB per request must not pile up.
TEST(RequestLogTest, KeepsOnlyTheNewestLinesWithinItsBound) {
  // Each entry is two lines of about 1015 bytes, and 10000 of them make about 10 MB. The text must
  // stay within kMaxBytes (262144) but above half of it (131072).
  RequestLog log;
  const std::string filler(1000, 'x');
  for (int n = 0; n < 10000; ++n) {
    log.Append("DC   0001\r\n" + std::to_string(n) + filler);
  }
  EXPECT_LE(log.text().size(), RequestLog::kMaxBytes);
  EXPECT_GT(log.text().size(), RequestLog::kMaxBytes / 2);
  // Entry 9999 is the last one appended, so its second line must close the text, line end
  // included.
  const std::string newest = "9999" + filler + "\r\n";
  EXPECT_EQ(log.text().substr(log.text().size() - newest.size()), newest);
  // What is left begins with a whole line.
  EXPECT_TRUE(log.text().rfind("DC   0001\r\n", 0) == 0 ||
              std::isdigit(static_cast<unsigned char>(log.text()[0])));
}

// After 5000 rows with kMaxRunRows at 1000, the first kept row is 4001 and the last is 5000. Clear
// resets the numbering to 1.
TEST(RunListTest, KeepsTheNewestRowsAndNumbersOn) {
  RunList run_list(platform::core::SystemClock::Instance());
  int seen = 0;
  run_list.SetSink([&](const RunRow& row) { seen = row.number; });
  for (int n = 1; n <= 5000; ++n) run_list.AddRunInfo("系统", "row");
  ASSERT_EQ(run_list.rows().size(), RunList::kMaxRunRows);
  EXPECT_EQ(run_list.rows().front().number,
            5000 - static_cast<int>(RunList::kMaxRunRows) + 1);
  EXPECT_EQ(run_list.rows().back().number, 5000);
  EXPECT_EQ(seen, 5000);
  run_list.Clear();
  run_list.AddRunInfo("系统", "again");
  EXPECT_EQ(run_list.rows().front().number, 1);
}

}  // namespace
}  // namespace backend
