/*
 * Checks WalkDeviceGrid against a fixed registry of three stored devices. Each parameterized case
 * builds grid rows with Row and runs the walk over them. It then compares every verdict's kind
 * with the expected one, and its text with the expected text: the name for an update or add, the
 * message for a refusal. Two further tests cover the holder reported for a duplicate terminal
 * number, and how new rows are numbered and trimmed in place.
 */
#include "gateway/settings/device_grid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gateway::settings {
namespace {

using Kind = RowVerdict::Kind;

// A listed device's row: id, uid, terminal, mark, desk, login, password, menu.
DeviceRow Row(std::string id, std::string uid, std::string name,
              std::string mark = "", std::string desk = "",
              std::string login = "", std::string password = "",
              std::string menu = "全部") {
  // The mark defaults to empty, so a row reads as unchanged unless a case passes "*". The menu
  // defaults to the first choice, which is why edited rows without a menu end their name in "全部".
  return {id, uid, name, mark, desk, login, password, menu};
}

// Three stored devices 001, 002, 003.
std::vector<RegisteredDevice> Registry() {
  // Device 3 has pro_uid "P3", unlike its uid "U3". The last case enters "P3" as a new device
  // number and expects kDuplicateUidText, so the walk counts a stored pro_uid as a number a device
  // answers to.
  return {{1, "U1", "", "001"}, {2, "U2", "", "002"}, {3, "U3", "P3", "003"}};
}

struct WalkCase {
  const char* what;
  std::vector<DeviceRow> rows;
  std::vector<Kind> kinds;
  // There is one entry per verdict. Skipped and unchanged rows expect "", since their name stays
  // empty.
  std::vector<std::string> texts;  // name of an update or add, else message
};

class WalkDeviceGridTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(WalkDeviceGridTest, DecidesEachRow) {
  // The case is copied because WalkDeviceGrid takes the rows by non-const reference and trims
  // columns 1 and 2 in place.
  WalkCase c = GetParam();
  const std::vector<RowVerdict> verdicts = WalkDeviceGrid(c.rows, Registry());
  // Asserting the count first stops the loop from indexing c.kinds or c.texts past their end when
  // the walk returns a different number of verdicts.
  ASSERT_EQ(verdicts.size(), c.kinds.size());
  for (std::size_t i = 0; i < verdicts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(verdicts[i].kind, c.kinds[i]);
    // A refusal carries its text in message and leaves name empty; updates and adds carry it in
    // name.
    const std::string& text = verdicts[i].kind == Kind::kRefused
                                  ? verdicts[i].message
                                  : verdicts[i].name;
    EXPECT_EQ(text, c.texts[i]);
  }
}

// Rows above count as decided, rows below as stored. In "a number freed above may be taken below",
// row 1 moves device 1 from 001 to 005, so 001 is free when row 2 takes it. In "the number of a
// device further down", row 1 asking for 003 is refused with holder U3, because device 3 still
// holds 003 as stored.
INSTANTIATE_TEST_SUITE_P(
    Rows, WalkDeviceGridTest,
    ::testing::Values(
        WalkCase{"an edited row gets the five fields, trimmed",
                 {Row("1", " U1 ", " 011 ", "*", " A01 ", "1001", "pw", "外卖"),
                  Row("2", "U2", "002"), Row("3", "U3", "003")},
                 {Kind::kUpdate, Kind::kUnchanged, Kind::kUnchanged},
                 {"011,A01,1001,pw,外卖", "", ""}},
        WalkCase{"two rows given one new number: the first keeps it",
                 {Row("1", "U1", "009", "*"), Row("2", "U2", "009", "*"),
                  Row("3", "U3", "003")},
                 {Kind::kUpdate, Kind::kRefused, Kind::kUnchanged},
                 {"009,,,,全部", DuplicateNameText("009", "U1"), ""}},
        WalkCase{"the number of a device further down is refused",
                 {Row("1", "U1", "003", "*"), Row("2", "U2", "002"),
                  Row("3", "U3", "003")},
                 {Kind::kRefused, Kind::kUnchanged, Kind::kUnchanged},
                 {DuplicateNameText("003", "U3"), "", ""}},
        WalkCase{"the number of a device above is refused",
                 {Row("1", "U1", "001"), Row("2", "U2", "002"),
                  Row("3", "U3", "001", "*")},
                 {Kind::kUnchanged, Kind::kUnchanged, Kind::kRefused},
                 {"", "", DuplicateNameText("001", "U1")}},
        // The back-end reads the terminal as a number: both would be
        // handset 3.
        WalkCase{"the same number in another form is refused",
                 {Row("1", "U1", "3", "*"), Row("2", "U2", "002"),
                  Row("3", "U3", "003"), Row("", "NEW", "0002", "*")},
                 {Kind::kRefused, Kind::kUnchanged, Kind::kUnchanged,
                  Kind::kRefused},
                 {DuplicateNameText("3", "U3"), "", "",
                  DuplicateNameText("0002", "U2")}},
        WalkCase{"a number freed above may be taken below",
                 {Row("1", "U1", "005", "*"), Row("2", "U2", "001", "*"),
                  Row("3", "U3", "003")},
                 {Kind::kUpdate, Kind::kUpdate, Kind::kUnchanged},
                 {"005,,,,全部", "001,,,,全部", ""}},
        WalkCase{
            "a comma in desk, login, password or name is refused",
            {Row("1", "U1", "001", "*", "A,1"),
             Row("2", "U2", "002", "*", "", "10,01"),
             Row("3", "U3", "003", "*", "", "", "p,w"),
             Row("", "U4", "0,4", "*")},
            {Kind::kRefused, Kind::kRefused, Kind::kRefused, Kind::kRefused},
            {std::string(kCommaText) + "001", std::string(kCommaText) + "002",
             std::string(kCommaText) + "003", std::string(kCommaText) + "0,4"}},
        WalkCase{
            "no device number: ignored although edited; no name: refused",
            {Row("1", " ", "077", "*", "A09"), Row("2", "U2", " ", "*"),
             Row("3", "U3", "", "")},
            {Kind::kSkipped, Kind::kRefused, Kind::kRefused},
            {"", std::string(kEmptyNameText), std::string(kEmptyNameText)}},
        WalkCase{"an unmarked row stays as stored",
                 {Row("1", "U1-new", "001", "P1"), Row("2", "U2", "002"),
                  Row("3", "U3", "003", "P3")},
                 {Kind::kUnchanged, Kind::kUnchanged, Kind::kUnchanged},
                 {"", "", ""}},
        WalkCase{"an empty row with a device number registers a device",
                 {Row("1", "U1", "001"),
                  Row("", "NEW1", "010", "*", "", "1001", "pw"),
                  Row("", "NEW2", "010", "*"), Row("", "P3", "011", "*"),
                  Row("", "", "", "")},
                 {Kind::kUnchanged, Kind::kAdd, Kind::kRefused, Kind::kRefused,
                  Kind::kSkipped},
                 {"", "010,,1001,pw,全部", DuplicateNameText("010", "NEW1"),
                  std::string(kDuplicateUidText) + "P3", ""}}),
    [](const ::testing::TestParamInfo<WalkCase>& info) {
      // The parameter names are Case0 to Case9 by index, because the what texts hold blanks and
      // non-ASCII characters, which gtest parameter names cannot hold.
      return "Case" + std::to_string(info.index);
    });

TEST(WalkDeviceGrid, ADuplicateNumberNamesTheHandheldThatHoldsIt) {
  // The expected text is kDuplicateNameText, then the number as entered, then a clause naming the
  // holder's device number.
  EXPECT_EQ(DuplicateNameText("004", "HH000004"),
            "设备名称(编号)重复，不能保存：004，手持设备 HH000004 已用此编号");
  // "4" collides with the stored "004" because terminal numbers are compared by value. The refusal
  // names the stored device's uid in holder, not the registry id 4.
  std::vector<DeviceRow> rows = {Row("", "HH000009", "4", "*")};
  const RowVerdict verdict =
      WalkDeviceGrid(rows, {{4, "HH000004", "", "004"}}).front();
  EXPECT_EQ(verdict.kind, Kind::kRefused);
  EXPECT_EQ(verdict.holder, "HH000004");
}

// New rows get a number one above the largest stored id, 7, so the negative id -2 does not lower
// it. A second new row gets 9, so an add made above counts for the rows below it.
TEST(WalkDeviceGrid, NewDevicesTakeTheNextFreeNumbersAndTrimmedCellsStay) {
  std::vector<DeviceRow> rows = {Row("", " A ", " 021 ", "*"),
                                 Row("", "B", "022", "*")};
  const std::vector<RowVerdict> verdicts =
      WalkDeviceGrid(rows, {{7, "U7", "", "007"}, {-2, "UX", "", "008"}});
  ASSERT_EQ(verdicts.size(), 2u);
  EXPECT_EQ(verdicts[0].id, 8);
  EXPECT_EQ(verdicts[0].uid, "A");
  EXPECT_EQ(verdicts[1].id, 9);
  // The trimmed cells stay in rows after the walk, which is why the callers read the terminal
  // number back from the row.
  EXPECT_EQ(rows[0][kColUid], "A");
  EXPECT_EQ(rows[0][kColName], "021");
}

}  // namespace
}  // namespace gateway::settings
