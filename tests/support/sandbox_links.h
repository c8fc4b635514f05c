#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kvz::testing {

// Runs a program (looked up in PATH) with its arguments, no shell; true when it exits with 0.
// Quiet: its error output is dropped (a clean-up that may find nothing to do).
bool runProgram(const std::vector<std::string>& arguments, bool quiet = false);

// Runs `ip` in this process's network namespace with the arguments split at spaces.
bool ip(const std::string& arguments, bool quiet = false);

// A second network namespace beside the test's own, joined to it by a veth pair: here
// localLink, there "peer" with peerAddress. The namespace answers echoes and address
// resolution like any host on the link; it routes nowhere else. It lives as long as a sleeping
// child process that holds it.
class NeighbourNamespace {
 public:
  // localAddress and peerAddress are "a.b.c.d/len".
  NeighbourNamespace(std::string localLink, const std::string& localAddress,
                     const std::string& peerAddress);
  ~NeighbourNamespace();
  NeighbourNamespace(const NeighbourNamespace&) = delete;
  NeighbourNamespace& operator=(const NeighbourNamespace&) = delete;

  // False when the namespace or its link could not be made; why() says what failed.
  bool ready() const { return why_.empty(); }
  const std::string& why() const { return why_; }

  // Runs `ip` inside the neighbour namespace.
  bool ipThere(const std::string& arguments);
  // Whether the neighbour answers echoes (net.ipv4.icmp_echo_ignore_all there); address
  // resolution goes on either way.
  bool answerEchoes(bool answer);

 private:
  bool there(std::vector<std::string> arguments);

  std::string localLink_;
  pid_t holder_ = -1;
  std::string why_;
};

}  // namespace kvz::testing
