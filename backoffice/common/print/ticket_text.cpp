/*
 * Builds GBK ticket lines in which a line's width is its byte count. Gbk converts from UTF-8. The
 * padding helpers clamp a negative count to zero, so text that is too long runs past the edge and
 * is never cut. The time formatters split a DateTime into civil fields through CivilOf, then print
 * fixed-width numbers. CancelledDishLines puts Pair, Num, Money2 and TicketMark together into the
 * cancelled block, and TicketText joins finished lines into one job string.
 */
#include "backoffice/common/print/ticket_text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/money/money_text.h"
#include "platform/text/cp936.h"
#include "platform/text/fixed_width.h"

namespace backoffice::common {
namespace {

struct Civil {
  int year, month, day, hour, minute, second;
};

Civil CivilOf(platform::db::DateTime time) {
  // Both steps use floor, not a cast, so the remainder `time - day` is never negative and any
  // fraction of a second is dropped.
  const auto day = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss clock{
      std::chrono::floor<std::chrono::seconds>(time - day)};
  return {static_cast<int>(date.year()),
          static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day())),
          static_cast<int>(clock.hours().count()),
          static_cast<int>(clock.minutes().count()),
          static_cast<int>(clock.seconds().count())};
}

}  // namespace

GbkText Gbk(std::string_view utf8) { return platform::text::ToGbk(utf8); }

int Width(const GbkText& text) { return static_cast<int>(text.size()); }

GbkText Blanks(int count) {
  return GbkText(
      std::string(static_cast<std::size_t>(std::max(count, 0)), ' '));
}

GbkText Hyphens(int count) {
  return GbkText(
      std::string(static_cast<std::size_t>(std::max(count, 0)), '-'));
}

GbkText RightAligned(const GbkText& text, int width) {
  // When `text` is wider than `width`, Blanks gets a negative count and adds nothing, so the text
  // comes back whole.
  return Blanks(width - Width(text)) + text;
}

GbkText Pair(const GbkText& label, const GbkText& amount, int width) {
  // Example: a 4-byte label, the 5-byte amount "12.50" and width 32 give 23 blanks. When label and
  // amount together exceed `width`, they touch with no blank between them.
  return label + Blanks(width - Width(label) - Width(amount)) + amount;
}

GbkText PairNegative(const GbkText& label, platform::money::Money amount,
                     int width) {
  const GbkText money = Money2(amount);
  // The extra -1 keeps one byte for the minus sign, so the money still ends at the right edge:
  // label 4, "12.50" and width 32 give 22 blanks.
  return label + Blanks(width - Width(label) - Width(money) - 1) +
         GbkText("-") + money;
}

GbkText CutGbk(const GbkText& text, int width) {
  if (Width(text) <= width) return text;
  // Only reached when the text is too long, so a width of zero or less always gives an empty line.
  if (width <= 0) return GbkText();
  return platform::text::CopyGbk(text, 1, static_cast<std::size_t>(width));
}

GbkText Money2(platform::money::Money amount) {
  return GbkText(platform::money::FormatMoney2(amount));
}

GbkText Num(platform::money::Money amount) {
  return GbkText(platform::money::FormatMoney(amount));
}

std::string MonthDayMinute(platform::db::DateTime time) {
  const Civil c = CivilOf(time);
  char text[80];
  std::snprintf(text, sizeof text, "%02d-%02d %02d:%02d", c.month, c.day,
                c.hour, c.minute);
  return text;
}

std::string ShortDateMinute(platform::db::DateTime time) {
  const Civil c = CivilOf(time);
  char text[80];
  // `year % 100` gives the two-digit year, so 2024-06-01 18:50 prints as "24-06-01 18:50".
  std::snprintf(text, sizeof text, "%02d-%02d-%02d %02d:%02d", c.year % 100,
                c.month, c.day, c.hour, c.minute);
  return text;
}

std::string ShortDateSecond(platform::db::DateTime time) {
  const Civil c = CivilOf(time);
  char text[80];
  std::snprintf(text, sizeof text, "%02d-%02d-%02d %02d:%02d:%02d",
                c.year % 100, c.month, c.day, c.hour, c.minute, c.second);
  return text;
}

std::string TimeOfDay(platform::db::DateTime time) {
  const Civil c = CivilOf(time);
  char text[80];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", c.hour, c.minute,
                c.second);
  return text;
}

std::string IsoDate(platform::db::DateTime time) {
  const Civil c = CivilOf(time);
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", c.year, c.month, c.day);
  return text;
}

std::string TicketMark(int status) {
  if (status == 2) return "▲";
  if (status == 3) return "★";
  return "";
}

GbkText MarkedDishName(const TicketDishLine& line, int discount_rate,
                       bool whole_bill) {
  const GbkText name = Gbk(line.Dish_Name);
  // The checks run in order: free beats the line's own discount, which beats the bill discount. A
  // free line with its own discount therefore gets no mark. With rate 88, not whole-bill, a
  // discountable line that is not excluded gets "%"; at rate 100 it gets none.
  if (line.Dish_Statue_Free) return name;
  if (line.dishdiscount) return GbkText("z") + name;
  if (!line.ifNotAllBillDst && discount_rate < 100 &&
      (whole_bill || line.Dish_IfDiscount)) {
    return GbkText("%") + name;
  }
  return name;
}

std::vector<GbkText> CancelledDishLines(
    const std::vector<TicketCancelLine>& cancels, int width) {
  // The heading and the empty line come first even when `cancels` is empty; in that case they are
  // the whole result.
  std::vector<GbkText> lines{Gbk("退单明细:"), GbkText()};
  int i = 0;
  for (const TicketCancelLine& line : cancels) {
    const GbkText money = Money2(line.Dish_SubTotal);
    lines.push_back(
        Pair(Gbk(std::to_string(++i) + "." +
                 TicketMark(line.Bill_CurrentStatus) + line.Dish_Name),
             Num(line.Dish_Amount) + Gbk(line.Dish_Unit) +
                 Blanks(9 - Width(money)) + money,
             width));
    // This line is indented two blanks and is not cut to `width`, for example "  24-06-01 18:50:01
    // 客人不要".
    lines.push_back(Gbk("  " + ShortDateSecond(line.CancelDishTime) + " " +
                        line.Dish_CancelReason));
  }
  return lines;
}

std::string TicketText(const std::vector<GbkText>& lines) {
  std::string text;
  for (const GbkText& line : lines) {
    text += line.view();
    // Every line gets CR LF, the last one included.
    text += "\r\n";
  }
  return text;
}

}  // namespace backoffice::common
