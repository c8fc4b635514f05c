/*
 * Checks three tables that turn a failure into the status code callers see: an ICMP error message
 * into an IP status, a send errno into an IP status, and a c-ares status into a socket error. Each
 * table has its own case struct, fixture and single test body, and the rows come from the
 * instantiation below it. The functions are called directly with plain integers, so no socket or
 * resolver is opened and the rows may run in any order.
 */
#include <ares.h>
#include <gtest/gtest.h>
#include <netinet/ip_icmp.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/cares_name_lookup.h"
#include "platform/icmp_service_linux.h"
#include "platform/platform_errors.h"

namespace kvz::platform {
namespace {

struct IcmpErrorCase {
  const char* name;
  // Type and code go in together because the code has a meaning only within its type: four of the
  // unreachable rows differ in nothing but the code.
  int type;
  int code;
  std::optional<std::uint32_t> status;  // nullopt: noise, the echo goes on waiting
};

class IcmpErrorStatus : public ::testing::TestWithParam<IcmpErrorCase> {};

// Both sides are optionals, and an empty one equals only another empty one. A noise row therefore
// fails if any status comes back, and a status row fails if the message is ignored.
TEST_P(IcmpErrorStatus, MapsToTheIpStatus) {
  EXPECT_EQ(ipStatusOfIcmpError(GetParam().type, GetParam().code), GetParam().status);
}

// The administratively filtered row shares its status with host unreachable. Redirect is a known
// type and 42 an unhandled one, yet both must give an empty result, or a stray message would end a
// waiting echo.
INSTANTIATE_TEST_SUITE_P(
    Messages, IcmpErrorStatus,
    ::testing::Values(
        IcmpErrorCase{"NetUnreachable", ICMP_DEST_UNREACH, ICMP_NET_UNREACH, kIpDestNetUnreachable},
        IcmpErrorCase{"HostUnreachable", ICMP_DEST_UNREACH, ICMP_HOST_UNREACH,
                      kIpDestHostUnreachable},
        IcmpErrorCase{"ProtocolUnreachable", ICMP_DEST_UNREACH, ICMP_PROT_UNREACH,
                      kIpDestProtUnreachable},
        IcmpErrorCase{"PortUnreachable", ICMP_DEST_UNREACH, ICMP_PORT_UNREACH,
                      kIpDestPortUnreachable},
        IcmpErrorCase{"FragmentationNeeded", ICMP_DEST_UNREACH, ICMP_FRAG_NEEDED, kIpPacketTooBig},
        IcmpErrorCase{"AdministrativelyFiltered", ICMP_DEST_UNREACH, ICMP_PKT_FILTERED,
                      kIpDestHostUnreachable},
        IcmpErrorCase{"TtlExpiredInTransit", ICMP_TIME_EXCEEDED, ICMP_EXC_TTL,
                      kIpTtlExpiredTransit},
        IcmpErrorCase{"ReassemblyTimeExceeded", ICMP_TIME_EXCEEDED, ICMP_EXC_FRAGTIME,
                      kIpTtlExpiredReassem},
        IcmpErrorCase{"SourceQuench", ICMP_SOURCE_QUENCH, 0, kIpSourceQuench},
        IcmpErrorCase{"ParameterProblem", ICMP_PARAMETERPROB, 0, kIpParamProblem},
        IcmpErrorCase{"RedirectIsNoise", ICMP_REDIRECT, ICMP_REDIR_HOST, std::nullopt},
        IcmpErrorCase{"UnknownTypeIsNoise", 42, 0, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct ErrnoCase {
  const char* name;
  int error;
  std::uint32_t status;
};

class SendErrorStatus : public ::testing::TestWithParam<ErrnoCase> {};

// Unlike the ICMP table there is no empty result here: a send that failed must end with a status,
// whatever the errno.
TEST_P(SendErrorStatus, MapsToTheIpStatus) {
  EXPECT_EQ(ipStatusOfErrno(GetParam().error), GetParam().status);
}

// Network down and network unreachable fold into one status. EIO stands for an errno without a row
// of its own and must reach the general failure.
INSTANTIATE_TEST_SUITE_P(
    Errors, SendErrorStatus,
    ::testing::Values(ErrnoCase{"NetworkUnreachable", ENETUNREACH, kIpDestNetUnreachable},
                      ErrnoCase{"NetworkDown", ENETDOWN, kIpDestNetUnreachable},
                      ErrnoCase{"HostUnreachable", EHOSTUNREACH, kIpDestHostUnreachable},
                      ErrnoCase{"MessageTooLong", EMSGSIZE, kIpPacketTooBig},
                      ErrnoCase{"NoBuffers", ENOBUFS, kIpNoResources},
                      ErrnoCase{"BroadcastRefused", EACCES, kIpBadDestination},
                      ErrnoCase{"Other", EIO, kIpGeneralFailure}),
    [](const auto& info) { return std::string(info.param.name); });

struct AresCase {
  const char* name;
  int status;
  std::int32_t error;
};

class AresStatusError : public ::testing::TestWithParam<AresCase> {};

TEST_P(AresStatusError, MapsToTheSocketError) {
  EXPECT_EQ(socketErrorOfAresStatus(GetParam().status), GetParam().error);
}

// Several statuses share one error. A timeout, an unreachable server and a server failure are
// worth another try, so they give kWsaTryAgain, while a refused query or a malformed response
// gives kWsaNoRecovery. Success must stay 0.
INSTANTIATE_TEST_SUITE_P(Statuses, AresStatusError,
                         ::testing::Values(AresCase{"Success", ARES_SUCCESS, 0},
                                           AresCase{"NotFound", ARES_ENOTFOUND, kWsaHostNotFound},
                                           AresCase{"BadName", ARES_EBADNAME, kWsaHostNotFound},
                                           AresCase{"NoData", ARES_ENODATA, kWsaNoData},
                                           AresCase{"TimedOut", ARES_ETIMEOUT, kWsaTryAgain},
                                           AresCase{"ConnectionRefused", ARES_ECONNREFUSED,
                                                    kWsaTryAgain},
                                           AresCase{"ServerFailure", ARES_ESERVFAIL, kWsaTryAgain},
                                           AresCase{"Refused", ARES_EREFUSED, kWsaNoRecovery},
                                           AresCase{"BadResponse", ARES_EBADRESP, kWsaNoRecovery},
                                           AresCase{"OutOfMemory", ARES_ENOMEM, kWsaEnobufs}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvz::platform
