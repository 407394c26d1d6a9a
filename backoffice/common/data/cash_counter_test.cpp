#include "backoffice/common/data/cash_counter.h"

#include <gtest/gtest.h>

namespace backoffice::common {
namespace {

TEST(CounterServesTableTest, ComparesWholeItems) {
  struct Case {
    const char* cash_counter;
    int counter;
    bool served;
  };
  const Case cases[] = {
      {"", 1, true},        // no list: every counter
      {"  ", 7, true},      // blanks only count as no list
      {"1", 1, true},       // the only item
      {"12", 1, false},     // a list that begins with 1 is not counter 1's
      {"2,13", 1, false},   // nor one with a comma before 13
      {"2,13", 13, true},   // the second item
      {"2,13", 2, true},    // the first item
      {"2, 13", 13, true},  // blanks around an item
      {"01", 1, true},      // the number, not its text
      {"1,", 1, true},      // a trailing comma
      {",,3", 3, true},     // empty items are passed over
      {"a,b", 0, false},    // items that are no numbers serve nobody
      {"3", 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cash_counter) + " / " +
                 std::to_string(c.counter));
    EXPECT_EQ(CounterServesTable(c.cash_counter, c.counter), c.served);
  }
}

}  // namespace
}  // namespace backoffice::common
