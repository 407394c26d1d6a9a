/*
 * Checks the filter each dialog field name maps to and the keys each filter takes one at a time.
 * It also checks what FilterFieldEdit keeps of pastes, replacements, deletions and texts the form
 * writes itself. In each edit case only the span between the kept prefix and suffix is replayed,
 * and the expected caret follows from that.
 */
#include "backoffice/checkout/field_keys.h"

#include <gtest/gtest.h>

#include <string>

namespace backoffice::checkout {
namespace {

TEST(FieldKeysTest, EachPageFieldHasItsFilter) {
  for (const char* digits :
       {"edtSaveCardID", "edtWshCode", "edtOnLineCardID"}) {
    // Every card and member number field takes digits only.
    EXPECT_EQ(KeysOfField(digits), FieldKeys::kDigits) << digits;
  }
  for (const char* money : {"edtPayMoney", "edtInvoiceMoney", "edtCardPayFor",
                            "edtSaveCardMoneys", "edtMoneys", "edtWshCzje",
                            "edtWshJfJe", "edtOnLineCzJe", "edtOnLineJfje"}) {
    EXPECT_EQ(KeysOfField(money), FieldKeys::kMoney) << money;
  }
  EXPECT_EQ(KeysOfField("edtInput"), FieldKeys::kCode);
  for (const char* free :
       {"edtTable", "edtScan", "edtGuestID", "edtCreditNo"}) {
    // Names outside the lists, such as the table or scan field, accept anything.
    EXPECT_EQ(KeysOfField(free), FieldKeys::kAny) << free;
  }
}

TEST(FieldKeysTest, KeysTypedIntoAField) {
  struct Case {
    FieldKeys keys;
    const char* text;
    char key;
    bool accepted;
  };
  const Case cases[] = {
      {FieldKeys::kDigits, "80", '1', true},
      {FieldKeys::kDigits, "80", '.', false},
      {FieldKeys::kDigits, "80", '-', false},
      {FieldKeys::kDigits, "80", 'a', false},
      {FieldKeys::kDigits, "80", ' ', false},
      {FieldKeys::kDigits, "80", '\b', true},
      {FieldKeys::kDigits, "80", '\r', true},
      {FieldKeys::kDigits, "80", 127, true},
      // The money fields keep the money-key rule.
      {FieldKeys::kMoney, "12", '.', true},
      {FieldKeys::kMoney, "1.2", '.', false},
      {FieldKeys::kMoney, "12.34", '5', false},
      {FieldKeys::kMoney, "12", '-', false},
      {FieldKeys::kMoney, "12", 'a', false},
      {FieldKeys::kMoney, "12.34", '\b', true},
      {FieldKeys::kCode, "1.2", '.', true},
      {FieldKeys::kCode, "12", 'a', false},
      {FieldKeys::kCode, "12", '-', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + c.key);
    // Each key is typed at the end of the text, the caret equal to its length.
    EXPECT_EQ(AcceptFieldKey(c.keys, c.text, std::string(c.text).size(), c.key),
              c.accepted);
  }
}

TEST(FieldKeysTest, PastedTextGoesThroughTheSameRule) {
  struct Case {
    const char* name;
    FieldKeys keys;
    const char* before;
    const char* after;  // the field's text as the edit left it
    const char* kept;
    std::size_t caret;
  };
  // "into the middle": the kept ends are "80" and "01", and of "a0b" only "0" is taken, giving
  // "80001" with the caret at 3. "point into a text with one": the kept ends are "1" and "2.5";
  // "." is refused because a point exists and "2" lands at 2. "the form's rest": only the final
  // "0" is kept, and "99.5" typed before it gives "99.50" with the caret at 4.
  const Case cases[] = {
      {"digits pasted", FieldKeys::kDigits, "", "12a3", "123", 3},
      {"money pasted", FieldKeys::kMoney, "", "12a3", "123", 3},
      {"sign pasted", FieldKeys::kMoney, "", "-5", "5", 1},
      {"two points", FieldKeys::kMoney, "", "1..2", "1.2", 3},
      {"three decimals", FieldKeys::kMoney, "", "1.2345", "1.23", 4},
      {"into the middle", FieldKeys::kDigits, "8001", "80a0b01", "80001", 3},
      // ".2" pasted after the "1" of "12.5".
      {"point into a text with one", FieldKeys::kMoney, "12.5", "1.22.5",
       "122.5", 2},
      {"a third decimal typed", FieldKeys::kMoney, "12.34", "12.345", "12.34",
       5},
      {"a digit before the point", FieldKeys::kMoney, "12.34", "192.34",
       "192.34", 2},
      {"Chinese pasted", FieldKeys::kDigits, "13", "1中3", "13", 1},
      {"letter pasted in a code", FieldKeys::kCode, "12", "12x.5", "12.5", 4},
      {"a selection replaced", FieldKeys::kMoney, "12.34", "7a", "7", 1},
      {"a deletion", FieldKeys::kMoney, "12.34", "12.4", "12.4", 3},
      // What the form writes into a field stands as it is.
      {"the form's amount", FieldKeys::kMoney, "0", "88.00", "88.00", 4},
      {"the form's rest", FieldKeys::kMoney, "100.00", "99.50", "99.50", 4},
      {"the form's card", FieldKeys::kDigits, "", "600123", "600123", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both the kept text and the caret are checked, because the caret is where the last accepted
    // key went.
    const FieldEdit kept = FilterFieldEdit(c.keys, c.before, c.after);
    EXPECT_EQ(kept.text, c.kept);
    EXPECT_EQ(kept.caret, c.caret);
  }
}

}  // namespace
}  // namespace backoffice::checkout
