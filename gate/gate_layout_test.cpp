/*
 * Checks the gate-line table against itself and against the line builder and reader. The
 * structural tests walk every layout: fields must stand in ascending columns without overlap, and
 * every code of the exchange must have a layout and must either have a success rule or be read
 * line by line. The per-code tests build sample lines from field values and compare them with
 * exact GBK bytes, then read each expected line back to trimmed values. Other cases feed lines in
 * older or shorter columns straight to the reader, to show the contract still reads them.
 */
#include "gate/gate_layout.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "gate/gate_answer.h"
#include "gate/gate_line_builder.h"
#include "gate/gate_line_reader.h"
#include "platform/text/cp936.h"

namespace gate {
namespace {

using platform::text::GbkText;

// GBK bytes of a UTF-8 text, to write expected lines readably.
std::string G(std::string_view utf8) {
  // Expected lines use this so that Chinese text carries its double-byte GBK form. Each such
  // character then counts two columns, as it does for the builder.
  return platform::text::ToGbk(utf8).bytes();
}
std::string Blanks(std::size_t count) { return std::string(count, ' '); }

// One field by its layout name, with its value in UTF-8; conversion to GBK is left to the builder
// and reader.
struct FieldValue {
  std::string_view name;
  // An empty value in a read list expects the field to read blank, whether its columns hold blanks
  // or lie past the line's end.
  std::string_view utf8;
};

// One line built from values and read back.
struct BuildCase {
  // Passed to SCOPED_TRACE, so any failure names the case it came from.
  const char* why;
  std::string_view code;
  LineKind kind;
  std::vector<FieldValue> values;
  // The whole line, trailing padding included, so a wrong width or a missing blank changes the
  // bytes and fails.
  std::string want;               // the line's GBK bytes
  // Only the fields worth checking; a field not listed here is not read.
  std::vector<FieldValue> reads;  // fields read back from `want`, trimmed
};

// A line written by someone else (the back-end's older columns, a short line)
// and what the contract reads from it.
struct ReadCase {
  const char* why;
  std::string_view code;
  LineKind kind;
  // May be shorter than the layout, or may follow an older layout; the reader must cope with both.
  std::string line;
  std::vector<FieldValue> reads;
};

// Each case gets a fresh builder, so a field set in one case never leaks into the next.
void CheckBuilds(const std::vector<BuildCase>& cases) {
  for (const BuildCase& c : cases) {
    SCOPED_TRACE(c.why);
    GateLineBuilder builder(c.code, c.kind);
    for (const FieldValue& value : c.values)
      builder.Set(value.name, value.utf8);
    // Compares bytes, not trimmed text, so padding, cuts on a character boundary and blank columns
    // between fields all count.
    EXPECT_EQ(builder.Build().bytes(), c.want);
    // Reads from the expected bytes rather than the built line, so a read failure points at the
    // reader even when the builder's output differs.
    const GateLineReader reader(c.code, c.kind, GbkText(c.want));
    for (const FieldValue& read : c.reads) {
      // Streams the field name so a failure inside a case names the field.
      EXPECT_EQ(reader.ReadText(read.name), read.utf8) << read.name;
    }
  }
}

// No builder here: these lines were written by someone other than the gateway, and only the
// reading is checked.
void CheckReads(const std::vector<ReadCase>& cases) {
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.why);
    const GateLineReader reader(c.code, c.kind, GbkText(c.line));
    for (const FieldValue& read : c.reads) {
      EXPECT_EQ(reader.ReadText(read.name), read.utf8) << read.name;
    }
  }
}

// Walks every layout and keeps next_free, the first column after the previous field. A field may
// start later than next_free, leaving blank columns, but may never start earlier.
TEST(GateLayoutsTest, FieldsStandInColumnOrderWithoutOverlap) {
  for (const LineLayout& layout : GateLayouts()) {
    SCOPED_TRACE(std::string(layout.code) + " " +
                 std::string(LineKindName(layout.kind)));
    // A layout without fields would let every later check pass vacuously, so it stops this layout
    // outright.
    ASSERT_FALSE(layout.fields.empty());
    // Columns are 1-based, so the first field of any line may start at column 1 and no earlier.
    int next_free = 1;
    for (std::size_t i = 0; i < layout.fields.size(); ++i) {
      const GateField& field = layout.fields[i];
      const bool last = i + 1 == layout.fields.size();
      // Gaps are allowed but overlaps are not. In KT kHead, for example, seat ends at 36 and
      // order_key starts at 38, leaving column 37 blank.
      EXPECT_GE(field.first, next_free) << field.name;
      // kRestOfLine is 0, so a zero width is allowed only on the last field. A zero or negative
      // width anywhere else fails.
      EXPECT_TRUE(field.width > 0 || (field.width == kRestOfLine && last))
          << field.name;
      // The line can end early only before its last field; omitting a middle field would shift
      // every field after it.
      EXPECT_TRUE(!field.omit_when_empty || last) << field.name;
      // In KT kHead, guests is a number at 6-8 and inputer starts at 9 with read_from 8. That
      // passes because 6 < 8 < 9.
      if (field.read_from != 0) {
        // The lead-in lies inside a number field right before it.
        ASSERT_GT(i, 0u);
        const GateField& previous = layout.fields[i - 1];
        EXPECT_EQ(previous.type, FieldType::kNumber);
        EXPECT_GT(field.read_from, previous.first);
        EXPECT_LT(field.read_from, field.first);
      }
      // For a rest-of-line field, next_free becomes its own first column. This is harmless, since
      // only the last field may have that width.
      next_free = field.first + field.width;
    }
  }
}

TEST(GateLayoutsTest, EveryCodeOfTheBackEndHasItsLinesAndAJudgement) {
  // The codes whose request lines the gateway writes for the back-end (this
  // back-end answers those from HYKK on with "此功能未启用.").
  const std::set<std::string_view> codes = {
      "DL",   "KT",   "XGTT", "DC",   "DCJZ", "TC",   "ZS",   "CPCC",
      "ZZCC", "GT",   "TPJS", "HT",   "BT",   "ZDCX", "ZDYJ", "ZZSX",
      "DJZD", "DKYD", "ZDZ",  "ZFJZ", "THYD", "YDDD", "CHAX", "HJ",
      "TKT",  "ZLQR", "DKJZ", "ZTSJ", "HYKK", "HYTK", "HYCZ", "HYJZ",
      "ZTDK", "YDHZ", "YD",   "KHZL", "KHPJ", "FENX", "GAME", "HEX"};
  // Read line by line, or (DKJZ and the member cards) judged by their
  // failure words.
  const std::set<std::string_view> read_line_by_line = {
      "ZDCX", "ZDYJ", "ZZSX", "THYD", "CHAX", "DKJZ", "ZTSJ",
      "HYKK", "HYTK", "HYCZ", "HYJZ", "ZTDK", "YDHZ", "GAME"};
  for (const std::string_view code : codes) {
    SCOPED_TRACE(code);
    EXPECT_TRUE(FindLineLayout(code, LineKind::kHead) != nullptr ||
                FindLineLayout(code, LineKind::kDish) != nullptr);
    // Exactly the codes outside read_line_by_line must have a success rule; a code in both, or in
    // neither, fails.
    EXPECT_EQ(SuccessRuleOf(code).has_value(),
              read_line_by_line.count(code) == 0);
  }
  // The reverse check: no layout may name a code outside the set. Line-1 layouts have an empty
  // code and are skipped.
  for (const LineLayout& layout : GateLayouts()) {
    if (!layout.code.empty()) {
      EXPECT_EQ(codes.count(layout.code), 1u) << layout.code;
    }
  }
  EXPECT_NE(FindLineLayout("dc", LineKind::kDish), nullptr);  // any case
  // A code found in the table still yields null for a kind it lacks. DC has no kPayment layout,
  // although DCJZ has one; there is no fallback to another code.
  EXPECT_EQ(FindLineLayout("DC", LineKind::kPayment), nullptr);
  EXPECT_EQ(FindLineLayout("HYKK", LineKind::kDish), nullptr);
  EXPECT_EQ(FindLineLayout("NOSUCH", LineKind::kHead), nullptr);
}

// Login, opening and changing a table: fixed columns built and read, plus the older KT layout
// read.
TEST(GateLinesTest, LoginAndTableHead) {
  CheckBuilds({
      {"DL: device id, blank, employee, password",
       "DL",
       LineKind::kHead,
       {{"device_id", "ZMT1234567"},
        {"employee", "1001"},
        {"password", "8888"}},
       "ZMT1234567 1001 8888    ",
       {{"device_id", "ZMT1234567"},
        {"employee", "1001"},
        {"password", "8888"}}},
      {"DL: a short uid still puts the employee at column 12",
       "DL",
       LineKind::kHead,
       {{"device_id", "ZMT12345"}, {"employee", "1001"}, {"password", "8888"}},
       "ZMT12345   1001 8888    ",
       {{"employee", "1001"}, {"password", "8888"}}},
      {"DL line 3: desk in 5, then zzld unpadded",
       "DL",
       LineKind::kExtra,
       {{"desk", "A0012"}, {"zzld", "1"}},
       "A00121",
       {{"desk", "A0012"}, {"zzld", "1"}}},
      {"KT: a five-character desk is read whole; the key at 38",
       "KT",
       LineKind::kHead,
       {{"desk", "A0012"},
        {"guests", "3"},
        {"inputer", "1001"},
        {"uid", "PDA00001"},
        {"male", "1"},
        {"female", "2"},
        {"seat", "S1"},
        {"order_key", "14G3"}},
       "A00123  1001  PDA00001  1  2  S1     14G3     ",
       {{"desk", "A0012"},
        {"guests", "3"},
        {"inputer", "1001"},
        {"uid", "PDA00001"},
        {"male", "1"},
        {"female", "2"},
        {"seat", "S1"},
        {"order_key", "14G3"}}},
      {"KT: three-digit guests keep column 8 from the inputer",
       "KT",
       LineKind::kHead,
       {{"desk", "A001"}, {"guests", "100"}, {"inputer", "W001"}},
       "A001 100W001  " + Blanks(32),
       {{"guests", "100"}, {"inputer", "W001"}}},
      {"KT line 3: waiter (param3), param4, lx",
       "KT",
       LineKind::kExtra,
       {{"waiter", "1002"}, {"param4", "VIP"}, {"lx", "1"}},
       "1002 VIP" + Blanks(17) + "1     ",
       {{"waiter", "1002"}, {"param4", "VIP"}, {"lx", "1"}}},
      {"KT line 4: zzld as it is",
       "KT",
       LineKind::kText,
       {{"text", "Z1"}},
       "Z1",
       {{"text", "Z1"}}},
      {"XGTT: desk 8, guests 9-11, waiter 12-17, uid, the key at 27",
       "XGTT",
       LineKind::kHead,
       {{"desk", "A0012"},
        {"guests", "12"},
        {"waiter", "1002"},
        {"uid", "PDA00001"},
        {"order_key", "14G4"}},
       "A0012   12 1002  PDA00001 14G4     ",
       {{"desk", "A0012"},
        {"guests", "12"},
        {"waiter", "1002"},
        {"order_key", "14G4"}}},
      {"XGTT: a blank param3 reads as no waiter",
       "XGTT",
       LineKind::kHead,
       {{"desk", "A012"}, {"guests", "4"}},
       "A012    4  " + Blanks(24),
       {{"guests", "4"}, {"waiter", ""}}},
      {"XGTT line 3: param4 also when empty",
       "XGTT",
       LineKind::kText,
       {},
       "",
       {{"text", ""}}},
  });
  // Take "A001 3 W001". Columns 6-8 hold "3 W", which is no number, so guests reads 6-7 as "3" and
  // the inputer is read from column 8 as "W001". "3 1" in 6-8 is no number either, giving "3" and
  // "1001". The line cut after the desk reads every later field empty.
  CheckReads({
      {"KT as the back-end once read it: guests 6-7, inputer from 8",
       "KT",
       LineKind::kHead,
       "A001 3 W001",
       {{"desk", "A001"}, {"guests", "3"}, {"inputer", "W001"}}},
      {"KT old layout, two-digit guests against the inputer",
       "KT",
       LineKind::kHead,
       "A001 12W001 ",
       {{"guests", "12"}, {"inputer", "W001"}}},
      {"KT old layout, a numeric inputer after one guest digit",
       "KT",
       LineKind::kHead,
       "A001 3 1001",
       {{"guests", "3"}, {"inputer", "1001"}}},
      {"KT cut after the desk",
       "KT",
       LineKind::kHead,
       "A001",
       {{"desk", "A001"}, {"guests", ""}, {"inputer", ""}, {"seat", ""}}},
  });
}

TEST(GateLinesTest, OrderDishes) {
  // The flavours field is 13 columns wide, and "不要辣,加蔥," takes 12 bytes. The next two-byte
  // character would end at column 33, so it is dropped whole and column 32 stays blank.
  // long_flavours carries all 14 bytes at 74, followed by 37 blanks to reach 124. The set member
  // gives no long flavours, so they are 51 blanks.
  CheckBuilds({
      {"DC line 2: header with the order key at 38-46",
       "DC",
       LineKind::kHead,
       {{"desk", "A012"},
        {"uid", "PDA0001"},
        {"order_key", "14:01:23"},
        {"staff", "S01"},
        {"customer", "C01"},
        {"seat", "1"}},
       "A012    PDA0001" + Blanks(4 + 14 + 4) +
           "14:01:23 S01     C01     1     ",
       {{"desk", "A012"},
        {"order_number", ""},
        {"order_key", "14:01:23"},
        {"seat", "1"}}},
      {"DC dish: flavours cut before a character whose second byte is below "
       "0xA0 (魚 F4 7E); the long flavours carry it whole at 74",
       "DC",
       LineKind::kDish,
       {{"desk", "A012"},
        {"dish_code", "01234"},
        {"quantity", "2"},
        {"flavours", "不要辣,加蔥,魚"},
        {"chucfs", "1"},
        {"order_key", "14:01:23"},
        {"price", "12.5"},
        {"unit", "例"},
        {"long_flavours", "不要辣,加蔥,魚"}},
       "A012    01234 2    "
       "\xb2\xbb\xd2\xaa\xc0\xb1,\xbc\xd3\xca\x5b, "  // 20-32, 魚 left out
       "   1 14:01:23 12.5     " +
           G("例") + Blanks(6) + Blanks(6 + 4) +
           "\xb2\xbb\xd2\xaa\xc0\xb1,\xbc\xd3\xca\x5b,\xf4\x7e" + Blanks(37) +
           Blanks(3 + 6),
       {{"dish_code", "01234"},
        {"quantity", "2"},
        {"flavours", "不要辣,加蔥,"},
        {"chucfs", "1"},
        {"price", "12.5"},
        {"unit", "例"},
        {"long_flavours", "不要辣,加蔥,魚"},
        {"set_text", ""}}},
      {"DC dish: a set member with the fields past the long flavours",
       "DC",
       LineKind::kDish,
       {{"desk", "A012"},
        {"dish_code", "00077"},
        {"quantity", "1"},
        {"set_marker", "12"},
        {"order_key", "14:01:23"},
        {"price", "0"},
        {"unit", "份"},
        {"added_amount", "2"},
        {"qty2", "1"},
        {"set_text", "A"},
        {"addon", "3"}},
       "A012    00077 1    " + Blanks(13) + "12   14:01:23 0        " +
           G("份") + Blanks(6) + "2     1   " + Blanks(51) + "A  3     ",
       {{"set_marker", "12"},
        {"added_amount", "2"},
        {"qty2", "1"},
        {"long_flavours", ""},
        {"set_text", "A"},
        {"addon", "3"}}},
  });
  // Here the dish code sits at 9-12 and the line ends at column 45, after the key. Price and
  // long_flavours therefore lie past the end and read empty, while set_marker "M" at 33 still
  // reads.
  CheckReads({
      {"DC dish as the back-end read it: code 9-13, key 38-45",
       "DC",
       LineKind::kDish,
       "A012    1234  1    " + Blanks(13) + "M  " + "  " + "05:00:07",
       {{"desk", "A012"},
        {"dish_code", "1234"},
        {"set_marker", "M"},
        {"order_key", "05:00:07"},
        {"price", ""},
        {"long_flavours", ""}}},
  });
}

TEST(GateLinesTest, PaidOrder) {
  // By card, columns 1-54 hold the shared fields and card_id fills 55-84, with "8800123" followed
  // by 23 blanks. The oid field at 85-114 holds 29 digits; the next character would need 114-115,
  // so it is dropped and 114 stays blank. rbt starts at 115. An unset cash is 7 blanks and reads
  // empty.
  CheckBuilds({
      {"DCJZ line 2 by card: 54 shared columns, card id, tastes of the order",
       "DCJZ",
       LineKind::kHead,
       {{"desk", "A012"},
        {"uid", "PDA0001"},
        {"cash", "100"},
        {"pay", "88.5"},
        {"guests", "3"},
        {"order_key", "14:0:123"},
        {"pay_mode", "NCard"},
        {"card_id", "8800123"},
        {"allkouwei", "少盐"}},
       "A012    PDA0001 100    88.5      3   14:0:123 NCard   8800123" +
           Blanks(23) + G("少盐") + Blanks(4),
       {{"cash", "100"},
        {"pay", "88.5"},
        {"guests", "3"},
        {"order_key", "14:0:123"},
        {"pay_mode", "NCard"},
        {"card_id", "8800123"},
        {"allkouwei", "少盐"}}},
      {"DCJZ line 2 by pay mode: buyer, order id cut before 魚 (F4 7E), "
       "rebate",
       "DCJZ",
       LineKind::kPayment,
       {{"desk", "A012"},
        {"uid", "PDA0001"},
        {"pay", "88.5"},
        {"order_key", "14:0:123"},
        {"pay_mode", "WeiXin"},
        {"buyer", "o_buyer"},
        {"oid", "11111111111111111111111111111魚"},
        {"rbt", "1.5"}},
       "A012    PDA0001 " + Blanks(7) + "88.5      " + Blanks(4) +
           "14:0:123 WeiXin  o_buyer" + Blanks(23) + std::string(29, '1') +
           " 1.5      ",
       {{"cash", ""},
        {"pay_mode", "WeiXin"},
        {"buyer", "o_buyer"},
        {"oid", "11111111111111111111111111111"},
        {"rbt", "1.5"}}},
  });
  // The paid order's dish lines are those of DC.
  ASSERT_NE(FindLineLayout("DCJZ", LineKind::kDish), nullptr);
  // Comparing data() pointers shows the two codes share one field array, not merely equal columns.
  // Any change to the DC dish columns therefore changes DCJZ too.
  EXPECT_EQ(FindLineLayout("DCJZ", LineKind::kDish)->fields.data(),
            FindLineLayout("DC", LineKind::kDish)->fields.data());
}

// Cancelling, giving, hurrying and other dish-level commands, where each code puts seat and key in
// its own order.
TEST(GateLinesTest, CancelGiveAndHurry) {
  // TC's reason field is 11 columns at 34-44. "a上錯菜,太" takes 10 bytes, and the next character
  // would end at 45, so column 44 stays blank and uid starts at 45. The quantity "-2" is written
  // as given. ZS, unlike TC, puts the seat at 54 before the key at 61.
  CheckBuilds({
      {"TC: reason cut before 鹹 (FB 79), whose second byte is below 0xA0",
       "TC",
       LineKind::kDish,
       {{"desk", "A012"},
        {"serial", "17"},
        {"quantity", "-2"},
        {"reason", "a上錯菜,太鹹"},
        {"uid", "PDA00001"},
        {"order_key", "14:00:07"},
        {"seat", "1"}},
       "A012    17         -2       " + Blanks(5) +
           "a\xc9\xcf\xe5\x65\xb2\xcb,\xcc\xab " + "PDA0000114:00:07 1     ",
       {{"serial", "17"},
        {"quantity", "-2"},
        {"reason", "a上錯菜,太"},
        {"uid", "PDA00001"},
        {"order_key", "14:00:07"},
        {"seat", "1"}}},
      {"ZS: serial 9-19, quantity, reason, uid, seat at 54, key at 61",
       "ZS",
       LineKind::kDish,
       {{"desk", "A012"},
        {"serial", "5"},
        {"quantity", "1"},
        {"reason", "3"},
        {"uid", "PDA00001"},
        {"seat", "2"},
        {"order_key", "14G12"}},
       "A012    5          1        " + Blanks(5) +
           "3          PDA00001 2      14G12    ",
       {{"serial", "5"},
        {"quantity", "1"},
        {"reason", "3"},
        {"seat", "2"},
        {"order_key", "14G12"}}},
      {"CPCC: serial 9-19, blank, seat, the key at 28",
       "CPCC",
       LineKind::kHead,
       {{"desk", "A012"},
        {"serial", "5"},
        {"seat", "2"},
        {"order_key", "14G5"}},
       "A012    5           2      14G5     ",
       {{"serial", "5"}, {"seat", "2"}, {"order_key", "14G5"}}},
      {"CPCC line 3: the kind text",
       "CPCC",
       LineKind::kText,
       {{"text", "催菜"}},
       G("催菜"),
       {{"text", "催菜"}}},
      {"ZZCC: desk and uid, the key at 18",
       "ZZCC",
       LineKind::kHead,
       {{"desk", "A012"}, {"uid", "PDA00001"}, {"order_key", "14G6"}},
       "A012    PDA00001 14G6     ",
       {{"uid", "PDA00001"}, {"order_key", "14G6"}}},
      {"GT: serial in 8",
       "GT",
       LineKind::kHead,
       {{"desk", "A012"}, {"serial", "5"}},
       "A012    5       ",
       {{"serial", "5"}}},
      {"TPJS: serial in 10",
       "TPJS",
       LineKind::kHead,
       {{"desk", "A012"}, {"serial", "5"}},
       "A012    5         ",
       {{"serial", "5"}}},
  });
  // The TC line ends at column 60, just after the key at 53-60, so the seat at 62 reads empty. The
  // CPCC line ends after 14 bytes: serial 9-19 still reads "000005", and the seat reads empty.
  CheckReads({
      {"TC as the back-end read it: ref 9-18, qty 20-27, reason 34-43",
       "TC",
       LineKind::kDish,
       "A012    10203" + Blanks(6) + "1" + Blanks(13) + "3" + Blanks(10) +
           "PDA0000105:00:07",
       {{"desk", "A012"},
        {"serial", "10203"},
        {"quantity", "1"},
        {"reason", "3"},
        {"order_key", "05:00:07"},
        {"seat", ""}}},
      {"CPCC cut after a six-column serial",
       "CPCC",
       LineKind::kHead,
       "A012    000005",
       {{"serial", "000005"}, {"seat", ""}}},
  });
}

// Changing and merging tables, where both desks are 8 columns, and a TC line with a five-character
// desk.
TEST(GateLinesTest, ChangeAndMergeTables) {
  // An 8-byte desk fills its columns, so the next field touches it; a 9-byte desk is cut to 8. An
  // empty key still pads 10 blanks: column 25, then 26-34. The TC reason of 12 bytes is cut to 10
  // on a character boundary, leaving column 44 blank.
  CheckBuilds({
      {"HT: old and new desk in 8 each, the key at 26",
       "HT",
       LineKind::kHead,
       {{"desk", "A0012"},
        {"new_desk", "B003"},
        {"uid", "PDA00001"},
        {"order_key", "14G7"}},
       "A0012   B003    PDA00001 14G7     ",
       {{"desk", "A0012"},
        {"new_desk", "B003"},
        {"uid", "PDA00001"},
        {"order_key", "14G7"}}},
      {"BT: the desk merged away, then the receiving desk, the key at 26",
       "BT",
       LineKind::kHead,
       {{"desk", "A012"},
        {"into_desk", "B0031"},
        {"uid", "PDA00001"},
        {"order_key", "14G8"}},
       "A012    B0031   PDA00001 14G8     ",
       {{"desk", "A012"}, {"into_desk", "B0031"}, {"order_key", "14G8"}}},
      {"HT: desks of 8 fill their columns",
       "HT",
       LineKind::kHead,
       {{"desk", "A0012345"}, {"new_desk", "B0012345"}, {"uid", "PDA00001"}},
       "A0012345B0012345PDA00001" + Blanks(10),
       {{"desk", "A0012345"}, {"new_desk", "B0012345"}}},
      {"BT: a desk of 9 is cut to 8",
       "BT",
       LineKind::kHead,
       {{"desk", "A00123456"}, {"into_desk", "B001"}, {"uid", "PDA00001"}},
       "A0012345B001    PDA00001" + Blanks(10),
       {{"desk", "A0012345"}, {"into_desk", "B001"}}},
      {"TC: a desk of 5, a GBK reason",
       "TC",
       LineKind::kDish,
       {{"desk", "A0012"},
        {"serial", "02101"},
        {"quantity", "-1"},
        {"reason", "鱼香肉丝太咸"},
        {"uid", "PDA00001"},
        {"order_key", "05:00:07"}},
       "A0012   02101      -1       " + Blanks(5) + G("鱼香肉丝太") +
           " PDA0000105:00:07" + Blanks(7),
       {{"desk", "A0012"},
        {"serial", "02101"},
        {"quantity", "-1"},
        {"reason", "鱼香肉丝太"},
        {"order_key", "05:00:07"}}},
  });
  // These 12-byte lines put the second desk at 9-12, inside 9-16, so it still reads, and the uid
  // past the end reads empty. In the ZS line, quantity 20-28 is all blanks and reads empty, while
  // the reason "3" at 34 reads.
  CheckReads({
      {"HT as the back-end read it: 1-4 and 9-12",
       "HT",
       LineKind::kHead,
       "A012    B003",
       {{"desk", "A012"}, {"new_desk", "B003"}, {"uid", ""}}},
      {"BT as the back-end read it: 1-4 and 9-12",
       "BT",
       LineKind::kHead,
       "A012    B003",
       {{"desk", "A012"}, {"into_desk", "B003"}, {"uid", ""}}},
      {"ZS as the back-end read it: serial 9-14, reason 34-43",
       "ZS",
       LineKind::kDish,
       "A012    000005" + Blanks(19) + "3",
       {{"serial", "000005"}, {"quantity", ""}, {"reason", "3"}}},
  });
}

// Bill queries and checkout: request lines of ZDCX/ZDYJ, ZDZ and ZFJZ, and the bill dish lines of
// their answers.
TEST(GateLinesTest, BillQueriesAndCheckout) {
  // One Set of rate fills both rate fields, at 9-14 and 21-24. In ZFJZ, "1234.56" fills 17-23
  // exactly and paid starts at 24 with no blank between. A payment with no balance ends at 78.
  // With a balance, 60 blanks cover payer and order_id and the balance follows at 79.
  CheckBuilds({
      {"ZDCX: desk, uid in 7, order number at 18, seat",
       "ZDCX",
       LineKind::kHead,
       {{"desk", "A0012"}, {"uid", "PDA0001"}, {"order_number", "W123"}},
       "A0012   PDA0001  W123" + Blanks(10 + 6),
       {{"desk", "A0012"}, {"order_number", "W123"}, {"seat", ""}}},
      {"ZDCX line 3: the state in 8",
       "ZDCX",
       LineKind::kExtra,
       {{"state", "1"}},
       "1       ",
       {{"state", "1"}}},
      {"ZDYJ shares the ZDCX lines",
       "ZDYJ",
       LineKind::kHead,
       {{"desk", "A012"}, {"uid", "PDA0001"}, {"seat", "3"}},
       "A012    PDA0001" + Blanks(2 + 14) + "3     ",
       {{"seat", "3"}}},
      {"ZZSX: the device id unpadded",
       "ZZSX",
       LineKind::kHead,
       {{"device_id", "ZMT1234567"}},
       "ZMT1234567",
       {{"device_id", "ZMT1234567"}}},
      {"DJZD: desk and uid",
       "DJZD",
       LineKind::kHead,
       {{"desk", "A012"}, {"uid", "PDA00001"}},
       "A012    PDA00001",
       {{"desk", "A012"}}},
      {"DKYD: desk and uid",
       "DKYD",
       LineKind::kHead,
       {{"desk", "A0012"}, {"uid", "PDA00001"}},
       "A0012   PDA00001",
       {{"desk", "A0012"}}},
      {"ZDZ: the rate written twice, 9-14 and 21-24",
       "ZDZ",
       LineKind::kHead,
       {{"desk", "A012"}, {"rate", "100"}, {"free_amount", "5"}},
       "A012    100   5     100 " + Blanks(8 + 14 + 6),
       {{"rate", "100"}, {"free_amount", "5"}}},
      {"ZFJZ: amount 17-23 and paid 24-33 stay apart",
       "ZFJZ",
       LineKind::kHead,
       {{"desk", "A012"},
        {"uid", "PDA0001"},
        {"amount", "1234.56"},
        {"paid", "1300"},
        {"order_key", "14:00:07"},
        {"seat", "2"}},
       "A012    PDA0001 1234.561300      " + Blanks(4) + "14:00:07 " +
           Blanks(14) + "2     ",
       {{"amount", "1234.56"},
        {"paid", "1300"},
        {"order_key", "14:00:07"},
        {"seat", "2"}}},
      {"ZFJZ payment without a balance ends at column 78",
       "ZFJZ",
       LineKind::kPayment,
       {{"pay_kind", "WeiXin"},
        {"amount", "128.5"},
        {"payer", "oUpF8uMuAJO"},
        {"order_id", "4200001234"}},
       "WeiXin   128.5    oUpF8uMuAJO" + Blanks(19) + "4200001234" + Blanks(20),
       {{"pay_kind", "WeiXin"}, {"amount", "128.5"}, {"balance", ""}}},
      {"ZFJZ payment with a balance",
       "ZFJZ",
       LineKind::kPayment,
       {{"pay_kind", "Cash"}, {"amount", "20"}, {"balance", "50"}},
       "Cash     20       " + Blanks(60) + "50       ",
       {{"pay_kind", "Cash"}, {"balance", "50"}}},
  });
  // Columns of the free dish: name 1-20 holds 8 GBK bytes and 12 blanks, and quantity is
  // right-aligned as "   2". The marker ⊙ at 29-30 comes from the layout without being set, "$" is
  // at 31, and price starts at 33. order_id runs unpadded from 100. The package line has no order
  // id and so ends at 99.
  CheckBuilds({
      {"ZDCX answer: a free dish, every field at its columns",
       "ZDCX",
       LineKind::kBillDish,
       {{"name", "宫保鸡丁"},
        {"quantity", "2"},
        {"unit", "份"},
        {"free", "$"},
        {"price", "28"},
        {"waiter", "张三"},
        {"time", "12:30:05"},
        {"tastes", "少辣"},
        {"order_id", "1023"}},
       G("宫保鸡丁") + Blanks(12) + "   2" + G("份") + "  " + G("⊙") + "$ " +
           "28       " + G("张三") + Blanks(6) + "12:30:05" + G("少辣") +
           Blanks(36) + "1023",
       {{"name", "宫保鸡丁"},
        {"quantity", "2"},
        {"marker", "⊙"},
        {"free", "$"},
        {"waiter", "张三"},
        {"order_id", "1023"}}},
      {"ZDYJ answer: the package line ends at column 99",
       "ZDYJ",
       LineKind::kBillDish,
       {{"name", "包桌"}, {"quantity", "1"}, {"price", "388"}},
       G("包桌") + Blanks(16) + "   1" + Blanks(4) + G("⊙") + "  388" +
           Blanks(6 + 10 + 8 + 40),
       {{"price", "388"}, {"order_id", ""}}},
  });
  {
    // A quantity longer than its columns is not cut: every field after it
    // moves right by the excess, so the price stays 4 bytes after the marker.
    const GbkText line = GateLineBuilder("ZDCX", LineKind::kBillDish)
                             .Set("name", "龙虾")
                             .Set("quantity", "12.25")
                             .Set("unit", "斤")
                             .Set("price", "98")
                             .Build();
    // "12.25" is 5 bytes in a 4-column field and is written whole, so the unit moves to 26-27 and
    // the marker to 30-31. The price "98" still starts 4 bytes after the marker's first byte,
    // where the gateway's reading from the marker expects it.
    EXPECT_EQ(line.bytes().substr(0, 35), G("龙虾") + Blanks(16) + "12.25" +
                                              G("斤") + "  " + G("⊙") + "  98");
    // Without the shift, a line without an order id ends at column 99; the one extra byte of
    // quantity makes it 100.
    EXPECT_EQ(line.size(), 100u);  // the order id would begin at column 101
  }
  // "128.5" sits inside amount's 17-23, so it reads whole. Columns 24-25 are blank, so paid reads
  // empty rather than picking up digits. The 4-byte ZDCX line reads its desk, and the uid past the
  // end reads empty.
  CheckReads({
      {"ZFJZ with the amount where the back-end read 17-25",
       "ZFJZ",
       LineKind::kHead,
       "A012    PDA0001 128.5    ",
       {{"desk", "A012"}, {"amount", "128.5"}, {"paid", ""}}},
      {"ZDCX as the back-end read it: desk 1-7",
       "ZDCX",
       LineKind::kHead,
       "0000",
       {{"desk", "0000"}, {"uid", ""}}},
  });
}

// Reservation commands and those whose fields pass through as sent: YDDD, CHAX, HJ, TKT, ZLQR.
TEST(GateLinesTest, ReservationsAndEchoedCommands) {
  CheckBuilds({
      {"THYD: desk in 5, uid in 8",
       "THYD",
       LineKind::kHead,
       {{"desk", "A012"}, {"uid", "PDA00001"}},
       "A012 PDA00001",
       {{"desk", "A012"}, {"uid", "PDA00001"}}},
      {"YDDD: \"1 \", then the desk at 3-10",
       "YDDD",
       LineKind::kHead,
       {{"desk", "A0012"}, {"uid", "PDA00001"}},
       "1 A0012   PDA00001",
       {{"desk", "A0012"}, {"uid", "PDA00001"}}},
      {"YDDD line 3: param3 and param4, blank",
       "YDDD",
       LineKind::kExtra,
       {},
       Blanks(25),
       {{"param3", ""}, {"param4", ""}}},
      {"YDDD dish: blanks to column 63",
       "YDDD",
       LineKind::kDish,
       {{"desk", "A012"},
        {"dish_code", "01234"},
        {"quantity", "1"},
        {"flavours", "少辣"},
        {"fs", "1"}},
       "A012    01234 1    " + G("少辣") + Blanks(9) + "   1 " + Blanks(26),
       {{"dish_code", "01234"}, {"flavours", "少辣"}, {"fs", "1"}}},
      {"CHAX: the file name as it is",
       "CHAX",
       LineKind::kHead,
       {{"file_name", "a.htm"}},
       "a.htm",
       {{"file_name", "a.htm"}}},
      {"HJ: desk and uid, then free lines",
       "HJ",
       LineKind::kHead,
       {{"desk", "A012"}, {"uid", "PDA00001"}},
       "A012    PDA00001",
       {{"desk", "A012"}}},
      {"HJ line 3",
       "HJ",
       LineKind::kText,
       {{"text", "加水"}},
       G("加水"),
       {{"text", "加水"}}},
      {"TKT: the desk in 8",
       "TKT",
       LineKind::kHead,
       {{"desk", "A012"}},
       "A012    ",
       {{"desk", "A012"}}},
      {"ZLQR: desk, detail reference in 22, quantity in 8",
       "ZLQR",
       LineKind::kHead,
       {{"desk", "A012"}, {"detail_ref", "0001234"}, {"quantity", "1.25"}},
       "A012    0001234" + Blanks(15) + "1.25    ",
       {{"detail_ref", "0001234"}, {"quantity", "1.25"}}},
  });
}

// Member card codes: opening, returning, topping up and paying by card.
TEST(GateLinesTest, MemberCards) {
  // Ten characters of the name take 20 bytes and fill 1-20 exactly; the eleventh and twelfth are
  // dropped. HYCZ's 7-column uid cuts "PDA00001" to "PDA0000", leaves 45 blank and starts
  // order_uid at 46. ZTDK's " 1" in 11-12 reads "1" once trimmed, and without it the line stops at
  // 10.
  CheckBuilds({
      {"HYKK: card, kind, desk of 5, uid",
       "HYKK",
       LineKind::kHead,
       {{"card_no", "88000123"},
        {"card_type", "金卡"},
        {"desk", "A0012"},
        {"uid", "PDA00001"}},
       "88000123" + Blanks(12) + G("金卡") + Blanks(8) + "A0012   PDA00001",
       {{"card_no", "88000123"}, {"card_type", "金卡"}, {"desk", "A0012"}}},
      {"HYKK line 3: the holder, a long name cut on a character",
       "HYKK",
       LineKind::kExtra,
       {{"name", "张三丰张三丰张三丰张三丰"},
        {"sex", "男"},
        {"tel", "13800138000"},
        {"ident", "110101199001011234"},
        {"birthday", "1990-01-01"}},
       G("张三丰张三丰张三丰张") + G("男") + "  13800138000    " +
           "110101199001011234    1990-01-01 ",
       {{"name", "张三丰张三丰张三丰张"},
        {"sex", "男"},
        {"tel", "13800138000"}}},
      {"HYTK: desk of 8 first, the handheld's number at 37",
       "HYTK",
       LineKind::kHead,
       {{"desk", "大厅0012"},
        {"card_no", "88000123"},
        {"uid", "PDA00001"},
        {"order_uid", "20261215001"}},
       G("大厅0012") + "88000123" + Blanks(12) + "PDA00001" + "20261215001   ",
       {{"desk", "大厅0012"}, {"order_uid", "20261215001"}}},
      {"HYCZ: the amount at 29-37, uid in 7, a blank, the number in 17",
       "HYCZ",
       LineKind::kHead,
       {{"desk", "A012"},
        {"card_no", "88000123"},
        {"amount", "50"},
        {"uid", "PDA00001"},
        {"order_uid", "17"}},
       "A012    88000123" + Blanks(12) + "50       PDA0000 17" + Blanks(15),
       {{"amount", "50"}, {"uid", "PDA0000"}, {"order_uid", "17"}}},
      {"HYCZ line 3: how it was paid",
       "HYCZ",
       LineKind::kExtra,
       {{"pay_type", "WeiXin"},
        {"paid", "48.5"},
        {"from", "微信用户"},
        {"oid", "4200001234"}},
       "WeiXin   48.5     " + G("微信用户") + Blanks(22) + "4200001234" +
           Blanks(20),
       {{"pay_type", "WeiXin"}, {"paid", "48.5"}, {"from", "微信用户"}}},
      {"HYJZ: the HYCZ columns; line 3 says refund or debit",
       "HYJZ",
       LineKind::kText,
       {{"text", "1"}},
       "1",
       {{"text", "1"}}},
      {"ZTDK: desk, card, uid, order number, balance",
       "ZTDK",
       LineKind::kHead,
       {{"desk", "A0012"},
        {"card_id", "88000123"},
        {"uid", "PDA00001"},
        {"order_number", "A0012"},
        {"balance", "100.5"}},
       "A0012   88000123" + Blanks(12) + "PDA00001A0012" + Blanks(9) +
           "100.5    ",
       {{"card_id", "88000123"}, {"order_number", "A0012"}}},
      {"ZTDK line 3 with the password asked for",
       "ZTDK",
       LineKind::kExtra,
       {{"password", "123456"}, {"need_password", " 1"}},
       "123456     1",
       {{"password", "123456"}, {"need_password", "1"}}},
      {"ZTDK line 3 without: the password field alone",
       "ZTDK",
       LineKind::kExtra,
       {{"password", "123456"}},
       "123456    ",
       {{"password", "123456"}}},
  });
  // The columns the gateway's logs blot out are the password's.
  const GateField* password =
      FindField(*FindLineLayout("ZTDK", LineKind::kExtra), "password");
  // Pins the ZTDK password to columns 1-10, the exact range masked in logs, so widening or moving
  // the field fails here.
  ASSERT_NE(password, nullptr);
  EXPECT_EQ(password->first, 1);
  EXPECT_EQ(password->width, 10);
}

// Reservation queries and guest data: YDHZ, YD, KHZL, KHPJ, FENX and GAME.
TEST(GateLinesTest, ReservationsAndGuestData) {
  CheckBuilds({
      {"YDHZ: date without dashes, uid",
       "YDHZ",
       LineKind::kHead,
       {{"date", "20261215"}, {"uid", "PDA00001"}},
       "20261215  PDA00001",
       {{"date", "20261215"}}},
      {"YDHZ line 3: the filter in 12",
       "YDHZ",
       LineKind::kExtra,
       {{"filter", "张"}},
       G("张") + Blanks(10),
       {{"filter", "张"}}},
      {"YDHZ line 4: the second filter, padded to 10",
       "YDHZ",
       LineKind::kText,
       {},
       Blanks(10),
       {{"text", ""}}},
      {"YD: desk in 5, uid",
       "YD",
       LineKind::kHead,
       {{"desk", "A0012"}, {"uid", "PDA00001"}},
       "A0012PDA00001",
       {{"desk", "A0012"}}},
      {"YD line 3: the reservation",
       "YD",
       LineKind::kExtra,
       {{"number", "12345678"},
        {"guest_name", "李四"},
        {"phone", "13800138000"},
        {"kind", "午餐"},
        {"guests", "6"},
        {"arrival", "2026-12-15 12:00"},
        {"remark", "靠窗"}},
       "12345678  " + G("李四") + Blanks(12) + "13800138000 " + G("午餐") +
           "    6  2026-12-15 12:00 " + G("靠窗") + Blanks(36),
       {{"guest_name", "李四"}, {"arrival", "2026-12-15 12:00"}}},
      {"KHZL: the desk in 8",
       "KHZL",
       LineKind::kHead,
       {{"desk", "大厅1"}},
       G("大厅1") + Blanks(3),
       {{"desk", "大厅1"}}},
      {"KHPJ: desk, then four marks of 5",
       "KHPJ",
       LineKind::kHead,
       {{"desk", "A012"},
        {"overall", "5"},
        {"taste", "4"},
        {"service", "3"},
        {"setting", "2"}},
       "A012    5    4    3    2    ",
       {{"overall", "5"}, {"setting", "2"}}},
      {"FENX: desk, then param2 as it is",
       "FENX",
       LineKind::kHead,
       {{"desk", "A012"}, {"param2", "wx 朋友圈"}},
       "A012    wx " + G("朋友圈"),
       {{"param2", "wx 朋友圈"}}},
      {"GAME: the desk in 8",
       "GAME",
       LineKind::kHead,
       {{"desk", "A0012"}},
       "A0012   ",
       {{"desk", "A0012"}}},
  });
}

}  // namespace
}  // namespace gate
