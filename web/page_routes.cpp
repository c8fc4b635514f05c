/*
 * Answers each path of the page's server: the built-in files, the metrics, the JSON lists and the
 * report downloads. answer() picks the route; the parameter readers throw BadParameter, which it
 * turns into a 400. The three list routes share readDatabase(), which takes the lock, finds the
 * open reader and lets the route's callback fill the list and the other members. A report does not
 * use that reader: it is loaded from the log's path, written to a temporary file and sent from
 * there.
 */
#include "web/page_routes.h"

#include <sys/stat.h>

#include <QDate>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <ctime>
#include <filesystem>
#include <optional>

#include "evidence/evidence_error.h"
#include "evidence/evidence_reader.h"
#include "evidence/minute_columns.h"
#include "evidence/outage_cause.h"
#include "platform/large_blocks.h"
#include "report/civil_date.h"
#include "report/evidence_facts.h"
#include "report/report_files.h"

namespace kvz::web {
namespace {

using evidence::UnixMs;

// The page's own files, built into the program: nothing else is ever read from the disk.
struct PageFile {
  // Compared whole with the decoded path of the request, so a query after it does not matter.
  const char* path;
  // The ":/" prefix makes QFile read from the resources built into the program, not from the disk.
  const char* resource;
  const char* type;
};
// A new file of the page needs a row here as well as its resource; without the row its path is
// answered 404.
constexpr PageFile kPageFiles[] = {
    {"/", ":/kvz-web/index.html", "text/html; charset=utf-8"},
    {"/kvz.js", ":/kvz-web/kvz.js", "text/javascript; charset=utf-8"},
    {"/kvz.css", ":/kvz-web/kvz.css", "text/css; charset=utf-8"},
    {"/favicon.svg", ":/kvz-web/favicon.svg", "image/svg+xml"},
};

// A parameter that is wrong: answered 400 with its reason.
struct BadParameter {
  QString message;
};

// An absent parameter gives an empty text. Full decoding turns "%2B" into "+", so the tests for a
// plus sign catch both spellings.
QString valueOf(const QUrlQuery& query, const QString& name) {
  return query.queryItemValue(name, QUrl::FullyDecoded);
}

// A whole number of milliseconds, from 0 to year 9999.
UnixMs momentParameter(const QUrlQuery& query, const QString& name) {
  // Tested apart from the value, because an absent parameter and an empty one would both read as
  // an empty text and get the same message.
  if (!query.hasQueryItem(name))
    throw BadParameter{QStringLiteral("paramètre « ") + name + QStringLiteral(" » manquant")};
  const QString text = valueOf(query, name);
  bool ok = false;
  const qlonglong value = text.toLongLong(&ok);
  // toLongLong() would accept a plus sign and spaces around the number. A minus sign passes here
  // and is refused by the range test below.
  if (!ok || text.startsWith(QLatin1Char('+')) || text.contains(QLatin1Char(' ')))
    throw BadParameter{QStringLiteral("« ") + name +
                       QStringLiteral(" » doit être un nombre entier de millisecondes")};
  // The bound also keeps the differences taken later far from overflow, and every accepted value
  // below 2^53, so its conversion to double for the JSON is exact.
  if (value < 0 || value > 253402300799999LL)
    throw BadParameter{QStringLiteral("« ") + name +
                       QStringLiteral(" » est hors des dates possibles")};
  return value;
}

// The period is [from, to), so equal bounds would hold nothing and are refused. A span of exactly
// maxSpan is accepted.
std::pair<UnixMs, UnixMs> rangeParameters(const QUrlQuery& query, std::int64_t maxSpan) {
  const UnixMs from = momentParameter(query, QStringLiteral("from"));
  const UnixMs to = momentParameter(query, QStringLiteral("to"));
  if (to <= from) throw BadParameter{QStringLiteral("« to » doit être après « from »")};
  if (to - from > maxSpan)
    throw BadParameter{QStringLiteral("période trop longue : au plus ") +
                       QString::number(maxSpan / (24 * 3600 * 1000)) + QStringLiteral(" jours")};
  return {from, to};
}

QDate dateParameter(const QUrlQuery& query, const QString& name) {
  const QString text = valueOf(query, name);
  const QDate date = QDate::fromString(text, Qt::ISODate);
  // The length test leaves no room for anything after the date. An impossible day such as
  // 2023-02-29 is invalid, and a missing parameter fails as an empty text.
  if (text.size() != 10 || !date.isValid())
    throw BadParameter{QStringLiteral("« ") + name +
                       QStringLiteral(" » doit être une date AAAA-MM-JJ")};
  return date;
}

// A default QJsonValue is null, so an unknown moment is told apart from 0, which is a valid one.
QJsonValue optionalMs(const std::optional<UnixMs>& value) {
  return value ? QJsonValue(double(*value)) : QJsonValue();
}
QJsonValue optionalNumber(const std::optional<double>& value) {
  return value ? QJsonValue(*value) : QJsonValue();
}

// There is no default label, so the compiler can warn when a colour is added and not handled.
// Waiting, and any value outside the enumeration, reach the return at the end.
const char* colourName(monitor::StatusColour colour) {
  switch (colour) {
    case monitor::StatusColour::Connected:
      return "lime";
    case monitor::StatusColour::NotConnected:
      return "red";
    case monitor::StatusColour::Waiting:
      break;
  }
  return "aqua";
}

// The texts are UTF-8 (one has accents), so they must be read with fromUtf8() and not
// fromLatin1().
const char* kindName(evidence::OutageKind kind) {
  switch (kind) {
    case evidence::OutageKind::Outage:
      return "coupure";
    case evidence::OutageKind::TimeOut:
      return "timeout";
    case evidence::OutageKind::OngoingAtStop:
      return "en cours à l'arrêt";
  }
  return "coupure";
}

// Moments and bounds that are not known are written as null, never left out, so each outage has
// the same members. realAtLeastS and realAtMostS give as numbers the limits of the real cut, with
// null for a missing upper limit.
QJsonObject outageObject(const evidence::OutageRecord& outage) {
  const report::RealCut cut = report::realCutOf(outage);
  return QJsonObject{
      {QStringLiteral("id"), double(outage.id)},
      {QStringLiteral("kind"), QString::fromUtf8(kindName(outage.kind))},
      {QStringLiteral("down"), double(outage.detectedDownAt)},
      {QStringLiteral("up"), optionalMs(outage.detectedUpAt)},
      {QStringLiteral("lengthMs"), double(outage.detectedLengthMs)},
      {QStringLiteral("cause"), QString::fromStdString(evidence::causeText(outage))},
      {QStringLiteral("realCut"), QString::fromStdString(report::realCutText(outage))},
      {QStringLiteral("realAtLeastS"), double(cut.atLeastSeconds)},
      {QStringLiteral("realAtMostS"),
       cut.atMostSeconds ? QJsonValue(double(*cut.atMostSeconds)) : QJsonValue()},
      {QStringLiteral("lastAnswered"), optionalMs(outage.lastAnsweredSentAt)},
      {QStringLiteral("firstUnanswered"), double(outage.firstUnansweredSentAt)},
      {QStringLiteral("lastUnanswered"), double(outage.lastUnansweredSentAt)},
      {QStringLiteral("firstAnswered"), optionalMs(outage.firstAnsweredSentAt)},
      {QStringLiteral("localNetworkS"),
       double(outage.unansweredSeconds.of(evidence::OutageCause::LocalNetwork))},
      {QStringLiteral("providerS"),
       double(outage.unansweredSeconds.of(evidence::OutageCause::Provider))},
      {QStringLiteral("nameServiceS"),
       double(outage.unansweredSeconds.of(evidence::OutageCause::NameService))},
  };
}

// The three round trips are null, not 0, for a column that has none; the counts are always
// numbers.
QJsonObject pointObject(const evidence::MinuteColumn& point) {
  return QJsonObject{
      {QStringLiteral("t"), double(point.firstStart)},
      {QStringLiteral("end"), double(point.lastEnd)},
      {QStringLiteral("minutes"), point.minutes},
      {QStringLiteral("sent"), point.echoesSent},
      {QStringLiteral("lost"), point.echoesLost},
      {QStringLiteral("lostMinutes"), point.lostMinutes},
      {QStringLiteral("min"), optionalNumber(point.roundTripMinMs)},
      {QStringLiteral("median"), optionalNumber(point.roundTripMedianMs)},
      {QStringLiteral("max"), optionalNumber(point.roundTripMaxMs)},
  };
}

HttpResponse jsonResponse(const QJsonObject& object) {
  return HttpResponse::json(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

}  // namespace

// The method is not looked at: a HEAD request gets the same response as a GET, body included.
// Paths are compared exactly, so "/api/state/" is answered 404.
HttpResponse PageRoutes::answer(const HttpRequest& request) const {
  for (const PageFile& file : kPageFiles) {
    if (request.path != QLatin1String(file.path)) continue;
    QFile resource(QString::fromLatin1(file.resource));
    if (!resource.open(QIODevice::ReadOnly))
      return HttpResponse::error(500, QStringLiteral("fichier de la page manquant"));
    return HttpResponse{200, file.type, resource.readAll(), {}};
  }
  if (request.path == QLatin1String("/metrics")) {
    // This content type names the Prometheus text format, which a scraper reads to choose its
    // parser.
    return HttpResponse{200,
                        "text/plain; version=0.0.4; charset=utf-8",
                        QByteArray::fromStdString(sources_.metricsText()),
                        {}};
  }
  // Only BadParameter is turned into an answer here; any other exception goes on to the caller.
  try {
    if (request.path == QLatin1String("/api/state")) return state();
    if (request.path == QLatin1String("/api/minutes")) return minutes(request.query);
    if (request.path == QLatin1String("/api/outages")) return outages(request.query);
    if (request.path == QLatin1String("/api/sessions")) return sessions(request.query);
    if (request.path == QLatin1String("/api/report.csv")) return reportFile(request.query, false);
    if (request.path == QLatin1String("/api/report.json")) return reportFile(request.query, true);
  } catch (const BadParameter& bad) {
    return HttpResponse::error(400, bad.message);
  }
  return HttpResponse::error(404, QStringLiteral("page introuvable"));
}

HttpResponse PageRoutes::state() const {
  // One copy serves the whole answer, so the colour and its "since" belong together even if the
  // monitor changes them meanwhile. The database is not touched, so this route does not wait for a
  // long read.
  const LiveState::Snapshot shown = sources_.live->snapshot();
  return jsonResponse(QJsonObject{
      {QStringLiteral("target"), sources_.target},
      {QStringLiteral("now"), double(sources_.nowMs())},
      {QStringLiteral("colour"), QString::fromLatin1(colourName(shown.colour))},
      {QStringLiteral("since"), double(shown.colourSinceMs)},
      {QStringLiteral("statusText"), shown.statusText},
      {QStringLiteral("counters"),
       QJsonObject{
           {QStringLiteral("timeouts"), shown.counters[std::size_t(monitor::Counter::Timeouts)]},
           {QStringLiteral("disconnections"),
            shown.counters[std::size_t(monitor::Counter::Disconnections)]},
           {QStringLiteral("daily"), shown.counters[std::size_t(monitor::Counter::Daily)]},
           {QStringLiteral("session"), shown.counters[std::size_t(monitor::Counter::Session)]},
       }},
  });
}

namespace {

// A request's memory goes back to the system once it is answered: a month of minutes or a
// report's reading would otherwise stay in the server thread's heap for the program's life.
struct GiveBackMemory {
  // Being a destructor, it runs on every way out, exceptions included. Objects declared after it
  // in the same block are destroyed before it, so it must be declared ahead of those whose memory
  // it is to give back.
  ~GiveBackMemory() { platform::giveFreeHeapBack(); }
};

}  // namespace

PageRoutes::PageRoutes(Sources sources) : sources_(std::move(sources)) {}
PageRoutes::~PageRoutes() = default;

// Keeps one reader open from request to request and replaces it when the path leads to another
// file. The caller must hold databaseMutex_, since the reader and the identity stored beside it
// change here. The reference is good only until the next call or a reset.
const evidence::EvidenceReader& PageRoutes::database() const {
  struct stat status {};
  // A file missing is opened again too: the reader says why, in its words.
  const bool exists = ::stat(sources_.databasePath.c_str(), &status) == 0;
  // Device and inode identify the file itself: one deleted and made again, or replaced by a
  // rename, keeps its path while an open reader would go on reading the old one.
  if (!exists || !database_ || status.st_dev != databaseDevice_ ||
      status.st_ino != databaseInode_) {
    // The old reader goes first. If opening the new one throws, database_ stays null and the next
    // request tries again.
    database_.reset();
    database_ = std::make_unique<evidence::EvidenceReader>(sources_.databasePath);
    // Recorded only once the opening has succeeded, so the identity stored belongs to the reader
    // held.
    databaseDevice_ = status.st_dev;
    databaseInode_ = status.st_ino;
  }
  return *database_;
}

// The database read for one request; a missing or unreadable one gives empty lists and says
// why (the monitor may not have written its first minute yet).
template <typename Read>
QByteArray PageRoutes::readDatabase(QJsonObject object, JsonList list, Read read) const {
  // Declared before the lock, so destroyed after it: the heap is given back once the mutex is free
  // and other requests can go on.
  const GiveBackMemory giveBack;
  // Held for the whole read, as the reader is shared: the list requests go through the database
  // one at a time.
  const std::lock_guard lock(databaseMutex_);
  try {
    const evidence::EvidenceReader& reader = database();
    read(reader, object, list);
    reader.releaseMemory();
  } catch (const evidence::EvidenceError& error) {
    // The reader is not kept after an error; the next request opens the file afresh.
    database_.reset();
    // Elements already added are discarded, so a list cut short by the error is never taken for a
    // whole one. The object keeps its other members, from and to among them, and the answer's
    // status is still 200.
    list.drop();
    object.insert(QStringLiteral("databaseProblem"), QString::fromUtf8(error.what()));
  }
  // objectText() can only be called on a list given up for good, hence the move.
  return std::move(list).objectText(object);
}

HttpResponse PageRoutes::minutes(const QByteArray& queryText) const {
  const QUrlQuery query{QString::fromUtf8(queryText)};
  // Parameters are checked before the database is reached, so a bad one is refused without taking
  // the lock.
  const auto [from, to] = rangeParameters(query, kMaxMinutesSpanMs);
  int points = kDefaultPoints;
  if (query.hasQueryItem(QStringLiteral("points"))) {
    bool ok = false;
    const QString text = valueOf(query, QStringLiteral("points"));
    // ok is false for an empty text, for anything that is not a number and for one too large for
    // an int.
    points = text.toInt(&ok);
    if (!ok || points < 1 || points > kMaxPoints || text.startsWith(QLatin1Char('+')))
      throw BadParameter{QStringLiteral("« points » doit être un nombre de 1 à ") +
                         QString::number(kMaxPoints)};
  }
  QJsonObject base{{QStringLiteral("from"), double(from)}, {QStringLiteral("to"), double(to)}};
  // The callback is called before readDatabase() returns, so capturing the local variables by
  // reference is sound.
  return HttpResponse::json(readDatabase(
      base, JsonList(QStringLiteral("points")),
      [&](const evidence::EvidenceReader& reader, QJsonObject& out, JsonList& list) {
        // The period's length bounds the minutes it holds: no count of them is needed first
        // (it would walk a month's rows once more).
        const auto minutesInPeriod = std::size_t((to - from + 59'999) / 60'000);
        // The minutes in the period are rounded up, so a part of a minute counts as one: 90,000 ms
        // give (90,000 + 59,999) / 60,000 = 2.
        auto reducer =
            evidence::MinuteColumns::ofWholeMinutes(from, to, std::size_t(points), minutesInPeriod);
        // Counts the minutes read, which can be many more than the points sent; it becomes the
        // "minutes" member.
        std::int64_t count = 0;
        reader.forEachMinute(from, to, [&](const evidence::MinuteRecord& minute) {
          reducer.add(minute);
          ++count;
        });
        // These are the columns to send; inside the callback the name hides the number of points
        // asked for, which was used just above.
        const auto points = reducer.filledColumns();
        // Must come before the first append(), the only one that reserves room.
        list.expect(points.size());
        for (const evidence::MinuteColumn& point : points) list.append(pointObject(point));
        out.insert(QStringLiteral("minutes"), double(count));
      }));
}

// Reads the outages of the period in full, then keeps at most kMaxEvents of them. The object says
// whether some were left out.
HttpResponse PageRoutes::outages(const QByteArray& queryText) const {
  const QUrlQuery query{QString::fromUtf8(queryText)};
  const auto [from, to] = rangeParameters(query, kMaxEventsSpanMs);
  QJsonObject base{{QStringLiteral("from"), double(from)}, {QStringLiteral("to"), double(to)}};
  return HttpResponse::json(
      readDatabase(base, JsonList(QStringLiteral("outages")),
                   [&](const evidence::EvidenceReader& reader, QJsonObject& out, JsonList& list) {
                     std::vector<evidence::OutageRecord> read = reader.outages(from, to);
                     // The latest are the ones a user looks for.
                     const bool cut = read.size() > kMaxEvents;
                     // Removes from the front, which keeps the latest only because the reader
                     // gives the oldest first. Three too many means that the first three go.
                     if (cut) read.erase(read.begin(), read.end() - std::ptrdiff_t(kMaxEvents));
                     list.expect(read.size());
                     for (const auto& outage : read) list.append(outageObject(outage));
                     // Inserted even when false, so it is missing only when the database could not
                     // be read.
                     out.insert(QStringLiteral("truncated"), cut);
                   }));
}

// Works as outages() does, with the same limits. A session without a recorded stop has null for
// "stopped".
HttpResponse PageRoutes::sessions(const QByteArray& queryText) const {
  const QUrlQuery query{QString::fromUtf8(queryText)};
  const auto [from, to] = rangeParameters(query, kMaxEventsSpanMs);
  QJsonObject base{{QStringLiteral("from"), double(from)}, {QStringLiteral("to"), double(to)}};
  return HttpResponse::json(readDatabase(
      base, JsonList(QStringLiteral("sessions")),
      [&](const evidence::EvidenceReader& reader, QJsonObject& out, JsonList& list) {
        std::vector<evidence::SessionRecord> read = reader.sessions(from, to);
        const bool cut = read.size() > kMaxEvents;
        // As for the outages, the surplus is taken from the front, so this too relies on the
        // oldest coming first.
        if (cut) read.erase(read.begin(), read.end() - std::ptrdiff_t(kMaxEvents));
        list.expect(read.size());
        for (const auto& session : read)
          list.append(QJsonObject{{QStringLiteral("id"), double(session.id)},
                                  {QStringLiteral("started"), double(session.startedAt)},
                                  {QStringLiteral("stopped"), optionalMs(session.stoppedAt)},
                                  {QStringLiteral("lastSeen"), optionalMs(session.lastSeenAt)}});
        out.insert(QStringLiteral("truncated"), cut);
      }));
}

// Makes a report of whole days as a file to download. Unlike the list routes, a failure here gives
// an error status, since a report without its content would be of no use.
HttpResponse PageRoutes::reportFile(const QByteArray& queryText, bool json) const {
  const QUrlQuery query{QString::fromUtf8(queryText)};
  const QDate first = dateParameter(query, QStringLiteral("from"));
  const QDate last = dateParameter(query, QStringLiteral("to"));
  // Both days are included, so the same day twice is a report of one day.
  if (last < first)
    throw BadParameter{QStringLiteral("« to » doit être le jour de « from » ou après")};
  // daysTo() leaves one of the two end days out, hence >= and not >: from the 1st to the 31st it
  // gives 30 for a report of 31 days.
  if (first.daysTo(last) >= kMaxReportDays)
    throw BadParameter{QStringLiteral("période trop longue : au plus ") +
                       QString::number(kMaxReportDays) + QStringLiteral(" jours")};

  report::ReportOptions options;
  options.logPath = sources_.logPath;
  // Goes from Qt's calendar to std::chrono's field by field, so no time zone comes into it.
  options.period.firstDay = report::dayFromCivil(std::chrono::year_month_day{
      std::chrono::year(first.year()), std::chrono::month(unsigned(first.month())),
      std::chrono::day(unsigned(first.day()))});
  // Counted from the first day with Qt's difference, so the two ends cannot disagree on how days
  // are numbered.
  options.period.lastDay = *options.period.firstDay + report::DayNumber(first.daysTo(last));
  // Declared before files, so that the report's data is freed when the heap is given back.
  const GiveBackMemory giveBack;
  report::ReportFiles files;
  // The parameters are well formed by now, so a failure to load is answered 422, with the loader's
  // own message.
  if (const auto failure = files.load(options, logformat::LogTimeFormat::current(),
                                      report::Moment(std::time(nullptr))))
    return HttpResponse::error(422, QString::fromStdString(failure->message));

  // The writers make whole files only; they are made in a folder of this request's own.
  QTemporaryDir folder;
  // The folder and what it holds are removed when this object is destroyed, on each of the returns
  // below.
  if (!folder.isValid())
    return HttpResponse::error(500, QStringLiteral("dossier temporaire impossible à créer"));
  // Made of digits, hyphens and fixed letters only, so it needs no escaping in the header's quoted
  // file name and loses nothing in Latin-1.
  const QString name = QStringLiteral("kvz-") + first.toString(Qt::ISODate) + QStringLiteral("-") +
                       last.toString(Qt::ISODate) +
                       (json ? QStringLiteral(".json") : QStringLiteral(".csv"));
  const std::string path = folder.filePath(name).toStdString();
  // Named as kvz-report run in the log's folder names it (`kvz-report --target HOST --json F`):
  // the same file, and no folder of the server's shown to the browser.
  const std::string logName = std::filesystem::path(sources_.logPath).filename().string();
  // Filled by the writer when it fails, and then sent as the message of the 500.
  std::string error;
  const bool written = json ? files.writeJson(path, {logName, sources_.target.toStdString()}, error)
                            : files.writeCsv(path, error);
  if (!written) return HttpResponse::error(500, QString::fromStdString(error));
  // Sent from the file, which stays open once its folder is removed.
  HttpResponse response;
  response.contentType =
      json ? QByteArray("application/json; charset=utf-8") : QByteArray("text/csv; charset=utf-8");
  // Opened after the writer has finished, because the size read at opening becomes the
  // Content-Length, and before the return, which removes the folder.
  response.bodyFile = BodyFile::open(path);
  if (!response.bodyFile)
    return HttpResponse::error(500, QStringLiteral("fichier du rapport illisible"));
  // "attachment" makes a browser save the file under this name instead of showing it.
  response.headers.emplace_back("Content-Disposition",
                                "attachment; filename=\"" + name.toLatin1() + "\"");
  return response;
}

}  // namespace kvz::web
