/*
 * Feeds the outcome evaluator replies and failures on a fake clock, then compares the event lines,
 * counters, status, state and bytes of kvz.log with exact expected values. An outage runs from the
 * first failed outcome to the next reply. Above 10 whole seconds it is an internet problem, which
 * raises the disconnection, daily and session counters and adds a log record; otherwise it raises
 * the time-out counter alone. The fixture's helpers move the clock before they deliver an outcome,
 * so tests that need an exact moment set the clock and call the evaluator directly.
 */
#include "monitor/outcome_evaluator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "monitor/in_out_error.h"
#include "monitor/status_texts.h"
#include "monitor/time_text.h"
#include "tests/monitor/evaluator_fixture.h"

namespace kvz::monitor {
namespace {

using testing::EvaluatorFixture;

// The clock starts at 14/12/2012 07:56:34; outcomes come a second apart.
class OutcomeEvaluatorTest : public EvaluatorFixture {};

// The line carries the time of the first reply, one second after the clock's start; the two later
// replies find the state unchanged and add nothing.
TEST_F(OutcomeEvaluatorTest, ConnectedOutcomesAfterStartWriteOneConnectedLine) {
  reply(23);
  reply(23);
  reply(23);
  ASSERT_EQ(view_.eventLines.size(), 1);
  EXPECT_EQ(line(0), "Etat connecté 14/12/2012 07:56:35");
  for (Counter which :
       {Counter::Disconnections, Counter::Timeouts, Counter::Daily, Counter::Session})
    EXPECT_EQ(counter(which), "0");
  // The log holds only outages judged internet problems, so a first connection leaves it empty.
  EXPECT_EQ(logBytes(), "");
  EXPECT_EQ(view_.statusText.toStdString(), "23,00");
  EXPECT_EQ(view_.colour, StatusColour::Connected);
  EXPECT_EQ(state().Connected, 1);
  EXPECT_EQ(state().PreviousState, 1);
  EXPECT_EQ(state().FirstRun, 0);
}

// With no connection yet there is nothing to lose, so the failures list no Déconnexion. They still
// clear FirstRun, which is why the reply at 07:56:37 is a Reconnexion of 2 s (from 07:56:35) and
// not a first Etat connecté.
TEST_F(OutcomeEvaluatorTest, FailuresAtStartWriteNothingAndTheRecoveryIsAReconnection) {
  noReply();
  noReply();
  EXPECT_TRUE(view_.eventLines.isEmpty());
  EXPECT_EQ(view_.counterUpdates, 0);
  EXPECT_EQ(state().FirstRun, 0);
  reply(20);
  ASSERT_EQ(view_.eventLines.size(), 1);
  // Measured from the first failure, not from midnight.
  EXPECT_EQ(line(0), "Reconnexion 14/12/2012 07:56:37 (00:00:02) Time Out dépassé ?");
  EXPECT_EQ(counter(Counter::Timeouts), "1");
  EXPECT_EQ(counter(Counter::Disconnections), "0");
  EXPECT_EQ(logBytes(), "");
}

// Thirty failures run from 07:56:35 to 07:57:04 and the reply comes at 07:57:05, so the length is
// 30 s although no loss was ever listed.
TEST_F(OutcomeEvaluatorTest, LongFirstOutageIsRecordedFromItsRealStart) {
  noReply();  // 07:56:35
  for (int i = 0; i < 29; ++i) noReply();
  reply(20);  // 07:57:05
  EXPECT_EQ(line(0), "Reconnexion 14/12/2012 07:57:05 (00:00:30) Problème internet ?");
  EXPECT_EQ(logBytes(), "14/12/2012 07:56:35 00:00:30\r\n");
}

// One outage length and what must follow from it. The length counts from the failure that finds
// the loss to the reply that ends it, not from the last good reply.
struct OutageCase {
  const char* name;
  std::int64_t lengthMs;
  const char* lengthText;
  bool internetProblem;
  // GoogleTest finds this by argument-dependent lookup and names the case in its messages; without
  // it the struct would be printed as raw bytes.
  friend void PrintTo(const OutageCase& c, std::ostream* os) { *os << c.name; }
};

class OutageLengthTest : public OutcomeEvaluatorTest,
                         public ::testing::WithParamInterface<OutageCase> {};

TEST_P(OutageLengthTest, ClassifiesCountsListsAndRecords) {
  reply(20);  // 07:56:35, connected
  noReply();  // 07:56:36, lost
  ASSERT_EQ(view_.eventLines.size(), 2);
  EXPECT_EQ(line(1), "Déconnexion 14/12/2012 07:56:36");

  // Fails once a second and leaves a last step of 1000 ms or less for the reply, so the total is
  // exact. For 10'999 ms there are ten more failures, then a reply after 999 ms; for 4'000 ms,
  // three failures and a reply after 1000 ms.
  std::int64_t elapsed = 0;
  while (GetParam().lengthMs - elapsed > 1000) {
    noReply();
    elapsed += 1000;
  }
  reply(20, GetParam().lengthMs - elapsed);

  // The end is read from the clock, which still stands at the reply, because the longest case ends
  // on another day: 25 hours after 07:56:36 is 08:56:36 on 15/12/2012.
  const std::string end = timeText(clock_.now()).toStdString();
  const std::string endDate = dateText(clock_.now()).toStdString();
  const char* verdict = GetParam().internetProblem ? "Problème internet ?" : "Time Out dépassé ?";
  ASSERT_EQ(view_.eventLines.size(), 3);
  EXPECT_EQ(line(2),
            "Reconnexion " + endDate + " " + end + " (" + GetParam().lengthText + ") " + verdict);
  const char* one = "1";
  const char* zero = "0";
  // The verdict picks one side: an internet problem raises these three and leaves the time-outs at
  // 0, and a time-out does the reverse.
  EXPECT_EQ(counter(Counter::Disconnections), GetParam().internetProblem ? one : zero);
  EXPECT_EQ(counter(Counter::Daily), GetParam().internetProblem ? one : zero);
  EXPECT_EQ(counter(Counter::Session), GetParam().internetProblem ? one : zero);
  EXPECT_EQ(counter(Counter::Timeouts), GetParam().internetProblem ? zero : one);
  // A record joins the date of the reconnection to the time of the loss. The 25-hour case
  // therefore reads 15/12/2012 07:56:36 25:00:00.
  EXPECT_EQ(logBytes(), GetParam().internetProblem
                            ? endDate + " 07:56:36 " + GetParam().lengthText + "\r\n"
                            : std::string());
  // The verdict is emptied once the recovery has been dealt with, while the length stays readable
  // in milliseconds until later.
  EXPECT_TRUE(state().Verdict.isEmpty());
  EXPECT_EQ(state().OutageLengthMs, GetParam().lengthMs);
}

// The limit is judged in whole seconds: 10'999 ms is cut to 10 and is still a time-out, while
// 11'000 ms is the shortest internet problem here. Hours do not wrap at 24, as the last case
// shows.
INSTANTIATE_TEST_SUITE_P(
    Outages, OutageLengthTest,
    ::testing::Values(OutageCase{"FourSeconds", 4'000, "00:00:04", false},
                      OutageCase{"ExactlyTenSeconds", 10'000, "00:00:10", false},
                      OutageCase{"JustUnderElevenSeconds", 10'999, "00:00:10", false},
                      OutageCase{"ElevenSeconds", 11'000, "00:00:11", true},
                      OutageCase{"TwentyFiveSeconds", 25'000, "00:00:25", true},
                      OutageCase{"AnHourAndFiveSeconds", 3'605'000, "01:00:05", true},
                      OutageCase{"TwentyFiveHours", 90'000'000, "25:00:00", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A box on Ethernet answers in a tenth of a millisecond, read as 0 whole ms: connected.
TEST_F(OutcomeEvaluatorTest, ReplyInNoTimeFromAnotherHostIsConnected) {
  reply(20);
  reply(0);
  reply(0);
  EXPECT_EQ(view_.statusTexts, QStringList({"20,00", "0,00", "0,00"}));
  EXPECT_EQ(view_.colour, StatusColour::Connected);
  EXPECT_EQ(state().Connected, 1);
  ASSERT_EQ(view_.eventLines.size(), 1) << "no outage between replies";
  EXPECT_EQ(line(0), "Etat connecté 14/12/2012 07:56:35");
}

// A round trip of 0 must not be taken for a missing reply at start-up either, where it has no
// earlier connection to lean on.
TEST_F(OutcomeEvaluatorTest, FirstReplyInNoTimeIsTheFirstConnection) {
  reply(0);
  ASSERT_EQ(view_.eventLines.size(), 1);
  EXPECT_TRUE(line(0).starts_with("Etat connecté ")) << line(0);
}

// The local machine answering proves nothing about the line, however long it took.
TEST_F(OutcomeEvaluatorTest, ReplyFromThisMachineIsNotConnectedAndDoesNotBeep) {
  reply(20);
  replyFromThisMachine();
  EXPECT_EQ(view_.statusText, kHostUnreachable);
  EXPECT_EQ(view_.colour, StatusColour::NotConnected);
  EXPECT_EQ(view_.beeps, 0);
  EXPECT_EQ(state().Connected, 0);
  ASSERT_EQ(view_.eventLines.size(), 2);
  EXPECT_EQ(line(1), "Déconnexion 14/12/2012 07:56:36");
}

TEST_F(OutcomeEvaluatorTest, NoReplyShowsTheServerTextInRed) {
  noReply();
  // The two spaces at the end belong to the text and are compared too.
  EXPECT_EQ(view_.statusText.toStdString(), "impossible de joindre le serveur  ");
  EXPECT_EQ(view_.colour, StatusColour::NotConnected);
}

// Status and colour are set for each outcome, changed or not: six outcomes leave six entries in
// both lists, including the repeated failure.
TEST_F(OutcomeEvaluatorTest, EveryOutcomeSetsStatusTextAndColour) {
  reply(20);
  reply(21);
  noReply();
  noReply();
  replyFromThisMachine();
  reply(1234);
  EXPECT_EQ(view_.statusTexts, QStringList({"20,00", "21,00", kServerUnreachable,
                                            kServerUnreachable, kHostUnreachable, "1234,00"}));
  EXPECT_EQ(view_.colours,
            (std::vector<StatusColour>{StatusColour::Connected, StatusColour::Connected,
                                       StatusColour::NotConnected, StatusColour::NotConnected,
                                       StatusColour::NotConnected, StatusColour::Connected}));
}

// The evaluator already exists when the locale changes, so the separator has to be looked up when
// the text is made, not kept from construction.
TEST_F(OutcomeEvaluatorTest, StatusTextUsesTheDecimalSeparatorOfTheLocale) {
  testing::ScopedLocale c("C.UTF-8");
  reply(23);
  EXPECT_EQ(view_.statusText.toStdString(), "23.00");
}

struct BeepCase {
  const char* name;
  bool muted;
  int expectedBeeps;
  friend void PrintTo(const BeepCase& c, std::ostream* os) { *os << c.name; }
};

class BeepTest : public OutcomeEvaluatorTest, public ::testing::WithParamInterface<BeepCase> {};

// Five failures give five beeps, so the beep goes with each lost echo and not with the loss alone.
// The reply from this machine also means not connected, yet adds none.
TEST_P(BeepTest, EveryLostEchoBeepsUnlessMuted) {
  evaluator_.setMuted(GetParam().muted);
  EXPECT_EQ(state().Muted, GetParam().muted);
  reply(20);
  for (int i = 0; i < 5; ++i) noReply();
  replyFromThisMachine();  // a reply from this machine is no lost echo
  reply(20);
  EXPECT_EQ(view_.beeps, GetParam().expectedBeeps);
}

INSTANTIATE_TEST_SUITE_P(Beeps, BeepTest,
                         ::testing::Values(BeepCase{"Unmuted", false, 5},
                                           BeepCase{"Muted", true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Of three failures only the middle one is muted, which leaves two beeps; unmuting does not make
// up for the silent one.
TEST_F(OutcomeEvaluatorTest, MutingTakesEffectAtTheNextOutcome) {
  noReply();
  evaluator_.setMuted(true);
  noReply();
  evaluator_.setMuted(false);
  noReply();
  EXPECT_EQ(view_.beeps, 2);
}

// Only a change of state may touch the event list, the counters or the log. The snapshots are
// taken after a recorded outage, so a second count or record of it would show.
TEST_F(OutcomeEvaluatorTest, RepeatedOutcomesChangeOnlyTheStatus) {
  reply(20);
  outage(25'000);
  const MonitorState before = state();
  const QStringList lines = view_.eventLines;
  const int counterUpdates = view_.counterUpdates;
  const std::string log = logBytes();
  // Emptying the history here makes the 50 entries below belong to the 50 replies alone.
  view_.clearHistory();

  for (int i = 0; i < 50; ++i) reply(20 + i);

  EXPECT_EQ(view_.eventLines, lines);
  EXPECT_EQ(view_.counterUpdates, counterUpdates);
  EXPECT_EQ(logBytes(), log);
  EXPECT_EQ(view_.statusTexts.size(), 50);
  EXPECT_EQ(view_.colours.size(), 50u);
  EXPECT_EQ(state().DisconnectionCount, before.DisconnectionCount);
  EXPECT_EQ(state().DailyCount, before.DailyCount);
  EXPECT_EQ(state().PreviousState, 1);

  noReply();
  // Taken after the first failure, which does add its Déconnexion line; the five that follow must
  // add none.
  const QStringList afterLoss = view_.eventLines;
  for (int i = 0; i < 5; ++i) noReply();
  EXPECT_EQ(view_.eventLines, afterLoss);
}

TEST_F(OutcomeEvaluatorTest, FirstConnectedOutcomeOfANewDayRestartsTheDailyCount) {
  reply(20);
  outage(20'000);
  outage(30'000);
  EXPECT_EQ(counter(Counter::Daily), "2");
  EXPECT_EQ(state().CountDay.toStdString(), "14/12/2012");

  // Connected through midnight.
  clock_.setNow(2012, 12, 14, 23, 59, 59);
  // Called directly because reply() would first move the clock on a second, past midnight. This
  // outcome still falls on the 14th, and the next one opens the 15th.
  evaluator_.echoReplied(1, 20);
  reply(20);  // 15/12/2012 00:00:00
  EXPECT_EQ(state().Today.toStdString(), "15/12/2012");
  EXPECT_EQ(state().CountDay.toStdString(), "15/12/2012");
  EXPECT_EQ(state().DailyCount, 0);
  EXPECT_EQ(counter(Counter::Daily), "2") << "the label follows at the next change";

  outage(4'000);  // a time-out is a change: the labels are refreshed
  EXPECT_EQ(counter(Counter::Daily), "0");
  outage(12'000);
  EXPECT_EQ(counter(Counter::Daily), "1");
  EXPECT_EQ(counter(Counter::Session), "3");
  EXPECT_EQ(counter(Counter::Disconnections), "3");
}

// The reply that ends the outage is also the first connected outcome of the 15th. The daily count
// must restart before the outage is added, giving 1: without the restart it would be 2, and with
// the order reversed 0.
TEST_F(OutcomeEvaluatorTest, OutageEndingOnANewDayStartsThatDaysCount) {
  reply(20);
  outage(20'000);
  clock_.setNow(2012, 12, 14, 23, 59, 0);
  evaluator_.echoReplied(1, 20);
  noReply();  // 23:59:01, lost before midnight
  for (int i = 0; i < 70; ++i) noReply();
  EXPECT_EQ(state().DailyCount, 1) << "failures do not restart the daily count";
  reply(20);  // 00:00:12 the next day: 71 s
  EXPECT_EQ(state().CountDay.toStdString(), "15/12/2012");
  EXPECT_EQ(counter(Counter::Daily), "1");
  EXPECT_EQ(counter(Counter::Session), "2");
  EXPECT_EQ(view_.eventLines.last().toStdString(),
            "Reconnexion 15/12/2012 00:00:12 (00:01:11) Problème internet ?");
  EXPECT_EQ(logBytes(),
            "14/12/2012 07:56:36 00:00:20\r\n"
            "15/12/2012 23:59:01 00:01:11\r\n");
}

// Outages of 20, 5 and 15 s make two disconnections and one time-out. The reset clears those two
// counters, while the daily and session counts stay at 2 and go on from there.
TEST_F(OutcomeEvaluatorTest, ResetZeroesTheTwoCountersOfTheUserOnly) {
  reply(20);
  outage(20'000);
  outage(5'000);
  outage(15'000);
  EXPECT_EQ(counter(Counter::Disconnections), "2");
  EXPECT_EQ(counter(Counter::Timeouts), "1");

  const QStringList lines = view_.eventLines;
  evaluator_.resetCounters();
  EXPECT_EQ(counter(Counter::Disconnections), "0");
  EXPECT_EQ(counter(Counter::Timeouts), "0");
  EXPECT_EQ(counter(Counter::Daily), "2");
  EXPECT_EQ(counter(Counter::Session), "2");
  EXPECT_EQ(state().DailyCount, 2);
  EXPECT_EQ(state().SessionCount, 2);
  EXPECT_EQ(view_.eventLines, lines);

  outage(12'000);
  EXPECT_EQ(counter(Counter::Disconnections), "1");
  EXPECT_EQ(counter(Counter::Timeouts), "0");
  EXPECT_EQ(counter(Counter::Session), "3");
}

// The reset clears numbers, not the outage in progress: its start is kept, so the reply 22 s after
// the loss still counts as a disconnection.
TEST_F(OutcomeEvaluatorTest, ResetDuringAnOutageStillCountsItsEnd) {
  reply(20);
  noReply();
  noReply();
  evaluator_.resetCounters();
  for (int i = 0; i < 20; ++i) noReply();
  reply(20);
  EXPECT_EQ(counter(Counter::Disconnections), "1");
  EXPECT_EQ(state().Connected, 1);
}

// An outage that crosses midnight, with the event line and log bytes it must leave; an empty
// record means that nothing is written.
struct MidnightCase {
  const char* name;
  int lossSecondBeforeMidnight;  // the loss is found at 23:59:(60 - this)
  std::int64_t lengthMs;
  const char* reconnection;
  const char* record;
  friend void PrintTo(const MidnightCase& c, std::ostream* os) { *os << c.name; }
};

class MidnightOutageTest : public OutcomeEvaluatorTest,
                           public ::testing::WithParamInterface<MidnightCase> {};

TEST_P(MidnightOutageTest, KeepsItsRealLength) {
  // The last good reply comes one second before the loss, hence 59 and not 60. With 15, the reply
  // is at 23:59:44 and the loss at 23:59:45, so 30 s end at 00:00:15.
  clock_.setNow(2012, 12, 14, 23, 59, 59 - GetParam().lossSecondBeforeMidnight);
  evaluator_.echoReplied(1, 20);
  noReply();
  std::int64_t elapsed = 0;
  while (GetParam().lengthMs - elapsed > 1000) {
    noReply();
    elapsed += 1000;
  }
  reply(20, GetParam().lengthMs - elapsed);
  EXPECT_EQ(view_.eventLines.last().toStdString(), GetParam().reconnection);
  EXPECT_EQ(logBytes(), GetParam().record);
}

// The last case is 26:00:05 long: from 23:59:45 on the 14th it crosses two midnights and ends at
// 01:59:50 on the 16th. Its record has the 16th with the time of the loss.
INSTANTIATE_TEST_SUITE_P(
    Midnight, MidnightOutageTest,
    ::testing::Values(MidnightCase{"TwoSecondsIsATimeOut", 1, 2'000,
                                   "Reconnexion 15/12/2012 00:00:01 (00:00:02) Time Out dépassé ?",
                                   ""},
                      MidnightCase{"ThirtySecondsIsAnInternetProblem", 15, 30'000,
                                   "Reconnexion 15/12/2012 00:00:15 (00:00:30) Problème internet ?",
                                   "15/12/2012 23:59:45 00:00:30\r\n"},
                      MidnightCase{"OverADayKeepsItsHours", 15, 93'605'000,
                                   "Reconnexion 16/12/2012 01:59:50 (26:00:05) Problème internet ?",
                                   "16/12/2012 23:59:45 26:00:05\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Three failures and the reply make 4 s on the clock's steady count, which setWallMs leaves alone.
// Subtracting wall times, 06:56:40 less 07:56:36, would give a negative length.
TEST_F(OutcomeEvaluatorTest, WallClockSetBackDuringAnOutageDoesNotChangeItsLength) {
  reply(20);
  noReply();  // 07:56:36
  for (int i = 0; i < 3; ++i) noReply();
  // The clocks go back an hour (end of summer time) while the line is down.
  clock_.setWallMs(clock_.wallMs() - 3'600'000);
  reply(20);
  EXPECT_EQ(view_.eventLines.last().toStdString(),
            "Reconnexion 14/12/2012 06:56:40 (00:00:04) Time Out dépassé ?");
  EXPECT_EQ(counter(Counter::Timeouts), "1");
}

// The awake seconds are 14 + 4 + 1 = 19. The record's 07:56:36 is the wall time noted at the loss;
// working back 19 s from the reply would give 16:56:36.
TEST_F(OutcomeEvaluatorTest, TimeAsleepIsNotCountedInTheOutage) {
  reply(20);
  noReply();  // 07:56:36: the line is lost
  for (int i = 0; i < 14; ++i) noReply();
  // The laptop sleeps all night: the wall clock moves on nine hours, the awake count does not.
  clock_.setWallMs(clock_.wallMs() + 9 * 3'600'000);
  for (int i = 0; i < 4; ++i) noReply();
  reply(20);  // 16:56:55, 19 s awake after the loss
  EXPECT_EQ(view_.eventLines.last().toStdString(),
            "Reconnexion 14/12/2012 16:56:55 (00:00:19) Problème internet ?");
  EXPECT_EQ(logBytes(), "14/12/2012 07:56:36 00:00:19\r\n");
  EXPECT_EQ(counter(Counter::Disconnections), "1");
}

// The outage is listed, counted and closed although its record fails and the error reaches the
// caller. If the state were left unsettled, the next reply would see the same recovery again, and
// count and throw again.
TEST_F(OutcomeEvaluatorTest, FailedRecordWriteCountsTheOutageOnceAndReportsItOnce) {
  reply(20);
  noReply();
  for (int i = 0; i < 19; ++i) noReply();
  // A directory in the log's place: every write is refused (a deleted file would be made again).
  std::filesystem::remove("kvz.log");
  std::filesystem::create_directory("kvz.log");

  clock_.advance(1000);
  int code = 0;
  // The error is caught by hand so that its code can be compared as well as its type.
  try {
    evaluator_.echoReplied(1, 20);
  } catch (const InOutError& error) {
    code = error.code();
  }
  EXPECT_EQ(code, 5);
  ASSERT_EQ(view_.eventLines.size(), 3);
  EXPECT_EQ(line(2), "Reconnexion 14/12/2012 07:56:56 (00:00:20) Problème internet ?");
  EXPECT_EQ(counter(Counter::Disconnections), "1");
  EXPECT_EQ(counter(Counter::Daily), "1");
  EXPECT_EQ(counter(Counter::Session), "1");
  EXPECT_EQ(state().PreviousState, 1);
  EXPECT_TRUE(state().Verdict.isEmpty());

  // The following outcomes see no change: nothing is counted, listed or thrown again.
  for (int i = 0; i < 5; ++i) EXPECT_NO_THROW(reply(20));
  EXPECT_EQ(view_.eventLines.size(), 3);
  EXPECT_EQ(state().DisconnectionCount, 1);

  // Once the file is back, the next outage is recorded; the lost one is not.
  std::filesystem::remove("kvz.log");
  // The log is made anew and empty, so the bytes below can only come from the next outage. Five
  // replies take the clock to 07:57:01, which puts that loss at 07:57:02.
  log_.createIfMissing();
  outage(15'000);
  EXPECT_EQ(logBytes(), "14/12/2012 07:57:02 00:00:15\r\n");
  EXPECT_EQ(counter(Counter::Disconnections), "2");
}

TEST_F(OutcomeEvaluatorTest, TimeOutsNeverTouchTheLog) {
  // Any write would be refused and throw.
  std::filesystem::remove("kvz.log");
  std::filesystem::create_directory("kvz.log");
  reply(20);
  EXPECT_NO_THROW(outage(4'000));
  // Exactly 10 s is the longest whole-second outage that remains a time-out, so it must not reach
  // the log either.
  EXPECT_NO_THROW(outage(10'000));
  EXPECT_EQ(counter(Counter::Timeouts), "2");
}

// A listener hears the same story as the event list: each outcome, the loss, the recovery with
// its length and verdict.
struct RecordingListener : OutageListener {
  // The round trip is kept only for a connected outcome; a failure is plain "down".
  void echoJudged(bool connected, std::uint32_t roundTripMs) override {
    story.push_back(connected ? "up " + std::to_string(roundTripMs) : std::string("down"));
  }
  void connectionLost(platform::DateTime) override { story.push_back("lost"); }
  void connectionBack(platform::DateTime, std::int64_t outageMs, bool internetProblem) override {
    story.push_back("back " + std::to_string(outageMs) +
                    (internetProblem ? " problem" : " timeout"));
  }
  std::vector<std::string> story;
};

// The order within one outcome matters: it is judged first, then the loss or the recovery is told.
// The 25 s outage gives one "down" with "lost", 24 more failures, then "up 20" and "back 25000
// problem".
TEST_F(OutcomeEvaluatorTest, ListenersHearEachOutcomeLossAndRecovery) {
  RecordingListener listener;
  evaluator_.addListener(listener);
  reply(20);
  outage(25'000);
  outage(4'000);
  // Removed before the last reply, so the story must end with the second recovery and hold no
  // further "up 20".
  evaluator_.removeListener(listener);
  reply(20);

  std::vector<std::string> expected{"up 20", "down", "lost"};
  for (int i = 0; i < 24; ++i) expected.push_back("down");
  expected.insert(expected.end(), {"up 20", "back 25000 problem", "down", "lost"});
  for (int i = 0; i < 3; ++i) expected.push_back("down");
  expected.insert(expected.end(), {"up 20", "back 4000 timeout"});
  EXPECT_EQ(listener.story, expected);
}

// No "lost" follows the "down", since a first outcome that fails has no connection to end.
TEST_F(OutcomeEvaluatorTest, ListenersHearAReplyFromThisMachineAsNotConnected) {
  RecordingListener listener;
  evaluator_.addListener(listener);
  replyFromThisMachine();
  EXPECT_EQ(listener.story, std::vector<std::string>{"down"});
}

// FirstRun at 1 is what sets a fresh start apart from an outage, as Connected is 0 in both. The
// two day texts stay empty until outcomes arrive.
TEST_F(OutcomeEvaluatorTest, InitialStateIsTheStartingTable) {
  const MonitorState& s = state();
  EXPECT_EQ(s.Connected, 0);
  EXPECT_EQ(s.PreviousState, 0);
  EXPECT_EQ(s.FirstRun, 1);
  EXPECT_EQ(s.DisconnectionCount, 0);
  EXPECT_EQ(s.TimeoutCount, 0);
  EXPECT_EQ(s.DailyCount, 0);
  EXPECT_EQ(s.SessionCount, 0);
  EXPECT_TRUE(s.CountDay.isEmpty());
  EXPECT_TRUE(s.Today.isEmpty());
  EXPECT_TRUE(s.Verdict.isEmpty());
  EXPECT_FALSE(s.Muted);
  EXPECT_TRUE(view_.eventLines.isEmpty());
}

}  // namespace
}  // namespace kvz::monitor
