/*
 * Tests the gate dispatch against a table holding the echo handlers, with a run list on a clock
 * fixed at zero and a notify that counts its calls. The cases cover echoed requests, codes without
 * a handler, case-insensitive lookup, registration refusals, failing handlers, a failing notify
 * and an empty request. A last test covers the server time rolling over at the end of a day.
 */
#include "backend/gate/gate_dispatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "backend/commands/echo_commands.h"
#include "backend/service/run_list.h"
#include "backend/service/server_time.h"
#include "platform/db/db_error.h"
#include "platform/text/cp936.h"

namespace backend {
namespace {

using platform::text::GbkText;

// G takes raw bytes as GBK text; U converts UTF-8 text to GBK, as the expected reasons need.
GbkText G(std::string_view bytes) { return GbkText::FromBytes(bytes); }
GbkText U(std::string_view utf8) { return platform::text::ToGbk(utf8); }

// Both clock readings are the zero time point, so run-list rows do not depend on when the test
// runs.
class FixedClock : public platform::core::Clock {
 public:
  std::chrono::system_clock::time_point Now() const override { return {}; }
  std::chrono::steady_clock::time_point Steady() const override { return {}; }
};

class DispatchTest : public testing::Test {
 protected:
  // Each test starts from a table with the echo handlers; a test that needs another code registers
  // it on top of them or uses a table of its own.
  DispatchTest() { RegisterEchoCommands(table_); }

  GateLines Dispatch(GateLines lines) {
    DispatchGateCommand(table_, lines, services_);
    return lines;
  }

  FixedClock clock_;
  RunList run_list_{clock_};
  ServerTime server_time_;
  int notifies_ = 0;
  // Declared after run_list_ and server_time_ because it holds references to both; its notify
  // counts calls into notifies_.
  GateDispatchServices services_{run_list_, server_time_,
                                 [this] { ++notifies_; }};
  GateCommandTable table_;
};

TEST_F(DispatchTest, EchoCommandsAnswerWithTheRequestUnchanged) {
  for (const char* line1 : {"GT   0028", "gt   0028", "HJ   0001", "CHAX 0001",
                            "ZLQR 0001", "TKT  0001", "TPJS 0001"}) {
    SCOPED_TRACE(line1);
    const GateLines request = {G(line1), G("0012    00000123"), G("\xB2\xCB")};
    EXPECT_EQ(Dispatch(request), request);  // line 1 keeps its case
  }
  // Seven requests give seven notifies and no logged error.
  EXPECT_EQ(notifies_, 7);
  EXPECT_TRUE(run_list_.rows().empty());
}

TEST_F(DispatchTest, CodesWithoutAHandlerAreNotEnabled) {
  struct Case {
    std::string_view line1;
    GateLines want;
  };
  const Case cases[] = {
      // A code the gateway sends that the back-end has no handler for.
      {"DCJZ 0001", {G("DCJZ 0001"), U("DCJZ此功能未启用.")}},
      // The header is upper case; the code keeps the request's case.
      {"yd   0001", {G("YD   0001"), U("yd此功能未启用.")}},
      // A code of the table whose handler is not in this build yet.
      {"DL   0001", {G("DL   0001"), U("DL此功能未启用.")}},
      // No code at all.
      {"", {G(""), U("此功能未启用.")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line1));
    // The second request line is the same in every case and is dropped: the answer holds only the
    // header and the refusal.
    EXPECT_EQ(Dispatch({G(c.line1), G("ZMT0101010 1001 secret12")}), c.want);
  }
  // Each code without a handler still notifies once.
  EXPECT_EQ(notifies_, 4);
}

TEST_F(DispatchTest, ALaterHandlerRegistersItselfAndIsFoundWithoutCase) {
  // DL has no echo handler, so it can be registered here; the handler sees the code as sent ("dl")
  // and the header in upper case.
  table_.Register("DL", [](const GateCall& call, GateLines& lines) {
    EXPECT_EQ(call.code.view(), "dl");
    EXPECT_EQ(call.header.view(), "DL   0001");
    lines = {call.header, G("1 ok")};
  });
  EXPECT_EQ(Dispatch({G("dl   0001"), G("x")}),
            (GateLines{G("DL   0001"), G("1 ok")}));
}

TEST_F(DispatchTest, RegistrationRefusesUnknownAndTwiceGivenCodes) {
  // XXXX is not in kGateCommands, GT already has its echo handler, and "dl" fails the exact
  // comparison with "DL".
  EXPECT_THROW(table_.Register("XXXX", DoTickDish), std::invalid_argument);
  EXPECT_THROW(table_.Register("GT", DoTickDish), std::invalid_argument);
  EXPECT_THROW(table_.Register("dl", DoTickDish), std::invalid_argument);
}

// Whatever a failing handler left, its answer is the header and the reason:
// never the request's own lines, which the gateway would read as an answer.
TEST_F(DispatchTest, AFailingHandlerIsRefusedWithItsReasonAndLogged) {
  struct Case {
    const char* why;
    std::function<void(GateLines&)> fail;
    const char* reason;
  };
  const Case cases[] = {
      {"the database not reached, the request's lines left",
       [](GateLines&) {
         throw platform::db::DbUnreachableError("connection refused");
       },
       "数据库未连接,请稍后再操作."},
      {"a statement failing after half an answer",
       [](GateLines& lines) {
         lines.push_back(U("A001"));
         throw platform::db::DbError("no such table");
       },
       "数据库出错."},
      {"anything else", [](GateLines&) { throw std::runtime_error("disk"); },
       "手持服务出错."},
      {"not even an exception", [](GateLines&) { throw 7; }, "手持服务出错."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A fresh table for each case lets KT be registered again every time.
    GateCommandTable table;
    table.Register("KT",
                   [&c](const GateCall&, GateLines& lines) { c.fail(lines); });
    GateLines lines = {G("kt   0001"), G("A001 2  0001")};
    // The row count is kept so that each case can be shown to add exactly one row.
    const std::size_t rows = run_list_.rows().size();
    DispatchGateCommand(table, lines, services_);
    EXPECT_EQ(lines, (GateLines{G("KT   0001"), U(c.reason)}));
    ASSERT_EQ(run_list_.rows().size(), rows + 1);
    EXPECT_EQ(run_list_.rows().back().source, "System");
  }
  // The server clock is not read yet: the zero date.
  EXPECT_EQ(run_list_.rows()[0].text, "1899-12-30 00:00:00connection refused");
  EXPECT_EQ(notifies_, 4);  // the notify follows a failed command too
}

TEST_F(DispatchTest, AnEmptyRequestGetsAnEmptyAnswerAndNoNotify) {
  EXPECT_EQ(Dispatch({}), GateLines{});
  ASSERT_EQ(run_list_.rows().size(), 1u);
  EXPECT_EQ(run_list_.rows()[0].source, "System");
  EXPECT_EQ(notifies_, 0);
}

TEST_F(DispatchTest, AFailingNotifyIsLoggedAndTheAnswerStands) {
  // The notify throws after the answer is written; the answer stays, and only the notify's error
  // is logged.
  services_.notify_socket_server = [] { throw std::runtime_error("notify"); };
  EXPECT_EQ(Dispatch({G("ABCD 0001")}),
            (GateLines{G("ABCD 0001"), U("ABCD此功能未启用.")}));
  ASSERT_EQ(run_list_.rows().size(), 1u);
  EXPECT_EQ(run_list_.rows()[0].text, "1899-12-30 00:00:00notify");
}

TEST(ServerTimeTest, RunsOnFromTheTimeSet) {
  ServerTime time;
  using namespace std::chrono;
  // One second before a month's last day ends, so a single Tick rolls over both the day and the
  // month.
  time.Set(sys_days(year(2026) / 1 / 31) + hours(23) + minutes(59) +
           seconds(59));
  time.Tick();
  EXPECT_EQ(time.RunText(), "2026-02-01 00:00:00");
}

}  // namespace
}  // namespace backend
