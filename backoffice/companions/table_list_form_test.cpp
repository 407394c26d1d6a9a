/*
 * Checks TableListForm against the demo site on each store. It covers the open tables each list
 * kind returns and how H_B_Table.CashCounter limits them per computer. It also covers the texts of
 * a line, the replies for clicks, double clicks and scripts, and the empty-list and
 * unreachable-database cases. Tests that change data do so through their site's own connection
 * before building the form, since FormCreate reads the list only once.
 */
#include "backoffice/companions/table_list_form.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "backoffice/companions/companion_test_site.h"

namespace backoffice::companions {
namespace {

// Table ids in list order, which the query sorts by Table_ID and then Bill_ID.
std::vector<std::string> TableIds(const TableListForm& form) {
  std::vector<std::string> ids;
  for (const TableLine& line : form.state().lines) ids.push_back(line.table_id);
  return ids;
}

class TableListFormTest : public testing::TestWithParam<SiteStore> {
 protected:
  void SetUp() override {
    if (GetParam() == SiteStore::kPostgresql &&
        !TestSite::PostgresqlAvailable()) {
      GTEST_SKIP() << "QV_TEST_PG is not set";
    }
    site_ = std::make_unique<TestSite>(GetParam());
  }
  // POS1 is counter 1 on the demo site.
  std::unique_ptr<TableListForm> NewForm(const char* params,
                                         const char* computer = "POS1") const {
    auto form = std::make_unique<TableListForm>(
        CallerDatabase{"", "", "", site_->connection_string()}, computer);
    form->FormCreate(params);
    return form;
  }
  std::unique_ptr<TestSite> site_;
};

// Kind 9, and a request without a kind field, both list every open table just as kind 2 does.
TEST_P(TableListFormTest, ListsTheOpenTablesOfTheKindAsked) {
  // Open: A001 (not totalled), A002 (totalled, being settled), B001
  // (totalled); A003 is settled.
  struct Case {
    const char* request;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"1;2;;", {"A001", "A002", "B001"}},
      {"1;3;;", {"A001"}},          // summary: not totalled yet
      {"1;4;;", {"A002", "B001"}},  // checkout: totalled first
      {"1;9;;", {"A001", "A002", "B001"}},
      {"1;", {"A001", "A002", "B001"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(TableIds(*NewForm(c.request)), c.want);
  }
}

// Each case rewrites A001's CashCounter and ties A002 to counter 2. At POS1, "12" drops A001
// because counter 12 is not counter 1, while " 3 , 1 " keeps it since the blanks around ids are
// ignored. POS9 has no counter row, so only blank CashCounter rows stay, and A001 goes when it is
// "1".
TEST_P(TableListFormTest, ListsOnlyTheTablesThisCounterServes) {
  // Counter 1 is POS1, counter 2 POS2; POS9 has no counter row.
  struct Case {
    const char* a001;  // CashCounter of A001; A002 serves counter 2 only
    const char* computer;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"", "POS1", {"A001", "B001"}},
      {"1", "POS1", {"A001", "B001"}},
      {"12", "POS1", {"B001"}},
      {"2,13", "POS1", {"B001"}},
      {"2,13", "POS2", {"A001", "A002", "B001"}},
      {" 3 , 1 ", "POS1", {"A001", "B001"}},
      {"1", "POS9", {"B001"}},
      {"", "POS9", {"A001", "B001"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a001) + " at " + c.computer);
    platform::db::Connection conn = site_->Open();
    conn.Execute("UPDATE H_B_Table SET CashCounter=? WHERE Table_ID='A001'",
                 {std::string(c.a001)});
    conn.Execute("UPDATE H_B_Table SET CashCounter='2' WHERE Table_ID='A002'");
    EXPECT_EQ(TableIds(*NewForm("1;2;;", c.computer)), c.want);
  }
}

// Index 1 is A002 because lines follow table id order. Its state text joins the totalled mark with
// the being-settled mark of CurrentStatus 10.
TEST_P(TableListFormTest, ShowsEachTableWithItsBill) {
  auto form = NewForm("1;2;;");
  ASSERT_EQ(form->state().lines.size(), 3u);
  const TableLine& a002 = form->state().lines[1];
  EXPECT_EQ(a002.table_name, "大厅2号");
  EXPECT_EQ(a002.hall_name, "大厅");
  EXPECT_EQ(a002.bill_id, "24010100003");
  EXPECT_EQ(a002.guests, 2);
  EXPECT_EQ(a002.state_text, "已汇总 结账中");
  EXPECT_EQ(form->state().lines[0].state_text, "未汇总");
  EXPECT_EQ(form->state().lines[2].hall_name, "包厢");
}

// The first line is preselected, so OK alone answers A001. An out-of-range click keeps index 2.
// Under kind 4 the list starts at A002.
TEST_P(TableListFormTest, RepliesTheChosenTable) {
  auto first = NewForm("1;2;;");
  EXPECT_EQ(first->state().selected, 0);
  first->btnOkClick();
  EXPECT_EQ(first->reply(), "0;A001;");

  auto clicked = NewForm("1;2;;");
  clicked->grdTablesClick(2);
  clicked->grdTablesClick(5);  // no such line: the choice stays
  clicked->btnOkClick();
  EXPECT_EQ(clicked->reply(), "0;B001;");

  auto double_clicked = NewForm("1;4;;");
  double_clicked->grdTablesDblClick(0);
  EXPECT_EQ(double_clicked->reply(), "0;A002;");
}

// Marking every bill totalled empties kind 3. With nothing selectable, OK is ignored. The
// empty-list hint does not become the reply, so cancel answers the plain "cancelled".
TEST_P(TableListFormTest, AnEmptyListOffersNothingToChoose) {
  site_->Open().Execute("UPDATE H_C_BillInfo SET IfBillChecked=1");
  auto form = NewForm("1;3;;");
  EXPECT_TRUE(form->state().lines.empty());
  EXPECT_FALSE(form->state().can_ok);
  EXPECT_EQ(form->message(), "没有可选的桌台.");
  form->btnOkClick();
  EXPECT_FALSE(form->closed());
  form->btnCancelClick();
  EXPECT_EQ(form->reply(), "1;cancelled;");
}

// Script ids are trimmed before the lookup. A settled table or an empty id is refused with the id
// in the message, which is why the empty case shows two spaces.
TEST_P(TableListFormTest, TheScriptMayChooseOnlyAListedTable) {
  struct Case {
    const char* table;
    const char* reply;
  };
  const Case cases[] = {
      {"B001", "0;B001;"},
      {" A002 ", "0;A002;"},
      {"A003", "1;桌台 A003 不在列表中.;"},  // settled
      {"", "1;桌台  不在列表中.;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    auto form = NewForm("1;2;;");
    form->AnswerFromScript(ScriptAnswers({{"Table", c.table}}));
    EXPECT_EQ(form->reply(), c.reply);
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, TableListFormTest,
                         testing::Values(SiteStore::kSqlite,
                                         SiteStore::kPostgresql));

// The SQLite file does not exist, so loading fails; the error becomes the status line and, after
// cancel, the reply.
TEST(TableListDatabaseTest, AnUnreachableDatabaseIsShownAndOnlyCancels) {
  TableListForm form(
      {"sa", "dbsecret", "", "Provider=SQLite;Data Source=/nonexistent/x.db"},
      "POS1");
  form.FormCreate("1;2;;");
  EXPECT_TRUE(form.state().lines.empty());
  EXPECT_EQ(form.message().rfind("读取桌台失败,", 0), 0u) << form.message();
  form.btnCancelClick();
  EXPECT_EQ(form.reply().rfind("1;读取桌台失败,", 0), 0u);
}

}  // namespace
}  // namespace backoffice::companions
