/*
 * Builds a kitchen ticket as a list of GBK-encoded lines and picks the printer that should print
 * it. KitchenTicket holds a reference to the printer profile, whose byte widths (NrCHarNum for
 * normal lines, WdCHarNum for double-width ones) and control strings shape every line. Each Add
 * call appends lines in call order, so the ticket reads top to bottom in the order of the calls,
 * and Text joins the lines with CR LF. All padding is computed from GBK byte counts.
 * ChooseTicketPrinter and CounterPrinterName turn the counter settings into a local printer name
 * or a network share path, with a log line that explains the choice.
 */
#include "backend/print/kitchen_ticket.h"

#include <algorithm>

#include "platform/text/ascii_case.h"
#include "platform/text/cp936.h"
#include "platform/text/number_text.h"
#include "platform/text/trim.h"

namespace backend {

namespace {

using platform::text::GbkText;

// Converting before measuring makes every later width a count of encoded bytes rather than of
// UTF-8 bytes or characters.
GbkText G(std::string_view utf8) { return platform::text::ToGbk(utf8); }

int Width(const GbkText& text) { return static_cast<int>(text.size()); }

// Text as wide as `width` or wider comes back whole and is not cut, because Blanks gives none for
// a negative count; for example, "份" (2 bytes) in 9 gets 7 blanks.
GbkText RightAligned(const GbkText& text, int width) {
  return Blanks(width - Width(text)) + text;
}

}  // namespace

// The clamp stops a negative count from being cast to a huge size_t.
GbkText Blanks(int count) {
  return GbkText(
      std::string(count > 0 ? static_cast<std::size_t>(count) : 0, ' '));
}

KitchenTicket::KitchenTicket(const backoffice::common::PrinterProfile& profile,
                             bool double_height_items)
    : profile_(profile), double_height_items_(double_height_items) {}

// A negative NrCHarNum gives an empty rule.
GbkText KitchenTicket::Rule() const {
  return GbkText(std::string(
      static_cast<std::size_t>(std::max(0, profile_.NrCHarNum)), '-'));
}

void KitchenTicket::AddTitle(std::string_view short_name, bool first_order) {
  const GbkText name = G(short_name);
  // The 4 reserves the two 2-byte characters of the suffix. For example, WdCHarNum 6 with an
  // 8-byte name gives (6-8-4)/2 = -3, so there are no blanks and the line overflows rather than
  // being cut.
  Add(profile_.CmdInit + profile_.CmdDbWdAndHt +
      Blanks((profile_.WdCHarNum - Width(name) - 4) / 2) + name +
      G(first_order ? "点单" : "加单"));
}

void KitchenTicket::AddHead(std::string_view caption, std::string_view bill_id,
                            std::string_view time,
                            std::string_view information) {
  const GbkText caption_gbk = G(caption);
  Add(profile_.CmdDbWdAndHt +
      Blanks((profile_.WdCHarNum - Width(caption_gbk)) / 2) + caption_gbk);
  // Putting CmdInit on its own line leaves double size before the normal-width lines that follow.
  Add(profile_.CmdInit);
  Add(G("单号:" + std::string(bill_id) + "    时间:" + std::string(time)));
  Add(Rule());
  Add(G(information));
  Add(Rule());
  GbkText head = double_height_items_ ? profile_.CmdDbHt : GbkText();
  // The fixed parts take 9+8+4+5+4+4 = 34 bytes, so with NrCHarNum of at least 34 the head fills
  // the line exactly. Its last 9 and 8 bytes sit over AddItem's unit and quantity columns.
  head += Blanks(9) + G("项目名称") + Blanks(profile_.NrCHarNum - 34) +
          Blanks(4) + G("规 格") + Blanks(4) + G("数量");
  Add(std::move(head));
}

void KitchenTicket::AddItem(std::string_view name, bool member,
                            std::string_view unit, std::string_view quantity) {
  const GbkText text = G(member ? "┗" + std::string(name) : std::string(name));
  GbkText line = double_height_items_ ? profile_.CmdDbHt : GbkText();
  // The 17 is the 9 + 8 bytes of the right-aligned columns, so a name that fits leaves the line at
  // NrCHarNum bytes; a longer name gets no blanks and pushes the columns right.
  line += text + Blanks(profile_.NrCHarNum - Width(text) - 17) +
          RightAligned(G(unit), 9) + RightAligned(G(quantity), 8);
  Add(std::move(line));
}

void KitchenTicket::AddNote(std::string_view text) { Add(G(text)); }

void KitchenTicket::AddFoot(std::string_view tel) {
  // CmdInit here ends any double height left by the item lines before the rule.
  Add(profile_.CmdInit + Rule());
  if (!tel.empty()) Add(G("订餐电话:" + std::string(tel)));
  // SpaceCount lines of one blank each come before the cut command.
  for (int i = 0; i < profile_.SpaceCount; ++i) Add(GbkText(" "));
  Add(profile_.CmdCut);
}

GbkText KitchenTicket::Text() const {
  GbkText text;
  // The last line gets CR LF too.
  for (const GbkText& line : lines_) {
    text += line;
    text += GbkText("\r\n");
  }
  return text;
}

std::string TicketInformation(bool show_hall, int hall, int guests,
                              bool show_waiter, std::string_view waiter,
                              bool show_inputer, std::string_view inputer) {
  std::string text;
  // Every part ends with a space, and the trailing one is kept.
  if (show_hall) text = "厅:" + std::to_string(hall) + " ";
  text += "人数:" + std::to_string(guests) + " ";
  if (show_waiter) text += "服务:" + std::string(waiter) + " ";
  if (show_inputer) text += "操作:" + std::string(inputer) + " ";
  return text;
}

std::string CounterPrinterName(const CounterList& counters, int k) {
  // k must be in 1..names.size(), because names is indexed without a check.
  const std::size_t index = static_cast<std::size_t>(k) - 1;
  const std::string& name = counters.names[index];
  if (platform::text::EqualsIgnoringAsciiCase(name, counters.this_computer)) {
    return "PXQT";
  }
  // The addresses list may be shorter than names; a missing or empty address falls back to the
  // counter's name.
  const std::string& address =
      index < counters.addresses.size() ? counters.addresses[index] : name;
  return "\\\\" + (address.empty() ? name : address) + "\\PXQT";
}

TicketPrinterChoice ChooseTicketPrinter(const CounterList& counters,
                                        std::string_view handset_port,
                                        long long table_counter,
                                        std::string_view hand_set_counter,
                                        std::string_view hand_set) {
  TicketPrinterChoice choice;
  const std::string port(platform::text::TrimSpaceAndControls(handset_port));
  if (!port.empty()) {
    choice.printer = port;
    return choice;
  }
  const long long count = static_cast<long long>(counters.names.size());
  // The range is checked on the long long before the value is narrowed to int.
  if (table_counter > 0 && table_counter <= count) {
    choice.printer =
        CounterPrinterName(counters, static_cast<int>(table_counter));
    choice.log_line = std::string(hand_set) + " 打印到餐桌指定款台出单" +
                      *choice.printer + ".";
    return choice;
  }
  // A counter text that is not a number gives 1 (the test's "x" case).
  const int k = platform::text::StrToIntDefault(
      platform::text::TrimSpaceAndControls(hand_set_counter), 1);
  if (k >= 1 && k <= count) {
    choice.printer = CounterPrinterName(counters, k);
    choice.log_line = std::string(hand_set) + " 打印到手持隶属款台出单" +
                      *choice.printer + ".";
    return choice;
  }
  // The log starts with the parsed k instead of `hand_set`, and the printer stays nullopt.
  choice.log_line = std::to_string(k) + " 手持隶属款台错误.";
  return choice;
}

}  // namespace backend
