#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kvz::report {

// The length of the valid UTF-8 sequence of two to four bytes that starts at text[i], or 0 when
// the bytes there are not one (a Windows-1252 or Latin-1 letter, a cut or overlong sequence, a
// surrogate). text[i] must be past ASCII.
inline std::size_t utf8SequenceAt(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  std::size_t follow = 0;
  std::uint32_t min = 0;
  if ((c & 0xE0) == 0xC0) {
    follow = 1;
    min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    follow = 2;
    min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    follow = 3;
    min = 0x10000;
  } else {
    return 0;
  }
  if (i + follow >= text.size()) return 0;
  std::uint32_t code = c & (0x3F >> follow);
  for (std::size_t k = 1; k <= follow; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return follow + 1;
}

}  // namespace kvz::report
