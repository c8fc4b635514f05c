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
  if (cause == OutageCause::Unknown && outage.lastUnansweredSentAt > outage.firstUnansweredSentAt) {
    // Unanswered probes, none of them with a cause: no box on the route to ask, or the box,
    // which leaves echoes unanswered while the line works, was silent, and its silence proves
    // nothing.
    return std::string(outage.routeWithoutGateway ? kUndeterminedWithoutGateway
                                                  : kUndeterminedBoxSilent);
  }
  if (cause != OutageCause::Mixed) return causeName(cause);

  auto shares = secondsByCause(outage);
  // Largest share first; equal shares keep the fixed order above.
  std::stable_sort(shares.begin(), shares.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  const int total = outage.localNetworkSeconds + outage.providerSeconds + outage.nameServiceSeconds;
  // Whole per cents that add up to 100: each share rounded down, then the points left over go
  // to the largest remainders (the first in the order above on equal remainders).
  std::array<long, 3> percents{};
  std::array<long, 3> remainders{};
  long given = 0;
  for (std::size_t i = 0; i < shares.size(); ++i) {
    percents[i] = 100L * shares[i].second / total;
    remainders[i] = 100L * shares[i].second % total;
    given += percents[i];
  }
  for (; given < 100; ++given) {
    std::size_t largest = 0;
    for (std::size_t i = 1; i < shares.size(); ++i) {
      if (remainders[i] > remainders[largest]) largest = i;
    }
    ++percents[largest];
    remainders[largest] = -1;
  }
  std::string text = "mixte (";
  bool first = true;
  for (std::size_t i = 0; i < shares.size(); ++i) {
    if (shares[i].second <= 0) continue;
    if (!first) text += ", ";
    first = false;
    // A narrow no-break space before the per cent sign, as French typography writes it, would
    // not survive every terminal and CSV reader: a plain space.
    text += causeName(shares[i].first) + " " + std::to_string(percents[i]) + " %";
  }
  return text + ")";
}

}  // namespace kvz::evidence
