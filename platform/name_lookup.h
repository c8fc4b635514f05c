#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/socket_library.h"

namespace kvz::platform {

// A name lookup in progress; 0 means "not started".
using RequestHandle = std::uint32_t;

// Name lookups that do not block. The answer comes through the event loop of the thread that
// started the lookup, never before the start returns: the answer function is called once, with
// the socket-library error code (0 for success) and, on success, what was found. The caller
// gives the room its host entry has (maxEntryBytes, measured as hostEntBytes lays the entry
// out); an answer that would not fit ends the lookup with 10055 (no buffer space) instead.
class NameLookup {
 public:
  using Answer = std::function<void(std::int32_t error, const HostEntry* entry)>;

  virtual ~NameLookup() = default;
  // A non-zero handle, or 0 with the error code in WSAGetLastError.
  virtual RequestHandle WSAAsyncGetHostByName(const std::string& name, std::size_t maxEntryBytes,
                                              Answer answer) = 0;
  // 0 when a pending request was cancelled: its answer function will never be called.
  // Non-zero (WSAGetLastError says why) for a request that is unknown or already answered.
  virtual std::int32_t WSACancelAsyncRequest(RequestHandle request) = 0;
};

// The real one: c-ares driven by the calling thread's Qt event loop.
NameLookup& systemNameLookup();

}  // namespace kvz::platform
