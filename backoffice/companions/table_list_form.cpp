/*
 * Loads the tables that have an open bill for a picker dialog and turns a choice into the consent
 * reply. FormCreate reads the list kind, builds one query filtered by whether the bill is
 * totalled, and keeps only the rows this computer's counter serves. It then preselects the first
 * line. The click, double click, OK and script paths all work through the selected index, which
 * only grdTablesClick sets.
 */
#include "backoffice/companions/table_list_form.h"

#include <exception>
#include <utility>

#include "backoffice/common/data/cash_counter.h"
#include "backoffice/common/data/counter_info.h"
#include "backoffice/companions/companion_fields.h"
#include "platform/db/connection.h"
#include "platform/text/trim.h"

namespace backoffice::companions {
namespace {

using platform::text::TrimBlanks;

namespace db = platform::db;
namespace common = backoffice::common;

constexpr int kBillHeld = 10;  // CurrentStatus while a counter settles it

}  // namespace

TableListForm::TableListForm(CallerDatabase database,
                             std::string local_computer)
    : database_(std::move(database)),
      local_computer_(std::move(local_computer)) {}

void TableListForm::FormCreate(std::string_view params) {
  const RequestFields fields(params);
  // Only kinds 3 and 4 narrow the query below; any other value, such as 9, lists every open bill
  // like kind 2.
  state_.kind = fields.Number(1, 2);
  std::string sql =
      "SELECT b.Table_ID, t.Table_Name, t.CashCounter, h.Hall_Name, "
      "b.Bill_ID, b.CustAmount, b.IfBillChecked, b.CurrentStatus "
      "FROM H_C_BillInfo b "
      "LEFT JOIN H_B_Table t ON t.Table_ID = b.Table_ID "
      "LEFT JOIN H_B_Hall h ON h.Hall_ID = t.Hall_ID "
      "WHERE b.CurrentStatus IN (0, 10)";
  // COALESCE counts a NULL IfBillChecked as not totalled for kind 3, and as excluded for kind 4.
  if (state_.kind == 3) sql += " AND COALESCE(b.IfBillChecked, 0) = 0";
  if (state_.kind == 4) sql += " AND COALESCE(b.IfBillChecked, 0) <> 0";
  sql += " ORDER BY b.Table_ID, b.Bill_ID";
  try {
    db::Connection conn = OpenCallerDatabase(database_);
    const common::CounterInfo counter =
        common::LoadCounterInfo(conn, local_computer_);
    for (const db::Row& row : conn.Query(sql)) {
      // A computer that is no counter sees only the tables every counter
      // serves.
      const std::string cash_counter = row.AsText("CashCounter");
      // With a known counter, a table stays when CounterServesTable accepts its CashCounter text.
      // On a computer without a counter row, only tables whose CashCounter is blank stay.
      if (counter.known_counter
              ? !common::CounterServesTable(cash_counter, counter.CounterID)
              : !platform::text::TrimSpaceAndControls(cash_counter).empty()) {
        continue;
      }
      TableLine line;
      line.table_id = TrimBlanks(row.AsText("Table_ID"));
      line.table_name = row.AsText("Table_Name");
      line.hall_name = row.AsText("Hall_Name");
      line.bill_id = row.AsText("Bill_ID");
      line.guests = row.AsInt("CustAmount");
      line.state_text = row.AsBool("IfBillChecked") ? "已汇总" : "未汇总";
      if (row.AsInt("CurrentStatus") == kBillHeld) line.state_text += " 结账中";
      state_.lines.push_back(std::move(line));
    }
  } catch (const std::exception& error) {
    // Rows read before the failure are dropped so no partial list is shown; Refuse puts the error
    // in the status line.
    state_.lines.clear();
    return Refuse(std::string("读取桌台失败,") + error.what());
  }
  if (state_.lines.empty()) return Hint("没有可选的桌台.");
  grdTablesClick(0);  // Enter takes the first table
}

void TableListForm::grdTablesClick(int line) {
  // An index out of range, such as -1, is ignored and the previous choice stays.
  if (line < 0 || line >= static_cast<int>(state_.lines.size())) return;
  state_.selected = line;
  state_.can_ok = true;
}

void TableListForm::grdTablesDblClick(int line) {
  grdTablesClick(line);
  // Consents only when the click really selected that line, so an invalid index does nothing.
  if (state_.selected == line) btnOkClick();
}

void TableListForm::btnOkClick() {
  // can_ok stays false until a line is selected, so an empty list is never indexed.
  if (closed() || !state_.can_ok) return;
  Accept({state_.lines[state_.selected].table_id});
}

void TableListForm::AnswerFromScript(const ScriptSection& script) {
  if (!script.cancel()) {
    const std::string wanted(TrimBlanks(script.Value("Table").value_or("")));
    int found = -1;
    // If an id were listed twice, the last match would win.
    for (std::size_t i = 0; i < state_.lines.size(); ++i) {
      if (state_.lines[i].table_id == wanted) found = static_cast<int>(i);
    }
    if (found >= 0) {
      grdTablesDblClick(found);
    } else {
      Refuse("桌台 " + wanted + " 不在列表中.");
    }
  }
  // Runs in every case; after a consent or refusal has closed the dialog, the tests show that the
  // earlier reply is kept.
  btnCancelClick();
}

}  // namespace backoffice::companions
