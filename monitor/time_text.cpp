/*
 * Turns day-based moments and millisecond lengths into text through one shared locale format.
 * Times of day are first reduced to a whole second, so timeText and secondOfDay cannot disagree.
 */
#include "monitor/time_text.h"

#include <chrono>
#include <cmath>

#include "logformat/log_time_format.h"
#include "monitor/trimmed_text.h"

namespace kvz::monitor {
namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;

// The formats of the process's LC_TIME locale, as the log writes them; all UTF-8 (the only
// character set of the locales KVZ supports).
const logformat::LogTimeFormat& userFormat() {
  return logformat::LogTimeFormat::current();
}

}  // namespace

QString dateText(platform::DateTime moment) {
  // floor rather than truncation: -0.25 falls in day -1, not day 0.
  const platform::CivilDate date = platform::civilFromDays(std::int64_t(std::floor(moment)));
  const std::chrono::year_month_day day(std::chrono::year(date.year),
                                        std::chrono::month(date.month), std::chrono::day(date.day));
  return QString::fromStdString(userFormat().writeDate(day));
}

std::int64_t secondOfDay(platform::DateTime value) {
  const auto milliseconds = std::int64_t(std::llround(std::fabs(value) * double(kMsPerDay)));
  // The remainder is taken after rounding: 0.999999999 becomes 86,400,000 ms and wraps to second
  // 0, not 86400.
  return milliseconds % kMsPerDay / 1000;
}

QString timeText(platform::DateTime value) {
  return QString::fromStdString(userFormat().writeTime(secondOfDay(value)));
}

QString durationText(std::int64_t milliseconds) {
  // A negative length shows as zero; 25,999 ms gives 25 seconds.
  if (milliseconds < 0) milliseconds = 0;
  return QString::fromStdString(userFormat().writeLength(milliseconds / 1000));
}

QString trimmedDateText(platform::DateTime moment) {
  return withoutOuterControls(dateText(moment));
}

}  // namespace kvz::monitor
