#include "report/locale_text.h"

#include <clocale>
#include <cstdio>
#include <ctime>

namespace kvz::report {

namespace {

std::string formatTm(const char* format, const std::tm& tm) {
  char buffer[128];
  const std::size_t size = std::strftime(buffer, sizeof buffer, format, &tm);
  return std::string(buffer, size);
}

}  // namespace

std::string dateText(DayNumber day) {
  const CivilDate date = civilFromDay(day);
  std::tm tm{};
  tm.tm_year = date.year - 1900;
  tm.tm_mon = date.month - 1;
  tm.tm_mday = date.day;
  tm.tm_wday = static_cast<int>(((day % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  return formatTm("%x", tm);
}

std::string timeText(std::int64_t secondOfDay) {
  std::tm tm{};
  tm.tm_hour = static_cast<int>(secondOfDay / 3600);
  tm.tm_min = static_cast<int>(secondOfDay / 60 % 60);
  tm.tm_sec = static_cast<int>(secondOfDay % 60);
  return formatTm("%X", tm);
}

std::string momentText(Moment moment) {
  return dateText(dayOf(moment)) + " " + timeText(secondOfDay(moment));
}

std::string durationText(std::int64_t seconds) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld",
                static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                static_cast<long long>(seconds % 60));
  return buffer;
}

std::string decimalMark() {
  const char* mark = std::localeconv()->decimal_point;
  return mark != nullptr && *mark != '\0' ? mark : ".";
}

std::string decimalText(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);  // uses LC_NUMERIC's mark
  return buffer;
}

bool parseUserDate(const std::string& text, DayNumber& day) {
  for (const char* format : {"%x", "%Y-%m-%d"}) {
    std::tm tm{};
    tm.tm_year = tm.tm_mon = tm.tm_mday = -1000;
    const char* end = strptime(text.c_str(), format, &tm);
    if (end == nullptr || *end != '\0') continue;
    const CivilDate date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
    if (!isValidCivilDate(date.year, date.month, date.day)) continue;
    day = dayFromCivil(date);
    return true;
  }
  return false;
}

}  // namespace kvz::report
