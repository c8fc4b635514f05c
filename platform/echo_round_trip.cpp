#include "platform/echo_round_trip.h"

#include <time.h>

#include <algorithm>
#include <cstring>

namespace kvz::platform {

std::optional<std::int64_t> receiveTimestampNs(const msghdr& message) {
  auto* header = const_cast<msghdr*>(&message);
  for (cmsghdr* c = CMSG_FIRSTHDR(header); c; c = CMSG_NXTHDR(header, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS &&
        c->cmsg_len >= CMSG_LEN(sizeof(timespec))) {
      timespec stamp{};
      std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
      return std::int64_t(stamp.tv_sec) * 1000000000 + stamp.tv_nsec;
    }
  }
  return std::nullopt;
}

std::int64_t echoRoundTripNs(const SendMoment& sent, std::optional<std::int64_t> receivedRealtimeNs,
                             std::int64_t wokeMonotonicNs) {
  const std::int64_t awake = std::max<std::int64_t>(wokeMonotonicNs - sent.monotonicNs, 0);
  std::int64_t elapsed = awake;
  if (receivedRealtimeNs) {
    // The kernel stamped the reply before this thread woke, so a true reading is never longer
    // than the wake-up one; anything else means the wall clock moved between the two readings.
    const std::int64_t stamped = *receivedRealtimeNs - sent.realtimeNs;
    if (stamped >= 0 && stamped <= awake) elapsed = stamped;
  }
  return elapsed;
}

std::uint32_t echoRoundTripMs(const SendMoment& sent,
                              std::optional<std::int64_t> receivedRealtimeNs,
                              std::int64_t wokeMonotonicNs) {
  return std::uint32_t(echoRoundTripNs(sent, receivedRealtimeNs, wokeMonotonicNs) / 1000000);
}

}  // namespace kvz::platform
