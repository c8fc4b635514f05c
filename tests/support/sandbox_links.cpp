/*
 * Runs programs and waits for their exit status, and on top of that builds a second network
 * namespace held open by a sleeping child. The constructor starts the child, waits until it has
 * left this process's namespace, then creates the veth pair and sets up both ends. A step that
 * fails leaves its reason in why_ and ends the set-up. The destructor removes the link, then kills
 * and reaps the child.
 */
#include "tests/support/sandbox_links.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <sstream>
#include <thread>

extern char** environ;

namespace kvz::testing {
namespace {

std::vector<std::string> words(const std::string& text) {
  std::istringstream stream(text);
  std::vector<std::string> result;
  for (std::string word; stream >> word;) result.push_back(word);
  return result;
}

// Gives the child's pid, or -1 when it could not be started. The first argument is the program to
// look up, so the list must not be empty; argv borrows the strings' memory and ends with the null
// that exec needs.
pid_t spawn(const std::vector<std::string>& arguments, bool quiet = false) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = -1;
  const int error = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? child : -1;
}

// Two processes share a network namespace when these link texts are equal. Empty when the link
// cannot be read, for instance because the process has gone.
std::string namespaceOf(pid_t process) {
  char target[128] = {};
  const std::string link = "/proc/" + std::to_string(process) + "/ns/net";
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
  return length > 0 ? std::string(target, std::size_t(length)) : std::string();
}

}  // namespace

bool runProgram(const std::vector<std::string>& arguments, bool quiet) {
  const pid_t child = spawn(arguments, quiet);
  if (child < 0) return false;
  int status = 0;
  // A signal can interrupt the wait before the child ends; only that case is tried again.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool ip(const std::string& arguments, bool quiet) {
  std::vector<std::string> command{"ip"};
  for (std::string& word : words(arguments)) command.push_back(std::move(word));
  return runProgram(command, quiet);
}

NeighbourNamespace::NeighbourNamespace(std::string localLink, const std::string& localAddress,
                                       const std::string& peerAddress)
    : localLink_(std::move(localLink)) {
  holder_ = spawn({"unshare", "--net", "--", "sleep", "600"});
  if (holder_ < 0) {
    why_ = "cannot start unshare";
    return;
  }
  // unshare makes the namespace and then becomes sleep: wait until it has moved.
  const std::string own = namespaceOf(::getpid());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // A child that has died reads as an empty name, which differs from own and ends this loop early;
  // the test below tells that case from success.
  while (namespaceOf(holder_) == own && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (namespaceOf(holder_).empty() || namespaceOf(holder_) == own) {
    why_ = "the neighbour namespace was not made";
    return;
  }
  const std::string pid = std::to_string(holder_);
  // The chain stops at the first failure. The link comes first because the later commands name its
  // ends, and peer is created directly inside the child's namespace.
  if (!ip("link add " + localLink_ + " type veth peer name peer netns " + pid) ||
      !ip("addr add " + localAddress + " dev " + localLink_) ||
      !ip("link set " + localLink_ + " up") || !ipThere("addr add " + peerAddress + " dev peer") ||
      !ipThere("link set peer up") || !ipThere("link set lo up") || !answerEchoes(true)) {
    why_ = "the link to the neighbour namespace could not be set up";
  }
}

NeighbourNamespace::~NeighbourNamespace() {
  // Deleting one end takes the pair away at once; the namespace itself is freed later by the
  // kernel, after its last process has gone.
  ip("link del " + localLink_, true);
  // Without this test a failed start would call kill with -1, which signals every process this one
  // may signal.
  if (holder_ > 0) {
    ::kill(holder_, SIGKILL);
    int status = 0;
    ::waitpid(holder_, &status, 0);
  }
}

bool NeighbourNamespace::there(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(),
                   {"nsenter", "--net=/proc/" + std::to_string(holder_) + "/ns/net", "--"});
  return runProgram(arguments);
}

bool NeighbourNamespace::ipThere(const std::string& arguments) {
  std::vector<std::string> command{"ip"};
  for (std::string& word : words(arguments)) command.push_back(std::move(word));
  return there(command);
}

// The kernel setting says "ignore", so the value is inverted: true writes 0. The shell runs inside
// the namespace so that its redirection opens the file there.
bool NeighbourNamespace::answerEchoes(bool answer) {
  // /proc/sys/net shows the namespace of the process that opens it.
  return there(
      {"sh", "-c",
       std::string("echo ") + (answer ? "0" : "1") + " > /proc/sys/net/ipv4/icmp_echo_ignore_all"});
}

}  // namespace kvz::testing
