#pragma once

#include <cstdint>
#include <string>

#include "platform/window_system.h"

namespace kvz::platform {

// A name lookup in progress; 0 means "not started".
using RequestHandle = std::uint32_t;

// Name lookups that do not block: the answer is a message posted to a window, with the request
// handle as wParam and the error code in the high 16 bits of lParam (0 for success). On success
// a hostent (<netdb.h>) has been laid out inside the caller's buffer, its pointers pointing into
// that same buffer.
class NameLookup {
 public:
  virtual ~NameLookup() = default;
  // A non-zero handle, or 0 with the error code in WSAGetLastError. The buffer must stay valid
  // until the answer is delivered or the request is cancelled.
  virtual RequestHandle WSAAsyncGetHostByName(WindowHandle window, std::uint32_t message,
                                              const std::string& name, char* buffer,
                                              int bufferLength) = 0;
  // 0 when a pending request was cancelled: its answer will never be delivered and its buffer is
  // no longer touched. Non-zero (WSAGetLastError says why) for a request that is unknown or
  // whose answer has already been delivered.
  virtual std::int32_t WSACancelAsyncRequest(RequestHandle request) = 0;
};

// The real one: c-ares driven by the calling thread's Qt event loop, answering through
// systemWindowSystem().
NameLookup& systemNameLookup();

}  // namespace kvz::platform
