/*
 * Checks that a failing handler answers the handheld with a short reason while the failure's text
 * goes to a log. One suite drops a table each command reads, on SQLite and PostgreSQL, and looks
 * for that table's name in new run-list rows or library run logs. Another moves the SQLite file
 * away and expects every command to be refused under its own header until the file is back. A last
 * one calls FailureReason directly.
 */
#include "backend/gate/handler_failure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "backend/commands/back_end_fixture.h"
#include "backend/service/run_list.h"
#include "backoffice/common/data/demo_database.h"
#include "gate/gate_line_builder.h"

namespace backend {
namespace {

using platform::db::Backend;
using testing::BackEndFixture;
using testing::Dish;

// Database messages may write a table name in any case, so the search lower-cases both sides byte
// by byte.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The libraries' run logs of the program folder, as one text.
std::string LibraryLogs(const std::filesystem::path& app_dir) {
  std::string all;
  // With no RunLog folder the text is empty, and the search then rests on the run list alone.
  if (!std::filesystem::exists(app_dir / "RunLog")) return all;
  for (const auto& entry :
       std::filesystem::directory_iterator(app_dir / "RunLog")) {
    // The file is read in binary mode, so the log bytes are searched as written, whatever their
    // encoding.
    std::ifstream file(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    all += bytes.str();
  }
  return all;
}

gate::GateRequest ChangeTableRequest(const std::string& from,
                                     const std::string& to) {
  // Builds an HT request with one head line naming the desk to leave and the desk to move to.
  gate::GateRequest request("HT", "1");
  request.Add(gate::GateLineBuilder("HT", gate::LineKind::kHead)
                  .Set("desk", from)
                  .Set("new_desk", to));
  return request;
}

// Handset 1 logged on as 0001, table A001 open with one dish ordered.
void OpenWithAnOrder(BackEndFixture& f) {
  ASSERT_EQ(BackEndFixture::Text(f.Login("1", "0001", "1234"))[1],
            "1 登录成功");
  ASSERT_EQ(BackEndFixture::Text(f.OpenTable("1", "A001", 2, "0001"))[1],
            "开台成功!");
  ASSERT_EQ(BackEndFixture::Text(f.Send(testing::OrderRequest(
                "1", "A001", "12:00:00", {Dish("02101")})))[1],
            "点菜成功!");
}

// The suite is parameterised by database backend, so each case below runs on both.
class HandlerFailureTest : public ::testing::TestWithParam<Backend> {};

// A database that fails under a command (here: a table it reads is gone)
// is answered with the command's failure and the reason; the statement and
// the server's text go to the run list, never to the handheld.
TEST_P(HandlerFailureTest, AWaiterGetsTheReasonAndTheLogGetsTheStatement) {
  struct Case {
    const char* why;
    gate::GateRequest request;
    const char* dropped;  // the table gone before the request
    const char* answer;
  };
  // Each row pairs a command with a table it reads before answering, and with the exact refusal
  // expected once that table is dropped.
  const Case cases[] = {
      {"a login (the rights table gone)",
       testing::LoginRequest("2", "0002", "5678"), "H_S_Privilege",
       "0002登陆失败,数据库出错."},
      {"opening a table", testing::OpenTableRequest("1", "A002", 2, "0001"),
       "H_B_Table", "A002开台失败,数据库出错."},
      {"a table head change",
       testing::EditTableHeadRequest("1", "A001", 3, "0001"), "H_B_Employee",
       "A001修改台头失败,数据库出错."},
      {"an order",
       testing::OrderRequest("1", "A001", "13:00:00", {Dish("02101")}),
       "H_C_BillDetail", "A001点菜失败,数据库出错."},
      {"a bill query", testing::DeskRequest("ZDCX", "1", "A001"),
       "H_C_BillDetail", "桌台查询发生错误,数据库出错."},
      {"a pre-bill", testing::DeskRequest("DJZD", "1", "A001"), "H_C_BillInfo",
       "A001,数据库出错."},
      {"a table change", ChangeTableRequest("A001", "A002"), "H_B_Table",
       "A001换台失败,数据库出错."},
      {"a bill query ticket", testing::DeskRequest("DKYD", "1", "A001"),
       "H_C_BillDetail", "A001打印账单失败,数据库出错."},
      // Without a key nothing is looked up before the library.
      {"a settlement (the payments gone under the checkout library)",
       testing::CheckoutPayRequest("1", "A001", "38", {{"Cash", "38"}}, ""),
       "H_C_BillPayment", "A001桌台结账失败,数据库出错."},
      {"a settlement with its key (the payments gone before it is looked up)",
       testing::CheckoutPayRequest("1", "A001", "38", {{"Cash", "38"}},
                                   "12:30:00"),
       "H_C_BillPayment", "A001结账失败,数据库出错."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Each case gets a new fixture, so the table dropped for one case is still present for the
    // next.
    const auto f = BackEndFixture::Make(GetParam());
    // Make gives nothing when the backend cannot be set up, and the case is then skipped rather
    // than failed.
    if (!f) GTEST_SKIP() << "QV_TEST_PG is not set";
    ASSERT_NO_FATAL_FAILURE(OpenWithAnOrder(*f));
    // The table is dropped through the test's own connection, after the order, so the handler's
    // reads hit the missing table.
    f->Open().Execute(std::string("DROP TABLE ") + c.dropped);
    // Rows already present are skipped below, so only rows this request added can satisfy the
    // check.
    const std::size_t rows_before = f->run_list().rows().size();

    const std::vector<std::string> answer =
        BackEndFixture::Text(f->Send(c.request));
    // The header and the failure: nothing of the request's lines.
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(answer[1], c.answer);
    // In the run list, or in the run log of the library that failed.
    const auto& rows = f->run_list().rows();
    // The table name stands for the failed statement: it appears in the statement text whichever
    // log took it.
    const bool logged =
        std::any_of(rows.begin() + static_cast<std::ptrdiff_t>(rows_before),
                    rows.end(),
                    [&](const RunRow& row) {
                      return Lower(row.text).find(Lower(c.dropped)) !=
                             std::string::npos;
                    }) ||
        Lower(LibraryLogs(f->dir())).find(Lower(c.dropped)) !=
            std::string::npos;
    EXPECT_TRUE(logged) << "the statement is in no log";
  }
}

// A request of `code` whose line 2 holds `fields` (its kHead line).
gate::GateRequest HeadRequest(
    const std::string& code,
    std::initializer_list<std::pair<const char*, const char*>> fields,
    gate::LineKind kind = gate::LineKind::kHead) {
  gate::GateRequest request(code, "1");
  gate::GateLineBuilder line(code, kind);
  for (const auto& [name, value] : fields) line.Set(name, value);
  request.Add(line);
  return request;
}

// The database out of reach (here: its file gone) while the service runs:
// every command that needs it is refused with that reason, under the header
// alone, and serves again once the database is back.
TEST(DatabaseDownTest, EveryCommandNamesTheDatabaseAndServesWhenItIsBack) {
  struct Case {
    const char* why;
    gate::GateRequest request;
    const char* answer;
  };
  // Each command is paired with its refusal: the command's own failure text followed by the
  // unreachable reason.
  const Case cases[] = {
      {"a login", testing::LoginRequest("1", "0001", "1234"),
       "0001登陆失败,数据库未连接,请稍后再操作."},
      {"opening a table", testing::OpenTableRequest("1", "A002", 2, "0001"),
       "A002开台失败,数据库未连接,请稍后再操作."},
      {"a table head change",
       testing::EditTableHeadRequest("1", "A001", 3, "0001"),
       "A001修改台头失败,数据库未连接,请稍后再操作."},
      {"an order",
       testing::OrderRequest("1", "A001", "13:00:00", {Dish("02102")}),
       "A001点菜失败,数据库未连接,请稍后再操作."},
      {"a cancel",
       HeadRequest("TC",
                   {{"desk", "A001"}, {"serial", "02101"}, {"quantity", "1"}},
                   gate::LineKind::kDish),
       "A001退单失败,数据库未连接,请稍后再操作."},
      {"a bill query", testing::DeskRequest("ZDCX", "1", "A001"),
       "桌台查询发生错误,数据库未连接,请稍后再操作."},
      {"the sold-out list", testing::DeskRequest("ZDCX", "1", "0000"),
       "桌台查询发生错误,数据库未连接,请稍后再操作."},
      {"a total", testing::DeskRequest("ZDYJ", "1", "A001"),
       "A001,数据库未连接,请稍后再操作."},
      {"a pre-bill", testing::DeskRequest("DJZD", "1", "A001"),
       "A001,数据库未连接,请稍后再操作."},
      {"the tables' states", HeadRequest("ZZSX", {{"device_id", "ZMT0101010"}}),
       "桌台刷新失败,数据库未连接,请稍后再操作."},
      {"a discount", testing::DeskRequest("ZDZ", "1", "A001"),
       "A001折扣失败,数据库未连接,请稍后再操作."},
      {"a bill query ticket", testing::DeskRequest("DKYD", "1", "A001"),
       "A001打印账单失败,数据库未连接,请稍后再操作."},
      {"a table change",
       HeadRequest("HT", {{"desk", "A001"}, {"new_desk", "A002"}}),
       "A001换台失败,数据库未连接,请稍后再操作."},
      {"a settlement",
       testing::CheckoutPayRequest("1", "A001", "38", {{"Cash", "38"}},
                                   "12:30:00"),
       "A001结账失败,数据库未连接,请稍后再操作."},
  };
  // Only SQLite is used here, because its database is a single file that can be renamed away and
  // back while the service runs.
  const auto f = BackEndFixture::Make(Backend::kSqlite);
  ASSERT_NO_FATAL_FAILURE(OpenWithAnOrder(*f));
  // The connection's data source is the database file path.
  const std::filesystem::path file = f->data().connection.data_source;
  const std::filesystem::path away = file.string() + ".away";
  // From here the database is out of reach for every command below, all sent to the same fixture
  // with no restart.
  std::filesystem::rename(file, away);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::vector<std::string> answer =
        BackEndFixture::Text(f->Send(c.request));
    // The answer must be exactly the header and the refusal; on failure the last line shows what
    // came instead.
    ASSERT_EQ(answer.size(), 2u) << answer.back();
    // The header line is echoed as it was sent, compared as text.
    EXPECT_EQ(answer[0], BackEndFixture::Text({c.request.lines()[0]})[0]);
    EXPECT_EQ(answer[1], c.answer);
  }
  // Putting the file back is enough: the next order succeeds with no restart of the service.
  std::filesystem::rename(away, file);
  EXPECT_EQ(BackEndFixture::Text(f->Send(testing::OrderRequest(
                "1", "A001", "13:00:00", {Dish("02102")})))[1],
            "点菜成功!");
}

TEST(FailureReasonTest, NamesTheKindOfFailureAndLogsItsText) {
  // A run list on its own, outside any fixture, with the system clock.
  RunList run_list(platform::core::SystemClock::Instance());
  // A plain DbError gets the generic database reason.
  EXPECT_EQ(FailureReason(platform::db::DbError("no such table: H_X in: "
                                                "SELECT * FROM H_X"),
                          run_list, "3", "A001点菜失败"),
            "数据库出错.");
  // Any other exception, here a failed file write, gets the service reason.
  EXPECT_EQ(FailureReason(std::runtime_error("cannot write OptFile"), run_list,
                          "3", "A001结账失败"),
            "手持服务出错.");
  // A server that is down: the waiter can only try again later.
  EXPECT_EQ(FailureReason(
                platform::db::DbUnreachableError("connection to server failed"),
                run_list, "3", "A001开台失败"),
            "数据库未连接,请稍后再操作.");
  // Each call adds exactly one row, whatever the failure type.
  ASSERT_EQ(run_list.rows().size(), 3u);
  EXPECT_EQ(run_list.rows()[0].source, "3");
  // The row text is what_failed, a colon and a space, then the exception text unchanged.
  EXPECT_EQ(run_list.rows()[0].text,
            "A001点菜失败: no such table: H_X in: SELECT * FROM H_X");
}

// Runs HandlerFailureTest once per backend, with test names taken from BackendName.
INSTANTIATE_TEST_SUITE_P(
    Backends, HandlerFailureTest,
    ::testing::Values(Backend::kSqlite, Backend::kPostgresql),
    [](const auto& info) {
      return std::string(backoffice::common::testing::BackendName(info.param));
    });

}  // namespace
}  // namespace backend
