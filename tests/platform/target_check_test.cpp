/*
 * Checks which texts are accepted as targets, which lookup errors rule a name out for good, and
 * how this machine's own addresses are recognised. No problem returned means the target is
 * accepted; otherwise the French message is compared whole, so a change of wording must be made
 * here as well. The last test takes part of its expectations from the running system, so the
 * addresses it covers differ between machines.
 */
#include "platform/target_check.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <string>

#include "platform/own_addresses.h"

namespace kvz::platform {
namespace {

struct TargetCase {
  const char* name;
  const char* target;
  const char* problem;  // nullptr: can be watched
};

class Targets : public ::testing::TestWithParam<TargetCase> {};

// ASSERT_TRUE guards the dereference after it. In the accepting branch, *problem is evaluated only
// if the expectation fails, which is when there is a message to print.
TEST_P(Targets, AreRefusedOnlyWhenTheyCanNeverBeWatched) {
  const auto problem = targetProblem(GetParam().target);
  if (GetParam().problem == nullptr) {
    EXPECT_FALSE(problem) << *problem;
  } else {
    ASSERT_TRUE(problem);
    EXPECT_EQ(*problem, GetParam().problem);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Targets,
    ::testing::Values(
        TargetCase{"DottedAddress", "192.168.1.254", nullptr},
        TargetCase{"Loopback", "127.0.0.1", nullptr},
        TargetCase{"ShortDottedForm", "10.1", nullptr},
        TargetCase{"LimitedBroadcast", "255.255.255.255", nullptr},
        TargetCase{"Name", "www.example.org", nullptr},
        TargetCase{"NameWithFinalDot", "example.org.", nullptr},
        TargetCase{"SingleLabel", "box", nullptr}, TargetCase{"DigitsFirst", "1and1.fr", nullptr},
        TargetCase{"Underscore", "_gateway", nullptr},
        TargetCase{"Ipv6", "fd00::9",
                   "« fd00::9 » est une adresse IPv6 : les échos sont envoyés "
                   "en IPv4 seulement"},
        TargetCase{"Ipv6Loopback", "::1",
                   "« ::1 » est une adresse IPv6 : les échos sont envoyés "
                   "en IPv4 seulement"},
        TargetCase{"PrefixLength", "10.0.0.2/24",
                   "« 10.0.0.2/24 » n'est ni une adresse IPv4 ni un nom d'hôte"},
        TargetCase{"OctetOutOfRange", "256.1.1.1",
                   "« 256.1.1.1 » n'est ni une adresse IPv4 ni un nom d'hôte"},
        TargetCase{"FiveParts", "1.2.3.4.5",
                   "« 1.2.3.4.5 » n'est ni une adresse IPv4 ni un nom d'hôte"},
        TargetCase{"Space", "my box", "« my box » n'est ni une adresse IPv4 ni un nom d'hôte"},
        TargetCase{"EmptyLabel", "a..b", "« a..b » n'est ni une adresse IPv4 ni un nom d'hôte"},
        TargetCase{"HyphenAtAnEnd", "-box.lan",
                   "« -box.lan » n'est ni une adresse IPv4 ni un nom d'hôte"},
        TargetCase{"Url", "http://box",
                   "« http://box » n'est ni une adresse IPv4 ni un nom d'hôte"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only 11001 (host not found) and 11004 (no data) yield a message here. With value_or, a missing
// message shows as a plain mismatch instead of a read of an empty optional.
TEST(UnresolvableNames, AreThoseThatDoNotExistOrHaveNoIpv4Address) {
  EXPECT_EQ(unresolvableNameProblem("wwww.exemple.fr", 11001).value_or(""),
            "« wwww.exemple.fr » n'existe pas (le serveur de noms répond NXDOMAIN) : cette cible "
            "ne peut pas être surveillée");
  EXPECT_EQ(unresolvableNameProblem("v6.example.org", 11004).value_or(""),
            "« v6.example.org » n'a pas d'adresse IPv4 (les échos sont envoyés en IPv4 "
            "seulement) : cette cible ne peut pas être surveillée");
  // 0 is no error, and 11002 (try again), 11003 (no recovery) and 10055 (no buffer space) do not
  // prove the name unusable, so no message may come back.
  for (int failing : {0, 11002, 11003, 10055}) EXPECT_FALSE(unresolvableNameProblem("x", failing));
}

// Read from the kernel: the loopback network, and every IPv4 address an interface has here.
TEST(ThisMachine, IsLoopbackAndEveryAddressOfItsInterfaces) {
  EXPECT_TRUE(isThisMachine("127.0.0.1"));
  EXPECT_TRUE(isThisMachine("127.45.6.7"));
  EXPECT_TRUE(isThisMachine("0.0.0.0"));
  EXPECT_FALSE(isThisMachine("192.0.2.77")) << "a documentation address no machine holds";
  EXPECT_FALSE(isThisMachine("box.lan"));
  EXPECT_FALSE(isThisMachine(""));
  ifaddrs* interfaces = nullptr;
  ASSERT_EQ(getifaddrs(&interfaces), 0);
  for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
    // The list has entries for other families too, and ifa_addr may be null, so that is tested
    // before the family is read.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text,
              sizeof text);
    EXPECT_TRUE(isThisMachine(text)) << text << " on " << entry->ifa_name;
  }
  // The entries and their names belong to this list, so it is freed only after the loop.
  freeifaddrs(interfaces);
}

}  // namespace
}  // namespace kvz::platform
