#pragma once

#include <QSocketNotifier>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/home_link.h"
#include "platform/icmp_echo_socket.h"
#include "platform/route_table.h"
#include "platform/route_watch.h"
#include "probe/side_echo_round.h"
#include "probe/side_echoes.h"

namespace kvz::probe {

// The echoes beside the target's over a non-blocking ICMP socket of their own. The gateway comes
// from the kernel's routing table and is kept until the routes change (a netlink watch) or the
// destination does, so a round costs two sends and no table read. Replies are read by a socket
// notifier in the event loop of the thread that made this object (which must call startRound),
// and once more before rounds are decided, so a reply that came while that thread was blocked in
// the target's echo still counts, with the round trip the kernel stamped on its arrival.
// Each round also reads this side of its route (the link's carrier and addresses, the next
// hop's neighbour entry), which a box that ignores echoes cannot hide.
// Never throws and never waits.
class LinuxSideEchoes final : public SideEchoes {
 public:
  // Reads this side of a route: the link of that index and the next hop on it (0: none).
  using HomeLinkReader =
      std::function<platform::HomeLinkFacts(int interfaceIndex, std::uint32_t nextHop)>;

  explicit LinuxSideEchoes(platform::IcmpSocketKind kind = platform::IcmpSocketKind::Automatic,
                           HomeLinkReader readHomeLink = platform::readHomeLink);
  ~LinuxSideEchoes() override;

  std::vector<RoundOutcome> startRound(const std::string& routeTo,
                                       const std::string& lastAddress) override;
  std::vector<RoundOutcome> finishRounds() override;

  // False when no ICMP socket could be made (no right to send echoes): every echo is then
  // NotSent.
  bool canSend() const { return socket_.isOpen(); }
  platform::IcmpSocketKind socketKind() const { return socket_.kind(); }
  // How many times the routing table has been read: once per route change or new destination.
  std::uint64_t routeReads() const { return routeReads_; }

 private:
  void collectReplies();
  platform::KernelRoute routeFor(const std::string& routeTo);
  void send(SideEchoRound& round, SideEchoRound::Echo echo, std::uint32_t destination);
  void readHomeSide(SideEchoRound& round, const platform::KernelRoute& route,
                    const std::string& routeTo) const;

  platform::IcmpEchoSocket socket_;
  HomeLinkReader readHomeLink_;
  std::unique_ptr<QSocketNotifier> notifier_;
  platform::RouteWatch routeWatch_;
  struct CachedRoute {
    std::string routeTo;
    std::uint64_t routeChanges = 0;
    platform::KernelRoute route;
  };
  std::optional<CachedRoute> cachedRoute_;
  std::uint64_t routeReads_ = 0;
  struct OpenRound {
    SideEchoRound round;
    std::chrono::steady_clock::time_point startedAt;
  };
  std::deque<OpenRound> rounds_;  // oldest first
  std::uint16_t nextSequence_ = 0;
};

// What a send error means for a side echo: Lost when the destination is known but could not be
// reached on the link (the neighbour does not answer address resolution, or the link's queue is
// full), NotSent when there is no way there at all (no route, the link down, a firewall).
SideEchoes::Outcome sideEchoOutcomeOfSendError(int error);

}  // namespace kvz::probe
