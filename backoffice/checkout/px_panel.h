// `TPxPanel`: the pop-up search list of the checkout form (guest-credit and
// stored-value cards found by typing): the rows it was bound to, filtered in
// memory as the cashier types, sorted by its first field, with a current
// row. The model only; the checkout view draws it. No Qt; one thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/row.h"

namespace backoffice::checkout {

// Where the list goes for a caret at (caret_left, caret_top) of an edit
// whose left edge is `edit_left`, all in form coordinates: 2 pixels left of
// the edit, 20 below the caret; left of the point when it would pass the
// form's right edge; above the caret line when it would pass the bottom.
struct PopupPlace {
  int left = 0;
  int top = 0;
};
PopupPlace PlacePopup(int edit_left, int caret_left, int caret_top, int width,
                      int height, int form_width, int form_height);

class TPxPanel {
 public:
  using RowFilter = std::function<bool(const platform::db::Row&)>;

  // Shows `field_names` of `rows`; the first field is the sort field.
  void Bind(std::vector<std::string> field_names, platform::db::Rows rows);
  // Typing on; when hidden, the filter goes and the list shows.
  void Popup();
  void ClosePanel();
  // Keeps the rows `filter` accepts; the first of them becomes current.
  void SetFilter(RowFilter filter);
  void ClearFilter();
  void NextRow();
  void PriorRow();
  // "正序" (tag 0) or "倒序" (tag 1) by the sort field.
  void SortMenuClick(int tag);
  void SetCurrent(int shown_index);

  bool visible() const { return visible_; }
  bool typing() const { return typing_; }
  // 155 with more than 4 rows shown, else 88.
  int FitHeight() const { return shown_.size() > 4 ? 155 : 88; }
  const std::vector<std::string>& field_names() const { return fields_; }
  std::size_t shown_count() const { return shown_.size(); }
  // The cells of shown row `index`, one per field.
  std::vector<std::string> ShownCells(std::size_t index) const;
  int current() const { return current_; }  // -1 for none
  const platform::db::Row* CurrentRow() const;
  const platform::db::Rows& rows() const { return rows_; }

 private:
  void Refilter();

  std::vector<std::string> fields_;
  platform::db::Rows rows_;
  RowFilter filter_;
  std::vector<std::size_t> shown_;  // indices into rows_, in list order
  bool descending_ = false;
  bool visible_ = false;
  bool typing_ = false;
  int current_ = -1;
};

}  // namespace backoffice::checkout
