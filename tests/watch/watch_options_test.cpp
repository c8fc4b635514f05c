#include "watch/watch_options.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace kvz::watch {
namespace {

const QString kDefault = QStringLiteral("default.kvz.test");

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
  EXPECT_FALSE(options->metricsListen);
  EXPECT_FALSE(options->textfile);
}

TEST(WatchOptions, EveryOptionIsTaken) {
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
  for (const char* asked : {"--help", "-h", "--help-all"}) {
    const ParsedCommandLine parsed = parse({QString::fromLatin1(asked)});
    const auto* shown = std::get_if<ShowText>(&parsed);
    ASSERT_NE(shown, nullptr) << asked;
    for (const char* option : {"--target", "--log-dir", "--metrics-listen", "--textfile",
                               "--version", "default.kvz.test"})
      EXPECT_TRUE(shown->text.contains(QLatin1String(option))) << asked << ": " << option;
  }
}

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
  EXPECT_TRUE(error->message.contains(QString::fromUtf8(GetParam().message)))
      << error->message.toStdString();
  EXPECT_FALSE(error->message.contains(QLatin1Char('\n')));
}

INSTANTIATE_TEST_SUITE_P(
    WatchOptions, BadCommandLines,
    ::testing::Values(
        BadCommandLine{"UnknownOption", {"--bogus"}, "Unknown option 'bogus'"},
        BadCommandLine{"MissingValue", {"--target"}, "Missing value after '--target'"},
        BadCommandLine{"EmptyTarget", {"--target", " "}, "--target is empty"},
        BadCommandLine{"EmptyLogDir", {"--log-dir="}, "--log-dir is empty"},
        BadCommandLine{"StrayArgument", {"192.168.1.1"}, "unexpected argument \"192.168.1.1\""},
        BadCommandLine{"ListenWithoutPort", {"--metrics-listen", "127.0.0.1"}, "ADDR:PORT"},
        BadCommandLine{"ListenPortNotANumber",
                       {"--metrics-listen", "127.0.0.1:http"},
                       "\"http\" is not a port number"},
        BadCommandLine{"ListenPortTooLarge",
                       {"--metrics-listen", "127.0.0.1:65536"},
                       "\"65536\" is not a port number"},
        BadCommandLine{"ListenOnAName",
                       {"--metrics-listen", "localhost:9117"},
                       "\"localhost\" is not an IPv4 address"},
        BadCommandLine{
            "ListenOnUnbracketedIpv6", {"--metrics-listen", "::1:9117"}, "is not an IPv4 address"},
        BadCommandLine{"EmptyTextfile", {"--textfile="}, "--textfile is empty"}),
    [](const ::testing::TestParamInfo<BadCommandLine>& info) { return info.param.name; });

}  // namespace
}  // namespace kvz::watch
