#include "report/report_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstdio>
#include <ctime>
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
QString isoText(Moment second, int milliseconds = -1) {
  const std::time_t time = second;
  std::tm local{};
  localtime_r(&time, &local);
  char buffer[48];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
  std::string result = buffer;
  if (milliseconds >= 0) {
    std::snprintf(buffer, sizeof buffer, ".%03d", milliseconds);
    result += buffer;
  }
  const long offset = local.tm_gmtoff;
  std::snprintf(buffer, sizeof buffer, "%c%02ld:%02ld", offset < 0 ? '-' : '+',
                std::labs(offset) / 3600, std::labs(offset) / 60 % 60);
  return QString::fromLatin1(result + buffer);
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
      return "timeOut";
    case evidence::OutageKind::OngoingAtStop:
      return "ongoingAtStop";
    case evidence::OutageKind::Outage:
      break;
  }
  return "outage";
}

QJsonObject recordObject(const evidence::OutageRecord& outage) {
  const RealCut cut = realCutOf(outage);
  return {
      {"kind", kindName(outage.kind)},
      {"detectedDown", msText(outage.detectedDownAt)},
      {"detectedUp", msText(outage.detectedUpAt)},
      {"detectedLengthMs", qint64(outage.detectedLengthMs)},
      {"cause", text(evidence::causeText(outage))},
      {"unansweredSeconds", QJsonObject{{"localNetwork", outage.localNetworkSeconds},
                                        {"provider", outage.providerSeconds},
                                        {"nameService", outage.nameServiceSeconds}}},
      {"bounds", QJsonObject{{"lastAnswered", msText(outage.lastAnsweredSentAt)},
                             {"firstUnanswered", msText(outage.firstUnansweredSentAt)},
                             {"lastUnanswered", msText(outage.lastUnansweredSentAt)},
                             {"firstAnswered", msText(outage.firstAnsweredSentAt)}}},
      {"realCutSeconds",
       QJsonObject{{"atLeast", qint64(cut.atLeastSeconds)},
                   {"atMost", cut.atMostSeconds ? QJsonValue(qint64(*cut.atMostSeconds))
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
      {"generator", "kvz-report " KVZ_VERSION},
      {"log", text(details.logName)},
      {"database", evidence ? QJsonValue(text(evidence->databaseName())) : QJsonValue::Null},
      {"target", details.target.empty() ? QJsonValue::Null : QJsonValue(text(details.target))},
      {"period",
       QJsonObject{
           {"first", optionalMoment(totals.firstMoment)},
           {"last", optionalMoment(totals.lastMoment)},
           {"requestedFrom",
            period.firstDay ? QJsonValue(dayText(*period.firstDay)) : QJsonValue::Null},
           {"requestedTo",
            period.lastDay ? QJsonValue(dayText(*period.lastDay)) : QJsonValue::Null},
       }},
  };
  std::optional<double> availability;
  if (totals.monitoredSeconds > 0) {
    availability =
        std::max(0.0, 100.0 * (1.0 - double(totals.downSeconds) / double(totals.monitoredSeconds)));
  }
  QJsonObject totalsObject{
      {"sessions", totals.sessions},
      {"sessionsEndedUnknown", totals.sessionsEndedUnknown},
      {"sessionsWithoutStart", totals.sessionsWithoutStart},
      {"monitoredSeconds", qint64(totals.monitoredSeconds)},
      {"outages", qint64(totals.outages)},
      {"downSeconds", qint64(totals.downSeconds)},
      {"availabilityPercent", rounded(availability, 100)},
      {"lines", qint64(totals.lines)},
      {"badLines", qint64(totals.badLines)},
      {"suspectLines", qint64(totals.suspectLines)},
      {"shortCuts", evidence ? QJsonValue(evidence->line().shortCuts()) : QJsonValue::Null},
      {"ongoingAtStop",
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
          {"text", text(responsibilityText(causes))},
          {"cause",
           cause ? QJsonValue(text(evidence::causeName(*cause))) : QJsonValue(QJsonValue::Null)},
          {"count", cause ? QJsonValue(qint64(causes.of(*cause))) : QJsonValue(QJsonValue::Null)},
          {"outages", qint64(causes.outages)},
          {"byCause", QJsonObject{{"localNetwork", qint64(causes.localNetwork)},
                                  {"provider", qint64(causes.provider)},
                                  {"nameService", qint64(causes.nameService)},
                                  {"mixed", qint64(causes.mixed)},
                                  {"unknown", qint64(causes.unknown)},
                                  {"notInDatabase", qint64(causes.outages - causes.matched)}}},
      });
  return head;
}

QJsonObject dayObject(DayNumber day, const DayActivity* activity, const DayEvidence* evidence,
                      bool withDatabase) {
  QJsonObject object{
      {"date", dayText(day)},
      {"outages", activity ? activity->outages : 0},
      {"downSeconds", qint64(activity ? activity->downSeconds : 0)},
      {"longestSeconds", qint64(activity ? activity->longestSeconds : 0)},
      {"monitoredSeconds", qint64(activity ? activity->monitoredSeconds : 0)},
  };
  const auto nullUnless = [withDatabase](QJsonValue value) {
    return withDatabase ? value : QJsonValue(QJsonValue::Null);
  };
  const auto latency = evidence ? latencyOf(evidence->latencies) : std::nullopt;
  const auto loss =
      evidence ? lossPercent(evidence->echoesSent, evidence->echoesLost) : std::nullopt;
  object.insert("shortCuts", nullUnless(evidence ? evidence->shortCuts : 0));
  object.insert("echoesSent", nullUnless(qint64(evidence ? evidence->echoesSent : 0)));
  object.insert("echoesLost", nullUnless(qint64(evidence ? evidence->echoesLost : 0)));
  object.insert("lossPercent", rounded(loss, 100));
  object.insert("roundTripMedianMs",
                rounded(latency ? std::optional(latency->medianMs) : std::nullopt, 10));
  object.insert("roundTripP95Ms",
                rounded(latency ? std::optional(latency->p95Ms) : std::nullopt, 10));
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
    json.element({{"start", isoText(session.start)},
                  {"end", isoText(session.end)},
                  {"startKnown", session.startKnown},
                  {"endKnown", session.endKnown}});
  }
  json.endArray();

  // The monitor's runs as the database knows them: a stop, or only the last minute written.
  json.beginArray("databaseSessions");
  if (evidence != nullptr) {
    for (const evidence::SessionRecord& session : evidence->line().sessions()) {
      json.element({{"start", msText(session.startedAt)},
                    {"stop", msText(session.stoppedAt)},
                    {"lastSeen", msText(session.lastSeenAt)}});
    }
  }
  json.endArray();

  json.beginArray("outages");
  std::int64_t number = 0;
  history.forEachOutage([&](const OutageSpan& outage) {
    ++number;
    const evidence::OutageRecord* record = evidence ? evidence->recordOf(number) : nullptr;
    json.element(
        {{"number", qint64(number)},
         {"start", isoText(outage.begin)},
         {"end", isoText(outage.end)},
         {"lengthSeconds", qint64(outage.lengthSeconds())},
         {"wholeStart", isoText(outage.wholeBegin)},
         {"wholeEnd", isoText(outage.wholeEnd)},
         {"cause",
          record ? QJsonValue(text(evidence::causeText(*record))) : QJsonValue(QJsonValue::Null)},
         {"evidence", record ? QJsonValue(recordObject(*record)) : QJsonValue(QJsonValue::Null)}});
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
