#include "report/log_analysis.h"

#include "report/line_parser.h"

namespace kvz::report {

bool readLog(LogFileReader& reader, ActivityHistory& history) {
  LineParser parser;
  const bool complete = reader.readLines([&parser, &history](std::string_view line) {
    if (const auto parsed = parser.parse(line)) {
      history.addLine(*parsed);
    } else {
      history.addBadLine();
    }
  });
  history.finish();
  return complete;
}

}  // namespace kvz::report
