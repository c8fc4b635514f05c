// The kernel's routing table read through netlink, in a network namespace of the test's own
// whose links and routes each case sets up.
#include "platform/route_table.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/platform/isolated_network.h"
#include "tests/platform/sandbox_routes.h"
#include "tests/support/sandbox_links.h"

namespace kvz::platform {
namespace {

using Kind = KernelRoute::Kind;
using kvz::testing::ip;

// Converts a dotted address to network byte order, the form in which the route functions are asked
// and their gateways compared. inet_pton takes only complete four-part addresses, so a short form
// such as 10.1 cannot be used in the table.
std::uint32_t address(const char* text) {
  in_addr parsed{};
  inet_pton(AF_INET, text, &parsed);
  return parsed.s_addr;
}

struct RouteCase {
  const char* name;
  std::vector<std::string> routes;  // `ip route` commands, after the two links are up
  const char* destination;          // empty: the default route
  Kind kind;
  const char* gateway;  // when kind is Gateway
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// structure's raw bytes.
void PrintTo(const RouteCase& routeCase, std::ostream* out) {
  *out << routeCase.name;
}

// TwoSandboxLinks is already a Test, so WithParamInterface supplies the parameter; TestWithParam
// would bring in a second Test base. The links are built and removed for each case, so its routes
// do not reach the next one.
class KernelRouteTable : public kvz::testing::TwoSandboxLinks,
                         public ::testing::WithParamInterface<RouteCase> {};

TEST_P(KernelRouteTable, AnswersAsTheKernelRoutes) {
  // A command that fails ends the case here, since the lookup would otherwise be judged against a
  // table that was never built.
  for (const std::string& route : GetParam().routes) ASSERT_TRUE(ip("route " + route)) << route;
  const std::string destination = GetParam().destination;
  const KernelRoute route =
      destination.empty() ? kernelDefaultRoute() : kernelRouteTo(address(destination.c_str()));
  // The error stays 0 for NoRoute too: a missing, unreachable or blackhole route is an answer, not
  // a failed query.
  EXPECT_EQ(route.error, 0);
  EXPECT_EQ(route.kind, GetParam().kind);
  if (GetParam().kind == Kind::Gateway) {
    EXPECT_EQ(route.gateway, address(GetParam().gateway));
  }
}

// The links: kvzr0 with 10.1.0.1/24, kvzr1 with 10.2.0.1/24.
INSTANTIATE_TEST_SUITE_P(
    Routes, KernelRouteTable,
    ::testing::Values(
        RouteCase{"GatewayOfTheMatchingRoute",
                  {"add 10.9.0.0/16 via 10.1.0.254"},
                  "10.9.3.4",
                  Kind::Gateway,
                  "10.1.0.254"},
        RouteCase{"DefaultRouteForAnAddressWithNoOtherRoute",
                  {"add default via 10.1.0.254"},
                  "198.51.100.7",
                  Kind::Gateway,
                  "10.1.0.254"},
        RouteCase{"MostSpecificRouteWins",
                  {"add default via 10.1.0.254", "add 10.9.0.0/16 via 10.2.0.254"},
                  "10.9.3.4",
                  Kind::Gateway,
                  "10.2.0.254"},
        RouteCase{"NeighbourOnTheLinkHasNoGateway",
                  {"add default via 10.1.0.254"},
                  "10.1.0.77",
                  Kind::NoGateway,
                  ""},
        RouteCase{"OwnAddressHasNoGateway",
                  {"add default via 10.1.0.254"},
                  "10.1.0.1",
                  Kind::NoGateway,
                  ""},
        RouteCase{"NoRouteAtAll", {}, "10.200.0.1", Kind::NoRoute, ""},
        RouteCase{"UnreachableRouteIsNoRoute",
                  {"add default via 10.1.0.254", "add unreachable 10.9.0.0/16"},
                  "10.9.3.4",
                  Kind::NoRoute,
                  ""},
        RouteCase{"BlackholeRouteIsNoRoute",
                  {"add default via 10.1.0.254", "add blackhole 10.9.0.0/16"},
                  "10.9.3.4",
                  Kind::NoRoute,
                  ""},
        RouteCase{"RouteOntoALinkHasNoGateway",
                  {"add 10.9.0.0/16 dev kvzr1"},
                  "10.9.3.4",
                  Kind::NoGateway,
                  ""},
        RouteCase{"DefaultThroughAGateway",
                  {"add default via 10.1.0.254"},
                  "",
                  Kind::Gateway,
                  "10.1.0.254"},
        RouteCase{
            "DefaultOntoALinkHasNoGateway", {"add default dev kvzr0"}, "", Kind::NoGateway, ""},
        RouteCase{"NoDefaultRoute", {"add 10.9.0.0/16 via 10.1.0.254"}, "", Kind::NoRoute, ""},
        RouteCase{
            "DefaultWithTheLowestMetric",
            {"add default via 10.1.0.254 metric 200", "add default via 10.2.0.254 metric 100"},
            "",
            Kind::Gateway,
            "10.2.0.254"},
        RouteCase{
            "UnreachableDefaultIsNoRoute", {"add unreachable default"}, "", Kind::NoRoute, ""},
        RouteCase{"DefaultOfAnotherTableIsNotTheMainOne",
                  {"add default via 10.2.0.254 table 100"},
                  "",
                  Kind::NoRoute,
                  ""},
        RouteCase{"FirstNexthopOfAMultipathDefault",
                  {"add default nexthop via 10.1.0.254 nexthop via 10.2.0.254"},
                  "",
                  Kind::Gateway,
                  "10.1.0.254"}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvz::platform
