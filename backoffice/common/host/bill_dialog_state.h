// What the two bill dialogs (the checkout's TFrm_PayBill and the summary's
// TFrm_Collect) show alike: the frame, the table and bill head, the rate
// controls both have, the bill's detail lines and the focus request. Each
// dialog's state adds its own fields to it. Value types; the thread of the
// form.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace backoffice::common {

// A detail line ready to show.
struct DetailRow {
  std::vector<std::string> cells;  // by the dialog's detail columns
  std::optional<int> background;   // DetailLineColour
};

struct BillDialogState {
  bool full_screen = true;  // mode 1: borderless, whole screen, keypad
  bool keypad_visible = false;
  bool closed = false;  // the form has closed

  std::string edtTable;
  bool edtTable_enabled = true;
  std::string lblBill = "单号: ";
  std::string lblTotal = "点单金额:";

  bool service_visible = false;  // SC01
  bool print_visible = false;    // the dialog's own switch (SP01, SC05)
  bool ckbxDisCount = false;
  int cmbxType = 0;
  bool cmbxType_enabled = true;

  std::vector<DetailRow> lines;

  // The control to focus (an object name), and a counter that changes with
  // every request so the view knows when to move the focus.
  std::string focus;
  int focus_serial = 0;

  // Asks the view to focus `control`.
  void RequestFocus(std::string control) {
    focus = std::move(control);
    ++focus_serial;
  }
};

}  // namespace backoffice::common
