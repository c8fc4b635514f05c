#include "report/outage_csv_writer.h"

#include "report/locale_text.h"

namespace kvz::report {

namespace {

bool needsQuotes(const std::string& field, char separator) {
  for (char c : field) {
    if (c == separator || c == '"' || c == '\r' || c == '\n') return true;
  }
  return false;
}

void appendField(std::string& row, const std::string& field, char separator) {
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

std::string OutageCsvWriter::separator() {
  return decimalMark() == "," ? ";" : ",";
}

bool OutageCsvWriter::open(const std::string& path) {
  separator_ = separator();
  decimalMark_ = decimalMark();
  file_ = std::make_unique<OutputFile>(path);
  if (!file_->open()) {
    error_ = file_->error();
    return false;
  }
  std::fputs("\xEF\xBB\xBF", file_->stream());
  writeRow({"Date", "Début", "Date de fin", "Fin", "Durée (s)", "Durée (min)", "Remarque"});
  return true;
}

void OutageCsvWriter::writeRow(const std::string (&fields)[7]) {
  row_.clear();
  for (std::size_t i = 0; i < 7; ++i) {
    if (i > 0) row_ += separator_;
    appendField(row_, fields[i], separator_.front());
  }
  row_ += "\r\n";
  std::fwrite(row_.data(), 1, row_.size(), file_->stream());
}

const std::string& OutageCsvWriter::cachedDateText(DayNumber day) {
  // Outages come in date order, many a day: the text of the latest day is reused.
  if (!lastDate_ || *lastDate_ != day) {
    lastDate_ = day;
    lastDateText_ = dateText(day);
  }
  return lastDateText_;
}

std::string OutageCsvWriter::minutesText(std::int64_t seconds) const {
  // Minutes with two decimals, rounded half up, without printf: a million rows must be fast.
  const std::int64_t hundredths = (seconds * 100 + 30) / 60;
  const std::int64_t fraction = hundredths % 100;
  return std::to_string(hundredths / 100) + decimalMark_ + static_cast<char>('0' + fraction / 10) +
         static_cast<char>('0' + fraction % 10);
}

void OutageCsvWriter::addOutage(const OutageSpan& outage) {
  const std::int64_t length = outage.lengthSeconds();
  const std::string beginDate = cachedDateText(dayOf(outage.begin));
  const std::string remark = outage.isCut() ? "coupure réelle du " + momentText(outage.wholeBegin) +
                                                  " au " + momentText(outage.wholeEnd) +
                                                  ", coupée aux bornes de la période"
                                            : std::string();
  writeRow({beginDate, timeText(secondOfDay(outage.begin)), cachedDateText(dayOf(outage.end)),
            timeText(secondOfDay(outage.end)), std::to_string(length), minutesText(length),
            remark});
}

bool OutageCsvWriter::close() {
  if (!file_) return error_.empty();
  const bool written = file_->commit();
  if (!written) error_ = file_->error();
  file_.reset();
  return written;
}

}  // namespace kvz::report
