#pragma once

#include <QStringList>
#include <optional>
#include <string>

// kvz's command line: it takes no option but --help and --version, as a desktop program.
namespace kvz::app {

// Exit codes of the command line, as kvz-report's: a wrong option 2; no display to show the
// window on 1, as any other failed start.
constexpr int kWrongOptionExitStatus = 2;
constexpr int kNoDisplayExitStatus = 1;

enum class CommandLineRequest { Run, Help, Version };

// --help (-h) or --version anywhere on the command line; read before Qt starts, so that they
// answer without a display.
CommandLineRequest earlyRequest(int argc, char** argv);

std::string helpText();
std::string versionText();

// The line for standard error about the first argument left once Qt has taken its own
// (-platform, -session, ...), or none when nothing is left.
std::optional<std::string> unexpectedArgumentLine(const QStringList& arguments);

}  // namespace kvz::app
