/*
 * Checks PlacePopup against a table of four placements on one form, each named through
 * SCOPED_TRACE. It then walks a TPxPanel through binding, filtering, reversing, moving and
 * closing, checking the shown rows and current row at each step.
 */
#include "backoffice/checkout/px_panel.h"

#include <gtest/gtest.h>

#include <memory>

namespace backoffice::checkout {
namespace {

// Every row shares one column set and only its Card_ID differs, so sorting and filtering depend on
// that field alone.
platform::db::Rows Cards(std::initializer_list<const char*> ids) {
  const auto columns = std::make_shared<const platform::db::Columns>(
      std::vector<std::string>{"Card_ID", "Guest_Name"});
  platform::db::Rows rows;
  for (const char* id : ids) {
    rows.emplace_back(columns,
                      std::vector<platform::db::Row::Cell>{id, "客户"});
  }
  return rows;
}

TEST(PlacePopupTest, StaysInsideTheForm) {
  struct Case {
    const char* why;
    int caret_left, caret_top, width, height;
    int left, top;
  };
  // An edit at x 100 on a 980 x 606 form.
  const Case cases[] = {
      {"below the caret, 2 left of the edit", 150, 100, 300, 88, 98, 120},
      {"past the right edge: left of the caret", 150, 100, 900, 88, -750, 120},
      {"past the bottom: above the caret line", 150, 500, 300, 155, 98, 343},
      {"both: its bottom at the caret's foot", 150, 500, 900, 155, -750, 365},
  };
  // In case three, top 520 plus height 155 passes 606, so the list goes to 500 - 155 - 2 = 343.
  // Case four is also placed left and gets 500 + 20 - 155 = 365.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const PopupPlace place =
        PlacePopup(100, c.caret_left, c.caret_top, c.width, c.height, 980, 606);
    EXPECT_EQ(place.left, c.left);
    EXPECT_EQ(place.top, c.top);
  }
}

TEST(TPxPanelTest, FiltersInMemoryAndSortsByTheFirstField) {
  TPxPanel panel;
  panel.Bind({"Card_ID", "Guest_Name"},
             Cards({"900003", "900001", "800001", "900002", "900004"}));
  EXPECT_EQ(panel.ShownCells(0)[0], "800001");  // sorted by Card_ID
  EXPECT_EQ(panel.FitHeight(), 155);            // more than four rows
  panel.Popup();
  panel.SetFilter([](const platform::db::Row& row) {
    return row.AsText("Card_ID").starts_with("9000");
  });
  EXPECT_EQ(panel.shown_count(), 4u);
  EXPECT_EQ(panel.FitHeight(), 88);
  // Descending order over the four 9000 rows puts 900004 first and makes it current; NextRow then
  // reaches 900003.
  panel.SortMenuClick(1);  // 倒序
  EXPECT_EQ(panel.CurrentRow()->AsText("Card_ID"), "900004");
  panel.NextRow();
  EXPECT_EQ(panel.CurrentRow()->AsText("Card_ID"), "900003");
  panel.ClosePanel();  // the filter goes with the list
  EXPECT_FALSE(panel.visible());
  EXPECT_EQ(panel.shown_count(), 5u);
}

}  // namespace
}  // namespace backoffice::checkout
