/*
 * Decides whether a target can be watched and, if not, words the reason in French for the user.
 * targetProblem judges the text alone, without any lookup, trying IPv4 address, host name and IPv6
 * address in turn; unresolvableNameProblem judges a resolver error code.
 */
#include "platform/target_check.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

#include "platform/ipv4_text.h"
#include "platform/platform_errors.h"

namespace kvz::platform {
namespace {

std::string quoted(const std::string& text) {
  return "« " + text + " »";
}

bool isHostName(std::string name) {
  // Only one final dot is dropped, so "host.." still ends in an empty label and is refused.
  if (!name.empty() && name.back() == '.') name.pop_back();
  if (name.empty() || name.size() > 253) return false;
  std::size_t start = 0;
  std::string lastLabel;
  // The bound is inclusive so that an empty label after a last dot is seen: in "a." the second
  // pass starts at 2, the size, and fails.
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('.', start), name.size());
    const std::string label = name.substr(start, end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
      return false;
    const bool valid = std::all_of(label.begin(), label.end(), [](unsigned char c) {
      return std::isalnum(c) != 0 || c == '-' || c == '_';
    });
    if (!valid) return false;
    lastLabel = label;
    start = end + 1;
  }
  // 256.1.1.1 is no name: a top-level label is never all digits.
  return !std::all_of(lastLabel.begin(), lastLabel.end(),
                      [](unsigned char c) { return std::isdigit(c) != 0; });
}

}  // namespace

std::optional<std::string> targetProblem(const std::string& target) {
  if (inetAddr(target) != kInaddrNone || target == "255.255.255.255") return std::nullopt;
  if (isHostName(target)) return std::nullopt;
  in6_addr ipv6{};
  if (inet_pton(AF_INET6, target.c_str(), &ipv6) == 1)
    return quoted(target) + " est une adresse IPv6 : les échos sont envoyés en IPv4 seulement";
  return quoted(target) + " n'est ni une adresse IPv4 ni un nom d'hôte";
}

std::optional<std::string> unresolvableNameProblem(const std::string& name, int socketError) {
  if (socketError == kWsaHostNotFound)
    return quoted(name) + " n'existe pas (le serveur de noms répond NXDOMAIN) : cette cible ne " +
           "peut pas être surveillée";
  if (socketError == kWsaNoData)
    return quoted(name) + " n'a pas d'adresse IPv4 (les échos sont envoyés en IPv4 seulement) : " +
           "cette cible ne peut pas être surveillée";
  // Other codes may describe a passing failure, so they do not condemn the name.
  return std::nullopt;
}

}  // namespace kvz::platform
