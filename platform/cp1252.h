#pragma once

#include <string>
#include <string_view>

namespace kvz::platform {

// UTF-8 text to Windows-1252 bytes (é is E9, à is E0), converted by glibc's iconv. A character
// that Windows-1252 lacks, or a byte sequence that is not UTF-8, becomes "?".
std::string utf8ToCp1252(std::string_view utf8);

}  // namespace kvz::platform
