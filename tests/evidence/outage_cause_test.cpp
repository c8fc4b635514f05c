#include "evidence/outage_cause.h"

#include <gtest/gtest.h>

#include <string>

namespace kvz::evidence {
namespace {

struct CauseCase {
  const char* name;
  int localNetworkSeconds;
  int providerSeconds;
  int nameServiceSeconds;
  OutageCause cause;
  std::string text;
};

class OutageCauseTest : public ::testing::TestWithParam<CauseCase> {};

TEST_P(OutageCauseTest, CauseAndTextFollowTheUnansweredSeconds) {
  const CauseCase& c = GetParam();
  OutageRecord outage;
  outage.unansweredSeconds.add(OutageCause::LocalNetwork, c.localNetworkSeconds);
  outage.unansweredSeconds.add(OutageCause::Provider, c.providerSeconds);
  outage.unansweredSeconds.add(OutageCause::NameService, c.nameServiceSeconds);
  EXPECT_EQ(causeOf(outage), c.cause);
  EXPECT_EQ(causeText(outage), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Seconds, OutageCauseTest,
    ::testing::Values(
        CauseCase{"NoSecondJudgedIsUnknown", 0, 0, 0, OutageCause::Unknown, "inconnue"},
        CauseCase{"BoxSilentToo", 15, 0, 0, OutageCause::LocalNetwork, "réseau local"},
        CauseCase{"BoxAnswered", 0, 15, 0, OutageCause::Provider, "fournisseur"},
        CauseCase{"LookupsFailedOnly", 0, 0, 12, OutageCause::NameService, "DNS"},
        CauseCase{"LargestShareFirst", 5, 10, 0, OutageCause::Mixed,
                  "mixte (fournisseur 67 %, réseau local 33 %)"},
        // Shares always add up to 100 %: the point left over goes to the largest remainder.
        CauseCase{"ThreeEqualSharesMakeAHundred", 1, 1, 1, OutageCause::Mixed,
                  "mixte (réseau local 34 %, fournisseur 33 %, DNS 33 %)"},
        CauseCase{"RoundingHalvesUpWouldMakeAHundredAndOne", 1, 5, 2, OutageCause::Mixed,
                  "mixte (fournisseur 63 %, DNS 25 %, réseau local 12 %)"},
        CauseCase{"TheLargestRemainderGetsThePoint", 1, 3, 2, OutageCause::Mixed,
                  "mixte (fournisseur 50 %, DNS 33 %, réseau local 17 %)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Unanswered probes none of which was given a cause: the text says why none could be given.
TEST(UndeterminedCause, SaysWhetherTheBoxWasSilentOrThereWasNone) {
  OutageRecord outage;
  outage.firstUnansweredSentAt = 1'000;
  outage.lastUnansweredSentAt = 15'000;
  EXPECT_EQ(causeText(outage), kUndeterminedBoxSilent);
  outage.routeWithoutGateway = true;
  EXPECT_EQ(causeText(outage), kUndeterminedWithoutGateway);
  EXPECT_EQ(causeOf(outage), OutageCause::Unknown);
  // Seconds with a proven cause make the cause; those without one add nothing to it.
  outage.unansweredSeconds.add(OutageCause::LocalNetwork, 3);
  EXPECT_EQ(causeText(outage), "réseau local");
}

}  // namespace
}  // namespace kvz::evidence
