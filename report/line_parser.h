#pragma once

#include <chrono>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "logformat/log_line_text.h"
#include "report/log_line.h"

namespace kvz::report {

// Turns one raw line of kvz.log (Windows-1252 bytes, or UTF-8 when an editor saved it so,
// without its line end) into a LogLine: the text is read strictly in one locale's formats
// (logformat/) and its local times are placed with the local time zone. Any line that is not
// exactly one of the three kinds gives nothing; the parser never throws on bad input.
class LineParser {
 public:
  // Longer lines cannot be one of the three kinds; the reader hands them over cut short.
  static constexpr std::size_t kMaxLineBytes = 512;

  // Reads with the formats of the process's LC_TIME locale, the way kvz wrote them.
  LineParser();
  explicit LineParser(logformat::LogTimeFormat format);
  ~LineParser();
  LineParser(const LineParser&) = delete;
  LineParser& operator=(const LineParser&) = delete;

  std::optional<LogLine> parse(std::string_view rawLine);
  // The line as UTF-8 text after the last parse (empty when its bytes could not be converted).
  std::string_view lastText() const { return {text_.get(), textSize_}; }
  const logformat::LogTimeFormat& format() const { return reader_.format(); }

 private:
  bool toUtf8(std::string_view raw);
  void setTextSize(std::size_t size);
  Moment outageBegin(const logformat::LineFields& fields);
  DayNumber dayNumber(std::chrono::year_month_day date);

  void* converter_;  // iconv_t from Windows-1252 to UTF-8
  // Every Windows-1252 byte becomes at most three UTF-8 bytes; one more for the NUL the line
  // reader stops at. A buffer of its own: a line is copied in without any check of room.
  static constexpr std::size_t kTextBytes = kMaxLineBytes * 3 + 1;
  std::unique_ptr<char[]> text_ = std::make_unique<char[]>(kTextBytes);
  std::size_t textSize_ = 0;
  logformat::LineReader reader_;
  Moment lastMoment_ = INT64_MIN;  // the latest moment of the lines read so far
  // The last date read, and its day number.
  std::chrono::year_month_day lastDate_{std::chrono::year(1970), std::chrono::January,
                                        std::chrono::day(1)};
  DayNumber lastDay_ = 0;
};

}  // namespace kvz::report
