#include "gateway/data/request_numbering.h"

#include <algorithm>
#include <limits>

#include "gateway/data/mobile_mgr.h"
#include "gateway/data/recent_sendings.h"
#include "gateway/data/year_month_internal.h"
#include "platform/text/number_text.h"

namespace gateway::data {
namespace {

using platform::text::StrToIntDefault;

// Gaps of the count longer than this are not recorded: their numbers can no
// longer be sent.
constexpr std::int64_t kMaxGapRecorded = 255;

std::int32_t AddClamped(std::int32_t value, std::int64_t delta) {
  const std::int64_t sum = static_cast<std::int64_t>(value) + delta;
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                               std::numeric_limits<std::int32_t>::max()));
}

// Where running number `number` stands in the device's recorded gaps
// ("5,6,9,"); npos when it is none of them.
std::size_t GapAt(const Mobile& device, std::int64_t number) {
  const std::string entry = std::to_string(number) + ",";
  for (std::size_t at = device.Missing.find(entry); at != std::string::npos;
       at = device.Missing.find(entry, at + 1)) {
    if (at == 0 || device.Missing[at - 1] == ',') return at;
  }
  return std::string::npos;
}

// Whether running number `number` is one the device's count has not used:
// the number it expects next or above, or a recorded gap.
bool IsNewToCount(const Mobile& device, std::int64_t number) {
  return number >= device.DishCount ||
         GapAt(device, number) != std::string::npos;
}

bool FarAhead(const Mobile& device, std::int64_t number) {
  return number - device.DishCount > kMaxNumberAhead;
}

// "12月17日" of a date "yyyymmdd".
std::string MonthDayText(const std::string& date) {
  return std::to_string(StrToIntDefault(date.substr(4, 2), 0)) + "月" +
         std::to_string(DayOfDate(date)) + "日";
}

std::string TooOldRefusal(const std::string& number, const std::string& date) {
  return "单号 " + number + " 首次发送于 " + MonthDayText(date) + ",已超过 " +
         std::to_string(kIdentityDays) + " 天,不能再次发送.";
}

}  // namespace

NumberingDays NumberingDaysOf(std::chrono::system_clock::time_point now) {
  constexpr auto kDay = std::chrono::hours(24);
  return {DateOf(now), DateOf(now - kDay), DateOf(now - kIdentityDays * kDay),
          DateOf(now - kKeptSendingDays * kDay)};
}

int DayOfDate(std::string_view date) {
  return StrToIntDefault(date.substr(std::min<std::size_t>(6, date.size())), 0);
}

bool CheckOrderNumber(Mobile& device, std::string_view order_number) {
  const std::int32_t number = StrToIntDefault(order_number, 0);
  const std::int32_t expected = device.DishCount;
  if (number >= expected) {
    if (FarAhead(device, number)) return false;
    const std::int64_t gap = static_cast<std::int64_t>(number) - expected;
    if (gap > 0 && gap <= kMaxGapRecorded) {
      for (std::int32_t skipped = expected; skipped < number; ++skipped) {
        device.Missing += std::to_string(skipped) + ",";
      }
    }
    device.DishCount = AddClamped(number, 1);
    return true;
  }
  // Below the expected number: only a recorded gap may still arrive.
  const std::size_t at = GapAt(device, number);
  if (at == std::string::npos) return false;
  device.Missing.erase(at, std::to_string(number).size() + 1);
  return true;
}

KeyDay FirstSending(Mobile& device, std::int64_t number,
                    const NumberingDays& days) {
  const std::string text = std::to_string(number);
  if (FarAhead(device, number)) {
    return {0, number,
            "单号 " + text + " 远大于本机的下一单号 " +
                std::to_string(device.DishCount) + ",未执行,请重新登录."};
  }
  const bool is_new = IsNewToCount(device, number);
  const std::optional<Sending> first =
      device.Sent.FindNumber(number, days.kept_since);
  // A number new to the count that was sent in an earlier month is that
  // month's request: the count starts again each month.
  if (first && (!is_new || first->date.substr(0, 6) == device.Date)) {
    if (first->date < days.identity_since) {
      return {0, number, TooOldRefusal(text, first->date)};
    }
    return {DayOfDate(first->date), number, std::nullopt};
  }
  if (!is_new) {
    // Sent before, but when is no longer known (the sendings of a registry
    // written before they were kept, or lost with a restored folder): under
    // today's key it would be booked again, so it goes with the key of no
    // day, which the back-end answers from what it booked.
    return {0, number, std::nullopt};
  }
  device.Sent.AddNumber(number, days.today, days.kept_since);
  device.SentAdded += text + "@" + days.today + ",";
  return {DayOfDate(days.today), number, std::nullopt};
}

KeyDay GatewayNumber(Mobile& device, std::string_view fingerprint,
                     std::string_view seq, const NumberingDays& days) {
  RecentSendings& given = device.GateSent;
  if (const std::optional<Sending> first =
          given.Find(fingerprint, days.kept_since)) {
    if (first->date < days.identity_since) {
      return {0, first->number,
              TooOldRefusal("G" + std::to_string(first->number), first->date)};
    }
    return {DayOfDate(first->date), first->number, std::nullopt};
  }
  device.GateCount = AddClamped(device.GateCount, 1);
  const Sending sending{std::string(fingerprint), days.today, device.GateCount,
                        platform::text::DigitsValue(seq).value_or(-1)};
  device.GateAdded += RecentSendings::EntryText(sending);
  given.Add(sending, days.kept_since);
  given.DropRetiredBefore(days.yesterday);
  return {DayOfDate(days.today), device.GateCount, std::nullopt};
}

bool NoteRequestNumber(Mobile& device, std::string_view seq, bool login,
                       const NumberingDays& days) {
  const std::optional<std::int64_t> number = platform::text::DigitsValue(seq);
  if (!number) return false;
  if (!login) {
    device.HighSeq = std::max(device.HighSeq, *number);
    return false;
  }
  const std::int64_t highest =
      std::max(device.HighSeq, device.GateSent.HighestSeq());
  device.HighSeq = *number;
  if (*number >= highest) return false;
  // What it sent before is no longer sent again under these fingerprints;
  // the numbers it was given stay counted. Kept at once: a gateway started
  // again before its next request must not find them.
  device.GateSent.Retire();
  device.GateSent.DropRetiredBefore(days.yesterday);
  device.GateAdded += "!,";
  return true;
}

void ReplaySendings(Mobile& device, std::string_view sent_added,
                    std::string_view gate_added, const NumberingDays& days) {
  if (!sent_added.empty()) {
    for (const Sending& sending : RecentSendings(sent_added).All()) {
      device.Sent.AddNumber(sending.number, sending.date, days.kept_since);
    }
  }
  if (!gate_added.empty()) {
    RecentSendings& given = device.GateSent;
    std::size_t begin = 0;
    while (begin < gate_added.size()) {
      std::size_t end = gate_added.find(',', begin);
      if (end == std::string_view::npos) end = gate_added.size();
      const std::string_view entry = gate_added.substr(begin, end - begin);
      if (entry == "!") {
        given.Retire();
      } else {
        for (const Sending& sending : RecentSendings(entry).All()) {
          given.Add(sending, days.kept_since);
        }
      }
      begin = end + 1;
    }
    given.DropRetiredBefore(days.yesterday);
  }
}

}  // namespace gateway::data
