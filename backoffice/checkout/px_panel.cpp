/*
 * Holds bound rows, the indices of those the filter accepts in sort order, and a current position
 * among them; PlacePopup separately fits the list on the form. Every change of rows, filter or
 * sort direction ends in Refilter, which rebuilds shown_ and moves the current row to the first
 * shown one.
 */
#include "backoffice/checkout/px_panel.h"

#include <algorithm>

namespace backoffice::checkout {

PopupPlace PlacePopup(int edit_left, int caret_left, int caret_top, int width,
                      int height, int form_width, int form_height) {
  PopupPlace place{edit_left - 2, caret_top + 20};
  const bool left_placed = place.left + width > form_width;
  if (left_placed) place.left = caret_left - width;
  if (place.top + height > form_height) {
    // A list moved left keeps its bottom at caret_top + 20. Otherwise it ends 2 above the caret:
    // with caret_top 500 and height 155 that gives top 343.
    place.top = left_placed ? caret_top + 20 - height : caret_top - height - 2;
  }
  return place;
}

void TPxPanel::Bind(std::vector<std::string> field_names,
                    platform::db::Rows rows) {
  fields_ = std::move(field_names);
  rows_ = std::move(rows);
  filter_ = nullptr;
  descending_ = false;
  Refilter();
}

void TPxPanel::Popup() {
  typing_ = true;
  // While the list is shown, a second popup only turns typing on and keeps the current filter and
  // row.
  if (visible_) return;
  filter_ = nullptr;
  Refilter();
  visible_ = true;
}

void TPxPanel::ClosePanel() {
  typing_ = false;
  visible_ = false;
  filter_ = nullptr;
  Refilter();
}

void TPxPanel::SetFilter(RowFilter filter) {
  filter_ = std::move(filter);
  Refilter();
}

void TPxPanel::ClearFilter() { SetFilter(nullptr); }

void TPxPanel::NextRow() {
  if (current_ + 1 < static_cast<int>(shown_.size())) ++current_;
}

void TPxPanel::PriorRow() {
  if (current_ > 0) --current_;
}

void TPxPanel::SortMenuClick(int tag) {
  descending_ = tag == 1;
  Refilter();
}

void TPxPanel::SetCurrent(int shown_index) {
  if (shown_index >= 0 && shown_index < static_cast<int>(shown_.size())) {
    current_ = shown_index;
  }
}

std::vector<std::string> TPxPanel::ShownCells(std::size_t index) const {
  std::vector<std::string> cells;
  // at() throws on an index past the shown rows; a field the row lacks gives an empty cell.
  const platform::db::Row& row = rows_[shown_.at(index)];
  for (const std::string& field : fields_) {
    cells.push_back(row.Has(field) ? row.AsText(field) : std::string());
  }
  return cells;
}

const platform::db::Row* TPxPanel::CurrentRow() const {
  if (current_ < 0 || current_ >= static_cast<int>(shown_.size())) {
    return nullptr;
  }
  return &rows_[shown_[static_cast<std::size_t>(current_)]];
}

void TPxPanel::Refilter() {
  shown_.clear();
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (!filter_ || filter_(rows_[i])) shown_.push_back(i);
  }
  if (!fields_.empty()) {
    const std::string& key = fields_.front();
    // Compares the first field as text, so descending just swaps the operands. The stable sort
    // keeps bound order among equal keys in both directions.
    std::stable_sort(shown_.begin(), shown_.end(),
                     [&](std::size_t a, std::size_t b) {
                       const std::string x = rows_[a].AsText(key);
                       const std::string y = rows_[b].AsText(key);
                       return descending_ ? y < x : x < y;
                     });
  }
  current_ = shown_.empty() ? -1 : 0;
}

}  // namespace backoffice::checkout
