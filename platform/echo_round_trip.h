#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <optional>

namespace kvz::platform {

// The moment an echo request left, on both clocks. The kernel stamps a received datagram on the
// real-time clock (SO_TIMESTAMPNS); the wait itself is bounded on the monotonic one.
struct SendMoment {
  std::int64_t realtimeNs = 0;
  std::int64_t monotonicNs = 0;
};

// The kernel's receive timestamp (SCM_TIMESTAMPNS, real-time clock) among a received message's
// control data; nullopt when the message carries none.
std::optional<std::int64_t> receiveTimestampNs(const msghdr& message);

// The round trip of one echo in whole milliseconds, cut down (0.999 ms is 0): from the request's
// send moment to the kernel's receive timestamp, so the reading does not include how late this
// thread woke up. Without a timestamp, or when it does not lie between the send and the wake-up
// (the real-time clock was stepped meanwhile), the monotonic reading at wake-up is used instead.
std::uint32_t echoRoundTripMs(const SendMoment& sent,
                              std::optional<std::int64_t> receivedRealtimeNs,
                              std::int64_t wokeMonotonicNs);

// The same round trip in nanoseconds, as read before it is cut down to milliseconds: a reply
// from the local network in 0.3 ms is 300000 here and 0 in echoRoundTripMs.
std::int64_t echoRoundTripNs(const SendMoment& sent, std::optional<std::int64_t> receivedRealtimeNs,
                             std::int64_t wokeMonotonicNs);

}  // namespace kvz::platform
