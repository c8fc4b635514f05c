#pragma once

#include <stdexcept>
#include <string>

namespace kvz::watch {

// A reason not to start monitoring, found before kvz.log gets its start line: a one-line
// message (without the program's name) and the exit status that tells it apart (sysexits.h).
class StartError : public std::runtime_error {
 public:
  StartError(const std::string& message, int exitStatus)
      : std::runtime_error(message), exitStatus_(exitStatus) {}
  int exitStatus() const { return exitStatus_; }

 private:
  int exitStatus_;
};

}  // namespace kvz::watch
