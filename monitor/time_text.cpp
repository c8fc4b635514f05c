#include "monitor/time_text.h"

#include <langinfo.h>

#include <cmath>
#include <ctime>
#include <string>

#include "monitor/trimmed_text.h"

namespace kvz::monitor {
namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;

// strftime with the process's LC_TIME locale; the result is in the locale's character set,
// which Qt 6 reads as UTF-8 (the only character set of the locales KVZ supports).
QString formatTime(const char* format, const std::tm& moment) {
  char buffer[256];
  const std::size_t length = std::strftime(buffer, sizeof buffer, format, &moment);
  return QString::fromLocal8Bit(buffer, qsizetype(length));
}

std::tm timeOfDayTm(std::int64_t millisecondsOfDay) {
  std::tm moment{};
  const std::int64_t seconds = millisecondsOfDay / 1000;
  moment.tm_hour = int(seconds / 3600);
  moment.tm_min = int(seconds / 60 % 60);
  moment.tm_sec = int(seconds % 60);
  // A neutral date so that date conversions a locale may put into %X stay valid.
  moment.tm_year = 100;
  moment.tm_mday = 1;
  moment.tm_wday = 6;
  return moment;
}

// The long time format of the locale with the hour conversion replaced by a literal, for
// durations of a day or more. A 12-hour format cannot show a duration, so it falls back to
// hours, minutes and seconds with the colon.
bool twelveHourFormat(const std::string& format) {
  return format.find("%I") != std::string::npos || format.find("%l") != std::string::npos ||
         format.find("%r") != std::string::npos || format.find("%p") != std::string::npos ||
         format.find("%P") != std::string::npos;
}

std::string durationFormat(std::int64_t hours) {
  std::string format = nl_langinfo(T_FMT);
  if (twelveHourFormat(format) || format.empty()) format = "%H:%M:%S";
  std::string expanded;
  const std::string hourDigits = (hours < 10 ? "0" : "") + std::to_string(hours);
  bool hourReplaced = false;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 == format.size()) {
      expanded += format[i];
      continue;
    }
    std::size_t conversion = i + 1;
    // Skip the E and O modifiers (alternative representations).
    if ((format[conversion] == 'E' || format[conversion] == 'O') && conversion + 1 < format.size())
      ++conversion;
    switch (format[conversion]) {
      case 'H':
      case 'k':
        expanded += hourDigits;
        hourReplaced = true;
        break;
      case 'T':
        expanded += hourDigits + ":%M:%S";
        hourReplaced = true;
        break;
      case 'R':
        expanded += hourDigits + ":%M";
        hourReplaced = true;
        break;
      default:
        expanded.append(format, i, conversion - i + 1);
        break;
    }
    i = conversion;
  }
  if (!hourReplaced) return hourDigits + ":%M:%S";
  return expanded;
}

}  // namespace

QString dateText(platform::DateTime moment) {
  const auto days = std::int64_t(std::floor(moment));
  const platform::CivilDate date = platform::civilFromDays(days);
  std::tm tm{};
  tm.tm_year = date.year - 1900;
  tm.tm_mon = date.month - 1;
  tm.tm_mday = date.day;
  // Day 0 (1899-12-30) was a Saturday.
  tm.tm_wday = int(((days % 7) + 7 + 6) % 7);
  tm.tm_yday = int(days - platform::daysFromCivil(date.year, 1, 1));
  return formatTime("%x", tm);
}

QString timeText(platform::DateTime value) {
  const auto milliseconds = std::int64_t(std::llround(std::fabs(value) * double(kMsPerDay)));
  return formatTime("%X", timeOfDayTm(milliseconds % kMsPerDay));
}

QString durationText(std::int64_t milliseconds) {
  if (milliseconds < 0) milliseconds = 0;
  // Under a day, in a 24-hour locale, a length shows exactly as a time of day would.
  if (milliseconds < kMsPerDay && !twelveHourFormat(nl_langinfo(T_FMT)))
    return formatTime("%X", timeOfDayTm(milliseconds));
  const std::int64_t hours = milliseconds / 3'600'000;
  const std::string format = durationFormat(hours);
  return formatTime(format.c_str(), timeOfDayTm(milliseconds % 3'600'000));
}

QString trimmedDateText(platform::DateTime moment) {
  return withoutOuterControls(dateText(moment));
}

}  // namespace kvz::monitor
