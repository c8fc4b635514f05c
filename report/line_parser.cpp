#include "report/line_parser.h"

#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "report/utf8_sequence.h"

namespace kvz::report {

namespace {

bool isAscii(std::string_view bytes) {
  // Eight bytes at a time: most lines are ASCII, and a byte past ASCII has its high bit set.
  std::uint64_t all = 0;
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    all |= word;
  }
  for (; i < bytes.size(); ++i) all |= static_cast<unsigned char>(bytes[i]);
  return (all & 0x8080808080808080u) == 0;
}

// A log saved again by an editor may come back as UTF-8; a Windows-1252 line with an
// accented letter is never valid UTF-8, so the two cannot be confused.
bool isValidUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = utf8SequenceAt(bytes, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace

LineParser::LineParser() : LineParser(logformat::LogTimeFormat::current()) {}

LineParser::LineParser(logformat::LogTimeFormat format)
    : converter_(iconv_open("UTF-8", "WINDOWS-1252")), reader_(std::move(format)) {
  if (converter_ == reinterpret_cast<void*>(-1)) {
    throw std::runtime_error("conversion Windows-1252 vers UTF-8 indisponible");
  }
  text_[0] = '\0';
}

LineParser::~LineParser() {
  iconv_close(static_cast<iconv_t>(converter_));
}

bool LineParser::toUtf8(std::string_view raw) {
  setTextSize(0);
  if (raw.size() > kMaxLineBytes || std::memchr(raw.data(), '\0', raw.size()) != nullptr) {
    return false;
  }
  if (isAscii(raw) || isValidUtf8(raw)) {
    std::memcpy(text_.get(), raw.data(), raw.size());
    setTextSize(raw.size());
    return true;
  }
  char* in = const_cast<char*>(raw.data());
  std::size_t inLeft = raw.size();
  char* out = text_.get();
  std::size_t outLeft = kTextBytes - 1;  // room for the NUL
  auto cd = static_cast<iconv_t>(converter_);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) {
    setTextSize(0);
    return false;  // one of the five bytes Windows-1252 leaves undefined
  }
  setTextSize(std::size_t(out - text_.get()));
  return true;
}

void LineParser::setTextSize(std::size_t size) {
  textSize_ = size;
  text_[size] = '\0';
}

DayNumber LineParser::dayNumber(std::chrono::year_month_day date) {
  // Lines come a thousand a day: the last date's number is reused.
  if (date != lastDate_) {
    lastDate_ = date;
    lastDay_ = dayFromCivil(date);
  }
  return lastDay_;
}

// The record gives the date the outage ended, the wall-clock time it was found and its real
// length. The down moment is that time on the day that many days before which makes the end fall
// on the written date. Counting days as 24 hours goes wrong across a clock change, so each
// candidate day is placed in the time zone and checked. Near a 23- or 25-hour day an outage of
// about a day may fit two candidates (the record alone cannot tell them apart); the later one,
// the shorter reach back from the written date, is taken.
Moment LineParser::outageBegin(const logformat::LineFields& fields) {
  const DayNumber endDay = dayNumber(fields.date);
  // Most outages begin and end on one day without a clock change: the down moment is then that
  // day's midnight plus the written time, and the search below would find it first.
  if (fields.secondOfDay + fields.lengthSeconds < kSecondsPerDay) {
    const Moment midnight = startOfDay(endDay);
    if (startOfDay(endDay + 1) - midnight == kSecondsPerDay) return midnight + fields.secondOfDay;
  }
  const std::int64_t wallDays = (fields.secondOfDay + fields.lengthSeconds) / kSecondsPerDay;
  for (std::int64_t back = std::max<std::int64_t>(0, wallDays - 1); back <= wallDays + 1; ++back) {
    const Moment begin = momentAt(DayNumber(endDay - back), fields.secondOfDay);
    if (dayOf(begin + fields.lengthSeconds) == endDay) return begin;
    // A time the clock showed twice is tried at its second showing too: when the clock is turned
    // back at midnight, the hour before it repeats and only its second showing ends on the
    // record's date.
    if (const auto later = repeatedLater(begin);
        later && dayOf(*later + fields.lengthSeconds) == endDay) {
      return *later;
    }
  }
  return momentAt(DayNumber(endDay - wallDays), fields.secondOfDay);
}

std::optional<LogLine> LineParser::parse(std::string_view rawLine) {
  if (!toUtf8(rawLine)) return std::nullopt;
  const std::optional<logformat::LineFields> fields = reader_.read(text_.get());
  if (!fields) return std::nullopt;
  LogLine line;
  line.kind = fields->kind;
  Moment moment = fields->kind == LineKind::Outage
                      ? outageBegin(*fields)
                      : momentAt(dayNumber(fields->date), fields->secondOfDay);
  // A wall-clock time of the hour shown twice when the clock goes back is read as its first
  // showing, unless that comes before the line written ahead of it: kvz writes in time order.
  if (moment < lastMoment_) {
    if (const auto later = repeatedLater(moment); later && *later >= lastMoment_) moment = *later;
  }
  line.begin = moment;
  line.end = moment + (fields->kind == LineKind::Outage ? fields->lengthSeconds : 0);
  lastMoment_ = std::max(lastMoment_, line.end);
  return line;
}

}  // namespace kvz::report
