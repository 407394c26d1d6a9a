/*
 * Converts between calendar fields, text of the form "YYYY-MM-DD[ |T]hh:mm[:ss[.fff]][zone]" and
 * DateTime values counted as a duration from the local_days epoch. ParseDateTime reads fixed-width
 * digit groups with Digits and separators with Expect, then hands the fields to MakeDateTime,
 * which does all range checking. FormatDateTime goes the other way and writes milliseconds only
 * when they are nonzero.
 */
#include "platform/db/date_time.h"

#include <cstdio>

namespace platform::db {
namespace {

using namespace std::chrono;

// Reads exactly `count` digits at `pos`; advances `pos`.
std::optional<int> Digits(std::string_view text, std::size_t& pos, int count) {
  // Fails before reading when fewer than count characters remain, so text[pos + i] stays in
  // bounds; pos advances only on success.
  if (pos + count > text.size()) return std::nullopt;
  int value = 0;
  for (int i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  pos += count;
  return value;
}

// On a mismatch or at the end of the text pos is left unchanged, which lets callers probe for
// optional separators.
bool Expect(std::string_view text, std::size_t& pos, char c) {
  if (pos < text.size() && text[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

}  // namespace

DateTime ZeroDateTime() {
  return DateTime(local_days(year(1899) / December / 30).time_since_epoch());
}

std::optional<DateTime> MakeDateTime(int y, int mo, int d, int h, int mi, int s,
                                     int ms) {
  // year_month_day::ok() rejects impossible dates such as 2023-02-29 or month 13, so no separate
  // day-of-month check is needed.
  const year_month_day date{year(y), month(static_cast<unsigned>(mo)),
                            day(static_cast<unsigned>(d))};
  if (!date.ok() || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59 ||
      ms < 0 || ms > 999) {
    return std::nullopt;
  }
  return DateTime(local_days(date).time_since_epoch()) + hours(h) +
         minutes(mi) + seconds(s) + milliseconds(ms);
}

std::optional<DateTime> ParseDateTime(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // Because surrounding spaces are trimmed, the final length check rejects only other leftover
  // characters.
  std::size_t pos = 0;
  const auto y = Digits(text, pos, 4);
  if (!y || !Expect(text, pos, '-')) return std::nullopt;
  const auto mo = Digits(text, pos, 2);
  if (!mo || !Expect(text, pos, '-')) return std::nullopt;
  const auto d = Digits(text, pos, 2);
  if (!d) return std::nullopt;
  int h = 0, mi = 0, s = 0, ms = 0;
  // A date alone means midnight; a time part needs hours and minutes, and seconds are optional.
  if (pos < text.size() && (text[pos] == ' ' || text[pos] == 'T')) {
    ++pos;
    const auto hh = Digits(text, pos, 2);
    if (!hh || !Expect(text, pos, ':')) return std::nullopt;
    const auto mm = Digits(text, pos, 2);
    if (!mm) return std::nullopt;
    h = *hh;
    mi = *mm;
    if (Expect(text, pos, ':')) {
      const auto ss = Digits(text, pos, 2);
      if (!ss) return std::nullopt;
      s = *ss;
      if (Expect(text, pos, '.')) {
        // Fraction digits are weighted 100, 10 and 1, so ".25" gives 250 ms. Later digits get
        // scale 0 and add nothing, so ".1239" gives 123 ms.
        int scale = 100;
        bool any = false;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
          ms += (text[pos] - '0') * scale;
          scale /= 10;
          any = true;
          ++pos;
        }
        if (!any) return std::nullopt;
      }
    }
    // A zone the server appended ("+08", "+05:30", "Z") is dropped: the
    // value is already the restaurant's wall clock.
    if (pos < text.size()) {
      const char c = text[pos];
      // 'Z' is accepted only as the final character; anywhere else it is left unconsumed and the
      // length check rejects it.
      if (c == 'Z' && pos + 1 == text.size()) {
        pos = text.size();
      } else if (c == '+' || c == '-') {
        ++pos;
        // An offset needs two hour digits, then optionally two minute digits with or without a
        // colon: "+0530" and "+05:30" pass, but "+053" fails.
        if (!Digits(text, pos, 2)) return std::nullopt;
        if (Expect(text, pos, ':')) {
          if (!Digits(text, pos, 2)) return std::nullopt;
        } else if (pos < text.size()) {
          if (!Digits(text, pos, 2)) return std::nullopt;
        }
      }
    }
  }
  if (pos != text.size()) return std::nullopt;
  return MakeDateTime(*y, *mo, *d, h, mi, s, ms);
}

std::string FormatDateTime(DateTime time) {
  // Flooring to whole days keeps time - day_point non-negative, so the clock fields stay in range
  // even for times before the epoch.
  const auto day_point = floor<days>(time);
  const year_month_day date{day_point};
  const hh_mm_ss<milliseconds> clock{time - day_point};
  char buffer[40];
  const int ms = static_cast<int>(clock.subseconds().count());
  // "2024-03-01 08:15:00" has no fraction, while 250 ms gives "2024-03-01 08:15:00.250".
  if (ms != 0) {
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02d:%02d:%02d.%03d",
                  static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()), ms);
  } else {
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02d:%02d:%02d",
                  static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
  }
  return buffer;
}

}  // namespace platform::db
