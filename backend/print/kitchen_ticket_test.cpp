/*
 * Checks the printer choice against a three-counter list whose first name matches this computer
 * only when letter case is ignored. It also checks the switches of the information line, and the
 * byte-counted layout of a ticket under a profile too narrow for its content.
 */
#include "backend/print/kitchen_ticket.h"

#include <gtest/gtest.h>

#include "platform/text/cp936.h"

namespace backend {
namespace {

TEST(ChooseTicketPrinterTest, FollowsTheTableThenTheHandsetsCounter) {
  const std::vector<std::string> names = {"POS1", "POS2", "BAR"};
  // The third counter has no address, so it is reached by name.
  const std::vector<std::string> addresses = {"127.0.0.1", "192.168.1.12", ""};
  const CounterList counters{names, addresses, "pos1"};
  struct Case {
    const char* why;
    const char* port;
    long long table_counter;
    const char* hand_counter;
    std::optional<std::string> printer;
    const char* log;
  };
  // For example, table counter 4 exceeds the three counters, so handset text "2" selects counter 2
  // instead.
  const Case cases[] = {
      {"the table's own printer comes first", "KITCHEN1", 2, "1", "KITCHEN1",
       ""},
      {"a blank port is none", "  ", 2, "1", "\\\\192.168.1.12\\PXQT",
       "1 打印到餐桌指定款台出单\\\\192.168.1.12\\PXQT."},
      {"a counter without an address is reached by name", "", 3, "1",
       "\\\\BAR\\PXQT", "1 打印到餐桌指定款台出单\\\\BAR\\PXQT."},
      {"this computer prints locally (names without case)", "", 0, "1", "PXQT",
       "1 打印到手持隶属款台出单PXQT."},
      {"a table counter outside the list falls to the handset's", "", 4, "2",
       "\\\\192.168.1.12\\PXQT",
       "1 打印到手持隶属款台出单\\\\192.168.1.12\\PXQT."},
      {"a handset counter that is no number is 1", "", 0, "x", "PXQT",
       "1 打印到手持隶属款台出单PXQT."},
      {"a handset counter outside the list prints nothing", "", 0, "5",
       std::nullopt, "5 手持隶属款台错误."},
      {"nor does 0", "", 0, "0", std::nullopt, "0 手持隶属款台错误."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const TicketPrinterChoice choice = ChooseTicketPrinter(
        counters, c.port, c.table_counter, c.hand_counter, "1");
    EXPECT_EQ(choice.printer, c.printer);
    EXPECT_EQ(choice.log_line, c.log);
  }
}

TEST(TicketInformationTest, ShowsWhatTheSwitchesAskFor) {
  EXPECT_EQ(TicketInformation(false, 1, 4, true, "0001", true, "0002"),
            "人数:4 服务:0001 操作:0002 ");
  // Guests are printed even when 0; only hall, waiter and operator have switches.
  EXPECT_EQ(TicketInformation(true, 2, 0, false, "0001", false, "0002"),
            "厅:2 人数:0 ");
}

TEST(KitchenTicketTest, CountsBytesAndNeverGivesNegativeBlanks) {
  backoffice::common::PrinterProfile profile;
  profile.CmdDbWdAndHt = platform::text::GbkText("\x1b!\x30");
  profile.CmdDbHt = platform::text::GbkText("\x1b!\x10");
  profile.NrCHarNum = 20;  // narrower than the column head needs
  profile.WdCHarNum = 6;
  KitchenTicket ticket(profile, true);
  // The 8-byte name in 6 double-width bytes gives (6-8-4)/2 = -3, so no blanks are added before
  // it.
  ticket.AddTitle("千味小馆", true);
  // The 18-byte name gives 20-18-17 = -15, so no blanks; "份" is then padded to 9 with 7 blanks and
  // "1.5" to 8 with 5.
  ticket.AddItem("一个很长很长的菜名", false, "份", "1.5");
  ticket.AddFoot("");
  const auto& lines = ticket.lines();
  // The lines are the title, the item, the rule and the cut: the empty telephone adds no line and
  // the default SpaceCount adds none either.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(platform::text::FromGbk(lines[0]), "\x1b!\x30千味小馆点单");
  EXPECT_EQ(platform::text::FromGbk(lines[1]),
            "\x1b!\x10一个很长很长的菜名       份     1.5");
  EXPECT_EQ(lines[2].bytes(), std::string(20, '-'));  // no telephone line
  // The final cut line contributes only its CR LF here, so the text ends with two in a row.
  EXPECT_EQ(ticket.Text().bytes().substr(ticket.Text().size() - 4), "\r\n\r\n");
}

}  // namespace
}  // namespace backend
