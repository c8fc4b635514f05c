/*
 * Decides from the effective user and the kernel's interface list whether packets may be sent, and
 * writes network sysctls through procfs.
 */
#include "tests/platform/isolated_network.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace kvz::testing {

std::string whyNetworkIsNotIsolated() {
  if (::geteuid() != 0) return "needs root in a network namespace of its own (run_isolated.sh)";
  std::ifstream devices("/proc/net/dev");
  std::string line;
  int lineNumber = 0;
  while (std::getline(devices, line)) {
    if (++lineNumber <= 2) continue;  // two header lines
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    if (name != "lo:") return "interface " + name + " present: not an isolated namespace";
  }
  // A file that could not be opened yields no lines, which must not pass for a namespace without
  // other interfaces.
  if (lineNumber == 0) return "cannot read /proc/net/dev";
  return {};
}

bool writeNetSysctl(const std::string& path, const std::string& value) {
  std::ofstream file("/proc/sys/net/" + path);
  file << value << '\n';
  // Closing flushes the buffer, so a value the kernel rejects shows in the stream state tested
  // next.
  file.close();
  return bool(file);
}

}  // namespace kvz::testing
