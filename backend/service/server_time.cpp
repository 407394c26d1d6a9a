/*
 * Keeps the server's clock as the last value set plus the steady-clock time since then, and
 * formats it in a full form and a short form. Set stores both the civil time and the steady
 * reading; value adds the whole seconds elapsed, so changes to this computer's wall clock have no
 * effect.
 */
#include "backend/service/server_time.h"

#include <cstdio>

#include "platform/db/date_time.h"

namespace backend {

using namespace std::chrono;

ServerTime::ServerTime(const platform::core::Clock& clock)
    : clock_(&clock),
      value_(sys_days(year(1899) / December / 30)),
      set_at_(clock.Steady()) {}

void ServerTime::Set(Civil civil) {
  value_ = civil;
  set_at_ = clock_->Steady();
}

ServerTime::Civil ServerTime::value() const {
  const auto elapsed = clock_->Steady() - set_at_;
  // A steady time behind set_at_ counts as zero, and floor drops part seconds, so 2.5 s elapsed
  // adds 2 s.
  return value_ + floor<seconds>(elapsed < steady_clock::duration::zero()
                                     ? steady_clock::duration::zero()
                                     : elapsed);
}

std::string ServerTime::RunText() const {
  return platform::db::FormatDateTime(platform::db::DateTime(
      std::chrono::duration_cast<std::chrono::milliseconds>(
          value().time_since_epoch())));
}

std::string FormatShortDateTime(ServerTime::Civil civil, bool with_seconds) {
  const sys_days day = floor<days>(civil);
  const year_month_day date(day);
  // hh_mm_ss splits the seconds since midnight, and % 100 cuts the year to two digits, so 2026
  // prints as 26.
  const hh_mm_ss<seconds> clock(civil - day);
  char text[32];
  if (with_seconds) {
    std::snprintf(text, sizeof text, "%02d-%02u-%02u %02d:%02d:%02d",
                  static_cast<int>(date.year()) % 100,
                  static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
  } else {
    std::snprintf(text, sizeof text, "%02d-%02u-%02u %02d:%02d",
                  static_cast<int>(date.year()) % 100,
                  static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()));
  }
  return text;
}

}  // namespace backend
