#include "report/civil_date.h"

#include <ctime>

namespace kvz::report {

namespace {

using namespace std::chrono;

// The last local day looked up, with its bounds on the absolute scale.
struct DayBounds {
  DayNumber day = 0;
  Moment start = 0;
  Moment end = 0;  // the next day's start
  bool known = false;
};

// A few days at once: splitting a span at midnights asks for a day and the next in turn.
thread_local DayBounds cachedDays[8];
thread_local DayNumber lastDay = 0;

Moment localToMoment(DayNumber day, std::int64_t second) {
  const year_month_day date = calendarDay(day);
  std::tm tm{};
  tm.tm_year = int(date.year()) - 1900;
  tm.tm_mon = int(unsigned(date.month())) - 1;
  tm.tm_mday = int(unsigned(date.day()));
  tm.tm_hour = int(second / 3600);
  tm.tm_min = int(second / 60 % 60);
  tm.tm_sec = int(second % 60);
  // tm_isdst -1 lets mktime find the offset; for a time the clock shows twice it may take
  // either, so the earlier reading is looked for below.
  tm.tm_isdst = -1;
  const std::tm wanted = tm;
  const Moment moment = std::mktime(&tm);
  // If the clock was turned back during the day before, the same wall-clock time may have
  // shown earlier by the size of that change.
  const std::time_t now = moment;
  const std::time_t dayBefore = moment - kSecondsPerDay;
  std::tm atMoment{};
  std::tm before{};
  if (localtime_r(&now, &atMoment) == nullptr || localtime_r(&dayBefore, &before) == nullptr ||
      before.tm_gmtoff <= atMoment.tm_gmtoff) {
    return moment;
  }
  const std::time_t earlier = moment - (before.tm_gmtoff - atMoment.tm_gmtoff);
  std::tm atEarlier{};
  if (localtime_r(&earlier, &atEarlier) != nullptr && atEarlier.tm_hour == wanted.tm_hour &&
      atEarlier.tm_min == wanted.tm_min && atEarlier.tm_sec == wanted.tm_sec &&
      atEarlier.tm_mday == wanted.tm_mday) {
    return earlier;
  }
  return moment;
}

const DayBounds& boundsOf(DayNumber day) {
  DayBounds& bounds = cachedDays[unsigned(day) & 7u];
  if (!bounds.known || bounds.day != day) {
    bounds.day = day;
    bounds.start = localToMoment(day, 0);
    bounds.end = localToMoment(day + 1, 0);
    bounds.known = true;
  }
  return bounds;
}

}  // namespace

bool isValidCivilDate(int year, int month, int day) {
  const year_month_day date{std::chrono::year(year), std::chrono::month(unsigned(month)),
                            std::chrono::day(unsigned(day))};
  return year >= 1 && year <= 9999 && month >= 1 && day >= 1 && date.ok();
}

DayNumber dayFromCivil(year_month_day date) {
  return DayNumber(sys_days(date).time_since_epoch().count());
}

DayNumber dayFromCivil(const CalendarDate& date) {
  return dayFromCivil(std::chrono::year(date.year) / std::chrono::month(unsigned(date.month)) /
                      std::chrono::day(unsigned(date.day)));
}

year_month_day calendarDay(DayNumber day) {
  return year_month_day(sys_days(days(day)));
}

CalendarDate civilFromDay(DayNumber day) {
  const year_month_day date = calendarDay(day);
  return {int(date.year()), int(unsigned(date.month())), int(unsigned(date.day()))};
}

DayNumber dayOf(Moment moment) {
  // Local offsets stay within a day of UTC, so the local date is the UTC date or a neighbour;
  // the day looked up last comes first.
  const auto utcDay = DayNumber(moment >= 0 ? moment / kSecondsPerDay
                                            : -((-moment + kSecondsPerDay - 1) / kSecondsPerDay));
  for (DayNumber day : {lastDay, utcDay, DayNumber(utcDay - 1), DayNumber(utcDay + 1)}) {
    const DayBounds& bounds = boundsOf(day);
    if (moment >= bounds.start && moment < bounds.end) {
      lastDay = day;
      return day;
    }
  }
  return utcDay;  // a moment the C library cannot place (beyond its years)
}

Moment startOfDay(DayNumber day) {
  return boundsOf(day).start;
}

std::int64_t wallClockSecond(Moment moment) {
  const DayNumber day = dayOf(moment);
  const DayBounds& bounds = boundsOf(day);
  // A day without a clock change: plain arithmetic, no call into the C library.
  if (bounds.end - bounds.start == kSecondsPerDay) return moment - bounds.start;
  const std::time_t time = moment;
  std::tm local{};
  localtime_r(&time, &local);
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

std::optional<Moment> repeatedLater(Moment moment) {
  const std::time_t now = moment;
  const std::time_t dayAfter = moment + kSecondsPerDay;
  std::tm atMoment{};
  std::tm after{};
  if (localtime_r(&now, &atMoment) == nullptr || localtime_r(&dayAfter, &after) == nullptr ||
      after.tm_gmtoff >= atMoment.tm_gmtoff) {
    return std::nullopt;
  }
  const std::time_t later = moment + (atMoment.tm_gmtoff - after.tm_gmtoff);
  std::tm atLater{};
  if (localtime_r(&later, &atLater) == nullptr || atLater.tm_hour != atMoment.tm_hour ||
      atLater.tm_min != atMoment.tm_min || atLater.tm_sec != atMoment.tm_sec ||
      atLater.tm_mday != atMoment.tm_mday) {
    return std::nullopt;
  }
  return Moment(later);
}

void resetLocalCalendar() {
  for (DayBounds& bounds : cachedDays) bounds.known = false;
}

Moment momentAt(DayNumber day, std::int64_t second) {
  const DayBounds& bounds = boundsOf(day);
  if (bounds.end - bounds.start == kSecondsPerDay) return bounds.start + second;
  return localToMoment(day, second);
}

}  // namespace kvz::report
