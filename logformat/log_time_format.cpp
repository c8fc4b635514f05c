/*
 * Compiles a locale's strftime formats into lists of parts, then writes and reads dates, times of
 * day and outage lengths by walking those lists. build() replaces a format that does not give a
 * complete date or time by an ISO form, and derives the length form from the time form. The
 * writers share append(). The readers take NUL-terminated text and return the position after the
 * field, or nullptr on a mismatch, so a caller can chain them. Times and lengths with one plain
 * separator take a shorter path that accepts the same texts.
 */
#include "logformat/log_time_format.h"

#include <langinfo.h>
#include <locale.h>

#include <clocale>
#include <cstring>

namespace kvz::logformat {

namespace {

using Field = LogTimeFormat::Field;
using Part = LogTimeFormat::Part;

// The C library's view of one locale's LC_TIME category, read through a locale object of
// its own so the process's locale is never switched to read another one.
}  // namespace

// The strings are owned copies, so they outlive the locale object they were read from. Months
// start at January and weekdays at Sunday, the order by which append() and readDate() index them.
struct LogTimeFormat::Texts {
  std::string dateFormat;
  std::string timeFormat;
  std::string twelveHourFormat;  // what %r stands for
  std::string am;
  std::string pm;
  std::vector<std::string> monthAbbreviations;
  std::vector<std::string> monthNames;
  std::vector<std::string> weekdayAbbreviations;
  std::vector<std::string> weekdayNames;
};

namespace {

using LocaleTexts = LogTimeFormat::Texts;

// Gives nothing when the C library cannot open a locale of that name. The locale object is passed
// to each query, so the global locale plays no part here.
std::optional<LocaleTexts> readLocaleTexts(const std::string& name) {
  const locale_t locale = newlocale(LC_TIME_MASK, name.c_str(), locale_t(nullptr));
  if (locale == locale_t(nullptr)) return std::nullopt;
  LocaleTexts texts;
  texts.dateFormat = nl_langinfo_l(D_FMT, locale);
  texts.timeFormat = nl_langinfo_l(T_FMT, locale);
  texts.twelveHourFormat = nl_langinfo_l(T_FMT_AMPM, locale);
  texts.am = nl_langinfo_l(AM_STR, locale);
  texts.pm = nl_langinfo_l(PM_STR, locale);
  for (int i = 0; i < 12; ++i) {
    texts.monthAbbreviations.emplace_back(nl_langinfo_l(nl_item(ABMON_1 + i), locale));
    texts.monthNames.emplace_back(nl_langinfo_l(nl_item(MON_1 + i), locale));
  }
  for (int i = 0; i < 7; ++i) {
    texts.weekdayAbbreviations.emplace_back(nl_langinfo_l(nl_item(ABDAY_1 + i), locale));
    texts.weekdayNames.emplace_back(nl_langinfo_l(nl_item(DAY_1 + i), locale));
  }
  // Comes after the last query: the strings nl_langinfo_l returns belong to the locale, and by now
  // each has been copied into texts.
  freelocale(locale);
  return texts;
}

// Joins neighbouring literal characters into one part, so a separator such as ", " is compared in
// one step when read.
void addLiteral(std::vector<Part>& parts, std::string_view text) {
  if (!parts.empty() && parts.back().field == Field::Literal) {
    parts.back().literal += text;
  } else {
    parts.push_back({Field::Literal, std::string(text)});
  }
}

// Turns a strftime format into fields; false when it holds a conversion that is neither a
// part of a date nor of a time of day.
bool compile(std::string_view format, const LocaleTexts& texts, std::vector<Part>& parts,
             int depth = 0) {
  // An expansion can itself hold conversions, and the text for %r comes from the locale, so it
  // could even name %r again. The limit allows two nested levels and ends such a loop with a
  // refusal.
  if (depth > 2) return false;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      addLiteral(parts, format.substr(i, 1));
      continue;
    }
    // Steps to the conversion letter; a lone % at the end of the format has none and is refused.
    if (++i == format.size()) return false;
    // E and O ask for an era or alternative digits; the locales kvz is used under give the
    // plain conversion for them.
    if ((format[i] == 'E' || format[i] == 'O') && i + 1 < format.size()) ++i;
    std::string_view expansion;
    Field field = Field::Literal;
    switch (format[i]) {
      case 'd':
        field = Field::Day;
        break;
      case 'e':
        field = Field::DaySpaced;
        break;
      case 'm':
        field = Field::Month;
        break;
      case 'Y':
        field = Field::Year;
        break;
      case 'y':
        field = Field::ShortYear;
        break;
      case 'b':
      case 'h':
        field = Field::MonthAbbreviation;
        break;
      case 'B':
        field = Field::MonthName;
        break;
      case 'a':
        field = Field::WeekdayAbbreviation;
        break;
      case 'A':
        field = Field::WeekdayName;
        break;
      case 'H':
        field = Field::Hour;
        break;
      case 'k':
        field = Field::HourSpaced;
        break;
      case 'I':
        field = Field::Hour12;
        break;
      case 'l':
        field = Field::Hour12Spaced;
        break;
      case 'M':
        field = Field::Minute;
        break;
      case 'S':
        field = Field::Second;
        break;
      case 'p':
        field = Field::AmPm;
        break;
      case 'P':
        field = Field::AmPmLower;
        break;
      case 'D':
        expansion = "%m/%d/%y";
        break;
      case 'F':
        expansion = "%Y-%m-%d";
        break;
      case 'T':
        expansion = "%H:%M:%S";
        break;
      case 'R':
        expansion = "%H:%M";
        break;
      case 'r':
        // Locales without a 12-hour form may leave this text empty. An empty expansion would be
        // taken below for a plain field, so a fixed form stands in.
        expansion = texts.twelveHourFormat.empty() ? std::string_view("%I:%M:%S %p")
                                                   : std::string_view(texts.twelveHourFormat);
        break;
      case 'n':
        addLiteral(parts, "\n");
        continue;
      case 't':
        addLiteral(parts, "\t");
        continue;
      case '%':
        addLiteral(parts, "%");
        continue;
      default:
        return false;
    }
    // Shorthands are compiled in place: %T adds the same five parts as %H:%M:%S. Later code
    // therefore never meets a shorthand, only fields and literals.
    if (!expansion.empty()) {
      if (!compile(expansion, texts, parts, depth + 1)) return false;
    } else {
      parts.push_back({field, {}});
    }
  }
  return true;
}

// True as soon as one part is any of the given fields; callers combine several calls to demand one
// field from each group.
bool has(const std::vector<Part>& parts, std::initializer_list<Field> fields) {
  for (const Part& part : parts) {
    for (Field field : fields) {
      if (part.field == field) return true;
    }
  }
  return false;
}

// A date must carry day, month and year in some form, or it could not be read back. Weekday names
// are allowed but do not count towards that, and a field of the time of day rules the format out.
bool isCompleteDate(const std::vector<Part>& parts) {
  return has(parts, {Field::Day, Field::DaySpaced}) &&
         has(parts, {Field::Month, Field::MonthAbbreviation, Field::MonthName}) &&
         has(parts, {Field::Year, Field::ShortYear}) &&
         !has(parts, {Field::Hour, Field::HourSpaced, Field::Hour12, Field::Hour12Spaced,
                      Field::Minute, Field::Second, Field::AmPm, Field::AmPmLower});
}

// Exactly one kind of clock is accepted. A 12-hour field without an AM/PM mark counts as neither,
// because 07:00 would then stand for two moments; a format with both clocks is refused as well.
bool isCompleteTime(const std::vector<Part>& parts) {
  const bool clock24 = has(parts, {Field::Hour, Field::HourSpaced});
  const bool clock12 = has(parts, {Field::Hour12, Field::Hour12Spaced}) &&
                       has(parts, {Field::AmPm, Field::AmPmLower});
  return (clock24 != clock12) && has(parts, {Field::Minute}) && has(parts, {Field::Second}) &&
         !has(parts, {Field::Day, Field::DaySpaced, Field::Month, Field::MonthAbbreviation,
                      Field::MonthName, Field::Year, Field::ShortYear});
}

// Expects 0 to 99, since higher digits are cut off. The pad replaces only a leading zero: 7 gives
// "07", or " 7" with a blank.
void appendTwoDigits(std::string& out, std::int64_t value, char pad = '0') {
  out += value < 10 ? pad : char('0' + value / 10 % 10);
  out += char('0' + value % 10);
}

// The position after the literal text, or nullptr when the text does not start with it. Most
// literals are one separator (":", "/"), compared without a call into the C library.
const char* skipLiteral(const char* text, const std::string& literal) {
  if (literal.size() == 1) return *text == literal.front() ? text + 1 : nullptr;
  return std::strncmp(text, literal.c_str(), literal.size()) == 0 ? text + literal.size() : nullptr;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads between minDigits and maxDigits digits, and no more digits follow.
const char* readNumber(const char* text, int minDigits, int maxDigits, std::int64_t& value) {
  // Example with limits 2 and 2: "07:" gives 7 and stops at the colon, while "7:" is too short and
  // "123" has a digit too many. The value is overwritten even on failure, so only the returned
  // pointer tells success.
  const char* p = text;
  value = 0;
  while (isDigit(*p) && p - text < maxDigits) value = value * 10 + (*p++ - '0');
  if (p - text < minDigits || isDigit(*p)) return nullptr;
  return p;
}

// Two digits, or (spaced) a blank and one digit.
const char* readSpacedNumber(const char* text, std::int64_t& value) {
  // The blank stands for the tens digit, so just one digit may follow: " 7" is read as 7, but "
  // 12" is refused.
  if (*text == ' ') return readNumber(text + 1, 1, 1, value);
  return readNumber(text, 2, 2, value);
}

// Only ASCII letters are folded; the bytes of accented letters must match exactly. An empty word
// matches nothing, since otherwise an empty AM text would fit whatever stands there.
bool startsWithIgnoringCase(const char* text, const std::string& word) {
  if (word.empty()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const char a = text[i];
    const char b = word[i];
    if (a == '\0') return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a) != lower(b)) return false;
  }
  return true;
}

// The longest of the names the text begins with; its index, or -1.
int readName(const char*& text, const std::vector<std::string>& names) {
  // The longest match wins because one name can begin another: with "Ma" and "Mar" in the list,
  // "March" must consume three characters. Of two equal names the first is kept. Without a match,
  // text does not move.
  int found = -1;
  std::size_t length = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].size() > length && startsWithIgnoringCase(text, names[i])) {
      found = int(i);
      length = names[i].size();
    }
  }
  text += length;
  return found;
}

// The separator of hours, minutes and seconds when the parts are exactly those three fields
// between one repeated non-digit character; '\0' otherwise.
char plainSeparator(const std::vector<Part>& parts, Field hours) {
  // The result selects the short path of the readers. "%H:%M:%S" gives ':', whereas "%H.%M:%S"
  // mixes separators and gives '\0'. A separator of several bytes or a blank-padded hour in a time
  // of day also goes the general way.
  if (parts.size() != 5 || parts[0].field != hours || parts[1].field != Field::Literal ||
      parts[2].field != Field::Minute || parts[3].field != Field::Literal ||
      parts[4].field != Field::Second || parts[1].literal.size() != 1 ||
      parts[3].literal != parts[1].literal || isDigit(parts[1].literal.front())) {
    return '\0';
  }
  return parts[1].literal.front();
}

// Reads "mm" separator "ss" after the hours, as readNumber would field by field: exactly two
// digits each, and no digit after the seconds.
const char* readPlainMinutesAndSeconds(const char* p, char separator, std::int64_t& minutes,
                                       std::int64_t& seconds) {
  // The order of these tests keeps the reads inside the text: each byte is looked at only once the
  // one before it has proved not to be the closing NUL.
  if (!(p[0] == separator && isDigit(p[1]) && isDigit(p[2]) && p[3] == separator && isDigit(p[4]) &&
        isDigit(p[5]) && !isDigit(p[6]))) {
    return nullptr;
  }
  minutes = (p[1] - '0') * 10 + (p[2] - '0');
  seconds = (p[4] - '0') * 10 + (p[5] - '0');
  return p + 6;
}

// Changes ASCII letters only, byte by byte, so multi-byte UTF-8 characters pass through intact.
std::string lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

std::optional<LogTimeFormat> LogTimeFormat::forLocale(const std::string& name) {
  const std::optional<LocaleTexts> texts = readLocaleTexts(name);
  if (!texts) return std::nullopt;
  return build(name, *texts);
}

// Takes the names and the AM/PM texts from the "C" locale, which the C library always provides;
// that is why the result is dereferenced without a test.
LogTimeFormat LogTimeFormat::fromFormats(const std::string& dateFormat,
                                         const std::string& timeFormat) {
  LocaleTexts texts = *readLocaleTexts("C");
  texts.dateFormat = dateFormat;
  texts.timeFormat = timeFormat;
  return build("C", texts);
}

// The order matters: the length form is copied from the finished time form, and the separators are
// worked out last, from the final parts.
LogTimeFormat LogTimeFormat::build(const std::string& name, const Texts& given) {
  const Texts* texts = &given;
  LogTimeFormat format;
  format.localeName_ = name;
  format.am_ = texts->am;
  format.pm_ = texts->pm;
  format.monthAbbreviations_ = texts->monthAbbreviations;
  format.monthNames_ = texts->monthNames;
  format.weekdayAbbreviations_ = texts->weekdayAbbreviations;
  format.weekdayNames_ = texts->weekdayNames;

  // compile() may have added parts before it met a conversion it refuses, so the list is cleared
  // before the fallback is compiled into it.
  if (!compile(texts->dateFormat, *texts, format.date_) || !isCompleteDate(format.date_)) {
    format.date_.clear();
    compile("%Y-%m-%d", *texts, format.date_);
  }
  if (!compile(texts->timeFormat, *texts, format.time_) || !isCompleteTime(format.time_)) {
    format.time_.clear();
    compile("%H:%M:%S", *texts, format.time_);
  }
  format.twelveHourClock_ = has(format.time_, {Field::Hour12, Field::Hour12Spaced});
  // A length counts hours, so it takes the 24-hour form; on a 12-hour clock, plain hh:mm:ss.
  if (format.twelveHourClock_) {
    compile("%H:%M:%S", *texts, format.length_);
  } else {
    format.length_ = format.time_;
  }
  // A length is not bound to one day, so its hours get a field of their own that append() does not
  // cut to two digits and readLength() accepts beyond 23.
  for (Part& part : format.length_) {
    if (part.field == Field::Hour || part.field == Field::HourSpaced) {
      part.field = Field::LengthHours;
    }
  }
  format.clockSeparator_ = plainSeparator(format.time_, Field::Hour);
  format.lengthSeparator_ = plainSeparator(format.length_, Field::LengthHours);
  return format;
}

// Each thread keeps the format of the last locale name it saw and rebuilds it when the name
// changes. The rebuild assigns over the same object, so the returned reference shows the new
// locale after a later call; copy the format to keep it.
const LogTimeFormat& LogTimeFormat::current() {
  thread_local std::string cachedName;
  thread_local std::optional<LogTimeFormat> cached;
  // With a null second argument setlocale only reports the current name and changes nothing.
  const char* name = std::setlocale(LC_TIME, nullptr);
  const std::string localeName = name != nullptr ? name : "C";
  if (!cached || localeName != cachedName) {
    cached = forLocale(localeName);
    // The substitute is stored under the requested name, so a locale that cannot be opened is not
    // tried again at each call.
    if (!cached) cached = forLocale("C");
    cachedName = localeName;
  }
  return *cached;
}

// One loop serves dates, times and lengths; writeDate() passes zeros for the clock values, which
// its parts do not use. Hours come as a wide integer because a length can run to many of them.
void LogTimeFormat::append(std::string& out, const std::vector<Part>& parts,
                           std::chrono::year_month_day date, std::int64_t hours, int minutes,
                           int seconds) const {
  for (const Part& part : parts) {
    switch (part.field) {
      case Field::Literal:
        out += part.literal;
        break;
      case Field::Day:
        appendTwoDigits(out, unsigned(date.day()));
        break;
      case Field::DaySpaced:
        appendTwoDigits(out, unsigned(date.day()), ' ');
        break;
      case Field::Month:
        appendTwoDigits(out, unsigned(date.month()));
        break;
      case Field::Year: {
        // Written as two pairs, which gives the four digits readDate() demands: 2012 becomes "20"
        // and "12", and 987 becomes "0987".
        const int year = int(date.year());
        appendTwoDigits(out, year / 100 % 100);
        appendTwoDigits(out, year % 100);
        break;
      }
      case Field::ShortYear:
        appendTwoDigits(out, int(date.year()) % 100);
        break;
      case Field::MonthAbbreviation:
        out += monthAbbreviations_[unsigned(date.month()) - 1];
        break;
      case Field::MonthName:
        out += monthNames_[unsigned(date.month()) - 1];
        break;
      case Field::WeekdayAbbreviation:
        // c_encoding() counts from Sunday as 0, matching the order in which the weekday names were
        // read.
        out +=
            weekdayAbbreviations_[std::chrono::weekday(std::chrono::sys_days(date)).c_encoding()];
        break;
      case Field::WeekdayName:
        out += weekdayNames_[std::chrono::weekday(std::chrono::sys_days(date)).c_encoding()];
        break;
      case Field::Hour:
        appendTwoDigits(out, hours);
        break;
      case Field::HourSpaced:
        appendTwoDigits(out, hours, ' ');
        break;
      case Field::Hour12:
        // Maps 0 to 12, 12 to 12 and 13 to 1: adding 11 before the remainder and 1 after it keeps
        // midnight and noon from showing as 0.
        appendTwoDigits(out, (hours + 11) % 12 + 1);
        break;
      case Field::Hour12Spaced:
        appendTwoDigits(out, (hours + 11) % 12 + 1, ' ');
        break;
      case Field::Minute:
        appendTwoDigits(out, minutes);
        break;
      case Field::Second:
        appendTwoDigits(out, seconds);
        break;
      case Field::AmPm:
        out += hours < 12 ? am_ : pm_;
        break;
      case Field::AmPmLower:
        out += lowered(hours < 12 ? am_ : pm_);
        break;
      case Field::LengthHours:
        // At least two digits, as readLength() requires, and more where needed: 5 gives "05" and
        // 123 gives "123".
        if (hours < 10) out += '0';
        out += std::to_string(hours);
        break;
    }
  }
}

std::string LogTimeFormat::writeDate(std::chrono::year_month_day date) const {
  std::string text;
  append(text, date_, date, 0, 0, 0);
  return text;
}

// Expects seconds since midnight, 0 to 86399. For example, 45296 splits into 12 hours, 34 minutes
// and 56 seconds.
std::string LogTimeFormat::writeTime(std::int64_t secondOfDay) const {
  std::string text;
  append(text, time_, {}, secondOfDay / 3600, int(secondOfDay / 60 % 60), int(secondOfDay % 60));
  return text;
}

std::string LogTimeFormat::writeLength(std::int64_t seconds) const {
  // A negative length would yield negative remainders and so characters that are not digits; it is
  // written as zero.
  if (seconds < 0) seconds = 0;
  std::string text;
  append(text, length_, {}, seconds / 3600, int(seconds / 60 % 60), int(seconds % 60));
  return text;
}

// Day 14 cannot be taken for a month, so the sample shows which of the two comes first; hour 7
// shows how a single digit is padded.
std::string LogTimeFormat::exampleText() const {
  using namespace std::chrono;
  return writeDate(year(2012) / December / 14) + " " + writeTime(7 * 3600 + 56 * 60 + 34);
}

// Digits::Exact demands the padding writeDate() produces; otherwise days and months may have a
// single digit, so "1/2/2012" also passes. Text after the date is left for the caller to judge.
const char* LogTimeFormat::readDate(const char* text, std::chrono::year_month_day& date,
                                    Digits digits) const {
  const int minDigits = digits == Digits::Exact ? 2 : 1;
  std::int64_t day = 0;
  std::int64_t month = 0;
  std::int64_t year = 0;
  const char* p = text;
  for (const Part& part : date_) {
    switch (part.field) {
      case Field::Literal:
        p = skipLiteral(p, part.literal);
        break;
      case Field::Day:
        p = readNumber(p, minDigits, 2, day);
        break;
      case Field::DaySpaced:
        p = digits == Digits::Exact ? readSpacedNumber(p, day)
                                    : readNumber(p + (*p == ' ' ? 1 : 0), 1, 2, day);
        break;
      case Field::Month:
        p = readNumber(p, minDigits, 2, month);
        break;
      case Field::Year:
        p = readNumber(p, 4, 4, year);
        break;
      case Field::ShortYear:
        p = readNumber(p, 2, 2, year);
        // Two-digit years from 69 on belong to the 1900s and the rest to the 2000s: 69 becomes
        // 1969 and 68 becomes 2068.
        year += year >= 69 ? 1900 : 2000;
        break;
      case Field::MonthAbbreviation:
      case Field::MonthName: {
        const int index =
            readName(p, part.field == Field::MonthName ? monthNames_ : monthAbbreviations_);
        // readName() leaves p unmoved rather than null when nothing matches, so the test after the
        // switch would not notice the failure.
        if (index < 0) return nullptr;
        month = index + 1;
        break;
      }
      case Field::WeekdayAbbreviation:
      case Field::WeekdayName:
        if (readName(p, part.field == Field::WeekdayName ? weekdayNames_ : weekdayAbbreviations_) <
            0) {
          return nullptr;
        }
        break;
      default:
        return nullptr;
    }
    if (p == nullptr) return nullptr;
  }
  // Also catches a field that was never filled, which is still zero. Days a given month lacks,
  // such as 30 February, are left to ok() below; date has been assigned by then, so go by the
  // returned pointer.
  if (day < 1 || day > 31 || month < 1 || month > 12 || year < 1) return nullptr;
  date = std::chrono::year(int(year)) / std::chrono::month(unsigned(month)) /
         std::chrono::day(unsigned(day));
  return date.ok() ? p : nullptr;
}

// The values start at -1, which no digits can produce, so the range checks at the end also reject
// a field that was not read. secondOfDay is written only on success.
const char* LogTimeFormat::readTime(const char* text, std::int64_t& secondOfDay) const {
  std::int64_t hours = -1;
  std::int64_t minutes = -1;
  std::int64_t seconds = -1;
  int afternoon = -1;  // 12-hour clocks only
  const char* p = text;
  if (clockSeparator_ != '\0') {
    // The second character is examined only if the first is a digit, so an empty text is never
    // read past its NUL.
    if (!isDigit(p[0]) || !isDigit(p[1])) return nullptr;
    hours = (p[0] - '0') * 10 + (p[1] - '0');
    p = readPlainMinutesAndSeconds(p + 2, clockSeparator_, minutes, seconds);
    if (p == nullptr || hours > 23 || minutes > 59 || seconds > 59) return nullptr;
    secondOfDay = hours * 3600 + minutes * 60 + seconds;
    return p;
  }
  for (const Part& part : time_) {
    switch (part.field) {
      case Field::Literal:
        p = skipLiteral(p, part.literal);
        break;
      case Field::Hour:
      case Field::Hour12:
        p = readNumber(p, 2, 2, hours);
        break;
      case Field::HourSpaced:
      case Field::Hour12Spaced:
        p = readSpacedNumber(p, hours);
        break;
      case Field::Minute:
        p = readNumber(p, 2, 2, minutes);
        break;
      case Field::Second:
        p = readNumber(p, 2, 2, seconds);
        break;
      case Field::AmPm:
      case Field::AmPmLower:
        if (startsWithIgnoringCase(p, am_)) {
          afternoon = 0;
          p += am_.size();
        } else if (startsWithIgnoringCase(p, pm_)) {
          afternoon = 1;
          p += pm_.size();
        } else {
          return nullptr;
        }
        break;
      default:
        return nullptr;
    }
    if (p == nullptr) return nullptr;
  }
  if (twelveHourClock_) {
    if (hours < 1 || hours > 12 || afternoon < 0) return nullptr;
    // The remainder turns 12 into 0 before the half day is added: 12 AM becomes 0, 12 PM becomes
    // 12 and 1 PM becomes 13.
    hours = hours % 12 + 12 * afternoon;
  }
  if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59) {
    return nullptr;
  }
  secondOfDay = hours * 3600 + minutes * 60 + seconds;
  return p;
}

// Hours take two to five digits and may not exceed kMaxLengthHours. Example: "123:04:05" gives 123
// * 3600 + 4 * 60 + 5 = 443045 seconds.
const char* LogTimeFormat::readLength(const char* text, std::int64_t& seconds) const {
  std::int64_t hours = -1;
  std::int64_t minutes = -1;
  std::int64_t secs = -1;
  const char* p = text;
  if (lengthSeparator_ != '\0') {
    // Nearly every outage is shorter than 100 hours: two digits, read as readNumber would.
    if (isDigit(p[0]) && isDigit(p[1]) && !isDigit(p[2])) {
      hours = (p[0] - '0') * 10 + (p[1] - '0');
      p += 2;
    } else {
      // Reached with three or more digits, or with fewer than two, which readNumber() refuses.
      p = readNumber(p, 2, 5, hours);
    }
    if (p == nullptr) return nullptr;
    p = readPlainMinutesAndSeconds(p, lengthSeparator_, minutes, secs);
    if (p == nullptr || hours > kMaxLengthHours || minutes > 59 || secs > 59) return nullptr;
    seconds = hours * 3600 + minutes * 60 + secs;
    return p;
  }
  // General way for forms without a single plain separator, with the same limits as above; seconds
  // is assigned only after they have all been checked.
  for (const Part& part : length_) {
    switch (part.field) {
      case Field::Literal:
        p = skipLiteral(p, part.literal);
        break;
      case Field::LengthHours:
        p = readNumber(p, 2, 5, hours);
        break;
      case Field::Minute:
        p = readNumber(p, 2, 2, minutes);
        break;
      case Field::Second:
        p = readNumber(p, 2, 2, secs);
        break;
      default:
        return nullptr;
    }
    if (p == nullptr) return nullptr;
  }
  if (hours < 0 || hours > kMaxLengthHours || minutes < 0 || minutes > 59 || secs < 0 ||
      secs > 59) {
    return nullptr;
  }
  seconds = hours * 3600 + minutes * 60 + secs;
  return p;
}

}  // namespace kvz::logformat
