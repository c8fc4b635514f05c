// Figures for kvz.db: the cost of one minute's transaction under each durability, what a call
// costs the monitor's thread, and a simulated year (its size on disk, the time to check and
// read it back). Prints "name value unit" lines.
//
// Usage: kvz_evidence_bench [--folder DIR] [--commits N]
//   DIR: where the databases are made (default: a new folder under the temporary directory,
//   removed afterwards); put it on the disk the monitor would write to, since a commit's cost
//   is the disk's sync.

#include <stdlib.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "bench/typical_minute.h"
#include "evidence/database_file_check.h"
#include "evidence/evidence_database.h"
#include "evidence/evidence_reader.h"
#include "evidence/evidence_store.h"

namespace {

using kvz::bench::typicalMinute;

using kvz::evidence::Durability;
using kvz::evidence::EvidenceDatabase;
using kvz::evidence::MinuteRecord;
using kvz::evidence::OutageKind;
using kvz::evidence::OutageRecord;
using kvz::evidence::UnixMs;
using Clock = std::chrono::steady_clock;

constexpr UnixMs kStart = 1'735'689'600'000;  // 2025-01-01 00:00 UTC
// 365 days of 1,440 minutes; simulatedYear() writes exactly this many rows and checks the count
// when reading them back.
constexpr int kMinutesInAYear = 525'600;

// Fractions are kept, so 250 microseconds come out as 0.25. The steady clock does not jump when
// the system time is set.
double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Builds a finished outage around the moment it was detected, as if echoes left one second apart.
// With a length of 4,000 ms, the unanswered echoes run from 1,400 ms before detection to 2,600 ms
// after it, the first answered one leaves at 3,600 ms, and the return is detected at 4,000 ms. The
// whole length, 4 seconds here, is put down to the provider.
OutageRecord outageAt(UnixMs detectedDownAt, OutageKind kind, std::int64_t lengthMs) {
  OutageRecord outage;
  outage.kind = kind;
  outage.detectedDownAt = detectedDownAt;
  outage.lastAnsweredSentAt = detectedDownAt - 2'400;
  outage.firstUnansweredSentAt = detectedDownAt - 1'400;
  outage.lastUnansweredSentAt = detectedDownAt + lengthMs - 1'400;
  outage.detectedUpAt = detectedDownAt + lengthMs;
  outage.firstAnsweredSentAt = detectedDownAt + lengthMs - 400;
  outage.detectedLengthMs = lengthMs;
  outage.unansweredSeconds.add(kvz::evidence::OutageCause::Provider, int(lengthMs / 1000));
  return outage;
}

struct Spread {
  double median, p95, max;
};

// Sorts its own copy, so the caller's samples keep their order and can be passed again. The values
// are picked by index, without interpolation: of 300 samples, the median is number 150 and p95
// number 285, counting from 0. At least one sample is required.
Spread spreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values[values.size() * 95 / 100], values.back()};
}

void print(const char* name, double value, const char* unit) {
  std::printf("%s %.3f %s\n", name, value, unit);
}

// Times real commits one by one in a database of its own, named after the label so that the two
// durabilities never share a file.
void minuteTransactionCost(const std::filesystem::path& folder, Durability durability,
                           const char* label, int commits) {
  const std::filesystem::path file = folder / (std::string("commit-") + label + ".db");
  auto opening = EvidenceDatabase::open(file, durability);
  if (!opening.database) {
    std::fprintf(stderr, "cannot open %s\n", file.c_str());
    std::exit(1);
  }
  EvidenceDatabase& database = *opening.database;
  // The fixed seed restarts the same random sequence for each durability, so that their figures
  // compare like with like.
  std::mt19937 random(1);
  database.startSession(kStart);
  std::vector<double> minuteMs, outageMs;
  for (int minute = 0; minute < commits; ++minute) {
    const UnixMs start = kStart + UnixMs{minute} * 60'000;
    auto begin = Clock::now();
    database.writeMinute(typicalMinute(start, random));
    minuteMs.push_back(millisecondsSince(begin));
    // One minute in ten also gets a time-out: 300 commits give 30 samples. Minute 0 is among them,
    // so even a short run has an outage figure.
    if (minute % 10 == 0) {
      const OutageRecord outage = outageAt(start + 30'000, OutageKind::TimeOut, 4'000);
      begin = Clock::now();
      database.openOutage(outage);
      database.closeOutage(outage);
      // The clock covers both the opening and the closing, so half of it is the mean cost of one
      // call.
      outageMs.push_back(millisecondsSince(begin) / 2);
    }
  }
  const Spread minute = spreadOf(minuteMs);
  const Spread outage = spreadOf(outageMs);
  const std::string prefix = std::string("minute_transaction_") + label;
  print((prefix + "_median").c_str(), minute.median, "ms");
  print((prefix + "_p95").c_str(), minute.p95, "ms");
  print((prefix + "_max").c_str(), minute.max, "ms");
  print((std::string("outage_transaction_") + label + "_median").c_str(), outage.median, "ms");
}

// What the monitor's thread pays for a call: queuing the record, not writing it.
void callerCost(const std::filesystem::path& folder) {
  kvz::evidence::EvidenceStore store(folder / "caller.db", nullptr, [](const QString& message) {
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
  });
  std::mt19937 random(2);
  store.sessionStarted(kStart);
  store.flush();
  std::vector<double> callUs;
  for (int minute = 0; minute < 1'000; ++minute) {
    // Built before the clock starts: only the call itself is measured.
    const MinuteRecord record = typicalMinute(kStart + UnixMs{minute} * 60'000, random);
    const auto begin = Clock::now();
    store.minuteClosed(record);
    // Milliseconds to microseconds, the unit printed below.
    callUs.push_back(millisecondsSince(begin) * 1000.0);
  }
  const auto begin = Clock::now();
  store.sessionStopped(kStart + 1'000 * 60'000);
  print("minute_call_on_monitor_thread_median", spreadOf(callUs).median, "us");
  print("minute_call_on_monitor_thread_max", spreadOf(callUs).max, "us");
  print("session_stop_flush_after_1000_queued", millisecondsSince(begin), "ms");
}

// Fills a year of minutes and outages, then measures the file and times its check and its reading.
// The inner block must end before the size is taken, because closing the database brings the log
// into the file.
void simulatedYear(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / "year.db";
  std::mt19937 random(3);
  std::uniform_int_distribution<int> minuteOfDay(0, 1'439);
  int outages = 0;
  auto begin = Clock::now();
  {
    // Same schema and statements as the monitor, one transaction per record; unsynced only to
    // fill the year in seconds (the size does not depend on it).
    auto opening = EvidenceDatabase::open(file, Durability::Never);
    EvidenceDatabase& database = *opening.database;
    database.startSession(kStart);
    for (int day = 0; day < 365; ++day) {
      // A line with trouble: 12 time-outs and 2 outages a day.
      std::vector<int> cuts;
      for (int cut = 0; cut < 14; ++cut) cuts.push_back(minuteOfDay(random));
      // The draws come in random order, while the minute loop below moves through them with a
      // single forward cursor.
      std::sort(cuts.begin(), cuts.end());
      std::size_t nextCut = 0;
      for (int minute = 0; minute < 1'440; ++minute) {
        // The day is widened to UnixMs before multiplying: the year's last offset, 525,599
        // minutes, is about 31.5 billion ms, beyond a 32-bit int.
        const UnixMs start = kStart + (UnixMs{day} * 1'440 + minute) * 60'000;
        database.writeMinute(typicalMinute(start, random));
        // A loop, not a single test: two draws can fall on the same minute, and a cut left behind
        // would match no later minute and hold back the rest of the day.
        while (nextCut < cuts.size() && cuts[nextCut] == minute) {
          // Of the day's 14 cuts, numbers 0 and 7 are the long outages of 25 seconds; the other 12
          // are time-outs of 4 seconds.
          const bool outage = nextCut % 7 == 0;
          const OutageRecord record =
              outageAt(start + 20'000, outage ? OutageKind::Outage : OutageKind::TimeOut,
                       outage ? 25'000 : 4'000);
          database.openOutage(record);
          database.closeOutage(record);
          ++outages;
          ++nextCut;
        }
      }
    }
    database.stopSession(kStart + UnixMs{kMinutesInAYear} * 60'000);
  }  // closed: the log is checkpointed into the file and removed
  print("year_fill_time", millisecondsSince(begin) / 1000.0, "s");
  print("year_minutes", kMinutesInAYear, "rows");
  print("year_outages", outages, "rows");
  const auto bytes = std::filesystem::file_size(file);
  print("year_size", double(bytes) / 1e6, "MB");
  print("year_bytes_per_minute", double(bytes) / kMinutesInAYear, "B");

  begin = Clock::now();
  kvz::evidence::inspectDatabaseFile(file);
  print("year_open_check", millisecondsSince(begin), "ms");

  begin = Clock::now();
  const kvz::evidence::EvidenceReader reader(file);
  print("year_reader_open", millisecondsSince(begin), "ms");
  begin = Clock::now();
  // From 0 to the largest time, so that the whole table is read.
  const auto minutes = reader.minutes(0, std::numeric_limits<UnixMs>::max());
  print("year_read_minutes", millisecondsSince(begin), "ms");
  begin = Clock::now();
  const auto records = reader.outages(0, std::numeric_limits<UnixMs>::max());
  print("year_read_outages", millisecondsSince(begin), "ms");
  // The timings count only if everything came back: a row lost or added ends the run with status
  // 1.
  if (minutes.size() != std::size_t(kMinutesInAYear) || records.size() != std::size_t(outages)) {
    std::fprintf(stderr, "read back %zu minutes and %zu outages\n", minutes.size(), records.size());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  std::filesystem::path folder;
  int commits = 300;
  // Options are read in pairs: an unknown name is skipped along with its value, and a last option
  // without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--folder") folder = argv[i + 1];
    // At least 10, also for text that is not a number, which atoi() turns into 0.
    if (option == "--commits") commits = std::max(10, std::atoi(argv[i + 1]));
  }
  bool ownFolder = false;
  if (folder.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvz-bench-XXXXXX").string();
    // mkdtemp() replaces the six X in place, which is why it is given the string's own writable
    // buffer.
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    folder = pattern;
    ownFolder = true;
  }
  std::printf("folder %s\n", folder.c_str());
  minuteTransactionCost(folder, Durability::EachCommit, "synchronous_full", commits);
  minuteTransactionCost(folder, Durability::AtCheckpoint, "synchronous_normal", commits);
  callerCost(folder);
  simulatedYear(folder);
  // Only a folder made here is removed; one given with --folder keeps its databases.
  if (ownFolder) std::filesystem::remove_all(folder);
  return 0;
}
