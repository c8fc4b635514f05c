// A tiny DNS server for the lab, the upstream that the lab's dnsmasq forwards two zones to:
// names under the slow suffix get an A record after a delay, names under the silent suffix are
// read and never answered, so the lab can offer a lookup that answers late and one that never
// does. Only UDP, only one question per query; anything else is dropped.
//
// Usage: kvz_lab_dns_upstream --listen ADDR --port N --answer ADDR --delay-ms MS
//                             --slow SUFFIX --silent SUFFIX [--log FILE]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

volatile sig_atomic_t stopRequested = 0;
void onStopSignal(int) {
  stopRequested = 1;
}

constexpr std::uint16_t kTypeA = 1;
constexpr std::size_t kHeaderSize = 12;

struct Question {
  std::string name;     // lower case, dotted, no final dot
  std::size_t end = 0;  // offset just past the question (name, type, class)
  std::uint16_t type = 0;
};

// Parses the single question of a query; compression is not used in questions.
std::optional<Question> parseQuestion(const std::uint8_t* data, std::size_t length) {
  if (length < kHeaderSize || ((data[4] << 8) | data[5]) != 1) return std::nullopt;
  Question question;
  std::size_t at = kHeaderSize;
  while (true) {
    if (at >= length) return std::nullopt;
    const std::uint8_t label = data[at++];
    if (label == 0) break;
    if (label > 63 || at + label > length) return std::nullopt;
    if (!question.name.empty()) question.name += '.';
    for (std::size_t i = 0; i < label; ++i)
      question.name += static_cast<char>(std::tolower(data[at + i]));
    at += label;
  }
  if (at + 4 > length) return std::nullopt;
  question.type = static_cast<std::uint16_t>((data[at] << 8) | data[at + 1]);
  question.end = at + 4;
  return question;
}

bool underSuffix(const std::string& name, const std::string& suffix) {
  if (suffix.empty()) return false;
  if (name == suffix) return true;
  return name.size() > suffix.size() && name.ends_with("." + suffix);
}

// The answer: the query's header and question, then one A record (for an A question) or none.
std::vector<std::uint8_t> makeAnswer(const std::uint8_t* query, const Question& question,
                                     in_addr answer) {
  std::vector<std::uint8_t> out(query, query + question.end);
  out[2] = 0x80 | (query[2] & 0x01);  // QR, RD as asked, opcode 0, not authoritative
  out[3] = 0x80;                      // RA, no error
  const bool withRecord = question.type == kTypeA;
  out[6] = 0;
  out[7] = withRecord ? 1 : 0;
  std::fill(out.begin() + 8, out.begin() + kHeaderSize, 0);
  if (withRecord) {
    const std::uint8_t record[] = {0xC0, 0x0C, 0, kTypeA, 0, 1, 0, 0, 0, 0, 0, 4};
    out.insert(out.end(), std::begin(record), std::end(record));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&answer.s_addr);
    out.insert(out.end(), bytes, bytes + 4);
  }
  return out;
}

struct PendingAnswer {
  sockaddr_in to{};
  std::vector<std::uint8_t> message;
};

}  // namespace

int main(int argc, char** argv) {
  std::string listen, answerText, slowSuffix, silentSuffix, logPath;
  int port = 0, delayMs = 1500;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const std::string value = argv[i + 1];
    if (option == "--listen")
      listen = value;
    else if (option == "--port")
      port = std::stoi(value);
    else if (option == "--answer")
      answerText = value;
    else if (option == "--delay-ms")
      delayMs = std::stoi(value);
    else if (option == "--slow")
      slowSuffix = value;
    else if (option == "--silent")
      silentSuffix = value;
    else if (option == "--log")
      logPath = value;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  in_addr answer{};
  if (port <= 0 || inet_pton(AF_INET, listen.c_str(), &address.sin_addr) != 1 ||
      inet_pton(AF_INET, answerText.c_str(), &answer) != 1) {
    std::fprintf(stderr,
                 "usage: %s --listen ADDR --port N --answer ADDR --delay-ms MS --slow SUFFIX "
                 "--silent SUFFIX [--log FILE]\n",
                 argv[0]);
    return 2;
  }

  const int sock = socket(AF_INET, SOCK_DGRAM, 0);
  if (sock < 0 || bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
    std::perror("dns upstream socket");
    return 1;
  }
  struct sigaction stop {};
  stop.sa_handler = onStopSignal;
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGINT, &stop, nullptr);

  FILE* log = logPath.empty() ? nullptr : std::fopen(logPath.c_str(), "a");
  std::multimap<SteadyClock::time_point, PendingAnswer> pending;
  while (!stopRequested) {
    int waitMs = 1000;
    if (!pending.empty()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          pending.begin()->first - SteadyClock::now());
      waitMs = static_cast<int>(std::clamp<std::int64_t>(left.count() + 1, 0, 1000));
    }
    pollfd pfd{sock, POLLIN, 0};
    const int ready = poll(&pfd, 1, waitMs);
    if (ready < 0 && errno != EINTR) return 1;

    while (!pending.empty() && pending.begin()->first <= SteadyClock::now()) {
      const PendingAnswer& due = pending.begin()->second;
      sendto(sock, due.message.data(), due.message.size(), 0,
             reinterpret_cast<const sockaddr*>(&due.to), sizeof due.to);
      pending.erase(pending.begin());
    }
    if (ready <= 0 || !(pfd.revents & POLLIN)) continue;

    std::uint8_t query[1500];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t got =
        recvfrom(sock, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (got <= 0) continue;
    const auto question = parseQuestion(query, static_cast<std::size_t>(got));
    if (!question) continue;

    const char* action = "dropped";
    if (underSuffix(question->name, silentSuffix)) {
      action = "never answered";
    } else if (underSuffix(question->name, slowSuffix)) {
      pending.emplace(SteadyClock::now() + std::chrono::milliseconds(delayMs),
                      PendingAnswer{from, makeAnswer(query, *question, answer)});
      action = "answered late";
    }
    if (log) {
      std::fprintf(log, "%s type %u: %s\n", question->name.c_str(), unsigned(question->type),
                   action);
      std::fflush(log);
    }
  }
  if (log) std::fclose(log);
  close(sock);
  return 0;
}
