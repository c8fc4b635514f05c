/*
 * Turns the argument list into one of three results: options to monitor with, a text to print, or
 * a one-line French usage error. Nothing is printed and the program is not ended here; the caller
 * acts on the alternative it receives. The checks run in a fixed order and the first that settles
 * the matter returns: parse failures, help, version, stray arguments, then each value. So --help
 * wins over a bad target, but not over an unknown option.
 */
#include "watch/watch_options.h"

#include <arpa/inet.h>

#include <QCommandLineParser>
#include <QCoreApplication>

#include "platform/target_check.h"

namespace kvz::watch {
namespace {

// Literal addresses only: inet_pton looks nothing up, so localhost fails. It returns 1 for a valid
// text, 0 for a malformed one and -1 for an unknown family, hence the comparison with 1. Sixteen
// bytes hold an IPv6 address, the longer of the two; the bytes themselves are not used.
bool isAddress(int family, const QString& text) {
  unsigned char bytes[16];
  return inet_pton(family, text.toLatin1().constData(), bytes) == 1;
}

QString quoted(const QString& text) {
  return QStringLiteral("« ") + text + QStringLiteral(" »");
}

}  // namespace

std::optional<QString> listenAddressProblem(const QString& listen) {
  // The last colon, since an IPv6 address holds colons of its own: "[::1]:9117" gives "[::1]" and
  // "9117". No colon gives -1 and an empty host (":9117") gives 0; both are refused.
  const qsizetype colon = listen.lastIndexOf(QLatin1Char(':'));
  if (colon <= 0)
    return QStringLiteral(
               "--metrics-listen attend ADRESSE:PORT (par exemple 127.0.0.1:9117), "
               "pas ") +
           quoted(listen);
  const QString host = listen.left(colon);
  const QString portText = listen.mid(colon + 1);
  bool numeric = false;
  const uint port = portText.toUInt(&numeric);
  // toUInt() fails on an empty text but accepts a leading plus sign, which is therefore refused
  // separately. 0 passes and 65536 does not.
  if (!numeric || port > 65535 || portText.startsWith(QLatin1Char('+')))
    return QStringLiteral("--metrics-listen : ") + quoted(portText) +
           QStringLiteral(" n'est pas un numéro de port (0 à 65535)");
  // More than two characters means something stands between the brackets. "[]" goes to the IPv4
  // test and fails there, and so does "::1", the host left by "::1:9117".
  const bool bracketed =
      host.size() > 2 && host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'));
  const bool valid =
      bracketed ? isAddress(AF_INET6, host.mid(1, host.size() - 2)) : isAddress(AF_INET, host);
  if (!valid)
    return QStringLiteral("--metrics-listen : ") + quoted(host) +
           QStringLiteral(" n'est ni une adresse IPv4 ni une adresse IPv6 entre crochets");
  return std::nullopt;
}

// Uses parse() rather than process(), which would print its message and exit by itself; here every
// outcome has to come back as a value.
ParsedCommandLine parseCommandLine(const QStringList& arguments, const QString& defaultTarget) {
  QCommandLineParser parser;
  // -target HOST is --target HOST, as kvz-report reads its options; never -t -a -r -g -e -t.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.setApplicationDescription(QStringLiteral(
      "Surveille une ligne internet sans bureau : résout la cible et lui envoie un écho ICMP "
      "par seconde, écrit chaque changement d'état sur la sortie standard, ajoute chaque "
      "coupure de plus de 10 secondes à kvz.log, garde chaque minute et chaque coupure avec sa "
      "cause dans kvz.db à côté, et offre ses chiffres en métriques Prometheus. SIGHUP rouvre "
      "kvz.log et le fichier texte sans arrêter la surveillance ; SIGTERM et SIGINT l'arrêtent."));
  // Not addHelpOption(): its --help-all promises Qt's own options, which kvz-watch has none of.
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Afficher cette aide."));
  // Qt's own text, in French from Qt's translations.
  const QCommandLineOption version = parser.addVersionOption();
  // The default belongs to the option, so value() returns it when --target is absent.
  // --metrics-listen and --textfile have none, and isSet() tells whether they were given.
  const QCommandLineOption target(
      QStringLiteral("target"),
      QStringLiteral("Nom d'hôte ou adresse IPv4 à surveiller (par défaut : ") + defaultTarget +
          QStringLiteral(")."),
      QStringLiteral("HÔTE"), defaultTarget);
  const QCommandLineOption logDir(QStringLiteral("log-dir"),
                                  QStringLiteral("Dossier de kvz.log et de kvz.db (par défaut : "
                                                 "le dossier courant)."),
                                  QStringLiteral("DOSSIER"), QStringLiteral("."));
  const QCommandLineOption listen(
      QStringLiteral("metrics-listen"),
      QStringLiteral("Servir les métriques en HTTP sous /metrics à cette adresse, et la page "
                     "de la ligne sous / (aucune par défaut ; gardez 127.0.0.1 : la page "
                     "montre tout l'historique à qui la joint)."),
      QStringLiteral("ADRESSE:PORT"));
  const QCommandLineOption textfile(
      QStringLiteral("textfile"),
      QStringLiteral("Écrire les métriques dans ce fichier au format du collecteur textfile de "
                     "node_exporter, remplacé toutes les 5 secondes (aucun par défaut)."),
      QStringLiteral("FICHIER"));
  parser.addOptions({help, target, logDir, listen, textfile});

  if (!parser.parse(arguments)) {
    // Tested first because parse() fails in the same way for an unknown option and for a value
    // problem.
    if (!parser.unknownOptionNames().isEmpty()) {
      // Qt gives the names without their dashes, so these are put back by length: "x" becomes
      // "-x", and "foo" becomes "--foo" even when -foo was typed.
      const QString name = parser.unknownOptionNames().first();
      return UsageError{QStringLiteral("option inconnue : ") +
                        (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name};
    }
    // Qt's other complaint is a value missing after an option; its text names the option as
    // it was given (-target or --target).
    for (const QCommandLineOption* option : {&target, &logDir, &listen, &textfile}) {
      // A search inside Qt's sentence works because none of the four names is part of another; a
      // new option with a value must keep to that and join this list.
      const QString name = option->names().first();
      if (parser.errorText().contains(name))
        return UsageError{QStringLiteral("l'option --") + name +
                          QStringLiteral(" attend une valeur")};
    }
    // What remains, such as a value given to an option that takes none (--help=x), is told in Qt's
    // own words.
    return UsageError{parser.errorText()};
  }
  if (parser.isSet(help)) return ShowText{parser.helpText()};
  if (parser.isSet(version))
    return ShowText{QCoreApplication::applicationName() + QLatin1Char(' ') +
                    QCoreApplication::applicationVersion() + QLatin1Char('\n')};
  if (!parser.positionalArguments().isEmpty())
    return UsageError{QStringLiteral("argument inattendu : ") +
                      quoted(parser.positionalArguments().first()) +
                      QStringLiteral(" ; la cible se donne par --target")};
  WatchOptions options;
  // A value of spaces only becomes empty here. An empty value still counts as given, so the
  // default does not replace it and the next test refuses it.
  options.target = parser.value(target).trimmed();
  if (options.target.isEmpty())
    return UsageError{QStringLiteral("l'option --target attend une valeur")};
  if (const auto problem = platform::targetProblem(options.target.toStdString()))
    return UsageError{QStringLiteral("--target : ") + QString::fromUtf8(problem->c_str())};
  // Kept as typed, since a folder's name may begin or end with a space. Only emptiness is tested;
  // whether the folder exists is not looked at here.
  options.logDir = parser.value(logDir);
  if (options.logDir.isEmpty())
    return UsageError{QStringLiteral("l'option --log-dir attend une valeur")};
  // An absent option leaves metricsListen unset. An empty value does not pass for an absent one:
  // it has no colon, so listenAddressProblem() refuses it.
  if (parser.isSet(listen)) {
    if (auto problem = listenAddressProblem(parser.value(listen))) return UsageError{*problem};
    options.metricsListen = parser.value(listen);
  }
  if (parser.isSet(textfile)) {
    options.textfile = parser.value(textfile);
    if (options.textfile->isEmpty())
      return UsageError{QStringLiteral("l'option --textfile attend une valeur")};
  }
  return options;
}

}  // namespace kvz::watch
