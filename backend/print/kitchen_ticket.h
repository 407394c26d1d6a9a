// The kitchen ticket of an order (DC): GBK lines laid out by the ticket
// printer profile, every width counted in bytes (a Chinese character counts
// two), a negative number of blanks giving none; and the choice of the
// printer that prints it. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backoffice/common/data/counter_printer.h"
#include "platform/text/gbk_text.h"

namespace backend {

class KitchenTicket {
 public:
  // `profile` must outlive the ticket. `double_height_items`: SB52.
  KitchenTicket(const backoffice::common::PrinterProfile& profile,
                bool double_height_items);

  // The title: "点单" for a bill's first order, "加单" for a further one,
  // centred in the double-width line after the shop's short name.
  void AddTitle(std::string_view short_name, bool first_order);
  // The head: the table caption in double size, the bill number and time
  // ("YY-MM-DD hh:mm"), `information` between two rules, the column head.
  void AddHead(std::string_view caption, std::string_view bill_id,
               std::string_view time, std::string_view information);
  // One booked line: name (a set member's after "┗"), unit right-aligned in
  // 9 bytes and quantity in 8.
  void AddItem(std::string_view name, bool member, std::string_view unit,
               std::string_view quantity);
  // A note under an item ("    等叫；", "    口味:...").
  void AddNote(std::string_view text);
  // The foot: a rule, "订餐电话:%s" when `tel` is not empty, the blank lines
  // and the cut.
  void AddFoot(std::string_view tel);

  const std::vector<platform::text::GbkText>& lines() const { return lines_; }
  // The print job: every line followed by CR LF.
  platform::text::GbkText Text() const;

 private:
  void Add(platform::text::GbkText line) { lines_.push_back(std::move(line)); }
  platform::text::GbkText Rule() const;

  const backoffice::common::PrinterProfile& profile_;
  bool double_height_items_;
  std::vector<platform::text::GbkText> lines_;
};

// `count` blanks; none for a count of 0 or less.
platform::text::GbkText Blanks(int count);

// The information line of the head: "厅:%d " (with `hall`), "人数:%d ",
// "服务:%s " and "操作:%s ", each part only when its switch asks for it.
std::string TicketInformation(bool show_hall, int hall, int guests,
                              bool show_waiter, std::string_view waiter,
                              bool show_inputer, std::string_view inputer);

// Where the counters of the restaurant print: entry k-1 of both lists is
// counter k.
struct CounterList {
  const std::vector<std::string>& names;
  const std::vector<std::string>& addresses;
  std::string_view this_computer;
};

// The printer of counter `k` (1-based, in range): the local "PXQT" when the
// counter is this computer, else the share "\\ADDRESS\PXQT" (its name when it
// has no address).
std::string CounterPrinterName(const CounterList& counters, int k);

struct TicketPrinterChoice {
  std::optional<std::string> printer;  // nullopt: print nothing
  std::string log_line;                // for the request log; may be empty
};

// The printer of an order's kitchen ticket: the table's HandsetPort when it
// is not blank; else the counter of the table's HsPrintKtBillCmpt when it is
// one of the counters ("%s 打印到餐桌指定款台出单%s."); else the handset's
// counter, 1 when it is no number ("%s 打印到手持隶属款台出单%s."); else none
// ("%d 手持隶属款台错误."). `hand_set` is the handset text of the request.
TicketPrinterChoice ChooseTicketPrinter(const CounterList& counters,
                                        std::string_view handset_port,
                                        long long table_counter,
                                        std::string_view hand_set_counter,
                                        std::string_view hand_set);

}  // namespace backend
