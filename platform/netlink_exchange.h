#pragma once

#include <linux/netlink.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace kvz::platform {

// One request to the kernel's routing service (NETLINK_ROUTE: routes, links, addresses,
// neighbours) over a socket of its own, and its answer read to the end. Each message of the
// answer of type answerType with at least minimumPayload bytes goes to onMessage (a single
// message for a request without NLM_F_DUMP). request's nlmsg_seq must be set; nlmsgExchange
// sends nlmsg_len bytes from it. Returns 0, the kernel's errno (NLMSG_ERROR) or the socket's.
int netlinkExchange(const nlmsghdr& request, std::uint16_t answerType, std::size_t minimumPayload,
                    const std::function<void(const nlmsghdr&)>& onMessage);

// A sequence number for the next request, never the same twice in a process.
std::uint32_t nextNetlinkSequence();

}  // namespace kvz::platform
