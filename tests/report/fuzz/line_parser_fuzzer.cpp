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

void check(kvz::report::LineParser& parser, std::string_view line) {
  if (const auto parsed = parser.parse(line)) {
    if (parsed->end < parsed->begin) std::abort();
    if (parsed->kind != kvz::report::LineKind::Outage && parsed->end != parsed->begin) std::abort();
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kvz::report::LineParser parser;
  // A 12-hour clock with AM and PM: the other shape of the time fields (when installed).
  static auto american = kvz::logformat::LogTimeFormat::forLocale("en_US.UTF-8");
  static kvz::report::LineParser americanParser(
      american ? *american : kvz::logformat::LogTimeFormat::current());
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  check(parser, line);
  check(americanParser, line);
  return 0;
}
