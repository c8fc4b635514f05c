// kvz-report run as a hostile or careless user would run it: outputs named like the log,
// full devices, endless inputs, logs of other locales and encodings, impossible dates. Each
// row gives the log, the options, the exit code, what the messages must say and which files
// the folder holds afterwards (the log always unchanged).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/file_bytes.h"

namespace kvz::report {
namespace {

// Lines as kvz writes them under fr_FR: Windows-1252, CR LF.
std::string start(const std::string& date, const std::string& time) {
  // The accented letters are single Windows-1252 bytes. Date and time go in unchecked, so rows can
  // use the short C-locale form or an impossible date.
  return "D\xE9marrage surveillance :" + date + " \xE0 " + time + "\r\n";
}
std::string stop(const std::string& date, const std::string& time) {
  return "Arr\xEAt surveillance :" + date + " \xE0 " + time + "\r\n";
}
// The date is the day the outage ended, while the time is the clock time at which it began. A
// record of 07/04/2024 23:59:02 lasting 00:06:25 is therefore reported as beginning on 06/04/2024.
std::string record(const std::string& date, const std::string& time, const std::string& length) {
  return date + " " + time + " " + length + "\r\n";
}

// One closed session holding a single outage of 25 seconds. It is defined ahead of the table
// because globals of one source file are initialised in order, and the rows copy it.
const std::string kFrenchLog = start("14/12/2012", "07:56:34") +
                               record("14/12/2012", "08:03:10", "00:00:25") +
                               stop("14/12/2012", "18:02:11");

// Rows fill the fields by position, so a new field belongs at the end with a default. A row that
// needs a late field writes {} for the texts it skips.
struct HostileCase {
  const char* name;
  std::string log;  // written as kvz.log in a fresh folder
  std::vector<std::string> arguments;
  int exitCode;
  // Matched as a substring, so a row quotes just the part that matters to it.
  std::string messagePart;            // in standard error (or standard output when exit is 0)
  // The log, its two links and any copy are left out here, since the test adds them itself. An
  // empty set thus means that the run created nothing, not even a partial or temporary file.
  std::set<std::string> filesAfter;   // every file the folder holds afterwards
  // Empty means no check. The failing-device rows use it to make sure that no "written" message is
  // printed for an output that was lost.
  std::string absentFromOutput = {};  // a text the standard output must not hold
  // Becomes TZ in the program's environment. TimeZoneNamed sets it to UTC and still expects a
  // 25-hour day, which shows that --tz wins over the environment.
  const char* zone = "Europe/Paris";
  // What the program prints is then lost, so such a row can be judged only by its exit code, its
  // standard error and its files.
  bool outputOnFullDevice = false;  // standard output is /dev/full
  std::string logCopy = {};         // a second name of the log (in any bytes), when not empty
};

void PrintTo(const HostileCase& c, std::ostream* out) {
  *out << c.name;
}

// The initial -1 is no exit code a program can return, so a result that was never filled in
// matches no row.
struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs kvz-report in the folder under the French locale and the given zone.
RunResult runReport(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                    const char* zone, bool outputOnFullDevice) {
  // Both captures go beside the working folder, not in it, otherwise they would appear in the file
  // list that the test compares.
  const std::string outPath = (folder.parent_path() / "stdout.txt").string();
  const std::string errPath = (folder.parent_path() / "stderr.txt").string();
  // The folder, the descriptors and the environment are changed in the child alone, so one row's
  // locale or zone cannot leak into the next.
  const pid_t child = ::fork();
  if (child == 0) {
    // _exit skips the exit handlers and the buffered output inherited from the test program, which
    // would otherwise run or print twice. 126 here and 127 after a failed execv differ from the 0,
    // 1 and 2 the rows expect, so a broken setup cannot pass for a result.
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    // Opening /dev/full succeeds but every write to it fails with "no space left", as on a full
    // disk.
    const int out = outputOnFullDevice
                        ? ::open("/dev/full", O_WRONLY)
                        : ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Standard error goes to a file even when standard output is on the full device, since the
    // error message must still be readable.
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::setenv("LC_ALL", "fr_FR.UTF-8", 1);
    ::setenv("TZ", zone, 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // As in a desktop session; Qt warns on standard error without it.
    ::setenv("XDG_RUNTIME_DIR", folder.parent_path().c_str(), 1);
    // execv takes pointers to non-const characters, hence the casts. The pointers borrow from the
    // arguments vector, which stays in place until the program image is replaced.
    std::vector<char*> argv{const_cast<char*>(KVZ_REPORT_PROGRAM)};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    // execv finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    ::execv(KVZ_REPORT_PROGRAM, argv.data());
    ::_exit(127);
  }
  // The wait must come before the captures are read: until the child has ended they may be
  // incomplete.
  int status = 0;
  ::waitpid(child, &status, 0);
  RunResult result;
  // A program killed by a signal has no exit code and gives -1, so a crash fails the row even
  // where an error was expected.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // With /dev/full no stdout.txt is created, so there is nothing to read and out stays empty.
  if (!outputOnFullDevice) result.out = testing::readBytes(outPath);
  result.err = testing::readBytes(errPath);
  return result;
}

// Lists the folder's direct entries, links and subfolders included. The set removes the
// directory's arbitrary order, and names are kept as raw bytes, so Latin-1 names compare exactly.
std::set<std::string> filesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class HostileRun : public ::testing::TestWithParam<HostileCase> {};

// Builds a fresh folder, runs the program once, then checks in turn the exit code, the message,
// the shape of an error, the log's bytes and the folder's contents. The last two checks apply to
// successful runs as well.
TEST_P(HostileRun, FailsCleanlyOrReportsTruly) {
  const HostileCase& c = GetParam();
  testing::TempDir scratch;
  // The program works in a subfolder so that the scratch folder above it can take the captured
  // output.
  const std::filesystem::path folder = scratch.path() / "work";
  std::filesystem::create_directory(folder);
  // The stream written to below is a temporary, so it is flushed and closed before the links are
  // made and the program starts.
  const std::string log = (folder / "kvz.log").string();
  { std::ofstream(log, std::ios::binary) << c.log; }
  // Links to the log, for the rows that name one as an output.
  std::filesystem::create_symlink("kvz.log", folder / "symbolic.log");
  // A hard link is the same file under another name, with no link to follow: comparing paths would
  // not reveal it, and writing through it would change kvz.log itself.
  std::filesystem::create_hard_link(folder / "kvz.log", folder / "hard.log");
  // This is a separate file with the same content, so a row can name the log in bytes that are not
  // UTF-8 while kvz.log stays beside it.
  if (!c.logCopy.empty()) std::filesystem::copy_file(log, folder / c.logCopy);

  const RunResult result = runReport(folder, c.arguments, c.zone, c.outputOnFullDevice);
  EXPECT_EQ(result.exitCode, c.exitCode) << result.err << result.out;
  // A successful run reports on standard output, a failed one on standard error. Looking in the
  // right one also proves that the message went there.
  const std::string& where = c.exitCode == 0 ? result.out : result.err;
  EXPECT_NE(where.find(c.messagePart), std::string::npos) << "stdout:\n"
                                                          << result.out << "stderr:\n"
                                                          << result.err;
  // Searching backwards from position 0 can match only at the very start, so a library warning
  // printed ahead of the program's own message fails the row.
  if (c.exitCode != 0) {
    // One line; a wrong option adds the hint to --help.
    EXPECT_EQ(result.err.rfind("kvz-report : ", 0), 0u) << result.err;
    EXPECT_LE(std::count(result.err.begin(), result.err.end(), '\n'), c.exitCode == 2 ? 2 : 1)
        << result.err;
  }
  // The guard is needed because an empty text is found at position 0 of any string, which would
  // fail every row without one.
  if (!c.absentFromOutput.empty()) {
    EXPECT_EQ(result.out.find(c.absentFromOutput), std::string::npos) << result.out;
  }
  // Compared byte for byte, this also catches an output written through either link.
  EXPECT_EQ(testing::readBytes(log), c.log) << "the log was changed";
  std::set<std::string> expected = c.filesAfter;
  expected.insert({"kvz.log", "symbolic.log", "hard.log"});
  if (!c.logCopy.empty()) expected.insert(c.logCopy);
  // Equality works both ways: a promised output that is absent and a leftover temporary file both
  // fail.
  EXPECT_EQ(filesIn(folder), expected);
}

// Starts with the little-endian byte order mark, then follows each character with a zero byte.
// This is right for ASCII only; the 30 characters of the row that uses it become 62 bytes.
std::string twoByteUnits(const std::string& ascii) {
  std::string utf16 = "\xFF\xFE";
  for (char c : ascii) {
    utf16 += c;
    utf16 += '\0';
  }
  return utf16;
}

// Exit 2 marks a refused command line, 1 a run that failed, 0 a report. Expected totals can be
// worked out from the log: outages from 08:00 to 08:10 and from 08:05 to 08:15 merge into one of
// 15 minutes, not 20. 02/13/12 has no month 13 when read in French, so the message must suggest
// the C locale. In the row of 2082 both the start line and the record are suspect, which gives the
// 2.
const HostileCase kHostileCases[] = {
    {"CsvNamedAsTheLog", kFrenchLog, {"--csv", "kvz.log"}, 2, "est le journal à lire", {}},
    {"PdfThroughASymbolicLinkToTheLog",
     kFrenchLog,
     {"--pdf", "symbolic.log"},
     2,
     "est le journal à lire",
     {}},
    {"PngThroughAHardLinkToTheLog",
     kFrenchLog,
     {"--png", "hard.log"},
     2,
     "est le journal à lire",
     {}},
    {"LogNamedAndCsvAsTheSameFile",
     kFrenchLog,
     {"kvz.log", "--csv", "./kvz.log"},
     2,
     "est le journal à lire",
     {}},
    {"TwoOutputsOfOneName",
     kFrenchLog,
     {"--csv", "out", "--png", "out"},
     2,
     "choisissez deux noms",
     {}},
    {"PdfOnAFullDevice",
     kFrenchLog,
     {"--pdf", "/dev/full"},
     1,
     "/dev/full",
     {},
     "Rapport PDF écrit"},
    {"CsvOnAFullDevice",
     kFrenchLog,
     {"--csv", "/dev/full"},
     1,
     "/dev/full",
     {},
     "Fichier CSV écrit"},
    {"JsonOnAFullDevice",
     kFrenchLog,
     {"--json", "/dev/full"},
     1,
     "/dev/full",
     {},
     "Fichier JSON écrit"},
    {"JsonAndCsvOfOneName",
     kFrenchLog,
     {"--csv", "out", "--json", "out"},
     2,
     "choisissez deux noms",
     {}},
    {"PdfInAMissingFolder", kFrenchLog, {"--pdf", "no/such/folder/out.pdf"}, 1, "out.pdf", {}},
    {"OutputsAppearWhole",
     kFrenchLog,
     {"--csv", "out.csv", "--pdf", "out.pdf", "--png", "out.png"},
     0,
     "Rapport PDF écrit : out.pdf",
     {"out.csv", "out.pdf", "out.png"}},
    {"EndlessDeviceAsTheLog", kFrenchLog, {"/dev/zero"}, 1, "n'est pas un fichier ordinaire", {}},
    {"LogSavedAsUtf16", twoByteUnits("14/12/2012 08:03:10 00:00:25\r\n"), {}, 1, "UTF-16", {}},
    {"LogOfTheCLocaleReadInFrench",
     start("02/13/12", "07:56:34") + record("02/13/12", "08:03:10", "00:00:25") +
         stop("02/13/12", "18:02:11"),
     {},
     1,
     "--locale C.UTF-8",
     {}},
    {"LogOfTheCLocaleReadWithItsLocale",
     start("02/13/12", "07:56:34") + record("02/13/12", "08:03:10", "00:00:25") +
         stop("02/13/12", "18:02:11"),
     {"--locale", "C.UTF-8"},
     0,
     "Coupures : 1, durée totale 00:00:25",
     {}},
    {"UnknownLocale", kFrenchLog, {"--locale", "xx_YY.UTF-8"}, 2, "langue inconnue", {}},
    {"TwoDigitYearForTo", kFrenchLog, {"--to", "31/3/28"}, 2, "date incorrecte", {}},
    {"DayWithoutLeadingZeroForFrom",
     kFrenchLog,
     {"--from", "1/12/2012"},
     0,
     "Dates demandées : à partir du 01/12/2012",
     {}},
    {"NothingReadable", "hello\r\nworld\r\n", {}, 1, "Aucune ligne n'a pu être lue", {}},
    {"RecordInTheFuture",
     kFrenchLog + start("14/12/2082", "07:56:34") + record("14/12/2082", "08:03:10", "00:00:25"),
     {},
     0,
     "Lignes suspectes (datées dans le futur ou hors de leur session), laissées hors des "
     "totaux : 2",
     {},
     "au 14/12/2082"},
    {"RecordLongBeforeItsSession",
     start("14/12/2012", "07:56:34") + record("14/12/0001", "08:03:10", "00:00:25") +
         record("14/12/2012", "08:03:10", "00:00:25") + stop("14/12/2012", "18:02:11"),
     {},
     0,
     "  - ligne 2 : coupure du 14/12/0001 à 08:03:10, 00:00:25",
     {}},
    {"SessionOfTwoThousandYears",
     start("14/12/0001", "07:56:34") + record("14/12/2012", "08:03:10", "00:00:25") +
         stop("14/12/2012", "18:02:11"),
     {},
     0,
     "  - ligne 1 : démarrage le 14/12/0001 à 07:56:34",
     {},
     "Période : du 14/12/0001"},
    {"DuplicateRecords",
     start("14/12/2012", "07:56:34") + record("14/12/2012", "08:03:10", "00:00:25") +
         record("14/12/2012", "08:03:10", "00:00:25") + stop("14/12/2012", "18:02:11"),
     {},
     0,
     "Doublons (même début, même durée), comptés une seule fois : 1",
     {}},
    {"OverlappingRecordsAreMerged",
     start("14/12/2012", "07:56:34") + record("14/12/2012", "08:00:00", "00:10:00") +
         record("14/12/2012", "08:05:00", "00:10:00") + stop("14/12/2012", "18:02:11"),
     {},
     0,
     "Coupures : 1, durée totale 00:15:00",
     {}},
    {"RecordsBeforeTheFirstStartLine",
     record("14/12/2012", "06:03:10", "00:00:25") + kFrenchLog,
     {},
     0,
     "Sessions sans ligne de démarrage : 1 (1 ligne sans démarrage)",
     {},
     "plantage"},
    {"HundredsOfHoursReadAsHours",
     start("01/12/2012", "00:00:00") + record("28/12/2012", "12:00:00", "600:00:00") +
         stop("28/12/2012", "13:00:00"),
     {},
     0,
     "Coupures : 1, durée totale 600 h 00 min",
     {}},
    {"DayLongOutageOverTheLongDayOfAClockChange",
     start("26/10/2024", "00:00:00") + record("27/10/2024", "00:30:00", "24:00:00") +
         stop("28/10/2024", "00:00:00"),
     {},
     0,
     "Plus longue coupure : 24:00:00, du 27/10/2024 à 00:30:00 au 27/10/2024 à 23:30:00",
     {}},
    {"TheLongDayIsMonitoredTwentyFiveHours",
     start("27/10/2024", "00:00:00") + stop("28/10/2024", "00:00:00"),
     {},
     0,
     "27/10/2024         0      00:00:00     00:00:00   25:00:00",
     {}},
    {"TimeZoneThatIsAPath",
     kFrenchLog,
     {"--tz", "../../../etc/passwd"},
     2,
     "fuseau horaire inconnu",
     {}},
    {"TimeZoneNamed",
     start("27/10/2024", "00:00:00") + stop("28/10/2024", "00:00:00"),
     {"--tz", "Europe/Paris"},
     0,
     "Temps surveillé : 25:00:00",
     {},
     {},
     "UTC"},
    // Clocks turned back at midnight: the hour before it repeats, and the record's date says
    // which showing the outage began in.
    {"ClockBackAtMidnightInSantiago",
     start("06/04/2024", "22:00:00") + record("07/04/2024", "23:59:02", "00:06:25") +
         stop("07/04/2024", "08:00:00"),
     {"--tz", "America/Santiago"},
     0,
     "Plus longue coupure : 00:06:25, du 06/04/2024 à 23:59:02 au 07/04/2024 à 00:05:27",
     {}},
    {"ClockBackAtMidnightInBeirut",
     start("26/10/2024", "22:00:00") + record("27/10/2024", "23:50:00", "00:20:00") +
         stop("27/10/2024", "08:00:00"),
     {"--tz", "Asia/Beirut"},
     0,
     "Plus longue coupure : 00:20:00, du 26/10/2024 à 23:50:00 au 27/10/2024 à 00:10:00",
     {}},
    {"UnknownOption", kFrenchLog, {"--nonsense"}, 2, "option inconnue : --nonsense", {}},
    {"Version", kFrenchLog, {"--version"}, 0, "kvz-report ", {}},
    // Standard output is written like any output: a full disk is an error, said once.
    {"SummaryOnAFullDevice",
     kFrenchLog,
     {},
     1,
     "impossible d'écrire la sortie standard",
     {},
     {},
     "Europe/Paris",
     true},
    {"SummaryOnAFullDeviceAfterTheCsv",
     kFrenchLog,
     {"--csv", "out.csv"},
     1,
     "impossible d'écrire la sortie standard",
     {"out.csv"},
     {},
     "Europe/Paris",
     true},
    // The summary comes before the drawings: they are not made once it is lost.
    {"SummaryOnAFullDeviceBeforeThePdf",
     kFrenchLog,
     {"--pdf", "out.pdf"},
     1,
     "impossible d'écrire la sortie standard",
     {},
     {},
     "Europe/Paris",
     true},
    {"HelpOnAFullDevice",
     kFrenchLog,
     {"--help"},
     1,
     "impossible d'écrire la sortie standard",
     {},
     {},
     "Europe/Paris",
     true},
    // File names are bytes: a Latin-1 name is read and written under that very name.
    {"LatinOneLogName",
     kFrenchLog,
     {"relev\xE9 juin.log"},
     0,
     "Coupures : 1, durée totale 00:00:25",
     {},
     {},
     "Europe/Paris",
     false,
     "relev\xE9 juin.log"},
    {"LatinOneOutputNames",
     kFrenchLog,
     {"--csv", "\xE9t\xE9.csv", "--json", "r\xE9sum\xE9.json", "--pdf", "\xE9t\xE9.pdf"},
     0,
     "Fichier CSV écrit : \xE9t\xE9.csv",
     {"\xE9t\xE9.csv", "r\xE9sum\xE9.json", "\xE9t\xE9.pdf"}},
    {"LatinOneOutputNamedAsTheLog",
     kFrenchLog,
     {"relev\xE9 juin.log", "--csv", "relev\xE9 juin.log"},
     2,
     "est le journal à lire",
     {},
     {},
     "Europe/Paris",
     false,
     "relev\xE9 juin.log"},
};

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Runs, HostileRun, ::testing::ValuesIn(kHostileCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvz::report
