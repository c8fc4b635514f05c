#include "probe/linux_side_echoes.h"

#include <arpa/inet.h>

#include <cerrno>
#include <random>
#include <utility>

namespace kvz::probe {
namespace {

// The payload of every side echo: the 32 bytes a desktop ping sends by default, so a box that
// answers ordinary pings answers these.
constexpr std::uint8_t kPayload[32] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k',
                                       'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't', 'u', 'v',
                                       'w', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'};

std::optional<std::uint32_t> dottedAddress(const std::string& text) {
  in_addr address{};
  if (text.empty() || ::inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
  return address.s_addr;
}

}  // namespace

SideEchoes::Outcome sideEchoOutcomeOfSendError(int error) {
  switch (error) {
    case EHOSTUNREACH:  // the neighbour's address resolution failed
    case EHOSTDOWN:
    case EAGAIN:  // the socket's or the link's queue is full
    case ENOBUFS:
      return SideEchoes::Outcome::Lost;
    default:  // ENETUNREACH, ENETDOWN, EPERM (a firewall), EACCES, EINVAL...
      return SideEchoes::Outcome::NotSent;
  }
}

LinuxSideEchoes::LinuxSideEchoes(platform::IcmpSocketKind kind, HomeLinkReader readHomeLink)
    : socket_(platform::IcmpEchoSocket::open(kind)),
      readHomeLink_(std::move(readHomeLink)),
      nextSequence_(std::uint16_t(std::random_device{}())) {
  if (!socket_.isOpen()) return;
  notifier_ = std::make_unique<QSocketNotifier>(socket_.fd(), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { collectReplies(); });
}

LinuxSideEchoes::~LinuxSideEchoes() {
  notifier_.reset();  // before the socket closes
}

void LinuxSideEchoes::collectReplies() {
  for (const platform::ReceivedEchoReply& reply : platform::readQueuedEchoReplies(socket_)) {
    // Sequences are never reused among open rounds: at most one takes the reply.
    for (OpenRound& open : rounds_) {
      if (open.round.replyCame(reply)) break;
    }
  }
}

platform::KernelRoute LinuxSideEchoes::routeFor(const std::string& routeTo) {
  const std::uint64_t changes = routeWatch_.changes();
  // Without a working watch a cached answer could go stale unseen: read the table every round.
  if (routeWatch_.isWatching() && cachedRoute_ && cachedRoute_->routeTo == routeTo &&
      cachedRoute_->routeChanges == changes)
    return cachedRoute_->route;
  platform::KernelRoute route;
  if (routeTo.empty()) {
    route = platform::kernelDefaultRoute();
    ++routeReads_;
  } else if (const std::optional<std::uint32_t> destination = dottedAddress(routeTo)) {
    route = platform::kernelRouteTo(*destination);
    ++routeReads_;
  }
  // A table that could not be read is asked again next round rather than kept.
  if (route.error == 0) {
    cachedRoute_ = CachedRoute{routeTo, changes, route};
  } else {
    cachedRoute_.reset();
  }
  return route;
}

void LinuxSideEchoes::send(SideEchoRound& round, SideEchoRound::Echo echo,
                           std::uint32_t destination) {
  if (!socket_.isOpen()) {
    round.notSent(echo);
    return;
  }
  const std::uint16_t sequence = nextSequence_++;
  platform::SendMoment sentAt;
  const int error = socket_.sendEcho(destination, sequence, kPayload, sizeof kPayload, &sentAt);
  if (error == 0) {
    round.sent(echo, destination, sequence, sentAt);
  } else if (sideEchoOutcomeOfSendError(error) == Outcome::Lost) {
    round.lostOnTheWayOut(echo);
  } else {
    round.notSent(echo);
  }
}

void LinuxSideEchoes::readHomeSide(SideEchoRound& round, const platform::KernelRoute& route,
                                   const std::string& routeTo) const {
  if (route.error != 0) {
    round.routeRead(Route::Unknown, {});
    return;
  }
  switch (route.kind) {
    case platform::KernelRoute::Kind::NoRoute:
      round.routeRead(Route::None, {});
      return;
    case platform::KernelRoute::Kind::Gateway:
      // Read before this round's echo leaves, so a neighbour entry still waiting for its
      // address is one that an earlier second's traffic left unanswered.
      round.routeRead(Route::ThroughGateway, readHomeLink_(route.interfaceIndex, route.gateway));
      return;
    case platform::KernelRoute::Kind::NoGateway:
      // On a link with address resolution the destination itself is the next hop (a proxy
      // answering for it, a host on the local link).
      round.routeRead(Route::WithoutGateway,
                      readHomeLink_(route.interfaceIndex, dottedAddress(routeTo).value_or(0)));
      return;
  }
}

std::vector<SideEchoes::RoundOutcome> LinuxSideEchoes::startRound(const std::string& routeTo,
                                                                  const std::string& lastAddress) {
  collectReplies();  // what came in since the event loop last looked
  std::vector<RoundOutcome> decided;
  const auto now = std::chrono::steady_clock::now();
  while (!rounds_.empty() &&
         (rounds_.front().round.answered() ||
          now - rounds_.front().startedAt >= std::chrono::milliseconds(kRoundWaitMs))) {
    decided.push_back(rounds_.front().round.judged());
    rounds_.pop_front();
  }
  SideEchoRound round;
  const platform::KernelRoute route = routeFor(routeTo);
  readHomeSide(round, route, routeTo);
  if (route.kind == platform::KernelRoute::Kind::Gateway) {
    send(round, SideEchoRound::Echo::Gateway, route.gateway);
  }
  if (const std::optional<std::uint32_t> address = dottedAddress(lastAddress)) {
    send(round, SideEchoRound::Echo::LastAddress, *address);
  }
  rounds_.push_back(OpenRound{round, now});
  return decided;
}

std::vector<SideEchoes::RoundOutcome> LinuxSideEchoes::finishRounds() {
  collectReplies();
  std::vector<RoundOutcome> decided;
  for (const OpenRound& open : rounds_) decided.push_back(open.round.judged());
  rounds_.clear();
  return decided;
}

}  // namespace kvz::probe
