#include "watch/watch_options.h"

#include <arpa/inet.h>

#include <QCommandLineParser>
#include <QCoreApplication>

namespace kvz::watch {
namespace {

bool isAddress(int family, const QString& text) {
  unsigned char bytes[16];
  return inet_pton(family, text.toLatin1().constData(), bytes) == 1;
}

}  // namespace

std::optional<QString> listenAddressProblem(const QString& listen) {
  const qsizetype colon = listen.lastIndexOf(QLatin1Char(':'));
  if (colon <= 0)
    return QStringLiteral("--metrics-listen wants ADDR:PORT (for example 127.0.0.1:9117), not \"") +
           listen + QLatin1Char('"');
  const QString host = listen.left(colon);
  const QString portText = listen.mid(colon + 1);
  bool numeric = false;
  const uint port = portText.toUInt(&numeric);
  if (!numeric || port > 65535 || portText.startsWith(QLatin1Char('+')))
    return QStringLiteral("--metrics-listen: \"") + portText +
           QStringLiteral("\" is not a port number (0 to 65535)");
  const bool bracketed =
      host.size() > 2 && host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'));
  const bool valid =
      bracketed ? isAddress(AF_INET6, host.mid(1, host.size() - 2)) : isAddress(AF_INET, host);
  if (!valid)
    return QStringLiteral("--metrics-listen: \"") + host +
           QStringLiteral("\" is not an IPv4 address or a bracketed IPv6 address");
  return std::nullopt;
}

ParsedCommandLine parseCommandLine(const QStringList& arguments, const QString& defaultTarget) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Watches an internet line without a desktop: looks up the target and sends it one ICMP "
      "echo a second, prints each change of state, appends every outage over 10 seconds to "
      "kvz.log, keeps each minute and each outage with its cause in kvz.db beside it, and "
      "offers the figures as Prometheus metrics."));
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  const QCommandLineOption target(QStringLiteral("target"),
                                  QStringLiteral("Host name or IPv4 address to watch (default: ") +
                                      defaultTarget + QStringLiteral(")."),
                                  QStringLiteral("HOST"), defaultTarget);
  const QCommandLineOption logDir(QStringLiteral("log-dir"),
                                  QStringLiteral("Directory of kvz.log and kvz.db (default: the "
                                                 "working directory)."),
                                  QStringLiteral("DIR"), QStringLiteral("."));
  const QCommandLineOption listen(
      QStringLiteral("metrics-listen"),
      QStringLiteral("Serve the metrics over HTTP at /metrics on this address (off by default)."),
      QStringLiteral("ADDR:PORT"));
  const QCommandLineOption textfile(
      QStringLiteral("textfile"),
      QStringLiteral("Write the metrics to this file in node_exporter's textfile format, "
                     "replaced every few seconds (off by default)."),
      QStringLiteral("FILE"));
  parser.addOptions({target, logDir, listen, textfile});

  if (!parser.parse(arguments)) return UsageError{parser.errorText()};
  // addHelpOption() also offers --help-all, which only process() would act on.
  if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all")))
    return ShowText{parser.helpText()};
  if (parser.isSet(version))
    return ShowText{QCoreApplication::applicationName() + QLatin1Char(' ') +
                    QCoreApplication::applicationVersion() + QLatin1Char('\n')};
  if (!parser.positionalArguments().isEmpty())
    return UsageError{QStringLiteral("unexpected argument \"") +
                      parser.positionalArguments().first() + QLatin1Char('"')};

  WatchOptions options;
  options.target = parser.value(target).trimmed();
  if (options.target.isEmpty()) return UsageError{QStringLiteral("--target is empty")};
  options.logDir = parser.value(logDir);
  if (options.logDir.isEmpty()) return UsageError{QStringLiteral("--log-dir is empty")};
  if (parser.isSet(listen)) {
    if (auto problem = listenAddressProblem(parser.value(listen))) return UsageError{*problem};
    options.metricsListen = parser.value(listen);
  }
  if (parser.isSet(textfile)) {
    options.textfile = parser.value(textfile);
    if (options.textfile->isEmpty()) return UsageError{QStringLiteral("--textfile is empty")};
  }
  return options;
}

}  // namespace kvz::watch
