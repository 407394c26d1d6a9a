// TableListForm: the model of qvTableList's dialog, the table picker of the
// checkout and summary dialogs. It lists the tables that have an open bill
// (CurrentStatus 0, or 10 while a counter holds it) by the request's list
// kind: 2 every such table; 3 (the summary library when a bill may be totalled
// once only) those whose bill is not totalled yet; 4 (the checkout when bills
// must be totalled first) those whose bill is totalled; of those only the
// tables this counter serves (H_B_Table.CashCounter). Consent "0;table id;".
// No Qt; the thread of the call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "backoffice/companions/caller_database.h"
#include "backoffice/companions/companion_form.h"

namespace backoffice::companions {

// One line of the list, its texts ready to show.
struct TableLine {
  std::string table_id;
  std::string table_name;
  std::string hall_name;
  std::string bill_id;
  std::int64_t guests = 0;
  std::string state_text;  // "已汇总" / "未汇总", with " 结账中" while held
};

struct TableListState {
  int kind = 2;
  std::vector<TableLine> lines;  // by table id
  int selected = -1;             // index into `lines` (the first once
                                 // loaded), -1 for none
  bool can_ok = false;           // a table is selected
};

class TableListForm final : public CompanionForm {
 public:
  // `local_computer`: this computer's counter name (H_S_CounterComputer);
  // a name without a counter row sees only the tables of every counter.
  TableListForm(CallerDatabase database, std::string local_computer);

  // Reads the request ("mode;kind;;") and loads the list; a database error is
  // shown in the status line and leaves the list empty.
  void FormCreate(std::string_view params);
  void grdTablesClick(int line);
  // A double click chooses the line at once.
  void grdTablesDblClick(int line);
  // Consent "0;table id;" for the selected line.
  void btnOkClick();
  // Key Table (a table id of the list; any other is refused).
  void AnswerFromScript(const ScriptSection& script) override;

  const TableListState& state() const { return state_; }

 private:
  CallerDatabase database_;
  std::string local_computer_;
  TableListState state_;
};

}  // namespace backoffice::companions
