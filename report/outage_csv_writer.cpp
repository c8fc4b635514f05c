/*
 * Writes outages as a CSV table for spreadsheets, in the user's date, time and number formats.
 * Opening fixes the separator, decimal mark and column set and writes the header; each outage then
 * adds one row, and closing commits the file and reports whether that succeeded. Rows are built in
 * one reused buffer and date texts are cached, since a table may be very long.
 */
#include "report/outage_csv_writer.h"

#include <cstdio>

#include "logformat/log_time_format.h"
#include "report/evidence_facts.h"
#include "report/locale_text.h"

namespace kvz::report {

namespace {

// Line breaks count as well as the separator and the quote: unquoted, they would end the row
// early.
bool needsQuotes(std::string_view field, char separator) {
  for (char c : field) {
    if (c == separator || c == '"' || c == '\r' || c == '\n') return true;
  }
  return false;
}

// Inside a quoted field a quote is doubled: a"b is written as "a""b".
void appendField(std::string& row, std::string_view field, char separator) {
  if (!needsQuotes(field, separator)) {
    row += field;
    return;
  }
  row += '"';
  for (char c : field) {
    if (c == '"') row += '"';
    row += c;
  }
  row += '"';
}

}  // namespace

// With a decimal comma, a comma between fields would split 1,50 into two columns or force quotes
// around it.
std::string OutageCsvWriter::separator() {
  return decimalMark() == "," ? ";" : ",";
}

bool OutageCsvWriter::open(const std::string& path, bool withEvidence) {
  withEvidence_ = withEvidence;
  separator_ = separator();
  decimalMark_ = decimalMark();
  file_ = std::make_unique<OutputFile>(path);
  if (!file_->open()) {
    error_ = file_->error();
    return false;
  }
  // A million rows: a large buffer writes them in a few hundred system calls instead of
  // tens of thousands.
  std::setvbuf(file_->stream(), nullptr, _IOFBF, 1 << 20);
  format_ = &logformat::LogTimeFormat::current();
  // The byte-order mark lets spreadsheets recognise UTF-8 and must be the first bytes of the file.
  // The buffer is set before it because setvbuf has to precede any output on the stream.
  std::fputs("\xEF\xBB\xBF", file_->stream());
  if (withEvidence_) {
    // These headings must match, in number and order, the cells addOutage writes for the same
    // setting: ten with evidence, seven without.
    writeRow({"Date", "Début", "Date de fin", "Fin", "Durée (s)", "Durée (min)", "Remarque",
              "Cause", "Coupure réelle min (s)", "Coupure réelle max (s)"});
  } else {
    writeRow({"Date", "Début", "Date de fin", "Fin", "Durée (s)", "Durée (min)", "Remarque"});
  }
  return true;
}

// The views are read during the call only, so temporaries may be passed. Clearing row_ normally
// keeps its memory for the next row.
void OutageCsvWriter::writeRow(std::initializer_list<std::string_view> fields) {
  row_.clear();
  bool first = true;
  for (std::string_view field : fields) {
    if (!first) row_ += separator_;
    first = false;
    appendField(row_, field, separator_.front());
  }
  row_ += "\r\n";
  std::fwrite(row_.data(), 1, row_.size(), file_->stream());
}

// The returned reference points into the cache and changes at the next call with another day.
// Begin and end dates therefore have a cache each; with a shared one, an outage across midnight
// would show its end date twice.
const std::string& OutageCsvWriter::cachedDateText(DateCache& cache, DayNumber day) const {
  // Outages come in date order, many a day: the text of the latest day is reused.
  if (!cache.day || *cache.day != day) {
    cache.day = day;
    cache.text = format_->writeDate(calendarDay(day));
  }
  return cache.text;
}

// Expects zero or more seconds. For 125 s, (12500 + 30) / 60 gives 208 hundredths, written 2,08
// with a decimal comma.
std::string OutageCsvWriter::minutesText(std::int64_t seconds) const {
  // Minutes with two decimals, rounded half up, without printf: a million rows must be fast.
  const std::int64_t hundredths = (seconds * 100 + 30) / 60;
  // Written digit by digit to keep a leading zero: 3605 s gives 6008 hundredths, so the fraction 8
  // becomes "08".
  const std::int64_t fraction = hundredths % 100;
  return std::to_string(hundredths / 100) + decimalMark_ + static_cast<char>('0' + fraction / 10) +
         static_cast<char>('0' + fraction % 10);
}

void OutageCsvWriter::addOutage(const OutageSpan& outage, const evidence::OutageRecord* record) {
  const std::int64_t length = outage.lengthSeconds();
  const std::string& beginDate = cachedDateText(beginDate_, dayOf(outage.begin));
  const std::string& endDate = cachedDateText(endDate_, dayOf(outage.end));
  const std::string beginTime = format_->writeTime(wallClockSecond(outage.begin));
  const std::string endTime = format_->writeTime(wallClockSecond(outage.end));
  const std::string seconds = std::to_string(length);
  const std::string minutes = minutesText(length);
  // For an outage cut at the period's bounds, the date and time columns show the cut span, and the
  // remark gives the whole one.
  const std::string remark = outage.isCut() ? "coupure réelle du " + momentText(outage.wholeBegin) +
                                                  " au " + momentText(outage.wholeEnd) +
                                                  ", coupée aux bornes de la période"
                                            : std::string();
  if (!withEvidence_) {
    writeRow({beginDate, beginTime, endDate, endTime, seconds, minutes, remark});
    return;
  }
  // Stay empty without a record, and atMost also when the record gives no upper bound; the cells
  // are still written, so the row keeps its ten columns.
  std::string atLeast;
  std::string atMost;
  if (record != nullptr) {
    const RealCut cut = realCutOf(*record);
    atLeast = std::to_string(cut.atLeastSeconds);
    if (cut.atMostSeconds) atMost = std::to_string(*cut.atMostSeconds);
  }
  writeRow({beginDate, beginTime, endDate, endTime, seconds, minutes, remark, causeCell(record),
            atLeast, atMost});
}

// Once the file is gone, a further call repeats the outcome through error_. The error is copied
// before reset() destroys the file that holds it.
bool OutageCsvWriter::close() {
  if (!file_) return error_.empty();
  const bool written = file_->commit();
  if (!written) error_ = file_->error();
  file_.reset();
  return written;
}

}  // namespace kvz::report
