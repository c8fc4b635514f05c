/*
 * Scans the raw arguments for help or version, and later turns the first argument Qt has left over
 * into an error line. Both work on text alone and print nothing: the caller chooses the stream and
 * the exit code. The scan must come before the application object is made, the leftover check
 * after it.
 */
#include "app/command_line.h"

#include <cstring>

namespace kvz::app {

CommandLineRequest earlyRequest(int argc, char** argv) {
  // The first match wins: "--version -h" gives Version. Matching is exact, so "--helpme" falls
  // through to Run and is reported later as an unknown option.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
      return CommandLineRequest::Help;
    if (std::strcmp(argv[i], "--version") == 0) return CommandLineRequest::Version;
  }
  return CommandLineRequest::Run;
}

std::string helpText() {
  return "Usage : kvz [--help] [--version]\n"
         "\n"
         "Surveille la ligne internet : chaque seconde, résout le nom de la cible et lui envoie\n"
         "un écho ICMP. La fenêtre et l'icône de la zone de notification montrent l'état de la\n"
         "ligne ; chaque coupure de plus de 10 secondes est ajoutée au journal kvz.log du\n"
         "dossier courant, le détail à la base kvz.db à côté.\n"
         "\n"
         "  -h, --help       affiche cette aide\n"
         "  --version        affiche la version\n"
         "\n"
         "Sur une machine sans bureau, kvz-watch fait la même surveillance sans fenêtre.\n"
         "Codes de sortie : 0 arrêt normal, 1 démarrage impossible (pas d'affichage, pas de\n"
         "droits ICMP), 2 option inconnue, 75 une autre surveillance depuis ce dossier.\n";
}

std::string versionText() {
  return "kvz " KVZ_VERSION "\n";
}

std::optional<std::string> unexpectedArgumentLine(const QStringList& arguments) {
  if (arguments.size() < 2) return std::nullopt;
  const QString& first = arguments.at(1);
  const std::string shown = first.toLocal8Bit().toStdString();
  // A lone "-" has size 1 and is called an unexpected argument, not an unknown option.
  if (first.startsWith(u'-') && first.size() > 1)
    return "kvz: option inconnue : " + shown + " (kvz --help pour l'aide)";
  return "kvz: argument inattendu : " + shown + " (kvz --help pour l'aide)";
}

}  // namespace kvz::app
