#include "evidence/outage_cause.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace kvz::evidence {

namespace {

std::array<std::pair<OutageCause, int>, 3> secondsByCause(const OutageRecord& outage) {
  return {{{OutageCause::LocalNetwork, outage.localNetworkSeconds},
           {OutageCause::Provider, outage.providerSeconds},
           {OutageCause::NameService, outage.nameServiceSeconds}}};
}

}  // namespace

OutageCause causeOf(const OutageRecord& outage) {
  OutageCause only = OutageCause::Unknown;
  for (const auto& [cause, seconds] : secondsByCause(outage)) {
    if (seconds <= 0) continue;
    if (only != OutageCause::Unknown) return OutageCause::Mixed;
    only = cause;
  }
  return only;
}

std::string causeName(OutageCause cause) {
  switch (cause) {
    case OutageCause::LocalNetwork:
      return "réseau local";
    case OutageCause::Provider:
      return "fournisseur";
    case OutageCause::NameService:
      return "DNS";
    case OutageCause::Mixed:
      return "mixte";
    case OutageCause::Unknown:
      break;
  }
  return "inconnue";
}

std::string causeText(const OutageRecord& outage) {
  const OutageCause cause = causeOf(outage);
  if (cause != OutageCause::Mixed) return causeName(cause);

  auto shares = secondsByCause(outage);
  // Largest share first; equal shares keep the fixed order above.
  std::stable_sort(shares.begin(), shares.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  const int total =
      outage.localNetworkSeconds + outage.providerSeconds + outage.nameServiceSeconds;
  std::string text = "mixte (";
  bool first = true;
  for (const auto& [part, seconds] : shares) {
    if (seconds <= 0) continue;
    if (!first) text += ", ";
    first = false;
    const long percent = std::lround(100.0 * seconds / total);
    // A narrow no-break space before the per cent sign, as French typography writes it, would
    // not survive every terminal and CSV reader: a plain space.
    text += causeName(part) + " " + std::to_string(percent) + " %";
  }
  return text + ")";
}

}  // namespace kvz::evidence
