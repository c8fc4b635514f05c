#include "report/line_parser.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace kvz::report {

namespace {

constexpr std::string_view kStartPrefix = "Démarrage surveillance :";
constexpr std::string_view kStopPrefix = "Arrêt surveillance :";
constexpr std::string_view kAt = " à ";

bool isAscii(std::string_view bytes) {
  for (unsigned char c : bytes) {
    if (c >= 0x80) return false;
  }
  return true;
}

// A log saved again by an editor may come back as UTF-8; a Windows-1252 line with an
// accented letter is never valid UTF-8, so the two cannot be confused.
bool isValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    std::size_t follow = 0;
    std::uint32_t min = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      follow = 1;
      min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      follow = 2;
      min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      follow = 3;
      min = 0x10000;
    } else {
      return false;
    }
    if (i + follow >= bytes.size()) return false;
    std::uint32_t code = c & (0x3F >> follow);
    for (std::size_t k = 1; k <= follow; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += follow + 1;
  }
  return true;
}

const char* skipPrefix(const char* text, std::string_view prefix) {
  return std::strncmp(text, prefix.data(), prefix.size()) == 0 ? text + prefix.size() : nullptr;
}

}  // namespace

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads hours:minutes:seconds with two-digit minutes and seconds and between minHourDigits
// and maxHourDigits digits of hours; nullptr unless the text has exactly that shape.
const char* parseClock(const char* text, int minHourDigits, int maxHourDigits, std::int64_t& hours,
                       int& minutes, int& seconds) {
  const char* p = text;
  hours = 0;
  while (isDigit(*p) && p - text < maxHourDigits) hours = hours * 10 + (*p++ - '0');
  if (p - text < minHourDigits || isDigit(*p)) return nullptr;
  if (p[0] != ':' || !isDigit(p[1]) || !isDigit(p[2]) || p[3] != ':' || !isDigit(p[4]) ||
      !isDigit(p[5]) || isDigit(p[6])) {
    return nullptr;
  }
  minutes = (p[1] - '0') * 10 + (p[2] - '0');
  seconds = (p[4] - '0') * 10 + (p[5] - '0');
  if (minutes > 59 || seconds > 59) return nullptr;
  return p + 6;
}

}  // namespace

bool localeTimeIsClock() {
  const std::string_view format = nl_langinfo(T_FMT);
  return format == "%T" || format == "%H:%M:%S";
}

const char* parseTimeOfDay(const char* text, std::int64_t& secondOfDay, bool clockFormat) {
  if (clockFormat) {
    std::int64_t hours = 0;
    int minutes = 0;
    int seconds = 0;
    const char* after = parseClock(text, 2, 2, hours, minutes, seconds);
    if (after == nullptr || hours > 23) return nullptr;
    secondOfDay = hours * 3600 + minutes * 60 + seconds;
    return after;
  }
  std::tm tm{};
  tm.tm_hour = tm.tm_min = tm.tm_sec = -1;
  const char* after = strptime(text, "%X", &tm);
  if (after == nullptr || tm.tm_hour < 0 || tm.tm_hour > 23 || tm.tm_min < 0 || tm.tm_min > 59 ||
      tm.tm_sec < 0 || tm.tm_sec > 59) {
    return nullptr;
  }
  secondOfDay = tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
  return after;
}

LengthFormat lengthFormatFor(std::string_view timeFormat) {
  LengthFormat format;
  if (timeFormat == "%T" || timeFormat == "%H:%M:%S") return format;
  for (std::string_view twelveHour : {"%I", "%l", "%r", "%p", "%P"}) {
    if (timeFormat.find(twelveHour) != std::string_view::npos) return format;
  }
  for (std::size_t i = 0; i + 1 < timeFormat.size(); ++i) {
    if (timeFormat[i] != '%') continue;
    std::size_t conversion = i + 1;
    if ((timeFormat[conversion] == 'E' || timeFormat[conversion] == 'O') &&
        conversion + 1 < timeFormat.size()) {
      ++conversion;
    }
    if (timeFormat[conversion] == 'H' || timeFormat[conversion] == 'k') {
      format.clock = false;
      format.beforeHours = timeFormat.substr(0, i);
      format.afterHours = timeFormat.substr(conversion + 1);
      return format;
    }
    i = conversion;  // "%%" and other conversions are skipped whole
  }
  return format;
}

const char* parseLength(const char* text, std::int64_t& seconds, const LengthFormat& format) {
  std::int64_t hours = 0;
  int minutes = 0;
  int secs = 0;
  const char* after = nullptr;
  if (format.clock) {
    after = parseClock(text, 1, 5, hours, minutes, secs);
  } else {
    // The parts around the hours are read with the C library, the hours by hand since
    // they may pass 23.
    std::tm tm{};
    tm.tm_min = tm.tm_sec = 0;
    const char* p =
        format.beforeHours.empty() ? text : strptime(text, format.beforeHours.c_str(), &tm);
    if (p == nullptr) return nullptr;
    const char* digits = p;
    while (isDigit(*p) && p - digits < 5) hours = hours * 10 + (*p++ - '0');
    if (p == digits || isDigit(*p)) return nullptr;
    after = format.afterHours.empty() ? p : strptime(p, format.afterHours.c_str(), &tm);
    minutes = tm.tm_min;
    secs = tm.tm_sec;
    if (after == nullptr || minutes < 0 || minutes > 59 || secs < 0 || secs > 59) return nullptr;
  }
  if (after == nullptr || hours > LineParser::kMaxLengthHours) return nullptr;
  seconds = hours * 3600 + minutes * 60 + secs;
  return after;
}

LineParser::LineParser()
    : converter_(iconv_open("UTF-8", "WINDOWS-1252")),
      clockFormat_(localeTimeIsClock()),
      lengthFormat_(lengthFormatFor(nl_langinfo(T_FMT))) {
  if (converter_ == reinterpret_cast<void*>(-1)) {
    throw std::runtime_error("conversion Windows-1252 vers UTF-8 indisponible");
  }
  text_.reserve(kMaxLineBytes * 3 + 1);
}

LineParser::~LineParser() {
  iconv_close(static_cast<iconv_t>(converter_));
}

bool LineParser::toUtf8(std::string_view raw) {
  if (raw.size() > kMaxLineBytes || std::memchr(raw.data(), '\0', raw.size()) != nullptr) {
    return false;
  }
  if (isAscii(raw) || isValidUtf8(raw)) {
    text_.assign(raw);
    return true;
  }
  // Every Windows-1252 byte becomes at most three UTF-8 bytes.
  text_.resize(raw.size() * 3 + 1);
  char* in = const_cast<char*>(raw.data());
  std::size_t inLeft = raw.size();
  char* out = text_.data();
  std::size_t outLeft = text_.size();
  auto cd = static_cast<iconv_t>(converter_);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) {
    return false;  // one of the five bytes Windows-1252 leaves undefined
  }
  text_.resize(text_.size() - outLeft);
  return true;
}

const char* LineParser::parseDate(const char* text, DayNumber& day) {
  if (!lastDateText_.empty() &&
      std::strncmp(text, lastDateText_.data(), lastDateText_.size()) == 0) {
    day = lastDay_;
    return text + lastDateText_.size();
  }
  std::tm tm{};
  tm.tm_year = tm.tm_mon = tm.tm_mday = -1000;
  const char* after = strptime(text, "%x", &tm);
  if (after == nullptr || after == text) return nullptr;
  const CivilDate date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
  if (!isValidCivilDate(date.year, date.month, date.day)) return nullptr;
  day = dayFromCivil(date);
  lastDateText_.assign(text, after);
  lastDay_ = day;
  return after;
}

std::optional<LogLine> LineParser::parse(std::string_view rawLine) {
  if (!toUtf8(rawLine)) return std::nullopt;
  return parseText();
}

std::optional<LogLine> LineParser::parseText() {
  const char* text = text_.c_str();
  LogLine line;
  const char* rest = skipPrefix(text, kStartPrefix);
  if (rest != nullptr) {
    line.kind = LineKind::Start;
  } else if ((rest = skipPrefix(text, kStopPrefix)) != nullptr) {
    line.kind = LineKind::Stop;
  }
  DayNumber day = 0;
  std::int64_t timeOfDay = 0;
  if (rest != nullptr) {
    rest = parseDate(rest, day);
    if (rest == nullptr || (rest = skipPrefix(rest, kAt)) == nullptr) return std::nullopt;
    rest = parseTimeOfDay(rest, timeOfDay, clockFormat_);
    if (rest == nullptr || *rest != '\0') return std::nullopt;
    line.begin = line.end = startOfDay(day) + timeOfDay;
    return line;
  }

  line.kind = LineKind::Outage;
  std::int64_t length = 0;
  rest = parseDate(text, day);
  if (rest == nullptr || *rest != ' ') return std::nullopt;
  rest = parseTimeOfDay(rest + 1, timeOfDay, clockFormat_);
  if (rest == nullptr || *rest != ' ') return std::nullopt;
  rest = parseLength(rest + 1, length, lengthFormat_);
  if (rest == nullptr || *rest != '\0') return std::nullopt;
  // The sum down + length reaches the written end date; every midnight it crosses puts
  // the down moment one day further back.
  const std::int64_t downPlusLength = timeOfDay + length;
  const std::int64_t daysCrossed = downPlusLength / kSecondsPerDay;
  line.begin = startOfDay(day - static_cast<DayNumber>(daysCrossed)) + timeOfDay;
  line.end = line.begin + length;
  return line;
}

}  // namespace kvz::report
