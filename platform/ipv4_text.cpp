#include "platform/ipv4_text.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace kvz::platform {

std::uint32_t inetAddr(const std::string& text) {
  // glibc's inet_addr accepts exactly the classic forms and gives INADDR_NONE otherwise.
  // A text with an embedded NUL is cut there, as the C interface it models would see it.
  return ::inet_addr(text.c_str());
}

std::string inetNtoa(std::uint32_t address) {
  in_addr in{};
  in.s_addr = address;
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &in, text, sizeof text);
  return text;
}

}  // namespace kvz::platform
