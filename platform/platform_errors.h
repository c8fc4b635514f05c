#pragma once

#include <cstdint>

namespace kvz::platform {

// Socket-library error codes, the numbers the program reports unchanged.
inline constexpr std::int32_t kWsaEintr = 10004;     // interrupted: a cancelled lookup
inline constexpr std::int32_t kWsaEinval = 10022;    // invalid argument
inline constexpr std::int32_t kWsaEalready = 10037;  // the request has already completed
inline constexpr std::int32_t kWsaEnobufs = 10055;   // the answer does not fit the buffer
inline constexpr std::int32_t kWsaSysNotReady = 10091;
inline constexpr std::int32_t kWsaVerNotSupported = 10092;
inline constexpr std::int32_t kWsaNotInitialised = 10093;
inline constexpr std::int32_t kWsaHostNotFound = 11001;
inline constexpr std::int32_t kWsaTryAgain = 11002;
inline constexpr std::int32_t kWsaNoRecovery = 11003;
inline constexpr std::int32_t kWsaNoData = 11004;

// General platform error codes (GetLastError).
inline constexpr std::int32_t kErrorAccessDenied = 5;
inline constexpr std::int32_t kErrorNotEnoughMemory = 8;
inline constexpr std::int32_t kErrorNotSupported = 50;
inline constexpr std::int32_t kErrorInvalidParameter = 87;
inline constexpr std::int32_t kErrorModNotFound = 126;
inline constexpr std::int32_t kErrorProcNotFound = 127;
inline constexpr std::int32_t kErrorInvalidWindowHandle = 1400;
inline constexpr std::int32_t kErrorInvalidIndex = 1413;
inline constexpr std::int32_t kErrorClassAlreadyExists = 1410;
inline constexpr std::int32_t kErrorCannotFindWndClass = 1407;
inline constexpr std::int32_t kErrorInvalidHandle = 6;

// IP status codes of the ICMP service: in a reply record's Status and as the error code of a
// call that got no echo reply.
inline constexpr std::uint32_t kIpSuccess = 0;
inline constexpr std::uint32_t kIpBufTooSmall = 11001;
inline constexpr std::uint32_t kIpDestNetUnreachable = 11002;
inline constexpr std::uint32_t kIpDestHostUnreachable = 11003;
inline constexpr std::uint32_t kIpDestProtUnreachable = 11004;
inline constexpr std::uint32_t kIpDestPortUnreachable = 11005;
inline constexpr std::uint32_t kIpNoResources = 11006;
inline constexpr std::uint32_t kIpBadOption = 11007;
inline constexpr std::uint32_t kIpHwError = 11008;
inline constexpr std::uint32_t kIpPacketTooBig = 11009;
inline constexpr std::uint32_t kIpReqTimedOut = 11010;
inline constexpr std::uint32_t kIpBadReq = 11011;
inline constexpr std::uint32_t kIpBadRoute = 11012;
inline constexpr std::uint32_t kIpTtlExpiredTransit = 11013;
inline constexpr std::uint32_t kIpTtlExpiredReassem = 11014;
inline constexpr std::uint32_t kIpParamProblem = 11015;
inline constexpr std::uint32_t kIpSourceQuench = 11016;
inline constexpr std::uint32_t kIpBadDestination = 11018;
inline constexpr std::uint32_t kIpGeneralFailure = 11050;

}  // namespace kvz::platform
