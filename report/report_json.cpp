#include "report/report_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstdio>
#include <set>

#include "report/evidence_facts.h"
#include "report/output_file.h"
#include "report/report_facts.h"

namespace kvz::report {

namespace {

QString text(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

// ISO 8601 in the report's time zone: 2012-12-14T08:03:10+01:00, with milliseconds when asked.
// The local calendar (civil_date) answers nearby moments from its last day, which a year of
// records needs: the C library's localtime would look the zone up for each.
QString isoText(Moment second, int milliseconds = -1) {
  const DayNumber day = dayOf(second);
  const CivilDate date = civilFromDay(day);
  const std::int64_t wall = secondOfDay(second);
  // The wall-clock time read as if it were UTC, less the moment: the zone's offset then.
  const std::int64_t offset = std::int64_t(day) * kSecondsPerDay + wall - second;
  const std::int64_t offsetMinutes = (offset < 0 ? -offset : offset) / 60;
  // Written digit by digit: a year of records holds some 150,000 moments.
  char buffer[32];
  char* p = buffer;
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
  return QString::fromLatin1(buffer, p - buffer);
}

QJsonValue msText(std::optional<evidence::UnixMs> moment) {
  if (!moment) return QJsonValue::Null;
  const Moment second = secondOf(*moment);
  return isoText(second, int(*moment - second * 1000));
}

QString dayText(DayNumber day) {
  const CivilDate date = civilFromDay(day);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", date.year, date.month, date.day);
  return QString::fromLatin1(buffer);
}

// Round trips to a tenth of a millisecond and shares to a hundredth of a per cent: the
// precision the minute rows and the tables carry.
QJsonValue rounded(std::optional<double> value, double scale) {
  if (!value) return QJsonValue::Null;
  return std::round(*value * scale) / scale;
}

QString kindName(evidence::OutageKind kind) {
  switch (kind) {
    case evidence::OutageKind::TimeOut:
      return QStringLiteral("timeOut");
    case evidence::OutageKind::OngoingAtStop:
      return QStringLiteral("ongoingAtStop");
    case evidence::OutageKind::Outage:
      break;
  }
  return QStringLiteral("outage");
}

QJsonObject recordObject(const evidence::OutageRecord& outage) {
  const RealCut cut = realCutOf(outage);
  return {
      {QStringLiteral("kind"), kindName(outage.kind)},
      {QStringLiteral("detectedDown"), msText(outage.detectedDownAt)},
      {QStringLiteral("detectedUp"), msText(outage.detectedUpAt)},
      {QStringLiteral("detectedLengthMs"), qint64(outage.detectedLengthMs)},
      {QStringLiteral("cause"), text(evidence::causeText(outage))},
      {QStringLiteral("unansweredSeconds"),
       QJsonObject{{QStringLiteral("localNetwork"), outage.localNetworkSeconds},
                   {QStringLiteral("provider"), outage.providerSeconds},
                   {QStringLiteral("nameService"), outage.nameServiceSeconds}}},
      {QStringLiteral("bounds"),
       QJsonObject{{QStringLiteral("lastAnswered"), msText(outage.lastAnsweredSentAt)},
                   {QStringLiteral("firstUnanswered"), msText(outage.firstUnansweredSentAt)},
                   {QStringLiteral("lastUnanswered"), msText(outage.lastUnansweredSentAt)},
                   {QStringLiteral("firstAnswered"), msText(outage.firstAnsweredSentAt)}}},
      {QStringLiteral("realCutSeconds"),
       QJsonObject{
           {QStringLiteral("atLeast"), qint64(cut.atLeastSeconds)},
           {QStringLiteral("atMost"), cut.atMostSeconds ? QJsonValue(qint64(*cut.atMostSeconds))
                                                        : QJsonValue(QJsonValue::Null)}}},
  };
}

QJsonValue optionalMoment(const std::optional<Moment>& moment) {
  return moment ? QJsonValue(isoText(*moment)) : QJsonValue(QJsonValue::Null);
}

QJsonObject headObject(const ActivityHistory& history, const ReportEvidence* evidence,
                       const JsonReportDetails& details) {
  const ActivityTotals& totals = history.totals();
  const ReportPeriod& period = history.period();
  QJsonObject head{
      {QStringLiteral("generator"), "kvz-report " KVZ_VERSION},
      {QStringLiteral("log"), text(details.logName)},
      {QStringLiteral("database"),
       evidence ? QJsonValue(text(evidence->databaseName())) : QJsonValue::Null},
      {QStringLiteral("target"),
       details.target.empty() ? QJsonValue::Null : QJsonValue(text(details.target))},
      {QStringLiteral("period"),
       QJsonObject{
           {QStringLiteral("first"), optionalMoment(totals.firstMoment)},
           {QStringLiteral("last"), optionalMoment(totals.lastMoment)},
           {QStringLiteral("requestedFrom"),
            period.firstDay ? QJsonValue(dayText(*period.firstDay)) : QJsonValue::Null},
           {QStringLiteral("requestedTo"),
            period.lastDay ? QJsonValue(dayText(*period.lastDay)) : QJsonValue::Null},
       }},
  };
  std::optional<double> availability;
  if (totals.monitoredSeconds > 0) {
    availability =
        std::max(0.0, 100.0 * (1.0 - double(totals.downSeconds) / double(totals.monitoredSeconds)));
  }
  QJsonObject totalsObject{
      {QStringLiteral("sessions"), totals.sessions},
      {QStringLiteral("sessionsEndedUnknown"), totals.sessionsEndedUnknown},
      {QStringLiteral("sessionsWithoutStart"), totals.sessionsWithoutStart},
      {QStringLiteral("monitoredSeconds"), qint64(totals.monitoredSeconds)},
      {QStringLiteral("outages"), qint64(totals.outages)},
      {QStringLiteral("downSeconds"), qint64(totals.downSeconds)},
      {QStringLiteral("availabilityPercent"), rounded(availability, 100)},
      {QStringLiteral("lines"), qint64(totals.lines)},
      {QStringLiteral("badLines"), qint64(totals.badLines)},
      {QStringLiteral("suspectLines"), qint64(totals.suspectLines)},
      {QStringLiteral("shortCuts"),
       evidence ? QJsonValue(evidence->line().shortCuts()) : QJsonValue::Null},
      {QStringLiteral("ongoingAtStop"),
       evidence ? QJsonValue(qint64(evidence->ongoingAtStop().size())) : QJsonValue::Null},
  };
  head.insert("totals", totalsObject);
  if (evidence == nullptr) {
    head.insert("responsibility", QJsonValue::Null);
    return head;
  }
  const CauseCounts& causes = evidence->causes();
  const auto cause = responsibleCause(causes);
  head.insert(
      "responsibility",
      QJsonObject{
          {QStringLiteral("text"), text(responsibilityText(causes))},
          {QStringLiteral("cause"),
           cause ? QJsonValue(text(evidence::causeName(*cause))) : QJsonValue(QJsonValue::Null)},
          {QStringLiteral("count"),
           cause ? QJsonValue(qint64(causes.of(*cause))) : QJsonValue(QJsonValue::Null)},
          {QStringLiteral("outages"), qint64(causes.outages)},
          {QStringLiteral("byCause"),
           QJsonObject{{QStringLiteral("localNetwork"), qint64(causes.localNetwork)},
                       {QStringLiteral("provider"), qint64(causes.provider)},
                       {QStringLiteral("nameService"), qint64(causes.nameService)},
                       {QStringLiteral("mixed"), qint64(causes.mixed)},
                       {QStringLiteral("unknown"), qint64(causes.unknown)},
                       {QStringLiteral("notInDatabase"), qint64(causes.outages - causes.matched)}}},
      });
  return head;
}

QJsonObject dayObject(DayNumber day, const DayActivity* activity, const DayEvidence* evidence,
                      bool withDatabase) {
  QJsonObject object{
      {QStringLiteral("date"), dayText(day)},
      {QStringLiteral("outages"), activity ? activity->outages : 0},
      {QStringLiteral("downSeconds"), qint64(activity ? activity->downSeconds : 0)},
      {QStringLiteral("longestSeconds"), qint64(activity ? activity->longestSeconds : 0)},
      {QStringLiteral("monitoredSeconds"), qint64(activity ? activity->monitoredSeconds : 0)},
  };
  const auto nullUnless = [withDatabase](QJsonValue value) {
    return withDatabase ? value : QJsonValue(QJsonValue::Null);
  };
  std::optional<double> median;
  std::optional<double> high;
  if (evidence != nullptr && evidence->latency) {
    median = evidence->latency->medianMs;
    high = evidence->latency->p95Ms;
  }
  const auto loss =
      evidence ? lossPercent(evidence->echoesSent, evidence->echoesLost) : std::nullopt;
  object.insert("shortCuts", nullUnless(evidence ? evidence->shortCuts : 0));
  object.insert("ongoingAtStop", nullUnless(evidence ? evidence->ongoingAtStop : 0));
  object.insert("echoesSent", nullUnless(qint64(evidence ? evidence->echoesSent : 0)));
  object.insert("echoesLost", nullUnless(qint64(evidence ? evidence->echoesLost : 0)));
  object.insert("lossPercent", rounded(loss, 100));
  object.insert("roundTripMedianMs", rounded(median, 10));
  object.insert("roundTripP95Ms", rounded(high, 10));
  return object;
}

// Writes the document member by member: the array of outages may hold a million of them, which
// a QJsonDocument of the whole would keep in memory at once. Each element goes through Qt's
// JSON writer, one per line.
class JsonStream {
 public:
  explicit JsonStream(std::FILE* out) : out_(out) {}
  void raw(const char* text) { std::fputs(text, out_); }
  void member(const char* name, const QJsonValue& value, bool last = false) {
    std::fprintf(out_, "  \"%s\": ", name);
    value_(value);
    raw(last ? "\n" : ",\n");
  }
  void beginArray(const char* name) {
    std::fprintf(out_, "  \"%s\": [", name);
    first_ = true;
  }
  void element(const QJsonObject& object) {
    raw(first_ ? "\n    " : ",\n    ");
    first_ = false;
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), out_);
  }
  void endArray(bool last = false) {
    raw(first_ ? "]" : "\n  ]");
    raw(last ? "\n" : ",\n");
  }

 private:
  void value_(const QJsonValue& value) {
    // A lone value is wrapped in an array for Qt's writer, which takes whole documents only.
    const QByteArray bytes = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    std::fwrite(bytes.constData() + 1, 1, std::size_t(bytes.size() - 2), out_);
  }
  std::FILE* out_;
  bool first_ = true;
};

}  // namespace

bool writeJsonReport(const std::string& path, const ActivityHistory& history,
                     const ReportEvidence* evidence, const JsonReportDetails& details,
                     std::string& error) {
  OutputFile file(path);
  if (!file.open()) {
    error = file.error();
    return false;
  }
  std::setvbuf(file.stream(), nullptr, _IOFBF, 1 << 20);
  JsonStream json(file.stream());
  json.raw("{\n");
  const QJsonObject head = headObject(history, evidence, details);
  for (const char* name :
       {"generator", "log", "database", "target", "period", "totals", "responsibility"}) {
    json.member(name, head.value(name));
  }

  json.beginArray("sessions");
  for (const SessionSpan& session : history.sessions()) {
    json.element({{QStringLiteral("start"), isoText(session.start)},
                  {QStringLiteral("end"), isoText(session.end)},
                  {QStringLiteral("startKnown"), session.startKnown},
                  {QStringLiteral("endKnown"), session.endKnown}});
  }
  json.endArray();

  // The monitor's runs as the database knows them: a stop, or only the last minute written.
  json.beginArray("databaseSessions");
  if (evidence != nullptr) {
    for (const evidence::SessionRecord& session : evidence->line().sessions()) {
      json.element({{QStringLiteral("start"), msText(session.startedAt)},
                    {QStringLiteral("stop"), msText(session.stoppedAt)},
                    {QStringLiteral("lastSeen"), msText(session.lastSeenAt)}});
    }
  }
  json.endArray();

  json.beginArray("outages");
  std::int64_t number = 0;
  history.forEachOutage([&](const OutageSpan& outage) {
    ++number;
    const evidence::OutageRecord* record = evidence ? evidence->recordOf(number) : nullptr;
    json.element({{QStringLiteral("number"), qint64(number)},
                  {QStringLiteral("start"), isoText(outage.begin)},
                  {QStringLiteral("end"), isoText(outage.end)},
                  {QStringLiteral("lengthSeconds"), qint64(outage.lengthSeconds())},
                  {QStringLiteral("wholeStart"), isoText(outage.wholeBegin)},
                  {QStringLiteral("wholeEnd"), isoText(outage.wholeEnd)},
                  {QStringLiteral("cause"), record ? QJsonValue(text(evidence::causeText(*record)))
                                                   : QJsonValue(QJsonValue::Null)},
                  {QStringLiteral("evidence"),
                   record ? QJsonValue(recordObject(*record)) : QJsonValue(QJsonValue::Null)}});
  });
  json.endArray();

  // Time-outs, outages going on at a stop, and outages over 10 s the log lacks.
  json.beginArray("databaseOnlyOutages");
  if (evidence != nullptr) {
    const auto missing = evidence->outagesMissingFromLog();
    const std::set<const evidence::OutageRecord*> missingSet(missing.begin(), missing.end());
    for (const evidence::OutageRecord& record : evidence->line().outages()) {
      if (record.kind == evidence::OutageKind::Outage && missingSet.count(&record) == 0) continue;
      json.element(recordObject(record));
    }
  }
  json.endArray();

  json.beginArray("days");
  std::set<DayNumber> days;
  for (const auto& entry : history.days()) days.insert(entry.first);
  if (evidence != nullptr) {
    for (const auto& entry : evidence->line().days()) days.insert(entry.first);
  }
  for (DayNumber day : days) {
    const auto activity = history.days().find(day);
    const DayEvidence* dayEvidence = nullptr;
    if (evidence != nullptr) {
      const auto found = evidence->line().days().find(day);
      if (found != evidence->line().days().end()) dayEvidence = &found->second;
    }
    json.element(dayObject(day, activity == history.days().end() ? nullptr : &activity->second,
                           dayEvidence, evidence != nullptr));
  }
  json.endArray(true);
  json.raw("}\n");
  if (!file.commit()) {
    error = file.error();
    return false;
  }
  return true;
}

}  // namespace kvz::report
