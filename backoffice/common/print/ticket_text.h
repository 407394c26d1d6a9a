// The pieces the back-office tickets (checkout receipt, pre-bill) are made
// of: GBK lines whose widths count bytes (a Chinese character counts two),
// blanks and rules, label-and-amount lines, and the time and number forms
// printed on them. A negative number of blanks gives none. Pure functions;
// any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "backoffice/common/print/ticket_rows.h"
#include "platform/db/date_time.h"
#include "platform/money/money.h"
#include "platform/text/gbk_text.h"

namespace backoffice::common {

using platform::text::GbkText;

// UTF-8 -> GBK for ticket text.
GbkText Gbk(std::string_view utf8);

int Width(const GbkText& text);
GbkText Blanks(int count);
GbkText Hyphens(int count);

// `text` with blanks in front up to `width` bytes (nothing cut).
GbkText RightAligned(const GbkText& text, int width);
// `label` and `amount` at the two ends of a `width`-byte line.
GbkText Pair(const GbkText& label, const GbkText& amount, int width);
// `label`, then "-" and money(amount) ending at the right edge.
GbkText PairNegative(const GbkText& label, platform::money::Money amount,
                     int width);

// `text` cut to at most `width` bytes without splitting a character.
GbkText CutGbk(const GbkText& text, int width);

// money(x): two decimals ("%.2f"); num(x): the shortest decimal form (12,
// 12.5).
GbkText Money2(platform::money::Money amount);
GbkText Num(platform::money::Money amount);

// Time forms: "MM-DD hh:mm", "YY-MM-DD hh:mm", "YY-MM-DD hh:mm:ss",
// "hh:mm:ss", "YYYY-MM-DD".
std::string MonthDayMinute(platform::db::DateTime time);
std::string ShortDateMinute(platform::db::DateTime time);
std::string ShortDateSecond(platform::db::DateTime time);
std::string TimeOfDay(platform::db::DateTime time);
std::string IsoDate(platform::db::DateTime time);

// The mark of a bill or cancelled line by its state: "▲" for 2, "★" for 3,
// else nothing.
std::string TicketMark(int status);

// A dish line's name with its discount mark: "z" for a line with its own
// discount, "%" for a discountable line of a bill discounted below 100 (a
// whole-bill discount, `whole_bill`, takes every line not excluded from it);
// free lines take none.
GbkText MarkedDishName(const TicketDishLine& line, int discount_rate,
                       bool whole_bill);

// The cancelled dishes' block on a `width`-byte line: "退单明细:", an empty
// line, then per line "i.<mark><name>" with quantity, unit and money(sub
// total) at the right edge (the money 9 wide), and a line of its time and
// reason.
std::vector<GbkText> CancelledDishLines(
    const std::vector<TicketCancelLine>& cancels, int width);

// The print job of `lines`: every line followed by CR LF.
std::string TicketText(const std::vector<GbkText>& lines);

}  // namespace backoffice::common
