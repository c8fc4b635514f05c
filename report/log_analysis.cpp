#include "report/log_analysis.h"

#include "report/record_placement.h"

namespace kvz::report {

namespace {

// Locales whose date and time formats differ in the ways kvz users meet: day or month first,
// two- or four-digit years, dots or slashes, 12- or 24-hour clocks. Only the installed ones
// are tried.
constexpr const char* kCandidateLocales[] = {
    "fr_FR.UTF-8", "C.UTF-8",     "en_US.UTF-8", "en_GB.UTF-8", "de_DE.UTF-8", "es_ES.UTF-8",
    "it_IT.UTF-8", "nl_NL.UTF-8", "pt_BR.UTF-8", "pl_PL.UTF-8", "ja_JP.UTF-8", "sv_SE.UTF-8",
};

std::size_t readableCount(const std::vector<std::string>& lines,
                          const logformat::LogTimeFormat& format) {
  logformat::LineReader reader(format);
  std::size_t count = 0;
  for (const std::string& line : lines) {
    if (reader.read(line.c_str())) ++count;
  }
  return count;
}

}  // namespace

bool readLog(LogFileReader& reader, LineParser& parser, ActivityHistory& history,
             LineSamples& samples, const std::vector<evidence::OutageRecord>* databaseOutages) {
  RecordPlacement placement(
      [&history](const std::optional<LogLine>& line) {
        if (line) {
          history.addLine(*line);
        } else {
          history.addBadLine();
        }
      },
      databaseOutages);
  const bool complete = reader.readLines([&](std::string_view line) {
    const auto parsed = parser.parse(line);
    placement.add(parsed);
    if (parsed) {
      if (samples.read.size() < LineSamples::kMaxSamples)
        samples.read.emplace_back(parser.lastText());
    } else if (samples.unread.size() < LineSamples::kMaxSamples && !parser.lastText().empty()) {
      samples.unread.emplace_back(parser.lastText());
    }
  });
  placement.finish();
  history.finish();
  return complete;
}

std::optional<logformat::LogTimeFormat> likelyWriterLocale(const LineSamples& samples,
                                                           const ActivityTotals& totals,
                                                           const logformat::LogTimeFormat& reader) {
  if (samples.unread.empty()) return std::nullopt;
  const std::string readerExample = reader.exampleText();
  for (const char* name : kCandidateLocales) {
    std::optional<logformat::LogTimeFormat> candidate = logformat::LogTimeFormat::forLocale(name);
    if (!candidate || candidate->exampleText() == readerExample) continue;
    const std::size_t unread = readableCount(samples.unread, *candidate);
    // Most of the unreadable lines fit it (a few may be damaged as well) ...
    if (unread * 5 < samples.unread.size() * 4) continue;
    // ... and so does every line the reader took, which then only fitted by chance: a log
    // is written under one locale.
    if (readableCount(samples.read, *candidate) != samples.read.size()) continue;
    // A few unreadable lines among many good ones are damage, unless they fit the other
    // locale and the good ones fit both (dates with a day of 12 or less read either way).
    if (totals.badLines * 2 < totals.lines && samples.read.size() > 0 && unread < 3) continue;
    return candidate;
  }
  return std::nullopt;
}

}  // namespace kvz::report
