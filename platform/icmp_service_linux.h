#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/icmp_echo_socket.h"
#include "platform/icmp_service.h"

namespace kvz::platform {

// The ICMP echo service over Linux ICMP sockets. Each handle owns one socket: an unprivileged
// ICMP datagram socket where net.ipv4.ping_group_range admits the caller's group, a raw ICMP
// socket otherwise (root or CAP_NET_RAW). Calls on one handle are serialised; different handles
// work independently.
class LinuxIcmpService final : public IcmpService {
 public:
  using SocketKind = IcmpSocketKind;

  explicit LinuxIcmpService(SocketKind kind = SocketKind::Automatic);
  ~LinuxIcmpService() override;
  LinuxIcmpService(const LinuxIcmpService&) = delete;
  LinuxIcmpService& operator=(const LinuxIcmpService&) = delete;

  IcmpHandle IcmpCreateFile() override;
  bool IcmpCloseHandle(IcmpHandle handle) override;
  std::uint32_t IcmpSendEcho(IcmpHandle handle, std::uint32_t destination, const void* requestData,
                             std::uint16_t requestSize, const IpOptionInformation* requestOptions,
                             void* replyBuffer, std::uint32_t replySize,
                             std::uint32_t timeoutMs) override;

  // The kind of socket behind a handle (Datagram or Raw); nullopt for an unknown handle.
  std::optional<SocketKind> socketKindOf(IcmpHandle handle) const;

  struct Channel;

 private:
  std::shared_ptr<Channel> channelOf(IcmpHandle handle) const;

  const SocketKind kind_;
  mutable std::mutex mutex_;
  std::map<IcmpHandle, std::shared_ptr<Channel>> channels_;
  IcmpHandle nextHandle_ = 1;
};

// Maps an ICMP error (type, code) about a request to the IP status that ends its echo; nullopt
// for a message that does not (a redirect, an unknown type): the echo goes on waiting.
std::optional<std::uint32_t> ipStatusOfIcmpError(int type, int code);
// Maps a send or local delivery errno to an IP status.
std::uint32_t ipStatusOfErrno(int error);

}  // namespace kvz::platform
