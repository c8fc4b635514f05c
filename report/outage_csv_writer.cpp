#include "report/outage_csv_writer.h"

#include <cerrno>
#include <cstring>

#include "report/line_parser.h"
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

OutageCsvWriter::~OutageCsvWriter() {
  if (file_ != nullptr) std::fclose(file_);
}

std::string OutageCsvWriter::separator() {
  return decimalMark() == "," ? ";" : ",";
}

bool OutageCsvWriter::open(const std::string& path) {
  path_ = path;
  separator_ = separator();
  decimalMark_ = decimalMark();
  clockFormat_ = localeTimeIsClock();
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) {
    error_ = "impossible d'écrire « " + path + " » : " + std::strerror(errno);
    return false;
  }
  std::fputs("\xEF\xBB\xBF", file_);
  writeRow({"Date", "Début", "Date de fin", "Fin", "Durée (s)", "Durée (min)"});
  return true;
}

void OutageCsvWriter::writeRow(const std::string (&fields)[6]) {
  row_.clear();
  for (std::size_t i = 0; i < 6; ++i) {
    if (i > 0) row_ += separator_;
    appendField(row_, fields[i], separator_.front());
  }
  row_ += "\r\n";
  std::fwrite(row_.data(), 1, row_.size(), file_);
}

const std::string& OutageCsvWriter::cachedDateText(DayNumber day) {
  // Outages come in date order, many a day: the text of the latest day is reused.
  if (!lastDate_ || *lastDate_ != day) {
    lastDate_ = day;
    lastDateText_ = dateText(day);
  }
  return lastDateText_;
}

std::string OutageCsvWriter::clockText(std::int64_t secondOfDay) const {
  if (!clockFormat_) return timeText(secondOfDay);
  const char text[] = {static_cast<char>('0' + secondOfDay / 36000),
                       static_cast<char>('0' + secondOfDay / 3600 % 10),
                       ':',
                       static_cast<char>('0' + secondOfDay / 600 % 6),
                       static_cast<char>('0' + secondOfDay / 60 % 10),
                       ':',
                       static_cast<char>('0' + secondOfDay % 60 / 10),
                       static_cast<char>('0' + secondOfDay % 10)};
  return std::string(text, sizeof text);
}

std::string OutageCsvWriter::minutesText(std::int64_t seconds) const {
  // Minutes with two decimals, rounded half up, without printf: a million rows must be fast.
  const std::int64_t hundredths = (seconds * 100 + 30) / 60;
  const std::int64_t fraction = hundredths % 100;
  return std::to_string(hundredths / 100) + decimalMark_ + static_cast<char>('0' + fraction / 10) +
         static_cast<char>('0' + fraction % 10);
}

void OutageCsvWriter::addOutage(const LogLine& outage) {
  const std::int64_t length = outage.lengthSeconds();
  const std::string beginDate = cachedDateText(dayOf(outage.begin));
  writeRow({beginDate, clockText(secondOfDay(outage.begin)), cachedDateText(dayOf(outage.end)),
            clockText(secondOfDay(outage.end)), std::to_string(length), minutesText(length)});
}

bool OutageCsvWriter::close() {
  if (file_ == nullptr) return error_.empty();
  int failure = 0;
  if (std::fflush(file_) != 0 || std::ferror(file_) != 0) failure = errno != 0 ? errno : EIO;
  if (std::fclose(file_) != 0 && failure == 0) failure = errno;
  file_ = nullptr;
  if (failure != 0) {
    error_ = "impossible d'écrire « " + path_ + " » : " + std::strerror(failure);
    return false;
  }
  return true;
}

}  // namespace kvz::report
