#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace kvz::evidence {

// Why an outage, or one of its unanswered seconds, went unanswered.
enum class OutageCause {
  // No unanswered probe was judged (an outage cut short by a stop), or none was given a cause
  // (the box, silent during the cut, leaves echoes unanswered while the line works too).
  Unknown,
  LocalNetwork,  // "réseau local": the box did not answer either (Wi-Fi, cable or box), or no route
  Provider,      // "fournisseur": the box answered, the internet did not
  NameService,   // "DNS": the lookup failed while the last address still answered
  Mixed,         // "mixte": an outage whose seconds have more than one cause, with the shares
};

// The causes a single second can have, in the order equal shares are listed.
inline constexpr std::array<OutageCause, 3> kSingleCauses = {
    OutageCause::LocalNetwork, OutageCause::Provider, OutageCause::NameService};

// One cause's part of a tally.
struct CauseShare {
  OutageCause cause;
  std::int64_t count;
  int percent;  // of the known count, whole
};

// Seconds or outages counted by cause: the unanswered seconds of one outage, or the outages of
// a report by the cause each was given. What is counted as Unknown is counted but not known.
class CauseTally {
 public:
  void add(OutageCause cause, std::int64_t count = 1);

  std::int64_t of(OutageCause cause) const { return counts_[std::size_t(cause)]; }
  // Everything counted, of any cause or none.
  std::int64_t total() const;
  // What was counted with a cause (single or mixed).
  std::int64_t known() const { return total() - of(OutageCause::Unknown); }
  // The known causes counted, largest first (equal counts in the order of kSingleCauses, then
  // Mixed), each with its share of the known count in whole per cents that add up to 100:
  // each rounded down, then the points left over to the largest remainders.
  std::vector<CauseShare> shares() const;
  // The single cause counted at least `parts` out of `outOf` of the known count (the first of
  // kSingleCauses when more than one is); none when nothing known is counted.
  std::optional<OutageCause> dominantCause(std::int64_t parts, std::int64_t outOf) const;

  friend bool operator==(const CauseTally&, const CauseTally&) = default;

 private:
  std::array<std::int64_t, 5> counts_{};
};

}  // namespace kvz::evidence
