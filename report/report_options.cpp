#include "report/report_options.h"

#include "report/locale_text.h"

namespace kvz::report {

std::string parseReportOptions(const std::vector<std::string>& arguments, ReportOptions& options) {
  bool logGiven = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string name = arguments[i];
    std::string value;
    bool hasValue = false;
    if (name.rfind("--", 0) == 0) {
      const std::size_t equals = name.find('=');
      if (equals != std::string::npos) {
        value = name.substr(equals + 1);
        name = name.substr(0, equals);
        hasValue = true;
      }
    }
    if (name == "-h" || name == "--help") {
      options.help = true;
      continue;
    }
    std::string* path = name == "--csv"      ? &options.csvPath
                        : name == "--pdf"    ? &options.pdfPath
                        : name == "--png"    ? &options.pngPath
                        : name == "--target" ? &options.target
                                             : nullptr;
    const bool isDate = name == "--from" || name == "--to";
    if (path != nullptr || isDate) {
      if (!hasValue) {
        if (i + 1 >= arguments.size()) return "l'option " + name + " attend une valeur";
        value = arguments[++i];
      }
      if (value.empty()) return "l'option " + name + " attend une valeur";
      if (path != nullptr) {
        *path = value;
        continue;
      }
      DayNumber day = 0;
      if (!parseUserDate(value, day)) {
        return "date incorrecte pour " + name + " : « " + value +
               " » (attendu : " + dateText(dayFromCivil({2012, 12, 14})) + " ou 2012-12-14)";
      }
      (name == "--from" ? options.period.firstDay : options.period.lastDay) = day;
      continue;
    }
    if (name.size() > 1 && name[0] == '-') return "option inconnue : " + name;
    if (logGiven) return "un seul journal à la fois : « " + name + " » en trop";
    options.logPath = name;
    logGiven = true;
  }
  if (options.period.isEmpty()) return "la date de --from est après celle de --to";
  return {};
}

std::string usageText() {
  return "Usage : kvz-report [JOURNAL] [--from DATE] [--to DATE] [--csv FICHIER] [--pdf FICHIER]\n"
         "                  [--png FICHIER] [--target HÔTE]\n"
         "\n"
         "Lit le journal de KVZ (par défaut kvz.log dans le dossier courant) et en fait le\n"
         "bilan : sessions de surveillance, coupures, totaux et détail par jour.\n"
         "\n"
         "  --from DATE      ne compter qu'à partir de ce jour (format de la langue ou "
         "AAAA-MM-JJ)\n"
         "  --to DATE        ne compter que jusqu'à ce jour inclus\n"
         "  --csv FICHIER    une ligne par coupure, pour un tableur\n"
         "  --pdf FICHIER    rapport imprimable (totaux, tableau, graphique, chronologie)\n"
         "  --png FICHIER    le graphique seul, en image\n"
         "  --target HÔTE    la cible surveillée, à faire figurer dans le PDF (le journal ne\n"
         "                   l'enregistre pas)\n"
         "  -h, --help       affiche cette aide\n"
         "\n"
         "Les dates du journal sont lues au format de la langue courante (LC_TIME), celui dans\n"
         "lequel kvz les a écrites.\n";
}

}  // namespace kvz::report
