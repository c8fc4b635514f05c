/*
 * Checks how kvz-report's arguments become a ReportOptions. parseReportOptions fills the object it
 * is given and returns an empty string on success, or a French message saying what is wrong. The
 * first tests cover accepted arguments and the fields they set; a table of refused ones follows,
 * each matched against a piece of its message.
 */
#include "report/report_options.h"

#include <gtest/gtest.h>

#include "report/civil_date.h"
#include "tests/support/scoped_locale.h"

namespace kvz::report {
namespace {

using Arguments = std::vector<std::string>;

TEST(ReportOptions, DefaultsToKvzLogInTheWorkingDirectory) {
  ReportOptions options;
  EXPECT_EQ(parseReportOptions({}, options), "");
  EXPECT_EQ(options.logPath, "kvz.log");
  EXPECT_TRUE(options.csvPath.empty());
}

// An option's value may follow as the next argument or after an equals sign. Dates are read in the
// locale's order or as ISO, so the two ends of the period may be written differently.
TEST(ReportOptions, ReadsEveryOptionInBothSpellings) {
  testing::ScopedLocale locale(testing::kFrench);
  ReportOptions options;
  EXPECT_EQ(parseReportOptions({"old.log", "--csv", "a.csv", "--pdf=a.pdf", "--png", "a.png",
                                "--from", "14/12/2012", "--to=2012-12-20", "--target", "free.fr"},
                               options),
            "");
  EXPECT_EQ(options.logPath, "old.log");
  EXPECT_EQ(options.csvPath, "a.csv");
  EXPECT_EQ(options.pdfPath, "a.pdf");
  EXPECT_EQ(options.pngPath, "a.png");
  EXPECT_EQ(options.target, "free.fr");
  EXPECT_TRUE(options.dbPath.empty());
  // A second call on the same object adds to it: the period set by the first call is still there
  // below.
  EXPECT_EQ(parseReportOptions({"--json=r.json", "--db", "old/kvz.db"}, options), "");
  EXPECT_EQ(options.jsonPath, "r.json");
  EXPECT_EQ(options.dbPath, "old/kvz.db");
  EXPECT_EQ(options.period.firstDay, dayFromCivil({2012, 12, 14}));
  EXPECT_EQ(options.period.lastDay, dayFromCivil({2012, 12, 20}));
}

// A day of one digit is accepted in the locale's format, unlike in an ISO date. No log is named
// here, so logNamed stays false.
TEST(ReportOptions, ReadsTheLocaleTheZoneAndTheVersion) {
  testing::ScopedLocale locale(testing::kFrench);
  ReportOptions options;
  EXPECT_EQ(parseReportOptions(
                {"--locale", "C.UTF-8", "--tz=Europe/Paris", "--version", "--from", "1/12/2012"},
                options),
            "");
  EXPECT_EQ(options.locale, "C.UTF-8");
  EXPECT_EQ(options.timeZone, "Europe/Paris");
  EXPECT_TRUE(options.version);
  EXPECT_FALSE(options.logNamed);
  EXPECT_EQ(options.period.firstDay, dayFromCivil({2012, 12, 1}));
}

// logNamed tells a path the user gave from the default one.
TEST(ReportOptions, ALogNamedByTheUserMayBeAPipe) {
  ReportOptions options;
  EXPECT_EQ(parseReportOptions({"/dev/fd/63"}, options), "");
  EXPECT_TRUE(options.logNamed);
}

// One refused command line. The name becomes part of the test's name, and messagePart is only a
// fragment, so the rest of the message can change freely.
struct BadArguments {
  const char* name;
  Arguments arguments;
  const char* messagePart;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BadArguments. Failures then show the case's name instead of its raw bytes.
void PrintTo(const BadArguments& c, std::ostream* out) {
  *out << c.name;
}

class ReportOptionsRefused : public ::testing::TestWithParam<BadArguments> {};

// The French locale matters to the date cases: 12/31/2012 is read day first, and there is no month
// 31.
TEST_P(ReportOptionsRefused, SaysWhatIsWrong) {
  testing::ScopedLocale locale(testing::kFrench);
  ReportOptions options;
  const std::string message = parseReportOptions(GetParam().arguments, options);
  EXPECT_NE(message.find(GetParam().messagePart), std::string::npos) << message;
}

// Case names must be unique and made of letters and digits, as GoogleTest builds the test names
// from them. A value left out and one left empty after the equals sign get the same message.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ReportOptionsRefused,
    ::testing::Values(
        BadArguments{"MissingValue", {"--csv"}, "attend une valeur"},
        BadArguments{"EmptyValue", {"--pdf="}, "attend une valeur"},
        BadArguments{"UnknownOption", {"--verbose"}, "option inconnue"},
        BadArguments{"TwoLogs", {"a.log", "b.log"}, "en trop"},
        BadArguments{"DateInAnotherFormat", {"--from", "12/31/2012"}, "date incorrecte"},
        BadArguments{"NoSuchDate", {"--to", "31/02/2012"}, "date incorrecte"},
        BadArguments{"FromAfterTo", {"--from", "15/12/2012", "--to", "14/12/2012"}, "après"},
        BadArguments{"TwoDigitYear", {"--to", "31/3/28"}, "date incorrecte"},
        BadArguments{"IsoWithoutLeadingZero", {"--to", "2012-3-31"}, "date incorrecte"},
        BadArguments{"LocaleNotInstalled", {"--locale", "xx_YY.UTF-8"}, "langue inconnue"},
        BadArguments{"TimeZoneThatIsAPath", {"--tz", "/etc/passwd"}, "fuseau horaire inconnu"},
        BadArguments{"TimeZoneClimbingOut", {"--tz", "../../etc/passwd"}, "fuseau horaire inconnu"},
        BadArguments{"TimeZoneUnknown", {"--tz", "Mars/Olympus_Mons"}, "fuseau horaire inconnu"},
        BadArguments{"OptionTwice", {"--csv", "a.csv", "--csv", "b.csv"}, "qu'une fois"},
        BadArguments{"JsonWithoutFile", {"--json"}, "attend une valeur"},
        BadArguments{"DatabaseEmpty", {"--db="}, "attend une valeur"},
        BadArguments{"DatabaseTwice", {"--db", "a.db", "--db", "b.db"}, "qu'une fois"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvz::report
