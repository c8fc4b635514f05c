#pragma once

#include <optional>
#include <string>

namespace kvz::platform {

// Why a target typed by the user can never be watched, in one French line (UTF-8), or nullopt
// when it is a dotted IPv4 address in any form inet_addr reads, or a well-formed host name
// (labels of letters, digits, hyphens and underscores, 1 to 63 characters, 253 in all, an
// optional final dot, and a last label that is not all digits). An IPv6 address is refused
// with its own reason: the echoes are IPv4.
std::optional<std::string> targetProblem(const std::string& target);

// Why a name the resolver answered with this error code can never be watched, when no lookup of
// it has ever succeeded: it does not exist (11001), or it has no IPv4 address (11004, as a name
// with only an AAAA record). nullopt for any other code (the name service failing says nothing
// of the name).
std::optional<std::string> unresolvableNameProblem(const std::string& name, int socketError);

}  // namespace kvz::platform
