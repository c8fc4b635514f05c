#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace kvz::watch {

// kvz-watch's command line.
struct WatchOptions {
  QString target;                        // the host watched
  QString logDir;                        // where kvz.log lives
  std::optional<QString> metricsListen;  // "ADDR:PORT" for the /metrics endpoint
  std::optional<QString> textfile;       // node_exporter text file, replaced every few seconds
};

// What the command line asks for besides monitoring.
struct ShowText {
  QString text;  // --help or --version, for standard output
};
struct UsageError {
  QString message;  // one line, without the program's name
};

using ParsedCommandLine = std::variant<WatchOptions, ShowText, UsageError>;

// arguments include the program's name first, as QCoreApplication::arguments() gives them.
// defaultTarget is the desktop program's default target.
ParsedCommandLine parseCommandLine(const QStringList& arguments, const QString& defaultTarget);

// "ADDR:PORT" with ADDR a dotted IPv4 address or a bracketed IPv6 one and PORT 0..65535 (0: any
// free port). Returns why it is not, or nothing when it is.
std::optional<QString> listenAddressProblem(const QString& listen);

}  // namespace kvz::watch
