// libFuzzer target: any bytes given to the line parser must give a line or nothing, never
// a crash, an overrun or a line whose end comes before its beginning.
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "report/line_parser.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Dates are read in the locale kvz writes them in; the French one is the interesting one.
  if (std::setlocale(LC_ALL, "fr_FR.UTF-8") == nullptr) std::setlocale(LC_ALL, "C.UTF-8");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kvz::report::LineParser parser;
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  if (const auto parsed = parser.parse(line)) {
    if (parsed->end < parsed->begin) std::abort();
    if (parsed->kind != kvz::report::LineKind::Outage && parsed->end != parsed->begin) std::abort();
  }
  // The length reader for long time formats other than hh:mm:ss, which this machine's
  // locales do not reach through the parser.
  static const kvz::report::LengthFormat dotted = kvz::report::lengthFormatFor("kl. %H.%M.%S");
  const std::string text(line.substr(0, line.find('\0')));
  std::int64_t seconds = -1;
  if (kvz::report::parseLength(text.c_str(), seconds, dotted) != nullptr &&
      (seconds < 0 || seconds > kvz::report::LineParser::kMaxLengthHours * 3600 + 3599)) {
    std::abort();
  }
  return 0;
}
