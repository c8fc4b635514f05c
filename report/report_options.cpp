/*
 * Turns the command line into ReportOptions, or into a French sentence about the first thing found
 * wrong. The arguments pass through Qt's parser in a form that keeps their bytes, then the values
 * are checked and stored in turn: flags, plain values, dates and the log's path. The options are
 * filled along the way, so after an error they may be partly set and should not be used. None of
 * the files named is opened here, and help and version are merely recorded for the caller to act
 * on.
 */
#include "report/report_options.h"

#include <QCommandLineParser>
#include <QStringList>
#include <QTimeZone>

#include "logformat/log_time_format.h"
#include "report/locale_text.h"

namespace kvz::report {

namespace {

// For option names and Qt's own messages, which are real Unicode text. A user's value goes through
// bytes instead: here its byte E9 would come out as the two bytes C3 A9.
std::string utf8(const QString& text) {
  return text.toStdString();
}

// File names are bytes, in any encoding or none (a Latin-1 "relevé juin.log"). Each byte of an
// argument is carried through Qt's parser as the character of that code, so every value comes
// back with the very bytes the user typed; the option names Qt looks for are ASCII.
QString carried(const std::string& bytes) {
  return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

// The inverse of carried, and valid just for text that came through it: toLatin1 cannot keep a
// character above U+00FF.
std::string bytes(const QString& text) {
  return text.toLatin1().toStdString();
}

// A zone is a name of the time zone database (Europe/Paris), never a path: TZ would otherwise
// let the C library read any file the user names.
bool isKnownTimeZone(const std::string& name) {
  // Refuses an absolute path and any step up the tree, so "Europe/../x" stops here although each
  // of its letters would be looked at below.
  if (name.empty() || name.front() == '/' || name.find("..") != std::string::npos) return false;
  for (char c : name) {
    // The ranges are spelled out because isalnum depends on the current locale and could let
    // accented letters through.
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         (c >= '0' && c <= '9') || c == '/' || c == '_' || c == '-' || c == '+';
    if (!allowed) return false;
  }
  // A well-formed name must still be one that Qt knows, or a typing mistake would go unnoticed.
  return QTimeZone::isTimeZoneIdAvailable(QByteArray::fromStdString(name));
}

}  // namespace

std::string parseReportOptions(const std::vector<std::string>& arguments, ReportOptions& options) {
  QCommandLineParser parser;
  // Makes -csv mean the same as --csv. Qt's default would read it as the three short options c, s
  // and v.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help(QStringList{"h", "help"});
  const QCommandLineOption version("version");
  // The value name in third place is what tells Qt that an option takes a value, so help and
  // version go without.
  const QCommandLineOption csv("csv", {}, "FICHIER");
  const QCommandLineOption json("json", {}, "FICHIER");
  const QCommandLineOption db("db", {}, "FICHIER");
  const QCommandLineOption pdf("pdf", {}, "FICHIER");
  const QCommandLineOption png("png", {}, "FICHIER");
  const QCommandLineOption target("target", {}, "HÔTE");
  const QCommandLineOption from("from", {}, "DATE");
  const QCommandLineOption to("to", {}, "DATE");
  const QCommandLineOption locale("locale", {}, "LANGUE");
  const QCommandLineOption timeZone("tz", {}, "FUSEAU");
  parser.addOptions({help, version, csv, json, db, pdf, png, target, from, to, locale, timeZone});

  // Qt takes the first word for the program's name and does not parse it. Without this filler the
  // user's first argument would be lost.
  QStringList words{"kvz-report"};
  for (const std::string& argument : arguments) words << carried(argument);
  // parse reports failure to its caller, whereas process would print a message and end the program
  // itself.
  if (!parser.parse(words)) {
    if (!parser.unknownOptionNames().isEmpty()) {
      const QString name = parser.unknownOptionNames().first();
      // A one-letter name is shown as -x and a longer one as --name. The name comes from the
      // user's argument, hence bytes.
      return "option inconnue : " + std::string(name.size() == 1 ? "-" : "--") + bytes(name);
    }
    // Qt's other complaint is a value missing after an option; its text names the option.
    for (const QCommandLineOption* option :
         {&csv, &json, &db, &pdf, &png, &target, &from, &to, &locale, &timeZone}) {
      // Depends on Qt quoting the option as '--csv' in its message. If that wording differs, the
      // loop finds nothing and Qt's own text is returned below.
      if (parser.errorText().contains("'--" + option->names().first() + "'")) {
        return "l'option --" + utf8(option->names().first()) + " attend une valeur";
      }
    }
    return utf8(parser.errorText());
  }
  options.help = parser.isSet(help);
  options.version = parser.isSet(version);

  // Ties an option to the field it fills. A new option with a plain value must be added here and
  // to the list searched for missing values above.
  for (const auto& [option, value] :
       {std::pair{&csv, &options.csvPath}, std::pair{&json, &options.jsonPath},
        std::pair{&db, &options.dbPath}, std::pair{&pdf, &options.pdfPath},
        std::pair{&png, &options.pngPath}, std::pair{&target, &options.target},
        std::pair{&locale, &options.locale}, std::pair{&timeZone, &options.timeZone}}) {
    // An absent option leaves its field at the default, and an empty text there means "not given".
    if (!parser.isSet(*option)) continue;
    // Qt's value would quietly return the last of several, so a repeated option is refused
    // instead.
    if (parser.values(*option).size() > 1) {
      return "l'option --" + utf8(option->names().first()) + " n'est attendue qu'une fois";
    }
    *value = bytes(parser.value(*option));
    // Catches "--csv=", which Qt accepts as a value that happens to be empty.
    if (value->empty()) return "l'option --" + utf8(option->names().first()) + " attend une valeur";
  }
  // Checked now so that a locale the machine lacks is reported before the log is read with the
  // wrong date format.
  if (!options.locale.empty() && !logformat::LogTimeFormat::forLocale(options.locale)) {
    return "langue inconnue ou non installée pour --locale : « " + options.locale +
           " » (par exemple fr_FR.UTF-8 ; la liste : locale -a)";
  }
  if (!options.timeZone.empty() && !isKnownTimeZone(options.timeZone)) {
    return "fuseau horaire inconnu pour --tz : « " + options.timeZone +
           " » (attendu : un nom comme Europe/Paris)";
  }
  // The dates have their own loop because they are parsed into days rather than stored as text. A
  // bound whose option is absent stays unset.
  for (const QCommandLineOption* option : {&from, &to}) {
    if (!parser.isSet(*option)) continue;
    const std::string name = "--" + utf8(option->names().first());
    const std::string value = bytes(parser.value(*option));
    if (value.empty()) return "l'option " + name + " attend une valeur";
    DayNumber day = 0;
    // On failure the message gives the sample date through dayText, in the form the user's locale
    // expects, beside the ISO form.
    if (!parseUserDate(value, day)) {
      return "date incorrecte pour " + name + " : « " + value +
             " » (attendu : " + dayText(dayFromCivil({2012, 12, 14})) + " ou 2012-12-14)";
    }
    (option == &from ? options.period.firstDay : options.period.lastDay) = day;
  }

  const QStringList logs = parser.positionalArguments();
  if (logs.size() > 1) return "un seul journal à la fois : « " + bytes(logs.at(1)) + " » en trop";
  // Without a named log, logPath keeps its default and logNamed stays false, which lets later code
  // tell a chosen file from the assumed one.
  if (logs.size() == 1) {
    options.logPath = bytes(logs.first());
    options.logNamed = true;
  }
  // Has to wait until both dates are stored: --from 2012-12-15 with --to 2012-12-14 is refused
  // here.
  if (options.period.isEmpty()) return "la date de --from est après celle de --to";
  return {};
}

// The options above are declared with empty descriptions, so this text is their sole documentation
// and must be changed along with them. Its columns are aligned by hand with spaces.
std::string usageText() {
  return "Usage : kvz-report [JOURNAL] [--from DATE] [--to DATE] [--csv FICHIER] [--pdf FICHIER]\n"
         "                  [--png FICHIER] [--json FICHIER] [--db FICHIER] [--target HÔTE]\n"
         "                  [--locale LANGUE] [--tz FUSEAU]\n"
         "\n"
         "Lit le journal de KVZ (par défaut kvz.log dans le dossier courant) et en fait le\n"
         "bilan : sessions de surveillance, coupures, totaux et détail par jour. La base kvz.db\n"
         "posée à côté du journal y ajoute la cause de chaque coupure, les coupures courtes,\n"
         "la latence et les pertes.\n"
         "\n"
         "  --from DATE      ne compter qu'à partir de ce jour (format de la langue ou "
         "AAAA-MM-JJ)\n"
         "  --to DATE        ne compter que jusqu'à ce jour inclus\n"
         "  --csv FICHIER    une ligne par coupure, pour un tableur\n"
         "  --pdf FICHIER    rapport imprimable (totaux, tableau, graphique, chronologie)\n"
         "  --png FICHIER    le graphique seul, en image\n"
         "  --json FICHIER   le rapport entier en JSON, pour des scripts\n"
         "  --db FICHIER     la base de KVZ à lire (par défaut kvz.db à côté du journal,\n"
         "                   si elle existe)\n"
         "  --target HÔTE    la cible surveillée, à faire figurer dans le PDF (le journal ne\n"
         "                   l'enregistre pas)\n"
         "  --locale LANGUE  lire un journal écrit sous une autre langue (par exemple\n"
         "                   en_US.UTF-8)\n"
         "  --tz FUSEAU      le fuseau horaire où le journal a été écrit (par exemple\n"
         "                   Europe/Paris ; par défaut celui de la machine)\n"
         "  -h, --help       affiche cette aide\n"
         "  --version        affiche la version\n"
         "\n"
         "Les dates du journal sont lues au format de la langue courante (LC_TIME), celui dans\n"
         "lequel kvz les a écrites, ou de la langue donnée par --locale. Les fichiers produits\n"
         "n'apparaissent qu'une fois complets.\n";
}

std::string versionText() {
  return "kvz-report " KVZ_VERSION "\n";
}

}  // namespace kvz::report
