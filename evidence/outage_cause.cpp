#include "evidence/outage_cause.h"

namespace kvz::evidence {

OutageCause causeOf(const OutageRecord& outage) {
  const CauseTally& seconds = outage.unansweredSeconds;
  if (const auto only = seconds.dominantCause(1, 1)) return *only;
  return seconds.known() > 0 ? OutageCause::Mixed : OutageCause::Unknown;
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

  std::string text = "mixte (";
  bool first = true;
  for (const CauseShare& share : outage.unansweredSeconds.shares()) {
    if (!first) text += ", ";
    first = false;
    // A narrow no-break space before the per cent sign, as French typography writes it, would
    // not survive every terminal and CSV reader: a plain space.
    text += causeName(share.cause) + " " + std::to_string(share.percent) + " %";
  }
  return text + ")";
}

}  // namespace kvz::evidence
