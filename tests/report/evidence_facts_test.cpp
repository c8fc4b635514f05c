// The sentences the database adds: who is responsible, and the real length of a cut.
#include "report/evidence_facts.h"

#include <gtest/gtest.h>

namespace kvz::report {
namespace {

// The outages of the log, those found in the database and theirs by cause.
struct CountsRow {
  // The rows below fill these by position, so the order matters: the local network comes before
  // the provider here, while the expected sentences print the provider first.
  std::int64_t outages, matched, localNetwork, provider, nameService, mixed, unknown;
};

struct ResponsibilityCase {
  const char* name;
  CountsRow counts;
  // The whole sentence is compared, so the wording, the singular for one outage and the order of
  // the counts in brackets are all fixed.
  const char* expected;
};

// Leaves row.matched out on purpose of the tally: the test compares it with what matched() works
// out from the causes. Outages are set apart because some may be absent from the database, as with
// 51 in the log and 50 matched.
CauseCounts causeCounts(const CountsRow& row) {
  using evidence::OutageCause;
  CauseCounts causes;
  causes.outages = row.outages;
  causes.byCause.add(OutageCause::LocalNetwork, row.localNetwork);
  causes.byCause.add(OutageCause::Provider, row.provider);
  causes.byCause.add(OutageCause::NameService, row.nameService);
  causes.byCause.add(OutageCause::Mixed, row.mixed);
  causes.byCause.add(OutageCause::Unknown, row.unknown);
  return causes;
}

// GoogleTest finds this by argument lookup and prints the case's name in its messages instead of
// the raw bytes of the struct.
void PrintTo(const ResponsibilityCase& c, std::ostream* out) {
  *out << c.name;
}

class ResponsibilityTest : public ::testing::TestWithParam<ResponsibilityCase> {};

// A side is named once it has two thirds of the known causes, the limit included: 6 of 9 is
// enough, 26 of 51 is not. Unknown causes leave the divisor, so 3 of 4 matched outages with 1
// unknown count as 3 of 3. Mixed ones stay in it but are no side: 40 mixed of 45 known blame
// nobody. When too few causes are known, as with 4 of 50, the sentence says so instead of weighing
// the sides.
TEST_P(ResponsibilityTest, NamesASideOnlyOnAClearMajorityOfTheKnownCauses) {
  const CauseCounts causes = causeCounts(GetParam().counts);
  // Stops here if a row's causes do not add up to its matched count, since the sentence would then
  // be judged on a mistaken row.
  ASSERT_EQ(causes.matched(), GetParam().counts.matched);
  EXPECT_EQ(responsibilityText(causes), GetParam().expected);
}

// outages, matched, local network, provider, DNS, mixed, unknown
const ResponsibilityCase kResponsibilityCases[] = {
    {"ClearMajorityOfProvider",
     {51, 50, 2, 47, 0, 1, 0},
     "47 coupures sur 50 de cause connue avec la box joignable : panne côté fournisseur "
     "(fournisseur 47, réseau local 2, DNS 0, mixte 1, inconnue 0, absentes de la base 1)"},
    {"ExactlyTwoThirdsOfLocalNetwork",
     {9, 9, 6, 2, 1, 0, 0},
     "6 coupures sur 9 de cause connue sans réponse de la box : panne côté réseau local "
     "(fournisseur 2, réseau local 6, DNS 1, mixte 0, inconnue 0, absentes de la base 0)"},
    {"ClearMajorityOfNameService",
     {4, 4, 0, 0, 3, 0, 1},
     "3 coupures sur 3 de cause connue avec la cible joignable mais son nom introuvable : panne "
     "côté DNS (fournisseur 0, réseau local 0, DNS 3, mixte 0, inconnue 1, absentes de la base 0)"},
    {"OneOutage",
     {1, 1, 0, 1, 0, 0, 0},
     "1 coupure sur 1 de cause connue avec la box joignable : panne côté fournisseur "
     "(fournisseur 1, réseau local 0, DNS 0, mixte 0, inconnue 0, absentes de la base 0)"},
    {"BareMajorityBlamesNoSide",
     {51, 51, 26, 25, 0, 0, 0},
     "Causes partagées : aucun côté ne réunit les deux tiers des 51 coupures de cause connue "
     "(fournisseur 25, réseau local 26, DNS 0, mixte 0, inconnue 0, absentes de la base 0)"},
    {"TieBlamesNoSide",
     {4, 4, 2, 2, 0, 0, 0},
     "Causes partagées : aucun côté ne réunit les deux tiers des 4 coupures de cause connue "
     "(fournisseur 2, réseau local 2, DNS 0, mixte 0, inconnue 0, absentes de la base 0)"},
    {"MostlyMixedBlamesNoSide",
     {50, 50, 2, 3, 0, 40, 5},
     "Causes partagées : aucun côté ne réunit les deux tiers des 45 coupures de cause connue "
     "(fournisseur 3, réseau local 2, DNS 0, mixte 40, inconnue 5, absentes de la base 0)"},
    {"MostlyUnknownBlamesNoSide",
     {50, 50, 0, 4, 0, 0, 46},
     "Causes trop peu connues pour imputer la panne : 4 sur 50 coupures de la base "
     "(fournisseur 4, réseau local 0, DNS 0, mixte 0, inconnue 46, absentes de la base 0)"},
    {"OnlyUnknownCauses",
     {3, 2, 0, 0, 0, 0, 2},
     "Causes trop peu connues pour imputer la panne : 0 sur 2 coupures de la base "
     "(fournisseur 0, réseau local 0, DNS 0, mixte 0, inconnue 2, absentes de la base 1)"},
    {"NoneInTheDatabase",
     {5, 0, 0, 0, 0, 0, 0},
     "Aucune des 5 coupures ne figure dans la base : cause inconnue"},
    {"TheOnlyOneNotInTheDatabase",
     {1, 0, 0, 0, 0, 0, 0},
     "La coupure ne figure pas dans la base : cause inconnue"},
    {"NoOutage", {}, "Aucune coupure sur la période : aucune panne à imputer"},
};

// A new row in the table becomes a test by itself, but its name must be unique and hold only
// letters, digits or underscores, or GoogleTest rejects it.
INSTANTIATE_TEST_SUITE_P(Counts, ResponsibilityTest, ::testing::ValuesIn(kResponsibilityCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The lower bound runs from the first to the last unanswered echo, 16000 - 2000 = 14 s; the upper
// one from the last answer before to the first answer after, 17000 - 1000 = 16 s.
TEST(RealCut, IsBoundByTheUnansweredAndTheAnsweredEchoes) {
  evidence::OutageRecord outage;
  outage.lastAnsweredSentAt = 1000;
  outage.firstUnansweredSentAt = 2000;
  outage.lastUnansweredSentAt = 16000;
  outage.firstAnsweredSentAt = 17000;
  EXPECT_EQ(realCutText(outage), "de 14 à 16 s");
  // Milliseconds round outwards: the bounds never claim more than the probes saw.
  outage.lastUnansweredSentAt = 16900;
  // The bounds are now 14.9 s and 16.1 s: the lower is rounded down to 14 and the upper up to 17.
  outage.firstAnsweredSentAt = 17100;
  EXPECT_EQ(realCutText(outage), "de 14 à 17 s");
}

// Only the unanswered echoes give a length here, 41000 - 1000 = 40 s. The 0 is a real time of an
// answer, not a missing one.
TEST(RealCut, WithoutAnAnswerAfterItIsOnlyALowerBound) {
  evidence::OutageRecord ongoing;
  ongoing.kind = evidence::OutageKind::OngoingAtStop;
  ongoing.lastAnsweredSentAt = 0;
  ongoing.firstUnansweredSentAt = 1000;
  ongoing.lastUnansweredSentAt = 41000;
  EXPECT_EQ(realCutText(ongoing), "au moins 40 s");
  // No first answer was set, so the upper bound must be absent rather than zero.
  EXPECT_FALSE(realCutOf(ongoing).atMostSeconds);
}

// The monitor's undetermined causes count as unknown, whatever follows the colon.
TEST(CauseCounts, CountsAnUndeterminedCauseAsUnknown) {
  evidence::OutageRecord provider;
  provider.unansweredSeconds.add(evidence::OutageCause::Provider, 20);
  evidence::OutageRecord mixed;
  mixed.unansweredSeconds.add(evidence::OutageCause::Provider, 10);
  // An equal share, 10 s each, makes the outage mixed; it is counted once under Mixed and not
  // under either side.
  mixed.unansweredSeconds.add(evidence::OutageCause::LocalNetwork, 10);
  // A record without any unanswered seconds has no cause to go by, so it falls under Unknown and
  // still counts as matched.
  evidence::OutageRecord none;
  CauseCounts counts;
  for (const auto* record : {&provider, &mixed, &none}) counts.add(*record);
  EXPECT_EQ(counts.matched(), 3);
  EXPECT_EQ(counts.byCause.of(evidence::OutageCause::Provider), 1);
  EXPECT_EQ(counts.byCause.of(evidence::OutageCause::Mixed), 1);
  EXPECT_EQ(counts.byCause.of(evidence::OutageCause::Unknown), 1);
  // Mixed is a known cause, so 3 matched less 1 unknown leaves 2.
  EXPECT_EQ(counts.byCause.known(), 2);
}

}  // namespace
}  // namespace kvz::report
