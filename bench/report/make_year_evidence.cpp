// Writes a year of a home line's evidence for kvz-report's benchmark: kvz.log as the monitor
// writes it under fr_FR (Windows-1252, CR LF) in UTC wall-clock time, and kvz.db through the
// monitor's own database code: one session a day, every minute of it (525,600 rows in 365
// days), 20 outages over 10 s a day (in both files) and 30 time-outs a day (in kvz.db only).
// Usage: kvz_report_year_evidence FOLDER [DAYS]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>

#include "bench/typical_minute.h"
#include "evidence/evidence_database.h"

namespace {

using kvz::bench::typicalMinute;

using kvz::evidence::MinuteRecord;
using kvz::evidence::OutageKind;
using kvz::evidence::OutageRecord;
using kvz::evidence::UnixMs;

constexpr UnixMs kStart = 1'735'689'600'000;  // 2025-01-01 00:00 UTC
constexpr UnixMs kDayMs = 86'400'000;
constexpr int kOutagesPerDay = 20;
constexpr int kTimeOutsPerDay = 30;

std::string dateText(UnixMs moment) {
  using namespace std::chrono;
  const year_month_day date{floor<days>(sys_time<milliseconds>(milliseconds(moment)))};
  char text[16];
  std::snprintf(text, sizeof text, "%02u/%02u/%04d", unsigned(date.day()), unsigned(date.month()),
                int(date.year()));
  return text;
}

std::string clockText(UnixMs moment) {
  const long long seconds = (moment % kDayMs) / 1000;
  char text[16];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return text;
}

// Cut at down + 1 s (the first unanswered echo), seen down 1.3 s after it, seen up with the
// first answered echo: the length the log measures is the cut's, give or take a second.
OutageRecord outageAt(OutageKind kind, UnixMs cut, int seconds, int pattern) {
  OutageRecord outage;
  outage.kind = kind;
  outage.lastAnsweredSentAt = cut - 1000;
  outage.firstUnansweredSentAt = cut;
  outage.lastUnansweredSentAt = cut + UnixMs(seconds - 1) * 1000;
  outage.firstAnsweredSentAt = cut + UnixMs(seconds) * 1000;
  outage.detectedDownAt = cut + 1300;
  outage.detectedUpAt = *outage.firstAnsweredSentAt + 20;
  outage.detectedLengthMs = *outage.detectedUpAt - outage.detectedDownAt;
  switch (pattern % 4) {
    case 0:
    case 1:
      outage.unansweredSeconds.add(kvz::evidence::OutageCause::Provider, seconds);
      break;
    case 2:
      outage.unansweredSeconds.add(kvz::evidence::OutageCause::LocalNetwork, seconds);
      break;
    default:
      outage.unansweredSeconds.add(kvz::evidence::OutageCause::Provider, seconds / 2);
      outage.unansweredSeconds.add(kvz::evidence::OutageCause::LocalNetwork, seconds - seconds / 2);
  }
  return outage;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: kvz_report_year_evidence FOLDER [DAYS]\n";
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const int days = argc > 2 ? std::stoi(argv[2]) : 365;
  std::FILE* log = std::fopen((folder / "kvz.log").c_str(), "wb");
  auto opening =
      kvz::evidence::EvidenceDatabase::open(folder / "kvz.db", kvz::evidence::Durability::Never);
  if (log == nullptr || !opening.database) {
    for (const auto& message : opening.messages) std::cerr << message << "\n";
    std::cerr << "cannot write in " << folder << "\n";
    return 1;
  }
  auto& database = *opening.database;
  std::mt19937 random(15);
  for (int day = 0; day < days; ++day) {
    const UnixMs dayStart = kStart + day * kDayMs;
    const std::string date = dateText(dayStart);
    database.startSession(dayStart + 200);
    std::fprintf(log, "D\xE9marrage surveillance :%s \xE0 00:00:00\r\n", date.c_str());
    for (int i = 0; i < kTimeOutsPerDay; ++i) {
      const UnixMs cut = dayStart + (50 + i * 46) * 60'000LL + 5'000;
      const OutageRecord timeOut = outageAt(OutageKind::TimeOut, cut, 3 + i % 7, i);
      database.openOutage(timeOut);
      database.closeOutage(timeOut);
    }
    for (int i = 0; i < kOutagesPerDay; ++i) {
      const UnixMs cut = dayStart + (30 + i * 72) * 60'000LL + 7'000;
      const int seconds = 13 + (i * 7) % 60;  // over 10 s from detection to detection
      OutageRecord outage = outageAt(OutageKind::Outage, cut, seconds, i);
      database.openOutage(outage);
      database.closeOutage(outage);
      // kvz.log: the down moment to the second, and the detected length.
      std::fprintf(log, "%s %s 00:%02lld:%02lld\r\n", date.c_str(),
                   clockText(outage.detectedDownAt).c_str(),
                   static_cast<long long>(outage.detectedLengthMs / 60'000),
                   static_cast<long long>(outage.detectedLengthMs / 1000 % 60));
    }
    for (int minute = 0; minute < 1440; ++minute) {
      database.writeMinute(typicalMinute(dayStart + minute * 60'000LL, random));
    }
    database.stopSession(dayStart + kDayMs - 500);
    std::fprintf(log, "Arr\xEAt surveillance :%s \xE0 23:59:59\r\n", date.c_str());
  }
  return std::fclose(log) == 0 ? 0 : 1;
}
