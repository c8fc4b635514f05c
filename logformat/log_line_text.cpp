/*
 * Writes the three kinds of log line and takes them apart again, leaving the form of dates, times
 * and lengths to a LogTimeFormat. LineReader::read() tries the two fixed prefixes first and treats
 * a line with neither as an outage record. It then moves one pointer through the line field by
 * field; a step that yields nullptr, or text left at the end, rejects the line.
 */
#include "logformat/log_line_text.h"

#include <cstring>

namespace kvz::logformat {

namespace {

// Returns the position after expected, which must not be empty, or nullptr. strncmp stops at a
// NUL, so a line shorter than the prefix is a plain mismatch.
const char* skip(const char* text, std::string_view expected) {
  if (*text != expected.front())
    return nullptr;  // most lines are records, which start with a digit
  return std::strncmp(text, expected.data(), expected.size()) == 0 ? text + expected.size()
                                                                   : nullptr;
}

}  // namespace

std::string stampedLineText(std::string_view prefix, std::chrono::year_month_day date,
                            std::int64_t secondOfDay, const LogTimeFormat& format) {
  std::string line(prefix);
  line += format.writeDate(date);
  line += kAt;
  line += format.writeTime(secondOfDay);
  return line;
}

std::string outageRecordText(std::string_view dateText, std::int64_t downSecondOfDay,
                             std::int64_t lengthSeconds, const LogTimeFormat& format) {
  std::string line(dateText);
  line += ' ';
  line += format.writeTime(downSecondOfDay);
  line += ' ';
  line += format.writeLength(lengthSeconds);
  return line;
}

const char* LineReader::readDate(const char* text, std::chrono::year_month_day& date) {
  if (!lastDateText_.empty() &&
      std::strncmp(text, lastDateText_.data(), lastDateText_.size()) == 0) {
    // The cached text must end where the field ends: "1/12/2012" must not match "1/12/20123".
    const char* after = text + lastDateText_.size();
    if (*after == ' ' || *after == '\0') {
      date = lastDate_;
      return after;
    }
  }
  const char* after = format_.readDate(text, date);
  if (after == nullptr) return nullptr;
  // Stored only after a successful parse, so a malformed line leaves the last good date in place
  // for the next comparison.
  lastDateText_.assign(text, after);
  lastDate_ = date;
  return after;
}

std::optional<LineFields> LineReader::read(const char* text) {
  LineFields fields;
  const char* rest = skip(text, kStartPrefix);
  if (rest != nullptr) {
    fields.kind = LineKind::Start;
  } else if ((rest = skip(text, kStopPrefix)) != nullptr) {
    fields.kind = LineKind::Stop;
  }
  if (rest != nullptr) {
    rest = readDate(rest, fields.date);
    if (rest == nullptr || (rest = skip(rest, kAt)) == nullptr) return std::nullopt;
    rest = format_.readTime(rest, fields.secondOfDay);
    if (rest == nullptr || *rest != '\0') return std::nullopt;
    return fields;
  }
  fields.kind = LineKind::Outage;
  rest = readDate(text, fields.date);
  if (rest == nullptr || *rest != ' ') return std::nullopt;
  rest = format_.readTime(rest + 1, fields.secondOfDay);
  if (rest == nullptr || *rest != ' ') return std::nullopt;
  rest = format_.readLength(rest + 1, fields.lengthSeconds);
  if (rest == nullptr || *rest != '\0') return std::nullopt;
  return fields;
}

}  // namespace kvz::logformat
