#include "platform/cp1252.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace kvz::platform {
namespace {

// Bytes in the UTF-8 sequence that starts with this byte (1 for a stray byte); a broken
// sequence is skipped only up to its first byte that is not a continuation byte.
std::size_t sequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

class Converter {
 public:
  Converter() : handle_(iconv_open("WINDOWS-1252", "UTF-8")) {
    if (handle_ == reinterpret_cast<iconv_t>(-1))
      throw std::runtime_error("iconv cannot convert UTF-8 to WINDOWS-1252");
  }
  ~Converter() { iconv_close(handle_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  iconv_t get() const { return handle_; }

 private:
  iconv_t handle_;
};

}  // namespace

std::string utf8ToCp1252(std::string_view utf8) {
  // Opened once per thread: opening loads a conversion module, which needs file descriptors
  // that may have run out by the time a line has to be written.
  thread_local Converter converter;
  iconv(converter.get(), nullptr, nullptr, nullptr, nullptr);
  std::string out;
  out.reserve(utf8.size());
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  char buffer[256];
  while (inLeft > 0) {
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t result = iconv(converter.get(), &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, std::size_t(outPtr - buffer));
    if (result != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ (a character without a Windows-1252 byte, or bad UTF-8) or EINVAL (a sequence cut
    // short at the end): one "?" for the character, then go on after it.
    out += '?';
    const std::size_t length = std::min(sequenceLength(static_cast<unsigned char>(*in)), inLeft);
    std::size_t skip = 1;
    while (skip < length && (static_cast<unsigned char>(in[skip]) & 0xC0) == 0x80) ++skip;
    in += skip;
    inLeft -= skip;
    iconv(converter.get(), nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

}  // namespace kvz::platform
