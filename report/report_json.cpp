/*
 * Streams the report as one JSON object straight into an output file, without building the
 * document in memory first. Small helpers write one value apiece, with null standing for a fact
 * that is not there, and rely on their caller having written the key just before. writeJsonReport
 * opens the file, has headMembers write the summary, then walks the sessions, the outages, the
 * database's own outages and the days, and commits at the end. A null evidence pointer means no
 * database was read, and the functions use it to tell an unknown figure (null) from a true zero.
 */
#include "report/report_json.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string_view>
#include <utility>

#include "evidence/evidence_error.h"
#include "report/evidence_facts.h"
#include "report/evidence_loading.h"
#include "report/json_writer.h"
#include "report/output_file.h"
#include "report/report_facts.h"

namespace kvz::report {

namespace {

// ISO 8601 in the report's time zone: 2012-12-14T08:03:10+01:00, with milliseconds when asked.
// The local calendar (civil_date) answers nearby moments from its last day, which a year of
// records needs: the C library's localtime would look the zone up for each.
// ISO 8601 in the report's time zone: 2012-12-14T08:03:10+01:00, with milliseconds when asked.
// The local calendar (civil_date) answers nearby moments from its last day, which a year of
// records needs: the C library's localtime would look the zone up for each.
class IsoText {
 public:
  // Negative milliseconds mean no fraction is written, while 0 gives ".000". Moment 1355468590 in
  // Paris is 07:03:10 UTC, so the text reads 2012-12-14T08:03:10+01:00.
  explicit IsoText(Moment second, int milliseconds = -1) {
    const DayNumber day = dayOf(second);
    const CalendarDate date = civilFromDay(day);
    // Seconds since local midnight on the clock: 08:03:10 is 28990, which the divisions below
    // split into 28990 / 3600 = 8, 28990 / 60 % 60 = 3 and 28990 % 60 = 10.
    const std::int64_t wall = wallClockSecond(second);
    // The wall-clock time read as if it were UTC, less the moment: the zone's offset then.
    const std::int64_t offset = std::int64_t(day) * kSecondsPerDay + wall - second;
    // The sign is written apart from the figures, so the magnitude is taken before dividing: an
    // offset of -12600 s gives 210 minutes, written -03:30. Without this the remainders would be
    // negative and digits would produce characters that are not figures.
    const std::int64_t offsetMinutes = (offset < 0 ? -offset : offset) / 60;
    // Written digit by digit: a year of records holds some 150,000 moments.
    char* p = text_;
    // Fills count places from the right, then moves p past them: 7 over two places gives 07. A
    // value with more figures than places loses its leading ones, so the caller must pass a width
    // that fits and a value that is not negative.
    const auto digits = [&p](std::int64_t value, int count) {
      for (int i = count - 1; i >= 0; --i, value /= 10) p[i] = char('0' + value % 10);
      p += count;
    };
    digits(date.year, 4);
    *p++ = '-';
    digits(date.month, 2);
    *p++ = '-';
    digits(date.day, 2);
    *p++ = 'T';
    digits(wall / 3600, 2);
    *p++ = ':';
    digits(wall / 60 % 60, 2);
    *p++ = ':';
    digits(wall % 60, 2);
    if (milliseconds >= 0) {
      *p++ = '.';
      digits(milliseconds, 3);
    }
    *p++ = offset < 0 ? '-' : '+';
    digits(offsetMinutes / 60, 2);
    *p++ = ':';
    digits(offsetMinutes % 60, 2);
    // No terminating zero is written, so the length must travel with the text.
    size_ = std::size_t(p - text_);
  }
  // The view points into this object and dies with it. A temporary IsoText is fine as long as its
  // view is used within the same full expression, as moment does.
  std::string_view view() const { return {text_, size_}; }

 private:
  // Every field has a fixed width, so the longest text, with milliseconds, takes 29 characters.
  char text_[40];
  std::size_t size_ = 0;
};

void moment(JsonWriter& json, Moment second) {
  json.plainString(IsoText(second).view());
}

void preciseMoment(JsonWriter& json, std::optional<evidence::UnixMs> at) {
  if (!at) return json.null();
  // The milliseconds are what the whole second leaves: 1355468590250 less 1355468590 * 1000 is
  // 250. This needs secondOf to round down, since a negative remainder could be taken by IsoText
  // for "no fraction".
  const Moment second = secondOf(*at);
  json.plainString(IsoText(second, int(*at - second * 1000)).view());
}

void optionalMoment(JsonWriter& json, const std::optional<Moment>& at) {
  if (at) return moment(json, *at);
  json.null();
}

void day(JsonWriter& json, DayNumber day) {
  const CalendarDate date = civilFromDay(day);
  char buffer[16];
  // snprintf returns the length the text needs, which is used as the view's length. That holds
  // while the text fits the buffer, and a date such as 2012-12-14 takes 10 characters.
  const int size =
      std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", date.year, date.month, date.day);
  json.plainString(std::string_view(buffer, std::size_t(size)));
}

void optionalDay(JsonWriter& json, const std::optional<DayNumber>& at) {
  if (at) return day(json, *at);
  json.null();
}

// Round trips to a tenth of a millisecond and shares to a hundredth of a per cent: the
// precision the minute rows and the tables carry.
void rounded(JsonWriter& json, std::optional<double> value, double scale) {
  if (!value) return json.null();
  // The scale is the number of steps in one unit: 99.987 with 100 becomes 9998.7, rounds to 9999
  // and is written as 99.99.
  json.number(std::round(*value * scale) / scale);
}

// These names are part of the file's format, so scripts depend on their spelling. With no default
// case, compilers can warn when an enumerator is added and not named here.
const char* kindName(evidence::OutageKind kind) {
  switch (kind) {
    case evidence::OutageKind::TimeOut:
      return "timeOut";
    case evidence::OutageKind::OngoingAtStop:
      return "ongoingAtStop";
    case evidence::OutageKind::Outage:
      break;
  }
  return "outage";
}

// Members are written in the order of their names, as the report always gave them.
void recordObject(JsonWriter& json, const evidence::OutageRecord& outage) {
  // Worked out from the record here. The length is given as a range because the probes bound a cut
  // without timing its exact edges.
  const RealCut cut = realCutOf(outage);
  json.beginObject();
  json.key("bounds");
  json.beginObject();
  json.key("firstAnswered");
  preciseMoment(json, outage.firstAnsweredSentAt);
  json.key("firstUnanswered");
  preciseMoment(json, outage.firstUnansweredSentAt);
  json.key("lastAnswered");
  preciseMoment(json, outage.lastAnsweredSentAt);
  json.key("lastUnanswered");
  preciseMoment(json, outage.lastUnansweredSentAt);
  json.endObject();
  json.key("cause");
  // A logged outage carries this text twice, here and as its own cause in the outages array. Both
  // come from causeText and so agree.
  json.string(evidence::causeText(outage));
  json.key("detectedDown");
  preciseMoment(json, outage.detectedDownAt);
  json.member("detectedLengthMs", std::int64_t(outage.detectedLengthMs));
  json.key("detectedUp");
  preciseMoment(json, outage.detectedUpAt);
  json.key("kind");
  json.plainString(kindName(outage.kind));
  json.key("realCutSeconds");
  json.beginObject();
  json.member("atLeast", std::int64_t(cut.atLeastSeconds));
  json.key("atMost");
  // The lower limit is a plain number, but the upper one may be missing, and null then says the
  // cut has no known maximum.
  if (cut.atMostSeconds) {
    json.number(std::int64_t(*cut.atMostSeconds));
  } else {
    json.null();
  }
  json.endObject();
  // Seconds are given for three causes. Mixed and Unknown have no member here, though byCause
  // counts outages under them.
  json.key("unansweredSeconds");
  json.beginObject();
  json.member("localNetwork", outage.unansweredSeconds.of(evidence::OutageCause::LocalNetwork));
  json.member("nameService", outage.unansweredSeconds.of(evidence::OutageCause::NameService));
  json.member("provider", outage.unansweredSeconds.of(evidence::OutageCause::Provider));
  json.endObject();
  json.endObject();
}

// Callers pass an empty text for "not known", so a script has a single case to test, null, rather
// than null and "".
void optionalText(JsonWriter& json, const std::string& text) {
  if (text.empty()) return json.null();
  json.string(text);
}

void headMembers(JsonWriter& json, const ActivityHistory& history, const ReportEvidence* evidence,
                 const std::string& databaseName, const JsonReportDetails& details) {
  const ActivityTotals& totals = history.totals();
  const ReportPeriod& period = history.period();
  json.key("generator");
  // The two literals are joined by the compiler, so KVZ_VERSION must be defined as a quoted
  // string.
  json.string("kvz-report " KVZ_VERSION);
  json.key("log");
  json.string(details.logName);
  json.key("database");
  // The name is withheld without evidence, even if the caller passed one, so the report does not
  // claim a database it did not use.
  optionalText(json, evidence ? databaseName : std::string());
  json.key("target");
  optionalText(json, details.target);
  json.key("period");
  json.beginObject();
  json.key("first");
  optionalMoment(json, totals.firstMoment);
  json.key("last");
  optionalMoment(json, totals.lastMoment);
  json.key("requestedFrom");
  optionalDay(json, period.firstDay);
  json.key("requestedTo");
  optionalDay(json, period.lastDay);
  json.endObject();

  std::optional<double> availability;
  // With nothing monitored there is no share to compute: availability stays unset and is written
  // as null, which avoids dividing by zero.
  if (totals.monitoredSeconds > 0) {
    // 864 s down out of 86400 s monitored gives 99. Should the down time exceed the monitored
    // time, the result would be negative and is held at 0.
    availability =
        std::max(0.0, 100.0 * (1.0 - double(totals.downSeconds) / double(totals.monitoredSeconds)));
  }
  json.key("totals");
  json.beginObject();
  json.key("availabilityPercent");
  rounded(json, availability, 100);
  json.member("badLines", totals.badLines);
  json.member("downSeconds", totals.downSeconds);
  json.member("lines", totals.lines);
  json.member("monitoredSeconds", totals.monitoredSeconds);
  json.key("ongoingAtStop");
  // Without the database this count is unknown, and 0 would wrongly say there were none.
  if (evidence) {
    json.number(std::int64_t(evidence->ongoingAtStop().size()));
  } else {
    json.null();
  }
  json.member("outages", totals.outages);
  json.member("sessions", totals.sessions);
  json.member("sessionsEndedUnknown", totals.sessionsEndedUnknown);
  json.member("sessionsWithoutStart", totals.sessionsWithoutStart);
  json.key("shortCuts");
  if (evidence) {
    json.number(evidence->line().shortCuts());
  } else {
    json.null();
  }
  json.member("suspectLines", totals.suspectLines);
  json.endObject();

  json.key("responsibility");
  // The key is already written, so null has to follow it before leaving. This return also means
  // that a new member must be placed above the responsibility key, or it would vanish from reports
  // made without a database.
  if (evidence == nullptr) return json.null();
  const CauseCounts& causes = evidence->causes();
  // May be empty when no cause can be held responsible. The cause and the count are then null, but
  // the text is still written.
  const auto cause = responsibleCause(causes);
  json.beginObject();
  json.key("byCause");
  json.beginObject();
  const evidence::CauseTally& byCause = causes.byCause;
  using evidence::OutageCause;
  // The list must stay in name order, and its pairs must share one type for the braces to compile.
  // notInDatabase is the remainder: 12 outages with 10 matched leave 2.
  for (const auto& [name, count] :
       {std::pair{"localNetwork", byCause.of(OutageCause::LocalNetwork)},
        std::pair{"mixed", byCause.of(OutageCause::Mixed)},
        std::pair{"nameService", byCause.of(OutageCause::NameService)},
        std::pair{"notInDatabase", causes.outages - causes.matched()},
        std::pair{"provider", byCause.of(OutageCause::Provider)},
        std::pair{"unknown", byCause.of(OutageCause::Unknown)}}) {
    json.key(name);
    json.number(count);
  }
  json.endObject();
  json.key("cause");
  optionalText(json, cause ? evidence::causeName(*cause) : std::string());
  json.key("count");
  if (cause) {
    json.number(byCause.of(*cause));
  } else {
    json.null();
  }
  json.member("known", byCause.known());
  json.member("outages", causes.outages);
  json.key("text");
  json.string(responsibilityText(causes));
  json.endObject();
}

// Either pointer may be null, since a day can come from the log alone or the database alone. The
// log's figures are then 0. withDatabase is needed because a null evidence cannot tell a database
// silent about that day from no database at all.
void dayObject(JsonWriter& json, DayNumber date, const DayActivity* activity,
               const DayEvidence* evidence, bool withDatabase) {
  std::optional<double> median;
  std::optional<double> high;
  if (evidence != nullptr && evidence->latency) {
    median = evidence->latency->medianMs;
    high = evidence->latency->p95Ms;
  }
  // Loss and round trips are null for a day without evidence, unlike the counts, because a
  // percentage or a median of no echoes has no value.
  const auto loss =
      evidence ? lossPercent(evidence->echoesSent, evidence->echoesLost) : std::nullopt;
  // Writes a count as 0 when the database was read but has nothing for the day, and as null when
  // there was no database.
  const auto fromDatabase = [&](std::int64_t value) {
    if (withDatabase) return json.number(value);
    json.null();
  };
  json.beginObject();
  json.key("date");
  day(json, date);
  json.member("downSeconds", activity ? activity->downSeconds : 0);
  json.key("echoesLost");
  fromDatabase(evidence ? evidence->echoesLost : 0);
  json.key("echoesSent");
  fromDatabase(evidence ? evidence->echoesSent : 0);
  json.member("longestSeconds", activity ? activity->longestSeconds : 0);
  json.key("lossPercent");
  rounded(json, loss, 100);
  json.member("monitoredSeconds", activity ? activity->monitoredSeconds : 0);
  json.key("ongoingAtStop");
  fromDatabase(evidence ? evidence->ongoingAtStop : 0);
  json.member("outages", activity ? activity->outages : 0);
  json.key("roundTripMedianMs");
  rounded(json, median, 10);
  json.key("roundTripP95Ms");
  rounded(json, high, 10);
  json.key("shortCuts");
  fromDatabase(evidence ? evidence->shortCuts : 0);
  json.endObject();
}

}  // namespace

bool writeJsonReport(const std::string& path, const ActivityHistory& history,
                     const ReportEvidence* evidence, const std::string& databaseName,
                     const JsonReportDetails& details, std::string& error) {
  OutputFile file(path);
  if (!file.open()) {
    error = file.error();
    return false;
  }
  {
    // The block destroys the writer before commit is called, so the writer is finished with the
    // stream by then.
    JsonWriter json(file.stream());
    json.beginObject();
    headMembers(json, history, evidence, databaseName, details);

    json.key("sessions");
    json.beginArray();
    for (const SessionSpan& session : history.sessions()) {
      json.beginObject();
      json.key("end");
      moment(json, session.end);
      // The end is written even when it is not certain, and this flag tells the reader which case
      // it is. startKnown does the same for the start.
      json.member("endKnown", session.endKnown);
      json.key("start");
      moment(json, session.start);
      json.member("startKnown", session.startKnown);
      json.endObject();
    }
    json.endArray();

    // The monitor's runs as the database knows them: a stop, or only the last minute written.
    json.key("databaseSessions");
    json.beginArray();
    // Without the database the array is left empty rather than null, so scripts can loop over it
    // unconditionally.
    if (evidence != nullptr) {
      for (const evidence::SessionRecord& session : evidence->line().sessions()) {
        json.beginObject();
        json.key("lastSeen");
        preciseMoment(json, session.lastSeenAt);
        json.key("start");
        preciseMoment(json, session.startedAt);
        json.key("stop");
        preciseMoment(json, session.stoppedAt);
        json.endObject();
      }
    }
    json.endArray();

    json.key("outages");
    json.beginArray();
    std::int64_t number = 0;
    history.forEachOutage([&](const OutageSpan& outage) {
      // Numbers start at 1 and follow the order of forEachOutage. recordOf looks evidence up by
      // this number, so skipping an outage before this line would attach later records to the
      // wrong outages.
      ++number;
      const evidence::OutageRecord* record = evidence ? evidence->recordOf(number) : nullptr;
      json.beginObject();
      json.key("cause");
      if (record) {
        json.string(evidence::causeText(*record));
      } else {
        json.null();
      }
      // Both texts are kept in named objects because their views may be written twice, the second
      // time as the whole outage's edges.
      const IsoText start(outage.begin);
      const IsoText end(outage.end);
      json.key("end");
      json.plainString(end.view());
      json.key("evidence");
      if (record) {
        recordObject(json, *record);
      } else {
        json.null();
      }
      json.member("lengthSeconds", outage.lengthSeconds());
      json.member("number", number);
      json.key("start");
      json.plainString(start.view());
      // The whole outage is the one shown but at the period's edges.
      json.key("wholeEnd");
      json.plainString(outage.wholeEnd == outage.end ? end.view()
                                                     : IsoText(outage.wholeEnd).view());
      json.key("wholeStart");
      // For a period starting on 14 December, an outage begun on the 13th at 23:50 has its start
      // at 00:00:00 on the 14th and its wholeStart at 23:50:00 on the 13th.
      json.plainString(outage.wholeBegin == outage.begin ? start.view()
                                                         : IsoText(outage.wholeBegin).view());
      json.endObject();
    });
    json.endArray();

    // Time-outs, outages going on at a stop, and outages over 10 s the log lacks.
    json.key("databaseOnlyOutages");
    json.beginArray();
    if (evidence != nullptr) {
      const auto missing = evidence->outagesMissingFromLog();
      // The set holds addresses, so the test below compares the identity of records and not their
      // contents.
      const std::set<const evidence::OutageRecord*> missingSet(missing.begin(), missing.end());
      try {
        forEachPeriodOutage(
            evidence->databaseName(), evidence->line(), [&](const evidence::OutageRecord& record) {
              // An ordinary outage outside the set is skipped, as the log has it already. The
              // other two kinds are written whatever the set says.
              if (record.kind == evidence::OutageKind::Outage && missingSet.count(&record) == 0)
                return;
              recordObject(json, record);
            });
      } catch (const evidence::EvidenceError& failure) {
        error = failure.what();  // the file left unwritten
        return false;
      }
    }
    json.endArray();

    json.key("days");
    json.beginArray();
    // Merges the days of both sources in date order, with no duplicates: a log with the 14th and
    // 15th and a database with the 15th and 16th give three days.
    std::set<DayNumber> days;
    for (const auto& entry : history.days()) days.insert(entry.first);
    if (evidence != nullptr) {
      for (const auto& entry : evidence->line().days()) days.insert(entry.first);
    }
    for (DayNumber date : days) {
      const auto activity = history.days().find(date);
      const DayEvidence* dayEvidence = nullptr;
      if (evidence != nullptr) {
        const auto found = evidence->line().days().find(date);
        if (found != evidence->line().days().end()) dayEvidence = &found->second;
      }
      // A day missing from the log is passed as a null pointer, since the end iterator must not be
      // dereferenced.
      dayObject(json, date, activity == history.days().end() ? nullptr : &activity->second,
                dayEvidence, evidence != nullptr);
    }
    json.endArray();
    json.endObject();
  }
  // Comes last because the earlier returns rely on an uncommitted file leaving no report behind.
  if (!file.commit()) {
    error = file.error();
    return false;
  }
  return true;
}

}  // namespace kvz::report
