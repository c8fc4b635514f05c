// The sentences the database adds: who is responsible, and the real length of a cut.
#include "report/evidence_facts.h"

#include <gtest/gtest.h>

namespace kvz::report {
namespace {

struct ResponsibilityCase {
  const char* name;
  CauseCounts causes;
  const char* expected;
};

void PrintTo(const ResponsibilityCase& c, std::ostream* out) {
  *out << c.name;
}

class ResponsibilityTest : public ::testing::TestWithParam<ResponsibilityCase> {};

TEST_P(ResponsibilityTest, NamesTheCauseMostOutagesShare) {
  EXPECT_EQ(responsibilityText(GetParam().causes), GetParam().expected);
}

// outages, matched, local network, provider, DNS, mixed, unknown
const ResponsibilityCase kResponsibilityCases[] = {
    {"ProviderMostOften",
     {51, 50, 2, 47, 0, 1, 0},
     "47 coupures sur 51 avec la box joignable : panne côté fournisseur"},
    {"LocalNetworkMostOften",
     {10, 10, 6, 3, 1, 0, 0},
     "6 coupures sur 10 sans réponse de la box : panne côté réseau local"},
    {"NameServiceMostOften",
     {4, 4, 1, 0, 3, 0, 0},
     "3 coupures sur 4 avec la cible joignable mais son nom introuvable : panne côté DNS"},
    {"OneOutage",
     {1, 1, 0, 1, 0, 0, 0},
     "1 coupure sur 1 avec la box joignable : panne côté fournisseur"},
    {"ATieNamesTheFirstWithItsCount",
     {4, 4, 2, 2, 0, 0, 0},
     "2 coupures sur 4 avec la box joignable : panne côté fournisseur"},
    {"OnlyMixedCauses",
     {3, 3, 0, 0, 0, 2, 1},
     "Aucune cause unique : 3 coupures sur 3 de cause mixte ou inconnue"},
    {"NoneInTheDatabase",
     {5, 0, 0, 0, 0, 0, 0},
     "Aucune des 5 coupures ne figure dans la base : cause inconnue"},
    {"TheOnlyOneNotInTheDatabase",
     {1, 0, 0, 0, 0, 0, 0},
     "La coupure ne figure pas dans la base : cause inconnue"},
    {"NoOutage", {}, "Aucune coupure sur la période : aucune panne à imputer"},
};

INSTANTIATE_TEST_SUITE_P(Counts, ResponsibilityTest, ::testing::ValuesIn(kResponsibilityCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RealCut, IsBoundByTheUnansweredAndTheAnsweredEchoes) {
  evidence::OutageRecord outage;
  outage.lastAnsweredSentAt = 1000;
  outage.firstUnansweredSentAt = 2000;
  outage.lastUnansweredSentAt = 16000;
  outage.firstAnsweredSentAt = 17000;
  EXPECT_EQ(realCutText(outage), "de 14 à 16 s");
  // Milliseconds round outwards: the bounds never claim more than the probes saw.
  outage.lastUnansweredSentAt = 16900;
  outage.firstAnsweredSentAt = 17100;
  EXPECT_EQ(realCutText(outage), "de 14 à 17 s");
}

TEST(RealCut, WithoutAnAnswerAfterItIsOnlyALowerBound) {
  evidence::OutageRecord ongoing;
  ongoing.kind = evidence::OutageKind::OngoingAtStop;
  ongoing.lastAnsweredSentAt = 0;
  ongoing.firstUnansweredSentAt = 1000;
  ongoing.lastUnansweredSentAt = 41000;
  EXPECT_EQ(realCutText(ongoing), "au moins 40 s");
  EXPECT_FALSE(realCutOf(ongoing).atMostSeconds);
}

}  // namespace
}  // namespace kvz::report
