/*
 * Hands argument lists to parseCommandLine and checks which alternative of the returned variant
 * comes back: WatchOptions to run with, ShowText to print or UsageError to report. The tests go
 * through parse(), which supplies the program name and a fixed default target, then take the
 * result with std::get_if and assert the pointer before reading through it. Refused command lines
 * are rows of a table run by one parameterised test, so a new refusal needs a new row and no new
 * test body. The check for French help relies on the translation that main() installs before the
 * tests run.
 */
#include "watch/watch_options.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace kvz::watch {
namespace {

// A name no test passes as --target, so finding it in a result or in the help shows that it came
// from the parser's second argument.
const QString kDefault = QStringLiteral("default.kvz.test");

// The list is taken by value because it is changed here: the parser expects the program's name
// first, as in QCoreApplication::arguments(), and the tests give what follows it.
ParsedCommandLine parse(QStringList arguments) {
  arguments.prepend(QStringLiteral("kvz-watch"));
  return parseCommandLine(arguments, kDefault);
}

TEST(WatchOptions, DefaultsWatchTheDefaultTargetFromTheWorkingDirectoryWithoutMetrics) {
  const ParsedCommandLine parsed = parse({});
  const auto* options = std::get_if<WatchOptions>(&parsed);
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->target, kDefault);
  EXPECT_EQ(options->logDir, QStringLiteral("."));
  // An option not given leaves no value at all, which is not the same as an empty one:
  // "--textfile=" is a usage error (EmptyTextfile below).
  EXPECT_FALSE(options->metricsListen);
  EXPECT_FALSE(options->textfile);
}

TEST(WatchOptions, EveryOptionIsTaken) {
  // Both ways of giving a value are mixed on purpose, as the next argument and after an equals
  // sign. The brackets keep the colons of the IPv6 address apart from the one before the port.
  const ParsedCommandLine parsed =
      parse({QStringLiteral("--target"), QStringLiteral("192.168.1.254"),
             QStringLiteral("--log-dir=/var/lib/kvz-watch"),
             QStringLiteral("--metrics-listen=[::1]:9117"), QStringLiteral("--textfile"),
             QStringLiteral("/var/lib/node-exporter/kvz.prom")});
  const auto* options = std::get_if<WatchOptions>(&parsed);
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->target, QStringLiteral("192.168.1.254"));
  EXPECT_EQ(options->logDir, QStringLiteral("/var/lib/kvz-watch"));
  EXPECT_EQ(options->metricsListen, QStringLiteral("[::1]:9117"));
  EXPECT_EQ(options->textfile, QStringLiteral("/var/lib/node-exporter/kvz.prom"));
}

TEST(WatchOptions, HelpNamesEveryOption) {
  // "-help" has to be read as one word here, not as the letters h, e, l and p.
  for (const char* asked : {"--help", "-h", "-help"}) {
    const ParsedCommandLine parsed = parse({QString::fromLatin1(asked)});
    const auto* shown = std::get_if<ShowText>(&parsed);
    ASSERT_NE(shown, nullptr) << asked;
    // The last entry is not an option: it checks that the help shows the default target it was
    // given.
    for (const char* option : {"--target", "--log-dir", "--metrics-listen", "--textfile",
                               "--version", "default.kvz.test"})
      EXPECT_TRUE(shown->text.contains(QLatin1String(option))) << asked << ": " << option;
  }
}

// The whole help is French, Qt's own headings and --version's line included (the test program
// installs Qt's French texts as kvz-watch does); --help-all, which would promise Qt's own
// options, is not offered.
TEST(WatchOptions, HelpIsFrenchThroughout) {
  const ParsedCommandLine parsed = parse({QStringLiteral("--help")});
  const auto* shown = std::get_if<ShowText>(&parsed);
  ASSERT_NE(shown, nullptr);
  for (const char* french : {"Utilisation :", "Options :", "Afficher cette aide.",
                             "Afficher les informations de version.", "Surveille une ligne"})
    EXPECT_TRUE(shown->text.contains(QString::fromUtf8(french)))
        << french << " in " << shown->text.toStdString();
  // Finding the French texts does not prove that no English is left beside them, so typical
  // English fragments are looked for as well.
  for (const char* english : {"Usage:", "Displays", "help-all", "Watches", "default:"})
    EXPECT_FALSE(shown->text.contains(QLatin1String(english)))
        << english << " in " << shown->text.toStdString();
}

// -target HOST is --target HOST, as kvz-report reads its options.
TEST(WatchOptions, SingleDashWordsAreLongOptions) {
  const ParsedCommandLine parsed =
      parse({QStringLiteral("-target"), QStringLiteral("192.168.1.254"),
             QStringLiteral("-log-dir=/var/lib/kvz-watch")});
  const auto* options = std::get_if<WatchOptions>(&parsed);
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->target, QStringLiteral("192.168.1.254"));
  EXPECT_EQ(options->logDir, QStringLiteral("/var/lib/kvz-watch"));
}

// One refused command line. The name becomes the end of the test's name, so it must be unique and
// made of letters, digits or underscores.
struct BadCommandLine {
  const char* name;
  QStringList arguments;
  const char* message;  // a part of the one-line message
};

class BadCommandLines : public ::testing::TestWithParam<BadCommandLine> {};

TEST_P(BadCommandLines, GiveOneLineSayingWhatIsWrong) {
  const ParsedCommandLine parsed = parse(GetParam().arguments);
  const auto* error = std::get_if<UsageError>(&parsed);
  ASSERT_NE(error, nullptr);
  // A part is enough, so a row holds what sets its message apart; fromUtf8 is needed for the
  // accents and the « » quotes.
  EXPECT_TRUE(error->message.contains(QString::fromUtf8(GetParam().message)))
      << error->message.toStdString();
  EXPECT_FALSE(error->message.contains(QLatin1Char('\n')));
}

// Some rows sit on an edge: 65536 is one above the highest port, a target of one blank counts as a
// missing value, and "-bogus" is reported with two dashes because it is read as a long option. An
// IPv6 address without brackets is refused because its end cannot be told from the port.
INSTANTIATE_TEST_SUITE_P(
    WatchOptions, BadCommandLines,
    ::testing::Values(
        BadCommandLine{"UnknownOption", {"--bogus"}, "option inconnue : --bogus"},
        BadCommandLine{"UnknownSingleDashWord", {"-bogus"}, "option inconnue : --bogus"},
        BadCommandLine{"UnknownLetter", {"-x"}, "option inconnue : -x"},
        BadCommandLine{"HelpAll", {"--help-all"}, "option inconnue : --help-all"},
        BadCommandLine{"MissingValue", {"--target"}, "l'option --target attend une valeur"},
        BadCommandLine{
            "MissingValueSingleDash", {"-log-dir"}, "l'option --log-dir attend une valeur"},
        BadCommandLine{"EmptyTarget", {"--target", " "}, "l'option --target attend une valeur"},
        BadCommandLine{"Ipv6Target", {"--target", "fd00::9"}, "« fd00::9 » est une adresse IPv6"},
        BadCommandLine{"TargetWithAPrefixLength",
                       {"--target", "10.0.0.2/24"},
                       "« 10.0.0.2/24 » n'est ni une adresse IPv4 ni un nom d'hôte"},
        BadCommandLine{"EmptyLogDir", {"--log-dir="}, "l'option --log-dir attend une valeur"},
        BadCommandLine{"StrayArgument", {"192.168.1.1"}, "argument inattendu : « 192.168.1.1 »"},
        BadCommandLine{"ListenWithoutPort", {"--metrics-listen", "127.0.0.1"}, "ADRESSE:PORT"},
        BadCommandLine{"ListenPortNotANumber",
                       {"--metrics-listen", "127.0.0.1:http"},
                       "« http » n'est pas un numéro de port"},
        BadCommandLine{"ListenPortTooLarge",
                       {"--metrics-listen", "127.0.0.1:65536"},
                       "« 65536 » n'est pas un numéro de port"},
        BadCommandLine{"ListenOnAName",
                       {"--metrics-listen", "localhost:9117"},
                       "« localhost » n'est ni une adresse IPv4"},
        BadCommandLine{"ListenOnUnbracketedIpv6",
                       {"--metrics-listen", "::1:9117"},
                       "n'est ni une adresse IPv4"},
        BadCommandLine{"EmptyTextfile", {"--textfile="}, "l'option --textfile attend une valeur"}),
    [](const ::testing::TestParamInfo<BadCommandLine>& info) { return info.param.name; });

}  // namespace
}  // namespace kvz::watch
