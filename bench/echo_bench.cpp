// Sends echoes through the echo engine at a steady pace and prints each outcome, for the
// benchmark scripts (echo_vs_ping.sh). One line per echo: "echo <n> <replies> <round trip ms>",
// then "cpu_us_loop <microseconds>": the CPU time this process spent in the loop of echoes.
//
// Usage: kvz_echo_bench --host ADDR [--count N] [--interval-ms MS] [--timeout MS]

#include <sys/resource.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "probe/icmp_engine.h"

namespace {

long long cpuMicroseconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto us = [](const timeval& t) { return t.tv_sec * 1000000LL + t.tv_usec; };
  return us(usage.ru_utime) + us(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::string host;
  int count = 200, intervalMs = 250, timeoutMs = 1000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--host")
      host = argv[i + 1];
    else if (option == "--count")
      count = std::atoi(argv[i + 1]);
    else if (option == "--interval-ms")
      intervalMs = std::atoi(argv[i + 1]);
    else if (option == "--timeout")
      timeoutMs = std::atoi(argv[i + 1]);
  }
  if (host.empty() || count <= 0 || intervalMs <= 0) {
    std::fprintf(stderr, "usage: %s --host ADDR [--count N] [--interval-ms MS] [--timeout MS]\n",
                 argv[0]);
    return 2;
  }

  try {
    kvz::probe::TICMP engine;
    engine.setAddress(host);
    engine.setTimeout(timeoutMs);
    const long long cpuBefore = cpuMicroseconds();
    auto next = std::chrono::steady_clock::now();
    for (int n = 1; n <= count; ++n) {
      std::this_thread::sleep_until(next);
      next += std::chrono::milliseconds(intervalMs);
      const int replies = engine.SendEcho();
      std::printf("echo %d %d %u\n", n, replies, unsigned(engine.LastReply().RoundTripTime));
    }
    std::printf("cpu_us_loop %lld\n", cpuMicroseconds() - cpuBefore);
  } catch (const kvz::probe::TICMPException& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
