/*
 * Keeps one integer per thread, starting at 0; both getters read it without clearing it.
 */
#include "platform/last_error.h"

namespace kvz::platform {
namespace {
thread_local std::int32_t threadLastError = 0;
}

std::int32_t GetLastError() {
  return threadLastError;
}
std::int32_t WSAGetLastError() {
  return threadLastError;
}
void SetLastError(std::int32_t code) {
  threadLastError = code;
}

}  // namespace kvz::platform
