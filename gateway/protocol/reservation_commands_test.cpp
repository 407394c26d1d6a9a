// The reservation commands through the engine with a fake gate: their gate
// lines, and their replies to this back-end's fixed sample, its
// acknowledgement, its "此功能未启用." and the answers of a back-end that
// keeps reservations.
#include "gateway/protocol/reservation_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gateway/data/menu_list.h"
#include "gateway/data/table_file_fake.h"
#include "gateway/data/zuot_list.h"
#include "gateway/protocol/handheld_engine_fake.h"

namespace gateway::protocol {
namespace {

using gateway::data::GbkLine;
using testing::Blanks;
using testing::ErrorData;
using testing::G;

// Fixture on the shared handheld engine test base: Send gives a command's gate lines, and
// CheckAnswers compares its replies to given back-end answers.
class ReservationCommandsTest : public testing::HandheldEngineTest {
 protected:
  // The one-dish menu is what the yudopen case depends on: dish 01001 is written to the gate while
  // 99999, which the menu lacks, yields no dish line.
  ReservationCommandsTest() { testing::LoadOneDishMenu(); }
};

TEST_F(ReservationCommandsTest, RequestsWriteTheirGateLines) {
  // One request: the label shown on failure, the command, the content of its data element, and
  // every gate line expected, in order.
  struct Case {
    const char* why;
    const char* cmd;
    std::string data;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"yudquery: the date without dashes, both filters",
       "yudquery",
       "<param1>张,,A区</param1><param2>2026-12-15</param2>",
       {"YDHZ 012", "20261215  U1      ", G("张") + Blanks(10),
        "A" + G("区") + Blanks(7)}},
      {"yudquery without a second filter: line 4 blank",
       "yudquery",
       "<param1>张</param1><param2>20261215</param2>",
       {"YDHZ 012", "20261215  U1      ", G("张") + Blanks(10), Blanks(10)}},
      {"yudinfo: the table in 5",
       "yudinfo",
       "<a>1001</a><b/><c/><d>Y001</d><e>A0012</e>",
       {"THYD 012", "A0012U1      "}},
      {"yudopen: arrival, the dishes the menu holds",
       "yudopen2",
       "<a>1001</a><b/><c/><d>Y001</d><e>大厅0012</e><f/><g>"
       "<r qty=\"2\" kw=\"少辣\" fs=\"1\">01001</r><r qty=\"1\">99999</r></g>"
       "<param3>1</param3><param4>8</param4>",
       {"YDDD 012", "1 " + G("大厅0012") + "U1      ", "1    8" + Blanks(19),
        G("大厅0012") + "01001 2    " + G("少辣") + Blanks(9) + "   1 " +
            Blanks(26)}},
      {"yudopen without a table: the reservation number, dishes without desk",
       "yudopen",
       "<a>1001</a><b/><c/><d>Y001</d><e/><f/><g><r qty=\"1\">01001</r></g>",
       {"YDDD 012", "1 Y001    U1      ", Blanks(25),
        Blanks(8) + "01001 1    " + Blanks(13) + Blanks(5) + Blanks(26)}},
      {"addyud: the table, then the reservation",
       "addyud",
       "<a>1001</a><b/><c/><d>12345678</d><e>A0012</e><grmc>李四</grmc>"
       "<lxdh>13800138000</lxdh><ydlx>午餐</ydlx><rens>6</rens>"
       "<jcsj>2026-12-15 12:00</jcsj><beiz>靠窗</beiz>",
       {"YD   012", "A0012U1      ",
        "12345678  " + G("李四") + Blanks(12) + "13800138000 " + G("午餐") +
            "    6  2026-12-15 12:00 " + G("靠窗") + Blanks(36)}},
  };
  // SCOPED_TRACE tags any mismatch with the case's label, since all cases share one test body.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Send(c.cmd, c.data), c.want);
  }
}

// With an empty <d>, addyud still writes a reservation number on the third gate line.
TEST_F(ReservationCommandsTest, ANewReservationGetsANumberOfTheClock) {
  const std::vector<std::string> lines =
      Send("addyud", "<a/><b/><c/><d/><e>A012</e>");
  ASSERT_EQ(lines.size(), 3u);
  // The number's field is the first ten bytes of that line.
  const std::string number = lines[2].substr(0, 10);
  // The first non-digit at index 8 means the number has exactly eight digits; the next check shows
  // the other two bytes are blanks.
  EXPECT_EQ(number.find_first_not_of("0123456789"), 8u) << number;
  EXPECT_EQ(number.substr(8), "  ");
}

TEST_F(ReservationCommandsTest, AnswersBecomeTheirReplies) {
  // The fields sit at the given columns; the expected reply copies ydlx into dwmc as well, and
  // deskid into deskname.
  const std::string list_line = GbkLine({{1, "Y001"},
                                         {13, "李四"},
                                         {29, "13800138000"},
                                         {41, "午餐"},
                                         {49, "6"},
                                         {52, "2026-12-15 12:00"},
                                         {69, "A0012"},
                                         {74, "1"},
                                         {76, "2026-12-14 09:00"},
                                         {93, "200"},
                                         {102, "靠窗"}});
  // The code, quantity and taste become the row's text, qty and kw; the field at column 14 yields
  // Exp="1" and fs="1".
  const std::string dish_line =
      GbkLine({{1, "01001"}, {6, "2"}, {14, "1%!"}, {18, "少辣"}});
  const std::string info = "<a>1001</a><b/><c/><d>Y001</d><e>A0012</e>";
  const std::string open = "<a>1001</a><b/><c/><d>Y001</d><e>A0012</e>";
  // addyud's reply gives the table as <desk>, with the request's waiter 1001 and an empty bill.
  const std::string add = "<a>1001</a><b/><c/><d>1</d><e>A0012</e>";
  CheckAnswers({
      {"yudquery: one reservation; short lines give none",
       "yudquery",
       "<param2>20261215</param2>",
       {"YDHZ 012", G("共1条"), list_line, "  12345  "},
       "<yud grmc=\"李四\" lxdh=\"13800138000\" ydlx=\"午餐\" dwmc=\"午餐\" "
       "rens=\"6\" jcsj=\"2026-12-15 12:00\" deskid=\"A0012\" "
       "deskname=\"A0012\" isrx=\"1\" ydsj=\"2026-12-14 09:00\" amt=\"200\" "
       "beiz=\"靠窗\">Y001</yud><msg>共1条</msg>"},
      {"yudquery against this back-end: the refusal as the message",
       "yudquery",
       "<param2>20261215</param2>",
       {"YDHZ 012", G("YDHZ此功能未启用.")},
       "<msg>YDHZ此功能未启用.</msg>"},
      {"yudquery without a line 2",
       "yudquery",
       "<param2>20261215</param2>",
       {"YDHZ 012"},
       "<msg>无内容</msg>"},
      {"yudinfo: this back-end's fixed sample",
       "yudinfo",
       info,
       {"THYD 012", G("张三"), "13800138000", "2026-12-15 11:00",
        "2026-12-15 12:00", "6"},
       "<yud deskid=\"A0012\" dwmc=\"张三\" lxdh=\"13800138000\" "
       "ydsj=\"2026-12-15 11:00\" grmc=\"张三\" jcsj=\"2026-12-15 12:00\" "
       "rens=\"6\">Y001</yud><bz/><desk><row rens=\"6\">A0012</row></desk>"
       "<caip/>"},
      {"yudinfo with a dish: a set item served at once",
       "yudinfo",
       info,
       {"THYD 012", G("张三"), "138", "d1", "d2", "6", dish_line},
       "<yud deskid=\"A0012\" dwmc=\"张三\" lxdh=\"138\" ydsj=\"d1\" "
       "grmc=\"张三\" jcsj=\"d2\" rens=\"6\">Y001</yud><bz/><desk><row "
       "rens=\"6\">A0012</row></desk><caip><row qty=\"2\" kw=\"少辣\" "
       "Exp=\"1\" fs=\"1\">01001</row></caip>"},
      {"yudinfo refused: an empty reply",
       "yudinfo",
       info,
       {"THYD 012", G("THYD此功能未启用.")},
       ""},
      {"yudopen: this back-end's acknowledgement",
       "yudopen",
       open,
       {"YDDD 012", G("预定抵达成功")},
       "<xiaofid>A0012</xiaofid><deskid>A0012</deskid>"},
      {"yudopen refused",
       "yudopen",
       open,
       {"YDDD 012", G("预定单不存在")},
       ErrorData("yudopen", "预定单不存在")},
      {"yudopen against a back-end without it",
       "yudopen",
       open,
       {"YDDD 012", G("YDDD此功能未启用.")},
       ErrorData("yudopen", "YDDD此功能未启用.")},
      {"addyud: the table and line 2",
       "addyud",
       add,
       {"YD   012", G("预定成功")},
       "<desk waiter=\"1001\" bill=\"\">A0012</desk><msg>预定成功</msg>"},
      {"addyud against this back-end",
       "addyud",
       add,
       {"YD   012", G("YD此功能未启用.")},
       ErrorData("addyud", "YD此功能未启用.")},
  });
}

}  // namespace
}  // namespace gateway::protocol
